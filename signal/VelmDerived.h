// VelmDerived: signal functions built entirely from the core combinators and primitives,
// with no node form or state of their own; each behaves over time as its composition.
//
//   snap<A>()              Event of the first input, then nothing
//   snapAfter<A>(t)        Event of the input at the sample at which `after` t fires
//   sample<A>(p)           Event of the input at every sample at which `repeatedly` p fires
//   recur(sfe)             the events of sfe, restarted fresh at each of its events
//   provided(p, sfT, sfF)  sfT while p holds on the input, else sfF, restarted at each change
//   dHold(a0)              `hold` one sample late
//   dTrackAndHold(a0)      `trackAndHold` one sample late
//   accumHold(a0), dAccumHold(a0)            the state of `accum`, held (one sample late)
//   accumHoldBy<T>(f, b0), dAccumHoldBy<T>(f, b0)   the state of `accumBy`, held (late)
//   count<T, N>()          Event k at the k-th input event
//   impulseIntegral<V>()   the integral of a continuous input plus the sum of the
//                          impulses (velocity changes, say) that arrive as events
//   fby(b0, sf)            b0, then the output of sf one sample late
//
// The samplers tag their time event with the input sample without reading it: an input
// that is an error value stops the program only when the payload of its event is read.
// snap and snapAfter end, after their event, as the constant node `sfNever`.
//
// Sections: declarations; details.
#pragma once

#include "VelmBasic.h"
#include "VelmComposition.h"
#include "VelmEvent.h"
#include "VelmEventSources.h"
#include "VelmSF.h"
#include "VelmSwitches.h"
#include "VelmVectorSpace.h"

#include <concepts>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace velm {

// ---------------------------------------------------------------------------------------
// Declarations: samplers and restarts

// Event in(0) at sample 0, NoEvent after it (its node is then sfNever).
template <class A>
SF<A, Event<A>> snap();

// Event in(n) at the one sample n at which `after` t would fire: sample 0 when t <= 0,
// else the first sample whose running sum of time steps reaches t (seconds); never when
// t is NaN. NoEvent at every other sample; sfNever after the event.
template <class A>
SF<A, Event<A>> snapAfter(Time t);

// Event in(n) at every sample at which `repeatedly` p fires (never at sample 0, at most
// once per sample). Stops with "Velm.repeatedly: Non-positive period." unless p > 0.
template <class A>
SF<A, Event<A>> sample(Time p);

// The events of sfe, with sfe restarted fresh on the input of each event's sample. An
// event of a restarted copy at its own first sample is ignored.
template <class A, class B>
SF<A, Event<B>> recur(const SF<A, Event<B>>& sfe);

// sfT while p holds on the input, sfF while it does not; at every change of p the other
// one starts fresh on that sample's input and gives that sample's output.
template <class A, class B, class P>
SF<A, B> provided(P p, const SF<A, B>& sfT, const SF<A, B>& sfF);

// ---------------------------------------------------------------------------------------
// Declarations: holds, accumulators and delays

// The payload of the latest input event before this sample; a0 before any (`hold`
// delayed by one sample: an event at sample n shows from n + 1).
template <class T>
SF<Event<T>, T> dHold(T a0);

// The latest input value that holds one, before this sample; a0 before any.
template <class T>
SF<std::optional<T>, T> dTrackAndHold(T a0);

// a0 with the update functions of all input events up to this sample applied in order.
template <class T>
SF<Event<std::function<T(T)>>, T> accumHold(T a0);

// accumHold over the events before this sample.
template <class T>
SF<Event<std::function<T(T)>>, T> dAccumHold(T a0);

// b0 combined by f with the payloads of all input events up to this sample, in order:
// b := f(b, payload). Input events carry T (given explicitly).
template <class T, class F, class B>
SF<Event<T>, B> accumHoldBy(F f, B b0);

// accumHoldBy over the events before this sample.
template <class T, class F, class B>
SF<Event<T>, B> dAccumHoldBy(F f, B b0);

// Event k at the sample of the k-th input event (k = 1, 2, ...), NoEvent elsewhere; the
// payloads are ignored. Input events carry T; N is the integer type of the count, which
// wraps around past its largest value as unsigned arithmetic does.
template <class T, class N = int>
    requires std::integral<N> && (!std::same_as<N, bool>)
SF<Event<T>, Event<N>> count();

// b0 at sample 0, then the output of sf one sample late: sf runs from sample 0 and its
// output of sample n - 1 shows at sample n.
template <class A, class B>
SF<A, B> fby(std::type_identity_t<B> b0, const SF<A, B>& sf);

// ---------------------------------------------------------------------------------------
// Declarations: integration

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

namespace detail {

// The value of a sample in one cell, unread (for a pair, read when the cell is read).
template <class A>
Cell<A> wholeCell(const Sample<A>& x)
{
    if constexpr (isPair<A>)
        return cellFrom<A>([](const A& v) { return v; }, x);
    else
        return x;
}

// (x, e) -> tag e x: the event e carrying the input x, unread; NoEvent stays NoEvent.
template <class A, class E>
SF<std::pair<A, Event<E>>, Event<A>> tagWithInput()
{
    return arrCells<std::pair<A, Event<E>>>([](const Sample<std::pair<A, Event<E>>>& xe) {
        const auto tagged = [x = xe.first](const Event<E>& e) {
            return e.occurs() ? Event<A>(wholeCell<A>(x)) : Event<A>(NoEvent);
        };
        return cellFrom<Event<A>>(tagged, xe.second);
    });
}

// snap and snapAfter: NoEvent until the time event `timer` occurs, then `now` of the
// input of that sample.
template <class A>
SF<A, Event<A>> snapAt(const SF<A, Event<Unit>>& timer)
{
    const auto tagged = andThen(fanout(identity<A>(), timer), tagWithInput<A, Unit>());
    return switchSF(fanout(never<A, A>(), tagged), [](const A& x) { return now<A>(x); });
}

// The continuation of recur: the event x now, and a fresh copy of sfe whose event at its
// own first sample is ignored.
template <class A, class B>
struct Restart {
    SF<A, Event<B>> sfe;

