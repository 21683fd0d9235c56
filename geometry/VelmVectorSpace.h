// VelmVectorSpace: vector arithmetic over a scalar type.
//
// `VectorSpace<V>` is the traits template that says how the vector type V computes. It
// names the scalar type (`Scalar`) and offers nine static operations, in this order:
//
//   zeroVector()            the zero vector
//   scaleVector(a, v)       v scaled by the scalar a (the operator *^)
//   divideVector(v, a)      v divided by the scalar a (the operator ^/)
//   negateVector(v)         the additive inverse
//   addVectors(u, w)        u plus w (the operator ^+^)
//   subtractVectors(u, w)   u minus w (the operator ^-^)
//   dot(u, w)               the dot product
//   norm(v)                 the Euclidean length
//   normalize(v)            the vector of length one in the direction of v
//
// Code that computes with vectors calls the free functions of the same names
// (`velm::addVectors(u, w)`), which pick the implementation from the vector type.
//
// To implement the interface, specialise `VectorSpace<V>` and derive it from
// `VectorSpaceDefaults<V, S>`, which supplies divideVector, negateVector, norm and
// normalize from the implementation's own other operations; then write zeroVector,
// scaleVector, addVectors, subtractVectors and dot, and any default you want to replace.
// Implemented here: double and float (each its own scalar type), std::pair<S, S> and
// std::tuple of two to five S. Vector2 and Vector3 implement it in their own headers.
//
// Every formula is evaluated exactly as written, one scalar operation at a time, sums
// grouped from the left. Nothing guards against overflow, underflow or division by zero:
// a length whose square overflows is +infinity, one whose square underflows is 0, and NaN
// and signed zeros pass through. The one failure: normalize of a vector whose norm is 0
// throws Failure("normalize: zero vector") at the call.
#pragma once

#include "VelmDiagnostics.h"

#include <cmath>
#include <concepts>
#include <cstddef>
#include <tuple>
#include <utility>

namespace velm {

// The implementation of the interface for the vector type V. Only specialisations are
// defined, so using a type that is not a vector space as one does not compile.
template <class V>
struct VectorSpace;

// The scalar type of the vector type V.
template <class V>
using ScalarOf = typename VectorSpace<V>::Scalar;

// The default normalize, computed with the implementation Impl's own norm and divideVector:
// v divided by its norm, or Failure("normalize: zero vector") when the norm equals 0 (a NaN
// norm counts as non-zero). Called as `defaultNormalize<VectorSpace<Vector2<double>>>(v)`.
template <class Impl, class V>
V defaultNormalize(const V& v)
{
    using S = typename Impl::Scalar;
    const S n = Impl::norm(v);
    if (n != static_cast<S>(0))
        return Impl::divideVector(v, n);
    throw Failure("normalize: zero vector");
}

namespace detail {

// The square root of the scalar type: std::sqrt for the built-in types, found by
// argument-dependent lookup for a scalar type of its own.
template <class S>
S squareRoot(const S& d)
{
    using std::sqrt;
    return sqrt(d);
}

} // namespace detail

// The default operations of VectorSpace<V> over the scalar type S. An implementation derives
// from this and takes every default it does not define itself.
template <class V, class S>
struct VectorSpaceDefaults {
    using Scalar = S;

    // v scaled by the reciprocal 1 / a; can differ in the last bit from dividing each component.
    static V divideVector(const V& v, const S& a)
    {
        const S r = static_cast<S>(1) / a;
        return VectorSpace<V>::scaleVector(r, v);
    }

    // v scaled by -1, the scalar on the left.
    static V negateVector(const V& v) { return VectorSpace<V>::scaleVector(static_cast<S>(-1), v); }

    // The square root of dot(v, v), with no scaling against overflow or underflow.
    static S norm(const V& v)
    {
        const S d = VectorSpace<V>::dot(v, v);
        return detail::squareRoot(d);
    }

