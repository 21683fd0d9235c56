// Tests of the soccer game: goal areas, the teams' controllers, the playing and celebrating
// phases run headless with a fixed time step, the ball's return to the centre, the picture
// and the console lines.
#include "OrvekValtimor.h"

#include "KvHeadless.h"
#include "WorldRun.h"
#include "KvRenderFixedWalls.h"
#include "KvRenderObject.h"
#include "RenderTestSupport.h"
#include "ObjectText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kv;
using velm::Event;
using velm::NoEvent;
using velm::point2X;
using velm::point2Y;

constexpr double pi = orvek::pi;
// A step of 1/64 s: its running sums are exact, so five seconds are exactly 320 steps.
constexpr double dt = 0.015625;
// 320 steps of dt = 0.015625 s make the five-second celebration, since 5 * 64 = 320.
constexpr std::size_t celebrationSteps = 320;

// This is the banner a ScoreBoard carries from a goal step to the end of the celebration.
const std::string banner = "G O O O O O A L ! ! !";

// Test objects are unselected and still; robotAt gives a kind B robot with heading 0.
Object ballAt(double x, double y) { return ball(false, Position2(x, y), Velocity2(0.0, 0.0)); }
Object robotAt(RobotId id, double x, double y) { return simbotB(simbotBRType, id, false, Position2(x, y), 0.0, Velocity2(0.0, 0.0)); }
Object blockAt(double x, double y) { return block(false, Position2(x, y)); }

using testsupport::describe;

// A template as text, in the same manner.
std::string describe(const ObjectTemplate& t)
{
    char text[200];
    const Position2 p = otPos(t);
    // %.17g prints enough digits to tell any two doubles apart. Two templates therefore match as
    // text only if kind, position and, for robots, id and heading match exactly. n, the length
    // written so far, is where the id and heading are appended.
    int n = std::snprintf(text, sizeof text, "%zu (%.17g, %.17g)", t.index(), point2X(p), point2Y(p));
    if (std::holds_alternative<OTSimbotA>(t) || std::holds_alternative<OTSimbotB>(t))
        std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " id %d h %.17g", otRId(t), otHdng(t));
    return text;
}

std::vector<std::string> describe(const std::vector<ObjectTemplate>& templates)
{
    std::vector<std::string> described;
    for (const ObjectTemplate& t : templates)
        described.push_back(describe(t));
    return described;
}

// The first `samples` outputs of sf, forced, with time step dt.
template <class B>
std::vector<B> run(const velm::SF<GameInput, B>& sf, std::size_t samples)
{
    std::vector<B> outs;
    // Every step gets the same empty GameInput; the step index passed to the callback is not
    // needed.
    runFixedStep(sf, GameInput{}, dt, samples, [&outs](std::size_t, const B& out) { outs.push_back(out); });
    return outs;
}

// The position of the first ball among the objects.
Position2 firstBallPos(const std::vector<Object>& objects)
{
    // The scan goes in list order, so a later ball never counts. With no ball it records a failure
    // and returns the origin, so the caller's checks still run.
    for (const Object& o : objects)
        if (std::holds_alternative<ObjBall>(o))
            return objPos(o);
    ADD_FAILURE() << "no ball";
    return Position2(0.0, 0.0);
}

// A controller that drives both wheels at `speed` (m/s) and prints its local time at every step.
SimbotController driving(double speed)
{
    return [speed](const SimbotProperties&) {
        return velm::arr([speed](const SimbotInput& si) {
            // The console line is std::to_string of the robot's siSystemTime, with six decimals;
            // at step 2 it is "0.031250".
            return SimbotOutput{DMDiff{speed, speed}, Event(std::vector<std::string>{std::to_string(si.siSystemTime)})};
        });
    };
}

// A controller that drives forwards at `speed` (m/s) for `seconds`, then backwards.
SimbotController knocking(double speed, double seconds)
{
    return [speed, seconds](const SimbotProperties&) {
        return velm::arr([speed, seconds](const SimbotInput& si) {
            // Times below `seconds` drive forwards; from `seconds` on, exactly `seconds` included,
            // the robot reverses at the same speed.
            const double v = si.siSystemTime < seconds ? speed : -speed;
            return SimbotOutput{DMDiff{v, v}, NoEvent};
        });
    };
}

