/*
 * Checks velm's derived signal functions by running each one over a short list of inputs at a
 * fixed time step and comparing the outputs sample by sample. outputsOf drives most cases.
 * lastNodeOf repeats the same start-then-step walk by hand so a test can check what kind of node a
 * function ends as. occurrences cuts an event list down to (sample index, payload) pairs, so event
 * tests compare only where and with what events fire. Most groups are tables of cases whose
 * description is streamed into the failure message.
 */
#include "VelmDerived.h"
#include "VelmVector2.h"
#include "FailureMessage.h"
#include "SignalRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using velm::Event;
using velm::Failure;
using velm::NoEvent;
using velm::Sample;
using velm::SF;
using velm::SFNodeTag;
using velm::StepResult;
using velm::TimeStep;
using velm::Vector2;

using testsupport::outputsOf;

// The tag of the node after the last of the inputs.
template <class A, class B>
SFNodeTag lastNodeOf(const SF<A, B>& sf, const std::vector<A>& inputs, TimeStep dt)
{
    // sfTF starts the function on the first input and gives the first node; inputs.at(0) throws on
    // an empty list, so at least one input is needed.
    StepResult<A, B> r = sf.sfTF(velm::readySample<A>(inputs.at(0)));
    // Each later input steps the node from the step before, with the same dt between every pair of
    // samples; with one input the loop does not run and the start's node is examined.
    for (std::size_t i = 1; i < inputs.size(); ++i)
        r = r.node.get()->sfTFStep(dt, velm::readySample<A>(inputs[i]));
    return r.node.get()->tag();
}

using testsupport::messageOf;

// 0, 1, 2, ... as inputs.
std::vector<int> counting(int n)
{
    // For n of zero or less the loop never runs and the list is empty.
    std::vector<int> xs;
    for (int i = 0; i < n; ++i)
        xs.push_back(i);
    return xs;
}

// The samples at which events occur, with their payloads.
template <class T>
std::vector<std::pair<std::size_t, T>> occurrences(const std::vector<Event<T>>& es)
{
    std::vector<std::pair<std::size_t, T>> found;
    // The index i is the sample number; payload().get() reads the payload, so an event whose
    // payload is an error value stops here.
    for (std::size_t i = 0; i < es.size(); ++i)
        if (es[i].occurs())
            found.emplace_back(i, es[i].payload().get());
    return found;
}

using Occurrences = std::vector<std::pair<std::size_t, int>>;
// NaN serves as a delay and a period to cover the case where every comparison with the value is
// false.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------------------
// impulseIntegral

using Impulses = std::pair<double, Event<double>>;

TEST(VelmDerivedImpulseIntegral, IntegralLagsImpulsesCountAtOnce)
{
    const std::vector<Impulses> inputs = {
        {2.0, Event(1.0)},
        {2.0, NoEvent},
        {2.0, Event(3.0)},
        {2.0, NoEvent},
    };
    // With dt 0.5 the continuous 2.0 adds 1.0 per step from sample 1 on, and each impulse adds at
    // its own sample: 1, 1 + 1, 2 + 1 + 3, 6 + 1.
    EXPECT_EQ(outputsOf(velm::impulseIntegral<double>(), inputs, 0.5), (std::vector<double>{1.0, 2.0, 6.0, 7.0}));
}

TEST(VelmDerivedImpulseIntegral, ContinuousPartUsesThePreviousSample)
{
    // The continuous input changes at sample 1; the integral sees it from sample 2 on.
    const std::vector<Impulses> inputs = {{1.0, NoEvent}, {10.0, NoEvent}, {10.0, NoEvent}, {0.0, Event(-0.5)}};
    // dt 0.25: 0, then 1.0 × 0.25 = 0.25, then 0.25 + 10 × 0.25 = 2.75, then 2.75 + 2.5 − 0.5 =
    // 4.75.
    EXPECT_EQ(outputsOf(velm::impulseIntegral<double>(), inputs, 0.25), (std::vector<double>{0.0, 0.25, 2.75, 4.75}));
}

TEST(VelmDerivedImpulseIntegral, OverVectors)
{
    using V = Vector2<double>;
    const std::vector<std::pair<V, Event<V>>> inputs = {
        {V(1.0, 0.0), NoEvent},
        {V(1.0, 0.0), Event(V(0.0, 2.0))},
        {V(0.0, 0.0), Event(V(-1.0, 0.0))},
    };
    const std::vector<V> got = outputsOf(velm::impulseIntegral<V>(), inputs, 0.5);
    // Sample 1 adds (1,0) × 0.5 and the impulse (0,2); sample 2 adds the previous (1,0) × 0.5
    // again and the impulse (−1,0), giving (0,2).
    EXPECT_EQ(got, (std::vector<V>{V(0.0, 0.0), V(0.5, 2.0), V(0.0, 2.0)}));
}

