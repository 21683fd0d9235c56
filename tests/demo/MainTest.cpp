/*
 * Tests the demo players of Main.h by running each on scripted SimbotInput sequences and comparing
 * the drive modes it outputs. `scripted` turns a sample index into an input, `run` feeds that
 * through a player with kv::runFixedStep and collects every SimbotOutput, and `describe` turns
 * drive modes into text so they compare exactly. The cases cover the first sample of every player
 * and team member, drive modes changing over time (checked by `checkTimeline` against
 * piecewise-constant expectations), and single calls of `demo::chaser`. Every case also requires
 * that soTCO never occurs.
 */
#include "Main.h"

#include "KvHeadless.h"
#include "VelmDerived.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using kv::DMBrake;
using kv::DMDiff;
using kv::DMTR;
using kv::DriveMode;
using kv::SimbotController;
using kv::SimbotInput;
using kv::SimbotOutput;
using kv::SimbotProperties;
using velm::Unit;

// Kind B's constants as KvSimulator.h lists them (0.5, 0.5, 2.0) under robot id 3; the last field
// is the wheel-speed limit, as the chaser cases show by varying it.
const SimbotProperties kindB{"SimbotB", 3, 0.5, 0.5, 2.0};
const SimbotProperties kindA{"SimbotA", 3, 0.5, 0.2, 1.0};

// The double nearest pi; the cases at exactly pi and -pi, which the players treat differently,
// rely on this exact value.
constexpr double pi = 3.141592653589793;

// Text of a drive mode, used as the comparison key so a mismatch prints readable values; 17
// significant digits give distinct text for distinct doubles, so equal strings mean equal
// alternatives and equal values.
std::string describe(const DriveMode& dm)
{
    std::ostringstream out;
    out.precision(17);
    if (std::holds_alternative<DMBrake>(dm))
        out << "DMBrake";
    else if (const auto* d = std::get_if<DMDiff>(&dm))
        out << "DMDiff " << d->dmdLWV << ' ' << d->dmdRWV;
    else {
        // Only the third alternative is left here; std::get throws std::bad_variant_access if
        // DriveMode holds anything else.
        const auto& tr = std::get<DMTR>(dm);
        out << "DMTR " << tr.dmtrTV << ' ' << tr.dmtrRV;
    }
    return out.str();
}

// The input of sample n, n = 0, 1, ...
using Script = std::function<SimbotInput(std::size_t)>;

// The signal function whose output at sample n is script(n); its own input is ignored.
velm::SF<Unit, SimbotInput> scripted(Script script)
{
    // A constant event fed to the counter fires at every sample; as the subtraction at 443 shows,
    // the count starts at 1, so script sees 0, 1, 2, ...
    const auto sampleNumbers =
        velm::andThen(velm::constant<Unit>(velm::Event<Unit>(Unit{})), velm::count<Unit, std::size_t>());
    return velm::andThen(sampleNumbers, velm::arr([script = std::move(script)](const velm::Event<std::size_t>& k) {
                             return script(velm::fromEvent(k) - 1);
                         }));
}

// A sample at heading h with the given balls, stuck or not.
SimbotInput inputAt(kv::Heading h, bool stuck, kv::BallSightings balls = {})
{
    // Only the heading, the stuck flag and the ball sightings vary between cases; every other
    // field is the same constant at every sample.
    return SimbotInput{0.0, orvek::BSHigh, stuck, kv::Position2(0.0, 0.0), h, {}, 0.0, {}, std::move(balls)};
}

// Sample ranges [from, to) in which the robot is stuck.
using StuckSpans = std::vector<std::pair<std::size_t, std::size_t>>;

// A constant heading and ball list, stuck in the given spans.
Script steady(kv::Heading h, StuckSpans stuck, kv::BallSightings balls = {})
{
    // Spans are half-open: {{1, 3}} makes samples 1 and 2 stuck and sample 3 free, so a later span
    // starting at 3 would still join it without a free sample between.
    return [=](std::size_t n) {
        bool isStuck = false;
        for (const auto& [from, to] : stuck)
            isStuck = isStuck || (from <= n && n < to);
        return inputAt(h, isStuck, balls);
    };
}