// The controller the game gives every kind-B robot.
SimbotController byTeams(const Teams& teams)
{
    return [teams](const SimbotProperties& sp) { return controllerForRobot(teams, sp); };
}

// A controller whose output names it: DMDiff team position, no message.
SimbotController marked(int team, int position)
{
    return [team, position](const SimbotProperties&) {
        // velm::constant ignores the input and gives the same output at every step.
        return velm::constant<SimbotInput>(SimbotOutput{DMDiff{double(team), double(position)}, NoEvent});
    };
}

// The first output of a controller.
SimbotOutput firstOutput(const velm::SF<SimbotInput, SimbotOutput>& sf)
{
    const SimbotInput si{0.0, orvek::BSHigh, false, Position2(0.0, 0.0), 0.0, {}, 0.0, {}, {}};
    // One fixed input is fed once, and the output of that first step is read. marked and echoId
    // ignore the input, so its values don't affect them.
    return velm::readSample(sf.sfTF(velm::readySample(si)).output);
}

// ---------------------------------------------------------------------------------------
// Goal areas

TEST(OrvekValtimorGoals, TheFirstBallDecides)
{
    // Traced from the rows: the east area is x >= 4.2 with -1 <= y <= 1, bounds included, and the
    // west area is its mirror. A NaN coordinate fails every comparison, so it is in neither area.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* what;
        std::vector<Object> objects;
        bool east;
        bool west;
    };
    const std::vector<Row> rows{
        {"east corner of the area", {ballAt(4.2, 1.0)}, true, false},
        {"east, lower corner", {ballAt(4.2, -1.0)}, true, false},
        {"deep in the east goal", {ballAt(4.7, 0.0)}, true, false},
        {"just above the east mouth", {ballAt(4.2, 1.0000001)}, false, false},
        {"just below the east mouth", {ballAt(4.2, -1.0000001)}, false, false},
        {"just before the east line", {ballAt(4.1999999, 0.0)}, false, false},
        {"west corner of the area", {ballAt(-4.2, -1.0)}, false, true},
        {"west, upper corner", {ballAt(-4.2, 1.0)}, false, true},
        {"just before the west line", {ballAt(-4.1999999, 0.0)}, false, false},
        {"just below the west mouth", {ballAt(-4.2, -1.0000001)}, false, false},
        {"centre", {ballAt(0.0, 0.0)}, false, false},
        {"x not a number", {ballAt(nan, 0.0)}, false, false},
        {"y not a number", {ballAt(4.5, nan)}, false, false},
        {"robots and blocks before the ball are skipped",
         {robotAt(1, 0.0, 0.0), blockAt(4.75, 1.25), ballAt(4.5, 0.0)}, true, false},
        {"a second ball in the goal does not count", {ballAt(0.0, 0.0), ballAt(4.5, 0.0)}, false, false},
        {"a second ball outside does not spoil the first", {ballAt(-4.5, 0.0), ballAt(0.0, 0.0)}, false, true},
        {"a robot in the goal is no ball", {robotAt(1, 4.5, 0.0), blockAt(-4.5, 0.0)}, false, false},
        {"no objects", {}, false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(eastGoalReached(row.objects), row.east) << row.what;
        EXPECT_EQ(westGoalReached(row.objects), row.west) << row.what;
    }
}

// ---------------------------------------------------------------------------------------
// Controllers

