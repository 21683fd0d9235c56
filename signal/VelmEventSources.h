// VelmEventSources: signal functions that make events from time or from changes of their
// input, and those that turn a stream of events into held values or accumulated states.
//
//   sfNever<A, T>()        the one shared constant node whose output is NoEvent
//   never<A, T>()          NoEvent at every sample
//   now<A>(x)              Event x at sample 0, then nothing
//   after<A>(q, x)         Event x once, at the first sample whose elapsed time reaches q
//   repeatedly<A>(q, x)    Event x every q seconds (at most once per step)
//   edgeBy(f, a0)          Event of f(previous input, input) when it holds a value
//   iEdge(b0), edge()      a unit event where a Boolean input rises from false to true
//   edgeTag(v)             edge with the payload v
//   edgeJust<T>()          Event x where an optional input changes from empty to x
//   once<T>()              the first input event only
//   hold(b0), holdCont(x)  the payload of the latest input event (holdCont is `hold'`)
//   trackAndHold(a0)       the latest value of an optional input
//   accumBy<T>(f, b0)      Event of the state f(state, payload) at each input event
//   accum(b0)              Event of g(state) for each input event carrying a function g
//   accumFilter<T>(f, c0)  a state machine over input events that may output an event
//
// A in `never`, `now`, `after` and `repeatedly` is their input type, which they never read.
// Sources that can no longer fire continue with `sfNever`, so compositions around them
// collapse into constants. Elapsed times are running sums of the time steps, added one step
// at a time in double precision; comparisons with them are false for NaN.
//
// Payloads given to `now`, `after` and `repeatedly` may be plain values or cells; they are
// stored unread. User functions (tests, accumulating functions) take plain values. Edge
// events and accumulated states are computed when first read if an input is still pending
// (fed back inside a `loop`), at once otherwise; accumBy and accumFilter examine the input
// event at every step and, when it or its payload is still pending or an error value, hand
// back their step deferred: an error value stops the program where the accumulator's
// output or next node is read, not in the step that sees it.
//
// Sections: declarations; details.
#pragma once

