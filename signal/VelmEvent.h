// VelmEvent: discrete happenings in a signal's samples.
//
// At each sample an `Event<T>` either does not occur (`NoEvent`) or occurs once with a
// payload of type T. The functions here build, test, combine, filter and take apart single
// samples; they hold no state (the event sources that work over time live in Velm.h).
//
//   Event<int> none = NoEvent;               // no occurrence
//   auto hit = Event(3);                     // an occurrence carrying 3
//   Event<int> later = Event(Cell<int>::later(f));   // a payload computed when first read
//   if (isEvent(merge(hit, none))) ...
//
// The payload of an occurrence is a deferred cell (VelmDeferred.h). The functions read only
// what they must: asking whether an event occurs never computes its payload, `tag` drops an
// old payload unread, and the payload of two simultaneous occurrences in `merge` is the
// error value `mergeConflict<T>()`, which stops the program only when somebody reads it.
// Mapping (`fmap`), `mergeBy`, `attach` and `joinE` make their payload from their inputs'
// payloads: at once when those are computed (a stop of the function is kept as the payload's
// pending report), on first read when one of them is still pending.
//
// Functions whose result may leave an argument unread (`lMerge`, `rMerge`, `merge`,
// `mergeBy`, `joinE`, `gate`, `mergeEvents`, `eventPayloads`, `catEvents`) come in two
// forms: one over plain events, the everyday API, and one over samples as the signal
// library carries them, `Cell<Event<T>>`, which may themselves be error values or still
// pending; those take exactly the reading rules below. Both forms share one implementation.
//
// Reading rules (an unread argument may be an error value or a pending computation):
//   lMerge, merge, mergeBy   read e1 first, e2 only when needed;  rMerge reads e2 first
//   joinE                    reads e2 only when e1 occurs
//   gate                     reads the event only when the flag is true
//   mergeEvents              stops at the first occurrence of the list
//   catEvents                reads the list up to its first occurrence; the payload list
//                            is built whole when it is read (every later event and payload)
//   split                    takes the payload pair apart, not its components
//
// Sections: the type; building and testing; combining; lists; filtering; forcing;
// implementation details.
#pragma once

#include "VelmDeferred.h"
#include "VelmDiagnostics.h"
#include "VelmForceable.h"

#include <algorithm>
#include <compare>
#include <concepts>
#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace velm {

// ---------------------------------------------------------------------------------------
// The type

// The value of `NoEvent`: converts to an `Event<T>` of any payload type.
struct NoEventTag {};

// No occurrence at this sample.
inline constexpr NoEventTag NoEvent{};
// `NoEvent` under its second name.
inline constexpr NoEventTag noEvent{};

namespace detail {

// Whether payloads of type T can be ordered, for Event's operator<=>. The standard
// wrappers are looked through part by part instead of asking std::three_way_comparable of
// them: libstdc++ declares <=> of std::pair, std::tuple and std::vector for any element
// type, so that asking it about, say, a pair holding a std::variant of unordered types
// instantiates the variant's operator< for its return type, which Clang rejects as a hard
// error rather than answering false.
template <class T>
struct IsOrderedPayload : std::bool_constant<std::three_way_comparable<T>> {};

template <class... Parts>
struct AllOrderedPayloads : std::conjunction<IsOrderedPayload<Parts>...> {};

template <class A, class B>
struct IsOrderedPayload<std::pair<A, B>> : AllOrderedPayloads<A, B> {};
template <class... Ts>
struct IsOrderedPayload<std::tuple<Ts...>> : AllOrderedPayloads<Ts...> {};
template <class... Ts>
struct IsOrderedPayload<std::variant<Ts...>> : AllOrderedPayloads<Ts...> {};
template <class T>
struct IsOrderedPayload<std::optional<T>> : AllOrderedPayloads<T> {};
template <class T, class Allocator>
struct IsOrderedPayload<std::vector<T, Allocator>> : AllOrderedPayloads<T> {};

} // namespace detail

