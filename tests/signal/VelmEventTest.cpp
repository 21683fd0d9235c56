/*
 * Tests for velm's Event operations, applied both to samples (Cell<Event<int>>) and to plain
 * events. Each case turns a result into text: describe renders events, plain values and cells, and
 * outcome catches a Failure thrown while making or reading the result. Together they tell a stop
 * of the whole result ("stop: message") from a stop of the payload alone ("Event <stop:
 * message>"), so each expected string shows exactly which reads an operation made. Further tests
 * count how often pending samples and payloads are computed, check deduction, ordering and
 * comparability, and check the order in which force computes payloads.
 */
#include "VelmEvent.h"
#include "VelmInternals.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <compare>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace {

using velm::Cell;
using velm::Event;
using velm::Failure;
using velm::NoEvent;

// A sample as the signal library carries it.
using Sample = Cell<Event<int>>;
using Samples = std::vector<Sample>;

// The payload message a merge gives when both sides occur, compared below both as a whole stop and
// as a payload stop.
const char* const conflict = "Velm.merge: Simultaneous event occurrence.";

// A sample that is an error value: reading it stops with "boom".
Sample boom()
{
    // A sample that fails as a whole, so an operation that reads this sample at all shows "stop:
    // boom".
    return Sample::failed(Failure("boom"));
}

Sample occ(int x)
{
    return Sample(Event(x));
}

Sample none()
{
    return Sample(Event<int>(NoEvent));
}

// An occurrence whose payload is an error value.
Event<int> badPayload(const char* message = "bad payload")
{
    // The event does occur, so tests of occurrence pass without reading the payload, while any
    // read of the payload shows "Event <stop: message>".
    return Event(Cell<int>::failed(Failure(message)));
}

int minus(int a, int b)
{
    return a - b;
}

// usrErr stops with "Test.f: no"; used to check that a failing function is confined to the payload
// it builds.
[[noreturn]] int failingCombine(int, int)
{
    velm::usrErr("Test", "f", "no");
}

// What a reader of a result sees: for an event, whether it occurs and then its text, with
// a payload that stops shown as "Event <stop: message>"; any other value as its text.
template <class X>
std::string describe(const X& x)
{
    // Fallback for non-event results such as bools, plain values, pairs and lists, rendered by
    // velm::show.
    return velm::show(x);
}

template <class X>
std::string describe(const Event<X>& e)
{
    // Testing for an occurrence first never reads the payload. A Failure thrown while showing the
    // payload is caught here, so it appears inside "Event <stop: ...>" rather than reaching
    // outcome.
    if (!isEvent(e))
        return "NoEvent";
    try {
        return velm::show(e);
    } catch (const Failure& failure) {
        return "Event <stop: " + failure.message() + ">";
    }
}

template <class X>
std::string describe(const Cell<X>& cell)
{
    // Reading the cell may throw; that is not caught here, so a failed sample reaches outcome as a
    // whole stop.
    return describe(cell.get());
}

// Runs make() and describes its result; a stop while making or reading it is
// "stop: message".
template <class F>
std::string outcome(F make)
{
    // Failures from both making and reading the result land here, since the result may be built
    // lazily.
    try {
        return describe(make());
    } catch (const Failure& failure) {
        return "stop: " + failure.message();
    }
}

template <class F>
std::function<std::string()> observe(F make)
{
    // make is captured by copy, so the case is run only when checkAll calls it.
    return [make] { return outcome(make); };
}

struct ReadingCase {
    const char* what;
    std::function<std::string()> run;
    std::string expected;
};

void checkAll(const std::vector<ReadingCase>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.what;
}

