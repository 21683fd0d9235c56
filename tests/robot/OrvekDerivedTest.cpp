/*
 * Tests the signal functions orvek derives from robot inputs: edges of the stuck flag,
 * battery-status events, key-down events, system time and named range-finder directions. Reading
 * is a plain record, and its trait specializations just return its fields, so each test sets one
 * field per sample. eventsOf drives a signal function over a list of readings, the first through
 * sfTF and each later one through the previous result's node with a step of 0.1 s. It turns each
 * output Event into an optional payload for comparison.
 */
#include "OrvekRobotIO.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// A robot input with one value per capability, as a test platform would supply it.
struct Reading {
    // Defaults let each helper below set only the field it tests.
    orvek::BatteryStatus battery = orvek::BSHigh;
    bool stuck = false;
    std::optional<char> key = std::nullopt;
    velm::Time time = 0.0;
};

} // namespace

// These specializations are what orvek's free functions read Reading through.
template <>
struct orvek::HasRobotStatus<Reading> {
    static BatteryStatus rsBattStat(const Reading& r) { return r.battery; }
    static bool rsIsStuck(const Reading& r) { return r.stuck; }
};

template <>
struct orvek::HasTextualConsoleInput<Reading> {
    static std::optional<char> tciKey(const Reading& r) { return r.key; }
};

template <>
struct orvek::HasSystemTime<Reading> {
    static velm::Time stSystemTime(const Reading& r) { return r.time; }
};

// A range finder that reads back the direction it was asked for.
struct Compass {};

template <>
struct orvek::HasRangeFinder<Compass> {
    // Returns the requested angle as the distance, so a test can see which angle each named
    // direction asks for.
    static Distance rfRange(const Compass&, Angle b) { return b; }
    static Distance rfMaxRange(const Compass&) { return 1.0; }
};