// The impulses are summed one at a time, left to right: the rounding shows it.
TEST(VelmDerivedImpulseIntegral, SumsInTheirOrder)
{
    const std::vector<Impulses> inputs = {{0.1, Event(1.0e16)}, {0.0, Event(1.0)}, {0.0, Event(1.0)}};
    const std::vector<double> got = outputsOf(velm::impulseIntegral<double>(), inputs, 1.0);
    // At sample 0 only the impulse counts, since the continuous part enters a sample later.
    EXPECT_EQ(got.at(0), 1.0e16);
    // (1e16 + 1) rounds to 1e16, then + 1 again: the sum of the impulses is 1e16 exactly.
    EXPECT_EQ(got.at(2), 0.1 + 1.0e16);
}

// Inside a loop the continuous input is the fed-back output of the same sample: the
// integral reads it only a sample later, so the loop is well founded.
TEST(VelmDerivedImpulseIntegral, ClosesAFeedbackLoop)
{
    // v = impulseIntegral (-v, impulses): v(n) = v(n-1) - dt v(n-1) + impulse(n).
    const auto swapped = velm::arrCells([](const Sample<std::pair<Event<double>, double>>& x) {
        // The loop hands in (event, fed-back value); impulseIntegral wants (continuous, event), so
        // the pair is swapped.
        return Sample<std::pair<double, Event<double>>>{x.second, x.first};
    });
    // first applies the negation to the fed-back value only and leaves the event as it is.
    const auto negate = velm::first<Event<double>>(velm::arr([](double v) { return -v; }));
    // fanout of two identities makes one copy the output and the other the value fed back.
    const auto dup = velm::fanout(velm::identity<double>(), velm::identity<double>());
    const auto body =
        velm::andThen(velm::andThen(swapped, negate), velm::andThen(velm::impulseIntegral<double>(), dup));
    const SF<Event<double>, double> decay = velm::loop(body);
    const std::vector<Event<double>> inputs = {Event(1.0), NoEvent, NoEvent, Event(2.0)};
    // dt 0.5: 1.0, then 1 − 0.5 × 1 = 0.5, then 0.5 − 0.25 = 0.25, then 0.25 − 0.125 + 2 = 2.125.
    EXPECT_EQ(outputsOf(decay, inputs, 0.5), (std::vector<double>{1.0, 0.5, 0.25, 2.125}));
}

// ---------------------------------------------------------------------------------------
// snap, snapAfter, sample

TEST(VelmDerivedSamplers, SnapCarriesTheFirstInputAndEndsAsSfNever)
{
    // snap fires once, at sample 0, carrying that sample's input; inputs 5 and 6 are never taken.
    EXPECT_EQ(occurrences(outputsOf(velm::snap<int>(), {4, 5, 6}, 0.1)), (Occurrences{{0, 4}}));
    // Already after the first sample the node is a constant one.
    EXPECT_EQ(lastNodeOf(velm::snap<int>(), {4}, 0.1), SFNodeTag::SFConst);
}

TEST(VelmDerivedSamplers, SnapAfterFiresOnceWhereAfterWould)
{
    struct Case {
        const char* what;
        double delay;
        TimeStep dt;
        Occurrences expected;
    };
    // Each case's payload is the input at the firing sample, 100 plus its index; an empty list
    // means no event at all.
    const std::vector<Case> cases{
        {"zero delay: sample 0", 0.0, 0.25, {{0, 100}}},
        {"negative delay: sample 0", -1.0, 0.25, {{0, 100}}},
        {"1.0 s in steps of 0.25 s: sample 4", 1.0, 0.25, {{4, 104}}},
        {"0.3 s in steps of 0.1 s: the running sum 0.30000000000000004 reaches it at sample 3", 0.3, 0.1, {{3, 103}}},
        {"a delay that is not a number: never", nan, 0.25, {}},
    };
    std::vector<int> inputs = counting(10);
    // Adding 100 keeps payloads apart from sample indices while still showing which sample fired.
    for (int& x : inputs)
        x += 100;
    for (const Case& c : cases)
        EXPECT_EQ(occurrences(outputsOf(velm::snapAfter<int>(c.delay), inputs, c.dt)), c.expected) << c.what;
    // 1.0 s at 0.25 s fires at sample 4, the last of five inputs, after which the node is
    // constant.
    EXPECT_EQ(lastNodeOf(velm::snapAfter<int>(1.0), counting(5), 0.25), SFNodeTag::SFConst);
}

