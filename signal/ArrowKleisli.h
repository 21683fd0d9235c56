// ArrowKleisli: Kleisli computations as arrows (the kind `KleisliArrow<M>`).
//
// For an effect kind M (ArrowSequencing.h), a `Kleisli<M, A, B>` holds one function from
// an A to a computation of M that yields a B. Values pass as samples here as everywhere in
// the library: the held function takes a `Sample<A>` and returns an `M::Of<Sample<B>>`, so
// a computation can yield a pair whose components are still unread, and `loop` can feed
// one of them back. Make one with `kleisli<M>(f)` from a function of plain values,
// f: A -> M::Of<B>, or from a function of samples marked with `onSamples`; run it with
// `k(x)` on a plain value (a computation yielding a plain value) or `k.run(x)` on a sample.
// Like a plain function (ArrowFunction.h), a Kleisli computation shares its held function
// with its copies, is used by one thread at a time, and composes to any depth: running
// one composed a million deep, and dropping it, take the default stack.
//
// The implementations (return and >>= are M's; f, g are the held functions):
//   Arrow        (M: Sequencing)
//       arr f    b -> return (f b)
//       f >>> g  b -> f b >>= g
//       first f  p -> f (fst p) >>= (c -> return (c, snd p))
//       second f p -> f (snd p) >>= (c -> return (fst p, c))
//       *** and &&& are the interface's defaults
//   ArrowZero    (M: SequencingPlus)  zeroArrow = b -> mzero
//   ArrowPlus    (M: SequencingPlus)  f <+> g = b -> mplus (f b) (g b)
//   ArrowChoice  (M: Sequencing)
//       left f = f +++ arr id;  right f = arr id +++ f
//       f +++ g  Left b -> (f >>> arr Left) on b;  Right b2 -> (g >>> arr Right) on b2
//       f ||| g  Left b -> f b;  Right c -> g c
//   ArrowApply   (M: Sequencing)      app = (Kleisli f, x) -> f x
//   ArrowLoop    (M: SequencingFix)   loop f = b -> mfix (y -> f (b, snd y)) >>= (r -> return (fst r))
// The effect of a Kleisli computation may depend on its input, so it reads what it needs
// of the input when it runs: a function of plain values reads the whole input, routing by
// a choice reads which alternative it is, and app reads the arrow it runs. In `loop`, f
// must build its computation without reading the fed-back d (see mfix in
// ArrowSequencing.h).
#pragma once

#include "ArrowInterfaces.h"
#include "ArrowSequencing.h"
#include "VelmRef.h"
#include "VelmStack.h"

#include <type_traits>
#include <utility>

namespace velm {

// A Kleisli computation from A to B over the effect kind M; shared and never changed.
template <class M, class A, class B>
class Kleisli {
public:
    // What the held function returns: a computation of M yielding a sample of B.
    using Computation = typename M::template Of<Sample<B>>;
    using Body = SharedFunction<Computation(const Sample<A>&)>;

    // The Kleisli computation that holds body (on samples; see kleisli for plain values).
    explicit Kleisli(Body body) : body_(std::move(body)) {}

    // The computation for the input sample x. A composed computation runs its parts from
    // inside its own body, nested as deep as it was built, so the call goes through
    // onDeepStack.
    Computation run(const Sample<A>& x) const
    {
        return onDeepStack([&] { return body_(x); });
    }

    // The computation for the plain value x, yielding plain values (each read when the
    // computation yields it).
    typename M::template Of<B> operator()(const A& x) const
    {
        return Sequencing<M>::bind(run(readySample<A>(x)),
                                   [](const Sample<B>& y) { return Sequencing<M>::returnValue(B(readSample(y))); });
    }

private:
    // Shared, so that copying a Kleisli is cheap; owned through Ref (VelmRef.h), so that
    // dropping a computation composed a million deep releases its parts in a loop.
    Body body_;
};

// The kind of Kleisli computations over M.
template <class M>
struct KleisliArrow {
    template <class A, class B>
    using Of = Kleisli<M, A, B>;
};

template <class M, class A, class B>
struct ArrowTypes<Kleisli<M, A, B>> {
    using Kind = KleisliArrow<M>;
    using In = A;
    using Out = B;
};

// The Kleisli computation of f: a function of plain values from A to a computation of M,
// or a function from `Sample<A>` to a computation yielding samples, marked with
// onSamples. A may be deduced from f's parameter; the result type is the computation
// type's `value_type` (as std::optional and std::vector name it; for other effect types
// construct `Kleisli<M, A, B>` directly).
template <IsSequencing M, class A = detail::Deduced, class F>
auto kleisli(F f)
{
    if constexpr (detail::isOnSamples<F>) {
        using In = typename F::Input;
        using G = decltype(f.function);
        using Out = SampleValue<typename std::invoke_result_t<const G&, const Sample<In>&>::value_type>;
        return Kleisli<M, In, Out>(std::move(f.function));
    } else {
        using In = detail::InputOf<A, F>;
        using Out = typename std::invoke_result_t<const F&, const In&>::value_type;
        return Kleisli<M, In, Out>([f = std::move(f)](const Sample<In>& x) {
            return Sequencing<M>::bind(f(readSample(x)),
                                       [](const Out& y) { return Sequencing<M>::returnValue(readySample<Out>(y)); });
        });
    }
}

template <IsSequencing M>
struct ArrowInstance<KleisliArrow<M>> {
    template <class A = detail::Deduced, class F>
    static auto arr(F f)
    {
        auto g = detail::sampleFunction<A>(std::move(f));
        using In = typename decltype(g)::Input;
        using Out = typename decltype(g)::Output;
        return Kleisli<M, In, Out>([g](const Sample<In>& x) { return Sequencing<M>::returnValue(g(x)); });
    }