TEST(OrvekValtimorControllers, RobotIdsPickTheirTeamsControllers)
{
    // This is what a robot without a controller outputs: braking and no message.
    const SimbotOutput brakes{DMBrake{}, NoEvent};
    const auto drives = [](int team, int position) { return SimbotOutput{DMDiff{double(team), double(position)}, NoEvent}; };
    const Teams twoEach{{marked(1, 0), marked(1, 1)}, {marked(2, 0), marked(2, 1)}};
    // A team 1 of twelve reaches positions 10 and 11, which only ids 11 and 12 can name.
    Team twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back(marked(1, i));
    const Teams longTeam1{twelve, {marked(2, 0)}};
    struct Row {
        const char* what;
        const Teams* teams;
        RobotId id;
        SimbotOutput expected;
    };
    // The rows show the lookup: team 1 at position id - 1 first, then team 2 at position id - 11,
    // and otherwise braking. Id 10 finds neither, since team 1 has two members and team 2 position
    // -1 does not exist.
    const std::vector<Row> rows{
        {"robot 1: team 1, first", &twoEach, 1, drives(1, 0)},
        {"robot 2: team 1, second", &twoEach, 2, drives(1, 1)},
        {"robot 3: a team 1 of two has none", &twoEach, 3, brakes},
        {"robot 11: team 2, first", &twoEach, 11, drives(2, 0)},
        {"robot 12: team 2, second", &twoEach, 12, drives(2, 1)},
        {"robot 13: a team 2 of two has none", &twoEach, 13, brakes},
        {"robot 0", &twoEach, 0, brakes},
        {"a negative id", &twoEach, -1, brakes},
        {"robot 10", &twoEach, 10, brakes},
        {"the largest id", &twoEach, INT_MAX, brakes},
        {"team 1 is asked first: robot 11", &longTeam1, 11, drives(1, 10)},
        {"team 1 is asked first: robot 12", &longTeam1, 12, drives(1, 11)},
        {"then team 2 from position id - 11", &longTeam1, 13, brakes},
    };
    for (const Row& row : rows) {
        // Only the id varies. The last field, 2.0, is spWSMax, as the next test shows by echoing
        // it.
        const SimbotProperties sp{simbotBRType, row.id, 0.5, 0.5, 2.0};
        EXPECT_EQ(firstOutput(controllerForRobot(*row.teams, sp)), row.expected) << row.what;
    }
}

TEST(OrvekValtimorControllers, TheControllerIsGivenTheRobotsProperties)
{
    // Echoing the id and spWSMax shows that the robot's own properties reach the chosen
    // controller.
    const SimbotController echoId = [](const SimbotProperties& sp) {
        return velm::constant<SimbotInput>(SimbotOutput{DMDiff{double(sp.spRId), sp.spWSMax}, NoEvent});
    };
    const SimbotProperties sp{simbotBRType, 11, 0.5, 0.5, 2.0};
    // Id 11, with team 1 empty, maps to team 2 position 0.
    EXPECT_EQ(firstOutput(controllerForRobot(Teams{{}, {echoId}}, sp)), (SimbotOutput{DMDiff{11.0, 2.0}, NoEvent}));
}

TEST(OrvekValtimorControllers, DefaultControllerBrakesSilently)
{
    // The default controller is fed a busy input on each of three steps and brakes silently every
    // time.
    const auto outs = run(velm::andThen(velm::arr([](const GameInput&) {
                                            return SimbotInput{0.0, orvek::BSHigh, true, Position2(1.0, 1.0), 1.0,
                                                               {0.5}, 2.0, {}, {}};
                                        }),
                                        defaultController()),
                          3);
    for (const SimbotOutput& out : outs)
        EXPECT_EQ(out, (SimbotOutput{DMBrake{}, NoEvent}));
}

