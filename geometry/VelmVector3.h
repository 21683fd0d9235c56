// VelmVector3: vectors of space, the three-dimensional sibling of Vector2.
//
// A `Vector3<T>` holds x, y and z components of the floating-point type T. Make one with
// `vector3(x, y, z)` or `Vector3<T>(x, y, z)`, read it with `vector3X`, `vector3Y` and
// `vector3Z`, and compute with it through the VectorSpace operations. The spherical form is
// a length rho, an azimuth theta (radians counter-clockwise from +x, in the x-y plane) and a
// polar angle phi (radians from +z: 0 along +z, pi/2 in the x-y plane, pi along -z).
//
// Every formula is evaluated exactly as written, one operation of T at a time, x before y
// before z; nothing normalises a length or an angle. The zero vector has no polar angle:
// vector3Phi gives NaN for it, and vector3Rotate turns it into (NaN, NaN, NaN).
#pragma once

#include "VelmForceable.h"
#include "VelmVectorSpace.h"

#include <cmath>
#include <concepts>
#include <tuple>

namespace velm {

template <std::floating_point T>
class Vector3;

template <std::floating_point T>
T vector3X(const Vector3<T>& v);

template <std::floating_point T>
T vector3Y(const Vector3<T>& v);

template <std::floating_point T>
T vector3Z(const Vector3<T>& v);

// A vector of space; immutable by convention.
template <std::floating_point T>
class Vector3 {
public:
    Vector3(T x, T y, T z) : x_(x), y_(y), z_(z) {}

private:
    T x_;
    T y_;
    T z_;

    friend T vector3X<>(const Vector3& v);
    friend T vector3Y<>(const Vector3& v);
    friend T vector3Z<>(const Vector3& v);
};

// The x component.
template <std::floating_point T>
T vector3X(const Vector3<T>& v)
{
    return v.x_;
}

// The y component.
template <std::floating_point T>
T vector3Y(const Vector3<T>& v)
{
    return v.y_;
}

// The z component.
template <std::floating_point T>
T vector3Z(const Vector3<T>& v)
{
    return v.z_;
}

// The vector (x, y, z), the same as the constructor.
template <std::floating_point T>
Vector3<T> vector3(T x, T y, T z)
{
    return Vector3<T>{x, y, z};
}

// The triple (x, y, z).
template <std::floating_point T>
std::tuple<T, T, T> vector3XYZ(const Vector3<T>& v)
{
    return {vector3X(v), vector3Y(v), vector3Z(v)};
}

// The vector of length rho, azimuth theta and polar angle phi (radians, not reduced):
// ((rho * sin phi) * cos theta, (rho * sin phi) * sin theta, rho * cos phi).
template <std::floating_point T>
Vector3<T> vector3Spherical(T rho, T theta, T phi)
{
    const T r = rho * std::sin(phi);
    const T x = r * std::cos(theta);
    const T y = r * std::sin(theta);
    const T z = rho * std::cos(phi);
    return Vector3<T>{x, y, z};
}

// The length sqrt((x * x + y * y) + z * z), with no scaling against overflow or underflow.
template <std::floating_point T>
T vector3Rho(const Vector3<T>& v)
{
    const T p = vector3X(v) * vector3X(v);
    const T q = vector3Y(v) * vector3Y(v);
    const T s = p + q;
    const T w = vector3Z(v) * vector3Z(v);
    return std::sqrt(s + w);
}

// The azimuth atan2(y, x) in [-pi, pi]; 0 on the z axis.
template <std::floating_point T>
T vector3Theta(const Vector3<T>& v)
{
    return std::atan2(vector3Y(v), vector3X(v));
}

namespace detail {

// The polar angle of v when its length is rho: acos(z / rho), NaN for the zero vector.
template <std::floating_point T>
T polarAngle(const Vector3<T>& v, T rho)
{
    const T c = vector3Z(v) / rho;
    return std::acos(c);
}

} // namespace detail

// The polar angle acos(z / length); NaN for the zero vector.
template <std::floating_point T>
T vector3Phi(const Vector3<T>& v)
{
    return detail::polarAngle(v, vector3Rho(v));
}

// The triple (rho, theta, phi), the length computed once.
template <std::floating_point T>
std::tuple<T, T, T> vector3RhoThetaPhi(const Vector3<T>& v)
{
    const T rho = vector3Rho(v);
    const T theta = vector3Theta(v);
    const T phi = detail::polarAngle(v, rho);
    return {rho, theta, phi};
}

// v with its azimuth changed by dTheta and its polar angle by dPhi (radians), through the
// spherical form.
template <std::floating_point T>
Vector3<T> vector3Rotate(T dTheta, T dPhi, const Vector3<T>& v)
{
    const auto [rho, theta, phi] = vector3RhoThetaPhi(v);
    return vector3Spherical(rho, theta + dTheta, phi + dPhi);
}

// Equal when all three pairs of components are equal (x, then y, then z): -0.0 equals 0.0,
// and a vector with a NaN component equals no vector. `!=` is its negation.
template <std::floating_point T>
bool operator==(const Vector3<T>& u, const Vector3<T>& v)
{
    return vector3X(u) == vector3X(v) && vector3Y(u) == vector3Y(v) && vector3Z(u) == vector3Z(v);
}

// A vector is complete when made.
template <std::floating_point T>
struct Forceable<Vector3<T>> {
    static void force(const Vector3<T>&) {}
};

// Componentwise arithmetic with the scalar T; ^/ divides each component, and negateVector
// negates each; norm and normalize are the defaults.
template <std::floating_point T>
struct VectorSpace<Vector3<T>> : VectorSpaceDefaults<Vector3<T>, T> {
    static Vector3<T> zeroVector() { return Vector3<T>{static_cast<T>(0), static_cast<T>(0), static_cast<T>(0)}; }

    static Vector3<T> scaleVector(T a, const Vector3<T>& v)
    {
        return Vector3<T>{a * vector3X(v), a * vector3Y(v), a * vector3Z(v)};
    }

    static Vector3<T> divideVector(const Vector3<T>& v, T a)
    {
        return Vector3<T>{vector3X(v) / a, vector3Y(v) / a, vector3Z(v) / a};
    }

    static Vector3<T> negateVector(const Vector3<T>& v) { return Vector3<T>{-vector3X(v), -vector3Y(v), -vector3Z(v)}; }

    static Vector3<T> addVectors(const Vector3<T>& u, const Vector3<T>& v)
    {
        return Vector3<T>{vector3X(u) + vector3X(v), vector3Y(u) + vector3Y(v), vector3Z(u) + vector3Z(v)};
    }

    static Vector3<T> subtractVectors(const Vector3<T>& u, const Vector3<T>& v)
    {
        return Vector3<T>{vector3X(u) - vector3X(v), vector3Y(u) - vector3Y(v), vector3Z(u) - vector3Z(v)};
    }

    // ((x1 * x2) + (y1 * y2)) + (z1 * z2)
    static T dot(const Vector3<T>& u, const Vector3<T>& v)
    {
        const T p = vector3X(u) * vector3X(v);
        const T q = vector3Y(u) * vector3Y(v);
        const T s = p + q;
        const T w = vector3Z(u) * vector3Z(v);
        return s + w;
    }
};

} // namespace velm
