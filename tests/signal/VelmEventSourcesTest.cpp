/*
 * Tests for velm's event sources and event-driven signal functions: never, now, after, repeatedly,
 * the edge detectors, once, the holds and the accumulators. The run helper drives a signal
 * function through its first sample with sfTF and through each later sample with sfTFStep on the
 * node the previous step produced. It keeps every output unread, so the tests can later show which
 * inputs or payloads a read computes, and keeps every node, so they can be compared by identity.
 * Timed sources get inputs that are all error values, and CountedInput counts how often a pending
 * input is computed.
 */
#include "VelmEventSources.h"
#include "FailureMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using velm::Cell;
using velm::Event;
using velm::Failure;
using velm::NoEvent;
using velm::Sample;
using velm::SF;
using velm::SFNodePtr;
using velm::SFNodeTag;
using velm::StepResult;
using velm::TimeStep;
using velm::Unit;

// Used as delays, periods and time steps to check how the running clock treats comparisons that
// are false for NaN and sums that reach infinity.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

using testsupport::messageOf;

// A step of a run: its input sample and the time step before it (unused at sample 0).
template <class A>
struct Step {
    Sample<A> input;
    TimeStep dt = 0.1;
};

// Runs sf on the input samples (time step 0.1 before every later sample) and gives the
// output samples unread together with the nodes.
template <class A, class B>
struct Run {
    std::vector<Sample<B>> outputs;
    std::vector<SFNodePtr<A, B>> nodes;
};

// Needs at least one input: inputs.at(0) throws std::out_of_range on an empty list. With steps
// empty every step is 0.1; otherwise steps[i - 1] is the step before input i, so steps needs
// inputs.size() - 1 entries. Each output and node is stored before the size check, so three inputs
// give three outputs and three nodes, from sfTF(inputs[0]), then sfTFStep(steps[0], inputs[1]) and
// sfTFStep(steps[1], inputs[2]).
template <class A, class B>
Run<A, B> run(const SF<A, B>& sf, const std::vector<Sample<A>>& inputs, const std::vector<TimeStep>& steps = {})
{
    Run<A, B> result;
    StepResult<A, B> r = sf.sfTF(inputs.at(0));
    for (std::size_t i = 1;; ++i) {
        result.outputs.push_back(r.output);
        // The stored node is both what the next step continues from and what tests compare with
        // sfNever's node.
        result.nodes.push_back(r.node.get());
        if (i >= inputs.size())
            return result;
        // Each step continues from the node produced by the previous one, not from sf.
        r = result.nodes.back()->sfTFStep(steps.empty() ? 0.1 : steps.at(i - 1), inputs[i]);
    }
}

// The values of output samples, read in order.
template <class T>
std::vector<T> valuesOf(const std::vector<Cell<T>>& samples)
{
    std::vector<T> values;
    for (const Cell<T>& s : samples)
        values.push_back(s.get());
    return values;
}

// The samples at which an event occurs.
template <class T>
std::vector<std::size_t> firings(const std::vector<Cell<Event<T>>>& outputs)
{
    std::vector<std::size_t> samples;
    for (std::size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i].get().occurs())
            samples.push_back(i);
    return samples;
}

// A run of a source that ignores its input: sample 0 and one sample per time step, every
// input an error value (so a read of the input would show).
template <class B>
Run<int, B> runTimed(const SF<int, B>& sf, const std::vector<TimeStep>& steps)
{
    // One input for sample 0 plus one per step, so {0.1, 0.1} gives three samples. Because every
    // input fails with "input read", a source that read its input would make that message surface
    // when its outputs are read.
    const std::vector<Sample<int>> inputs(steps.size() + 1, Cell<int>::failed(Failure("input read")));
    return run(sf, inputs, steps);
}

// A pending sample that counts how often it is computed.
struct CountedInput {
    // Shared so the counter outlives copies of this object and stays common to every pending cell
    // it creates.
    std::shared_ptr<int> reads = std::make_shared<int>(0);

    template <class T>
    Cell<T> of(T value) const
    {
        // The thunk runs when the cell is first computed and bumps the shared count each time it
        // runs; value is captured by copy.
        return Cell<T>::later([reads = reads, value] {
            ++*reads;
            return value;
        });
    }
};

