// VelmDerived: signal functions built entirely from the core combinators and primitives,
// with no node form or state of their own; each behaves over time as its composition.
//
//   impulseIntegral<V>()   the integral of a continuous input plus the sum of the
//                          impulses (velocity changes, say) that arrive as events
//
// Sections: declarations; details.
#pragma once

#include "VelmBasic.h"
#include "VelmComposition.h"
#include "VelmEvent.h"
#include "VelmEventSources.h"
#include "VelmSF.h"
#include "VelmVectorSpace.h"

#include <utility>

namespace velm {

// ---------------------------------------------------------------------------------------
// Declarations

// On the input (c, e): I(n) ^+^ S(n), where I is the `integral` of c (rectangle rule with
// the previous sample) and S the running sum zeroVector ^+^ p1 ^+^ ... ^+^ pk of the
// payloads of all events e up to and including this sample, summed left to right. An
// impulse counts from its own sample on, sample 0 included, and is never integrated over
// time. Built as (integral *** (accumBy ^+^ zeroVector >>> hold zeroVector)) >>> arr ^+^.
// One shared value per type.
template <IsVectorSpace V>
const SF<std::pair<V, Event<V>>, V>& impulseIntegral();

// ---------------------------------------------------------------------------------------
// Details

template <IsVectorSpace V>
const SF<std::pair<V, Event<V>>, V>& impulseIntegral()
{
    static const SF<std::pair<V, Event<V>>, V> shared = [] {
        const auto add = [](const V& a, const V& b) { return addVectors(a, b); };
        const auto impulseSum = andThen(accumBy<V>(add, zeroVector<V>()), hold(zeroVector<V>()));
        const auto sum = [](const std::pair<V, V>& is) { return addVectors(is.first, is.second); };
        return andThen(parallelSplit(integral<V>(), impulseSum), arr(sum));
    }();
    return shared;
}

} // namespace velm