// The outputs of `samples` samples of the player on the script, with time step dt.
std::vector<SimbotOutput> run(const demo::Player& player, Script script, velm::TimeStep dt, std::size_t samples)
{
    // The callback ignores the sample index and appends, so outputs[n] is the output of sample n
    // as long as runFixedStep calls it in sample order.
    std::vector<SimbotOutput> outputs;
    kv::runFixedStep(velm::andThen(scripted(std::move(script)), player), Unit{}, dt, samples,
                     [&outputs](std::size_t, const SimbotOutput& out) { outputs.push_back(out); });
    return outputs;
}

DriveMode firstDriveMode(const demo::Player& player, const SimbotInput& input)
{
    // One sample at 0.05 s; .at(0) throws rather than reading past an empty result.
    return run(player, [input](std::size_t) { return input; }, 0.05, 1).at(0).soDM;
}

// ---------------------------------------------------------------------------------------
// Sample 0 of every player

struct FirstSample {
    const char* what;
    SimbotController player;
    SimbotProperties properties;
    SimbotInput input;
    DriveMode expected;
};

// Example: player1_1 at heading -0.0 brakes because -0.0 == 0.0, while 1e-300, the nearest nonzero
// case, already drives at 1.0.
TEST(MainTest, FirstOutputOfEachPlayer)
{
    const std::vector<FirstSample> cases{
        {"player1_1 facing exactly east brakes", demo::player1_1, kindB, inputAt(0.0, false), DMBrake{}},
        {"player1_1 facing -0.0 (equal to 0.0) brakes", demo::player1_1, kindB, inputAt(-0.0, false), DMBrake{}},
        {"player1_1 a hair off east drives", demo::player1_1, kindB, inputAt(1e-300, false), DMDiff{1.0, 1.0}},
        {"player1_1 facing west drives", demo::player1_1, kindB, inputAt(pi, false), DMDiff{1.0, 1.0}},
        {"player2_1 facing exactly west brakes", demo::player2_1, kindB, inputAt(pi, false), DMBrake{}},
        {"player2_1 facing -pi drives", demo::player2_1, kindB, inputAt(-pi, false), DMDiff{1.0, 1.0}},
        {"player2_1 facing east drives", demo::player2_1, kindB, inputAt(0.0, false), DMDiff{1.0, 1.0}},
        {"player1_2 bounces forward at 1.5", demo::player1_2, kindB, inputAt(0.3, false), DMDiff{1.5, 1.5}},
        {"player2_2 bounces forward at 1.5 though stuck", demo::player2_2, kindB, inputAt(0.3, true), DMDiff{1.5, 1.5}},
        {"player1_3 on kind B spins at 12.0", demo::player1_3, kindB, inputAt(0.0, true, {{0.5, 1.0}}), DMTR{-1.0, 12.0}},
        {"player2_3 on kind B spins at 12.0", demo::player2_3, kindB, inputAt(pi, false), DMTR{-1.0, 12.0}},
        {"player1_3 on kind A spins at 8.0", demo::player1_3, kindA, inputAt(0.0, false), DMTR{-1.0, 8.0}},
    };
    for (const FirstSample& c : cases) {
        SCOPED_TRACE(c.what);
        // Applying the controller to the case's properties gives the player; the kind A case shows
        // the spin rate depends on those properties (8.0 against 12.0).
        const std::vector<SimbotOutput> out = run(c.player(c.properties), [&c](std::size_t) { return c.input; }, 0.05, 1);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(describe(out[0].soDM), describe(c.expected));
        EXPECT_FALSE(out[0].soTCO.occurs());
    }
}