// Builds an occurring event and converts it to a sample, keeping test inputs short.
template <class T>
Sample<Event<T>> ev(T payload)
{
    return Event<T>(std::move(payload));
}

// The non-occurring counterpart of ev, typed by T so it fits the same input lists.
template <class T>
Sample<Event<T>> none()
{
    return Event<T>(NoEvent);
}

// ---------------------------------------------------------------------------------------
// never, sfNever and now

TEST(Never, OneSharedConstantNodeAndNoReadOfTheInput)
{
    // Two calls compare equal, which shows sfNever hands out one shared node rather than a fresh
    // one per call.
    const auto& node = velm::sfNever<int, double>();
    EXPECT_EQ(node, (velm::sfNever<int, double>()));
    EXPECT_EQ(node->tag(), SFNodeTag::SFConst);
    // Two steps give three samples; reading every output for firings would stop with "input read"
    // if never touched its input.
    const auto r = runTimed(velm::never<int, double>(), {0.1, 0.1});
    EXPECT_EQ(firings(r.outputs), std::vector<std::size_t>{});
    EXPECT_EQ(r.nodes.front(), node);
}

TEST(Now, FiresAtSampleZeroOnlyWithAnUnreadPayload)
{
    // The payload is an error value, so the firing at sample 0 shows it is carried unread; only
    // the explicit get below stops. After firing, the node is sfNever's.
    const auto r = runTimed(velm::now<int>(Cell<int>::failed(Failure("payload read"))), {0.1, 0.1});
    EXPECT_EQ(firings(r.outputs), std::vector<std::size_t>{0});
    EXPECT_EQ(messageOf([&] { r.outputs[0].get().payload().get(); }), "payload read");
    EXPECT_EQ(r.nodes.front(), (velm::sfNever<int, int>()));
}

// ---------------------------------------------------------------------------------------
// after and repeatedly

struct TimedCase {
    const char* what;
    // The delay for after or the period for repeatedly.
    double q;
    // One time step per sample after sample 0.
    std::vector<TimeStep> steps;
    // The samples expected to fire, in order.
    std::vector<std::size_t> fired;
};

TEST(After, FiresOnceWhenTheRunningSumOfStepsReachesTheDelay)
{
    // Traces: 0.4 + 0.4 + 0.4 = 1.2000000000000002 reaches 1.0 at sample 3. Ten steps of 0.1 stop
    // at 0.9999999999999999, so firing waits for sample 11. Steps of -1.0, 1.5 and 0.6 give sums
    // of -1.0, 0.5 and 1.1, firing at sample 3. Every comparison with NaN is false, so neither a
    // NaN delay nor a sum turned NaN ever fires. 1e300 + 1e300 stays finite, so an infinite delay
    // fires only when the inf step makes the sum infinite.
    const std::vector<TimedCase> cases{
        {"three steps of 0.4 reach 1.0 at 1.2000000000000002", 1.0, {0.4, 0.4, 0.4, 0.4}, {3}},
        {"zero delay fires at sample 0", 0.0, {0.1}, {0}},
        {"negative delay fires at sample 0", -2.0, {0.1}, {0}},
        {"NaN delay never fires", nan, {0.1, 1e9, inf}, {}},
        {"infinite delay fires only at infinite time", inf, {1e300, 1e300, inf}, {3}},
        {"a long step passes the delay once", 1.0, {5.0, 1.0, 1.0}, {1}},
        {"ten steps of 0.1 sum to 0.9999999999999999", 1.0, std::vector<TimeStep>(11, 0.1), {11}},
        {"zero steps stop the clock", 0.5, {0.0, 0.0, 0.5}, {3}},
        {"a negative step turns the clock back", 1.0, {-1.0, 1.5, 0.6}, {3}},
        {"a NaN step stops the clock for good", 1.0, {0.5, nan, 2.0, 2.0}, {}},
    };
    for (const TimedCase& c : cases) {
        // after's payload is the char 'x', so the run is typed int to char.
        const auto r = runTimed(velm::after<int>(c.q, 'x'), c.steps);
        EXPECT_EQ(firings(r.outputs), c.fired) << c.what;
        if (!c.fired.empty()) {
            EXPECT_EQ(r.outputs[c.fired[0]].get().payload().get(), 'x') << c.what;
            // Once after has fired, the run continues on sfNever's shared node.
            EXPECT_EQ(r.nodes[c.fired[0]], (velm::sfNever<int, char>())) << c.what;
        }
    }
}