// In the game, team lists of two leave robots 3 and 13 braking, and kind-A robots brake
// whatever their id.
TEST(OrvekValtimorControllers, RobotsWithoutControllerStandStill)
{
    // Ids 3 and 13 fall past the two-member teams. The kind A robot has id 1, which shows that its
    // id alone does not give it a controller.
    const std::vector<ObjectTemplate> field{
        OTSimbotB{1, Position2(-2.0, 0.0), 0.0},  OTSimbotB{3, Position2(-2.0, -3.0), 0.0},
        OTSimbotB{11, Position2(2.0, 0.0), pi},   OTSimbotB{13, Position2(2.0, 3.0), pi},
        OTSimbotA{1, Position2(-2.0, 3.0), 0.0},  OTBall{Position2(0.0, -4.0)},
    };
    const Teams teams{{driving(0.5), driving(0.5)}, {driving(0.5), driving(0.5)}};
    // Each output pairs a ScoreBoard with the world output. second.first is the object list in the
    // field's order, which the row indices rely on.
    const auto outs = run(soccerGame(teams, field, 0, 0), 20);
    const std::vector<Object>& start = outs.front().second.first;
    const std::vector<Object>& later = outs.back().second.first;
    struct Row {
        const char* what;
        std::size_t index;
        bool moves;
    };
    const Row rows[] = {
        {"robot 1", 0, true}, {"robot 3", 1, false}, {"robot 11", 2, true}, {"robot 13", 3, false}, {"kind A", 4, false},
    };
    // A robot moves if its position differs between step 0 and step 19.
    for (const Row& row : rows)
        EXPECT_EQ(objPos(start[row.index]) != objPos(later[row.index]), row.moves) << row.what;
}

// ---------------------------------------------------------------------------------------
// Goals in the game

// A robot of one team pushing the ball into the other team's goal, with the scores before.
struct GoalCase {
    const char* what;
    std::vector<ObjectTemplate> field;
    // These are the scores handed to soccerGame at the start.
    int s1;
    int s2;
    bool east;  // the ball goes into the east goal (team 1 scores)
};

const std::vector<GoalCase>& goalCases()
{
    // In each case the robot stands 0.5 behind the ball on the same y, facing the goal. The block
    // in the first case is off that path.
    static const std::vector<GoalCase> cases{
        {"team 1 into the east goal",
         {OTSimbotB{1, Position2(3.0, 0.2), 0.0}, OTBall{Position2(3.5, 0.2)}, OTBlock{Position2(0.0, 4.0)}}, 0, 0, true},
        {"team 2 into the west goal",
         {OTSimbotB{11, Position2(-3.0, -0.5), pi}, OTBall{Position2(-3.5, -0.5)}}, 0, 0, false},
        {"scores carried on",
         {OTSimbotB{11, Position2(-3.0, 0.0), pi}, OTBall{Position2(-3.5, 0.0)}}, 3, 7, false},
        {"the largest score wraps round",
         {OTSimbotB{1, Position2(3.0, 0.0), 0.0}, OTBall{Position2(3.5, 0.0)}}, INT_MAX, 2, true},
    };
    return cases;
}

// Each team has one controller driving at 1 m/s: robot 1 takes team 1's and robot 11 takes team
// 2's.
const Teams pushers{{driving(1.0)}, {driving(1.0)}};

// The first sample whose scores differ from (s1, s2), or none within the outputs.
std::optional<std::size_t> goalStep(const std::vector<SoccerOutput>& outs, int s1, int s2)
{
    // Any change in either score marks the step at which the goal fell.
    for (std::size_t n = 0; n < outs.size(); ++n)
        if (outs[n].first.score1 != s1 || outs[n].first.score2 != s2)
            return n;
    return std::nullopt;
}

