// ArrowInterfaces: the arrow interfaces, their default operations, and the free functions
// built on them.
//
// An arrow is a computation with an input and an output: a signal function, a plain
// function, a Kleisli computation. Each kind of arrow is named by a kind: a struct K whose
// member template `K::Of<A, B>` is its arrow type from A to B (`SFArrow`, `FunctionArrow`,
// `KleisliArrow<M>`). Code written against the interfaces works for every kind:
//
//   template <class K>
//   auto scaledPair() {
//       using A = Arrow<K>;
//       return A::fanout(A::arr([](double x) { return 2.0 * x; }), returnA<K, double>());
//   }
//   scaledPair<SFArrow>()        // an SF<double, std::pair<double, double>>
//   scaledPair<FunctionArrow>()  // a Function<double, std::pair<double, double>>
//
// The interfaces and their operations, in their fixed order (C++ names of operators in
// brackets), with the defaults taken when an implementation leaves an operation out:
//   Arrow<K>         1 arr(f)                   default pure(f)
//                    2 pure(f)                  default arr(f)   (one of the two is needed)
//                    3 andThen(f, g)   [>>>]
//                    4 first<D>(f)              f on the first component, D passed through
//                    5 second<D>(f)             arr swap >>> (first f >>> arr swap)
//                    6 parallelSplit(f, g) [***]  first f >>> second g
//                    7 fanout(f, g)    [&&&]    arr dup >>> (f *** g)
//   ArrowZero<K>     Arrow<K>, then 1 zeroArrow<A, B>()
//   ArrowPlus<K>     ArrowZero<K>, then 1 plus(f, g) [<+>]
//   ArrowChoice<K>   Arrow<K>, then 1 left<D>(f)
//                    2 right<D>(f)              arr mirror >>> (left f >>> arr mirror)
//                    3 choiceSplit(f, g) [+++]  left f >>> right g
//                    4 fanin(f, g)     [|||]    (f +++ g) >>> arr untag
//   ArrowApply<K>    Arrow<K>, then 1 app<B, C>()
//   ArrowLoop<K>     Arrow<K>, then 1 loop(f)
// swap exchanges the components of a pair and dup maps x to (x, x), both without reading
// anything; mirror turns `Left` x into `Right` x and back; untag takes the value out of
// either alternative, unread. A kind implements an interface by specialising its instance
// template (`ArrowInstance<K>`, `ArrowChoiceInstance<K>`, ...) with the operations it
// defines, as static member functions; callers use the interface structs above.
//
// Functions for arr. Values travel through the library as samples (VelmSF.h). `arr` takes
// a function of plain values, whose input the arrow reads when it calls it, or a function
// of samples marked with `onSamples`, which receives the input sample unread and returns
// the output sample; that is how a function takes a pair apart or passes a component on
// without reading it (a component fed back by `loop`, say). A function that stops the
// program makes its report the output sample.
//
// The types D, B, C of first, second, left, right and app cannot be deduced and are given
// explicitly; arr deduces its input type from a plain function of one parameter.
//
// Sections: instances and concepts; arrow types; functions for arr; the interfaces; free
// functions (returnA, precededBy, leftApp); details.
#pragma once

#include "ArrowChoiceValue.h"
#include "ArrowSequencing.h"
#include "VelmSF.h"

#include <type_traits>
#include <utility>
#include <variant>