    SF<A, Event<B>> operator()(const B& x) const
    {
        return switchSF(fanout(now<A>(x), startWith(Sample<Event<B>>(Event<B>(NoEvent)), sfe)), *this);
    }
};

// The two phases of provided: phase(true) runs sfT until p turns false, phase(false) sfF
// until it turns true.
template <class A, class B, class P>
struct Phases {
    P p;
    SF<A, B> sfT;
    SF<A, B> sfF;

    SF<A, B> phase(bool holds) const
    {
        const auto changed = andThen(arr<A>([p = p, holds](const A& a) { return p(a) != holds; }), edge());
        return switchSF(fanout(holds ? sfT : sfF, changed), [self = *this, holds](const Unit&) { return self.phase(!holds); });
    }
};

// The continuation of dHold: shows v from the next sample until the next event.
template <class T>
struct HoldFrom {
    SF<Event<T>, T> operator()(const T& v) const { return dSwitch(fanout(constant<Event<T>>(v), notYet<T>()), *this); }
};

// c + 1 in N, wrapping past N's largest value.
template <class N>
N countUp(N c)
{
    using U = std::make_unsigned_t<N>;
    return static_cast<N>(static_cast<U>(static_cast<U>(c) + U(1)));
}

} // namespace detail

template <class A>
SF<A, Event<A>> snap()
{
    return detail::snapAt<A>(now<A>(Unit{}));
}

template <class A>
SF<A, Event<A>> snapAfter(Time t)
{
    return detail::snapAt<A>(after<A>(t, Unit{}));
}

template <class A>
SF<A, Event<A>> sample(Time p)
{
    return andThen(fanout(identity<A>(), repeatedly<A>(p, Unit{})), detail::tagWithInput<A, Unit>());
}

template <class A, class B>
SF<A, Event<B>> recur(const SF<A, Event<B>>& sfe)
{
    return switchSF(fanout(never<A, B>(), sfe), detail::Restart<A, B>{sfe});
}

template <class A, class B, class P>
SF<A, B> provided(P p, const SF<A, B>& sfT, const SF<A, B>& sfF)
{
    // The output of the first component is never read: the snap event at sample 0
    // switches to a phase at once.
    const Sample<B> placeholder =
        computeSample<B>([]() -> B { intErr("VelmUtilities", "provided", "Placeholder read."); });
    const detail::Phases<A, B, P> phases{std::move(p), sfT, sfF};
    return switchSF(fanout(constant<A>(placeholder), snap<A>()),
                    [phases](const A& a) { return phases.phase(phases.p(a)); });
}

template <class T>
SF<Event<T>, T> dHold(T a0)
{
    return dSwitch(fanout(constant<Event<T>>(std::move(a0)), identity<Event<T>>()), detail::HoldFrom<T>{});
}

template <class T>
SF<std::optional<T>, T> dTrackAndHold(T a0)
{
    return andThen(trackAndHold(a0), iPre(a0));
}

template <class T>
SF<Event<std::function<T(T)>>, T> accumHold(T a0)
{
    return andThen(accum(a0), hold(a0));
}

template <class T>
SF<Event<std::function<T(T)>>, T> dAccumHold(T a0)
{
    return andThen(accum(a0), dHold(a0));
}

template <class T, class F, class B>
SF<Event<T>, B> accumHoldBy(F f, B b0)
{
    return andThen(accumBy<T>(std::move(f), b0), hold(b0));
}

template <class T, class F, class B>
SF<Event<T>, B> dAccumHoldBy(F f, B b0)
{
    return andThen(accumBy<T>(std::move(f), b0), dHold(b0));
}

template <class T, class N>
    requires std::integral<N> && (!std::same_as<N, bool>)
SF<Event<T>, Event<N>> count()
{
    return accumBy<T>([](const N& c, const T&) { return detail::countUp(c); }, N(0));
}

template <class A, class B>
SF<A, B> fby(std::type_identity_t<B> b0, const SF<A, B>& sf)
{
    return startWith(readySample<B>(std::move(b0)), andThen(sf, pre<B>()));
}

template <IsVectorSpace V>
const SF<std::pair<V, Event<V>>, V>& impulseIntegral()
{
    static const SF<std::pair<V, Event<V>>, V>& shared = processWide([] {
        const auto add = [](const V& a, const V& b) { return addVectors(a, b); };
        const auto impulseSum = andThen(accumBy<V>(add, zeroVector<V>()), hold(zeroVector<V>()));
        const auto sum = [](const std::pair<V, V>& is) { return addVectors(is.first, is.second); };
        return andThen(parallelSplit(integral<V>(), impulseSum), arr(sum));
    });
    return shared;
}

} // namespace velm