TEST(OrvekValtimorGame, AGoalFallsAtTheStepTheBallEntersAndCountsForItsTeam)
{
    for (const GoalCase& c : goalCases()) {
        // 600 steps, or 9.375 seconds, leave time for the push, the goal and the celebration.
        const auto outs = run(soccerGame(pushers, c.field, c.s1, c.s2), 600);
        // The world on its own, with the same controllers, for comparison.
        const auto alone = runWorld(simWorldCore<int>(c.field, driving(1.0), driving(1.0)), dt, outs.size());
        const std::optional<std::size_t> g = goalStep(outs, c.s1, c.s2);
        ASSERT_TRUE(g) << c.what;
        const int s1After = c.s1 == INT_MAX ? INT_MIN : c.s1 + 1;  // wraps round past the largest
        // Only team 1's score can wrap in these cases. The banner appears with the new score at
        // the goal step itself.
        const ScoreBoard scored = c.east ? ScoreBoard{s1After, c.s2, banner} : ScoreBoard{c.s1, c.s2 + 1, banner};
        EXPECT_EQ(outs[*g].first, scored) << c.what;
        // Up to and including the goal step, the objects match the world running alone, and the
        // ball is in the goal for the first time exactly at that step.
        for (std::size_t n = 0; n <= *g; ++n) {
            const bool inGoal = c.east ? eastGoalReached(alone[n].objects) : westGoalReached(alone[n].objects);
            EXPECT_EQ(inGoal, n == *g) << c.what << ": ball in the goal at step " << n;
            EXPECT_EQ(describe(outs[n].second.first), describe(alone[n].objects)) << c.what << " step " << n;
        }
        // Before the goal there are the given scores, no banner, and one console line naming the
        // pusher with its time, for example "SimbotB.1: 0.031250" at step 2.
        for (std::size_t n = 0; n < *g; ++n) {
            EXPECT_EQ(outs[n].first, (ScoreBoard{c.s1, c.s2, std::nullopt})) << c.what << " step " << n;
            EXPECT_EQ(worldConsoleLines(outs[n]), std::vector<std::string>{"SimbotB." +
                                                                            std::to_string(otRId(c.field[0])) + ": " +
                                                                            std::to_string(double(n) * dt)})
                << c.what << " step " << n;
        }
    }
}

TEST(OrvekValtimorGame, TheCelebrationFreezesFiveSecondsThenPlayResumesFromTheCentre)
{
    for (const GoalCase& c : goalCases()) {
        const auto outs = run(soccerGame(pushers, c.field, c.s1, c.s2), 600);
        const std::optional<std::size_t> g = goalStep(outs, c.s1, c.s2);
        ASSERT_TRUE(g) << c.what;
        // Index g + 320 + 1 is read below, so the run must reach past it.
        ASSERT_GT(outs.size(), *g + celebrationSteps + 1) << c.what;
        const SoccerOutput& goal = outs[*g];
        ASSERT_TRUE(goal.first.banner) << c.what;

        // The goal step and the five seconds after it: the same scores, banner and
        // objects, and no console line.
        for (std::size_t n = *g; n < *g + celebrationSteps; ++n) {
            EXPECT_EQ(outs[n].first, goal.first) << c.what << " step " << n;
            EXPECT_EQ(describe(outs[n].second.first), describe(goal.second.first)) << c.what << " step " << n;
            EXPECT_FALSE(outs[n].second.second.occurs()) << c.what << " step " << n;
        }

        // The restart: a fresh world from the goal step's objects with the ball at the
        // centre, the banner gone, the new scores kept, the controllers' time from 0.
        const SoccerOutput& restart = outs[*g + celebrationSteps];
        EXPECT_EQ(restart.first, (ScoreBoard{goal.first.score1, goal.first.score2, std::nullopt})) << c.what;
        // The expected restart is rebuilt from the frozen objects as templates, with the first
        // ball recentred.
        std::vector<ObjectTemplate> frozen;
        for (const Object& o : goal.second.first)
            frozen.push_back(objectToOT(o));
        // Two steps suffice: step 0 must match the restart sample and step 1 the one after it.
        const auto fresh = runWorld(simWorldCore<int>(centreBall(frozen), driving(1.0), driving(1.0)), dt, 2);
        EXPECT_EQ(describe(restart.second.first), describe(fresh[0].objects)) << c.what;
        EXPECT_EQ(firstBallPos(restart.second.first), Position2(0.0, 0.0)) << c.what;
        // "0.000000" shows that the controllers' local time restarted at zero.
        EXPECT_EQ(worldConsoleLines(restart),
                  std::vector<std::string>{"SimbotB." + std::to_string(otRId(c.field[0])) + ": 0.000000"})
            << c.what;
        EXPECT_EQ(describe(outs[*g + celebrationSteps + 1].second.first), describe(fresh[1].objects)) << c.what;
    }
}

