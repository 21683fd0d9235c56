// VelmPoint3: points of space, the three-dimensional sibling of Point2.
//
// A `Point3<T>` holds x, y and z coordinates of the floating-point type T. Make one with
// `Point3<T>(x, y, z)`, read it with `point3X`, `point3Y` and `point3Z`, and compute with it
// through the AffineSpace operations, whose vectors are Vector3<T>. Every coordinate of a
// result is one operation of T, the point's coordinate on the left, x before y before z.
#pragma once

#include "VelmAffineSpace.h"
#include "VelmForceable.h"
#include "VelmVector3.h"

#include <concepts>

namespace velm {

template <std::floating_point T>
class Point3;

template <std::floating_point T>
T point3X(const Point3<T>& p);

template <std::floating_point T>
T point3Y(const Point3<T>& p);

template <std::floating_point T>
T point3Z(const Point3<T>& p);

// A point of space; immutable by convention.
template <std::floating_point T>
class Point3 {
public:
    Point3(T x, T y, T z) : x_(x), y_(y), z_(z) {}

private:
    T x_;
    T y_;
    T z_;

    friend T point3X<>(const Point3& p);
    friend T point3Y<>(const Point3& p);
    friend T point3Z<>(const Point3& p);
};

// The x coordinate.
template <std::floating_point T>
T point3X(const Point3<T>& p)
{
    return p.x_;
}

// The y coordinate.
template <std::floating_point T>
T point3Y(const Point3<T>& p)
{
    return p.y_;
}

// The z coordinate.
template <std::floating_point T>
T point3Z(const Point3<T>& p)
{
    return p.z_;
}

// Equal when all three pairs of coordinates are equal (x, then y, then z): -0.0 equals 0.0,
// and a point with a NaN coordinate equals no point. `!=` is its negation.
template <std::floating_point T>
bool operator==(const Point3<T>& p, const Point3<T>& q)
{
    return point3X(p) == point3X(q) && point3Y(p) == point3Y(q) && point3Z(p) == point3Z(q);
}

// A point is complete when made.
template <std::floating_point T>
struct Forceable<Point3<T>> {
    static void force(const Point3<T>&) {}
};

// Coordinatewise arithmetic with Vector3<T>; movePointBack subtracts the vector itself, and
// distance is the default, the norm of the difference.
template <std::floating_point T>
struct AffineSpace<Point3<T>> : AffineSpaceDefaults<Point3<T>, Vector3<T>> {
    static Point3<T> origin() { return Point3<T>{static_cast<T>(0), static_cast<T>(0), static_cast<T>(0)}; }

    static Point3<T> movePoint(const Point3<T>& p, const Vector3<T>& v)
    {
        return Point3<T>{point3X(p) + vector3X(v), point3Y(p) + vector3Y(v), point3Z(p) + vector3Z(v)};
    }

    static Point3<T> movePointBack(const Point3<T>& p, const Vector3<T>& v)
    {
        return Point3<T>{point3X(p) - vector3X(v), point3Y(p) - vector3Y(v), point3Z(p) - vector3Z(v)};
    }

    // The vector that leads from p2 to p1.
    static Vector3<T> pointDifference(const Point3<T>& p1, const Point3<T>& p2)
    {
        return vector3(point3X(p1) - point3X(p2), point3Y(p1) - point3Y(p2), point3Z(p1) - point3Z(p2));
    }
};

} // namespace velm
