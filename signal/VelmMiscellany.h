// VelmMiscellany: small helpers on functions, pairs, tuples and floor division.
//
//   revCompose(f, g)  f first, then g (the operator `#`)
//   dup, swap, mapFst, mapSnd, sel3_1 ... sel5_5
//   fDivMod, fDiv, fMod: division with a floor quotient for reals
#pragma once

#include <cmath>
#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

namespace velm {

// The function x -> g(f(x)).
template <class F, class G>
auto revCompose(F f, G g)
{
    return [f = std::move(f), g = std::move(g)](auto&& x) { return g(f(std::forward<decltype(x)>(x))); };
}

template <class T>
std::pair<T, T> dup(const T& x)
{
    return {x, x};
}

template <class A, class B>
std::pair<B, A> swap(const std::pair<A, B>& p)
{
    return {p.second, p.first};
}

// Each (a, b) replaced by (f(a), b), order kept.
template <class F, class A, class B>
auto mapFst(F f, const std::vector<std::pair<A, B>>& pairs)
{
    std::vector<std::pair<std::invoke_result_t<F&, const A&>, B>> out;
    out.reserve(pairs.size());
    for (const auto& [a, b] : pairs)
        out.emplace_back(f(a), b);
    return out;
}

// Each (a, b) replaced by (a, f(b)), order kept.
template <class F, class A, class B>
auto mapSnd(F f, const std::vector<std::pair<A, B>>& pairs)
{
    std::vector<std::pair<A, std::invoke_result_t<F&, const B&>>> out;
    out.reserve(pairs.size());
    for (const auto& [a, b] : pairs)
        out.emplace_back(a, f(b));
    return out;
}

namespace detail {

// Component `Index` (0-based) of a tuple of exactly `Size` components.
template <std::size_t Size, std::size_t Index>
struct TupleSelector {
    template <class... Ts>
        requires(sizeof...(Ts) == Size)
    const auto& operator()(const std::tuple<Ts...>& t) const
    {
        return std::get<Index>(t);
    }
};

} // namespace detail

inline constexpr detail::TupleSelector<3, 0> sel3_1{};
inline constexpr detail::TupleSelector<3, 1> sel3_2{};
inline constexpr detail::TupleSelector<3, 2> sel3_3{};
inline constexpr detail::TupleSelector<4, 0> sel4_1{};
inline constexpr detail::TupleSelector<4, 1> sel4_2{};
inline constexpr detail::TupleSelector<4, 2> sel4_3{};
inline constexpr detail::TupleSelector<4, 3> sel4_4{};
inline constexpr detail::TupleSelector<5, 0> sel5_1{};
inline constexpr detail::TupleSelector<5, 1> sel5_2{};
inline constexpr detail::TupleSelector<5, 2> sel5_3{};
inline constexpr detail::TupleSelector<5, 3> sel5_4{};
inline constexpr detail::TupleSelector<5, 4> sel5_5{};

// (q, r) with q = floor(x / y) and r = x - q * y. The quotient is kept as an
// integral-valued real, so it never overflows an integer type; when x / y is not finite,
// q is that infinity or NaN and r is NaN.
template <class T>
std::pair<T, T> fDivMod(T x, T y)
{
    const T q = std::floor(x / y);
    const T r = x - q * y;
    return {q, r};
}

template <class T>
T fDiv(T x, T y)
{
    return fDivMod(x, y).first;
}

template <class T>
T fMod(T x, T y)
{
    return fDivMod(x, y).second;
}

} // namespace velm