TEST(OrvekValtimorGame, APhaseStartingWithTheBallInAGoalScoresOnlyWhenItComesBackIn)
{
    // The ball lies in the east goal from the start. Robot 11 knocks it out westwards
    // and backs away; robot 1 meets it and drives it in again.
    const std::vector<ObjectTemplate> field{OTSimbotB{11, Position2(4.62, 0.0), pi}, OTSimbotB{1, Position2(1.0, 0.0), 0.0},
                                            OTBall{Position2(4.2, 0.0)}};
    // Robot 1 is team 1 position 0. Robot 11 is team 2 position 0, knocking forwards for half a
    // second and then backing away.
    const Teams teams{{driving(1.0)}, {knocking(1.0, 0.5)}};
    const auto outs = run(soccerGame(teams, field, 0, 0), 1200);
    // The world alone, run with the controllers the game would choose, gives the steps to compare
    // with.
    const auto alone = runWorld(simWorldCore<int>(field, byTeams(teams), byTeams(teams)), dt, outs.size());
    // The ball at x 4.2 is already in the east goal at step 0.
    ASSERT_TRUE(eastGoalReached(alone[0].objects));
    std::optional<std::size_t> reentry;
    bool left = false;
    // The re-entry is the first step in the goal after any step outside it.
    for (std::size_t n = 1; n < alone.size() && !reentry; ++n) {
        const bool in = eastGoalReached(alone[n].objects);
        left = left || !in;
        if (left && in)
            reentry = n;
    }
    ASSERT_TRUE(reentry) << "the ball never came back into the goal";
    // The goal must fall at the re-entry, not at step 0, when the ball already lay in the goal.
    EXPECT_EQ(goalStep(outs, 0, 0), reentry);
}

TEST(OrvekValtimorGame, ABallStayingInAGoalNeverScores)
{
    // The first ball lies deep in the west goal from the start. The second ball, at the centre,
    // counts for nothing because only the first ball decides. Robot 1 at (0, 3) drives east, away
    // from both.
    const std::vector<ObjectTemplate> field{OTSimbotB{1, Position2(0.0, 3.0), 0.0}, OTBall{Position2(-4.5, 0.0)},
                                            OTBall{Position2(0.0, 0.0)}};
    // Over 200 steps, just over three seconds, no score changes and no banner appears.
    for (const SoccerOutput& out : run(soccerGame(pushers, field, 0, 0), 200))
        EXPECT_EQ(out.first, (ScoreBoard{0, 0, std::nullopt}));
}

// ---------------------------------------------------------------------------------------
// centreBall

