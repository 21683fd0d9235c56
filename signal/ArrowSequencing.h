// ArrowSequencing: the sequencing interface of effect types, and its two extensions.
//
// An effect type is named by a kind: a struct M whose member template `M::Of<T>` is the
// type of a computation of M that yields a T (tasks, `ArrowMonad`). Code that works for
// any effect type (Kleisli computations, the loops over tasks) calls the interfaces below.
//
//   Sequencing<M>       1 returnValue(x)   `return`: the computation that yields x
//                       2 bind(m, f)       `>>=`: m, then f applied to m's result
//                       3 then(m, n)       `>>`: m, then n; m's result is dropped
//                       4 fail<T>(text)    a computation that stops the program with `text`
//   SequencingPlus<M>   Sequencing<M>, then mzero<T>() (a failing computation) and
//                       mplus(m, n) (a choice between two computations)
//   SequencingFix<M>    Sequencing<M>, then mfix<X>(f) (a fixed point, see below)
//
// An effect type implements an interface by specialising its instance template
// (`SequencingInstance<M>`, `SequencingPlusInstance<M>`, `SequencingFixInstance<M>`) with
// the operations it defines, as static member functions; the interface structs hold the
// defaults and take one wherever the instance leaves the operation out:
//   then(m, n)      bind(m, x -> n)
//   fail<T>(text)   bind(returnValue(unit), x -> stop with `text`): the program stops, with
//                   the text unchanged as its message, when the computation runs, not when
//                   it is built
// returnValue and bind have no default; neither have mzero, mplus and mfix.
//
// mfix and feedback. Values travel through the library as samples (VelmSF.h), and a
// fixed point is a sample: `mfix<X>(f)` calls f with a `Sample<X>` whose components read,
// once f has returned, the components of the sample that f's computation yields, and
// returns that computation. f must build its computation without reading the sample
// handed to it (reading it too early stops with "Velm.Cell: Circular read of a deferred
// value."). An implementation ties the knot with `Feedback<X>`: make one, call f with its
// `sample()`, and `fill` it with the sample the computation yields.
#pragma once

#include "VelmComposition.h"
#include "VelmDiagnostics.h"

#include <concepts>
#include <string>
#include <utility>
#include <variant>

namespace velm {

// A sample handed out before its value exists: its components read the sample passed to
// `fill`; reading one before that stops with the circular-read message. `loop` feeds back
// through it too.
template <class X>
using Feedback = detail::Feedback<X>;

namespace detail {

// The base of the instance templates that nobody has specialised.
struct NoInstance {};

template <class Instance>
concept HasInstance = !std::derived_from<Instance, NoInstance>;

} // namespace detail

// The instances: specialise for an effect kind M with the operations it defines.
template <class M>
struct SequencingInstance : detail::NoInstance {};
template <class M>
struct SequencingPlusInstance : detail::NoInstance {};
template <class M>
struct SequencingFixInstance : detail::NoInstance {};

// True for the effect kinds that implement each interface.
template <class M>
concept IsSequencing = detail::HasInstance<SequencingInstance<M>>;
template <class M>
concept IsSequencingPlus = IsSequencing<M> && detail::HasInstance<SequencingPlusInstance<M>>;
template <class M>
concept IsSequencingFix = IsSequencing<M> && detail::HasInstance<SequencingFixInstance<M>>;

// The sequencing operations of the effect kind M.
template <IsSequencing M>
struct Sequencing {
    // A computation of M yielding a T.
    template <class T>
    using Of = typename M::template Of<T>;

    // 1. `return`: the computation that yields x.
    template <class T>
    static Of<T> returnValue(T x)
    {
        return SequencingInstance<M>::returnValue(std::move(x));
    }

    // 2. `>>=`: m, then f applied to m's result (f returns a computation of M).
    template <class MT, class F>
    static auto bind(const MT& m, F f)
    {
        return SequencingInstance<M>::bind(m, std::move(f));
    }

    // 3. `>>`: m, then n; m's result is dropped.
    template <class MT, class NT>
    static auto then(const MT& m, const NT& n)
    {
        if constexpr (requires { SequencingInstance<M>::then(m, n); })
            return SequencingInstance<M>::then(m, n);
        else
            return bind(m, [n](const auto&) { return n; });
    }

    // 4. A computation yielding a T that stops the program with `text` as its message.
    template <class T>
    static Of<T> fail(std::string text)
    {
        if constexpr (requires { SequencingInstance<M>::template fail<T>(text); })
            return SequencingInstance<M>::template fail<T>(std::move(text));
        else
            return bind(returnValue(std::monostate{}),
                        [text = std::move(text)](const std::monostate&) -> Of<T> { throw Failure(text); });
    }
};

// Sequencing with a failing computation and a choice.
template <IsSequencingPlus M>
struct SequencingPlus : Sequencing<M> {
    template <class T>
    using Of = typename M::template Of<T>;

    // The computation that fails, yielding no T.
    template <class T>
    static Of<T> mzero()
    {
        return SequencingPlusInstance<M>::template mzero<T>();
    }

    // The choice between m and n, as M defines it.
    template <class MT>
    static MT mplus(const MT& m, const MT& n)
    {
        return SequencingPlusInstance<M>::mplus(m, n);
    }
};

// Sequencing with fixed points.
template <IsSequencingFix M>
struct SequencingFix : Sequencing<M> {
    // The computation f(y) whose yielded sample y is itself (see the opening comment); f
    // maps a `Sample<X>` to a computation of M yielding a `Sample<X>`.
    template <class X, class F>
    static auto mfix(F f)
    {
        return SequencingFixInstance<M>::template mfix<X>(std::move(f));
    }
};

} // namespace velm