TEST(VelmEvent, CombinatorsOverSamplesReadOnlyWhatTheirRuleAllows)
{
    // How a merge conflict shows: the event occurs, and only its payload stops with the conflict
    // message.
    const std::string conflictPayload = std::string("Event <stop: ") + conflict + ">";
    // The texts show what is read. lMerge leaves the right side unread once the left occurs, and
    // rMerge the mirror image. merge must read both sides to detect a conflict, yet reads neither
    // payload when both occur. mergeBy gives minus(1, 2) = -1, and a failure in f or in a payload
    // stops only the combined payload. joinE reads the right side only when the left occurs. gate
    // with false reads nothing.
    checkAll({
        {"lMerge: an occurring left side leaves the right unread", observe([] { return lMerge(occ(1), boom()); }),
         "Event 1"},
        {"lMerge: reads the left side first", observe([] { return lMerge(boom(), occ(2)); }), "stop: boom"},
        {"lMerge: reads the right side when the left does not occur",
         observe([] { return lMerge(none(), boom()); }), "stop: boom"},
        {"lMerge: falls back to the right side", observe([] { return lMerge(none(), occ(2)); }), "Event 2"},

        {"rMerge: an occurring right side leaves the left unread", observe([] { return rMerge(boom(), occ(2)); }),
         "Event 2"},
        {"rMerge: reads the right side first", observe([] { return rMerge(occ(1), boom()); }), "stop: boom"},
        {"rMerge: falls back to the left side", observe([] { return rMerge(occ(1), none()); }), "Event 1"},

        {"merge: left NoEvent gives the right side", observe([] { return merge(none(), occ(2)); }), "Event 2"},
        {"merge: reads the left side first", observe([] { return merge(boom(), none()); }), "stop: boom"},
        {"merge: an occurring left side still reads the right",
         observe([] { return merge(occ(1), boom()); }), "stop: boom"},
        {"merge: only the left occurs", observe([] { return merge(occ(1), none()); }), "Event 1"},
        {"merge: neither occurs", observe([] { return merge(none(), none()); }), "NoEvent"},
        {"merge: both occur: the result occurs with the conflict as payload",
         observe([] { return merge(occ(1), occ(2)); }), conflictPayload},
        {"merge: a conflict reads neither payload", observe([] { return merge(Sample(badPayload()), occ(2)); }),
         conflictPayload},
        {"merge: a lone occurrence keeps its payload", observe([] { return merge(Sample(badPayload()), none()); }),
         "Event <stop: bad payload>"},

        {"mergeBy: both occur: f(left, right)", observe([] { return mergeBy(minus, occ(1), occ(2)); }),
         "Event (-1)"},
        {"mergeBy: right NoEvent gives the left side", observe([] { return mergeBy(minus, occ(1), none()); }),
         "Event 1"},
        {"mergeBy: left NoEvent gives the right side", observe([] { return mergeBy(minus, none(), occ(2)); }),
         "Event 2"},
        {"mergeBy: reads the left side first", observe([] { return mergeBy(minus, boom(), occ(2)); }), "stop: boom"},
        {"mergeBy: a payload that is an error value stops only the combined payload",
         observe([] { return mergeBy(minus, Sample(badPayload()), occ(2)); }), "Event <stop: bad payload>"},
        {"mergeBy: a stop of f stops only the combined payload",
         observe([] { return mergeBy(failingCombine, occ(1), occ(2)); }), "Event <stop: Test.f: no>"},

        {"joinE: left NoEvent leaves the right unread", observe([] { return joinE(none(), boom()); }), "NoEvent"},
        {"joinE: reads the right side when the left occurs", observe([] { return joinE(occ(1), boom()); }),
         "stop: boom"},
        {"joinE: right NoEvent", observe([] { return joinE(occ(1), none()); }), "NoEvent"},
        {"joinE: both occur", observe([] { return joinE(occ(1), occ(2)); }), "Event (1,2)"},
        {"joinE: the payloads are read only with the pair",
         observe([] { return joinE(Sample(badPayload()), occ(2)); }), "Event <stop: bad payload>"},

        {"gate: false leaves the event unread", observe([] { return gate(boom(), false); }), "NoEvent"},
        {"gate: true reads the event", observe([] { return gate(boom(), true); }), "stop: boom"},
        {"gate: true passes the event on", observe([] { return gate(occ(1), true); }), "Event 1"},
    });
}

