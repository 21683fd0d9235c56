// The motion models: simbotDynamics with its parts, and ballDynamics. Expected values are
// exact doubles; a step is 0.05 s unless a test says otherwise.
#include "KvObjectPhysics.h"

#include "ComposedNetworks.h"
#include "SignalRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <set>
#include <vector>

namespace {

using kv::Position2;
using kv::SimbotDynamicsInput;
using kv::SimbotMotion;
using kv::Velocity2;
using kv::WheelSpeeds;
using velm::Event;
using velm::NoEvent;
using velm::SF;
using velm::TimeStep;

constexpr double pi = 3.141592653589793;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr TimeStep dt = 0.05;

// Runs sf on the inputs, each later sample with the time step `step`, and reads every
// output sample as it comes (as the world does).
template <class A, class B>
std::vector<B> run(const SF<A, B>& sf, const std::vector<A>& inputs, TimeStep step = dt)
{
    return testsupport::outputsOf(sf, inputs, step);
}

// ---------------------------------------------------------------------------------------
// Simbot dynamics

// Kind A: wheel base 0.5 m, acceleration 0.2 m/s^2, wheel speeds up to 1.0 m/s.
SF<SimbotDynamicsInput, SimbotMotion> kindA(const Position2& p0, double h0, double v0 = 0.0)
{
    return kv::simbotDynamics(0.5, 0.2, 1.0, p0, h0, v0);
}

const Event<velm::Unit> bump{velm::Unit{}};

// n samples of the commands (l, r), with a bump at the samples listed.
std::vector<SimbotDynamicsInput> commands(std::size_t n, double l, double r, const std::set<std::size_t>& bumps = {})
{
    std::vector<SimbotDynamicsInput> inputs;
    for (std::size_t i = 0; i < n; ++i)
        inputs.push_back({WheelSpeeds(l, r), bumps.contains(i) ? bump : Event<velm::Unit>(NoEvent)});
    return inputs;
}

struct MotionRow {
    std::size_t sample;
    double x, y, heading, speed;
};

void expectMotion(const std::vector<SimbotMotion>& got, const std::vector<MotionRow>& rows)
{
    for (const MotionRow& row : rows) {
        const auto& [p, h, v] = got.at(row.sample);
        EXPECT_EQ(velm::point2X(p), row.x) << "sample " << row.sample;
        EXPECT_EQ(velm::point2Y(p), row.y) << "sample " << row.sample;
        EXPECT_EQ(h, row.heading) << "sample " << row.sample;
        EXPECT_EQ(v, row.speed) << "sample " << row.sample;
    }
}

TEST(KvObjectPhysicsSimbotDynamics, FromRest)
{
    const auto got = run(kindA(Position2(0.0, 0.0), 0.0), commands(4, 1.0, 1.0));
    expectMotion(got, {
                          {0, 0.0, 0.0, 0.0, 0.0},
                          {1, 0.0, 0.0, 0.0, 0.010000000000000002},
                          {2, 0.0005000000000000001, 0.0, 0.0, 0.020000000000000004},
                          {3, 0.0015000000000000005, 0.0, 0.0, 0.030000000000000006},
                      });
}

// No dead band: once past the mean of the commands the speed alternates around it.
TEST(KvObjectPhysicsSimbotDynamics, SpeedAlternatesAroundTheCommand)
{
    const auto got = run(kindA(Position2(0.0, 0.0), 0.0), commands(106, 1.0, 1.0));
    EXPECT_LT(std::get<2>(got.at(99)), 1.0);
    for (std::size_t n = 100; n < got.size(); n += 2) {
        EXPECT_EQ(std::get<2>(got.at(n)), 1.0000000000000007) << "sample " << n;
        EXPECT_EQ(std::get<2>(got.at(n + 1)), 0.9900000000000007) << "sample " << n + 1;
    }
}

TEST(KvObjectPhysicsSimbotDynamics, BumpRestartsOneSampleLateFromThePreviousPosition)
{
    const auto got = run(kindA(Position2(0.0, 0.0), 0.0), commands(6, 1.0, 1.0, {3}));
    expectMotion(got, {
                          {2, 0.0005000000000000001, 0.0, 0.0, 0.020000000000000004},
                          {3, 0.0015000000000000005, 0.0, 0.0, 0.030000000000000006},
                          {4, 0.0005000000000000001, 0.0, 0.0, 0.010000000000000002},
                          {5, 0.0010000000000000002, 0.0, 0.0, 0.020000000000000004},
                      });
}

TEST(KvObjectPhysicsSimbotDynamics, BumpsInConsecutiveSamples)
{
    const auto got = run(kindA(Position2(0.0, 0.0), 0.0), commands(7, 1.0, 1.0, {3, 4}));
    expectMotion(got, {
                          {3, 0.0015000000000000005, 0.0, 0.0, 0.030000000000000006},
                          {4, 0.0005000000000000001, 0.0, 0.0, 0.010000000000000002},  // p(2)
                          {5, 0.0015000000000000005, 0.0, 0.0, 0.010000000000000002},  // p(3)
                          {6, 0.0020000000000000005, 0.0, 0.0, 0.020000000000000004},
                      });
}

TEST(KvObjectPhysicsSimbotDynamics, FirstOutputIsTheStartWhateverTheInput)
{
    const Position2 p0(1.0, -2.0);
    const auto got = run(kindA(p0, 5.0, 0.3), commands(3, -1.0, 1.0, {0}));
    expectMotion(got, {
                          {0, 1.0, -2.0, 5.0, 0.3},  // the heading is used as given
                          // The bump at sample 0 restarts from p0, heading 5.0, speed 0.0:
                          // t = 0 gives no acceleration, the rate is 4.0 rad/s.
                          {1, 1.0, -2.0, 5.2, 0.0},
                      });
}

TEST(KvObjectPhysicsSimbotDynamics, CommandsTakeEffectOneSampleLate)
{
    std::vector<SimbotDynamicsInput> inputs = commands(2, 0.0, 0.0);
    const std::vector<SimbotDynamicsInput> turning = commands(3, 0.0, 1.0);
    inputs.insert(inputs.end(), turning.begin(), turning.end());
    const auto got = run(kindA(Position2(0.0, 0.0), 0.0), inputs);
    // First commanded at sample 2: speed and heading change at 3, the position at 4.
    expectMotion(got, {
                          {2, 0.0, 0.0, 0.0, 0.0},
                          {3, 0.0, 0.0, 0.1, 0.010000000000000002},
                      });
    const auto& [p4, h4, v4] = got.at(4);
    EXPECT_GT(velm::point2X(p4), 0.0);
    EXPECT_GT(velm::point2Y(p4), 0.0);
}

TEST(KvObjectPhysicsSimbotDynamics, HeadingWrapsOnlyWhenLeavingTheRange)
{
    // Turning on the spot at 4.0 rad/s from 3.0: 3.2 leaves [-pi, pi) and is wrapped.
    expectMotion(run(kindA(Position2(0.0, 0.0), 3.0), commands(3, -1.0, 1.0)),
                 {
                     {0, 0.0, 0.0, 3.0, 0.0},
                     {1, 0.0, 0.0, -3.083185307179586, 0.0},
                     {2, 0.0, 0.0, -2.883185307179586, 0.0},
                 });
    // pi itself lies outside the range: a start there is never wrapped on the way out.
    expectMotion(run(kindA(Position2(0.0, 0.0), pi), commands(3, -1.0, 1.0)),
                 {
                     {0, 0.0, 0.0, pi, 0.0},
                     {1, 0.0, 0.0, 3.3415926535897933, 0.0},
                     {2, 0.0, 0.0, 3.541592653589793, 0.0},
                 });
    // Turning clockwise from pi re-enters the range at once.
    expectMotion(run(kindA(Position2(0.0, 0.0), pi), commands(2, 1.0, -1.0)), {{1, 0.0, 0.0, 2.941592653589793, 0.0}});
}

TEST(KvObjectPhysicsSimbotDynamics, MinusPiIsInsideTheRange)
{
    const auto got = run(kindA(Position2(0.0, 0.0), -pi), commands(3, 1.0, -1.0));
    EXPECT_EQ(std::get<1>(got.at(0)), -pi);
    const double wrapped = std::get<1>(got.at(1));  // -pi - 0.2, wrapped
    EXPECT_NEAR(wrapped, pi - 0.2, 1e-12);
    EXPECT_EQ(std::get<1>(got.at(2)), wrapped - 0.2);
}

TEST(KvObjectPhysicsSimbotDynamics, BumpKeepsTheHeading)
{
    const auto got = run(kindA(Position2(0.0, 0.0), 0.0), commands(4, 0.5, 1.0, {1}));
    // The heading goes on from sample 1's value; only position and speed restart.
    const double h1 = std::get<1>(got.at(1));
    const double h2 = std::get<1>(got.at(2));
    EXPECT_GT(h1, 0.0);
    EXPECT_GT(h2, h1);
    EXPECT_EQ(std::get<0>(got.at(2)), std::get<0>(got.at(0)));
    EXPECT_EQ(std::get<2>(got.at(2)), 0.010000000000000002);
}

TEST(KvObjectPhysicsSimbotDynamics, StartsAreIndependent)
{
    const auto sf = kindA(Position2(0.0, 0.0), 0.0);
    const auto bumped = run(sf, commands(6, 1.0, 1.0, {3}));
    const auto plain = run(sf, commands(6, 1.0, 1.0));
    EXPECT_EQ(std::get<0>(plain.at(5)), Position2(0.005000000000000001, 0.0));
    EXPECT_EQ(std::get<0>(bumped.at(5)), Position2(0.0010000000000000002, 0.0));
}

TEST(KvObjectPhysicsWheelCommand, ClampAccelerationAndWheelSpeeds)
{
    const struct {
        const char* what;
        double wsMax, l, r, v;
        double a, vl, vr;
    } cases[] = {
        {"clamped left command", 1.0, 3.0, 0.5, 0.0, 0.2, 0.25, -0.25},
        {"a negative limit clamps like its magnitude", -1.0, 3.0, 0.5, 0.0, 0.2, 0.25, -0.25},
        {"commands at the limit pass", 1.0, -1.0, 1.0, 0.0, 0.0, -1.0, 1.0},
        {"the speed held at the command", 1.0, 1.0, 1.0, 1.0, 0.0, 1.0, 1.0},
        {"above the command: slowing down", 1.0, 1.0, 1.0, 1.0000000000000007, -0.2, 1.0000000000000007,
         1.0000000000000007},
        {"both commands clamped low", 1.0, -5.0, -2.0, 0.0, -0.2, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        const auto [a, wheels] = kv::wheelCommand(0.2, c.wsMax, c.l, c.r, c.v);
        EXPECT_EQ(a, c.a) << c.what;
        EXPECT_EQ(wheels.first, c.vl) << c.what;
        EXPECT_EQ(wheels.second, c.vr) << c.what;
    }
}

TEST(KvObjectPhysicsWheelCommand, NaNCommandsPassTheClampAndDecelerate)
{
    const auto [a, wheels] = kv::wheelCommand(0.2, 1.0, nan, 1.0, 0.0);
    EXPECT_EQ(a, -0.2);
    EXPECT_TRUE(std::isnan(wheels.first));
    EXPECT_TRUE(std::isnan(wheels.second));
}

TEST(KvObjectPhysicsHeadingOutOfRange, HalfOpenRange)
{
    EXPECT_FALSE(kv::headingOutOfRange(-pi));
    EXPECT_TRUE(kv::headingOutOfRange(pi));
    EXPECT_TRUE(kv::headingOutOfRange(std::nextafter(-pi, -4.0)));
    EXPECT_FALSE(kv::headingOutOfRange(std::nextafter(pi, 0.0)));
    EXPECT_FALSE(kv::headingOutOfRange(nan));
}

// A wrap that lands on pi (the double just below -pi normalises to pi) stays unwrapped
// until the heading has re-entered the range and leaves it again.
TEST(KvObjectPhysicsHeadingIntegrator, WrapOntoPiStaysUnwrapped)
{
    const double justBelow = std::nextafter(-pi, -4.0);
    const double step = justBelow + pi;  // exactly one ulp of pi, negative
    const auto got = run(composed::headingIntegrator(-pi), std::vector<double>{step, 1.0, -2.0, 5.0, 0.0}, 1.0);
    EXPECT_EQ(got.at(0), -pi);
    EXPECT_EQ(got.at(1), pi);        // justBelow wrapped; restarted with the rate 1.0
    EXPECT_EQ(got.at(2), pi + 1.0);  // still outside since the restart: not wrapped
    EXPECT_EQ(got.at(3), pi - 1.0);  // back inside
    EXPECT_EQ(got.at(4), orvek::normalizeAngle(pi + 4.0));  // leaving again: wrapped
}

// ---------------------------------------------------------------------------------------
// Ball dynamics

SF<Event<Velocity2>, std::pair<Position2, Velocity2>> ballFrom(const Position2& p0, const Velocity2& u0)
{
    return kv::ballDynamics(0.4, 0.1, p0, u0);
}

std::vector<Event<Velocity2>> noImpulses(std::size_t n) { return std::vector<Event<Velocity2>>(n, NoEvent); }

TEST(KvObjectPhysicsBallDynamics, AtRestStaysPut)
{
    for (const auto& [p, v] : run(ballFrom(Position2(1.5, -0.5), Velocity2(0.0, 0.0)), noImpulses(20))) {
        EXPECT_EQ(p, Position2(1.5, -0.5));
        EXPECT_EQ(v, Velocity2(0.0, 0.0));
    }
}

TEST(KvObjectPhysicsBallDynamics, FrictionSlowsByForwardEuler)
{
    const auto got = run(ballFrom(Position2(1.0, 2.0), Velocity2(0.5, 0.0)), noImpulses(4));
    const struct {
        double x, vx;
    } rows[] = {{1.0, 0.5}, {1.025, 0.47875}, {1.0489375, 0.4576039921875}, {1.0718176996093751, 0.4365569851191703}};
    for (std::size_t n = 0; n < 4; ++n) {
        EXPECT_EQ(got.at(n).first, Position2(rows[n].x, 2.0)) << "sample " << n;
        EXPECT_EQ(got.at(n).second, Velocity2(rows[n].vx, 0.0)) << "sample " << n;
    }
}

// Below c1 dt the friction of a step exceeds the speed: the velocity turns round at every
// step and never reaches zero.
TEST(KvObjectPhysicsBallDynamics, SlowBallOscillates)
{
    const auto got = run(ballFrom(Position2(0.0, 0.0), Velocity2(0.5, 0.0)), noImpulses(120));
    const double expected[] = {0.009342832291672987, -0.010657604150903222, 0.009342963771727941};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(velm::vector2X(got.at(24 + i).second), expected[i]) << "sample " << 24 + i;
    EXPECT_EQ(velm::vector2X(got.at(118).second), 0.009348983514152476);
    EXPECT_EQ(velm::vector2X(got.at(119).second), -0.010651453503311314);
}

TEST(KvObjectPhysicsBallDynamics, ImpulsesCountFromTheirOwnSample)
{
    // Without friction (c1 = c2 = 0) the motion shows the impulses alone.
    const auto ball = kv::ballDynamics(0.0, 0.0, Position2(1.0, 1.0), Velocity2(1.0, 0.0));
    const std::vector<Event<Velocity2>> impulses = {Event(Velocity2(-2.0, 0.0)), NoEvent, Event(Velocity2(0.0, 1.0)),
                                                    Event(Velocity2(0.0, 1.0)), NoEvent};
    const auto got = run(ball, impulses);
    const struct {
        double x, y, vx, vy;
    } rows[] = {{1.0, 1.0, -1.0, 0.0},
                {0.95, 1.0, -1.0, 0.0},
                {0.9, 1.0, -1.0, 1.0},
                {0.85, 1.05, -1.0, 2.0},
                {0.8, 1.15, -1.0, 2.0}};
    for (std::size_t n = 0; n < 5; ++n) {
        EXPECT_EQ(got.at(n).first, Position2(rows[n].x, rows[n].y)) << "sample " << n;
        EXPECT_EQ(got.at(n).second, Velocity2(rows[n].vx, rows[n].vy)) << "sample " << n;
    }
}

TEST(KvObjectPhysicsBallDynamics, ImpulseThenFriction)
{
    // An impulse turns the ball round; friction acts on the new velocity from the next step.
    const auto got = run(ballFrom(Position2(0.0, 0.0), Velocity2(0.0, 0.0)),
                         std::vector<Event<Velocity2>>{Event(Velocity2(0.0, 0.5)), NoEvent, NoEvent});
    EXPECT_EQ(got.at(0).second, Velocity2(0.0, 0.5));
    EXPECT_EQ(got.at(1).second, Velocity2(-0.0, 0.47875));
    EXPECT_EQ(got.at(2).first, Position2(0.0, 0.025 + 0.05 * 0.47875));
}

} // namespace
