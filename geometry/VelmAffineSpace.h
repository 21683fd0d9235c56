// VelmAffineSpace: point arithmetic over a vector space.
//
// `AffineSpace<P>` is the traits template that says how the point type P computes. It
// names the vector type (`Vector`, a VectorSpace) and its scalar type (`Scalar`) and offers
// five static operations, in this order:
//
//   origin()                 the origin
//   movePoint(p, v)          p moved by the vector v (the operator .+^)
//   movePointBack(p, v)      p moved by the opposite of v (the operator .-^)
//   pointDifference(p1, p2)  the vector that leads from p2 to p1 (the operator .-.)
//   distance(p1, p2)         the distance between p1 and p2
//
// Code calls the free functions of the same names (`velm::movePoint(p, v)`), which pick the
// implementation from the point type.
//
// To implement the interface, specialise `AffineSpace<P>` and derive it from
// `AffineSpaceDefaults<P, V>`, which supplies movePointBack and distance from the
// implementation's own other operations and the VectorSpace operations of V; then write
// origin, movePoint and pointDifference, and any default you want to replace. Point2 and
// Point3 implement it in their own headers. No operation fails or checks its arguments.
#pragma once

#include "VelmVectorSpace.h"

#include <concepts>

namespace velm {

// The implementation of the interface for the point type P; only specialisations are defined.
template <class P>
struct AffineSpace;

// The vector type of the point type P.
template <class P>
using VectorOf = typename AffineSpace<P>::Vector;

// The default operations of AffineSpace<P> with the vector type V.
template <class P, IsVectorSpace V>
struct AffineSpaceDefaults {
    using Vector = V;
    using Scalar = ScalarOf<V>;

    // p moved by the negated vector.
    static P movePointBack(const P& p, const V& v)
    {
        const V w = velm::negateVector(v);
        return AffineSpace<P>::movePoint(p, w);
    }

    // The norm of p1 minus p2, with no scaling against overflow.
    static Scalar distance(const P& p1, const P& p2)
    {
        const V d = AffineSpace<P>::pointDifference(p1, p2);
        return velm::norm(d);
    }
};

// A type whose AffineSpace implementation offers all five operations over a vector space.
template <class P>
concept IsAffineSpace = IsVectorSpace<VectorOf<P>> && requires(const P& p, const P& q, const VectorOf<P>& v) {
    { AffineSpace<P>::origin() } -> std::same_as<P>;
    { AffineSpace<P>::movePoint(p, v) } -> std::same_as<P>;
    { AffineSpace<P>::movePointBack(p, v) } -> std::same_as<P>;
    { AffineSpace<P>::pointDifference(p, q) } -> std::same_as<VectorOf<P>>;
    { AffineSpace<P>::distance(p, q) } -> std::same_as<ScalarOf<VectorOf<P>>>;
};

// The interface's operations, generic over every point type that implements it.

template <IsAffineSpace P>
P origin()
{
    return AffineSpace<P>::origin();
}

// The operator .+^.
template <IsAffineSpace P>
P movePoint(const P& p, const VectorOf<P>& v)
{
    return AffineSpace<P>::movePoint(p, v);
}

// The operator .-^.
template <IsAffineSpace P>
P movePointBack(const P& p, const VectorOf<P>& v)
{
    return AffineSpace<P>::movePointBack(p, v);
}

// The operator .-.: p1 minus p2.
template <IsAffineSpace P>
VectorOf<P> pointDifference(const P& p1, const P& p2)
{
    return AffineSpace<P>::pointDifference(p1, p2);
}

template <IsAffineSpace P>
ScalarOf<VectorOf<P>> distance(const P& p1, const P& p2)
{
    return AffineSpace<P>::distance(p1, p2);
}

} // namespace velm