TEST(VelmEvent, ListOperationsOverSamplesReadOnlyWhatTheirRuleAllows)
{
    // mergeEvents and catEvents read samples only up to the first occurrence, so a later boom
    // stops neither. catEvents builds its payload list when it is read, so that boom surfaces
    // inside the payload. eventPayloads gives a plain list, so the same boom stops the whole
    // result.
    checkAll({
        {"mergeEvents: an empty list", observe([] { return mergeEvents(Samples{}); }), "NoEvent"},
        {"mergeEvents: no occurrence", observe([] { return mergeEvents(Samples{none(), none()}); }), "NoEvent"},
        {"mergeEvents: leftmost occurrence wins", observe([] { return mergeEvents(Samples{none(), occ(1), occ(2)}); }),
         "Event 1"},
        {"mergeEvents: stops at the first occurrence", observe([] { return mergeEvents(Samples{occ(1), boom()}); }),
         "Event 1"},
        {"mergeEvents: reads up to the first occurrence",
         observe([] { return mergeEvents(Samples{none(), boom(), occ(1)}); }), "stop: boom"},

        {"catEvents: an empty list", observe([] { return catEvents(Samples{}); }), "NoEvent"},
        {"catEvents: no occurrence", observe([] { return catEvents(Samples{none(), none()}); }), "NoEvent"},
        {"catEvents: the payloads of the occurrences in order",
         observe([] { return catEvents(Samples{none(), occ(1), none(), occ(2)}); }), "Event [1,2]"},
        {"catEvents: reads up to the first occurrence",
         observe([] { return catEvents(Samples{none(), boom(), occ(1)}); }), "stop: boom"},
        // The payload list is built whole when it is read: a later error value stops the
        // whole list, though whether the result occurs is known without it.
        {"catEvents: occurs without reading the events after the first occurrence",
         observe([] { return catEvents(Samples{occ(1), boom()}); }), "Event <stop: boom>"},
        {"catEvents: occurs without reading the payloads",
         observe([] { return catEvents(Samples{Sample(badPayload())}); }), "Event <stop: bad payload>"},

        {"eventPayloads: an empty list", observe([] { return eventPayloads(Samples{}); }), "[]"},
        {"eventPayloads: the payloads of the occurrences in order",
         observe([] { return eventPayloads(Samples{occ(1), none(), occ(3)}); }), "[1,3]"},
        {"eventPayloads: a later error value stops the list",
         observe([] { return eventPayloads(Samples{occ(1), boom()}); }), "stop: boom"},
    });
}