namespace velm {

// ---------------------------------------------------------------------------------------
// Instances and concepts

// The instances: specialise for an arrow kind K with the operations it defines.
template <class K>
struct ArrowInstance : detail::NoInstance {};
template <class K>
struct ArrowZeroInstance : detail::NoInstance {};
template <class K>
struct ArrowPlusInstance : detail::NoInstance {};
template <class K>
struct ArrowChoiceInstance : detail::NoInstance {};
template <class K>
struct ArrowApplyInstance : detail::NoInstance {};
template <class K>
struct ArrowLoopInstance : detail::NoInstance {};

// True for the arrow kinds that implement each interface (with its base interfaces).
template <class K>
concept IsArrow = detail::HasInstance<ArrowInstance<K>>;
template <class K>
concept IsArrowZero = IsArrow<K> && detail::HasInstance<ArrowZeroInstance<K>>;
template <class K>
concept IsArrowPlus = IsArrowZero<K> && detail::HasInstance<ArrowPlusInstance<K>>;
template <class K>
concept IsArrowChoice = IsArrow<K> && detail::HasInstance<ArrowChoiceInstance<K>>;
template <class K>
concept IsArrowApply = IsArrow<K> && detail::HasInstance<ArrowApplyInstance<K>>;
template <class K>
concept IsArrowLoop = IsArrow<K> && detail::HasInstance<ArrowLoopInstance<K>>;

// ---------------------------------------------------------------------------------------
// Arrow types

// What an arrow type is: `Kind`, input type `In`, output type `Out`. Specialised by each
// arrow type (SF, Function, Kleisli).
template <class Arr>
struct ArrowTypes;

template <class Arr>
using ArrowKind = typename ArrowTypes<Arr>::Kind;
template <class Arr>
using ArrowInput = typename ArrowTypes<Arr>::In;
template <class Arr>
using ArrowOutput = typename ArrowTypes<Arr>::Out;

// ---------------------------------------------------------------------------------------
// Functions for arr

// A function from input samples (of type A) to output samples, marked for `arr`.
template <class A, class F>
struct OnSamples {
    using Input = A;
    F function;
};

// Marks f, which takes a `Sample<A>` and returns a sample, for `arr` (A may be deduced
// from f's parameter).
template <class A = detail::Deduced, class F>
auto onSamples(F f)
{
    return OnSamples<typename detail::CellInputOfImpl<A, F>::type, F>{std::move(f)};
}

// ---------------------------------------------------------------------------------------
// The interfaces

namespace detail {

template <class A, class B>
auto swapSamples();
template <class A>
auto dupSamples();
template <class L, class R>
Choice<R, L> mirror(const Choice<L, R>& c);
template <class T>
auto untagSamples();
template <class A>
auto identitySamples();

} // namespace detail

// Lifting, sequential and parallel composition.
template <IsArrow K>
struct Arrow {
    // The arrow type of K from A to B.
    template <class A, class B>
    using Of = typename K::template Of<A, B>;

    // 1. The arrow of the function f (a plain function, or one marked with `onSamples`).
    template <class A = detail::Deduced, class F>
    static auto arr(F f)
    {
        if constexpr (requires { ArrowInstance<K>::template arr<A>(f); }) {
            return ArrowInstance<K>::template arr<A>(std::move(f));
        } else {
            static_assert(requires { ArrowInstance<K>::template pure<A>(f); }, "An arrow defines arr or pure.");
            return ArrowInstance<K>::template pure<A>(std::move(f));
        }
    }

    // 2. The same as arr.
    template <class A = detail::Deduced, class F>
    static auto pure(F f)
    {
        if constexpr (requires { ArrowInstance<K>::template pure<A>(f); })
            return ArrowInstance<K>::template pure<A>(std::move(f));
        else
            return ArrowInstance<K>::template arr<A>(std::move(f));
    }

    // 3. `>>>`: f, then g on f's output.
    template <class F, class G>
    static auto andThen(const F& f, const G& g)
    {
        return ArrowInstance<K>::andThen(f, g);
    }

    // 4. f on the first component of a pair; the second (type D) is passed through.
    template <class D, class F>
    static auto first(const F& f)
    {
        return ArrowInstance<K>::template first<D>(f);
    }

    // 5. f on the second component of a pair; the first (type D) is passed through.
    template <class D, class F>
    static auto second(const F& f)
    {
        if constexpr (requires { ArrowInstance<K>::template second<D>(f); }) {
            return ArrowInstance<K>::template second<D>(f);
        } else {
            using B = ArrowInput<F>;
            using C = ArrowOutput<F>;
            return andThen(arr(detail::swapSamples<D, B>()), andThen(first<D>(f), arr(detail::swapSamples<C, D>())));
        }
    }

