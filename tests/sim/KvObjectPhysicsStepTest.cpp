// The hand-written motion nodes: simbotDynamics and ballDynamics give, sample by sample
// and bit for bit, the samples of their composed networks (ComposedNetworks.h). The
// worked tables run on both forms of simbotDynamics; long pseudo-random runs with bumps,
// wraps, impulses and odd values compare the forms; simbotDynamics runs inside a loop
// whose bump is fed back from the same sample's output, as the world feeds it; and
// inputs that stop when read stop both forms alike.
#include "KvObjectPhysics.h"

#include "ComposedNetworks.h"

#include "VelmComposition.h"

#include "FailureMessage.h"
#include "SignalRun.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using kv::Position2;
using kv::SimbotDynamicsInput;
using kv::SimbotMotion;
using kv::WheelSpeeds;
using velm::Event;
using velm::NoEvent;
using velm::SF;
using velm::StepResult;
using velm::TimeStep;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// pi read at run time, so that the C library, not the compiler, wraps headings near it.
volatile double piAtRunTime = 3.141592653589793;

using Dynamics = SF<SimbotDynamicsInput, SimbotMotion> (*)(kv::Distance, kv::Acceleration, kv::Speed,
                                                           const Position2&, kv::Heading, kv::Speed);

// The two forms, for tests that must hold for both.
struct Form {
    const char* name;
    Dynamics make;
};
void PrintTo(const Form& form, std::ostream* out) { *out << form.name; }
const Form forms[] = {{"handWritten", kv::simbotDynamics}, {"composed", composed::simbotDynamics}};

const Event<velm::Unit> bump{velm::Unit{}};

// One input sample and the time step that leads to it (unused at sample 0).
struct Step {
    TimeStep dt;
    SimbotDynamicsInput in;
};

// Runs sf over the steps, reading every output as it comes.
std::vector<SimbotMotion> run(const SF<SimbotDynamicsInput, SimbotMotion>& sf, const std::vector<Step>& steps)
{
    std::vector<SimbotDynamicsInput> inputs;
    for (const Step& step : steps)
        inputs.push_back(step.in);
    return testsupport::outputsOf(sf, inputs, [&steps](std::size_t n) { return steps[n].dt; });
}

// n samples of the commands (l, r) 0.05 s apart, with a bump at the samples listed.
std::vector<Step> commands(std::size_t n, double l, double r, const std::set<std::size_t>& bumps = {})
{
    std::vector<Step> steps;
    for (std::size_t i = 0; i < n; ++i)
        steps.push_back({0.05, {WheelSpeeds(l, r), bumps.contains(i) ? bump : Event<velm::Unit>(NoEvent)}});
    return steps;
}