TEST(VelmEvent, OperationsOnPlainEvents)
{
    const Event<int> noneE = NoEvent;
    const auto even = [](int x) { return x % 2 == 0; };
    // Returns a long, so mapFilterE's result can have a different payload type from its input.
    const auto halfIfEven = [](int x) { return x % 2 == 0 ? std::optional<long>(x / 2) : std::nullopt; };
    const auto times10 = [](int x) { return x * 10; };
    // event applies times10 to 3 and gives 30, or gives the default 7 for NoEvent. A merge
    // conflict still counts as an occurrence, so isEvent is True while fromEvent stops with the
    // conflict message. tag replaces the payload without reading it. In the split case, asking
    // whether the first half occurs already reads the failed pair, so the whole result stops.
    checkAll({
        {"noEvent is NoEvent", observe([] { return Event<int>(velm::noEvent); }), "NoEvent"},
        {"Event of a deferred payload", observe([] { return Event(Cell<int>::later([] { return 4; })); }),
         "Event 4"},
        {"maybeToEvent of a value", observe([] { return velm::maybeToEvent(std::optional<int>(3)); }), "Event 3"},
        {"maybeToEvent of nothing", observe([] { return velm::maybeToEvent(std::optional<int>()); }), "NoEvent"},

        {"event: f of the payload", observe([&] { return velm::event(0, times10, Event(3)); }), "30"},
        {"event: the default for NoEvent", observe([&] { return velm::event(7, times10, noneE); }), "7"},
        {"event: reads the payload for f", observe([&] { return velm::event(0, times10, badPayload()); }),
         "stop: bad payload"},
        {"fromEvent: the payload", observe([] { return fromEvent(Event(4)); }), "4"},
        {"fromEvent: NoEvent stops", observe([&] { return fromEvent(noneE); }), "stop: Velm.fromEvent: Not an event."},
        {"fromEvent: a merge conflict stops", observe([] { return fromEvent(merge(Event(1), Event(2))); }),
         std::string("stop: ") + conflict},
        {"isEvent: a merge conflict occurs", observe([] { return isEvent(merge(Event(1), Event(2))); }), "True"},
        {"isEvent: does not read the payload", observe([] { return isEvent(badPayload()); }), "True"},
        {"isNoEvent: does not read the payload", observe([] { return isNoEvent(badPayload()); }), "False"},
        {"isNoEvent of NoEvent", observe([&] { return isNoEvent(noneE); }), "True"},

        {"tag: drops the old payload unread", observe([] { return tag(badPayload(), 5); }), "Event 5"},
        {"tag: NoEvent stays NoEvent", observe([&] { return tag(noneE, 5); }), "NoEvent"},
        {"attach: payload first", observe([] { return attach(Event(1), std::string("b")); }), "Event (1,\"b\")"},
        {"attach: occurs without reading the payload", observe([] { return attach(badPayload(), 2); }),
         "Event <stop: bad payload>"},
        {"attach: NoEvent stays NoEvent", observe([&] { return attach(noneE, 2); }), "NoEvent"},
        {"fmap: f of the payload", observe([&] { return fmap(times10, Event(2)); }), "Event 20"},
        {"fmap: occurs without reading the payload", observe([&] { return fmap(times10, badPayload()); }),
         "Event <stop: bad payload>"},
        {"fmap: a stop of f stops only the payload",
         observe([] { return fmap([](int x) { return failingCombine(x, x); }, Event(1)); }),
         "Event <stop: Test.f: no>"},
        {"fmap: NoEvent stays NoEvent", observe([&] { return fmap(times10, noneE); }), "NoEvent"},

        {"lMerge: left wins", observe([] { return lMerge(Event(1), Event(2)); }), "Event 1"},
        {"rMerge: right wins", observe([] { return rMerge(Event(1), Event(2)); }), "Event 2"},
        {"merge: neither occurs", observe([&] { return merge(noneE, noneE); }), "NoEvent"},
        {"mergeBy: first payload minus second", observe([] { return mergeBy(minus, Event(1), Event(2)); }),
         "Event (-1)"},
        {"joinE: payloads of two types", observe([] { return joinE(Event(1), Event(std::string("a"))); }),
         "Event (1,\"a\")"},
        {"gate: false", observe([] { return gate(Event(1), false); }), "NoEvent"},
        {"split: an occurrence of a pair", observe([] { return split(Event(std::pair(1, 2))); }),
         "(Event 1,Event 2)"},
        {"split: NoEvent", observe([] { return split(Event<std::pair<int, int>>()); }), "(NoEvent,NoEvent)"},
        {"split: a pair that is an error value stops before anyone asks for a payload",
         observe([] { return isEvent(split(Event(Cell<std::pair<int, int>>::failed(Failure("bad pair")))).first); }),
         "stop: bad pair"},

        {"mergeEvents: leftmost occurrence wins",
         observe([&] { return mergeEvents(std::vector{noneE, Event(1), Event(2)}); }), "Event 1"},
        {"catEvents: the payloads in order",
         observe([&] { return catEvents(std::vector{noneE, Event(1), noneE, Event(2)}); }), "Event [1,2]"},
        {"catEvents: no occurrence", observe([&] { return catEvents(std::vector{noneE, noneE}); }), "NoEvent"},
        {"catEvents: occurs without reading the payloads",
         observe([] { return catEvents(std::vector{Event(1), badPayload()}); }), "Event <stop: bad payload>"},
        {"eventPayloads: the payloads in order",
         observe([&] { return eventPayloads(std::vector{Event(1), noneE, Event(3)}); }), "[1,3]"},

        {"filterE: passes an occurrence that satisfies p", observe([&] { return filterE(even, Event(2)); }),
         "Event 2"},
        {"filterE: drops one that does not", observe([&] { return filterE(even, Event(3)); }), "NoEvent"},
        {"filterE: reads the payload", observe([&] { return filterE(even, badPayload()); }), "stop: bad payload"},
        {"mapFilterE: the value f holds", observe([&] { return mapFilterE(halfIfEven, Event(4)); }), "Event 2"},
        {"mapFilterE: nothing from f", observe([&] { return mapFilterE(halfIfEven, Event(3)); }), "NoEvent"},
        {"mapFilterE: NoEvent", observe([&] { return mapFilterE(halfIfEven, noneE); }), "NoEvent"},
    });
}