    // 6. `***`: f on the first component, g on the second.
    template <class F, class G>
    static auto parallelSplit(const F& f, const G& g)
    {
        if constexpr (requires { ArrowInstance<K>::parallelSplit(f, g); })
            return ArrowInstance<K>::parallelSplit(f, g);
        else
            return andThen(first<ArrowInput<G>>(f), second<ArrowOutput<F>>(g));
    }

    // 7. `&&&`: f and g on the same input, their outputs paired.
    template <class F, class G>
    static auto fanout(const F& f, const G& g)
    {
        if constexpr (requires { ArrowInstance<K>::fanout(f, g); })
            return ArrowInstance<K>::fanout(f, g);
        else
            return andThen(arr(detail::dupSamples<ArrowInput<F>>()), parallelSplit(f, g));
    }
};

// A failing arrow.
template <IsArrowZero K>
struct ArrowZero : Arrow<K> {
    // 1. The arrow from A to B that fails.
    template <class A, class B>
    static auto zeroArrow()
    {
        return ArrowZeroInstance<K>::template zeroArrow<A, B>();
    }
};

// A choice between two arrows.
template <IsArrowPlus K>
struct ArrowPlus : ArrowZero<K> {
    // 1. `<+>`: the choice between f and g, both from the same input type to the same output.
    template <class F, class G>
    static auto plus(const F& f, const G& g)
    {
        return ArrowPlusInstance<K>::plus(f, g);
    }
};

// Routing by a two-way choice.
template <IsArrowChoice K>
struct ArrowChoice : Arrow<K> {
    // 1. f on `Left` values; `Right` values (type D) passed through.
    template <class D, class F>
    static auto left(const F& f)
    {
        return ArrowChoiceInstance<K>::template left<D>(f);
    }

    // 2. f on `Right` values; `Left` values (type D) passed through.
    template <class D, class F>
    static auto right(const F& f)
    {
        if constexpr (requires { ArrowChoiceInstance<K>::template right<D>(f); }) {
            return ArrowChoiceInstance<K>::template right<D>(f);
        } else {
            using A = Arrow<K>;
            using B = ArrowInput<F>;
            using C = ArrowOutput<F>;
            return A::andThen(A::arr([](const Choice<D, B>& c) { return detail::mirror(c); }),
                              A::andThen(left<D>(f), A::arr([](const Choice<C, D>& c) { return detail::mirror(c); })));
        }
    }

    // 3. `+++`: f on `Left` values, g on `Right` values.
    template <class F, class G>
    static auto choiceSplit(const F& f, const G& g)
    {
        if constexpr (requires { ArrowChoiceInstance<K>::choiceSplit(f, g); })
            return ArrowChoiceInstance<K>::choiceSplit(f, g);
        else
            return Arrow<K>::andThen(left<ArrowInput<G>>(f), right<ArrowOutput<F>>(g));
    }

    // 4. `|||`: f on `Left` values, g on `Right` values, both with the same output type.
    template <class F, class G>
    static auto fanin(const F& f, const G& g)
    {
        if constexpr (requires { ArrowChoiceInstance<K>::fanin(f, g); })
            return ArrowChoiceInstance<K>::fanin(f, g);
        else
            return Arrow<K>::andThen(choiceSplit(f, g), Arrow<K>::arr(detail::untagSamples<ArrowOutput<F>>()));
    }
};

// Running an arrow that arrives as input.
template <IsArrowApply K>
struct ArrowApply : Arrow<K> {
    // 1. The arrow from pairs (arrow from B to C, B) to C: runs the first component on the
    // second.
    template <class B, class C>
    static auto app()
    {
        return ArrowApplyInstance<K>::template app<B, C>();
    }
};

// Feedback.
template <IsArrowLoop K>
struct ArrowLoop : Arrow<K> {
    // 1. From f: (B, D) -> (C, D) the arrow from B to C that feeds f's second output
    // component back as its second input component.
    template <class F>
    static auto loop(const F& f)
    {
        return ArrowLoopInstance<K>::loop(f);
    }
};

// ---------------------------------------------------------------------------------------
// Free functions

// The arrow of kind K that passes its input of type A on: arr of the identity.
template <IsArrow K, class A>
auto returnA()
{
    return Arrow<K>::arr(detail::identitySamples<A>());
}

// `<<<`: g, then f on g's output (g >>> f).
template <class F, class G>
auto precededBy(const F& f, const G& g)
{
    return Arrow<ArrowKind<F>>::andThen(g, f);
}

// `left` f built from app: arr h >>> app, where h maps `Left` b to the pair
// (arr (constant b) >>> (f >>> arr Left), unit) and `Right` d (type D) to
// (arr (constant d) >>> arr Right, unit). The constant functions read their unit input
// before they yield their constant; b and d are passed on unread.
template <class D, class F>
    requires IsArrowApply<ArrowKind<F>>
auto leftApp(const F& f);

// ---------------------------------------------------------------------------------------
// Details

namespace detail {

// A plain function lifted to samples: it reads its input when it is called, at once when
// the input is settled, otherwise when the output is first read.
template <class In, class Out, class F>
class OnSampleValues {
public:
    using Input = In;
    using Output = Out;

