// The robot's and the ball's hand-written nodes: simbotProcess and ballProcess give,
// sample by sample and bit for bit, the samples of their composed networks
// (ComposedNetworks.h), and their controllers read the very same inputs. Long
// pseudo-random runs with drive-mode changes, bumps, perceptions, messages and odd time
// steps compare the forms; inputs and controller outputs that stop when read stop the
// nodes at the sample where the composed networks stop, with the same report.
#include "KvSimulator.h"

#include "ComposedNetworks.h"
#include "FailureMessage.h"
#include "SignalRun.h"
#include "VelmRef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kv;
using testsupport::firstStop;
using testsupport::messageOf;
using testsupport::nextStep;
using testsupport::Stepping;
using testsupport::Stop;
using velm::Event;
using velm::NoEvent;
using velm::Sample;
using velm::SF;
using velm::StepResult;
using velm::TimeStep;

constexpr double pi = orvek::pi;

// A double as text, every bit of it.
std::string bits(double x)
{
    char text[40];
    std::snprintf(text, sizeof text, "%a", x);
    return text;
}

std::string text(const Position2& p) { return bits(velm::point2X(p)) + "," + bits(velm::point2Y(p)); }
std::string text(const Velocity2& v) { return bits(velm::vector2X(v)) + "," + bits(velm::vector2Y(v)); }

// Everything a controller reads, as text.
std::string text(const SimbotInput& si)
{
    std::string s = bits(si.siSystemTime) + " " + (si.siIsStuck ? "stuck" : "free") + " " + text(si.siPosition) + " " +
                    bits(si.siHeading) + " max " + bits(si.siMaxRange) + " ranges";
    for (const Distance d : si.siRanges)
        s += " " + bits(d);
    s += " robots";
    for (const auto& [type, id, direction, distance] : si.siOtherRobots)
        s += " " + type + "." + std::to_string(id) + "@" + bits(direction) + ":" + bits(distance);
    s += " balls";
    for (const auto& [direction, distance] : si.siBalls)
        s += " " + bits(direction) + ":" + bits(distance);
    return s;
}

