// ArrowFunction: plain functions as arrows (the kind `FunctionArrow`).
//
// A `Function<A, B>` is a pure function from A to B. It works on samples, as a signal
// function does (VelmSF.h): a pair passes as the pair of its component samples, every
// other value as a deferred cell. So a pair is taken apart only when a component is used,
// an error value stops the program only when somebody reads it, and `loop` can hand the
// function a component that is still being computed. Call it on a plain value with
// `f(x)`, which reads the whole result, or on a sample with `f.apply(x)`. Build one with
// `Arrow<FunctionArrow>::arr` from a plain function (or a function of samples marked with
// `onSamples`) and the combinators of ArrowInterfaces.h.
//
// Copies of a function share its body (SharedFunction, VelmRef.h), whose count of owners
// is not atomic: a function is used by one thread at a time, as a signal function is.
// Functions compose to any depth: one composed a million deep is applied on the caller's
// stack, its recursion going on on stack segments of the same thread (VelmStack.h), and
// dropped with its parts released in a loop.
//
// Plain functions implement Arrow, ArrowChoice, ArrowApply and ArrowLoop, not ArrowZero
// or ArrowPlus, each operation defined directly (no defaults):
//   arr f, pure f       f itself
//   f >>> g             x -> g (f x)
//   first f, second f   f *** identity, identity *** f
//   f *** g             p -> (f (fst p), g (snd p))
//   f &&& g             x -> (f x, g x)
//   left f, right f     f +++ identity, identity +++ f
//   f +++ g             Left b -> Left (f b), Right b2 -> Right (g b2)
//   f ||| g             Left b -> f b, Right c -> g c
//   app                 (f, x) -> f x
//   loop f              b -> c, where (c, d) = f (b, d): f's own result supplies d
// Routing by a choice and app read the choice (which alternative, not its value) or the
// arrow of their input when they compute their output: at once when that part of the
// input is settled, otherwise when a component of the output is first read. In `loop`, f
// must return its output pair without reading d (for example a function of samples that
// passes d on), or reading the result stops with "Velm.Cell: Circular read of a deferred
// value.".
#pragma once

#include "ArrowInterfaces.h"
#include "VelmRef.h"
#include "VelmStack.h"

#include <utility>

namespace velm {

// A pure function from A to B, on samples; shared and never changed.
template <class A, class B>
class Function {
public:
    using Body = SharedFunction<Sample<B>(const Sample<A>&)>;

    // The function whose output sample for the input sample x is body(x); body keeps a
    // stop as its output's report, as the functions made by arr do.
    explicit Function(Body body) : body_(std::move(body)) {}

    // The output sample for the input sample x. A composed function applies its parts
    // from inside its own body, nested as deep as it was built, so the call goes through
    // onDeepStack.
    Sample<B> apply(const Sample<A>& x) const
    {
        return onDeepStack([&] { return body_(x); });
    }

    // The output for the plain value x, every component read (first component first).
    B operator()(const A& x) const { return readSample(apply(readySample<A>(x))); }

private:
    // Shared, so that copying a Function is cheap; owned through Ref (VelmRef.h), so that
    // dropping a function composed a million deep releases its parts in a loop.
    Body body_;
};

// The kind of plain functions.
struct FunctionArrow {
    template <class A, class B>
    using Of = Function<A, B>;
};

template <class A, class B>
struct ArrowTypes<Function<A, B>> {
    using Kind = FunctionArrow;
    using In = A;
    using Out = B;
};

namespace detail {

// x -> x, unread.
template <class A>
Function<A, A> identityFunction()
{
    return Function<A, A>([](const Sample<A>& x) { return x; });
}

} // namespace detail

template <>
struct ArrowInstance<FunctionArrow> {
    template <class A = detail::Deduced, class F>
    static auto arr(F f)
    {
        auto g = detail::sampleFunction<A>(std::move(f));
        using G = decltype(g);
        return Function<typename G::Input, typename G::Output>(std::move(g));
    }

    template <class A, class B, class C>
    static Function<A, C> andThen(const Function<A, B>& f, const Function<B, C>& g)
    {
        return Function<A, C>([f, g](const Sample<A>& x) { return g.apply(f.apply(x)); });
    }