TEST(VelmDerivedSamplers, SampleTagsTheEventsOfRepeatedlyWithTheInput)
{
    // Period 0.5 at dt 0.25 fires every second sample, each event tagged with that sample's input.
    EXPECT_EQ(occurrences(outputsOf(velm::sample<int>(0.5), counting(7), 0.25)), (Occurrences{{2, 2}, {4, 4}, {6, 6}}));
    // A step that passes several periods gives one event.
    EXPECT_EQ(occurrences(outputsOf(velm::sample<int>(0.1), counting(3), 0.35)), (Occurrences{{1, 1}, {2, 2}}));
    // Zero, negative and NaN periods stop when the function is built, and the message names
    // repeatedly rather than sample.
    for (const double period : {0.0, -1.0, nan})
        EXPECT_EQ(messageOf([&] { velm::sample<int>(period); }), "Velm.repeatedly: Non-positive period.") << period;
}

TEST(VelmDerivedSamplers, AnInputThatIsAnErrorValueIsReadOnlyWithItsEvent)
{
    const auto bad = Sample<int>(velm::Cell<int>::failed(Failure("bad input")));
    // Starting on a failed input neither fires nor reads that input, so the start itself raises
    // nothing.
    const StepResult<int, Event<int>> start = velm::sample<int>(1.0).sfTF(bad);
    EXPECT_FALSE(start.output.get().occurs());
    // A 1.0 s step reaches the period; the event fires and carries the failed input as its payload
    // unread.
    const StepResult<int, Event<int>> fired = start.node.get()->sfTFStep(1.0, bad);
    ASSERT_TRUE(fired.output.get().occurs());
    // Only reading the payload raises the input's report.
    EXPECT_EQ(messageOf([&] { fired.output.get().payload().get(); }), "bad input");
}

// ---------------------------------------------------------------------------------------
// recur

TEST(VelmDerivedRecur, RestartsTheEventSourceAtEachEvent)
{
    const auto every = velm::recur(velm::after<int>(1.0, 7));
    // after fires at 1.0 s, sample 4 at dt 0.25; recur restarts it there, so it fires again at
    // samples 8 and 12.
    EXPECT_EQ(occurrences(outputsOf(every, counting(14), 0.25)), (Occurrences{{4, 7}, {8, 7}, {12, 7}}));
}

TEST(VelmDerivedRecur, CountsTimeFromThePreviousEvent)
{
    // Time steps 0.4, 0.4, 0.4 ...: after 1.0 fires at 1.2, then 0.4 * 3 after it again.
    const auto every = velm::recur(velm::after<int>(1.0, 1));
    EXPECT_EQ(occurrences(outputsOf(every, counting(8), 0.4)), (Occurrences{{3, 1}, {6, 1}}));
}

TEST(VelmDerivedRecur, ASourceThatFiresAtItsFirstSampleFiresOnce)
{
    // A source that fires at once fires only at sample 0; recur does not restart it into firing at
    // every sample.
    EXPECT_EQ(occurrences(outputsOf(velm::recur(velm::now<int>(3)), counting(4), 0.1)), (Occurrences{{0, 3}}));
    EXPECT_EQ(occurrences(outputsOf(velm::recur(velm::after<int>(0.0, 3)), counting(4), 0.1)), (Occurrences{{0, 3}}));
}

// ---------------------------------------------------------------------------------------
// provided

TEST(VelmDerivedProvided, RunsTheSignalFunctionOfTheConditionAndRestartsItAtEachChange)
{
    const auto positive = [](double x) { return x > 0.0; };
    struct Case {
        const char* what;
        std::vector<double> inputs;
        std::vector<double> expected;
    };
    // dt 0.5: while x > 0 localTime runs from 0, restarting each time the condition turns true
    // again; otherwise the output is −1.
    const std::vector<Case> cases{
        {"local time restarts when the condition holds again", {1, 1, -1, 1}, {0.0, 0.5, -1.0, 0.0}},
        {"false at sample 0", {-1, -1, 1, 1, 1}, {-1.0, -1.0, 0.0, 0.5, 1.0}},
        {"a change at every sample", {1, -1, 1, -1}, {0.0, -1.0, 0.0, -1.0}},
    };
    const auto sf = velm::provided(positive, velm::localTime<double>(), velm::constant<double>(-1.0));
    for (const Case& c : cases)
        EXPECT_EQ(outputsOf(sf, c.inputs, 0.5), c.expected) << c.what;
}

// ---------------------------------------------------------------------------------------
// Holds and accumulators

