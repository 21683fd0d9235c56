// Tests of the world's plain functions: perception, obstacles and console lines.
#include "KvSimulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace kv;
using velm::point2X;
using velm::point2Y;

constexpr double pi = orvek::pi;
// The reading of a finder that has no echo.
constexpr double out = orvek::rfOutOfRange;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

const Velocity2 still(0.0, 0.0);

Object robotA(RobotId id, double x, double y, Heading h) { return simbotA(simbotARType, id, false, Position2(x, y), h, still); }
Object robotB(RobotId id, double x, double y, Heading h) { return simbotB(simbotBRType, id, false, Position2(x, y), h, still); }
Object ballAt(double x, double y) { return ball(false, Position2(x, y), still); }

// Ranges with every finder out of range except those given.
std::vector<Distance> rangesWith(std::initializer_list<std::pair<int, Distance>> readings)
{
    // Eight entries, one per finder of the robots built here.
    std::vector<Distance> ranges(8, out);
    for (const auto& [i, d] : readings)
        ranges[static_cast<std::size_t>(i)] = d;
    return ranges;
}

// The perception of the robot under key 0 of `robots`.
RP perceive(const std::vector<Object>& robots, const std::vector<Object>& balls = {},
            const std::vector<Object>& obstacles = {})
{
    const IL<Object> robotIL = listToIL(robots);
    // listToIL keys the robots by their place in the list, starting at 0, so key 0 is
    // robots.front().
    return robotPerception(0, robots.front(), robotIL, listToIL(balls), obstacles);
}

// ---------------------------------------------------------------------------------------
// Perception

TEST(KvSimulatorPerception, WorkedExample)
{
    // The robot faces east at the origin. Finder 0 reads robot 4's centre distance, 1.0, less
    // 0.25, and finder 2 reads the block's 1.5 less 0.25. The ball at (0, -1) is listed at
    // direction -pi/2 and centre distance 1.0.
    const RP rp = perceive({robotA(1, 0.0, 0.0, 0.0), robotB(4, 1.0, 0.0, 0.0)}, {ballAt(0.0, -1.0)},
                           {block(false, Position2(0.0, 1.5))});
    EXPECT_EQ(rp.rpRanges, rangesWith({{0, 0.75}, {2, 1.25}}));
    EXPECT_EQ(rp.rpMaxRange, 2.0);
    EXPECT_EQ(rp.rpOtherRobots, (RobotSightings{{"SimbotB", 4, 0.0, 1.0}}));
    EXPECT_EQ(rp.rpBalls, (BallSightings{{-1.5707963267948966, 1.0}}));
}

TEST(KvSimulatorPerception, TurnedNorthTheRobotAheadLiesOnFinderSix)
{
    // Facing north, the robot sees the robot to its east at -pi/2, on finder 6: finders go
    // anticlockwise in steps of pi/4.
    const RP rp = perceive({robotA(1, 0.0, 0.0, pi / 2.0), robotB(4, 1.0, 0.0, 0.0)});
    EXPECT_EQ(rp.rpRanges, rangesWith({{6, 0.75}}));
    EXPECT_EQ(rp.rpOtherRobots, (RobotSightings{{"SimbotB", 4, -pi / 2.0, 1.0}}));
}

TEST(KvSimulatorPerception, TheEastWallIsSeenAlongThreeBeams)
{
    const RP rp = perceive({robotA(1, 4.0, 0.0, 0.0)});
    ASSERT_EQ(rp.rpRanges.size(), 8u);
    // The wall's face is 0.8 m ahead of the centre, less 0.25 gives 0.55. The beams at plus and
    // minus pi/4 travel 0.8 / cos(pi/4) before they meet it.
    EXPECT_NEAR(rp.rpRanges[0], 0.55, 1e-12);
    EXPECT_NEAR(rp.rpRanges[1], 0.8 / std::cos(pi / 4.0) - 0.25, 1e-12);
    EXPECT_NEAR(rp.rpRanges[7], 0.8 / std::cos(pi / 4.0) - 0.25, 1e-12);
    for (int i : {2, 3, 4, 5, 6})
        EXPECT_EQ(rp.rpRanges[static_cast<std::size_t>(i)], out) << "finder " << i;
    EXPECT_TRUE(rp.rpOtherRobots.empty());
    EXPECT_TRUE(rp.rpBalls.empty());
}