    static V normalize(const V& v) { return defaultNormalize<VectorSpace<V>>(v); }
};

// A type whose VectorSpace implementation offers all nine operations.
template <class V>
concept IsVectorSpace = requires(const V& u, const V& w, const ScalarOf<V>& a) {
    { VectorSpace<V>::zeroVector() } -> std::same_as<V>;
    { VectorSpace<V>::scaleVector(a, u) } -> std::same_as<V>;
    { VectorSpace<V>::divideVector(u, a) } -> std::same_as<V>;
    { VectorSpace<V>::negateVector(u) } -> std::same_as<V>;
    { VectorSpace<V>::addVectors(u, w) } -> std::same_as<V>;
    { VectorSpace<V>::subtractVectors(u, w) } -> std::same_as<V>;
    { VectorSpace<V>::dot(u, w) } -> std::same_as<ScalarOf<V>>;
    { VectorSpace<V>::norm(u) } -> std::same_as<ScalarOf<V>>;
    { VectorSpace<V>::normalize(u) } -> std::same_as<V>;
};

// The interface's operations, generic over every vector type that implements it.

template <IsVectorSpace V>
V zeroVector()
{
    return VectorSpace<V>::zeroVector();
}

// The operator *^: the scalar on the left.
template <IsVectorSpace V>
V scaleVector(const ScalarOf<V>& a, const V& v)
{
    return VectorSpace<V>::scaleVector(a, v);
}

// The operator ^/: the scalar on the right.
template <IsVectorSpace V>
V divideVector(const V& v, const ScalarOf<V>& a)
{
    return VectorSpace<V>::divideVector(v, a);
}

template <IsVectorSpace V>
V negateVector(const V& v)
{
    return VectorSpace<V>::negateVector(v);
}

// The operator ^+^.
template <IsVectorSpace V>
V addVectors(const V& u, const V& w)
{
    return VectorSpace<V>::addVectors(u, w);
}

// The operator ^-^: u minus w.
template <IsVectorSpace V>
V subtractVectors(const V& u, const V& w)
{
    return VectorSpace<V>::subtractVectors(u, w);
}

template <IsVectorSpace V>
ScalarOf<V> dot(const V& u, const V& w)
{
    return VectorSpace<V>::dot(u, w);
}

template <IsVectorSpace V>
ScalarOf<V> norm(const V& v)
{
    return VectorSpace<V>::norm(v);
}

// Throws Failure("normalize: zero vector") when the norm of v is 0.
template <IsVectorSpace V>
V normalize(const V& v)
{
    return VectorSpace<V>::normalize(v);
}

// ---------------------------------------------------------------------------------------
// Implementations: plain scalars and tuples of scalars.

namespace detail {

// A double or a float as a vector over itself; takes the default norm and normalize.
template <class S>
struct ScalarVectorSpace : VectorSpaceDefaults<S, S> {
    static S zeroVector() { return static_cast<S>(0); }
    static S scaleVector(S a, S x) { return a * x; }
    static S divideVector(S x, S a) { return x / a; }
    static S negateVector(S x) { return -x; }
    static S addVectors(S x, S y) { return x + y; }
    static S subtractVectors(S x, S y) { return x - y; }
    static S dot(S x, S y) { return x * y; }
};

// A pair or tuple T of n components, all of scalar type S, taking the default norm and
// normalize. Results are built with braced initialisation, which computes the components
// from the first to the last.
template <class T, class S>
struct TupleVectorSpace : VectorSpaceDefaults<T, S> {
    static T zeroVector() { return zeroes(Indices{}); }

    static T scaleVector(const S& a, const T& x)
    {
        return map([&a](const S& xi) { return a * xi; }, x, Indices{});
    }

    // Each component divided by a directly, not through the reciprocal.
    static T divideVector(const T& x, const S& a)
    {
        return map([&a](const S& xi) { return xi / a; }, x, Indices{});
    }

    static T negateVector(const T& x)
    {
        return map([](const S& xi) { return -xi; }, x, Indices{});
    }

    static T addVectors(const T& x, const T& y)
    {
        return zip([](const S& xi, const S& yi) { return xi + yi; }, x, y, Indices{});
    }

    static T subtractVectors(const T& x, const T& y)
    {
        return zip([](const S& xi, const S& yi) { return xi - yi; }, x, y, Indices{});
    }

    // The products xi * yi summed from the left: ((x1*y1 + x2*y2) + x3*y3) + ...
    static S dot(const T& x, const T& y) { return sumOfProducts(x, y, Indices{}); }

private:
    using Indices = std::make_index_sequence<std::tuple_size_v<T>>;

    template <std::size_t... I>
    static T zeroes(std::index_sequence<I...>)
    {
        return T{(static_cast<void>(I), static_cast<S>(0))...};
    }

    template <class F, std::size_t... I>
    static T map(F f, const T& x, std::index_sequence<I...>)
    {
        return T{f(std::get<I>(x))...};
    }

    template <class F, std::size_t... I>
    static T zip(F f, const T& x, const T& y, std::index_sequence<I...>)
    {
        return T{f(std::get<I>(x), std::get<I>(y))...};
    }

    template <std::size_t... I>
    static S sumOfProducts(const T& x, const T& y, std::index_sequence<I...>)
    {
        return (... + (std::get<I>(x) * std::get<I>(y)));
    }
};

} // namespace detail

template <>
struct VectorSpace<double> : detail::ScalarVectorSpace<double> {};

template <>
struct VectorSpace<float> : detail::ScalarVectorSpace<float> {};

template <std::floating_point S>
struct VectorSpace<std::pair<S, S>> : detail::TupleVectorSpace<std::pair<S, S>, S> {};

// Triples, quadruples and quintuples (and pairs as tuples) of one scalar type.
template <std::floating_point S, class... Rest>
    requires(sizeof...(Rest) >= 1 && sizeof...(Rest) <= 4 && (std::same_as<S, Rest> && ...))
struct VectorSpace<std::tuple<S, Rest...>> : detail::TupleVectorSpace<std::tuple<S, Rest...>, S> {};

} // namespace velm