// A sample that either does not occur (tag 0, `NoEvent`) or occurs once with a payload
// (tag 1, `Event`). Immutable; copies share a deferred payload.
template <class T>
class Event {
    static_assert(!std::is_same_v<T, NoEventTag>, "Event(NoEvent) is written Event<T>(NoEvent)");

public:
    using payload_type = T;

    // NoEvent.
    Event() = default;
    Event(NoEventTag) noexcept {}
    // An occurrence carrying `payload`. With class template argument deduction,
    // `Event(x)` is an `Event<X>`; note that `Event(e)` of an event copies e, so a nested
    // event is written `Event<Event<int>>(e)`.
    explicit Event(T payload) : payload_(std::in_place, std::move(payload)) {}
    // An occurrence whose payload may still be pending or an error value; not read here.
    // `Event(cell)` of a `Cell<T>` is an `Event<T>`.
    explicit Event(Cell<T> payload) : payload_(std::move(payload)) {}

    // True for an occurrence. Reads nothing.
    bool occurs() const noexcept { return payload_.has_value(); }

    // The payload cell of an occurrence, unread, so that it can be passed on as it is.
    // NoEvent stops with "Velm.fromEvent: Not an event.".
    const Cell<T>& payload() const
    {
        if (!payload_)
            usrErr("Velm", "fromEvent", "Not an event.");
        return *payload_;
    }

    // NoEvent equals NoEvent; two occurrences are equal when their payloads are (the
    // payloads are read only then).
    friend bool operator==(const Event& a, const Event& b)
        requires std::equality_comparable<T>
    {
        if (!a.occurs() || !b.occurs())
            return a.occurs() == b.occurs();
        return a.payload().get() == b.payload().get();
    }

    // NoEvent is less than every occurrence; two occurrences compare as their payloads.
    // The ordering category is the payload's (partial for real numbers).
    friend auto operator<=>(const Event& a, const Event& b)
        requires detail::IsOrderedPayload<T>::value
    {
        using Ordering = std::compare_three_way_result_t<T>;
        if (!a.occurs() || !b.occurs())
            return Ordering(a.occurs() <=> b.occurs());
        return Ordering(a.payload().get() <=> b.payload().get());
    }

private:
    std::optional<Cell<T>> payload_;
};

// The shared error value that stands as the payload of `merge` when both events occur;
// reading it stops with "Velm.merge: Simultaneous event occurrence.". One per payload type.
template <class T>
const Cell<T>& mergeConflict();

// ---------------------------------------------------------------------------------------
// Building and testing (these read only whether the event occurs)

// NoEvent if m is empty, an occurrence of its value otherwise.
template <class T>
Event<T> maybeToEvent(std::optional<T> m);

// d for NoEvent; f applied to the payload of an occurrence.
template <class F, class T>
auto event(const std::decay_t<std::invoke_result_t<F&, const T&>>& d, F f, const Event<T>& e)
    -> std::decay_t<std::invoke_result_t<F&, const T&>>;

// The payload of an occurrence; NoEvent stops with "Velm.fromEvent: Not an event.".
template <class T>
T fromEvent(const Event<T>& e);

template <class T>
bool isEvent(const Event<T>& e);

template <class T>
bool isNoEvent(const Event<T>& e);

// NoEvent for NoEvent; an occurrence of b for an occurrence (its old payload unread).
template <class T, class B>
Event<B> tag(const Event<T>& e, B b);

// NoEvent for NoEvent; an occurrence of (payload, b) for an occurrence.
template <class T, class B>
Event<std::pair<T, B>> attach(const Event<T>& e, B b);

// Mapping: NoEvent stays NoEvent; an occurrence of a becomes an occurrence of f(a).
template <class F, class T>
auto fmap(F f, const Event<T>& e) -> Event<std::decay_t<std::invoke_result_t<F&, const T&>>>;

// ---------------------------------------------------------------------------------------
// Combining two events

// e1 if it occurs, else e2 (left wins).
template <class T>
Event<T> lMerge(const Event<T>& e1, const Event<T>& e2);
template <class T>
Cell<Event<T>> lMerge(const Cell<Event<T>>& e1, const Cell<Event<T>>& e2);