TEST(KvSimulatorPerception, AnObjectStraightBehindIsAtMinusPiOnTheMiddleFinder)
{
    const RP rp = perceive({robotA(1, 0.0, 0.0, 0.0), robotA(2, -1.0, 0.0, 0.0)});
    EXPECT_EQ(rp.rpRanges, rangesWith({{4, 0.75}}));
    // Direction is the third field; straight behind is reported as -pi, never as pi.
    EXPECT_EQ(std::get<2>(rp.rpOtherRobots.at(0)), -pi);
}

// Where a robot's centre lies decides whether and what its finder reads.
TEST(KvSimulatorPerception, ReadingsAreLimitedByTheMaximumRangeInclusive)
{
    struct Row {
        const char* what;
        double x;                       // the other robot's centre, on the heading's line
        std::vector<Distance> expected;
    };
    const Row rows[] = {
        {"exactly at the maximum range", 2.25, rangesWith({{0, 2.0}})},
        {"just beyond it", 2.2500000000000004, rangesWith({})},
        {"centre inside the own radius", 0.1, rangesWith({{0, 0.1 - 0.25}})},
    };
    for (const Row& row : rows) {
        // The listed distance is always the centre distance, even where the finder reads nothing.
        const RP rp = perceive({robotA(1, 0.0, 0.0, 0.0), robotA(2, row.x, 0.0, 0.0)});
        EXPECT_EQ(rp.rpRanges, row.expected) << row.what;
        EXPECT_EQ(std::get<3>(rp.rpOtherRobots.at(0)), row.x) << row.what;
    }
}

TEST(KvSimulatorPerception, EachFinderKeepsItsNearestEcho)
{
    // A robot and two blocks ahead: the nearer block wins, whatever the order.
    const RP rp = perceive({robotA(1, 0.0, 0.0, 0.0), robotA(2, 1.5, 0.0, 0.0)}, {},
                           {block(false, Position2(1.0, 0.0)), block(false, Position2(1.8, 0.0))});
    // Finder 0 sees the robot at 1.5, the block at 1.0 and the block at 1.8 along the same beam,
    // and keeps the nearest echo, 1.0 less 0.25.
    EXPECT_EQ(rp.rpRanges, rangesWith({{0, 0.75}}));
}

TEST(KvSimulatorPerception, FarRobotsAreListedAndBallsAreNeverEchoed)
{
    const RP rp = perceive({robotA(1, -4.0, 0.0, 0.0), robotB(9, 4.0, 0.0, pi)}, {ballAt(-3.5, 0.0)});
    // Robots are listed at any distance, here 8 m, well past the 2 m finder range.
    EXPECT_EQ(rp.rpOtherRobots, (RobotSightings{{"SimbotB", 9, 0.0, 8.0}}));
    EXPECT_EQ(rp.rpBalls, (BallSightings{{0.0, 0.5}}));
    // The ball 0.25 m ahead of the rim is not echoed: finder 0 reads nothing.
    EXPECT_EQ(rp.rpRanges[0], out);
}

TEST(KvSimulatorPerception, TheOwnEntryIsSkippedByKeyNotByPlace)
{
    // Two robots with the same id at the same place: the other one is still listed.
    const RP rp = perceive({robotA(5, 1.0, 1.0, pi / 2.0), robotA(5, 1.0, 1.0, 0.0)});
    // Coincident centres give an absolute direction of 0, which is -pi/2 relative to the northward
    // heading; the distance is 0.
    EXPECT_EQ(rp.rpOtherRobots, (RobotSightings{{"SimbotA", 5, -pi / 2.0, 0.0}}));

    // The robot's own key need not be first in the list.
    const std::vector<Object> robots{robotB(7, 0.0, 0.0, 0.0), robotA(3, 1.0, 0.0, 0.0)};
    const RP second = robotPerception(1, robots[1], listToIL(robots), emptyIL<Object>(), {});
    // From key 1 at (1, 0), robot 7 lies straight behind, at -pi, and finder 4 reads 1.0 less
    // 0.25.
    EXPECT_EQ(second.rpOtherRobots, (RobotSightings{{"SimbotB", 7, -pi, 1.0}}));
    EXPECT_EQ(second.rpRanges[4], 0.75);
}