TEST(VelmEvent, ConstructionDeducesThePayloadType)
{
    // Event(cell) takes the cell's element type as its payload type, and Event(Event(3)) deduces a
    // copy rather than nesting. NoEvent converts to any Event type, while an int must be wrapped
    // explicitly.
    static_assert(std::is_same_v<decltype(Event(3)), Event<int>>);
    static_assert(std::is_same_v<decltype(Event(Cell<int>(3))), Event<int>>, "a cell is a deferred payload");
    static_assert(std::is_same_v<decltype(Event(Event(3))), Event<int>>, "Event(e) copies e");
    static_assert(std::is_convertible_v<decltype(NoEvent), Event<std::string>>);
    static_assert(!std::is_convertible_v<int, Event<int>>, "an occurrence is built explicitly");
    // A default-built Event is NoEvent.
    EXPECT_TRUE(isNoEvent(Event<int>()));
}

// Inside a feedback loop a sample may still be pending when an operation is applied; the
// operation must then wait until its own result is read.
TEST(VelmEvent, PendingSamplesAreReadOnlyWhenTheResultIsRead)
{
    struct PendingCase {
        const char* what;
        // Takes the pending sample and returns a reader. Building that reader must not compute the
        // sample.
        std::function<std::function<std::string()>(const Sample&)> apply;
        std::string expected;
    };
    // Captures the result by value and describes it only when called, so building and reading
    // happen at different times.
    const auto readLater = [](auto result) { return std::function<std::string()>([result] { return describe(result); }); };
    // Expected texts: mergeBy gives 5 - 2 = 3, joinE pairs 1 with 5, and eventPayloads keeps list
    // order, giving [5, 1].
    const std::vector<PendingCase> cases = {
        {"lMerge", [&](const Sample& p) { return readLater(lMerge(none(), p)); }, "Event 5"},
        {"rMerge", [&](const Sample& p) { return readLater(rMerge(p, none())); }, "Event 5"},
        {"merge", [&](const Sample& p) { return readLater(merge(p, none())); }, "Event 5"},
        {"mergeBy", [&](const Sample& p) { return readLater(mergeBy(minus, p, occ(2))); }, "Event 3"},
        {"joinE", [&](const Sample& p) { return readLater(joinE(occ(1), p)); }, "Event (1,5)"},
        {"gate", [&](const Sample& p) { return readLater(gate(p, true)); }, "Event 5"},
        {"mergeEvents", [&](const Sample& p) { return readLater(mergeEvents(Samples{none(), p})); }, "Event 5"},
        {"catEvents", [&](const Sample& p) { return readLater(catEvents(Samples{occ(1), p})); }, "Event [1,5]"},
        {"eventPayloads", [&](const Sample& p) { return readLater(eventPayloads(Samples{p, occ(1)})); }, "[5,1]"},
    };
    for (const auto& c : cases) {
        int reads = 0;
        // The counter is fresh for each case and captured by reference. It must stay 0 until
        // read() runs and be 1 after it.
        const Sample pending = Sample::later([&reads] {
            ++reads;
            return Event(5);
        });
        const auto read = c.apply(pending);
        EXPECT_EQ(reads, 0) << c.what;
        EXPECT_EQ(read(), c.expected) << c.what;
        EXPECT_EQ(reads, 1) << c.what;
    }
}