TEST(Repeatedly, FiresAtMostOncePerStepAtMultiplesOfThePeriod)
{
    // In the first case the sum passes 1.0 at sample 3. At sample 5 it reaches 3.1 after crossing
    // both 2.0 and 3.0, yet fires only once, and the next firing waits for a sum of 4.0 at sample
    // 8. In the second case sample 6 does not fire and sample 7 fires once, because firing times
    // are compared with the running sum. 1e19 exceeds the largest 64-bit integer. 1.0 / 5e-324
    // overflows to infinity, leaving no later firing. Once the sum is infinite, every step fires,
    // even a zero step.
    const std::vector<TimedCase> cases{
        {"a long step fires once; the next firing time is 4.0", 1.0, {0.4, 0.4, 0.4, 0.4, 1.5, 0.85, 0.04, 0.01},
         {3, 5, 8}},
        {"firing times come from the running sum, not from added periods", 0.05, std::vector<TimeStep>(10, 0.05),
         {1, 2, 3, 4, 5, 7, 8, 9, 10}},
        {"never at sample 0, even for a tiny period", 1e-300, {}, {}},
        {"zero steps never fire", 1.0, {0.0, 0.0, 0.0}, {}},
        {"a negative step turns the clock back", 1.0, {-0.5, 1.0, 0.6}, {3}},
        {"a NaN step stops the clock for good", 1.0, {0.5, nan, 1.0, 1.0}, {}},
        {"a quotient beyond 64-bit integers", 1.0, {1e19, 4096.0}, {1, 2}},
        {"a quotient that overflows to infinity: no later firing time", 5e-324, {1.0, 1.0, 1e300}, {1}},
        {"an infinite time fires at every step", 1.0, {inf, 1.0, 0.0}, {1, 2, 3}},
    };
    for (const TimedCase& c : cases) {
        // The payload 7 is checked at every firing below.
        const auto r = runTimed(velm::repeatedly<int>(c.q, 7), c.steps);
        EXPECT_EQ(firings(r.outputs), c.fired) << c.what;
        for (std::size_t sample : c.fired)
            EXPECT_EQ(r.outputs[sample].get().payload().get(), 7) << c.what;
    }
}

TEST(Repeatedly, NonPositivePeriodStopsAtCreation)
{
    // The check happens when repeatedly is called, before any run. -0.0, -inf and NaN are all
    // rejected along with 0.0 and -1.0.
    for (double q : {0.0, -0.0, -1.0, -inf, nan})
        EXPECT_EQ(messageOf([&] { velm::repeatedly<int>(q, 1); }), "Velm.repeatedly: Non-positive period.") << q;
}

// ---------------------------------------------------------------------------------------
// Edge detectors

struct EdgeCase {
    const char* what;
    // The detector under test; each one maps a bool signal to Unit events.
    SF<bool, Event<Unit>> sf;
    std::vector<bool> inputs;
    std::vector<std::size_t> fired;
};

TEST(Edge, FiresWhereTheInputRisesFromFalseToTrue)
{
    // edge has no previous input at sample 0, so it cannot fire there. iEdge(false) treats the
    // missing previous input as false, so a true first input counts as a rise. iEdge(true) treats
    // it as true, which makes it behave like edge.
    const std::vector<EdgeCase> cases{
        {"edge: never at sample 0", velm::edge(), {true, false, true}, {2}},
        {"edge: a true first input is no rise", velm::edge(), {true, true}, {}},
        {"edge: each rise once", velm::edge(), {false, true, true, false, true}, {1, 4}},
        {"iEdge false: a true first input rises", velm::iEdge(false), {true, true}, {0}},
        {"iEdge true: like edge", velm::iEdge(true), {true, false, true}, {2}},
    };
    for (const EdgeCase& c : cases) {
        // Wraps each bool in a sample so the list fits run's input type.
        const std::vector<Sample<bool>> inputs(c.inputs.begin(), c.inputs.end());
        EXPECT_EQ(firings(run(c.sf, inputs).outputs), c.fired) << c.what;
    }
}