// Each team member at index i behaves at sample 0 like the matching player (index 0 like player1_1
// or player2_1, and so on), which is how the order is checked.
TEST(MainTest, TeamsListThePlayersInRobotIdOrder)
{
    struct Member {
        std::vector<SimbotController> team;
        std::size_t index;
        kv::Heading heading;
        DriveMode expected;
    };
    const std::vector<Member> cases{
        {demo::team1(), 0, 0.0, DMBrake{}},           {demo::team1(), 0, pi, DMDiff{1.0, 1.0}},
        {demo::team1(), 1, 0.0, DMDiff{1.5, 1.5}},    {demo::team1(), 2, 0.0, DMTR{-1.0, 12.0}},
        {demo::team2(), 0, pi, DMBrake{}},            {demo::team2(), 0, 0.0, DMDiff{1.0, 1.0}},
        {demo::team2(), 1, pi, DMDiff{1.5, 1.5}},     {demo::team2(), 2, pi, DMTR{-1.0, 12.0}},
    };
    for (const Member& c : cases) {
        SCOPED_TRACE(testing::Message() << "member " << c.index << " at heading " << c.heading);
        // ASSERT stops this case before indexing past a shorter team.
        ASSERT_EQ(c.team.size(), 3u);
        EXPECT_EQ(describe(firstDriveMode(c.team[c.index](kindB), inputAt(c.heading, false))), describe(c.expected));
    }
}

// ---------------------------------------------------------------------------------------
// Switching over time

// From sample `from` on (until the next segment) the drive mode is `dm`.
struct Segment {
    std::size_t from;
    DriveMode dm;
};

struct Timeline {
    const char* what;
    demo::Player player;
    Script script;
    velm::TimeStep dt;  // seconds
    std::size_t samples;
    std::vector<Segment> expected;
};

const DriveMode brake = DMBrake{};
// The pivot turns with the left wheel backwards and the right one at rest.
const DriveMode pivoting = DMDiff{-1.0, 0.0};
// chaser 1.0 facing a ball at 0.5 rad to the left: rv = 1.0, tv = 1 - 0.5 / pi.
const DriveMode chasing = DMTR{0.8408450569081046, 1.0};
const DriveMode chasingBackwards = DMTR{-0.8408450569081046, 1.0};
// Used only by brek, which switches to it when a stuck rise interrupts the chase.
const DriveMode recovering = DMTR{-1.0, 0.3};

// Heading 0.0 at every sample but `except`, where it is 0.1.
Script eastExceptAt(std::size_t except, StuckSpans stuck)
{
    // Heading 0.1 at the single sample `except`, so the player sees a non-east heading just when
    // its timer fires.
    const Script base = steady(0.0, std::move(stuck));
    return [=](std::size_t n) {
        SimbotInput in = base(n);
        if (n == except)
            in.siHeading = 0.1;
        return in;
    };
}

// Heading 0.1 before sample `from`, 0.0 from it on.
Script eastFrom(std::size_t from)
{
    return [=](std::size_t n) { return inputAt(n < from ? 0.1 : 0.0, false); };
}

std::vector<Timeline> openerTimelines()
{
    // With steps of 0.05 s the running sums are 0.05, 0.1, 0.15000000000000002, 0.2:
    // the 0.2 s timer fires at sample 4; the pivot's 0.8 s timer needs 16 more steps
    // (sum 0.8000000000000002), so the bounce starts at sample 20.
    const StuckSpans stuckWhileOpeningPivotingAndBouncing{{1, 3}, {8, 10}, {25, 27}};
    // With no pivot the bounce starts as soon as the robot drives, so the second stuck span at 6
    // is the first one it reacts to.
    const StuckSpans stuckWhileOpeningAndBouncing{{1, 3}, {6, 8}};
    return {
        {"player1_1 facing east: brake, pivot, bounce back at 2.0 (stuck ignored until then)",
         demo::player1_1(kindB), steady(0.0, stuckWhileOpeningPivotingAndBouncing), 0.05, 30,
         {{0, brake}, {4, pivoting}, {20, DMDiff{-2.0, -2.0}}, {25, DMDiff{2.0, 2.0}}}},
        {"player2_1 facing west: brake, pivot, bounce back at 2.0", demo::player2_1(kindB),
         steady(pi, stuckWhileOpeningPivotingAndBouncing), 0.05, 30,
         {{0, brake}, {4, pivoting}, {20, DMDiff{-2.0, -2.0}}, {25, DMDiff{2.0, 2.0}}}},
        {"player1_1 a hair off east: drive, then bounce at 1.0", demo::player1_1(kindB),
         steady(1e-300, stuckWhileOpeningAndBouncing), 0.05, 10, {{0, DMDiff{1.0, 1.0}}, {6, DMDiff{-1.0, -1.0}}}},
        {"player2_1 facing -pi: drive, then bounce at 1.0", demo::player2_1(kindB),
         steady(-pi, stuckWhileOpeningAndBouncing), 0.05, 10, {{0, DMDiff{1.0, 1.0}}, {6, DMDiff{-1.0, -1.0}}}},
        {"player1_1 off east just at the timer's sample bounces at 1.0", demo::player1_1(kindB),
         eastExceptAt(4, {{7, 9}}), 0.05, 12, {{0, brake}, {4, DMDiff{1.0, 1.0}}, {7, DMDiff{-1.0, -1.0}}}},
        {"player1_1 facing east just from the timer's sample on pivots", demo::player1_1(kindB), eastFrom(4), 0.05,
         24, {{0, DMDiff{1.0, 1.0}}, {4, pivoting}, {20, DMDiff{-2.0, -2.0}}}},
    };
}