TEST(VelmEvent, PendingPayloadsAreComputedOnlyWhenRead)
{
    struct PayloadCase {
        const char* what;
        std::function<std::function<std::string()>(const Event<int>&)> apply;
        std::string expected;
        // False where the expected text does not need the payload (isEvent, tag), so the count
        // must stay 0.
        bool readsPayload;
    };
    const auto readLater = [](auto result) { return std::function<std::string()>([result] { return describe(result); }); };
    // fmap gives 5 + 1 = 6, and mergeBy gives 5 - 1 = 4.
    const std::vector<PayloadCase> cases = {
        {"isEvent", [&](const Event<int>& e) { return readLater(isEvent(e)); }, "True", false},
        {"tag", [&](const Event<int>& e) { return readLater(tag(e, 1)); }, "Event 1", false},
        {"fmap", [&](const Event<int>& e) { return readLater(fmap([](int x) { return x + 1; }, e)); }, "Event 6", true},
        {"attach", [&](const Event<int>& e) { return readLater(attach(e, 1)); }, "Event (5,1)", true},
        {"mergeBy", [&](const Event<int>& e) { return readLater(mergeBy(minus, e, Event(1))); }, "Event 4", true},
        {"merge", [&](const Event<int>& e) { return readLater(merge(e, Event<int>())); }, "Event 5", true},
        {"split", [&](const Event<int>& e) { return readLater(split(fmap([](int x) { return std::pair(x, 0); }, e))); },
         "(Event 5,Event 0)", true},
        {"catEvents", [&](const Event<int>& e) { return readLater(catEvents(std::vector{e})); }, "Event [5]", true},
    };
    for (const auto& c : cases) {
        int reads = 0;
        const Event<int> e(Cell<int>::later([&reads] {
            ++reads;
            return 5;
        }));
        const auto read = c.apply(e);
        EXPECT_EQ(reads, 0) << c.what;
        EXPECT_EQ(read(), c.expected) << c.what;
        EXPECT_EQ(reads, c.readsPayload ? 1 : 0) << c.what;
    }
}

TEST(VelmEvent, MergeConflictIsOneSharedErrorValue)
{
    // Reads a cell through outcome, so a stop shows as "stop: message".
    const auto messageOf = [](const auto& cell) { return outcome([&] { return cell.get(); }); };
    // Conflicts of different payload types stop with the same message.
    EXPECT_EQ(messageOf(velm::mergeConflict<int>()), std::string("stop: ") + conflict);
    EXPECT_EQ(messageOf(velm::mergeConflict<std::string>()), std::string("stop: ") + conflict);
    // Building a conflict stops nothing; reading or forcing its payload does.
    const Event<int> both = merge(Event(1), Event(2));
    EXPECT_TRUE(isEvent(both));
    EXPECT_EQ(messageOf(both.payload()), std::string("stop: ") + conflict);
    EXPECT_EQ(outcome([&] { return velm::force(both); }), std::string("stop: ") + conflict);
}

struct OrderingCase {
    const char* what;
    Event<int> a;
    Event<int> b;
    std::strong_ordering expected;
};

TEST(VelmEvent, NoEventIsLessThanEveryOccurrenceAndOccurrencesCompareByPayload)
{
    const Event<int> noneE = NoEvent;
    // NoEvent is less than Event INT_MIN, which shows that NoEvent sorts below every occurrence
    // whatever the payload.
    const OrderingCase cases[] = {
        {"NoEvent, NoEvent", noneE, noneE, std::strong_ordering::equal},
        {"NoEvent, Event INT_MIN", noneE, Event(INT_MIN), std::strong_ordering::less},
        {"NoEvent, Event 0", noneE, Event(0), std::strong_ordering::less},
        {"Event 1, Event 2", Event(1), Event(2), std::strong_ordering::less},
        {"Event 2, Event 2", Event(2), Event(2), std::strong_ordering::equal},
        {"Event 3, Event -3", Event(3), Event(-3), std::strong_ordering::greater},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a <=> c.b, c.expected) << c.what;
        // 0 <=> expected reverses the ordering, so swapping the operands must turn less into
        // greater.
        EXPECT_EQ(c.b <=> c.a, 0 <=> c.expected) << c.what << " reversed";
        EXPECT_EQ(c.a == c.b, c.expected == 0) << c.what;
        EXPECT_EQ(c.a != c.b, c.expected != 0) << c.what;
        EXPECT_EQ(c.a < c.b, c.expected < 0) << c.what;
        EXPECT_EQ(c.a <= c.b, c.expected <= 0) << c.what;
        EXPECT_EQ(c.a > c.b, c.expected > 0) << c.what;
        EXPECT_EQ(c.a >= c.b, c.expected >= 0) << c.what;
    }
    // NoEvent is used directly against an occurrence here, not through an Event<int> variable.
    EXPECT_TRUE(NoEvent < Event(1));
    EXPECT_TRUE(Event(1) != NoEvent);
}