// e2 if it occurs, else e1 (right wins).
template <class T>
Event<T> rMerge(const Event<T>& e1, const Event<T>& e2);
template <class T>
Cell<Event<T>> rMerge(const Cell<Event<T>>& e1, const Cell<Event<T>>& e2);

// e2 if e1 does not occur; e1 if only e1 occurs; an occurrence of `mergeConflict<T>()`
// if both occur.
template <class T>
Event<T> merge(const Event<T>& e1, const Event<T>& e2);
template <class T>
Cell<Event<T>> merge(const Cell<Event<T>>& e1, const Cell<Event<T>>& e2);

// e2 if e1 does not occur; e1 if e2 does not occur; an occurrence of f(a1, a2) if both do.
template <class F, class T>
Event<T> mergeBy(F f, const Event<T>& e1, const Event<T>& e2);
template <class F, class T>
Cell<Event<T>> mergeBy(F f, const Cell<Event<T>>& e1, const Cell<Event<T>>& e2);

// An occurrence of (a1, a2) if both occur; NoEvent otherwise.
template <class A, class B>
Event<std::pair<A, B>> joinE(const Event<A>& e1, const Event<B>& e2);
template <class A, class B>
Cell<Event<std::pair<A, B>>> joinE(const Cell<Event<A>>& e1, const Cell<Event<B>>& e2);

// (NoEvent, NoEvent) for NoEvent; (Event a, Event b) for an occurrence of (a, b).
template <class A, class B>
std::pair<Event<A>, Event<B>> split(const Event<std::pair<A, B>>& e);

// e if g is true; NoEvent if g is false.
template <class T>
Event<T> gate(const Event<T>& e, bool g);
template <class T>
Cell<Event<T>> gate(const Cell<Event<T>>& e, bool g);

// ---------------------------------------------------------------------------------------
// Lists of events

// The first occurring event of the list; NoEvent for an empty list or when none occurs.
template <class T>
Event<T> mergeEvents(const std::vector<Event<T>>& es);
template <class T>
Cell<Event<T>> mergeEvents(const std::vector<Cell<Event<T>>>& es);

// The payloads of the occurring events, in list order.
template <class T>
std::vector<T> eventPayloads(const std::vector<Event<T>>& es);
template <class T>
Cell<std::vector<T>> eventPayloads(const std::vector<Cell<Event<T>>>& es);

// NoEvent if no event of the list occurs; else an occurrence of `eventPayloads(es)`.
template <class T>
Event<std::vector<T>> catEvents(const std::vector<Event<T>>& es);
template <class T>
Cell<Event<std::vector<T>>> catEvents(const std::vector<Cell<Event<T>>>& es);

// ---------------------------------------------------------------------------------------
// Filtering (these read the payload of an occurrence)

// e if it occurs and p(payload) holds; NoEvent otherwise.
template <class P, class T>
Event<T> filterE(P p, const Event<T>& e);

// NoEvent for NoEvent; for an occurrence of a: NoEvent if f(a) is empty, an occurrence
// of its value otherwise.
template <class F, class T>
auto mapFilterE(F f, const Event<T>& e) -> Event<typename std::decay_t<std::invoke_result_t<F&, const T&>>::value_type>;

// ---------------------------------------------------------------------------------------
// Forcing: NoEvent needs nothing; an occurrence forces its payload.

template <class T>
struct Forceable<Event<T>> {
    static void force(const Event<T>& e)
    {
        if (e.occurs())
            velm::force(e.payload());
    }
};

// ---------------------------------------------------------------------------------------
// Implementation details