TEST(Edge, ReadsThePreviousInputFirst)
{
    // Reading output 1 needs both input 0 and input 1. The message is "first", which shows the
    // previous input is read before the current one.
    const auto r = run(velm::edge(), {Cell<bool>::failed(Failure("first")), Cell<bool>::failed(Failure("second"))});
    EXPECT_EQ(messageOf([&] { r.outputs[1].get(); }), "first");
}

TEST(EdgeTag, FiresLikeEdgeWithItsPayload)
{
    // Sample 0 is true, so it is no rise; sample 1 is false and sample 2 true, so only sample 2
    // fires, carrying the payload "up".
    const auto r = run(velm::edgeTag(std::string("up")), {Sample<bool>(true), false, true, true});
    EXPECT_EQ(firings(r.outputs), std::vector<std::size_t>{2});
    EXPECT_EQ(r.outputs[2].get().payload().get(), "up");
}

TEST(EdgeBy, GivesTheTestThePreviousAndTheCurrentSample)
{
    auto seen = std::make_shared<std::vector<std::pair<int, int>>>();
    // The initial previous value is 10, so sample 0 is compared with it. (10, 12) gives Event 2,
    // (12, 11) gives nothing, and (11, 15) gives Event 4.
    const auto rising = velm::edgeBy(
        [seen](int previous, int current) -> std::optional<int> {
            seen->emplace_back(previous, current);
            if (current > previous)
                return current - previous;
            return std::nullopt;
        },
        10);
    const auto r = run(rising, {Sample<int>(12), 11, 15});
    EXPECT_EQ(valuesOf(r.outputs), (std::vector<Event<int>>{Event(2), NoEvent, Event(4)}));
    EXPECT_EQ(*seen, (std::vector<std::pair<int, int>>{{10, 12}, {12, 11}, {11, 15}}));
}

TEST(EdgeBy, StoresPendingInputsUnreadAndComputesWhenRead)
{
    const CountedInput counted;
    // Running stores both pending inputs without computing them. Reading output 1 computes input 0
    // and input 1 once each, giving the count of 2.
    const auto r = run(velm::edge(), {counted.of(false), counted.of(true)});
    EXPECT_EQ(*counted.reads, 0);
    EXPECT_TRUE(r.outputs[1].get().occurs());
    EXPECT_EQ(*counted.reads, 2);
}

TEST(EdgeJust, FiresWhereAnEmptyInputGetsAValue)
{
    using Opt = std::optional<int>;
    struct Case {
        const char* what;
        std::vector<Opt> inputs;
        std::vector<Event<int>> expected;
    };
    // A value already present at sample 0 is no edge, and 1 to 2 is no edge either; only the
    // nullopt to 3 change at sample 3 fires.
    const std::vector<Case> cases{
        {"a value at sample 0 is no edge", {1, 2, std::nullopt, 3}, {NoEvent, NoEvent, NoEvent, Event(3)}},
        {"empty, then a value", {std::nullopt, 5, 6}, {NoEvent, Event(5), NoEvent}},
    };
    for (const Case& c : cases) {
        const std::vector<Sample<Opt>> inputs(c.inputs.begin(), c.inputs.end());
        EXPECT_EQ(valuesOf(run(velm::edgeJust<int>(), inputs).outputs), c.expected) << c.what;
    }
    // The current input is read at sample 0 as at every other sample.
    const auto r = run(velm::edgeJust<int>(), {Cell<Opt>::failed(Failure("input"))});
    // Sample 0 has no previous value, yet reading its output still reads the current input, which
    // stops with "input".
    EXPECT_EQ(messageOf([&] { r.outputs[0].get(); }), "input");
}

// ---------------------------------------------------------------------------------------
// once, hold, trackAndHold