TEST(KvSimulatorPerception, UnreadableDirectionsAreDroppedAndNoFindersMeansNoReadings)
{
    // A NaN heading gives no beam and no finder for any echo.
    ObjSimbotA blind = std::get<ObjSimbotA>(robotA(1, 0.0, 0.0, 0.0));
    blind.objHdng = nan;
    EXPECT_EQ(perceive({blind, robotA(2, 1.0, 0.0, 0.0)}).rpRanges, rangesWith({}));

    // A robot without finders reads an empty array and still sees the others.
    ObjSimbotA noFinders = std::get<ObjSimbotA>(robotA(1, 0.0, 0.0, 0.0));
    // With a finder count of zero the ranges are empty, but the other robots are still listed.
    noFinders.objRPP.rppRFN = 0;
    const RP rp = perceive({noFinders, robotA(2, 1.0, 0.0, 0.0)}, {}, {block(false, Position2(0.0, 1.0))});
    EXPECT_TRUE(rp.rpRanges.empty());
    EXPECT_EQ(rp.rpOtherRobots.size(), 1u);
}

TEST(KvSimulatorPerception, InitialPerceptionHasNoFinders)
{
    // The perception used before any step has no finders, a maximum range of 0 and no sightings.
    EXPECT_TRUE(initialPerception.rpRanges.empty());
    EXPECT_EQ(initialPerception.rpMaxRange, 0.0);
    EXPECT_TRUE(initialPerception.rpOtherRobots.empty());
    EXPECT_TRUE(initialPerception.rpBalls.empty());
}

// ---------------------------------------------------------------------------------------
// Obstacles

TEST(KvSimulatorObstacles, TemplatesBecomeUnselectedObstaclesInOrder)
{
    const std::vector<ObjectTemplate> ts{
        OTSimbotA{1, Position2(0.0, 0.0), 0.0}, OTVWall{Position2(1.0, 2.0)}, OTBall{Position2(3.0, 3.0)},
        OTBlock{Position2(-1.0, -1.0)},         OTHWall{Position2(2.0, 1.0)}, OTSimbotB{2, Position2(1.0, 1.0), 0.0},
        OTNSWall{Position2(1.0, 2.0)},          OTEWWall{Position2(2.0, 1.0)},
    };
    // Robot and ball templates are dropped. Walls and blocks keep their order, and both OTVWall
    // and OTNSWall become north-south walls, OTHWall and OTEWWall east-west walls.
    const std::vector<Object> obstacles = staticObstacles(ts);
    const std::vector<std::pair<ObjClass, Object>> expected{
        {ClsNSWall, nsWall(false, Position2(1.0, 2.0))}, {ClsBlock, block(false, Position2(-1.0, -1.0))},
        {ClsEWWall, ewWall(false, Position2(2.0, 1.0))}, {ClsNSWall, nsWall(false, Position2(1.0, 2.0))},
        {ClsEWWall, ewWall(false, Position2(2.0, 1.0))},
    };
    ASSERT_EQ(obstacles.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(objClass(obstacles[i]), expected[i].first) << i;
        EXPECT_EQ(objPos(obstacles[i]), objPos(expected[i].second)) << i;
        EXPECT_EQ(objBBox(obstacles[i]), objBBox(expected[i].second)) << i;
        EXPECT_FALSE(objSel(obstacles[i])) << i;
    }
    // A ball gives no obstacle, a result that tests false.
    EXPECT_FALSE(templateToObstacle(OTBall{Position2(0.0, 0.0)}));
    EXPECT_TRUE(staticObstacles({OTBall{Position2(0.0, 0.0)}, OTSimbotA{1, Position2(1.0, 1.0), 0.0}}).empty());
}

// ---------------------------------------------------------------------------------------
// Console lines

TEST(KvSimulatorConsole, OneLinePerMessageInOrder)
{
    const std::vector<TaggedMessages> tagged{
        {"SimbotB", 12, {"m1", "m2"}},
        {"SimbotA", 1, {}},
        {"SimbotA", 1, {"m3"}},
        {"SimbotA", -4, {""}},
    };
    // Each message becomes "type.id: message" in order. A robot with no messages adds no line, a
    // negative id keeps its minus sign, and an empty message leaves the text ending after the
    // colon and space.
    EXPECT_EQ(formatConsoleLines(tagged),
              (std::vector<std::string>{"SimbotB.12: m1", "SimbotB.12: m2", "SimbotA.1: m3", "SimbotA.-4: "}));
    EXPECT_TRUE(formatConsoleLines({}).empty());
}

} // namespace