namespace detail {

// True when reading x computes nothing that is still pending: x and every cell inside it
// holds a ready value or, when `reportsToo`, an error value.
template <bool reportsToo, class X>
bool isKnown(const X&);
template <bool reportsToo, class X>
bool isKnown(const Cell<X>& c);
template <bool reportsToo, class X>
bool isKnown(const Event<X>& e);
template <bool reportsToo, class X>
bool isKnown(const std::vector<X>& xs);

template <bool reportsToo, class X>
bool isKnown(const X&)
{
    return true;
}

template <bool reportsToo, class X>
bool isKnown(const Cell<X>& c)
{
    return (reportsToo && c.isFailed()) || (c.isReady() && isKnown<reportsToo>(c.get()));
}

template <bool reportsToo, class X>
bool isKnown(const Event<X>& e)
{
    return !e.occurs() || isKnown<reportsToo>(e.payload());
}

template <bool reportsToo, class X>
bool isKnown(const std::vector<X>& xs)
{
    return std::all_of(xs.begin(), xs.end(), [](const X& x) { return isKnown<reportsToo>(x); });
}

// True when x and every cell inside it holds a ready value or an error value. Values are
// combined from such inputs at once (a stop kept as the result's report); any other input
// (one fed back inside a loop) is combined only when the result is read.
template <class X>
bool isSettled(const X& x)
{
    return isKnown<true>(x);
}

// True when x and every cell inside it holds a ready value: reading x neither computes
// nor stops. A step that must read its input to choose its next node reads it at once only
// then; an error value is left to whoever reads the step's node or output.
template <class X>
bool isComputed(const X& x)
{
    return isKnown<false>(x);
}

// A cell of f(inputs...): computed now (a stop of f kept as its pending report) when every
// input is settled, else when first read, from copies of the inputs.
template <class R, class F, class... Inputs>
Cell<R> derive(F f, const Inputs&... inputs)
{
    if ((isSettled(inputs) && ...))
        return Cell<R>::now([&]() -> R { return f(inputs...); });
    return Cell<R>::later([f = std::move(f), ... kept = inputs]() mutable -> R { return f(kept...); });
}

// The event of a sample: the event itself, or the value of its cell (read here).
template <class T>
const Event<T>& read(const Event<T>& e)
{
    return e;
}

template <class T>
const Event<T>& read(const Cell<Event<T>>& c)
{
    return c.get();
}

// The event type of a sample type (Event<T> or Cell<Event<T>>).
template <class E>
using EventOf = std::decay_t<decltype(read(std::declval<const E&>()))>;

template <class E>
using PayloadOf = typename EventOf<E>::payload_type;

// The combinators below work on either sample type and read the samples through `read`,
// in the order of their reading rules.

template <class E>
EventOf<E> lMergeOf(const E& e1, const E& e2)
{
    const auto& a = read(e1);
    if (a.occurs())
        return a;
    return read(e2);
}

template <class E>
EventOf<E> mergeOf(const E& e1, const E& e2)
{
    const auto& a = read(e1);
    if (!a.occurs())
        return read(e2);
    if (!read(e2).occurs())
        return a;
    return EventOf<E>(mergeConflict<PayloadOf<E>>());
}

template <class F, class E>
EventOf<E> mergeByOf(const F& f, const E& e1, const E& e2)
{
    using T = PayloadOf<E>;
    const auto& a = read(e1);
    if (!a.occurs())
        return read(e2);
    const auto& b = read(e2);
    if (!b.occurs())
        return a;
    return EventOf<E>(derive<T>([f](const Cell<T>& x, const Cell<T>& y) -> T { return f(x.get(), y.get()); },
                                a.payload(), b.payload()));
}

template <class E1, class E2>
Event<std::pair<PayloadOf<E1>, PayloadOf<E2>>> joinEOf(const E1& e1, const E2& e2)
{
    using A = PayloadOf<E1>;
    using B = PayloadOf<E2>;
    const auto& a = read(e1);
    if (!a.occurs())
        return NoEvent;
    const auto& b = read(e2);
    if (!b.occurs())
        return NoEvent;
    return Event<std::pair<A, B>>(derive<std::pair<A, B>>(
        [](const Cell<A>& x, const Cell<B>& y) { return std::pair<A, B>(x.get(), y.get()); }, a.payload(),
        b.payload()));
}

template <class E>
E gateOf(const E& e, bool g)
{
    if (g)
        return e;
    return E(EventOf<E>());
}

template <class E>
EventOf<E> mergeEventsOf(const std::vector<E>& es)
{
    for (const E& sample : es) {
        const auto& e = read(sample);
        if (e.occurs())
            return e;
    }
    return NoEvent;
}

// The payloads of the occurring events of es[first...], in order.
template <class E>
std::vector<PayloadOf<E>> payloadsFrom(const std::vector<E>& es, std::size_t first)
{
    std::vector<PayloadOf<E>> payloads;
    for (std::size_t i = first; i < es.size(); ++i) {
        const auto& e = read(es[i]);
        if (e.occurs())
            payloads.push_back(e.payload().get());
    }
    return payloads;
}

template <class E>
Event<std::vector<PayloadOf<E>>> catEventsOf(const std::vector<E>& es)
{
    using List = std::vector<PayloadOf<E>>;
    for (std::size_t i = 0; i < es.size(); ++i) {
        if (read(es[i]).occurs())
            return Event<List>(derive<List>([i](const std::vector<E>& list) { return payloadsFrom(list, i); }, es));
    }
    return NoEvent;
}

} // namespace detail