TEST(OrvekValtimorCentreBall, OnlyTheFirstBallGoesToTheCentre)
{
    struct Row {
        const char* what;
        std::vector<ObjectTemplate> templates;
        std::vector<ObjectTemplate> expected;
    };
    // Only the first ball's position changes; every other template, a later ball included, keeps
    // its place and order. A list with no ball comes back unchanged.
    const std::vector<Row> rows{
        {"one ball", {OTBall{Position2(4.5, 0.5)}}, {OTBall{Position2(0.0, 0.0)}}},
        {"the first of two balls, in its place",
         {OTSimbotB{2, Position2(1.0, 2.0), -pi}, OTBall{Position2(-4.5, 0.5)}, OTBlock{Position2(4.75, 1.25)},
          OTBall{Position2(3.0, -3.0)}},
         {OTSimbotB{2, Position2(1.0, 2.0), -pi}, OTBall{Position2(0.0, 0.0)}, OTBlock{Position2(4.75, 1.25)},
          OTBall{Position2(3.0, -3.0)}}},
        {"no ball",
         {OTSimbotA{1, Position2(1.0, 1.0), 0.5}, OTVWall{Position2(2.0, 2.0)}},
         {OTSimbotA{1, Position2(1.0, 1.0), 0.5}, OTVWall{Position2(2.0, 2.0)}}},
        {"nothing", {}, {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(describe(centreBall(row.templates)), describe(row.expected)) << row.what;
}

// ---------------------------------------------------------------------------------------
// Picture and console

TEST(OrvekValtimorPicture, WallsThenScoresThenBannerThenObjects)
{
    // A kind B robot, the ball and a block are drawn over the walls and the score texts.
    const std::vector<Object> objects{robotAt(1, -4.0, 0.0), ballAt(0.0, 0.0), blockAt(4.75, 1.25)};
    const auto shapesOf = [](const gfx::Graphic& g) { return kvtest::drawnShapes(g); };
    const auto concat = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Row {
        const char* what;
        ScoreBoard board;
        std::vector<std::string> texts;  // drawn between the walls and the objects
    };
    // Team 2's score is drawn at (580, 0) before team 1's at (0, 0), and the banner, when present,
    // at (230, 250).
    const std::vector<Row> rows{
        {"no banner", {3, 12, std::nullopt}, {"text 580,0 12", "text 0,0 3"}},
        {"banner", {1, 0, banner}, {"text 580,0 0", "text 0,0 1", "text 230,250 " + banner}},
        {"negative scores", {-7, INT_MIN, std::nullopt}, {"text 580,0 -2147483648", "text 0,0 -7"}},
    };
    for (const Row& row : rows) {
        const SoccerOutput out{row.board, WorldOutput{objects, NoEvent}};
        // drawnShapes gives drawing order, so the expected list is the walls, then the texts, then
        // the objects.
        EXPECT_EQ(shapesOf(soccerPicture(out)),
                  concat({shapesOf(fixedWalls()), row.texts, shapesOf(renderObjects(objects))}))
            << row.what;
    }
}

TEST(OrvekValtimorPicture, AnEmptyWorldShowsWallsAndScores)
{
    const SoccerOutput out{ScoreBoard{0, 0, std::nullopt}, WorldOutput{{}, NoEvent}};
    std::vector<std::string> expected = kvtest::drawnShapes(fixedWalls());
    expected.push_back("text 580,0 0");
    expected.push_back("text 0,0 0");
    // With no objects, only the walls and the two zero scores are drawn.
    EXPECT_EQ(kvtest::drawnShapes(soccerPicture(out)), expected);
}

TEST(OrvekValtimorConsole, TheLinesOfTheWorldsEvent)
{
    struct Row {
        const char* what;
        Event<ConsoleLines> lines;
        std::vector<std::string> expected;
    };
    // No event and an event with no lines both give an empty list, and the banner on the board
    // plays no part.
    const std::vector<Row> rows{
        {"no event", NoEvent, {}},
        {"an event without lines", Event(ConsoleLines{}), {}},
        {"lines in order", Event(ConsoleLines{"SimbotB.1: a", "SimbotB.11: b"}), {"SimbotB.1: a", "SimbotB.11: b"}},
    };
    for (const Row& row : rows) {
        const SoccerOutput out{ScoreBoard{0, 0, banner}, WorldOutput{{ballAt(0.0, 0.0)}, row.lines}};
        EXPECT_EQ(worldConsoleLines(out), row.expected) << row.what;
    }
}

TEST(OrvekValtimorForce, ForcingComputesTheConsoleLines)
{
    // A console-lines cell holding a failure is wrapped as the world's event.
    const auto pending = velm::Cell<ConsoleLines>::failed(velm::Failure("broken line"));
    const SoccerOutput out{ScoreBoard{0, 0, std::nullopt}, WorldOutput{{}, Event(pending)}};
    // Forcing must evaluate the lines and so rethrow the stored failure with its message.
    try {
        forceSoccerOutput(out);
        ADD_FAILURE() << "did not stop";
    } catch (const velm::Failure& failure) {
        EXPECT_EQ(failure.message(), "broken line");
    }
    const SoccerOutput fine{ScoreBoard{1, 2, banner}, WorldOutput{{ballAt(1.0, 1.0)}, Event(ConsoleLines{"x"})}};
    // A sound output comes back by reference, as the same object that was passed in.
    EXPECT_EQ(&forceSoccerOutput(fine), &fine);
}

} // namespace
