// Fingerprints of two long world runs: every output of every step, hashed bit for bit
// (tests/support/Fingerprint.h), compared with a constant.
//
// The constants were recorded from the simulator as it stood before its core was
// rewritten. They must not change: a rewrite of the simulator's core has to reproduce
// every step of both runs to the last bit. A different hash means that some object, some
// score or some console line differs at some step; the tests of the single modules say
// which.
#include "Main.h"

#include "Fingerprint.h"
#include "KvHeadless.h"
#include "KvSimulator.h"
#include "KvSoccerWorld.h"
#include "OrvekValtimor.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace kv;
using testsupport::Fingerprint;
using velm::Unit;

constexpr velm::TimeStep dt = 0.001;  // seconds, the window loop's usual step

// The hash as text, for the failure message: "0x" and 16 hexadecimal digits.
std::string hex(std::uint64_t x)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(x));
    return text;
}

// ---------------------------------------------------------------------------------------
// The soccer game

void add(Fingerprint& fp, const ScoreBoard& board)
{
    fp.add(board.score1);
    fp.add(board.score2);
    fp.add(board.banner);
}

// The soccer game as the program plays it (the game signal function over the soccer
// field with the demo teams: goals, celebrations and restarts included), without the
// window: 100 seconds of play, the score board, every object and the console lines of
// every step.
TEST(WorldFingerprint, SoccerGameOfTheDemoTeams)
{
    constexpr std::uint64_t recorded = 0xc67c184d4d733d43ULL;

    Fingerprint fp;
    ScoreBoard last{0, 0, std::nullopt};
    const auto game = soccerGame(Teams{demo::team1(), demo::team2()}, soccerWorld(), 0, 0);
    runFixedStep(game, GameInput{}, dt, 100000, [&](std::size_t, const SoccerOutput& out) {
        add(fp, out.first);
        fp.add(out.second);
        last = out.first;
    });

    EXPECT_EQ(hex(fp.value()), hex(recorded));
    // The run is meant to cover a goal, its celebration and the restart after it.
    EXPECT_GE(last.score1 + last.score2, 1);
}

// ---------------------------------------------------------------------------------------
// The crowd

// The reading of the range finder nearest to direction b (radians from the heading).
Distance rangeAt(const SimbotInput& s, Angle b) { return orvek::rfRange(s, b); }