// ---------------------------------------------------------------------------------------
// Definitions

template <class T>
const Cell<T>& mergeConflict()
{
    static const Cell<T>& conflict = processWide(
        [] { return Cell<T>::now([]() -> T { usrErr("Velm", "merge", "Simultaneous event occurrence."); }); });
    return conflict;
}

template <class T>
Event<T> maybeToEvent(std::optional<T> m)
{
    if (!m)
        return NoEvent;
    return Event<T>(std::move(*m));
}

template <class F, class T>
auto event(const std::decay_t<std::invoke_result_t<F&, const T&>>& d, F f, const Event<T>& e)
    -> std::decay_t<std::invoke_result_t<F&, const T&>>
{
    if (!e.occurs())
        return d;
    return f(e.payload().get());
}

template <class T>
T fromEvent(const Event<T>& e)
{
    return e.payload().get();
}

template <class T>
bool isEvent(const Event<T>& e)
{
    return e.occurs();
}

template <class T>
bool isNoEvent(const Event<T>& e)
{
    return !e.occurs();
}

template <class T, class B>
Event<B> tag(const Event<T>& e, B b)
{
    if (!e.occurs())
        return NoEvent;
    return Event<B>(std::move(b));
}

template <class T, class B>
Event<std::pair<T, B>> attach(const Event<T>& e, B b)
{
    using P = std::pair<T, B>;
    if (!e.occurs())
        return NoEvent;
    return Event<P>(detail::derive<P>([b = std::move(b)](const Cell<T>& a) { return P(a.get(), b); }, e.payload()));
}

template <class F, class T>
auto fmap(F f, const Event<T>& e) -> Event<std::decay_t<std::invoke_result_t<F&, const T&>>>
{
    using R = std::decay_t<std::invoke_result_t<F&, const T&>>;
    if (!e.occurs())
        return NoEvent;
    return Event<R>(detail::derive<R>([f = std::move(f)](const Cell<T>& a) -> R { return f(a.get()); }, e.payload()));
}

template <class T>
Event<T> lMerge(const Event<T>& e1, const Event<T>& e2)
{
    return detail::lMergeOf(e1, e2);
}

template <class T>
Cell<Event<T>> lMerge(const Cell<Event<T>>& e1, const Cell<Event<T>>& e2)
{
    return detail::derive<Event<T>>([](const auto& a, const auto& b) { return detail::lMergeOf(a, b); }, e1, e2);
}

// rMerge is lMerge with the arguments swapped: it reads e2 first.
template <class T>
Event<T> rMerge(const Event<T>& e1, const Event<T>& e2)
{
    return detail::lMergeOf(e2, e1);
}

template <class T>
Cell<Event<T>> rMerge(const Cell<Event<T>>& e1, const Cell<Event<T>>& e2)
{
    return lMerge(e2, e1);
}