TEST(Once, PassesOnlyTheFirstEvent)
{
    struct Case {
        const char* what;
        std::vector<Sample<Event<int>>> inputs;
        std::vector<Event<int>> expected;
    };
    // In both cases only the first occurrence passes. The last node is sfNever's, so once stops
    // doing work after it fires.
    const std::vector<Case> cases{
        {"event at sample 0", {ev(1), ev(2)}, {Event(1), NoEvent}},
        {"event later", {none<int>(), ev(3), ev(4), none<int>()}, {NoEvent, Event(3), NoEvent, NoEvent}},
    };
    for (const Case& c : cases) {
        const auto r = run(velm::once<int>(), c.inputs);
        EXPECT_EQ(valuesOf(r.outputs), c.expected) << c.what;
        EXPECT_EQ(r.nodes.back(), (velm::sfNever<Event<int>, int>())) << c.what;
    }
}

TEST(Hold, OutputsTheLatestPayload)
{
    struct Case {
        const char* what;
        SF<Event<int>, int> sf;
        std::vector<Sample<Event<int>>> inputs;
        std::vector<int> expected;
    };
    // hold shows an event at its own sample. holdCont keeps its initial 3 at sample 0 despite
    // Event 9 there, and shows 4 only at sample 2.
    const std::vector<Case> cases{
        {"event at sample 0 shows at once", velm::hold(0), {ev(5), none<int>(), ev(7)}, {5, 5, 7}},
        {"no event keeps the initial value", velm::hold(4), {none<int>(), none<int>()}, {4, 4}},
        {"events at consecutive samples", velm::hold(0), {none<int>(), ev(1), ev(2), ev(3), none<int>()},
         {0, 1, 2, 3, 3}},
        {"holdCont ignores the event of its own sample 0", velm::holdCont(3), {ev(9), none<int>(), ev(4)}, {3, 3, 4}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valuesOf(run(c.sf, c.inputs).outputs), c.expected) << c.what;
}

TEST(Hold, ReusesOneNodeWhileNoEventOccurs)
{
    // Samples 1 to 3 carry no event, so the same node is returned each time instead of a new one
    // being built.
    const auto r = run(velm::hold(0), {ev(1), none<int>(), none<int>(), none<int>()});
    EXPECT_EQ(r.nodes[1], r.nodes[2]);
    EXPECT_EQ(r.nodes[2], r.nodes[3]);
}

TEST(TrackAndHold, HoldsTheLatestPresentValue)
{
    using Opt = std::optional<int>;
    const std::vector<Sample<Opt>> later{Opt(), Opt(2), Opt(), Opt(5)};
    // Before any value arrives the initial 0 is shown, and after that the latest present value,
    // giving 0, 2, 2, 5.
    EXPECT_EQ(valuesOf(run(velm::trackAndHold(0), later).outputs), (std::vector<int>{0, 2, 2, 5}));
    const std::vector<Sample<Opt>> first{Opt(8), Opt()};
    // A value present at sample 0 replaces the initial value at once.
    EXPECT_EQ(valuesOf(run(velm::trackAndHold(0), first).outputs), (std::vector<int>{8, 8}));
}

// ---------------------------------------------------------------------------------------
// accumBy, accum, accumFilter

TEST(AccumBy, OutputsEachNewStateAtItsEvent)
{
    // Starting from 10: 10 + 1 = 11 at sample 0, nothing at sample 1, and 11 + 2 = 13 at sample 2.
    const auto sum = velm::accumBy<int>([](int s, int a) { return s + a; }, 10);
    const auto r = run(sum, {ev(1), none<int>(), ev(2)});
    EXPECT_EQ(valuesOf(r.outputs), (std::vector<Event<int>>{Event(11), NoEvent, Event(13)}));

    // State first, payload second.
    const auto record = velm::accumBy<char>([](const std::string& s, char a) { return s + a; }, std::string("<"));
    // Starting from "<": "<" + 'a' = "<a", then "<a" + 'b' = "<ab".
    EXPECT_EQ(valuesOf(run(record, {ev('a'), ev('b')}).outputs),
              (std::vector<Event<std::string>>{Event(std::string("<a")), Event(std::string("<ab"))}));
}

TEST(AccumBy, DefersItsStepOnAPendingInputEvent)
{
    const auto sum = velm::accumBy<int>([](int s, int a) { return s + a; }, 0);
    const CountedInput counted;
    // sfTF does not compute the pending input; reading the output does, and the count becomes 1.
    const StepResult<Event<int>, Event<int>> r0 = sum.sfTF(counted.of(Event(1)));
    EXPECT_EQ(*counted.reads, 0);
    EXPECT_EQ(r0.output.get(), Event(1));
    // The step leaves the second input pending and the count stays 1. Reading r1 computes it,
    // giving 0 + 1 + 2 = 3 and a count of 2.
    const StepResult<Event<int>, Event<int>> r1 = r0.node.get()->sfTFStep(0.1, counted.of(Event(2)));
    EXPECT_EQ(*counted.reads, 1);
    EXPECT_EQ(r1.output.get(), Event(3));
    EXPECT_EQ(*counted.reads, 2);
}

TEST(AccumBy, AnErrorFromTheFunctionStopsOnlyWhereTheStateIsRead)
{
    // usrErr stops with a message built as "Test.accumBy: negative".
    const auto failing = velm::accumBy<int>(
        [](int s, int a) {
            if (a < 0)
                velm::usrErr("Test", "accumBy", "negative");
            return s + a;
        },
        0);
    // With -1 at sample 0 the failure sits in the state. The output still occurs, and only reading
    // its payload stops.
    const auto r = run(failing, {ev(-1), none<int>()});
    EXPECT_TRUE(r.outputs[0].get().occurs());
    EXPECT_EQ(messageOf([&] { r.outputs[0].get().payload().get(); }), "Test.accumBy: negative");
}

TEST(Accum, AppliesEachEventsFunction)
{
    using Change = std::function<int(int)>;
    // Starting from 3: the first function gives 3 * 2 = 6, and at sample 2 the second gives 6 - 1
    // = 5.
    const std::vector<Sample<Event<Change>>> inputs{ev(Change([](int s) { return s * 2; })), none<Change>(),
                                                    ev(Change([](int s) { return s - 1; }))};
    EXPECT_EQ(valuesOf(run(velm::accum(3), inputs).outputs), (std::vector<Event<int>>{Event(6), NoEvent, Event(5)}));
}

TEST(AccumFilter, KeepsTheStateAndOutputsOnlyWhatTheFunctionGives)
{
    // (c + a, nothing) when c + a is odd, (c + a, c + a) otherwise.
    const auto evens = velm::accumFilter<int>(
        [](int c, int a) {
            const int s = c + a;
            return std::pair{s, s % 2 != 0 ? std::optional<int>() : std::optional<int>(s)};
        },
        0);
    // 0 + 1 = 1 is odd and gives nothing, though the state becomes 1; 1 + 1 = 2 is even and fires.
    // In the second run 1 gives nothing, there is no event, 1 + 2 = 3 gives nothing, and 3 + 1 = 4
    // fires.
    EXPECT_EQ(valuesOf(run(evens, {ev(1), ev(1)}).outputs), (std::vector<Event<int>>{NoEvent, Event(2)}));
    EXPECT_EQ(valuesOf(run(evens, {ev(1), none<int>(), ev(2), ev(1)}).outputs),
              (std::vector<Event<int>>{NoEvent, NoEvent, NoEvent, Event(4)}));
}

TEST(AccumFilter, AnErrorFromTheFunctionStopsTheStep)
{
    const auto failing = velm::accumFilter<int>(
        [](int, int) -> std::pair<int, std::optional<int>> { velm::usrErr("Test", "accumFilter", "stop"); }, 0);
    const StepResult<Event<int>, Event<int>> r = failing.sfTF(none<int>());
    // Here the stop comes out of sfTFStep itself, not out of a later read of the output.
    EXPECT_EQ(messageOf([&] { r.node.get()->sfTFStep(0.1, ev(1)); }), "Test.accumFilter: stop");
}

} // namespace
