// Tests of the world's signal functions: one robot, one ball and the world, run headless
// with a fixed time step.
#include "KvHeadless.h"
#include "WorldRun.h"
#include "KvSimulator.h"

#include "ComposedNetworks.h"
#include "FailureMessage.h"
#include "ObjectText.h"
#include "SignalRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::messageOf;

using namespace kv;
using velm::Event;
using velm::NoEvent;
using velm::point2X;
using velm::point2Y;
using velm::vector2X;
using velm::vector2Y;

constexpr double pi = orvek::pi;
constexpr double dt = 0.05;

// The outputs of sf for the inputs, the first at sample 0, each later one with step dt.
template <class A, class B>
std::vector<B> outputsOf(const velm::SF<A, B>& sf, const std::vector<A>& inputs)
{
    return testsupport::outputsOf(sf, inputs, dt);
}

// A controller that always answers `out`.
SimbotController answering(SimbotOutput out)
{
    return [out](const SimbotProperties&) { return velm::constant<SimbotInput>(out); };
}

const SimbotController braking = answering(SimbotOutput{DMBrake{}, NoEvent});

// A controller that records every input it reads and answers with the drive mode of
// `drive` at its local time.
struct Spy {
    std::shared_ptr<std::vector<SimbotInput>> inputs = std::make_shared<std::vector<SimbotInput>>();
    std::shared_ptr<std::vector<SimbotProperties>> properties = std::make_shared<std::vector<SimbotProperties>>();

    SimbotController controller(DriveMode drive = DMBrake{}) const
    {
        return [inputs = inputs, properties = properties, drive](const SimbotProperties& sp) {
            properties->push_back(sp);
            return velm::arr([inputs, drive](const SimbotInput& si) {
                inputs->push_back(si);
                return SimbotOutput{drive, NoEvent};
            });
        };
    }
};

// ---------------------------------------------------------------------------------------
// Wheel speeds

// The wheel commands of a sequence of drive modes, switched as the composed simbotProcess
// switches them.
std::vector<WheelSpeeds> commandsOf(const std::vector<DriveMode>& modes, Distance hd = 0.25)
{
    const auto change = velm::edgeBy(
        [hd](const DriveMode& previous, const DriveMode& current) {
            return composed::driveModeChange(hd, previous, current);
        },
        DriveMode(DMBrake{}));
    return outputsOf(velm::andThen(velm::fanout(velm::identity<DriveMode>(), change), composed::wheelSpeeds()), modes);
}

