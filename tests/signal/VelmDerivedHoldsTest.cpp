// The derived holds: provided, the delayed holds and accumulators, count and fby.
#include "VelmDerived.h"
#include "SignalRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using velm::Event;
using velm::NoEvent;

using testsupport::outputsOf;

// ---------------------------------------------------------------------------------------
// provided

TEST(VelmDerivedProvided, RunsTheSignalFunctionOfTheConditionAndRestartsItAtEachChange)
{
    // Its output depends only on the sign of the input, so the condition is true for 1 and false
    // for -1 and 0.
    const auto positive = [](double x) { return x > 0.0; };
    struct Case {
        const char* what;
        std::vector<double> inputs;
        std::vector<double> expected;
    };
    // The cases are traced at a step of 0.5. For 1, 1, -1, 1 the true branch gives local times 0
    // and 0.5, the false branch gives -1, and then the true branch starts again at 0 rather than
    // resuming at 1.0.
    const std::vector<Case> cases{
        {"local time restarts when the condition holds again", {1, 1, -1, 1}, {0.0, 0.5, -1.0, 0.0}},
        {"false at sample 0", {-1, -1, 1, 1, 1}, {-1.0, -1.0, 0.0, 0.5, 1.0}},
        {"a change at every sample", {1, -1, 1, -1}, {0.0, -1.0, 0.0, -1.0}},
    };
    // The same signal function serves all three cases. Each case's first output follows whichever
    // branch the condition picks at sample 0.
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
    // The output at each sample is the value held before that sample's event. An event at sample 0
    // is therefore still hidden behind the initial 0, and events at consecutive samples show up
    // one sample apart.
    for (const Case& c : cases)
        EXPECT_EQ(outputsOf(velm::dHold(0), c.inputs, 0.1), c.expected) << c.what;
}

TEST(VelmDerivedHolds, DTrackAndHoldShowsTheLatestPresentValueFromTheNextSample)
{
    // An empty optional leaves the held value unchanged, both at sample 0, where the initial 0
    // stays, and at sample 3, where 4 stays.
    const std::vector<std::optional<int>> inputs{std::nullopt, 3, 4, std::nullopt};
    EXPECT_EQ(outputsOf(velm::dTrackAndHold(0), inputs, 0.1), (std::vector<int>{0, 0, 3, 4}));
}

TEST(VelmDerivedHolds, AccumulatorsHoldTheirStateNowOrOneSampleLate)
{
    using Update = std::function<int(int)>;
    const Update plusOne = [](int x) { return x + 1; };
    const Update twice = [](int x) { return 2 * x; };
    // One event list drives both accumulators, so the two expected rows differ only by the
    // one-sample delay.
    const std::vector<Event<Update>> updates{Event(plusOne), NoEvent, Event(plusOne), Event(twice)};
    // accumHold applies each update at its own sample: 1+1 = 2, held at 2, then 2+1 = 3, then 3*2
    // = 6. dAccumHold outputs the state from before the current sample's update: 1, 2, 2, 3.
    EXPECT_EQ(outputsOf(velm::accumHold(1), updates, 0.1), (std::vector<int>{2, 2, 3, 6}));
    EXPECT_EQ(outputsOf(velm::dAccumHold(1), updates, 0.1), (std::vector<int>{1, 2, 2, 3}));

    const auto minus = [](int state, int x) { return state - x; };
    const std::vector<Event<int>> amounts{NoEvent, Event(3), Event(4)};
    // The payload is folded into the state as state minus payload: 10, then 10-3 = 7, then 7-4 =
    // 3. The delayed form shows each result one sample late.
    EXPECT_EQ(outputsOf(velm::accumHoldBy<int>(minus, 10), amounts, 0.1), (std::vector<int>{10, 7, 3}));
    EXPECT_EQ(outputsOf(velm::dAccumHoldBy<int>(minus, 10), amounts, 0.1), (std::vector<int>{10, 10, 7}));
}

TEST(VelmDerivedHolds, CountNumbersTheInputEvents)
{
    const std::vector<Event<std::string>> inputs{NoEvent, Event(std::string("x")), NoEvent, Event(std::string("y"))};
    // The string payloads are ignored. An event comes out only at samples that have an input
    // event, and the events are numbered from 1.
    EXPECT_EQ(outputsOf(velm::count<std::string>(), inputs, 0.1),
              (std::vector<Event<int>>{NoEvent, Event(1), NoEvent, Event(2)}));
}

TEST(VelmDerivedHolds, CountWrapsAroundPastTheLargestValueOfItsType)
{
    // With 129 events in a row the int8_t counter reaches 127 at sample 126. It then wraps to -128
    // at sample 127 and to -127 at sample 128.
    const std::vector<Event<int>> inputs(129, Event(0));
    const std::vector<Event<std::int8_t>> counts = outputsOf(velm::count<int, std::int8_t>(), inputs, 0.1);
    EXPECT_EQ(counts.at(126).payload().get(), 127);
    EXPECT_EQ(counts.at(127).payload().get(), -128);
    EXPECT_EQ(counts.at(128).payload().get(), -127);
}

// ---------------------------------------------------------------------------------------
// fby

TEST(VelmDerivedFby, ShowsTheSignalFunctionOneSampleLate)
{
    // Sample 0 shows the initial value, and each later sample shows the wrapped function's output
    // from the sample before. With a step of 0.25 the local time reads 0, 0.25, 0.5 at samples 1
    // to 3.
    EXPECT_EQ(outputsOf(velm::fby(0, velm::identity<int>()), {5, 6, 7}, 0.1), (std::vector<int>{0, 5, 6}));
    // The signal function runs from sample 0: its local time is one sample behind.
    EXPECT_EQ(outputsOf(velm::fby(-1.0, velm::localTime<int>()), {0, 0, 0, 0}, 0.25),
              (std::vector<double>{-1.0, 0.0, 0.25, 0.5}));
}

} // namespace