// Equal as the same double: same bits, or both NaN (whatever their payloads).
bool sameDouble(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The first sample where the two runs differ in any bit of any component, or none.
std::string firstDifference(const std::vector<SimbotMotion>& a, const std::vector<SimbotMotion>& b)
{
    if (a.size() != b.size())
        return "lengths differ";
    for (std::size_t n = 0; n < a.size(); ++n) {
        const auto& [pa, ha, va] = a[n];
        const auto& [pb, hb, vb] = b[n];
        if (!sameDouble(velm::point2X(pa), velm::point2X(pb)) || !sameDouble(velm::point2Y(pa), velm::point2Y(pb)) ||
            !sameDouble(ha, hb) || !sameDouble(va, vb))
            return "sample " + std::to_string(n);
    }
    return "";
}

// ---------------------------------------------------------------------------------------
// The worked tables, on both forms

struct MotionRow {
    std::size_t sample;
    double x, y, heading, speed;
};

struct TableCase {
    const char* what;
    Position2 p0;
    double h0;
    std::vector<Step> steps;
    std::vector<MotionRow> rows;
};

// From -pi, one clockwise step of exactly one ulp of pi reaches the double just below -pi,
// which wraps to pi itself; then turning counter-clockwise (4.0 rad/s) from there.
std::vector<Step> wrapOntoPi()
{
    const double pi = piAtRunTime;
    const double ulp = -(std::nextafter(-pi, -4.0) + pi);
    std::vector<Step> steps = commands(4, -1.0, 1.0);
    steps[0].in.first = WheelSpeeds(1.0, -1.0);  // -4.0 rad/s
    steps[1].dt = ulp / 4.0;
    return steps;
}

std::vector<TableCase> tables()
{
    const double pi = piAtRunTime;
    return {
        {"from rest", Position2(0.0, 0.0), 0.0, commands(4, 1.0, 1.0),
         {{0, 0.0, 0.0, 0.0, 0.0},
          {1, 0.0, 0.0, 0.0, 0.010000000000000002},
          {2, 0.0005000000000000001, 0.0, 0.0, 0.020000000000000004},
          {3, 0.0015000000000000005, 0.0, 0.0, 0.030000000000000006}}},
        {"bump at sample 3", Position2(0.0, 0.0), 0.0, commands(6, 1.0, 1.0, {3}),
         {{3, 0.0015000000000000005, 0.0, 0.0, 0.030000000000000006},
          {4, 0.0005000000000000001, 0.0, 0.0, 0.010000000000000002},
          {5, 0.0010000000000000002, 0.0, 0.0, 0.020000000000000004}}},
        {"bumps at samples 3 and 4", Position2(0.0, 0.0), 0.0, commands(7, 1.0, 1.0, {3, 4}),
         {{4, 0.0005000000000000001, 0.0, 0.0, 0.010000000000000002},
          {5, 0.0015000000000000005, 0.0, 0.0, 0.010000000000000002},
          {6, 0.0020000000000000005, 0.0, 0.0, 0.020000000000000004}}},
        {"bump at the first sample", Position2(1.0, -2.0), 5.0, commands(3, -1.0, 1.0, {0}),
         {{0, 1.0, -2.0, 5.0, 0.0}, {1, 1.0, -2.0, 5.2, 0.0}}},
        {"wrap from 3.0", Position2(0.0, 0.0), 3.0, commands(3, -1.0, 1.0),
         {{0, 0.0, 0.0, 3.0, 0.0}, {1, 0.0, 0.0, -3.083185307179586, 0.0}, {2, 0.0, 0.0, -2.883185307179586, 0.0}}},
        {"no wrap from pi", Position2(0.0, 0.0), pi, commands(3, -1.0, 1.0),
         {{0, 0.0, 0.0, pi, 0.0}, {1, 0.0, 0.0, 3.3415926535897933, 0.0}, {2, 0.0, 0.0, 3.541592653589793, 0.0}}},
        {"clockwise from pi re-enters at once", Position2(0.0, 0.0), pi, commands(2, 1.0, -1.0),
         {{1, 0.0, 0.0, 2.941592653589793, 0.0}}},
        {"a wrap onto pi stays unwrapped", Position2(0.0, 0.0), -pi, wrapOntoPi(),
         {{1, 0.0, 0.0, pi, 0.0}, {2, 0.0, 0.0, 3.3415926535897933, 0.0}, {3, 0.0, 0.0, 3.541592653589793, 0.0}}},
    };
}

class KvObjectPhysicsStepForms : public testing::TestWithParam<Form> {};

TEST_P(KvObjectPhysicsStepForms, WorkedTables)
{
    for (const TableCase& c : tables()) {
        const auto got = run(GetParam().make(0.5, 0.2, 1.0, c.p0, c.h0, 0.0), c.steps);
        for (const MotionRow& row : c.rows) {
            const auto& [p, h, v] = got.at(row.sample);
            EXPECT_EQ(velm::point2X(p), row.x) << c.what << ", sample " << row.sample;
            EXPECT_EQ(velm::point2Y(p), row.y) << c.what << ", sample " << row.sample;
            EXPECT_EQ(h, row.heading) << c.what << ", sample " << row.sample;
            EXPECT_EQ(v, row.speed) << c.what << ", sample " << row.sample;
        }
    }
}

// An input that stops when read (a wheel conversion given the wrong drive mode, a robot
// missing from the world) leaves the output of its own sample alone and stops the run at
// the next sample with its report.
TEST_P(KvObjectPhysicsStepForms, FailedInputStopsAtTheNextSample)
{
    using In = SimbotDynamicsInput;
    const velm::Sample<In> fine = velm::readySample(In(WheelSpeeds(1.0, 1.0), NoEvent));
    const velm::Failure conversion("KvSimulator:581|lambda");
    const velm::Failure lost("[internal error] KvSimulator.simRobots: Can't find self in world.");
    const struct {
        const char* what;
        velm::Sample<In> failed;
        const velm::Failure& report;
    } cases[] = {
        {"commands", {velm::failedSample<WheelSpeeds>(conversion), Event<velm::Unit>(NoEvent)}, conversion},
        {"bump", {velm::readySample(WheelSpeeds(1.0, 1.0)), velm::failedSample<Event<velm::Unit>>(lost)}, lost},
    };
    for (const auto& c : cases) {
        const std::vector<velm::Sample<In>> inputs{fine, fine, c.failed, fine, fine};
        const testsupport::Stop stop =
            testsupport::firstStop(GetParam().make(0.5, 0.2, 1.0, Position2(0.0, 0.0), 0.0, 0.0), inputs, 0.05);
        EXPECT_EQ(stop, (testsupport::Stop{3, c.report.message()})) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(BothForms, KvObjectPhysicsStepForms, testing::ValuesIn(forms),
                         [](const testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The two forms against each other

// A robot and a run of pseudo-random samples.
struct RandomRun {
    const char* what;
    double d, accMax, wsMax;
    Position2 p0;
    double h0, v0;
    unsigned seed;
    double bumpChance;  // per sample
    bool oddValues;     // NaN, infinite and limit commands, zero time steps now and then
};

std::vector<Step> randomSteps(const RandomRun& c, std::size_t n)
{
    std::mt19937_64 random(c.seed);
    std::uniform_real_distribution<double> command(-2.5 * std::fabs(c.wsMax), 2.5 * std::fabs(c.wsMax));
    std::uniform_real_distribution<double> step(0.0005, 0.08);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 7);
    std::vector<Step> steps;
    WheelSpeeds held(0.0, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        // Commands are held for a while, so that speeds settle and alternate around them.
        if (unit(random) < 0.1)
            held = {command(random), command(random)};
        WheelSpeeds wheels = held;
        TimeStep dt = step(random);
        if (c.oddValues && unit(random) < 0.02) {
            const double odd[] = {nan, inf, -inf, c.wsMax, -c.wsMax, 0.0, -0.0, 1e300};
            wheels = {odd[pick(random)], odd[pick(random)]};
            if (unit(random) < 0.3)
                dt = 0.0;
        }
        steps.push_back({dt, {wheels, unit(random) < c.bumpChance ? bump : Event<velm::Unit>(NoEvent)}});
    }
    return steps;
}

TEST(KvObjectPhysicsStep, SameSamplesAsTheComposedNetwork)
{
    const double pi = piAtRunTime;
    const RandomRun cases[] = {
        {"kind A, occasional bumps", 0.5, 0.2, 1.0, Position2(-1.0, 2.0), 0.3, 0.0, 1, 0.02, false},
        {"kind B, frequent bumps", 0.5, 0.5, 2.0, Position2(3.0, -4.0), -2.0, 0.0, 2, 0.3, false},
        {"start at pi, negative limit", 0.5, 0.2, -1.0, Position2(0.0, 0.0), pi, 0.0, 3, 0.05, false},
        {"start at -pi with a start speed", 0.5, 0.5, 2.0, Position2(-0.0, 0.0), -pi, 0.7, 4, 0.05, false},
        {"start far outside the range", 0.3, 1.5, 3.0, Position2(1e-3, -1e-3), 40.0, -0.5, 5, 0.01, false},
        {"fast turns, every sample bumped", 0.05, 0.2, 1.0, Position2(0.5, 0.5), 1.0, 0.0, 6, 1.0, false},
        {"NaN, infinite and limit commands", 0.5, 0.2, 1.0, Position2(0.25, -0.25), 0.0, 0.0, 7, 0.05, true},
        {"start at -0.0", 0.5, 0.2, 1.0, Position2(-0.0, -0.0), -0.0, -0.0, 9, 0.05, false},
        {"zero wheel base", 0.0, 0.2, 1.0, Position2(0.0, 0.0), 0.5, 0.0, 8, 0.05, true},
    };
    for (const RandomRun& c : cases) {
        const std::vector<Step> steps = randomSteps(c, 5000);
        const auto fast = run(kv::simbotDynamics(c.d, c.accMax, c.wsMax, c.p0, c.h0, c.v0), steps);
        const auto composed = run(composed::simbotDynamics(c.d, c.accMax, c.wsMax, c.p0, c.h0, c.v0), steps);
        EXPECT_EQ(firstDifference(fast, composed), "") << c.what;
    }
}

// The random runs must reach the case that is easiest to get wrong: heading wraps.
TEST(KvObjectPhysicsStep, RandomRunsWrapTheHeading)
{
    const RandomRun c{"kind A", 0.5, 0.2, 1.0, Position2(0.0, 0.0), 0.0, 0.0, 1, 0.02, false};
    const auto got = run(kv::simbotDynamics(c.d, c.accMax, c.wsMax, c.p0, c.h0, c.v0), randomSteps(c, 5000));
    bool wrapped = false;
    for (std::size_t n = 1; n < got.size(); ++n)
        wrapped = wrapped || std::fabs(std::get<1>(got[n]) - std::get<1>(got[n - 1])) > 3.0;
    EXPECT_TRUE(wrapped);
}

// Inside a loop the bump of a sample is fed back from that same sample's output, pending
// while the step runs (as the world computes it from all objects of the sample): the
// robot bumps whenever it has crossed x = 0.3. Neither form may read its input within
// its own step, and both give the same samples.
TEST(KvObjectPhysicsStep, BumpFedBackFromTheSameSample)
{
    using Bump = Event<velm::Unit>;
    const auto inLoop = [](Dynamics make) {
        const auto bumpOf = velm::arr([](const SimbotMotion& m) {
            return std::pair<SimbotMotion, Bump>(m, velm::point2X(std::get<0>(m)) > 0.3 ? bump : Bump(NoEvent));
        });
        return velm::loop(velm::andThen(make(0.5, 0.5, 2.0, Position2(0.0, 0.0), 0.2, 0.0), bumpOf));
    };
    const auto runLoop = [](const SF<WheelSpeeds, SimbotMotion>& sf) {
        std::vector<SimbotMotion> outputs;
        StepResult<WheelSpeeds, SimbotMotion> r = sf.sfTF(velm::readySample(WheelSpeeds(2.0, 1.8)));
        outputs.push_back(velm::readSample(r.output));
        for (int n = 1; n < 400; ++n) {
            r = r.node.get()->sfTFStep(0.02, velm::readySample(WheelSpeeds(2.0, n % 50 < 25 ? 1.8 : 2.0)));
            outputs.push_back(velm::readSample(r.output));
        }
        return outputs;
    };
    const auto fast = runLoop(inLoop(kv::simbotDynamics));
    const auto composed = runLoop(inLoop(composed::simbotDynamics));
    EXPECT_EQ(firstDifference(fast, composed), "");
    // The robot reached the line and was held back there.
    std::size_t restarts = 0;
    for (std::size_t n = 1; n < fast.size(); ++n)
        if (std::get<2>(fast[n]) < std::get<2>(fast[n - 1]) && std::get<2>(fast[n]) <= 0.5 * 0.02 + 1e-12)
            ++restarts;
    EXPECT_GT(restarts, 0u);
}

// ---------------------------------------------------------------------------------------
// Ball dynamics: the hand-written node against the composed network

namespace ball {

using Impulse = Event<kv::Velocity2>;
using BallMotion = std::pair<Position2, kv::Velocity2>;
using Ball = SF<Impulse, BallMotion>;

// A ball, its start and a run of pseudo-random impulses and time steps.
struct BallRun {
    const char* what;
    double c1, c2;
    Position2 p0;
    kv::Velocity2 u0;
    unsigned seed;
    double impulseChance;  // per sample
    bool oddValues;        // NaN and infinite impulses, zero time steps now and then
};

struct BallStep {
    TimeStep dt;
    Impulse impulse;
};

std::vector<BallStep> randomBallSteps(const BallRun& c, std::size_t n)
{
    std::mt19937_64 random(c.seed);
    std::uniform_real_distribution<double> push(-3.0, 3.0);
    std::uniform_real_distribution<double> step(0.0005, 0.08);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 5);
    std::vector<BallStep> steps;
    for (std::size_t i = 0; i < n; ++i) {
        TimeStep dt = step(random);
        Impulse impulse = NoEvent;
        if (unit(random) < c.impulseChance)
            impulse = Impulse(kv::Velocity2(push(random), push(random)));
        if (c.oddValues && unit(random) < 0.02) {
            const double odd[] = {nan, inf, -inf, 0.0, -0.0, 1e300};
            impulse = Impulse(kv::Velocity2(odd[pick(random)], odd[pick(random)]));
            if (unit(random) < 0.3)
                dt = 0.0;
        }
        steps.push_back({dt, impulse});
    }
    return steps;
}

std::vector<BallMotion> runBall(const Ball& sf, const std::vector<BallStep>& steps)
{
    std::vector<Impulse> impulses;
    for (const BallStep& s : steps)
        impulses.push_back(s.impulse);
    return testsupport::outputsOf(sf, impulses, [&steps](std::size_t n) { return steps[n].dt; });
}

// The first sample where the two runs differ in any bit of a position or velocity.
std::string firstBallDifference(const std::vector<BallMotion>& a, const std::vector<BallMotion>& b)
{
    if (a.size() != b.size())
        return "lengths differ";
    for (std::size_t n = 0; n < a.size(); ++n) {
        const auto& [pa, va] = a[n];
        const auto& [pb, vb] = b[n];
        if (!sameDouble(velm::point2X(pa), velm::point2X(pb)) || !sameDouble(velm::point2Y(pa), velm::point2Y(pb)) ||
            !sameDouble(velm::vector2X(va), velm::vector2X(vb)) || !sameDouble(velm::vector2Y(va), velm::vector2Y(vb)))
            return "sample " + std::to_string(n);
    }
    return "";
}

TEST(KvObjectPhysicsBallStep, SameSamplesAsTheComposedNetwork)
{
    const BallRun cases[] = {
        {"the world's ball, occasional pushes", 0.4, 0.1, Position2(0.0, 0.0), kv::Velocity2(0.0, 0.0), 1, 0.02, false},
        {"a pushed ball, pushes at every sample", 0.4, 0.1, Position2(-3.0, 2.0), kv::Velocity2(1.5, -0.5), 2, 1.0, false},
        {"no friction", 0.0, 0.0, Position2(1.0, 1.0), kv::Velocity2(-0.0, 0.0), 3, 0.1, false},
        {"strong friction, slow ball", 2.0, 0.5, Position2(0.5, -0.5), kv::Velocity2(0.01, 0.0), 4, 0.01, false},
        {"start at -0.0", 0.4, 0.1, Position2(-0.0, -0.0), kv::Velocity2(-0.0, -0.0), 5, 0.05, false},
        {"NaN, infinite and huge impulses", 0.4, 0.1, Position2(0.0, 0.0), kv::Velocity2(0.2, 0.1), 6, 0.05, true},
    };
    for (const BallRun& c : cases) {
        const std::vector<BallStep> steps = randomBallSteps(c, 5000);
        const auto node = runBall(kv::ballDynamics(c.c1, c.c2, c.p0, c.u0), steps);
        const auto network = runBall(composed::ballDynamics(c.c1, c.c2, c.p0, c.u0), steps);
        EXPECT_EQ(firstBallDifference(node, network), "") << c.what;
    }
}

// What reading each output component of each sample gives: "<no failure>" when it is
// computed, else the report it stops with (a step that stops stops both components of
// its sample and of every later one).
std::vector<std::pair<std::string, std::string>> reportsOf(const Ball& sf, const std::vector<velm::Sample<Impulse>>& in)
{
    std::vector<std::pair<std::string, std::string>> reports;
    const auto reportOf = [](const auto& cell) { return testsupport::messageOf([&] { cell.get(); }); };
    try {
        StepResult<Impulse, BallMotion> r = sf.sfTF(in.at(0));
        for (std::size_t n = 0; n < in.size(); ++n) {
            if (n > 0)
                r = r.node.get()->sfTFStep(0.05, in[n]);
            reports.emplace_back(reportOf(r.output.first), reportOf(r.output.second));
        }
    } catch (const velm::Failure& f) {
        while (reports.size() < in.size())
            reports.emplace_back(f.message(), f.message());
    }
    return reports;
}

// An impulse event or payload that stops when read stops the velocity of its own sample
// and everything after with its report, but not the position of that sample, made of
// earlier velocities.
TEST(KvObjectPhysicsBallStep, AnImpulseThatStopsStopsItsVelocityAtOnce)
{
    const velm::Failure report("Velm.merge: Simultaneous event occurrence.");
    const velm::Sample<Impulse> none = velm::readySample(Impulse(NoEvent));
    const velm::Sample<Impulse> pushed = velm::readySample(Impulse(kv::Velocity2(1.0, 0.0)));
    const velm::Sample<Impulse> failedEvent = velm::failedSample<Impulse>(report);
    const velm::Sample<Impulse> failedPayload = velm::readySample(Impulse(velm::Cell<kv::Velocity2>::failed(report)));
    const struct {
        const char* what;
        velm::Sample<Impulse> failed;
        std::size_t at;
    } cases[] = {
        {"the event", failedEvent, 2},
        {"its payload", failedPayload, 2},
        {"the event at the first sample", failedEvent, 0},
        {"its payload at the first sample", failedPayload, 0},
    };
    const std::string fine = "<no failure>";
    const std::string stop = report.message();
    for (const auto& c : cases) {
        std::vector<velm::Sample<Impulse>> inputs{pushed, none, none, none};
        inputs[c.at] = c.failed;
        std::vector<std::pair<std::string, std::string>> expected;
        for (std::size_t n = 0; n < inputs.size(); ++n)
            expected.emplace_back(n <= c.at ? fine : stop, n < c.at ? fine : stop);
        EXPECT_EQ(reportsOf(kv::ballDynamics(0.4, 0.1, Position2(0.0, 0.0), kv::Velocity2(0.0, 0.0)), inputs), expected)
            << c.what;
        EXPECT_EQ(reportsOf(composed::ballDynamics(0.4, 0.1, Position2(0.0, 0.0), kv::Velocity2(0.0, 0.0)), inputs),
                  expected)
            << c.what << ", composed";
    }
}

} // namespace ball

} // namespace
