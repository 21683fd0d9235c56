// VelmShorthands: joining a plain function to an arrow, and lifting plain functions of up
// to five arguments into arrows.
//
// Everything here works for any arrow kind (ArrowInterfaces.h): signal functions, plain
// functions (`Function`), Kleisli computations. It uses only the kind's arr, andThen
// (`>>>`), fanout (`&&&`) and precededBy (`<<<`), so on signal functions the results are
// ordinary networks of the combinators, simplified as they are (an arr next to an arr
// becomes one pure node).
//
//   arrAndThen(f, a)      [^>>]  arr f >>> a: f on the input, then a
//   andThenArr(a, f)      [>>^]  a >>> arr f: a, then f on its output
//   arrPrecededBy(f, a)   [^<<]  arr f <<< a: a, then f (built with precededBy)
//   precededByArr(a, f)   [<<^]  a <<< arr f: f, then a (built with precededBy)
//   arr2<K>(f) .. arr5<K>(f)     arr of the function that applies f of N arguments to an
//                                N-tuple (a std::pair for two, else a std::tuple)
//   lift0<K, A>(c)               arr of the function that ignores its input, returns c
//   lift1(f, a1) .. lift5(f, a1, .., a5)
//                                f applied to the outputs of a1 .. aN, which all run on
//                                the input of the whole arrow
//
//   auto speed = lift2([](double l, double r) { return (l + r) / 2.0; }, leftWheel, rightWheel);
//
// The functions take plain values: the arrow reads its input when it calls them. The
// input type of arr f is known from the arrow where f follows it (andThenArr,
// arrPrecededBy, the lifts); where f comes first (arrAndThen, precededByArr, arr2 ..
// arr5) it is deduced from f's parameters or given explicitly, e.g. arr2<SFArrow, int, int>(f).
//
// `lift0` c is a pure node (an arr), not the constant node of `constant`: an arrow in
// front of it keeps being stepped, although its output is ignored. lift3 .. lift5 are
// built as the previous lift of f with its first N - 1 arguments supplied (a function
// value that waits for the last one), fanned out with aN and applied.
//
// Sections: declarations; details; definitions.
#pragma once