// The first case is stuck at sample 0 and 1 but keeps 1.5 there: a flip needs a rise, which comes
// at 3 (after the free sample 2) and at 6 (after the free sample 5).
std::vector<Timeline> bouncerTimelines()
{
    return {
        {"player1_2 stuck from the start flips only at a later rise", demo::player1_2(kindB),
         steady(0.0, {{0, 2}, {3, 5}, {6, 7}}), 0.05, 9, {{0, DMDiff{1.5, 1.5}}, {3, DMDiff{-1.5, -1.5}}, {6, DMDiff{1.5, 1.5}}}},
        {"player2_2 flips at the second sample and back after a release", demo::player2_2(kindB),
         steady(pi, {{1, 3}, {4, 5}}), 0.05, 7, {{0, DMDiff{1.5, 1.5}}, {1, DMDiff{-1.5, -1.5}}, {4, DMDiff{1.5, 1.5}}}},
        {"tolmarQuen -0.5 starts backwards", demo::tolmarQuen(-0.5), steady(0.0, {{2, 3}}), 0.1, 4,
         {{0, DMDiff{-0.5, -0.5}}, {2, DMDiff{0.5, 0.5}}}},
    };
}

std::vector<Timeline> brekTimelines()
{
    // Steps of 0.25 s sum exactly: spin 1.0 s = 4 steps, bounce 2.0 s = 8, chase 10.0 s =
    // 40, recovery 2.5 s = 10. The cycle: spin 0-3, bounce 4-11, chase 12-51, then with
    // the opposite sign spin 52-55, bounce 56-63, chase 64-103, and from 104 again.
    const kv::BallSightings ballAhead{{0.5, 1.0}};
    return {
        {"brek 1.0: spin, bounce (flipping when stuck), chase with recoveries, then again reversed",
         demo::brek(1.0, kindB), steady(0.0, {{6, 7}, {14, 26}, {28, 29}, {46, 47}, {66, 67}}, ballAhead), 0.25, 110,
         {{0, DMTR{-1.0, 12.0}},
          {4, DMDiff{1.0, 1.0}},
          {6, DMDiff{-1.0, -1.0}},
          {12, chasing},
          {14, recovering},  // a rise in the third sample of the chase
          {24, chasing},     // still stuck when the recovery ends: a fresh detector, no event
          {28, recovering},
          {38, chasing},
          {46, recovering},  // cut short: the chase phase ends 10.0 s after it began
          {52, DMTR{1.0, 4.0}},
          {56, DMDiff{-1.0, -1.0}},
          {64, chasingBackwards},
          {66, DMTR{1.0, 0.3}},
          {76, chasingBackwards},
          {104, DMTR{-1.0, 12.0}},  // the third cycle turns the sign back
          {108, DMDiff{1.0, 1.0}}}},
        {"brek: a phase change wins over a stuck rise in the same sample", demo::brek(1.0, kindB),
         steady(0.0, {{4, 5}, {12, 14}, {15, 16}}, ballAhead), 0.25, 18,
         {{0, DMTR{-1.0, 12.0}}, {4, DMDiff{1.0, 1.0}}, {12, chasing}, {15, recovering}}},
        {"brek without a ball chases straight ahead at the clamped speed", demo::brek(3.0, kindB),
         steady(0.7, {}), 0.25, 14, {{0, DMTR{-3.0, 20.0}}, {4, DMDiff{3.0, 3.0}}, {12, DMTR{2.0, 0.0}}}},
    };
}