#include "VelmBasic.h"
#include "VelmComposition.h"
#include "VelmEvent.h"
#include "VelmSF.h"
#include "VelmSwitches.h"

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace velm {

// The payload of events that carry nothing.
using Unit = std::monostate;

namespace detail {

// The payload type of a value given as a payload: T, or X for a Cell<X>.
template <class T>
struct PayloadValue {
    using type = T;
};
template <class X>
struct PayloadValue<Cell<X>> {
    using type = X;
};

// The value type of a value given as a plain value or as a sample.
template <class T>
using GivenValue = typename ConstantOf<T>::type;

} // namespace detail

// ---------------------------------------------------------------------------------------
// Declarations: event sources

// The constant node that outputs NoEvent for ever; one shared node per type.
template <class A, class T>
const SFNodePtr<A, Event<T>>& sfNever();

// NoEvent at every sample; one shared value per type.
template <class A, class T>
const SF<A, Event<T>>& never();

// Event x at sample 0, NoEvent afterwards (the node is then sfNever).
template <class A, class X>
SF<A, Event<typename detail::PayloadValue<X>::type>> now(X x);

// Event x once: at sample 0 when q <= 0, otherwise at the first sample whose running sum
// of time steps is >= q (seconds); never when q is NaN. NoEvent at every other sample.
template <class A, class X>
SF<A, Event<typename detail::PayloadValue<X>::type>> after(Time q, X x);

// Event x every q seconds: never at sample 0; at a sample whose elapsed time t reaches the
// next firing time (q at first), which then becomes q * (trunc(t / q) + 1), so that one
// event stands for all the periods a long step passes. Stops with
// "Velm.repeatedly: Non-positive period." unless q > 0.
template <class A, class X>
SF<A, Event<typename detail::PayloadValue<X>::type>> repeatedly(Time q, X x);

// ---------------------------------------------------------------------------------------
// Declarations: edge detectors

// At each sample the event of f(previous input, input), an optional value; at sample 0
// the previous input is a0 (a plain value or a sample). f runs at once when both inputs
// are computed, else when the output is first read.
template <class F, class T>
auto edgeBy(F f, T a0);

// A unit event where the input is true and the previous input false; before sample 0
// the previous input counts as b0.
SF<bool, Event<Unit>> iEdge(bool b0);

// iEdge(true): never at sample 0. One shared value.
const SF<bool, Event<Unit>>& edge();

// edge with the payload v.
template <class V>
SF<bool, Event<V>> edgeTag(V v);

// Event x where the input holds x and the previous input was empty; never at sample 0.
// One shared value per type.
template <class T>
const SF<std::optional<T>, Event<T>>& edgeJust();

// ---------------------------------------------------------------------------------------
// Declarations: filter, holds and accumulators

// The first input event, sample 0 included; NoEvent before and after it (the node is
// then sfNever). One shared value per type.
template <class T>
const SF<Event<T>, Event<T>>& once();

// The payload of the latest input event at or before each sample, b0 (a plain value or
// a sample) before any; an event at sample 0 shows at once.
template <class T>
SF<Event<detail::GivenValue<T>>, detail::GivenValue<T>> hold(T b0);

// hold once the value x has just been received: an event at its own sample 0 is the one
// that started it and is not looked at (the name `hold'`).
template <class T>
SF<Event<detail::GivenValue<T>>, detail::GivenValue<T>> holdCont(T x);

// The value of the latest input that holds one, a0 before any.
template <class T>
auto trackAndHold(T a0);

// At each input event with payload a, the new state f(state, a) as an event; the state
// is b0 (a plain value or a cell) at first. Input events carry T.
template <class T, class F, class S>
auto accumBy(F f, S b0);

// accumBy applying each input event's function to the state.
template <class S>
auto accum(S b0);

// At each input event with payload a, (c', m) = f(state, a) is computed at once: the
// state becomes c' and the output is Event of m's value, or NoEvent when m is empty. The
// state is c0 at first. Input events carry T.
template <class T, class F, class C>
auto accumFilter(F f, C c0);

// ---------------------------------------------------------------------------------------
// Details

namespace detail {

// The occurrence of an event source and its time parameter, shared by all its nodes.
template <class X>
struct Firing {
    Time q;                       // the delay or the period, seconds
    Sample<Event<X>> occurrence;  // the output when it fires; its payload unread
};

// A waiting `after`: t seconds have passed.
template <class A, class X>
class AfterNode final : public SFTIVar<A, Event<X>> {
public:
    AfterNode(Shared<Firing<X>> firing, Time t) : firing_(std::move(firing)), t_(t) {}

    StepResult<A, Event<X>> sfTFStep(TimeStep dt, const Sample<A>&) const override { return step<false>(dt); }
    StepResult<A, Event<X>> sfTFStepInPlace(TimeStep dt, const Sample<A>&) const override { return step<true>(dt); }

private:
    // The step; in place when `alone`, the caller having handed this node over.
    template <bool alone>
    StepResult<A, Event<X>> step(TimeStep dt) const
    {
        const Time t = dt + t_;
        if (t >= firing_->q)
            return {sfNever<A, X>(), firing_->occurrence};
        if constexpr (alone) {
            t_ = t;
            return {SFNodePtr<A, Event<X>>(this), Event<X>(NoEvent)};
        } else {
            return {SFNodePtr<A, Event<X>>(makeRef<const AfterNode>(firing_, t)), Event<X>(NoEvent)};
        }
    }

    Shared<Firing<X>> firing_;
    mutable Time t_;  // changed only by a step in place
};

// A running `repeatedly`: t seconds have passed, the next event is due at `next`.
template <class A, class X>
class RepeatedlyNode final : public SFTIVar<A, Event<X>> {
public:
    RepeatedlyNode(Shared<Firing<X>> firing, Time next, Time t)
        : firing_(std::move(firing)), next_(next), t_(t)
    {
    }

    StepResult<A, Event<X>> sfTFStep(TimeStep dt, const Sample<A>&) const override { return step<false>(dt); }
    StepResult<A, Event<X>> sfTFStepInPlace(TimeStep dt, const Sample<A>&) const override { return step<true>(dt); }

private:
    // The step; in place when `alone`, the caller having handed this node over.
    template <bool alone>
    StepResult<A, Event<X>> step(TimeStep dt) const
    {
        const Time t = dt + t_;
        if (t >= next_) {
            // The periods passed, as a whole number kept in double precision: no integer
            // conversion that could overflow for a large quotient.
            const double periods = std::trunc(t / firing_->q);
            const Time next = firing_->q * (periods + 1.0);
            return {successor<alone>(next, t), firing_->occurrence};
        }
        return {successor<alone>(next_, t), Event<X>(NoEvent)};
    }

    // The node due at `next` after t seconds: this one, updated, when it steps alone.
    template <bool alone>
    SFNodePtr<A, Event<X>> successor(Time next, Time t) const
    {
        if constexpr (alone) {
            next_ = next;
            t_ = t;
            return SFNodePtr<A, Event<X>>(this);
        } else {
            return makeRef<const RepeatedlyNode>(firing_, next, t);
        }
    }

    Shared<Firing<X>> firing_;
    // Changed only by a step in place.
    mutable Time next_;
    mutable Time t_;
};

// The event of the test f on the previous and the current input.
template <class B, class A, class F>
Sample<Event<B>> edgeEvent(const Shared<F>& f, const Sample<A>& previous, const Sample<A>& current)
{
    return cellFrom<Event<B>>([f](const A& p, const A& c) { return maybeToEvent((*f)(p, c)); }, previous, current);
}

// An edge detector holding its test and the previous input, unread.
template <class A, class B, class F>
class EdgeNode final : public SFTIVar<A, Event<B>> {
public:
    EdgeNode(Shared<F> f, Sample<A> previous) : f_(std::move(f)), previous_(std::move(previous)) {}

    StepResult<A, Event<B>> sfTFStep(TimeStep, const Sample<A>& x) const override { return step<false>(x); }
    StepResult<A, Event<B>> sfTFStepInPlace(TimeStep, const Sample<A>& x) const override { return step<true>(x); }

private:
    // The step; in place when `alone`, the caller having handed this node over: the event
    // is made before x replaces the previous input.
    template <bool alone>
    StepResult<A, Event<B>> step(const Sample<A>& x) const
    {
        Sample<Event<B>> e = edgeEvent<B, A>(f_, previous_, x);
        if constexpr (alone) {
            previous_ = x;
            return {SFNodePtr<A, Event<B>>(this), std::move(e)};
        } else {
            return {SFNodePtr<A, Event<B>>(makeRef<const EdgeNode>(f_, x)), std::move(e)};
        }
    }

    Shared<F> f_;
    mutable Sample<A> previous_;  // changed only by a step in place
};

// The test of iEdge: a unit value where false rises to true.
inline std::optional<Unit> risingEdge(bool previous, bool current)
{
    if (!previous && current)
        return Unit{};
    return std::nullopt;
}

// A step that must examine its input event e: `step(event)` now when e and its payload are
// computed; otherwise (e still pending, or an error value) node and output deferred,
// computed together when either is first read, so that an error value stops only a reader.
template <class T, class B, class Step>
StepResult<Event<T>, B> stepOnEvent(const Cell<Event<T>>& e, Step step)
{
    if (detail::isComputed(e))
        return step(e.get());
    const auto result = Cell<StepResult<Event<T>, B>>::later([e, step = std::move(step)] { return step(e.get()); });
    return {SFNodeCell<Event<T>, B>::later([result] { return result.get().node.get(); }),
            Cell<B>::later([result] { return result.get().output.get(); })};
}

// The node of accumBy: the accumulating function and the current state, unread.
template <class T, class S, class F>
class AccumByNode final : public SFTIVar<Event<T>, Event<S>> {
public:
    AccumByNode(Shared<F> f, Cell<S> state) : f_(std::move(f)), state_(std::move(state)) {}

    StepResult<Event<T>, Event<S>> sfTFStep(TimeStep, const Sample<Event<T>>& e) const override
    {
        using Result = StepResult<Event<T>, Event<S>>;
        return stepOnEvent<T, Event<S>>(e, [self = Ref<const AccumByNode>(this)](const Event<T>& event) -> Result {
            if (!event.occurs())
                return {SFNodePtr<Event<T>, Event<S>>(self), Event<S>(NoEvent)};
            Cell<S> next = cellFrom<S>([f = self->f_](const S& s, const T& a) { return (*f)(s, a); }, self->state_,
                                       event.payload());
            return {SFNodePtr<Event<T>, Event<S>>(makeRef<const AccumByNode>(self->f_, next)), Event<S>(next)};
        });
    }

private:
    Shared<F> f_;
    Cell<S> state_;
};

// The node of accumFilter: the function and the current state.
template <class T, class B, class C, class F>
class AccumFilterNode final : public SFTIVar<Event<T>, Event<B>> {
public:
    AccumFilterNode(Shared<F> f, C state) : f_(std::move(f)), state_(std::move(state)) {}

    StepResult<Event<T>, Event<B>> sfTFStep(TimeStep, const Sample<Event<T>>& e) const override
    {
        using Result = StepResult<Event<T>, Event<B>>;
        return stepOnEvent<T, Event<B>>(e, [self = Ref<const AccumFilterNode>(this)](const Event<T>& event) -> Result {
            if (!event.occurs())
                return {SFNodePtr<Event<T>, Event<B>>(self), Event<B>(NoEvent)};
            auto [state, output] = (*self->f_)(self->state_, event.payload().get());
            return {SFNodePtr<Event<T>, Event<B>>(makeRef<const AccumFilterNode>(self->f_, std::move(state))),
                    maybeToEvent(std::move(output))};
        });
    }

private:
    Shared<F> f_;
    C state_;
};

// The signal function whose every sample, sample 0 included, is a step of `node`.
template <class A, class B>
SF<A, B> steppedFromStart(SFNodePtr<A, B> node)
{
    return SF<A, B>([node = std::move(node)](const Sample<A>& x) { return node->sfTFStep(0.0, x); });
}

} // namespace detail

// ---------------------------------------------------------------------------------------
// Event sources

template <class A, class T>
const SFNodePtr<A, Event<T>>& sfNever()
{
    static const SFNodePtr<A, Event<T>>& shared = processWide([] { return sfConst<A>(Event<T>(NoEvent)); });
    return shared;
}

template <class A, class T>
const SF<A, Event<T>>& never()
{
    static const SF<A, Event<T>>& shared = processWide([] {
        const StepResult<A, Event<T>> result{sfNever<A, T>(), Event<T>(NoEvent)};
        return SF<A, Event<T>>([result](const Sample<A>&) { return result; });
    });
    return shared;
}

template <class A, class X>
SF<A, Event<typename detail::PayloadValue<X>::type>> now(X x)
{
    using T = typename detail::PayloadValue<X>::type;
    const StepResult<A, Event<T>> result{sfNever<A, T>(), Event<T>(std::move(x))};
    return SF<A, Event<T>>([result](const Sample<A>&) { return result; });
}

template <class A, class X>
SF<A, Event<typename detail::PayloadValue<X>::type>> after(Time q, X x)
{
    using T = typename detail::PayloadValue<X>::type;
    const auto firing = makeShared<detail::Firing<T>>(detail::Firing<T>{q, Event<T>(std::move(x))});
    return SF<A, Event<T>>([firing](const Sample<A>&) -> StepResult<A, Event<T>> {
        if (firing->q <= 0.0)
            return {sfNever<A, T>(), firing->occurrence};
        return {SFNodePtr<A, Event<T>>(makeRef<const detail::AfterNode<A, T>>(firing, 0.0)), Event<T>(NoEvent)};
    });
}

template <class A, class X>
SF<A, Event<typename detail::PayloadValue<X>::type>> repeatedly(Time q, X x)
{
    using T = typename detail::PayloadValue<X>::type;
    if (!(q > 0.0))
        usrErr("Velm", "repeatedly", "Non-positive period.");
    const auto firing = makeShared<detail::Firing<T>>(detail::Firing<T>{q, Event<T>(std::move(x))});
    return SF<A, Event<T>>([firing](const Sample<A>&) {
        return StepResult<A, Event<T>>{
            SFNodePtr<A, Event<T>>(makeRef<const detail::RepeatedlyNode<A, T>>(firing, firing->q, 0.0)),
            Event<T>(NoEvent)};
    });
}

// ---------------------------------------------------------------------------------------
// Edge detectors

template <class F, class T>
auto edgeBy(F f, T a0)
{
    using A = typename detail::ConstantOf<T>::type;
    using B = typename std::invoke_result_t<const F&, const A&, const A&>::value_type;
    const auto test = makeShared<F>(std::move(f));
    return SF<A, Event<B>>([test, previous = detail::ConstantOf<T>::sample(std::move(a0))](const Sample<A>& x) {
        return StepResult<A, Event<B>>{SFNodePtr<A, Event<B>>(makeRef<const detail::EdgeNode<A, B, F>>(test, x)),
                                       detail::edgeEvent<B, A>(test, previous, x)};
    });
}

inline SF<bool, Event<Unit>> iEdge(bool b0) { return edgeBy(detail::risingEdge, b0); }

inline const SF<bool, Event<Unit>>& edge()
{
    static const SF<bool, Event<Unit>>& shared = processWide([] { return iEdge(true); });
    return shared;
}

template <class V>
SF<bool, Event<V>> edgeTag(V v)
{
    return edgeBy(
        [v = std::move(v)](bool previous, bool current) -> std::optional<V> {
            if (!previous && current)
                return v;
            return std::nullopt;
        },
        true);
}

template <class T>
const SF<std::optional<T>, Event<T>>& edgeJust()
{
    using A = std::optional<T>;
    // The test: x where the previous input was empty and the current one holds x.
    auto justEdge = [](const A& previous, const A& current) -> A {
        if (!previous && current)
            return current;
        return std::nullopt;
    };
    // At sample 0 the previous input counts as holding a value, so the test gives nothing;
    // it still reads the current input.
    auto firstEvent = [](const A&) { return Event<T>(NoEvent); };
    using Test = decltype(justEdge);
    static const SF<A, Event<T>>& shared = processWide([&] {
        return SF<A, Event<T>>([test = makeShared<Test>(justEdge), firstEvent](const Sample<A>& x) {
            return StepResult<A, Event<T>>{
                SFNodePtr<A, Event<T>>(makeRef<const detail::EdgeNode<A, T, Test>>(test, x)),
                detail::cellFrom<Event<T>>(firstEvent, x)};
        });
    });
    return shared;
}

// ---------------------------------------------------------------------------------------
// Filter, holds and accumulators

template <class T>
const SF<Event<T>, Event<T>>& once()
{
    static const SF<Event<T>, Event<T>>& shared = processWide([] {
        return switchSF(fanout(never<Event<T>, T>(), identity<Event<T>>()), [](const T& c) { return now<Event<T>>(c); });
    });
    return shared;
}

template <class T>
SF<Event<detail::GivenValue<T>>, detail::GivenValue<T>> hold(T b0)
{
    using B = detail::GivenValue<T>;
    return switchSF(fanout(constant<Event<B>>(std::move(b0)), identity<Event<B>>()),
                    [](const B& x) { return holdCont(x); });
}

template <class T>
SF<Event<detail::GivenValue<T>>, detail::GivenValue<T>> holdCont(T x)
{
    using B = detail::GivenValue<T>;
    return switchSF(fanout(constant<Event<B>>(std::move(x)), notYet<B>()), [](const B& y) { return holdCont(y); });
}

template <class T>
auto trackAndHold(T a0)
{
    using B = typename detail::ConstantOf<T>::type;
    return andThen(arr([](const std::optional<B>& m) { return maybeToEvent(m); }), hold(std::move(a0)));
}

template <class T, class F, class S>
auto accumBy(F f, S b0)
{
    using B = typename detail::PayloadValue<S>::type;
    static_assert(std::is_convertible_v<std::invoke_result_t<const F&, const B&, const T&>, B>,
                  "accumBy: f(state, payload) must give a new state");
    return detail::steppedFromStart(SFNodePtr<Event<T>, Event<B>>(makeRef<const detail::AccumByNode<T, B, F>>(
        makeShared<F>(std::move(f)), Cell<B>(std::move(b0)))));
}

template <class S>
auto accum(S b0)
{
    using B = typename detail::PayloadValue<S>::type;
    return accumBy<std::function<B(B)>>([](const B& b, const std::function<B(B)>& g) { return g(b); },
                                        std::move(b0));
}

template <class T, class F, class C>
auto accumFilter(F f, C c0)
{
    using Result = std::invoke_result_t<const F&, const C&, const T&>;
    using B = typename Result::second_type::value_type;
    return detail::steppedFromStart(SFNodePtr<Event<T>, Event<B>>(
        makeRef<const detail::AccumFilterNode<T, B, C, F>>(makeShared<F>(std::move(f)), std::move(c0))));
}

} // namespace velm