#include "ArrowInterfaces.h"
#include "ArrowSF.h"
#include "VelmSF.h"

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace velm {

// ---------------------------------------------------------------------------------------
// Declarations

// `^>>`: arr f >>> a. The input type A of f is deduced from f's parameter or given.
template <class A = detail::Deduced, class F, class Arr>
auto arrAndThen(F f, const Arr& a);

// `>>^`: a >>> arr f; f takes a's output.
template <class Arr, class F>
auto andThenArr(const Arr& a, F f);

// `^<<`: arr f <<< a, which is a >>> arr f; f takes a's output.
template <class F, class Arr>
auto arrPrecededBy(F f, const Arr& a);

// `<<^`: a <<< arr f, which is arr f >>> a. The input type A of f is deduced from f's
// parameter or given.
template <class A = detail::Deduced, class Arr, class F>
auto precededByArr(const Arr& a, F f);

// The arrow of kind K from the pair (x1, x2) to f(x1, x2). The argument types Xs are
// deduced from f's parameters or given.
template <IsArrow K, class... Xs, class F>
auto arr2(F f);

// The arrow of kind K from the tuple (x1, x2, x3) to f(x1, x2, x3).
template <IsArrow K, class... Xs, class F>
auto arr3(F f);

// The arrow of kind K from the tuple (x1, .., x4) to f(x1, .., x4).
template <IsArrow K, class... Xs, class F>
auto arr4(F f);

// The arrow of kind K from the tuple (x1, .., x5) to f(x1, .., x5).
template <IsArrow K, class... Xs, class F>
auto arr5(F f);

// The arrow of kind K from A that outputs c (a plain value or a sample) and never reads
// its input.
template <IsArrow K, class A, class T>
auto lift0(T c);

// a1 >>> arr f.
template <class F, class A1>
auto lift1(F f, const A1& a1);

// (a1 &&& a2) >>> arr of (y1, y2) -> f(y1, y2).
template <class F, class A1, class A2>
auto lift2(F f, const A1& a1, const A2& a2);

// (p &&& a3) >>> arr apply, p the lift2 of f with its first two arguments supplied.
template <class F, class A1, class A2, class A3>
auto lift3(F f, const A1& a1, const A2& a2, const A3& a3);

// (p &&& a4) >>> arr apply, p the lift3 of f with its first three arguments supplied.
template <class F, class A1, class A2, class A3, class A4>
auto lift4(F f, const A1& a1, const A2& a2, const A3& a3, const A4& a4);

// (p &&& a5) >>> arr apply, p the lift4 of f with its first four arguments supplied.
template <class F, class A1, class A2, class A3, class A4, class A5>
auto lift5(F f, const A1& a1, const A2& a2, const A3& a3, const A4& a4, const A5& a5);

// ---------------------------------------------------------------------------------------
// Details

namespace detail {

// The decayed parameter types of a callable with one non-template call operator.
template <class F>
struct ParametersOf : ParametersOf<decltype(&F::operator())> {};
template <class R, class... Ps>
struct ParametersOf<R (*)(Ps...)> {
    using type = std::tuple<std::decay_t<Ps>...>;
};
template <class C, class R, class... Ps>
struct ParametersOf<R (C::*)(Ps...) const> {
    using type = std::tuple<std::decay_t<Ps>...>;
};
template <class C, class R, class... Ps>
struct ParametersOf<R (C::*)(Ps...)> {
    using type = std::tuple<std::decay_t<Ps>...>;
};

// The tuple of the types Xs: a std::pair for two, else a std::tuple.
template <class... Xs>
struct TupleOf {
    using type = std::tuple<Xs...>;
};
template <class X1, class X2>
struct TupleOf<X1, X2> {
    using type = std::pair<X1, X2>;
};

// The input of arr2 .. arr5: the tuple of the types Xs given, else of f's parameter types.
template <std::size_t N, class F, class... Xs>
struct TupleInput {
    static_assert(sizeof...(Xs) == N, "give all argument types or none");
    using type = typename TupleOf<Xs...>::type;
};
template <std::size_t N, class F>
struct TupleInput<N, F> {
    using Ps = typename ParametersOf<F>::type;
    static_assert(std::tuple_size_v<Ps> == N, "f takes the wrong number of arguments");
    template <class... Ts>
    static auto pick(std::tuple<Ts...>*) -> typename TupleInput<N, F, Ts...>::type;
    using type = decltype(pick(static_cast<Ps*>(nullptr)));
};

// arr2 .. arr5: arr of the function that applies f to the components of its tuple.
template <IsArrow K, class Tuple, class F>
auto arrTuple(F f)
{
    return Arrow<K>::template arr<Tuple>([f = std::move(f)](const Tuple& xs) { return std::apply(f, xs); });
}

// f with its first arguments `args` supplied: a function value that takes the last one.
template <class F, class... Ys>
struct Partial {
    Shared<F> f;
    std::tuple<Ys...> args;

    template <class Y>
    auto operator()(const Y& last) const
    {
        return std::apply([&](const Ys&... ys) { return (*f)(ys..., last); }, args);
    }
};

// The function that supplies f's first arguments: (y1, .., yk) -> Partial of f with them.
template <class F>
auto supplying(F f)
{
    return [f = makeShared<F>(std::move(f))](const auto&... ys) {
        return Partial<F, std::decay_t<decltype(ys)>...>{f, {ys...}};
    };
}

// (p &&& a) >>> arr apply: p outputs a function value, applied to a's output.
template <class P, class Arr>
auto applyLast(const P& p, const Arr& a)
{
    using A = Arrow<ArrowKind<P>>;
    using In = std::pair<ArrowOutput<P>, ArrowOutput<Arr>>;
    return A::andThen(A::fanout(p, a), A::template arr<In>([](const In& ga) { return ga.first(ga.second); }));
}

} // namespace detail

// ---------------------------------------------------------------------------------------
// Definitions

template <class A, class F, class Arr>
auto arrAndThen(F f, const Arr& a)
{
    using Ar = Arrow<ArrowKind<Arr>>;
    return Ar::andThen(Ar::template arr<A>(std::move(f)), a);
}

template <class Arr, class F>
auto andThenArr(const Arr& a, F f)
{
    using Ar = Arrow<ArrowKind<Arr>>;
    return Ar::andThen(a, Ar::template arr<ArrowOutput<Arr>>(std::move(f)));
}

template <class F, class Arr>
auto arrPrecededBy(F f, const Arr& a)
{
    return precededBy(Arrow<ArrowKind<Arr>>::template arr<ArrowOutput<Arr>>(std::move(f)), a);
}

template <class A, class Arr, class F>
auto precededByArr(const Arr& a, F f)
{
    return precededBy(a, Arrow<ArrowKind<Arr>>::template arr<A>(std::move(f)));
}

template <IsArrow K, class... Xs, class F>
auto arr2(F f)
{
    return detail::arrTuple<K, typename detail::TupleInput<2, F, Xs...>::type>(std::move(f));
}

template <IsArrow K, class... Xs, class F>
auto arr3(F f)
{
    return detail::arrTuple<K, typename detail::TupleInput<3, F, Xs...>::type>(std::move(f));
}

template <IsArrow K, class... Xs, class F>
auto arr4(F f)
{
    return detail::arrTuple<K, typename detail::TupleInput<4, F, Xs...>::type>(std::move(f));
}

template <IsArrow K, class... Xs, class F>
auto arr5(F f)
{
    return detail::arrTuple<K, typename detail::TupleInput<5, F, Xs...>::type>(std::move(f));
}

template <IsArrow K, class A, class T>
auto lift0(T c)
{
    using B = typename detail::ConstantOf<T>::type;
    return Arrow<K>::arr(
        onSamples<A>([c = detail::ConstantOf<T>::sample(std::move(c))](const Sample<A>&) -> Sample<B> { return c; }));
}

template <class F, class A1>
auto lift1(F f, const A1& a1)
{
    return andThenArr(a1, std::move(f));
}

template <class F, class A1, class A2>
auto lift2(F f, const A1& a1, const A2& a2)
{
    using A = Arrow<ArrowKind<A1>>;
    using In = std::pair<ArrowOutput<A1>, ArrowOutput<A2>>;
    return A::andThen(A::fanout(a1, a2),
                      A::template arr<In>([f = std::move(f)](const In& ys) { return f(ys.first, ys.second); }));
}

template <class F, class A1, class A2, class A3>
auto lift3(F f, const A1& a1, const A2& a2, const A3& a3)
{
    return detail::applyLast(lift2(detail::supplying(std::move(f)), a1, a2), a3);
}

template <class F, class A1, class A2, class A3, class A4>
auto lift4(F f, const A1& a1, const A2& a2, const A3& a3, const A4& a4)
{
    return detail::applyLast(lift3(detail::supplying(std::move(f)), a1, a2, a3), a4);
}

template <class F, class A1, class A2, class A3, class A4, class A5>
auto lift5(F f, const A1& a1, const A2& a2, const A3& a3, const A4& a4, const A5& a5)
{
    return detail::applyLast(lift4(detail::supplying(std::move(f)), a1, a2, a3, a4), a5);
}

} // namespace velm