    template <class D, class A, class B>
    static Function<std::pair<A, D>, std::pair<B, D>> first(const Function<A, B>& f)
    {
        return parallelSplit(f, detail::identityFunction<D>());
    }

    template <class D, class A, class B>
    static Function<std::pair<D, A>, std::pair<D, B>> second(const Function<A, B>& f)
    {
        return parallelSplit(detail::identityFunction<D>(), f);
    }

    template <class A1, class B1, class A2, class B2>
    static Function<std::pair<A1, A2>, std::pair<B1, B2>> parallelSplit(const Function<A1, B1>& f,
                                                                        const Function<A2, B2>& g)
    {
        using In = std::pair<A1, A2>;
        using Out = std::pair<B1, B2>;
        return Function<In, Out>([f, g](const Sample<In>& p) { return Sample<Out>{f.apply(p.first), g.apply(p.second)}; });
    }

    template <class A, class B1, class B2>
    static Function<A, std::pair<B1, B2>> fanout(const Function<A, B1>& f, const Function<A, B2>& g)
    {
        using Out = std::pair<B1, B2>;
        return Function<A, Out>([f, g](const Sample<A>& x) { return Sample<Out>{f.apply(x), g.apply(x)}; });
    }
};

template <>
struct ArrowChoiceInstance<FunctionArrow> {
    template <class D, class B, class C>
    static Function<Choice<B, D>, Choice<C, D>> left(const Function<B, C>& f)
    {
        return choiceSplit(f, detail::identityFunction<D>());
    }

    template <class D, class B, class C>
    static Function<Choice<D, B>, Choice<D, C>> right(const Function<B, C>& f)
    {
        return choiceSplit(detail::identityFunction<D>(), f);
    }

    template <class B, class C, class B2, class C2>
    static Function<Choice<B, B2>, Choice<C, C2>> choiceSplit(const Function<B, C>& f, const Function<B2, C2>& g)
    {
        using In = Choice<B, B2>;
        using Out = Choice<C, C2>;
        return Function<In, Out>([f, g](const Cell<In>& x) {
            return detail::sampleOf<Out>(isSettled(x), [f, g, x] {
                return Sample<Out>(detail::onChoice(
                    x.get(), [&](const Cell<B>& b) { return Out(Left<C>(detail::toCell<C>(f.apply(detail::fromCell<B>(b))))); },
                    [&](const Cell<B2>& b2) {
                        return Out(Right<C2>(detail::toCell<C2>(g.apply(detail::fromCell<B2>(b2)))));
                    }));
            });
        });
    }

    template <class B, class C, class D>
    static Function<Choice<B, C>, D> fanin(const Function<B, D>& f, const Function<C, D>& g)
    {
        using In = Choice<B, C>;
        return Function<In, D>([f, g](const Cell<In>& x) {
            return detail::sampleOf<D>(isSettled(x), [f, g, x] {
                return detail::onChoice(
                    x.get(), [&](const Cell<B>& b) { return f.apply(detail::fromCell<B>(b)); },
                    [&](const Cell<C>& c) { return g.apply(detail::fromCell<C>(c)); });
            });
        });
    }
};

template <>
struct ArrowApplyInstance<FunctionArrow> {
    template <class B, class C>
    static Function<std::pair<Function<B, C>, B>, C> app()
    {
        using In = std::pair<Function<B, C>, B>;
        return Function<In, C>([](const Sample<In>& p) {
            return detail::sampleOf<C>(isSettled(p.first), [p] { return p.first.get().apply(p.second); });
        });
    }
};

template <>
struct ArrowLoopInstance<FunctionArrow> {
    template <class A, class B, class D>
    static Function<A, B> loop(const Function<std::pair<A, D>, std::pair<B, D>>& f)
    {
        return Function<A, B>([f](const Sample<A>& x) {
            const Feedback<D> feedback;
            Sample<std::pair<B, D>> out = f.apply({x, feedback.sample()});
            feedback.fill(std::move(out.second));
            return std::move(out.first);
        });
    }
};

} // namespace velm