    template <class A, class B, class C>
    static Kleisli<M, A, C> andThen(const Kleisli<M, A, B>& f, const Kleisli<M, B, C>& g)
    {
        return Kleisli<M, A, C>([f, g](const Sample<A>& x) {
            return Sequencing<M>::bind(f.run(x), [g](const Sample<B>& y) { return g.run(y); });
        });
    }

    template <class D, class A, class B>
    static Kleisli<M, std::pair<A, D>, std::pair<B, D>> first(const Kleisli<M, A, B>& f)
    {
        using In = std::pair<A, D>;
        using Out = std::pair<B, D>;
        return Kleisli<M, In, Out>([f](const Sample<In>& p) {
            return Sequencing<M>::bind(f.run(p.first), [d = p.second](const Sample<B>& c) {
                return Sequencing<M>::returnValue(Sample<Out>{c, d});
            });
        });
    }

    template <class D, class A, class B>
    static Kleisli<M, std::pair<D, A>, std::pair<D, B>> second(const Kleisli<M, A, B>& f)
    {
        using In = std::pair<D, A>;
        using Out = std::pair<D, B>;
        return Kleisli<M, In, Out>([f](const Sample<In>& p) {
            return Sequencing<M>::bind(f.run(p.second), [d = p.first](const Sample<B>& c) {
                return Sequencing<M>::returnValue(Sample<Out>{d, c});
            });
        });
    }
};

template <IsSequencingPlus M>
struct ArrowZeroInstance<KleisliArrow<M>> {
    template <class A, class B>
    static Kleisli<M, A, B> zeroArrow()
    {
        return Kleisli<M, A, B>([](const Sample<A>&) { return SequencingPlus<M>::template mzero<Sample<B>>(); });
    }
};

template <IsSequencingPlus M>
struct ArrowPlusInstance<KleisliArrow<M>> {
    template <class A, class B>
    static Kleisli<M, A, B> plus(const Kleisli<M, A, B>& f, const Kleisli<M, A, B>& g)
    {
        return Kleisli<M, A, B>([f, g](const Sample<A>& x) { return SequencingPlus<M>::mplus(f.run(x), g.run(x)); });
    }
};

template <IsSequencing M>
struct ArrowChoiceInstance<KleisliArrow<M>> {
    template <class D, class B, class C>
    static Kleisli<M, Choice<B, D>, Choice<C, D>> left(const Kleisli<M, B, C>& f)
    {
        return choiceSplit(f, Arrow<KleisliArrow<M>>::arr(detail::identitySamples<D>()));
    }

    template <class D, class B, class C>
    static Kleisli<M, Choice<D, B>, Choice<D, C>> right(const Kleisli<M, B, C>& f)
    {
        return choiceSplit(Arrow<KleisliArrow<M>>::arr(detail::identitySamples<D>()), f);
    }

    template <class B, class C, class B2, class C2>
    static Kleisli<M, Choice<B, B2>, Choice<C, C2>> choiceSplit(const Kleisli<M, B, C>& f, const Kleisli<M, B2, C2>& g)
    {
        using A = Arrow<KleisliArrow<M>>;
        using In = Choice<B, B2>;
        const auto toLeft = A::andThen(f, A::arr(detail::leftSamples<C, C2>()));
        const auto toRight = A::andThen(g, A::arr(detail::rightSamples<C, C2>()));
        return Kleisli<M, In, Choice<C, C2>>([toLeft, toRight](const Cell<In>& x) {
            return detail::onChoice(
                x.get(), [&](const Cell<B>& b) { return toLeft.run(detail::fromCell<B>(b)); },
                [&](const Cell<B2>& b2) { return toRight.run(detail::fromCell<B2>(b2)); });
        });
    }

    template <class B, class C, class D>
    static Kleisli<M, Choice<B, C>, D> fanin(const Kleisli<M, B, D>& f, const Kleisli<M, C, D>& g)
    {
        using In = Choice<B, C>;
        return Kleisli<M, In, D>([f, g](const Cell<In>& x) {
            return detail::onChoice(
                x.get(), [&](const Cell<B>& b) { return f.run(detail::fromCell<B>(b)); },
                [&](const Cell<C>& c) { return g.run(detail::fromCell<C>(c)); });
        });
    }
};

template <IsSequencing M>
struct ArrowApplyInstance<KleisliArrow<M>> {
    template <class B, class C>
    static Kleisli<M, std::pair<Kleisli<M, B, C>, B>, C> app()
    {
        using In = std::pair<Kleisli<M, B, C>, B>;
        return Kleisli<M, In, C>([](const Sample<In>& p) { return p.first.get().run(p.second); });
    }
};

template <IsSequencingFix M>
struct ArrowLoopInstance<KleisliArrow<M>> {
    template <class A, class B, class D>
    static Kleisli<M, A, B> loop(const Kleisli<M, std::pair<A, D>, std::pair<B, D>>& f)
    {
        using Fixed = std::pair<B, D>;
        return Kleisli<M, A, B>([f](const Sample<A>& x) {
            const auto fixed =
                SequencingFix<M>::template mfix<Fixed>([f, x](const Sample<Fixed>& y) { return f.run({x, y.second}); });
            return Sequencing<M>::bind(fixed, [](const Sample<Fixed>& r) { return Sequencing<M>::returnValue(r.first); });
        });
    }
};

} // namespace velm