template <class T>
Event<T> merge(const Event<T>& e1, const Event<T>& e2)
{
    return detail::mergeOf(e1, e2);
}

template <class T>
Cell<Event<T>> merge(const Cell<Event<T>>& e1, const Cell<Event<T>>& e2)
{
    return detail::derive<Event<T>>([](const auto& a, const auto& b) { return detail::mergeOf(a, b); }, e1, e2);
}

template <class F, class T>
Event<T> mergeBy(F f, const Event<T>& e1, const Event<T>& e2)
{
    return detail::mergeByOf(f, e1, e2);
}

template <class F, class T>
Cell<Event<T>> mergeBy(F f, const Cell<Event<T>>& e1, const Cell<Event<T>>& e2)
{
    return detail::derive<Event<T>>(
        [f = std::move(f)](const auto& a, const auto& b) { return detail::mergeByOf(f, a, b); }, e1, e2);
}

template <class A, class B>
Event<std::pair<A, B>> joinE(const Event<A>& e1, const Event<B>& e2)
{
    return detail::joinEOf(e1, e2);
}

template <class A, class B>
Cell<Event<std::pair<A, B>>> joinE(const Cell<Event<A>>& e1, const Cell<Event<B>>& e2)
{
    return detail::derive<Event<std::pair<A, B>>>([](const auto& a, const auto& b) { return detail::joinEOf(a, b); },
                                                  e1, e2);
}

template <class A, class B>
std::pair<Event<A>, Event<B>> split(const Event<std::pair<A, B>>& e)
{
    if (!e.occurs())
        return {};
    const Cell<std::pair<A, B>>& pair = e.payload();
    if (!detail::isSettled(pair)) {
        // Still pending inside a feedback loop: take the pair apart when a component is read.
        return {Event<A>(Cell<A>::later([pair] { return pair.get().first; })),
                Event<B>(Cell<B>::later([pair] { return pair.get().second; }))};
    }
    const auto& [a, b] = pair.get();  // a pair that is an error value stops here
    return {Event<A>(a), Event<B>(b)};
}

template <class T>
Event<T> gate(const Event<T>& e, bool g)
{
    return detail::gateOf(e, g);
}

template <class T>
Cell<Event<T>> gate(const Cell<Event<T>>& e, bool g)
{
    return detail::gateOf(e, g);
}

template <class T>
Event<T> mergeEvents(const std::vector<Event<T>>& es)
{
    return detail::mergeEventsOf(es);
}

template <class T>
Cell<Event<T>> mergeEvents(const std::vector<Cell<Event<T>>>& es)
{
    return detail::derive<Event<T>>([](const auto& list) { return detail::mergeEventsOf(list); }, es);
}

template <class T>
std::vector<T> eventPayloads(const std::vector<Event<T>>& es)
{
    return detail::payloadsFrom(es, 0);
}

template <class T>
Cell<std::vector<T>> eventPayloads(const std::vector<Cell<Event<T>>>& es)
{
    return detail::derive<std::vector<T>>([](const auto& list) { return detail::payloadsFrom(list, 0); }, es);
}

template <class T>
Event<std::vector<T>> catEvents(const std::vector<Event<T>>& es)
{
    return detail::catEventsOf(es);
}

template <class T>
Cell<Event<std::vector<T>>> catEvents(const std::vector<Cell<Event<T>>>& es)
{
    return detail::derive<Event<std::vector<T>>>([](const auto& list) { return detail::catEventsOf(list); }, es);
}

template <class P, class T>
Event<T> filterE(P p, const Event<T>& e)
{
    if (e.occurs() && p(e.payload().get()))
        return e;
    return NoEvent;
}

template <class F, class T>
auto mapFilterE(F f, const Event<T>& e) -> Event<typename std::decay_t<std::invoke_result_t<F&, const T&>>::value_type>
{
    if (!e.occurs())
        return NoEvent;
    return maybeToEvent(f(e.payload().get()));
}

} // namespace velm