// A number mixed from all the bits of a text (FNV-1a).
std::uint64_t mix(const std::string& s)
{
    std::uint64_t h = 14695981039346656037ULL;
    for (const char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    return h;
}

// A controller whose drive mode and messages follow from everything it reads, so that two
// runs agree only while their controllers read the same inputs; it logs what it reads.
// The mode's constructor changes every 0.3 s of its time (and so within a constructor the
// speeds change at every sample); now and then it prints.
struct Reader {
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();

    SimbotController controller() const
    {
        return [log = log](const SimbotProperties& sp) {
            log->push_back("properties " + sp.spRType + "." + std::to_string(sp.spRId));
            return velm::arr([log](const SimbotInput& si) {
                const std::string read = text(si);
                log->push_back(read);
                const std::uint64_t h = mix(read);
                const double a = static_cast<double>(h % 4001) / 1000.0 - 2.0;          // -2 .. 2
                const double b = static_cast<double>((h >> 16) % 4001) / 1000.0 - 2.0;  // -2 .. 2
                const auto phase = static_cast<long>(std::floor(si.siSystemTime / 0.3)) % 3;
                DriveMode dm = DMBrake{};
                if (phase == 1)
                    dm = DMDiff{a, b};
                else if (phase == 2)
                    dm = DMTR{a, b};
                Event<Messages> print;
                if (h % 7 == 0)
                    print = Event(Messages{"read " + std::to_string(h % 1000)});
                return SimbotOutput{dm, print};
            });
        };
    }
};

// One sample of a robot's input and the time step that leads to it.
struct RobotStep {
    TimeStep dt;
    RobotInput in;
};

// A robot kind and start, and the kind of its pseudo-random inputs.
struct RobotRun {
    const char* what;
    const SS& kind;
    Position2 p0;
    Heading h0;
    unsigned seed;
    double bumpChance;  // per sample
};

std::vector<RobotStep> randomRobotSteps(const RobotRun& c, std::size_t n)
{
    std::mt19937_64 random(c.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> step(0.0005, 0.08);
    std::uniform_real_distribution<double> distance(-0.3, 3.0);
    std::uniform_real_distribution<double> direction(-pi, pi);
    std::uniform_int_distribution<int> count(0, 3);
    std::vector<RobotStep> steps;
    for (std::size_t i = 0; i < n; ++i) {
        RP rp{{}, unit(random) * 2.0, {}, {}};
        std::vector<Distance> ranges;
        for (int f = 0; f < 8; ++f)
            ranges.push_back(unit(random) < 0.5 ? orvek::rfOutOfRange : distance(random));
        rp.rpRanges = ranges;
        RobotSightings others;
        for (int r = count(random); r > 0; --r)
            others.emplace_back(r % 2 == 0 ? "SimbotA" : "SimbotB", r, direction(random), distance(random));
        rp.rpOtherRobots = others;
        BallSightings balls;
        for (int b = count(random); b > 0; --b)
            balls.emplace_back(direction(random), distance(random));
        rp.rpBalls = balls;
        const Bump bump = unit(random) < c.bumpChance ? Bump(velm::Unit{}) : Bump(NoEvent);
        steps.push_back({unit(random) < 0.01 ? 0.0 : step(random), {rp, bump}});
    }
    return steps;
}

using Robot = SF<RobotInput, SimbotProcessOutput>;

// Every output of sf on the steps, as text.
std::vector<std::string> runRobot(const Robot& sf, const std::vector<RobotStep>& steps, Stepping how = Stepping::Kept)
{
    std::vector<std::string> outputs;
    StepResult<RobotInput, SimbotProcessOutput> r = sf.sfTF(velm::readySample(steps.at(0).in));
    for (std::size_t n = 0; n < steps.size(); ++n) {
        if (n > 0)
            r = nextStep(r, how, steps[n].dt, velm::readySample(steps[n].in));
        const auto& [p, h, v, messages] = r.output.get();
        std::string out = text(p) + " " + bits(h) + " " + text(v);
        if (messages.occurs())
            for (const std::string& m : messages.payload().get())
                out += " '" + m + "'";
        outputs.push_back(out);
    }
    return outputs;
}

// The first n entries of a list of texts.
std::vector<std::string> prefix(const std::vector<std::string>& texts, std::size_t n)
{
    return {texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(std::min(n, texts.size()))};
}

// The first place where two lists of texts differ, or "".
std::string firstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    for (std::size_t n = 0; n < a.size() && n < b.size(); ++n)
        if (a[n] != b[n])
            return "entry " + std::to_string(n) + ": " + a[n] + " | " + b[n];
    return a.size() == b.size() ? "" : "lengths differ";
}

TEST(KvSimulatorNodes, SimbotProcessGivesTheSamplesOfTheComposedNetwork)
{
    const RobotRun cases[] = {
        {"kind A, occasional bumps", simbotASS, Position2(-1.0, 2.0), 0.3, 1, 0.02},
        {"kind B, frequent bumps", simbotBSS, Position2(3.0, -4.0), -2.0, 2, 0.3},
        {"kind B from pi", simbotBSS, Position2(4.0, 0.0), pi, 3, 0.05},
        {"kind A from -pi, bumped at every sample", simbotASS, Position2(0.0, 0.0), -pi, 4, 1.0},
        {"kind A far outside the heading range", simbotASS, Position2(-0.0, -0.0), 40.0, 5, 0.1},
    };
    for (const RobotRun& c : cases) {
        const std::vector<RobotStep> steps = randomRobotSteps(c, 4000);
        const Reader nodeReader;
        const Reader inPlaceReader;
        const Reader networkReader;
        const auto node = runRobot(simbotProcess(7, c.p0, c.h0, c.kind, nodeReader.controller()), steps);
        // Stepped in place over the first steps (fewer of them under the sanitizers).
        const std::size_t inPlaceLength = VELM_SANITIZED ? 400 : steps.size();
        const std::vector<RobotStep> first(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(inPlaceLength));
        const auto inPlace =
            runRobot(simbotProcess(7, c.p0, c.h0, c.kind, inPlaceReader.controller()), first, Stepping::HandedOver);
        const auto network = runRobot(composed::simbotProcess(7, c.p0, c.h0, c.kind, networkReader.controller()), steps);
        EXPECT_EQ(firstDifference(node, network), "") << c.what << ", outputs";
        EXPECT_EQ(firstDifference(*nodeReader.log, *networkReader.log), "") << c.what << ", what the controller read";
        EXPECT_EQ(firstDifference(inPlace, prefix(network, inPlace.size())), "") << c.what << ", outputs stepped in place";
        EXPECT_EQ(firstDifference(*inPlaceReader.log, prefix(*networkReader.log, inPlaceReader.log->size())), "")
            << c.what << ", what the controller read, stepped in place";
    }
}

// The robot process stops where its composed network stops, with the same report.
TEST(KvSimulatorNodes, SimbotProcessStopsAtTheSampleWhoseOutputNeedsAStoppingValue)
{
    const velm::Failure report("Velm.merge: Simultaneous event occurrence.");
    const Sample<RobotInput> fine = velm::readySample(RobotInput(initialPerception, NoEvent));
    const Sample<RobotInput> badBump{velm::Cell<RP>(initialPerception), velm::failedSample<Bump>(report)};
    const Sample<RobotInput> badPerception{velm::failedSample<RP>(report), velm::Cell<Bump>(NoEvent)};
    // Stops at its output of sample 3 (time 0.15 s).
    const SimbotController failingAt3 = [report](const SimbotProperties&) {
        return velm::arr([report](const SimbotInput& si) {
            if (si.siSystemTime > 0.12)
                throw report;
            return SimbotOutput{DMDiff{1.0, 0.5}, NoEvent};
        });
    };
    const SimbotController constant = [](const SimbotProperties&) {
        return velm::constant<SimbotInput>(SimbotOutput{DMDiff{1.0, 0.5}, NoEvent});
    };
    const SimbotController reading = Reader().controller();
    const struct {
        const char* what;
        SimbotController controller;
        std::vector<Sample<RobotInput>> inputs;
        Stop stop;
    } cases[] = {
        {"a controller output that stops", failingAt3, {fine, fine, fine, fine, fine}, {3, report.message()}},
        {"a bump that stops", constant, {fine, fine, badBump, fine, fine}, {3, report.message()}},
        {"a perception that stops, read", reading, {fine, badPerception, fine, fine}, {2, report.message()}},
        {"a perception that stops, never read", constant, {fine, badPerception, fine, fine}, {4, "no stop"}},
    };
    for (const auto& c : cases) {
        const Robot robot = simbotProcess(1, Position2(0.0, 0.0), 0.0, simbotASS, c.controller);
        EXPECT_EQ(firstStop(robot, c.inputs, 0.05), c.stop) << c.what;
        EXPECT_EQ(firstStop(robot, c.inputs, 0.05, Stepping::HandedOver), c.stop) << c.what << " (in place)";
        EXPECT_EQ(firstStop(composed::simbotProcess(1, Position2(0.0, 0.0), 0.0, simbotASS, c.controller), c.inputs, 0.05),
                  c.stop)
            << c.what << " (composed)";
    }
}

// ---------------------------------------------------------------------------------------
// One ball

using Impulse = Event<Velocity2>;

std::string text(const Object& o) { return text(objPos(o)) + " " + text(objVel(o)) + " " + text(objBBox(o).bbLL); }

TEST(KvSimulatorNodes, BallProcessGivesTheSamplesOfTheComposedNetwork)
{
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> push(-3.0, 3.0);
    std::vector<std::pair<TimeStep, Impulse>> steps;
    for (int n = 0; n < 5000; ++n)
        steps.emplace_back(unit(random) < 0.01 ? 0.0 : 0.0005 + unit(random) * 0.08,
                           unit(random) < 0.1 ? Impulse(Velocity2(push(random), push(random))) : Impulse(NoEvent));
    const auto run = [&steps](const SF<Impulse, Object>& sf, Stepping how) {
        std::vector<std::string> outputs;
        StepResult<Impulse, Object> r = sf.sfTF(velm::readySample(steps[0].second));
        outputs.push_back(text(r.output.get()));
        for (std::size_t n = 1; n < steps.size(); ++n) {
            r = nextStep(r, how, steps[n].first, velm::readySample(steps[n].second));
            outputs.push_back(text(r.output.get()));
        }
        return outputs;
    };
    const auto network = run(composed::ballProcess(Position2(0.5, -1.0)), Stepping::Kept);
    EXPECT_EQ(firstDifference(run(ballProcess(Position2(0.5, -1.0)), Stepping::Kept), network), "");
    EXPECT_EQ(firstDifference(run(ballProcess(Position2(0.5, -1.0)), Stepping::HandedOver), network), "")
        << "stepped in place";
}

TEST(KvSimulatorNodes, BallProcessStopsTheSampleAfterAnImpulseThatStops)
{
    const velm::Failure report("Velm.merge: Simultaneous event occurrence.");
    const Sample<Impulse> fine = velm::readySample(Impulse(NoEvent));
    const std::vector<Sample<Impulse>> inputs{fine, fine, velm::failedSample<Impulse>(report), fine, fine};
    const Stop expected{3, report.message()};
    EXPECT_EQ(firstStop(ballProcess(Position2(0.0, 0.0)), inputs, 0.05), expected);
    EXPECT_EQ(firstStop(ballProcess(Position2(0.0, 0.0)), inputs, 0.05, Stepping::HandedOver), expected);
    EXPECT_EQ(firstStop(composed::ballProcess(Position2(0.0, 0.0)), inputs, 0.05), expected);
}

} // namespace