// Formats like printf, every double to the last bit with %.17g.
template <class... Args>
std::string format(const char* pattern, Args... args)
{
    char text[200];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// Kind A: steers on its range finders alone. Backs off while stuck, turns away from the
// nearer side when something is close ahead or diagonally ahead, else drives forward on a
// slight curve whose side depends on the robot's id. Prints its position each time it
// becomes stuck.
const SimbotController ranger = [](const SimbotProperties& p) {
    const double side = p.spRId % 2 == 0 ? 1.0 : -1.0;
    const auto stuckEdge = velm::andThen(velm::arr([](const SimbotInput& s) { return s.siIsStuck; }), velm::edge());
    return velm::andThen(
        velm::fanout(velm::identity<SimbotInput>(), stuckEdge),
        velm::arr([side](const std::pair<SimbotInput, velm::Event<Unit>>& x) {
            const SimbotInput& s = x.first;
            const Distance front = rangeAt(s, 0.0);
            const Distance left = rangeAt(s, 0.25 * orvek::pi);
            const Distance right = rangeAt(s, -0.25 * orvek::pi);
            DriveMode dm = DMDiff{0.6, 0.6 + 0.05 * side};
            if (s.siIsStuck)
                dm = DMTR{-0.3, 1.2 * side};
            else if (front < 0.8 || left < 0.5 || right < 0.5)
                dm = DMTR{0.1, left < right ? -1.5 : 1.5};
            velm::Event<std::vector<std::string>> print;
            if (x.second.occurs())
                print = velm::Event(std::vector<std::string>{format(
                    "stuck at (%.17g, %.17g)", velm::point2X(s.siPosition), velm::point2Y(s.siPosition))});
            return SimbotOutput{dm, print};
        }));
};

// Kind B: reads its range finders and the other robots' and balls' sightings. Heads for
// the nearest ball, turns away from another robot that is near and ahead, backs off when
// the front finder reads less than 0.4 m. Every half second it prints what it sees: how
// many robots, the nearest one's id, direction and distance, the nearest ball's direction
// and distance and its front reading.
const SimbotController tracker = [](const SimbotProperties&) {
    const auto report = velm::repeatedly<SimbotInput>(0.5, Unit{});
    return velm::andThen(
        velm::fanout(velm::identity<SimbotInput>(), report),
        velm::arr([](const std::pair<SimbotInput, velm::Event<Unit>>& x) {
            const SimbotInput& s = x.first;
            const RobotSightings robots = orvek::aotOtherRobots(s);
            const BallSightings balls = orvek::aotBalls(s);
            const Distance front = rangeAt(s, 0.0);

            std::size_t nearestRobot = 0;
            for (std::size_t i = 1; i < robots.size(); ++i)
                if (std::get<3>(robots[i]) < std::get<3>(robots[nearestRobot]))
                    nearestRobot = i;
            std::size_t nearestBall = 0;
            for (std::size_t i = 1; i < balls.size(); ++i)
                if (balls[i].second < balls[nearestBall].second)
                    nearestBall = i;

            Speed tv = 0.8;
            AngularSpeed rv = balls.empty() ? 0.0 : 2.0 * balls[nearestBall].first;
            if (!robots.empty()) {
                const Angle away = std::get<2>(robots[nearestRobot]);
                if (std::get<3>(robots[nearestRobot]) < 0.9 && away > -0.5 * orvek::pi && away < 0.5 * orvek::pi)
                    rv = away >= 0.0 ? -2.0 : 2.0;
            }
            if (front < 0.4)
                tv = -0.2;

            velm::Event<std::vector<std::string>> print;
            if (x.second.occurs() && !robots.empty() && !balls.empty())
                print = velm::Event(std::vector<std::string>{format(
                    "%zu robots, nearest %d at %.17g %.17g; ball at %.17g %.17g; front %.17g", robots.size(),
                    std::get<1>(robots[nearestRobot]), std::get<2>(robots[nearestRobot]),
                    std::get<3>(robots[nearestRobot]), balls[nearestBall].first, balls[nearestBall].second, front)});
            return SimbotOutput{DMTR{tv, rv}, print};
        }));
};

// 24 robots on a 6 by 4 grid, the kinds alternating like a chessboard, each with its own
// start heading (not brought into [-pi, pi)); three balls between the rows; two blocks and
// one wall piece of each of the four wall templates among them.
std::vector<ObjectTemplate> crowd()
{
    std::vector<ObjectTemplate> ts;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 6; ++column) {
            const int i = 6 * row + column;
            const Position2 p(-3.75 + 1.5 * column, -3.3 + 2.2 * row);
            const Heading h = 0.7 * i;
            if ((row + column) % 2 == 0)
                ts.push_back(OTSimbotA{i + 1, p, h});
            else
                ts.push_back(OTSimbotB{i + 1, p, h});
        }
    ts.push_back(OTBall{Position2(-2.25, 0.0)});
    ts.push_back(OTBall{Position2(0.0, 0.2)});
    ts.push_back(OTBall{Position2(2.25, -0.1)});
    ts.push_back(OTBlock{Position2(-0.75, 2.2)});
    ts.push_back(OTBlock{Position2(0.75, -2.2)});
    ts.push_back(OTNSWall{Position2(3.75, 0.0)});
    ts.push_back(OTEWWall{Position2(-3.75, 0.0)});
    ts.push_back(OTVWall{Position2(-4.3, 2.2)});
    ts.push_back(OTHWall{Position2(0.0, 4.3)});
    return ts;
}

// 12 seconds of the crowd: every object and console line of every step. The run is meant
// to pin collisions and perception, so it also checks that robots got stuck many times,
// that the trackers reported, and that every ball was hit.
TEST(WorldFingerprint, CrowdOfRangeReadersBallsAndObstacles)
{
    constexpr std::uint64_t recorded = 0x78548c29a92d7530ULL;
    const std::vector<ObjectTemplate> templates = crowd();

    Fingerprint fp;
    std::size_t stuckLines = 0;
    std::size_t reportLines = 0;
    std::vector<Object> first;
    std::vector<Object> last;
    runFixedStep(simWorldCore<int>(templates, ranger, tracker), 0, dt, 12000, [&](std::size_t n, const WorldOutput& out) {
        fp.add(out);
        if (out.second.occurs())
            for (const std::string& line : out.second.payload().get())
                ++(line.find("stuck") != std::string::npos ? stuckLines : reportLines);
        if (n == 0)
            first = out.first;
        last = out.first;
    });

    EXPECT_EQ(hex(fp.value()), hex(recorded));
    EXPECT_GT(stuckLines, 30U);
    EXPECT_GT(reportLines, 200U);
    ASSERT_EQ(first.size(), last.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        if (inClass(first[i], ClsBall)) {
            EXPECT_TRUE(objPos(first[i]) != objPos(last[i])) << "object " << i << ", a ball, was never hit";
        }
}

} // namespace