TEST(KvSimulatorWheels, DriveModesBecomeWheelCommands)
{
    struct Row {
        const char* what;
        std::vector<DriveMode> modes;
        std::vector<WheelSpeeds> commands;
    };
    const std::vector<Row> rows{
        {"brake from the start", {DMBrake{}, DMBrake{}}, {{0.0, 0.0}, {0.0, 0.0}}},
        {"differential from the first sample", {DMDiff{1.0, 1.0}}, {{1.0, 1.0}}},
        {"new speeds within one constructor", {DMDiff{1.0, 1.0}, DMDiff{0.5, 0.2}}, {{1.0, 1.0}, {0.5, 0.2}}},
        {"translational and rotational", {DMTR{1.0, 2.0}, DMTR{0.0, 1.0}}, {{0.5, 1.5}, {-0.25, 0.25}}},
        {"a switch in each sample",
         {DMTR{1.0, 2.0}, DMDiff{0.3, 0.4}, DMTR{0.0, 1.0}, DMBrake{}},
         {{0.5, 1.5}, {0.3, 0.4}, {-0.25, 0.25}, {0.0, 0.0}}},
        {"commands are not clamped here", {DMDiff{5.0, -7.0}}, {{5.0, -7.0}}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(commandsOf(row.modes), row.commands) << row.what;
}

TEST(KvSimulatorWheels, AConversionGivenAnotherModeStopsWhenRead)
{
    EXPECT_FALSE(composed::driveModeChange(0.25, DMDiff{1.0, 1.0}, DMDiff{0.0, 0.0}));
    const auto differential = composed::driveModeChange(0.25, DMBrake{}, DMDiff{1.0, 1.0});
    const auto turning = composed::driveModeChange(0.25, DMBrake{}, DMTR{1.0, 1.0});
    ASSERT_TRUE(differential && turning);
    EXPECT_EQ(messageOf([&] { outputsOf(*differential, std::vector<DriveMode>{DMTR{1.0, 1.0}}); }),
              "KvSimulator:581|lambda");
    EXPECT_EQ(messageOf([&] { outputsOf(*turning, std::vector<DriveMode>{DMBrake{}}); }), "KvSimulator:587|lambda");
}

// ---------------------------------------------------------------------------------------
// Stuck detector

TEST(KvSimulatorStuck, TheFlagHoldsFromABumpUntilTheRobotMovesFreely)
{
    const Bump bump(velm::Unit{});
    struct Row {
        const char* what;
        std::vector<std::pair<Bump, Speed>> inputs;
        std::vector<bool> flags;
    };
    const std::vector<Row> rows{
        {"never bumped", {{NoEvent, 0.0}, {NoEvent, 1.0}}, {false, false}},
        {"a bump at the first sample", {{bump, 0.0}, {NoEvent, 0.0}}, {true, true}},
        {"speed exactly 0.01 keeps it",
         {{NoEvent, 0.5}, {bump, 0.5}, {NoEvent, 0.01}, {NoEvent, -0.01}, {NoEvent, 0.0100001}, {NoEvent, 0.0100001}},
         {false, true, true, true, false, false}},
        {"backwards counts by magnitude", {{bump, 0.0}, {NoEvent, -0.0100001}}, {true, false}},
        {"a bump as the speed rises keeps it", {{bump, 0.0}, {bump, 0.5}, {NoEvent, 0.5}}, {true, true, false}},
        {"already free at the bump sample", {{bump, 0.5}, {NoEvent, 0.5}}, {true, false}},
        {"a NaN speed never frees", {{bump, 0.0}, {NoEvent, std::nan("")}}, {true, true}},
        {"bumped again after leaving", {{bump, 0.0}, {NoEvent, 0.5}, {bump, 0.5}}, {true, false, true}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outputsOf(composed::stuckDetector(), row.inputs), row.flags) << row.what;
}

// ---------------------------------------------------------------------------------------
// One robot

TEST(KvSimulatorRobot, TheControllerReadsTheCurrentTimeAndEverythingElseOneSampleLate)
{
    Spy spy;
    const auto robot = simbotProcess(7, Position2(1.0, 2.0), pi, simbotBSS, spy.controller(DMDiff{1.0, 2.0}));
    const Bump bump(velm::Unit{});
    const RP seen{{1.0, 2.0}, 2.0, {{"SimbotA", 3, 0.5, 1.5}}, {{0.25, 0.75}}};
    const std::vector<RobotInput> inputs{{seen, NoEvent}, {initialPerception, bump}, {initialPerception, NoEvent}};
    const std::vector<SimbotProcessOutput> outs = outputsOf(robot, inputs);

    ASSERT_EQ(spy.properties->size(), 1u);
    const SimbotProperties& sp = spy.properties->front();
    EXPECT_EQ(sp.spRType, "SimbotB");
    EXPECT_EQ(sp.spRId, 7);
    EXPECT_EQ(sp.spDiameter, 0.5);
    EXPECT_EQ(sp.spAccMax, 0.5);
    EXPECT_EQ(sp.spWSMax, 2.0);

    ASSERT_EQ(spy.inputs->size(), 3u);
    const SimbotInput& first = spy.inputs->at(0);
    EXPECT_EQ(first.siSystemTime, 0.0);
    EXPECT_EQ(first.siBattStat, orvek::BSHigh);
    EXPECT_FALSE(first.siIsStuck);
    EXPECT_EQ(first.siPosition, Position2(1.0, 2.0));
    EXPECT_EQ(first.siHeading, pi);
    EXPECT_TRUE(first.siRanges.empty());
    EXPECT_EQ(first.siMaxRange, 0.0);
    EXPECT_TRUE(first.siOtherRobots.empty());
    EXPECT_TRUE(first.siBalls.empty());
    EXPECT_EQ(std::get<0>(outs[0]), Position2(1.0, 2.0));
    EXPECT_EQ(std::get<1>(outs[0]), pi);
    EXPECT_EQ(std::get<2>(outs[0]), Velocity2(0.0, 0.0));

    // Sample 1 reads the perception of sample 0 and the state that sample 0 output.
    const SimbotInput& second = spy.inputs->at(1);
    EXPECT_EQ(second.siSystemTime, dt);
    EXPECT_EQ(second.siRanges, seen.rpRanges);
    EXPECT_EQ(second.siMaxRange, 2.0);
    EXPECT_EQ(second.siOtherRobots, seen.rpOtherRobots);
    EXPECT_EQ(second.siBalls, seen.rpBalls);
    EXPECT_EQ(second.siPosition, std::get<0>(outs[0]));
    EXPECT_EQ(second.siHeading, std::get<1>(outs[0]));
    EXPECT_FALSE(second.siIsStuck);

    // The bump of sample 1 shows in the stuck flag read at sample 2; the heading as the
    // motion gives it: from pi, turning left, it stays above pi.
    const SimbotInput& third = spy.inputs->at(2);
    EXPECT_EQ(third.siSystemTime, dt + dt);
    EXPECT_TRUE(third.siIsStuck);
    EXPECT_TRUE(third.siRanges.empty());
    EXPECT_EQ(third.siHeading, std::get<1>(outs[1]));
    EXPECT_GT(third.siHeading, pi);
}

TEST(KvSimulatorRobot, TheVelocityFollowsThisSamplesSpeedAndHeading)
{
    const auto robot = simbotProcess(1, Position2(0.0, 0.0), 1.0, simbotASS, answering({DMDiff{1.0, 1.0}, NoEvent}));
    const std::vector<SimbotProcessOutput> outs =
        outputsOf(robot, std::vector<RobotInput>(3, RobotInput{initialPerception, NoEvent}));
    // Kind A accelerates by 0.2 m/s^2: speed 0.01 at sample 1.
    const double v = 0.010000000000000002;
    const double h = std::get<1>(outs[1]);
    EXPECT_EQ(std::get<2>(outs[1]), Velocity2(v * std::cos(h), v * std::sin(h)));
}

TEST(KvSimulatorRobot, MessagesPassThroughInTheSameSample)
{
    const auto robot = simbotProcess(1, Position2(0.0, 0.0), 0.0, simbotASS,
                                     answering({DMBrake{}, Event(Messages{"a", "b"})}));
    const auto outs = outputsOf(robot, std::vector<RobotInput>(1, RobotInput{initialPerception, NoEvent}));
    const velm::Event<Messages>& messages = std::get<3>(outs[0]);
    ASSERT_TRUE(messages.occurs());
    EXPECT_EQ(messages.payload().get(), (Messages{"a", "b"}));
}

// ---------------------------------------------------------------------------------------
// One ball

TEST(KvSimulatorBall, AnImpulseShowsOneSampleLater)
{
    const auto b = ballProcess(Position2(1.0, -1.0));
    const std::vector<Object> outs = outputsOf(
        b, std::vector<Event<Velocity2>>{Event(Velocity2(1.0, 0.0)), NoEvent, NoEvent});
    EXPECT_EQ(objPos(outs[0]), Position2(1.0, -1.0));
    EXPECT_EQ(objVel(outs[0]), Velocity2(0.0, 0.0));
    EXPECT_FALSE(objSel(outs[0]));
    EXPECT_EQ(objBBox(outs[0]), (BBox{Position2(0.85, -1.15), Position2(1.15, -0.85)}));
    EXPECT_EQ(objVel(outs[1]), Velocity2(1.0, 0.0));
    EXPECT_EQ(objPos(outs[1]), Position2(1.0, -1.0));
    EXPECT_LT(vector2X(objVel(outs[2])), 1.0);  // friction from then on
}

// ---------------------------------------------------------------------------------------
// Collisions of the world

TEST(KvSimulatorCollisions, BumpsComeFromWallsObstaclesAndOtherRobotsOnly)
{
    const Object self = simbotA(simbotARType, 1, false, Position2(0.0, 0.0), 0.0, Velocity2(1.0, 0.0));
    const Object ahead = simbotA(simbotARType, 2, false, Position2(0.4, 0.0), 0.0, Velocity2(0.0, 0.0));
    const Object hitter = ball(false, Position2(0.3, 0.0), Velocity2(-5.0, 0.0));
    const IL<Object> robots = listToIL(std::vector<Object>{self, ahead});
    EXPECT_TRUE(bumpEvent(0, self, robots, {}).occurs());
    // The robot's own entry is skipped by key: alone it bumps into nothing.
    EXPECT_FALSE(bumpEvent(0, self, listToIL(std::vector<Object>{self}), {}).occurs());
    // A ball never bumps a robot, not even as an obstacle would.
    EXPECT_FALSE(bumpEvent(0, self, listToIL(std::vector<Object>{self, hitter}), {}).occurs());
    EXPECT_TRUE(bumpEvent(0, self, listToIL(std::vector<Object>{self}), {block(false, Position2(0.45, 0.0))}).occurs());
    const Object atWall = simbotA(simbotARType, 1, false, Position2(4.6, 0.0), 0.0, Velocity2(1.0, 0.0));
    EXPECT_TRUE(bumpEvent(0, atWall, listToIL(std::vector<Object>{atWall}), {}).occurs());
}

TEST(KvSimulatorCollisions, ABallTakesOnlyTheFirstImpulseFixedWallsFirst)
{
    // Against the east wall and a robot coming from the west at once.
    const Object b = ball(false, Position2(4.7, 0.0), Velocity2(1.0, 0.0));
    const Object robot = simbotA(simbotARType, 1, false, Position2(4.4, 0.0), 0.0, Velocity2(3.0, 0.0));
    const IL<Object> balls = listToIL(std::vector<Object>{b});
    const IL<Object> robots = listToIL(std::vector<Object>{robot});
    ASSERT_TRUE(hit(b, robot).occurs());
    const Event<Velocity2> e = ballImpulse(0, b, balls, robots, {});
    ASSERT_TRUE(e.occurs());
    EXPECT_EQ(e.payload().get(), Velocity2(-2.0, 0.0));
    // Without the wall the robot's push counts: -2 (n . (va - vb)) n.
    const Object free = ball(false, Position2(0.3, 0.0), Velocity2(0.0, 0.0));
    const Object pusher = simbotA(simbotARType, 1, false, Position2(0.0, 0.0), 0.0, Velocity2(1.0, 0.0));
    const Event<Velocity2> pushed = ballImpulse(0, free, listToIL(std::vector<Object>{free}),
                                                listToIL(std::vector<Object>{pusher}), {});
    ASSERT_TRUE(pushed.occurs());
    EXPECT_EQ(pushed.payload().get(), Velocity2(2.0, 0.0));
    // Two balls: each is pushed by the other, its own entry skipped by key.
    const Object left = ball(false, Position2(0.0, 0.0), Velocity2(1.0, 0.0));
    const Object right = ball(false, Position2(0.2, 0.0), Velocity2(0.0, 0.0));
    const IL<Object> pair = listToIL(std::vector<Object>{left, right});
    EXPECT_EQ(ballImpulse(0, left, pair, emptyIL<Object>(), {}).payload().get(), Velocity2(-1.0, 0.0));
    EXPECT_EQ(ballImpulse(1, right, pair, emptyIL<Object>(), {}).payload().get(), Velocity2(1.0, 0.0));
}

TEST(KvSimulatorCollisions, TheRoutingsStopWhenAMemberFindsNoObject)
{
    EXPECT_EQ(messageOf([] { robotSelf(0, emptyIL<Object>()); }),
              "[internal error] KvSimulator.simRobots: Can't find self in world.");
    EXPECT_EQ(messageOf([] { ballSelf(0, emptyIL<Object>()); }),
              "[internal error] KvSimulator.ballCollision: Can't find ball in world.");
    const IL<Object> one = listToIL(std::vector<Object>{ball(false, Position2(1.0, 0.0), Velocity2(0.0, 0.0))});
    EXPECT_EQ(objPos(ballSelf(0, one)), Position2(1.0, 0.0));
    EXPECT_EQ(messageOf([&] { ballSelf(1, one); }),
              "[internal error] KvSimulator.ballCollision: Can't find ball in world.");
    EXPECT_EQ(messageOf([&] { ballSelf(-1, one); }),
              "[internal error] KvSimulator.ballCollision: Can't find ball in world.");
}

// A member's own object is the one under its key, wherever the entry stands in the list.
TEST(KvSimulatorCollisions, TheRoutingsFindTheObjectUnderTheKeyNotAtThePlace)
{
    const auto robotAt = [](double x) {
        return simbotA(simbotARType, 1, false, Position2(x, 0.0), 0.0, Velocity2(0.0, 0.0));
    };
    const auto ballAt = [](double x) { return ball(false, Position2(x, 1.0), Velocity2(0.0, 0.0)); };
    // Keys 5, 2, 4, in this order.
    const IL<Object> shuffled{6, {{5, robotAt(-1.0)}, {2, robotAt(0.0)}, {4, robotAt(1.0)}}};
    // Keys 2, 1, 0: the newest entry first.
    const IL<Object> inserted =
        insertIL_(robotAt(2.0), insertIL_(robotAt(1.0), insertIL_(robotAt(0.0), emptyIL<Object>())));
    // Keys 3, 7.
    const IL<Object> balls{8, {{3, ballAt(-2.0)}, {7, ballAt(2.0)}}};

    const std::string noSelf = "[internal error] KvSimulator.simRobots: Can't find self in world.";
    const std::string noBall = "[internal error] KvSimulator.ballCollision: Can't find ball in world.";
    const std::string ok = "<no failure>";
    struct Row {
        const char* what;
        const Object& (*self)(ILKey, const IL<Object>&);
        const IL<Object>& list;
        ILKey key;
        std::optional<double> x;  // the x of the object found, or none when it stops
        std::string stop;         // the stop's report, or "<no failure>"
    };
    const Row rows[] = {
        {"a key beyond the list's length", robotSelf, shuffled, 4, 1.0, ok},
        {"a key whose place holds another key", robotSelf, shuffled, 2, 0.0, ok},
        {"the first entry", robotSelf, shuffled, 5, -1.0, ok},
        {"a missing key below the largest", robotSelf, shuffled, 3, std::nullopt, noSelf},
        {"the next key, never handed out", robotSelf, shuffled, 6, std::nullopt, noSelf},
        {"the oldest of three insertions", robotSelf, inserted, 0, 0.0, ok},
        {"the newest of three insertions", robotSelf, inserted, 2, 2.0, ok},
        {"the middle one, at its own place", robotSelf, inserted, 1, 1.0, ok},
        {"a ball under a key beyond the length", ballSelf, balls, 7, 2.0, ok},
        {"a ball under the first key", ballSelf, balls, 3, -2.0, ok},
        {"a ball key with a place but no entry", ballSelf, balls, 1, std::nullopt, noBall},
        {"a negative ball key", ballSelf, balls, -1, std::nullopt, noBall},
    };
    for (const Row& row : rows) {
        std::optional<double> x;
        EXPECT_EQ(messageOf([&] { x = point2X(objPos(row.self(row.key, row.list))); }), row.stop) << row.what;
        EXPECT_EQ(x, row.x) << row.what;
    }
}

// ---------------------------------------------------------------------------------------
// The world

TEST(KvSimulatorWorld, ObjectsComeRobotsFirstThenBallsThenObstacles)
{
    const std::vector<ObjectTemplate> ts{
        OTBall{Position2(1.0, 1.0)},
        OTSimbotB{7, Position2(-1.0, 0.0), pi},
        OTBlock{Position2(3.0, 3.0)},
        OTSimbotA{3, Position2(2.0, -2.0), 0.5},
    };
    const std::vector<WorldSample> run = runWorld(simWorldCore<int>(ts, braking, braking), dt, 3);
    ASSERT_EQ(run.size(), 3u);
    for (const WorldSample& s : run) {
        ASSERT_EQ(s.objects.size(), 4u);
        EXPECT_EQ(objClass(s.objects[0]), ClsSimbotB);
        EXPECT_EQ(objRId(s.objects[0]), 7);
        EXPECT_EQ(objClass(s.objects[1]), ClsSimbotA);
        EXPECT_EQ(objRId(s.objects[1]), 3);
        EXPECT_EQ(objClass(s.objects[2]), ClsBall);
        EXPECT_EQ(objClass(s.objects[3]), ClsBlock);
        EXPECT_FALSE(s.consoleLines);
    }
    // The start: template positions, headings brought into [-pi, pi), at rest, not selected.
    const std::vector<Object>& start = run[0].objects;
    EXPECT_EQ(objPos(start[0]), Position2(-1.0, 0.0));
    EXPECT_EQ(objHdng(start[0]), -pi);
    EXPECT_EQ(objRType(start[0]), "SimbotB");
    EXPECT_EQ(objPos(start[1]), Position2(2.0, -2.0));
    EXPECT_EQ(objHdng(start[1]), 0.5);
    EXPECT_EQ(objRType(start[1]), "SimbotA");
    EXPECT_EQ(objPos(start[2]), Position2(1.0, 1.0));
    for (const Object& o : {start[0], start[1], start[2]}) {
        EXPECT_EQ(objVel(o), Velocity2(0.0, 0.0));
        EXPECT_FALSE(objSel(o));
    }
}

TEST(KvSimulatorWorld, WorldsWithoutRobotsOrBalls)
{
    const std::vector<ObjectTemplate> obstaclesOnly{OTNSWall{Position2(1.0, 1.0)}, OTBlock{Position2(-2.0, 0.0)}};
    const std::vector<Object> expected = staticObstacles(obstaclesOnly);
    for (const WorldSample& s : runWorld(simWorldCore<int>(obstaclesOnly, braking, braking), dt, 3)) {
        ASSERT_EQ(s.objects.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(objClass(s.objects[i]), objClass(expected[i]));
            EXPECT_EQ(objPos(s.objects[i]), objPos(expected[i]));
        }
        EXPECT_FALSE(s.consoleLines);
    }
    const std::vector<ObjectTemplate> ballOnly{OTBall{Position2(0.0, 0.0)}};
    for (const WorldSample& s : runWorld(simWorldCore<int>(ballOnly, braking, braking), dt, 3)) {
        ASSERT_EQ(s.objects.size(), 1u);
        EXPECT_EQ(objPos(s.objects[0]), Position2(0.0, 0.0));
    }
}

TEST(KvSimulatorWorld, TheControllerSeesTheWorldOneSampleLate)
{
    Spy spy;
    const std::vector<ObjectTemplate> ts{
        OTSimbotA{1, Position2(0.0, 0.0), 0.0},
        OTSimbotB{4, Position2(1.0, 0.0), 0.0},
        OTBlock{Position2(0.0, 1.5)},
        OTBall{Position2(0.0, -1.0)},
    };
    const std::vector<WorldSample> run =
        runWorld(simWorldCore<int>(ts, spy.controller(DMDiff{0.5, 1.0}), braking), dt, 4);
    ASSERT_EQ(spy.inputs->size(), 4u);
    const SimbotInput& first = spy.inputs->at(0);
    EXPECT_EQ(first.siPosition, Position2(0.0, 0.0));
    EXPECT_TRUE(first.siRanges.empty());
    EXPECT_TRUE(first.siOtherRobots.empty());

    // Sample 1 reads the perception of the objects of sample 0: the worked example.
    const SimbotInput& second = spy.inputs->at(1);
    std::vector<Distance> ranges(8, orvek::rfOutOfRange);
    ranges[0] = 0.75;
    ranges[2] = 1.25;
    EXPECT_EQ(second.siRanges, ranges);
    EXPECT_EQ(second.siOtherRobots, (RobotSightings{{"SimbotB", 4, 0.0, 1.0}}));
    EXPECT_EQ(second.siBalls, (BallSightings{{-1.5707963267948966, 1.0}}));
    for (std::size_t n = 1; n < 4; ++n) {
        EXPECT_EQ(spy.inputs->at(n).siSystemTime, static_cast<double>(n) * dt) << n;
        EXPECT_EQ(spy.inputs->at(n).siPosition, objPos(run[n - 1].objects[0])) << n;
        EXPECT_EQ(orvek::normalizeAngle(spy.inputs->at(n).siHeading), objHdng(run[n - 1].objects[0])) << n;
        const RP rp = robotPerception(0, run[n - 1].objects[0],
                                      listToIL(std::vector<Object>{run[n - 1].objects[0], run[n - 1].objects[1]}),
                                      listToIL(std::vector<Object>{run[n - 1].objects[2]}),
                                      staticObstacles(ts));
        EXPECT_EQ(spy.inputs->at(n).siRanges, rp.rpRanges) << n;
        EXPECT_EQ(spy.inputs->at(n).siOtherRobots, rp.rpOtherRobots) << n;
        EXPECT_EQ(spy.inputs->at(n).siBalls, rp.rpBalls) << n;
    }
}

// Every robot, not only the first, perceives the sample before from its own object: the
// one under its key among the robots.
TEST(KvSimulatorWorld, EveryRobotPerceivesFromItsOwnObject)
{
    // Every robot's inputs, one list per robot in the order the world makes them.
    const auto inputs = std::make_shared<std::vector<std::vector<SimbotInput>>>();
    const SimbotController turning = [inputs](const SimbotProperties&) {
        const std::size_t robot = inputs->size();
        inputs->emplace_back();
        return velm::arr([inputs, robot](const SimbotInput& si) {
            (*inputs)[robot].push_back(si);
            return SimbotOutput{DMDiff{0.3 * static_cast<double>(robot), 0.5}, NoEvent};
        });
    };
    const std::vector<ObjectTemplate> ts{
        OTSimbotA{1, Position2(-1.0, 0.0), 0.0}, OTBall{Position2(0.5, 1.0)},
        OTSimbotB{2, Position2(1.0, 0.5), pi},   OTBlock{Position2(0.0, -1.5)},
        OTSimbotA{3, Position2(0.0, 1.5), -1.0},
    };
    const std::size_t samples = 5;
    const std::vector<WorldSample> run = runWorld(simWorldCore<int>(ts, turning, turning), dt, samples);
    ASSERT_EQ(inputs->size(), 3u);
    for (std::size_t n = 1; n < samples; ++n) {
        const std::vector<Object>& objects = run[n - 1].objects;
        const IL<Object> robots = listToIL(std::vector<Object>(objects.begin(), objects.begin() + 3));
        const IL<Object> balls = listToIL(std::vector<Object>{objects[3]});
        for (std::size_t i = 0; i < 3; ++i) {
            const RP rp = robotPerception(static_cast<ILKey>(i), objects[i], robots, balls, staticObstacles(ts));
            const SimbotInput& si = (*inputs)[i].at(n);
            EXPECT_EQ(si.siRanges, rp.rpRanges) << "robot " << i << ", sample " << n;
            EXPECT_EQ(si.siOtherRobots, rp.rpOtherRobots) << "robot " << i << ", sample " << n;
            EXPECT_EQ(si.siBalls, rp.rpBalls) << "robot " << i << ", sample " << n;
        }
    }
}

// The world fills the objects of a sample anew only once no input reads them any more: an
// input kept by a controller and read long after its sample still perceives that sample,
// whether or not it was read in its own step.
TEST(KvSimulatorWorld, AKeptInputPerceivesItsOwnSampleWhenReadLater)
{
    // Robot 1 keeps every third input and reads none; robot 2 reads its ranges at every
    // sample; both drive, so that every sample's perception differs.
    const auto kept = std::make_shared<std::vector<std::pair<std::size_t, SimbotInput>>>();
    const SimbotController keeping = [kept](const SimbotProperties&) {
        return velm::andThen(velm::fanout(velm::identity<SimbotInput>(), velm::localTime<SimbotInput>()),
                             velm::arr([kept](const std::pair<SimbotInput, Time>& x) {
                                 const auto n = static_cast<std::size_t>(std::lround(x.second / dt));
                                 if (n % 3 == 1)
                                     kept->emplace_back(n, x.first);
                                 return SimbotOutput{DMDiff{0.8, 1.0}, NoEvent};
                             }));
    };
    const SimbotController reading = [](const SimbotProperties&) {
        return velm::arr([](const SimbotInput& si) {
            return SimbotOutput{DMDiff{orvek::rfRange(si, 0.0) < 1.0 ? 0.2 : 1.0, 0.9}, NoEvent};
        });
    };
    const std::vector<ObjectTemplate> ts{
        OTSimbotA{1, Position2(0.0, 0.0), 0.0},
        OTSimbotB{2, Position2(1.5, 0.5), pi},
        OTBall{Position2(-1.0, 1.0)},
        OTBlock{Position2(0.0, 2.0)},
    };
    const std::vector<WorldSample> run = runWorld(simWorldCore<int>(ts, keeping, reading), dt, 30);
    ASSERT_EQ(kept->size(), 10u);
    for (const auto& [n, si] : *kept) {
        const std::vector<Object>& objects = run[n - 1].objects;
        const RP rp = robotPerception(0, objects[0], listToIL(std::vector<Object>{objects[0], objects[1]}),
                                      listToIL(std::vector<Object>{objects[2]}), staticObstacles(ts));
        EXPECT_EQ(si.siRanges, rp.rpRanges) << n;
        EXPECT_EQ(si.siOtherRobots, rp.rpOtherRobots) << n;
        EXPECT_EQ(si.siBalls, rp.rpBalls) << n;
    }
}

TEST(KvSimulatorWorld, OverlappingRobotsBumpEachOtherButNotTheBall)
{
    Spy west;
    Spy east;
    // Two robots 0.4 m apart drive towards each other; a third one, far from them, runs
    // into a ball that lies just ahead of it.
    const std::vector<ObjectTemplate> ts{
        OTSimbotA{1, Position2(0.0, 0.0), 0.0},
        OTSimbotB{2, Position2(0.4, 0.0), pi},
        OTSimbotA{3, Position2(3.0, 3.0), 0.0},
        OTBall{Position2(3.38, 3.0)},
    };
    const SimbotController forward = west.controller(DMDiff{1.0, 1.0});
    const std::vector<WorldSample> run =
        runWorld(simWorldCore<int>(ts, forward, east.controller(DMDiff{1.0, 1.0})), dt, 4);
    // At sample 0 both stand still; at sample 1 both move (speeds 0.01 and 0.025) and
    // bump, which the controllers read at sample 2.
    ASSERT_EQ(west.inputs->size(), 8u);  // robots 1 and 3, four samples each
    ASSERT_EQ(east.inputs->size(), 4u);
    const auto stuckOf = [](const Spy& spy, std::size_t i) { return spy.inputs->at(i).siIsStuck; };
    EXPECT_FALSE(stuckOf(west, 2));  // robot 1 at sample 1
    EXPECT_FALSE(stuckOf(east, 1));
    EXPECT_TRUE(stuckOf(west, 4));   // robot 1 at sample 2
    EXPECT_TRUE(stuckOf(east, 2));
    EXPECT_FALSE(stuckOf(west, 5));  // robot 3, alone, never
    // Robot 3 hits the ball at sample 1: the ball moves off at sample 2, and robot 3 reads
    // no bump (its flag at sample 2, above).
    EXPECT_EQ(objVel(run[1].objects[3]), Velocity2(0.0, 0.0));
    EXPECT_GT(vector2X(objVel(run[2].objects[3])), 0.0);
}

TEST(KvSimulatorWorld, ARobotIsNeverBumpedByABall)
{
    Spy spy;
    // A ball at rest overlapping a robot that drives into it: the ball is pushed, the
    // robot feels nothing.
    const std::vector<ObjectTemplate> ts{OTSimbotA{1, Position2(0.0, 0.0), 0.0}, OTBall{Position2(0.35, 0.0)}};
    const std::vector<WorldSample> run = runWorld(simWorldCore<int>(ts, spy.controller(DMDiff{1.0, 1.0}), braking), dt, 4);
    for (const SimbotInput& si : *spy.inputs)
        EXPECT_FALSE(si.siIsStuck);
    // The robot moves at sample 1 and pushes the ball, which shows the impulse at sample 2.
    EXPECT_EQ(objVel(run[1].objects[1]), Velocity2(0.0, 0.0));
    EXPECT_GT(vector2X(objVel(run[2].objects[1])), 0.0);
}

TEST(KvSimulatorWorld, ABallAtAWallAndARobotTakesOnlyTheWallsImpulse)
{
    // A ball against the east wall with a robot pressing it from the west: friction makes
    // the ball's speed swing around zero, so in some samples it moves into the wall while
    // the faster robot closes in on it. In such a sample only the wall's impulse counts.
    const std::vector<ObjectTemplate> ts{OTSimbotA{1, Position2(4.25, 0.0), 0.0}, OTBall{Position2(4.64, 0.0)}};
    const std::vector<WorldSample> run =
        runWorld(simWorldCore<int>(ts, answering({DMDiff{1.0, 1.0}, NoEvent}), braking), dt, 20);
    std::size_t both = 0;
    for (std::size_t n = 0; n + 1 < run.size(); ++n) {
        const Object& b = run[n].objects[1];
        const Event<Velocity2> wall = hitFixedWall(b);
        if (!wall.occurs() || !hit(b, run[n].objects[0]).occurs())
            continue;
        ++both;
        // Next sample: this sample's velocity, its friction, and the wall's impulse.
        const double v = vector2X(objVel(b));
        const double m = std::sqrt(v * v);
        const double friction = ((0.4 / m) + (m * 0.1)) * -v;
        EXPECT_NEAR(vector2X(objVel(run[n + 1].objects[1])), v + dt * friction + vector2X(wall.payload().get()), 1e-12)
            << "sample " << n;
    }
    EXPECT_GT(both, 0u);
}

TEST(KvSimulatorWorld, ConsoleLinesComeInKeyOrder)
{
    // Robot key 0 and 2 print, key 1 prints an empty list, key 3 prints nothing.
    const SimbotController byId = [](const SimbotProperties& sp) {
        switch (sp.spRId) {
        case 10:
            return velm::constant<SimbotInput>(SimbotOutput{DMBrake{}, Event(Messages{"x", "y"})});
        case 11:
            return velm::constant<SimbotInput>(SimbotOutput{DMBrake{}, Event(Messages{})});
        case 12:
            return velm::constant<SimbotInput>(SimbotOutput{DMBrake{}, Event(Messages{"z"})});
        default:
            return velm::constant<SimbotInput>(SimbotOutput{DMBrake{}, NoEvent});
        }
    };
    const std::vector<ObjectTemplate> ts{
        OTSimbotB{12, Position2(-3.0, 0.0), 0.0}, OTSimbotA{11, Position2(-1.0, 0.0), 0.0},
        OTSimbotA{10, Position2(1.0, 0.0), 0.0},  OTSimbotA{-4, Position2(3.0, 0.0), 0.0},
    };
    const std::vector<WorldSample> run = runWorld(simWorldCore<int>(ts, byId, byId), dt, 2);
    for (const WorldSample& s : run)
        EXPECT_EQ(s.consoleLines, (std::vector<std::string>{"SimbotB.12: z", "SimbotA.10: x", "SimbotA.10: y"}));

    // Only an empty list printed: the event occurs without lines.
    const std::vector<ObjectTemplate> quiet{OTSimbotA{11, Position2(0.0, 0.0), 0.0}};
    EXPECT_EQ(runWorld(simWorldCore<int>(quiet, byId, byId), dt, 1)[0].consoleLines, std::vector<std::string>{});
}

TEST(KvSimulatorWorld, SimWorldAddsASnapshotThatNeverOccurs)
{
    const std::vector<ObjectTemplate> ts{OTSimbotA{1, Position2(0.0, 0.0), 0.0}, OTBall{Position2(1.0, 0.0)}};
    const SimbotController circling = answering({DMDiff{0.5, 1.0}, NoEvent});
    std::vector<WorldSample> withSnapshot;
    runFixedStep(simWorld<std::string>(ts, circling, circling), std::string("ignored"), dt, 20,
                 [&](std::size_t, const std::pair<WorldOutput, Snapshot>& out) {
                     EXPECT_FALSE(out.second.occurs());
                     withSnapshot.push_back(worldSample(out.first));
                 });
    const std::vector<WorldSample> plain = runWorld(simWorldCore<int>(ts, circling, circling), dt, 20);
    ASSERT_EQ(withSnapshot.size(), plain.size());
    for (std::size_t n = 0; n < plain.size(); ++n)
        for (std::size_t i = 0; i < plain[n].objects.size(); ++i) {
            EXPECT_EQ(objPos(withSnapshot[n].objects[i]), objPos(plain[n].objects[i]));
            EXPECT_EQ(objVel(withSnapshot[n].objects[i]), objVel(plain[n].objects[i]));
        }
}

// Everything of a world's output as text, bit for bit.
std::string describe(const WorldOutput& out)
{
    std::string text;
    for (const Object& o : out.first)
        text += testsupport::describe(o) + "\n";
    if (out.second.occurs())
        for (const std::string& line : out.second.payload().get())
            text += line + "\n";
    return text;
}

// A world stepped ordinarily, every node kept and stepped twice (the step must leave it as
// it was), gives the samples of the same world handed over at every step (stepped in
// place, its robots' and balls' processes and their controllers too), bit for bit.
void expectTheSameSamplesSteppedInPlaceOrNot(const SimbotController& controller)
{
    const std::vector<ObjectTemplate> ts{OTSimbotA{1, Position2(-1.0, 0.0), 0.0}, OTBall{Position2(0.0, 0.2)},
                                         OTSimbotB{2, Position2(1.0, 0.0), pi}, OTBlock{Position2(0.0, -1.5)},
                                         OTBall{Position2(0.5, -0.5)}};
    const velm::SF<int, WorldOutput> world = simWorldCore<int>(ts, controller, controller);
    const std::size_t samples = 600;

    std::vector<std::string> inPlace;
    velm::StepResult<int, WorldOutput> r = world.sfTF(velm::readySample(0));
    inPlace.push_back(describe(velm::readSample(r.output)));
    for (std::size_t n = 1; n < samples; ++n) {
        r = velm::stepHandedOver(std::move(r.node).take(), dt, velm::readySample(0));
        inPlace.push_back(describe(velm::readSample(r.output)));
    }

    std::vector<std::string> kept;
    r = world.sfTF(velm::readySample(0));
    kept.push_back(describe(velm::readSample(r.output)));
    for (std::size_t n = 1; n < samples; ++n) {
        const velm::SFNodePtr<int, WorldOutput> node = r.node.get();
        const std::string once = describe(velm::readSample(node->sfTFStep(dt, velm::readySample(0)).output));
        r = node->sfTFStep(dt, velm::readySample(0));
        kept.push_back(describe(velm::readSample(r.output)));
        ASSERT_EQ(once, kept.back()) << "sample " << n << " stepped twice";
    }
    ASSERT_EQ(inPlace.size(), kept.size());
    for (std::size_t n = 0; n < samples; ++n)
        ASSERT_EQ(inPlace[n], kept[n]) << "sample " << n;
    EXPECT_NE(inPlace.front(), inPlace.back());
}

TEST(KvSimulatorWorld, SteppedInPlaceOrNotTheWorldGivesTheSameSamples)
{
    // Robots that steer by their front finder and by the time integral of the other robots'
    // directions (state in the controller), print now and then, and bump into each other,
    // the block and the ball.
    const SimbotController steering = [](const SimbotProperties& sp) {
        const auto sensed = velm::arr([](const SimbotInput& si) {
            return si.siOtherRobots.empty() ? 0.0 : std::get<2>(si.siOtherRobots.front());
        });
        return velm::andThen(velm::fanout(velm::identity<SimbotInput>(), velm::andThen(sensed, velm::integral<double>())),
                             velm::arr([rid = sp.spRId](const std::pair<SimbotInput, double>& in) {
                                 const auto& [si, turned] = in;
                                 const bool blocked = orvek::HasRangeFinder<SimbotInput>::rfRange(si, 0.0) < 0.8;
                                 Event<Messages> print;
                                 if (si.siIsStuck)
                                     print = Event(Messages{"stuck " + std::to_string(rid)});
                                 return SimbotOutput{DMTR{blocked ? -0.3 : 0.6, std::sin(turned)}, print};
                             }));
    };
    expectTheSameSamplesSteppedInPlaceOrNot(steering);
}

// Both robots run one signal function whose every start hands out one result, the node
// deferred (turning by the integral of the time, state in the controller): each robot
// steps that node as it is.
TEST(KvSimulatorWorld, RobotsStartedWithOneDeferredNodeEachRunItAsTheirOwn)
{
    using Controller = velm::SF<SimbotInput, SimbotOutput>;
    const velm::StepResult<SimbotInput, SimbotOutput> result{
        velm::SFNodeCell<SimbotInput, SimbotOutput>::lazy([] {
            const auto time = velm::sfArr([](const SimbotInput& si) { return si.siSystemTime; });
            const auto turn = velm::sfArr([](double turned) { return SimbotOutput{DMTR{0.4, std::sin(turned)}, NoEvent}; });
            return velm::cpAux(time, velm::cpAux(velm::integralAux(0.0, 0.0), turn));
        }),
        velm::readySample(SimbotOutput{DMBrake{}, NoEvent})};
    const Controller oneStartForAll([result](const velm::Sample<SimbotInput>&) { return result; });
    expectTheSameSamplesSteppedInPlaceOrNot([oneStartForAll](const SimbotProperties&) { return oneStartForAll; });
}

// A controller output that stops stops the world's output at its sample, with its report,
// and every later output; stepped in place or not.
TEST(KvSimulatorWorld, AStoppingControllerStopsTheWorldFromItsSampleOn)
{
    const velm::Failure report("Velm.merge: Simultaneous event occurrence.");
    // Stops at its output of sample 3 (time 0.15 s).
    const SimbotController failingAt3 = [report](const SimbotProperties&) {
        return velm::arr([report](const SimbotInput& si) {
            if (si.siSystemTime > 0.12)
                throw report;
            return SimbotOutput{DMDiff{1.0, 0.5}, NoEvent};
        });
    };
    const std::vector<ObjectTemplate> ts{OTSimbotB{1, Position2(1.0, 1.0), 0.0}, OTSimbotA{2, Position2(-1.0, 0.0), 0.0},
                                         OTBall{Position2(0.0, 0.5)}};
    const velm::SF<int, WorldOutput> world = simWorldCore<int>(ts, failingAt3, braking);
    const std::vector<std::string> expected{"<no failure>", "<no failure>", "<no failure>", report.message(), report.message(), report.message()};
    for (const testsupport::Stepping how : {testsupport::Stepping::Kept, testsupport::Stepping::HandedOver}) {
        std::vector<std::string> reports;
        velm::StepResult<int, WorldOutput> r = world.sfTF(velm::readySample(0));
        for (std::size_t n = 0; n < expected.size(); ++n) {
            if (n > 0)
                r = testsupport::nextStep(r, how, dt, velm::readySample(0));
            reports.push_back(messageOf([&] { velm::readSample(r.output); }));
        }
        EXPECT_EQ(reports, expected) << (how == testsupport::Stepping::Kept ? "kept" : "in place");
    }
}

// ---------------------------------------------------------------------------------------
// Collisions in the running world

// How many robots and balls lead the objects of a world sample; the obstacles follow.
struct SampleLayout {
    std::size_t robots;
    std::size_t balls;
};

// One collision that occurs in a sample: what hits, and the velocity change it gives.
struct Contact {
    std::string by;  // "wall", "obstacle i", "ball j" or "robot i" (places in their lists)
    Velocity2 change;
};

// Every collision that occurs for the robot or ball at `place` of the objects, in the order
// of the world's rules: the fixed walls, each obstacle, then (for a ball) each other ball,
// then each robot other than itself.
std::vector<Contact> contactsOf(const SampleLayout& layout, const std::vector<Object>& objects, std::size_t place)
{
    const Object& self = objects[place];
    std::vector<Contact> contacts;
    const auto offer = [&](const std::string& by, const Event<Velocity2>& e) {
        if (e.occurs())
            contacts.push_back({by, e.payload().get()});
    };
    offer("wall", hitFixedWall(self));
    const std::size_t firstObstacle = layout.robots + layout.balls;
    for (std::size_t i = firstObstacle; i < objects.size(); ++i)
        offer("obstacle " + std::to_string(i - firstObstacle), hit(self, objects[i]));
    if (inClass(self, ClsBall))
        for (std::size_t j = 0; j < layout.balls; ++j)
            if (layout.robots + j != place)
                offer("ball " + std::to_string(j), hit(self, objects[layout.robots + j]));
    for (std::size_t i = 0; i < layout.robots; ++i)
        if (i != place)
            offer("robot " + std::to_string(i), hit(self, objects[i]));
    return contacts;
}

// The collisions of a sample as text, for example "robot 0: robot 1; ball 0: wall, robot 1":
// every robot and ball that collides, with its collisions in the order of contactsOf.
std::string collisionsText(const SampleLayout& layout, const std::vector<Object>& objects)
{
    std::string text;
    for (std::size_t place = 0; place < layout.robots + layout.balls; ++place) {
        const std::vector<Contact> contacts = contactsOf(layout, objects, place);
        if (contacts.empty())
            continue;
        text += text.empty() ? "" : "; ";
        text += place < layout.robots ? "robot " + std::to_string(place)
                                      : "ball " + std::to_string(place - layout.robots);
        for (std::size_t c = 0; c < contacts.size(); ++c)
            text += (c == 0 ? ": " : ", ") + contacts[c].by;
    }
    return text;
}

// The objects' kinds, robots with their ids, for example "SimbotA 5, ball, block, wall".
std::string kindsOf(const std::vector<Object>& objects)
{
    std::string text;
    for (const Object& o : objects) {
        text += text.empty() ? "" : ", ";
        if (inClass(o, ClsRobot))
            text += objRType(o) + " " + std::to_string(objRId(o));
        else
            text += inClass(o, ClsBall) ? "ball" : inClass(o, ClsBlock) ? "block" : "wall";
    }
    return text;
}

// The friction deceleration of a ball moving with v: (0.4 / m + 0.1 m) (-v), m = |v|; none
// at rest.
Velocity2 ballFriction(const Velocity2& v)
{
    const double m = std::sqrt(vector2X(v) * vector2X(v) + vector2Y(v) * vector2Y(v));
    if (m == 0.0)
        return Velocity2(0.0, 0.0);
    const double c = (0.4 / m) + (m * 0.1);
    return Velocity2(c * -vector2X(v), c * -vector2Y(v));
}

// Expects every ball of the sample after `now` to move with its velocity of `now`, slowed
// by friction for one step and changed by the impulse of its first collision in `now` alone.
void expectFirstImpulses(const std::string& what, const SampleLayout& layout, const std::vector<Object>& now,
                         const std::vector<Object>& next)
{
    for (std::size_t j = 0; j < layout.balls; ++j) {
        const std::size_t place = layout.robots + j;
        const std::vector<Contact> contacts = contactsOf(layout, now, place);
        const Velocity2 change = contacts.empty() ? Velocity2(0.0, 0.0) : contacts.front().change;
        const Velocity2 v = objVel(now[place]);
        const Velocity2 f = ballFriction(v);
        const Velocity2 w = objVel(next[place]);
        EXPECT_NEAR(vector2X(w), vector2X(v) + dt * vector2X(f) + vector2X(change), 1e-12) << what << ", ball " << j;
        EXPECT_NEAR(vector2Y(w), vector2Y(v) + dt * vector2Y(f) + vector2Y(change), 1e-12) << what << ", ball " << j;
    }
}

// Worlds where robots drive straight ahead, printing at every sample, and push balls into
// walls, blocks, other balls and robots. At every sample: each ball's velocity changes by
// the impulse of its first collision in the order of contactsOf and by no other, one
// sample later; a robot that collides with a fixed wall, an obstacle or another robot
// reads its stuck flag set at the next sample, and one that has not yet done so reads it
// clear, whatever balls it hits. Each row names the collisions of samples that must occur
// in its world, so that the world meets the case the row checks.
TEST(KvSimulatorWorld, EveryBallTakesItsFirstImpulseAndOnlyRobotsBumpRobots)
{
    struct Row {
        const char* what;
        std::vector<ObjectTemplate> world;
        std::size_t samples;
        std::string objects;                // every sample's objects, by kindsOf
        std::optional<ConsoleLines> lines;  // every sample's console lines, none without the event
        std::vector<std::string> seen;      // collisionsText of some sample, each of them
    };
    const std::vector<Row> rows{
        {"a robot pushes a ball into another: both take the other's impulse in the same sample, "
         "and later the other ball's comes before the robot's",
         {OTSimbotB{1, Position2(-2.0, 0.0), 0.0}, OTBall{Position2(-1.6, 0.0)}, OTBall{Position2(-1.0, 0.0)}},
         55,
         "SimbotB 1, ball, ball",
         ConsoleLines{"SimbotB.1: on"},
         {"ball 0: ball 1; ball 1: ball 0", "ball 0: ball 1, robot 0; ball 1: ball 0"}},
        {"balls and obstacles without robots: the objects are theirs alone, no console lines",
         {OTBall{Position2(0.0, 0.0)}, OTBlock{Position2(0.3, 0.0)}, OTBall{Position2(2.0, 2.0)},
          OTNSWall{Position2(-1.0, 0.0)}},
         3,
         "ball, ball, block, wall",
         std::nullopt,
         {}},
        {"a ball that a robot hits never bumps the robot",
         {OTSimbotA{1, Position2(0.0, 0.0), 0.0}, OTBall{Position2(0.38, 0.0)}},
         20,
         "SimbotA 1, ball",
         ConsoleLines{"SimbotA.1: on"},
         {"ball 0: robot 0"}},
        {"the fixed walls come before an obstacle (the east wall before a block's corner)",
         {OTSimbotA{1, Position2(4.3, 0.0), 0.0}, OTBall{Position2(4.68, 0.0)}, OTBlock{Position2(4.95, 0.3)}},
         10,
         "SimbotA 1, ball, block",
         ConsoleLines{"SimbotA.1: on"},
         {"ball 0: wall, obstacle 0"}},
        {"obstacles in list order (a block's side before another's corner)",
         {OTSimbotB{1, Position2(-0.38, 0.0), 0.0}, OTBall{Position2(0.0, 0.0)}, OTBlock{Position2(0.35, 0.2)},
          OTBlock{Position2(0.35, -0.35)}},
         10,
         "SimbotB 1, ball, block, block",
         ConsoleLines{"SimbotB.1: on"},
         {"ball 0: obstacle 0, obstacle 1"}},
        {"an obstacle before another ball",
         {OTSimbotB{1, Position2(-0.38, 0.0), 0.0}, OTBall{Position2(0.0, 0.0)}, OTBall{Position2(0.2, -0.2)},
          OTBlock{Position2(0.35, 0.2)}},
         10,
         "SimbotB 1, ball, ball, block",
         ConsoleLines{"SimbotB.1: on"},
         {"ball 0: obstacle 0, ball 1; ball 1: ball 0"}},
        {"other balls in list order",
         {OTSimbotB{1, Position2(-0.38, 0.0), 0.0}, OTBall{Position2(0.2, 0.2)}, OTBall{Position2(0.0, 0.0)},
          OTBall{Position2(0.2, -0.2)}},
         10,
         "SimbotB 1, ball, ball, ball",
         ConsoleLines{"SimbotB.1: on"},
         {"ball 0: ball 1; ball 1: ball 0, ball 2; ball 2: ball 1"}},
        {"robots in key order",
         {OTSimbotA{1, Position2(-0.3, 0.26), 0.0}, OTSimbotA{2, Position2(-0.3, -0.26), 0.0},
          OTBall{Position2(0.0, 0.0)}},
         10,
         "SimbotA 1, SimbotA 2, ball",
         ConsoleLines{"SimbotA.1: on", "SimbotA.2: on"},
         {"ball 0: robot 0, robot 1"}},
        {"robots are bumped by the fixed walls and by obstacles",
         {OTSimbotB{1, Position2(-4.53, 0.0), pi}, OTSimbotB{2, Position2(0.0, 2.0), 0.0},
          OTBlock{Position2(0.52, 2.0)}},
         10,
         "SimbotB 1, SimbotB 2, block",
         ConsoleLines{"SimbotB.1: on", "SimbotB.2: on"},
         {"robot 0: wall; robot 1: obstacle 0"}},
        {"two robots with the same id: both run, both appear, each bumps into the other",
         {OTSimbotA{5, Position2(0.0, 0.0), 0.0}, OTSimbotA{5, Position2(0.45, 0.0), pi}},
         10,
         "SimbotA 5, SimbotA 5",
         ConsoleLines{"SimbotA.5: on", "SimbotA.5: on"},
         {"robot 0: robot 1; robot 1: robot 0"}},
    };
    for (const Row& row : rows) {
        // Every robot's stuck flags, one list per robot in the order the world makes them.
        const auto stuck = std::make_shared<std::vector<std::vector<bool>>>();
        const SimbotController driving = [stuck](const SimbotProperties&) {
            const std::size_t robot = stuck->size();
            stuck->emplace_back();
            return velm::arr([stuck, robot](const SimbotInput& si) {
                (*stuck)[robot].push_back(si.siIsStuck);
                return SimbotOutput{DMDiff{2.0, 2.0}, Event(Messages{"on"})};
            });
        };
        const std::vector<WorldSample> run = runWorld(simWorldCore<int>(row.world, driving, driving), dt, row.samples);
        ASSERT_EQ(run.size(), row.samples) << row.what;
        const std::size_t robots = stuck->size();
        for (const std::vector<bool>& flags : *stuck)
            ASSERT_EQ(flags.size(), row.samples) << row.what;
        const SampleLayout layout{robots, run[0].objects.size() - robots - staticObstacles(row.world).size()};

        std::vector<std::string> collisions;
        std::vector<bool> bumpedSoFar(robots, false);
        for (std::size_t n = 0; n < run.size(); ++n) {
            const std::vector<Object>& objects = run[n].objects;
            const std::string at = std::string(row.what) + ", sample " + std::to_string(n);
            EXPECT_EQ(kindsOf(objects), row.objects) << at;
            EXPECT_EQ(run[n].consoleLines, row.lines) << at;
            collisions.push_back(collisionsText(layout, objects));
            if (n + 1 == run.size())
                continue;
            expectFirstImpulses(at, layout, objects, run[n + 1].objects);
            for (std::size_t i = 0; i < robots; ++i) {
                const bool bumped = !contactsOf(layout, objects, i).empty();
                bumpedSoFar[i] = bumpedSoFar[i] || bumped;
                if (bumped || !bumpedSoFar[i]) {
                    EXPECT_EQ((*stuck)[i][n + 1], bumped) << at << ", robot " << i;
                }
            }
        }
        for (const std::string& seen : row.seen) {
            EXPECT_NE(std::find(collisions.begin(), collisions.end(), seen), collisions.end())
                << row.what << ": no sample with " << seen;
        }
    }
}

TEST(KvSimulatorHeadless, RunsExactlyTheSamplesAsked)
{
    std::vector<std::size_t> seen;
    runFixedStep(velm::localTime<int>(), 0, 0.25, 4, [&](std::size_t n, double t) {
        seen.push_back(n);
        EXPECT_EQ(t, 0.25 * static_cast<double>(n));
    });
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3}));
    runFixedStep(velm::localTime<int>(), 0, 0.25, 0, [](std::size_t, double) { ADD_FAILURE() << "no sample"; });
}

} // namespace