TEST(VelmDerivedHolds, DHoldShowsEachEventFromTheNextSample)
{
    struct Case {
        const char* what;
        std::vector<Event<int>> inputs;
        std::vector<int> expected;
    };
    const std::vector<Case> cases{
        {"events at samples 1 and 3", {NoEvent, Event(5), NoEvent, Event(7), NoEvent}, {0, 0, 5, 5, 7}},
        {"an event at sample 0", {Event(5), NoEvent}, {0, 5}},
        {"events at consecutive samples", {Event(1), Event(2), Event(3), NoEvent}, {0, 1, 2, 3}},
    };
    // dHold starts at 0 and shows each event's value one sample after it occurs.
    for (const Case& c : cases)
        EXPECT_EQ(outputsOf(velm::dHold(0), c.inputs, 0.1), c.expected) << c.what;
}

TEST(VelmDerivedHolds, DTrackAndHoldShowsTheLatestPresentValueFromTheNextSample)
{
    const std::vector<std::optional<int>> inputs{std::nullopt, 3, 4, std::nullopt};
    // nullopt leaves the held value alone; 3 and 4 each appear one sample late.
    EXPECT_EQ(outputsOf(velm::dTrackAndHold(0), inputs, 0.1), (std::vector<int>{0, 0, 3, 4}));
}

TEST(VelmDerivedHolds, AccumulatorsHoldTheirStateNowOrOneSampleLate)
{
    using Update = std::function<int(int)>;
    const Update plusOne = [](int x) { return x + 1; };
    const Update twice = [](int x) { return 2 * x; };
    const std::vector<Event<Update>> updates{Event(plusOne), NoEvent, Event(plusOne), Event(twice)};
    // accumHold applies each update at its own sample: 1 + 1 = 2, held, 2 + 1 = 3, 3 × 2 = 6.
    EXPECT_EQ(outputsOf(velm::accumHold(1), updates, 0.1), (std::vector<int>{2, 2, 3, 6}));
    // dAccumHold shows the same states one sample later, starting from the initial 1.
    EXPECT_EQ(outputsOf(velm::dAccumHold(1), updates, 0.1), (std::vector<int>{1, 2, 2, 3}));

    // The state is the first argument and the event's payload the second.
    const auto minus = [](int state, int x) { return state - x; };
    const std::vector<Event<int>> amounts{NoEvent, Event(3), Event(4)};
    // 10, then 10 − 3 = 7, then 7 − 4 = 3; the delayed form shows 10, 10, 7.
    EXPECT_EQ(outputsOf(velm::accumHoldBy<int>(minus, 10), amounts, 0.1), (std::vector<int>{10, 7, 3}));
    EXPECT_EQ(outputsOf(velm::dAccumHoldBy<int>(minus, 10), amounts, 0.1), (std::vector<int>{10, 10, 7}));
}

TEST(VelmDerivedHolds, CountNumbersTheInputEvents)
{
    const std::vector<Event<std::string>> inputs{NoEvent, Event(std::string("x")), NoEvent, Event(std::string("y"))};
    // Samples without an input event stay without an event; events are numbered from 1.
    EXPECT_EQ(outputsOf(velm::count<std::string>(), inputs, 0.1),
              (std::vector<Event<int>>{NoEvent, Event(1), NoEvent, Event(2)}));
}

TEST(VelmDerivedHolds, CountWrapsAroundPastTheLargestValueOfItsType)
{
    // One event at every sample, so the event at sample i is number i + 1.
    const std::vector<Event<int>> inputs(129, Event(0));
    const std::vector<Event<std::int8_t>> counts = outputsOf(velm::count<int, std::int8_t>(), inputs, 0.1);
    EXPECT_EQ(counts.at(126).payload().get(), 127);
    // With std::int8_t as the count type, the 128th event gives −128 and the count goes on from
    // there.
    EXPECT_EQ(counts.at(127).payload().get(), -128);
    EXPECT_EQ(counts.at(128).payload().get(), -127);
}

// ---------------------------------------------------------------------------------------
// fby

TEST(VelmDerivedFby, ShowsTheSignalFunctionOneSampleLate)
{
    // fby shows the initial value at sample 0 and the wrapped function's output of sample n at
    // sample n + 1; below, localTime's 0, 0.25, 0.5 appear behind −1.0.
    EXPECT_EQ(outputsOf(velm::fby(0, velm::identity<int>()), {5, 6, 7}, 0.1), (std::vector<int>{0, 5, 6}));
    // The signal function runs from sample 0: its local time is one sample behind.
    EXPECT_EQ(outputsOf(velm::fby(-1.0, velm::localTime<int>()), {0, 0, 0, 0}, 0.25),
              (std::vector<double>{-1.0, 0.0, 0.25, 0.5}));
}

} // namespace
