// VelmVector2: vectors of the plane.
//
// A `Vector2<T>` holds an x and a y component of the floating-point type T (double
// throughout the system: velocities, velocity changes, drag vectors). Make one with
// `vector2(x, y)` or `Vector2<T>(x, y)`, read it with `vector2X` and `vector2Y`, and
// compute with it through the VectorSpace operations (`addVectors`, `scaleVector` ...).
// The polar form is a length and an angle in radians, counter-clockwise from the +x axis.
//
// Every formula is evaluated exactly as written, one operation of T at a time, x before y;
// nothing normalises a length or an angle, and any value of T may stand in a component.
// `vector2Rotate` always goes through the polar form, so even a rotation by 0 can change
// the last bits of the components.
#pragma once

#include "VelmForceable.h"
#include "VelmVectorSpace.h"

#include <cmath>
#include <concepts>
#include <utility>

namespace velm {

template <std::floating_point T>
class Vector2;

template <std::floating_point T>
T vector2X(const Vector2<T>& v);

template <std::floating_point T>
T vector2Y(const Vector2<T>& v);

// A vector of the plane; immutable by convention.
template <std::floating_point T>
class Vector2 {
public:
    Vector2(T x, T y) : x_(x), y_(y) {}

private:
    T x_;
    T y_;

    friend T vector2X<>(const Vector2& v);
    friend T vector2Y<>(const Vector2& v);
};

// The x component.
template <std::floating_point T>
T vector2X(const Vector2<T>& v)
{
    return v.x_;
}

// The y component.
template <std::floating_point T>
T vector2Y(const Vector2<T>& v)
{
    return v.y_;
}

// The vector (x, y), the same as the constructor.
template <std::floating_point T>
Vector2<T> vector2(T x, T y)
{
    return Vector2<T>{x, y};
}

// The pair (x, y).
template <std::floating_point T>
std::pair<T, T> vector2XY(const Vector2<T>& v)
{
    return {vector2X(v), vector2Y(v)};
}

// The vector of length rho (a negative rho points the opposite way) at the angle theta
// (radians, not reduced to any range): (rho * cos theta, rho * sin theta).
template <std::floating_point T>
Vector2<T> vector2Polar(T rho, T theta)
{
    const T x = rho * std::cos(theta);
    const T y = rho * std::sin(theta);
    return Vector2<T>{x, y};
}

// The length sqrt(x * x + y * y), with no scaling against overflow or underflow.
template <std::floating_point T>
T vector2Rho(const Vector2<T>& v)
{
    const T p = vector2X(v) * vector2X(v);
    const T q = vector2Y(v) * vector2Y(v);
    return std::sqrt(p + q);
}

// The angle atan2(y, x) in [-pi, pi]: pi on the negative x axis with y = +0, -pi with y = -0.
template <std::floating_point T>
T vector2Theta(const Vector2<T>& v)
{
    return std::atan2(vector2Y(v), vector2X(v));
}

// The pair (vector2Rho v, vector2Theta v).
template <std::floating_point T>
std::pair<T, T> vector2RhoTheta(const Vector2<T>& v)
{
    return {vector2Rho(v), vector2Theta(v)};
}

// v turned counter-clockwise by the angle a (radians), through the polar form.
template <std::floating_point T>
Vector2<T> vector2Rotate(T a, const Vector2<T>& v)
{
    const T r = vector2Rho(v);
    const T t = vector2Theta(v);
    return vector2Polar(r, t + a);
}

// Equal when both pairs of components are equal (x compared first): -0.0 equals 0.0, and a
// vector with a NaN component equals no vector. `!=` is its negation.
template <std::floating_point T>
bool operator==(const Vector2<T>& u, const Vector2<T>& v)
{
    return vector2X(u) == vector2X(v) && vector2Y(u) == vector2Y(v);
}

// A vector is complete when made.
template <std::floating_point T>
struct Forceable<Vector2<T>> {
    static void force(const Vector2<T>&) {}
};

// Componentwise arithmetic with the scalar T; ^/ divides each component, and negateVector
// negates each; norm and normalize are the defaults.
template <std::floating_point T>
struct VectorSpace<Vector2<T>> : VectorSpaceDefaults<Vector2<T>, T> {
    static Vector2<T> zeroVector() { return Vector2<T>{static_cast<T>(0), static_cast<T>(0)}; }

    static Vector2<T> scaleVector(T a, const Vector2<T>& v) { return Vector2<T>{a * vector2X(v), a * vector2Y(v)}; }

    static Vector2<T> divideVector(const Vector2<T>& v, T a) { return Vector2<T>{vector2X(v) / a, vector2Y(v) / a}; }

    static Vector2<T> negateVector(const Vector2<T>& v) { return Vector2<T>{-vector2X(v), -vector2Y(v)}; }

    static Vector2<T> addVectors(const Vector2<T>& u, const Vector2<T>& v)
    {
        return Vector2<T>{vector2X(u) + vector2X(v), vector2Y(u) + vector2Y(v)};
    }

    static Vector2<T> subtractVectors(const Vector2<T>& u, const Vector2<T>& v)
    {
        return Vector2<T>{vector2X(u) - vector2X(v), vector2Y(u) - vector2Y(v)};
    }

    static T dot(const Vector2<T>& u, const Vector2<T>& v)
    {
        const T p = vector2X(u) * vector2X(v);
        const T q = vector2Y(u) * vector2Y(v);
        return p + q;
    }
};

} // namespace velm
