// ArrowSF: signal functions as arrows (the kind `SFArrow`).
//
// `SF` implements Arrow and ArrowLoop with the operations of VelmSF.h and
// VelmComposition.h, and none of the other four interfaces:
//   arr                 velm::arr (velm::arrCells for a function marked with onSamples)
//   pure                the default, arr
//   andThen, first, second, parallelSplit, fanout, loop   the velm operations of the
//                       same names, not the interface's defaults
// So arrow-generic code run as signal functions builds the same nodes, with the same
// simplifications, as code written with those operations directly.
#pragma once

#include "ArrowInterfaces.h"
#include "VelmComposition.h"
#include "VelmSF.h"

#include <utility>

namespace velm {

// The kind of signal functions.
struct SFArrow {
    template <class A, class B>
    using Of = SF<A, B>;
};

template <class A, class B>
struct ArrowTypes<SF<A, B>> {
    using Kind = SFArrow;
    using In = A;
    using Out = B;
};

template <>
struct ArrowInstance<SFArrow> {
    template <class A = detail::Deduced, class F>
    static auto arr(F f)
    {
        if constexpr (detail::isOnSamples<F>)
            return velm::arrCells<typename F::Input>(std::move(f.function));
        else
            return velm::arr<A>(std::move(f));
    }

    template <class A, class B, class C>
    static SF<A, C> andThen(const SF<A, B>& f, const SF<B, C>& g)
    {
        return velm::andThen(f, g);
    }

    template <class D, class A, class B>
    static SF<std::pair<A, D>, std::pair<B, D>> first(const SF<A, B>& f)
    {
        return velm::first<D>(f);
    }

    template <class D, class A, class B>
    static SF<std::pair<D, A>, std::pair<D, B>> second(const SF<A, B>& f)
    {
        return velm::second<D>(f);
    }

    template <class A1, class B1, class A2, class B2>
    static SF<std::pair<A1, A2>, std::pair<B1, B2>> parallelSplit(const SF<A1, B1>& f, const SF<A2, B2>& g)
    {
        return velm::parallelSplit(f, g);
    }

    template <class A, class B1, class B2>
    static SF<A, std::pair<B1, B2>> fanout(const SF<A, B1>& f, const SF<A, B2>& g)
    {
        return velm::fanout(f, g);
    }
};

template <>
struct ArrowLoopInstance<SFArrow> {
    template <class A, class B, class C>
    static SF<A, B> loop(const SF<std::pair<A, C>, std::pair<B, C>>& f)
    {
        return velm::loop(f);
    }
};

} // namespace velm