    explicit OnSampleValues(F f) : f_(std::move(f)) {}

    Sample<Out> operator()(const Sample<In>& x) const
    {
        if (isSettled(x))
            return computeSample<Out>([&] { return f_(readSample(x)); });
        return deferSample<Out>([f = f_, x] { return f(readSample(x)); });
    }

private:
    F f_;
};

// A function of samples whose stop becomes its output's report.
template <class In, class Out, class F>
class OnSampleCells {
public:
    using Input = In;
    using Output = Out;

    explicit OnSampleCells(F f) : f_(std::move(f)) {}

    Sample<Out> operator()(const Sample<In>& x) const
    {
        try {
            return f_(x);
        } catch (const velm::detail::ThreadEnd&) {
            velm::detail::letThreadEnd();
        } catch (...) {
            const Failure report = velm::detail::failureOf(std::current_exception());
            return failedSample<Out>(report);
        }
    }

private:
    F f_;
};

template <class F>
inline constexpr bool isOnSamples = false;
template <class A, class F>
inline constexpr bool isOnSamples<OnSamples<A, F>> = true;

// The function for arr as a callable from `Sample<Input>` to `Sample<Output>` (member
// types of the callable); A is its input type or `Deduced`.
template <class A, class F>
auto sampleFunction(F f)
{
    if constexpr (isOnSamples<F>) {
        using In = typename F::Input;
        using G = decltype(f.function);
        using Out = SampleValue<std::decay_t<std::invoke_result_t<const G&, const Sample<In>&>>>;
        return OnSampleCells<In, Out, G>(std::move(f.function));
    } else {
        using In = InputOf<A, F>;
        using Out = std::decay_t<std::invoke_result_t<const F&, const In&>>;
        return OnSampleValues<In, Out, F>(std::move(f));
    }
}

// The sample of the value in a cell: for a pair, components that read the whole value
// when first read.
template <class T>
Sample<T> fromCell(const Cell<T>& whole)
{
    return split<T>(whole);
}

// The value of a sample in one cell: at once when the sample is settled, otherwise when
// the cell is first read.
template <class T>
Cell<T> toCell(const Sample<T>& x)
{
    if constexpr (isPair<T>) {
        if (isSettled(x))
            return Cell<T>::now([&] { return readSample(x); });
        return Cell<T>::later([x] { return readSample(x); });
    } else {
        return x;
    }
}

// The components of `get(whole)`, each reading only its own part of it when first read.
template <class T, class Whole, class Get>
Sample<T> componentsOf(const Cell<Whole>& whole, Get get)
{
    if constexpr (isPair<T>) {
        using X = typename T::first_type;
        using Y = typename T::second_type;
        return {componentsOf<X>(whole, [get](const Whole& w) -> const Sample<X>& { return get(w).first; }),
                componentsOf<Y>(whole, [get](const Whole& w) -> const Sample<Y>& { return get(w).second; })};
    } else {
        return Cell<T>::later([whole, get]() -> T { return get(whole.get()).get(); });
    }
}

// The sample that `make()` returns: made now when `now` holds (a stop becomes its report),
// otherwise when a component is first read.
template <class T, class Make>
Sample<T> sampleOf(bool now, Make make)
{
    if (now) {
        try {
            return make();
        } catch (const velm::detail::ThreadEnd&) {
            velm::detail::letThreadEnd();
        } catch (...) {
            const Failure report = velm::detail::failureOf(std::current_exception());
            return failedSample<T>(report);
        }
    }
    return componentsOf<T>(Cell<Sample<T>>::later(std::move(make)),
                           [](const Sample<T>& whole) -> const Sample<T>& { return whole; });
}

// onLeft of the value of a `Left`, onRight of the value of a `Right`.
template <class L, class R, class OnLeft, class OnRight>
auto onChoice(const Choice<L, R>& c, OnLeft onLeft, OnRight onRight)
{
    if (c.index() == 0)
        return onLeft(std::get<0>(c).value);
    return onRight(std::get<1>(c).value);
}

template <class L, class R>
Choice<R, L> mirror(const Choice<L, R>& c)
{
    return onChoice(
        c, [](const Cell<L>& x) { return Choice<R, L>(Right<L>(x)); },
        [](const Cell<R>& y) { return Choice<R, L>(Left<R>(y)); });
}

// (a, b) -> (b, a), neither read.
template <class A, class B>
auto swapSamples()
{
    return onSamples<std::pair<A, B>>(
        [](const Sample<std::pair<A, B>>& p) { return Sample<std::pair<B, A>>{p.second, p.first}; });
}

// x -> (x, x), x unread.
template <class A>
auto dupSamples()
{
    return onSamples<A>([](const Sample<A>& x) { return Sample<std::pair<A, A>>{x, x}; });
}

// Left x or Right x -> x, x unread.
template <class T>
auto untagSamples()
{
    return onSamples<Choice<T, T>>([](const Cell<Choice<T, T>>& c) {
        return sampleOf<T>(isSettled(c), [c] { return onChoice(c.get(), fromCell<T>, fromCell<T>); });
    });
}

// x -> x, unread.
template <class A>
auto identitySamples()
{
    return onSamples<A>([](const Sample<A>& x) { return x; });
}

// x -> Left x and x -> Right x into Choice<L, R>, x unread.
template <class L, class R>
auto leftSamples()
{
    return onSamples<L>([](const Sample<L>& x) { return Sample<Choice<L, R>>(Choice<L, R>(Left<L>(toCell<L>(x)))); });
}

template <class L, class R>
auto rightSamples()
{
    return onSamples<R>([](const Sample<R>& x) { return Sample<Choice<L, R>>(Choice<L, R>(Right<R>(toCell<R>(x)))); });
}

// The function that reads its unit input and then yields the value in `value`, unread.
template <class T>
auto constantAfterUnit(Cell<T> value)
{
    return onSamples<std::monostate>([value](const Sample<std::monostate>& unit) {
        (void)unit.get();
        return fromCell<T>(value);
    });
}

} // namespace detail

template <class D, class F>
    requires IsArrowApply<ArrowKind<F>>
auto leftApp(const F& f)
{
    using K = ArrowKind<F>;
    using A = Arrow<K>;
    using B = ArrowInput<F>;
    using C = ArrowOutput<F>;
    using Out = Choice<C, D>;
    using Thunk = typename A::template Of<std::monostate, Out>;

    const auto toLeft = A::andThen(f, A::arr(detail::leftSamples<C, D>()));
    const auto toRight = A::arr(detail::rightSamples<C, D>());
    const auto h = [toLeft, toRight](const Choice<B, D>& c) {
        return detail::onChoice(
            c,
            [&](const Cell<B>& b) {
                return std::pair<Thunk, std::monostate>{A::andThen(A::arr(detail::constantAfterUnit(b)), toLeft), {}};
            },
            [&](const Cell<D>& d) {
                return std::pair<Thunk, std::monostate>{A::andThen(A::arr(detail::constantAfterUnit(d)), toRight), {}};
            });
    };
    return A::andThen(A::arr(h), ArrowApply<K>::template app<std::monostate, Out>());
}

} // namespace velm