namespace {

using orvek::BatteryStatus;
using orvek::BSCritical;
using orvek::BSHigh;
using orvek::BSLow;

// Runs sf over the inputs with steps of 0.1 s and gives the payload of each output event
// (none for NoEvent).
template <class P>
std::vector<std::optional<P>> eventsOf(const velm::SF<Reading, velm::Event<P>>& sf, const std::vector<Reading>& inputs)
{
    std::vector<std::optional<P>> out;
    // NoEvent is recorded as nullopt, an occurrence as its payload.
    auto record = [&out](const velm::Sample<velm::Event<P>>& sample) {
        const velm::Event<P>& e = velm::readSample(sample);
        out.push_back(velm::isEvent(e) ? std::optional<P>(velm::fromEvent(e)) : std::nullopt);
    };
    // inputs.at throws std::out_of_range on an empty list.
    velm::StepResult<Reading, velm::Event<P>> r = sf.sfTF(velm::readySample(inputs.at(0)));
    record(r.output);
    for (std::size_t n = 1; n < inputs.size(); ++n) {
        // Each step continues from the node of the previous result, so state such as the last
        // sample carries forward.
        r = r.node.get()->sfTFStep(0.1, velm::readySample(inputs[n]));
        record(r.output);
    }
    return out;
}

std::vector<Reading> stuckFlags(std::initializer_list<bool> flags)
{
    std::vector<Reading> inputs;
    // Designated initializers leave every other field at its default.
    for (bool f : flags)
        inputs.push_back(Reading{.stuck = f});
    return inputs;
}

std::vector<Reading> batteries(std::initializer_list<BatteryStatus> statuses)
{
    std::vector<Reading> inputs;
    for (BatteryStatus s : statuses)
        inputs.push_back(Reading{.battery = s});
    return inputs;
}

std::vector<Reading> keys(std::initializer_list<std::optional<char>> pressed)
{
    std::vector<Reading> inputs;
    for (const auto& k : pressed)
        inputs.push_back(Reading{.key = k});
    return inputs;
}

// Shorthands so the expected vectors read as rows of unit and none.
const std::optional<velm::Unit> unit = velm::Unit{};
const std::nullopt_t none = std::nullopt;

TEST(OrvekDerived, StuckFiresOnceWhenTheFlagRisesAndNeverAtTheFirstSample)
{
    using Units = std::vector<std::optional<velm::Unit>>;
    // First sample false gives nothing; the rise at the third sample fires, the held true at the
    // fourth does not, and the rise at the sixth fires again.
    EXPECT_EQ(eventsOf(orvek::rsStuck<Reading>(), stuckFlags({false, false, true, true, false, true})),
              (Units{none, none, unit, none, none, unit}));
    // true at the first sample is no edge; only the false-to-true at the fourth sample fires.
    EXPECT_EQ(eventsOf(orvek::rsStuck<Reading>(), stuckFlags({true, true, false, true})),
              (Units{none, none, none, unit}));
}

TEST(OrvekDerived, BatteryEventsFollowTheStatus)
{
    using Statuses = std::vector<std::optional<BatteryStatus>>;
    using Units = std::vector<std::optional<velm::Unit>>;
    const auto run = batteries({BSHigh, BSLow, BSLow, BSCritical, BSHigh});
    // The change event carries the new status; a repeated BSLow gives none.
    EXPECT_EQ(eventsOf(orvek::rsBattStatChanged<Reading>(), run), (Statuses{none, BSLow, none, BSCritical, BSHigh}));
    EXPECT_EQ(eventsOf(orvek::rsBattStatLow<Reading>(), run), (Units{none, unit, none, none, none}));
    EXPECT_EQ(eventsOf(orvek::rsBattStatCritical<Reading>(), run), (Units{none, none, none, unit, none}));

    // The status before the first sample counts as BSHigh for a change, but a low or
    // critical status that is already there at the first sample is no edge.
    const auto critical = batteries({BSCritical, BSLow});
    EXPECT_EQ(eventsOf(orvek::rsBattStatChanged<Reading>(), critical), (Statuses{BSCritical, BSLow}));
    EXPECT_EQ(eventsOf(orvek::rsBattStatCritical<Reading>(), critical), (Units{none, none}));
    // Going from critical to low counts as an edge into low at the second sample.
    EXPECT_EQ(eventsOf(orvek::rsBattStatLow<Reading>(), critical), (Units{none, unit}));
}

TEST(OrvekDerived, KeyDownAndNewKeyDown)
{
    using Keys = std::vector<std::optional<char>>;
    const auto run = keys({none, 'a', 'b', none, 'b'});
    // tciKeyDown fires only when a key follows no key: 'a' after none fires, 'b' straight after
    // 'a' does not, and 'b' after none fires.
    EXPECT_EQ(eventsOf(orvek::tciKeyDown<Reading>(), run), (Keys{none, 'a', none, none, 'b'}));
    // tciNewKeyDown fires on any change to a present key, so 'b' after 'a' fires too.
    EXPECT_EQ(eventsOf(orvek::tciNewKeyDown<Reading>(none), run), (Keys{none, 'a', 'b', none, 'b'}));

    // The argument serves as the key before the first sample, so 'a' held from the start is not
    // new but 'b' is.
    EXPECT_EQ(eventsOf(orvek::tciNewKeyDown<Reading>('a'), keys({'a', 'a'})), (Keys{none, none}));
    EXPECT_EQ(eventsOf(orvek::tciNewKeyDown<Reading>('a'), keys({'b', 'b'})), (Keys{'b', none}));
    EXPECT_EQ(eventsOf(orvek::tciKeyDown<Reading>(), keys({'a', 'a'})), (Keys{none, none}));
}

TEST(OrvekDerived, SystemTimeIsTheInputsTimeFromTheFirstSampleOn)
{
    const velm::SF<Reading, velm::Time> sf = orvek::systemTime<Reading>();
    auto r = sf.sfTF(velm::readySample(Reading{.time = 2.5}));
    // The output is the input's own time at the very first sample, with no offset or delay.
    EXPECT_EQ(velm::readSample(r.output), 2.5);
    r = r.node.get()->sfTFStep(0.1, velm::readySample(Reading{.time = 7.0}));
    EXPECT_EQ(velm::readSample(r.output), 7.0);
}

TEST(OrvekDerived, NamedDirectionsAskTheirAngle)
{
    const Compass c;
    // Expected angles are 0 for front, pi for back, and plus or minus pi/2 for left and right.
    EXPECT_EQ(orvek::rfFront(c), 0.0);
    EXPECT_EQ(orvek::rfBack(c), 3.141592653589793);
    EXPECT_EQ(orvek::rfLeft(c), 1.5707963267948966);
    EXPECT_EQ(orvek::rfRight(c), -1.5707963267948966);
}

} // namespace