// Segments must be sorted by `from` and non-empty; the first segment covers every sample before
// the second one's `from`, whatever its own `from` says.
void checkTimeline(const Timeline& c)
{
    SCOPED_TRACE(c.what);
    const std::vector<SimbotOutput> out = run(c.player, c.script, c.dt, c.samples);
    ASSERT_EQ(out.size(), c.samples);
    std::size_t segment = 0;
    for (std::size_t n = 0; n < c.samples; ++n) {
        // A while rather than an if, so several segments with a `from` at or before n are skipped
        // at once.
        while (segment + 1 < c.expected.size() && c.expected[segment + 1].from <= n)
            ++segment;
        EXPECT_EQ(describe(out[n].soDM), describe(c.expected[segment].dm)) << "at sample " << n;
        EXPECT_FALSE(out[n].soTCO.occurs()) << "at sample " << n;
    }
}

TEST(MainTest, OpenersBrakeOrDriveThenPivotOrBounce)
{
    for (const Timeline& c : openerTimelines())
        checkTimeline(c);
}

TEST(MainTest, BouncerReversesAtEachStuckEvent)
{
    for (const Timeline& c : bouncerTimelines())
        checkTimeline(c);
}

TEST(MainTest, BrekCyclesThroughSpinBounceAndChase)
{
    for (const Timeline& c : brekTimelines())
        checkTimeline(c);
}

// ---------------------------------------------------------------------------------------
// One sample of the chase

struct ChaserCase {
    const char* what;
    double v;
    double wsMax;
    kv::Heading heading;
    kv::BallSightings balls;
    double tv;
    double rv;
};

// demo::chaser is called directly for one sample, without a signal function. The expected values
// follow rv = 2 × error and tv = v × (1 − |error| / pi), error being the ball's direction relative
// to the heading: a ball at 0.5 gives rv 1.0 and tv 1 − 0.5 / pi = 0.8408450569081046.
TEST(MainTest, ChaserTurnsTowardsTheFirstBall)
{
    const std::vector<ChaserCase> cases{
        {"ball at 0.5 to the left", 1.0, 2.0, 0.0, {{0.5, 1.0}}, 0.8408450569081046, 1.0},
        {"heading 3.0, ball at -0.2: target 2.8 rounds the error", 1.0, 2.0, 3.0, {{-0.2, 2.0}}, 0.9363380227632419,
         -0.40000000000000036},
        {"only the first ball counts", 1.0, 2.0, 0.0, {{0.5, 1.0}, {-2.0, 0.1}}, 0.8408450569081046, 1.0},
        {"ball straight behind: error -pi, no speed", 1.0, 2.0, 0.0, {{pi, 1.0}}, 0.0, -6.283185307179586},
        {"negative v reverses while turning towards the ball", -1.0, 2.0, 0.0, {{0.5, 1.0}}, -0.8408450569081046, 1.0},
        {"no ball: straight at v", 1.0, 2.0, 0.4, {}, 1.0, 0.0},
        {"no ball: v clamped to the wheel limit", 3.0, 2.0, 0.4, {}, 2.0, 0.0},
        {"no ball: -v clamped to the negative limit", -5.0, 2.0, 0.4, {}, -2.0, 0.0},
        {"kind A limit", 3.0, 1.0, -2.0, {}, 1.0, 0.0},
    };
    for (const ChaserCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the wheel-speed limit varies between these cases; the id 13 plays no part in the
        // expected values.
        const SimbotProperties p{"SimbotB", 13, 0.5, 0.5, c.wsMax};
        const SimbotOutput out = demo::chaser(c.v, p, inputAt(c.heading, false, c.balls));
        EXPECT_EQ(describe(out.soDM), describe(DMTR{c.tv, c.rv}));
        EXPECT_FALSE(out.soTCO.occurs());
    }
}

} // namespace