// A payload type without any comparison, as the editor's commands are.
struct Unordered {};

TEST(VelmEvent, OrderingExistsExactlyForOrderedPayloadsAlsoInsideStandardWrappers)
{
    using UnorderedChoice = std::variant<int, Unordered>;
    // Comparability must carry through pair, optional, variant, tuple and vector payloads.
    static_assert(std::three_way_comparable<Event<int>>);
    static_assert(std::three_way_comparable<Event<std::pair<std::string, std::optional<std::variant<int, double>>>>>);
    static_assert(std::three_way_comparable<Event<std::tuple<int, std::vector<std::string>>>>);
    static_assert(!std::three_way_comparable<Event<Unordered>>);
    // Asking about these must answer false, not stop the compiler.
    static_assert(!std::three_way_comparable<Event<std::pair<std::string, std::optional<UnorderedChoice>>>>);
    static_assert(!std::three_way_comparable<Event<std::tuple<int, UnorderedChoice>>>);
    static_assert(!std::three_way_comparable<Event<std::vector<UnorderedChoice>>>);
    const auto pair = [](int n, std::optional<double> x) { return Event(std::pair(std::to_string(n), x)); };
    // Both first components are "1", and an optional holding 2.0 is greater than nullopt. The
    // ordering is partial because the payload holds a double.
    EXPECT_EQ(pair(1, 2.0) <=> pair(1, std::nullopt), std::partial_ordering::greater);
    // "1" < "2" decides it before the optional components are compared.
    EXPECT_EQ(pair(1, 2.0) <=> pair(2, std::nullopt), std::partial_ordering::less);
}

TEST(VelmEvent, ComparisonReadsPayloadsOnlyOfTwoOccurrences)
{
    const Event<int> noneE = NoEvent;
    // One side is NoEvent, so the answer follows without reading the failed payload; two
    // occurrences must read it.
    EXPECT_FALSE(noneE == badPayload());
    EXPECT_TRUE(noneE < badPayload());
    EXPECT_EQ(outcome([] { return badPayload() == Event(1); }), "stop: bad payload");
    EXPECT_EQ(outcome([] { return Event(1) < badPayload(); }), "stop: bad payload");
}

TEST(VelmEvent, RealPayloadsKeepTheirPartialOrdering)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN payloads stay unordered and 0.0 equals -0.0, as for plain doubles. NoEvent still
    // compares less than Event(nan), because occurrence is compared before payload.
    EXPECT_EQ(Event(nan) <=> Event(1.0), std::partial_ordering::unordered);
    EXPECT_FALSE(Event(nan) == Event(nan));
    EXPECT_TRUE(Event(0.0) == Event(-0.0));
    EXPECT_EQ(Event<double>() <=> Event(nan), std::partial_ordering::less);
}

TEST(VelmEvent, ForceComputesPayloadsLastFirstAndReturnsTheEventItself)
{
    const Event<int> noneE = NoEvent;
    // force returns the very object passed, which is checked by address.
    EXPECT_EQ(&velm::force(noneE), &noneE);
    const Event<int> two = Event(2);
    EXPECT_EQ(&velm::force(two), &two);

    int reads = 0;
    const Event<int> pending(Cell<int>::later([&reads] {
        ++reads;
        return 5;
    }));
    // force computes the pending payload, and the count shows it ran once.
    velm::force(pending);
    EXPECT_EQ(reads, 1);

    // The stop messages show the order: in the list, "fifth" surfaces rather than "third", so
    // later elements are computed first; in the pair, the second component is computed first.
    checkAll({
        {"an occurrence with an error value", observe([] { return velm::force(badPayload()); }), "stop: bad payload"},
        {"a nested occurrence is forced through",
         observe([] { return velm::force(Event<Event<int>>(badPayload("inner"))); }), "stop: inner"},
        {"a list stops at its last error value",
         observe([] {
             return velm::force(std::vector{Event(1), Event(2), badPayload("third"), Event(4), badPayload("fifth")});
         }),
         "stop: fifth"},
        {"a pair stops at its second component",
         observe([] { return velm::force(std::pair(badPayload("first"), badPayload("second"))); }), "stop: second"},
    });
}

} // namespace
