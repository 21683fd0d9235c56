// VelmPoint2: points of the plane.
//
// A `Point2<T>` holds an x and a y coordinate of the floating-point type T; positions in
// the simulator are Point2<double> in metres. Make one with `Point2<T>(x, y)`, read it with
// `point2X` and `point2Y`, and compute with it through the AffineSpace operations, whose
// vectors are Vector2<T>: `movePoint(p, v)`, `pointDifference(p1, p2)`, `distance(p1, p2)`.
// Every coordinate of a result is one operation of T, the point's coordinate on the left,
// x before y; nothing is clamped, and any value of T may stand in a coordinate.
#pragma once

#include "VelmAffineSpace.h"
#include "VelmForceable.h"
#include "VelmVector2.h"

#include <concepts>

namespace velm {

template <std::floating_point T>
class Point2;

template <std::floating_point T>
T point2X(const Point2<T>& p);

template <std::floating_point T>
T point2Y(const Point2<T>& p);

// A point of the plane; immutable by convention.
template <std::floating_point T>
class Point2 {
public:
    Point2(T x, T y) : x_(x), y_(y) {}

private:
    T x_;
    T y_;

    friend T point2X<>(const Point2& p);
    friend T point2Y<>(const Point2& p);
};

// The x coordinate.
template <std::floating_point T>
T point2X(const Point2<T>& p)
{
    return p.x_;
}

// The y coordinate.
template <std::floating_point T>
T point2Y(const Point2<T>& p)
{
    return p.y_;
}

// Equal when both pairs of coordinates are equal (x compared first): -0.0 equals 0.0, and a
// point with a NaN coordinate equals no point. `!=` is its negation.
template <std::floating_point T>
bool operator==(const Point2<T>& p, const Point2<T>& q)
{
    return point2X(p) == point2X(q) && point2Y(p) == point2Y(q);
}

// A point is complete when made.
template <std::floating_point T>
struct Forceable<Point2<T>> {
    static void force(const Point2<T>&) {}
};

// Coordinatewise arithmetic with Vector2<T>; movePointBack subtracts the vector itself, and
// distance is the default, the norm of the difference.
template <std::floating_point T>
struct AffineSpace<Point2<T>> : AffineSpaceDefaults<Point2<T>, Vector2<T>> {
    static Point2<T> origin() { return Point2<T>{static_cast<T>(0), static_cast<T>(0)}; }

    static Point2<T> movePoint(const Point2<T>& p, const Vector2<T>& v)
    {
        return Point2<T>{point2X(p) + vector2X(v), point2Y(p) + vector2Y(v)};
    }

    static Point2<T> movePointBack(const Point2<T>& p, const Vector2<T>& v)
    {
        return Point2<T>{point2X(p) - vector2X(v), point2Y(p) - vector2Y(v)};
    }

    // The vector that leads from p2 to p1.
    static Vector2<T> pointDifference(const Point2<T>& p1, const Point2<T>& p2)
    {
        return vector2(point2X(p1) - point2X(p2), point2Y(p1) - point2Y(p2));
    }
};

} // namespace velm
