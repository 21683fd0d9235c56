// Collisions (hit, hitFixedWall) and range echoes (sonarEcho, sonarEchoFixedWall).
// The motion models are tested in KvObjectPhysicsMotionTest.cpp.
#include "KvObjectPhysics.h"
#include "FailureMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using kv::Object;
using kv::Position2;
using kv::Velocity2;

// The double nearest pi; expected values such as pi / 2.0 and pi + 3.0 are built from it so that
// EXPECT_EQ can compare directions and headings exactly.
constexpr double pi = 3.141592653589793;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Read through a volatile so that the trigonometry on it is the C library's at run time.
double opaque(double x)
{
    // Expected values such as std::atan(opaque(4.0) / 3.0) go through the same read, so expected
    // and tested values are computed the same way and can be compared exactly.
    volatile double v = x;
    return v;
}

using testsupport::messageOf;

// The helpers fix every other constructor argument, so each row shows only the position and
// velocity that decide the outcome.
Object ballAt(double x, double y, double vx, double vy) { return kv::ball(false, Position2(x, y), Velocity2(vx, vy)); }

Object robotAAt(double x, double y, double vx, double vy)
{
    return kv::simbotA(kv::simbotARType, 1, false, Position2(x, y), 0.0, Velocity2(vx, vy));
}

Object robotBAt(double x, double y, double vx, double vy)
{
    return kv::simbotB(kv::simbotBRType, 2, false, Position2(x, y), 0.0, Velocity2(vx, vy));
}

Object blockAt(double x, double y) { return kv::block(false, Position2(x, y)); }

// The expected result: an impulse, or none.
using Expected = std::optional<Velocity2>;

// Compares with ==, so rows checked through it need exactly representable impulses; the corner and
// centre-line tests use EXPECT_NEAR instead.
testing::AssertionResult sameEvent(const velm::Event<Velocity2>& got, const Expected& expected)
{
    if (!got.occurs() && !expected)
        return testing::AssertionSuccess();
    if (!got.occurs())
        return testing::AssertionFailure() << "got NoEvent";
    const Velocity2 v = velm::fromEvent(got);
    if (!expected)
        return testing::AssertionFailure() << "got (" << velm::vector2X(v) << ", " << velm::vector2Y(v) << ")";
    if (v == *expected)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "got (" << velm::vector2X(v) << ", " << velm::vector2Y(v) << "), expected ("
                                       << velm::vector2X(*expected) << ", " << velm::vector2Y(*expected) << ")";
}

// One row for kv::hit: impulse is the expected event for o1, the first argument, and std::nullopt
// means no event.
struct HitCase {
    const char* what;
    Object o1;
    Object o2;
    Expected impulse;
};

void checkHits(const std::vector<HitCase>& cases)
{
    for (const HitCase& c : cases)
        EXPECT_TRUE(sameEvent(kv::hit(c.o1, c.o2), c.impulse)) << c.what;
}

// A ball of radius 0.15 against a block at the origin, whose box spans -0.25 ... 0.25.
TEST(KvObjectPhysicsHit, BallAgainstBlockByRegion)
{
    const Object blk = blockAt(0.0, 0.0);
    // A ball at x = -0.36 has the box -0.51 ... -0.21, overlapping the block by 0.04, and vx = 1
    // gives -2 vx = -2; at -0.40 the boxes meet only at -0.25, which is no contact. A side
    // reverses only the velocity part across it, and only when that part points in. A centre
    // inside or on an edge line gives no event, and (-0.25, -0.3) counts as below.
    checkHits({
        {"left side, moving in", ballAt(-0.36, 0.0, 1.0, 0.0), blk, Velocity2(-2.0, 0.0)},
        {"left side, moving out", ballAt(-0.36, 0.0, -1.0, 0.0), blk, std::nullopt},
        {"left side, moving along", ballAt(-0.36, 0.0, 0.0, 1.0), blk, std::nullopt},
        {"left side, boxes only touch", ballAt(-0.40, 0.0, 1.0, 0.0), blk, std::nullopt},
        {"right side keeps only the x reversal", ballAt(0.36, 0.1, -1.0, 0.5), blk, Velocity2(2.0, 0.0)},
        {"right side, moving out", ballAt(0.36, 0.1, 1.0, 0.5), blk, std::nullopt},
        {"below", ballAt(0.1, -0.36, 0.25, 1.5), blk, Velocity2(0.0, -3.0)},
        {"below, moving out", ballAt(0.1, -0.36, 0.25, -1.5), blk, std::nullopt},
        {"above", ballAt(-0.2, 0.36, 0.0, -0.5), blk, Velocity2(0.0, 1.0)},
        {"above, moving out", ballAt(-0.2, 0.36, 0.0, 0.5), blk, std::nullopt},
        {"inside", ballAt(0.1, 0.1, 1.0, 1.0), blk, std::nullopt},
        {"on the left edge line", ballAt(-0.25, 0.1, 1.0, 0.0), blk, std::nullopt},
        {"on the top edge line", ballAt(0.1, 0.25, 0.0, -1.0), blk, std::nullopt},
        {"exactly on a corner point", ballAt(-0.25, -0.25, 1.0, 1.0), blk, std::nullopt},
        {"corner, moving along its edge", ballAt(-0.33, -0.33, 1.0, -1.0), blk, std::nullopt},
        {"corner, circle clear of the corner", ballAt(-0.4, -0.4, 1.0, 1.0), blk, std::nullopt},
        {"corner region on the edge's extension", ballAt(-0.25, -0.3, 0.0, 1.0), blk, Velocity2(0.0, -2.0)},
        {"boxes apart", ballAt(-1.0, 0.0, 1.0, 0.0), blk, std::nullopt},
    });
}

TEST(KvObjectPhysicsHit, CornerReversesTheComponentTowardsTheCorner)
{
    // The centre is 0.08 from the corner (-0.25, -0.25) on each axis, about 0.113 in all, within
    // radius 0.15; with n = (1, 1) / sqrt 2, -2 (n . v) n = (-2, -2).
    const velm::Event<Velocity2> e = kv::hit(ballAt(-0.33, -0.33, 1.0, 1.0), blockAt(0.0, 0.0));
    ASSERT_TRUE(e.occurs());
    EXPECT_NEAR(velm::vector2X(velm::fromEvent(e)), -2.0, 1e-12);
    EXPECT_NEAR(velm::vector2Y(velm::fromEvent(e)), -2.0, 1e-12);

    // Upper right corner, approaching it at an angle: only the normal part turns round.
    const velm::Event<Velocity2> f = kv::hit(ballAt(0.33, 0.33, -1.0, 0.0), blockAt(0.0, 0.0));
    ASSERT_TRUE(f.occurs());
    // Here n . v = -1 / sqrt 2, so -2 (n . v) n = (1, 1); the tolerance covers the rounding of
    // sqrt 2.
    EXPECT_NEAR(velm::vector2X(velm::fromEvent(f)), 1.0, 1e-12);
    EXPECT_NEAR(velm::vector2Y(velm::fromEvent(f)), 1.0, 1e-12);
}

TEST(KvObjectPhysicsHit, WallPiecesAndRobotsUseTheBoxRule)
{
    // Wall pieces and robots follow the same rule, -2 times the velocity part across the face,
    // e.g. robot vy = -0.5 gives 1.0; the first two rows differ only in y.
    checkHits({
        {"ball against a north-south wall piece", ballAt(-0.19, 0.2, 1.0, 0.0), kv::nsWall(false, Position2(0.0, 0.0)),
         Velocity2(-2.0, 0.0)},
        {"ball beside the end of a north-south wall piece", ballAt(-0.19, 0.6, 1.0, 0.0),
         kv::nsWall(false, Position2(0.0, 0.0)), std::nullopt},
        {"ball against an east-west wall piece", ballAt(0.3, 0.19, 0.0, -0.5), kv::ewWall(false, Position2(0.0, 0.0)),
         Velocity2(0.0, 1.0)},
        {"robot against a block", robotAAt(-0.45, 0.0, 0.5, 0.0), blockAt(0.0, 0.0), Velocity2(-1.0, 0.0)},
        {"kind-B robot against a block", robotBAt(0.0, 0.45, 0.0, -0.5), blockAt(0.0, 0.0), Velocity2(0.0, 1.0)},
    });
}

TEST(KvObjectPhysicsHit, FactorsBetweenRobotsAndBalls)
{
    // With n the unit vector from the first centre to the second and dv = v1 - v2, a closing pair
    // gets -k (n . dv) n: k = 1 for robot-robot and ball-ball, k = 2 for a ball against a robot. A
    // robot meeting a ball gets no event, and coincident centres have no centre line.
    checkHits({
        {"robot into a robot at rest", robotAAt(0.0, 0.0, 1.0, 0.0), robotAAt(0.4, 0.0, 0.0, 0.0),
         Velocity2(-1.0, 0.0)},
        {"robot at rest, hit by a robot", robotAAt(0.4, 0.0, 0.0, 0.0), robotAAt(0.0, 0.0, 1.0, 0.0),
         Velocity2(1.0, 0.0)},
        {"robot at rest, other robot approaching", robotAAt(0.0, 0.0, 0.0, 0.0), robotAAt(0.4, 0.0, -1.0, 0.0),
         Velocity2(-1.0, 0.0)},
        {"robots moving apart", robotAAt(0.0, 0.0, -1.0, 0.0), robotAAt(0.4, 0.0, 0.0, 0.0), std::nullopt},
        {"robots too far apart", robotAAt(0.0, 0.0, 1.0, 0.0), robotAAt(0.5, 0.0, 0.0, 0.0), std::nullopt},
        {"robot against a ball", robotAAt(0.0, 0.0, 1.0, 0.0), ballAt(0.3, 0.0, -1.0, 0.0), std::nullopt},
        {"ball into a robot at rest", ballAt(0.0, 0.0, 1.0, 0.0), robotAAt(0.35, 0.0, 0.0, 0.0), Velocity2(-2.0, 0.0)},
        {"ball hit by a moving robot", ballAt(0.35, 0.0, 0.0, 0.0), robotAAt(0.0, 0.0, 0.5, 0.0), Velocity2(1.0, 0.0)},
        {"ball into a ball at rest", ballAt(0.0, 0.0, 1.0, 0.0), ballAt(0.25, 0.0, 0.0, 0.0), Velocity2(-1.0, 0.0)},
        {"ball leaving a ball", ballAt(0.0, 0.0, -1.0, 0.0), ballAt(0.25, 0.0, 0.0, 0.0), std::nullopt},
        {"robots with coincident centres", robotAAt(0.0, 0.0, 1.0, 0.0), robotAAt(0.0, 0.0, 0.0, 0.0), std::nullopt},
        {"balls with coincident centres", ballAt(1.0, 1.0, 1.0, 0.0), ballAt(1.0, 1.0, -1.0, 0.0), std::nullopt},
    });
}

TEST(KvObjectPhysicsHit, ImpulseAlongTheCentreLine)
{
    // Centres 0.2 apart along (0.6, 0.8); relative velocity (1, 0): n . dv = 0.6.
    const velm::Event<Velocity2> e = kv::hit(ballAt(0.0, 0.0, 1.0, 0.0), ballAt(0.12, 0.16, 0.0, 0.0));
    ASSERT_TRUE(e.occurs());
    // -(n . dv) n = -0.6 (0.6, 0.8) = (-0.36, -0.48) with k = 1; 0.12 and 0.16 aren't exact in
    // binary, hence the tolerance.
    EXPECT_NEAR(velm::vector2X(velm::fromEvent(e)), -0.36, 1e-12);
    EXPECT_NEAR(velm::vector2Y(velm::fromEvent(e)), -0.48, 1e-12);
}

// A kind-B robot's box is the box of its triangle, which can be smaller than its circle.
TEST(KvObjectPhysicsHit, KindBBoxesDecideFirst)
{
    // The first two rows are rejected by the box check in either order although the circles
    // overlap; at 0.3 the circle rule gives (-1, 0).
    checkHits({
        {"circles overlap, boxes apart", robotBAt(0.0, 0.0, 1.0, 0.0), robotBAt(0.45, 0.0, 0.0, 0.0), std::nullopt},
        {"the same the other way round", robotBAt(0.45, 0.0, -1.0, 0.0), robotBAt(0.0, 0.0, 0.0, 0.0), std::nullopt},
        {"boxes overlap", robotBAt(0.0, 0.0, 1.0, 0.0), robotBAt(0.3, 0.0, 0.0, 0.0), Velocity2(-1.0, 0.0)},
        {"kind A box reaches the kind B box", robotAAt(0.1, 0.0, 1.0, 0.0), robotBAt(0.45, 0.0, 0.0, 0.0),
         Velocity2(-1.0, 0.0)},
    });
}

TEST(KvObjectPhysicsHit, ObstacleAsFirstArgument)
{
    const Object blk = blockAt(0.0, 0.0);
    // An obstacle first with a ball or robot overlapping it ends in this failure, whose text is
    // checked exactly.
    EXPECT_EQ(messageOf([&] { kv::hit(blk, ballAt(0.3, 0.0, 0.0, 0.0)); }), "KvObjectPhysics:427|case");
    EXPECT_EQ(messageOf([&] { kv::hit(blk, robotAAt(0.3, 0.0, 0.0, 0.0)); }), "KvObjectPhysics:427|case");
    EXPECT_FALSE(kv::hit(blk, ballAt(3.0, 0.0, 0.0, 0.0)).occurs());

    const std::string noRadius = "[internal error] KvSimulator.objRadius: Object does not have a radius.";
    // A block beside or at the corner of another block reaches the radius lookup, while a centre
    // inside, on an edge line or far away returns no event first.
    EXPECT_EQ(messageOf([&] { kv::hit(blockAt(-0.45, 0.0), blk); }), noRadius);       // left side
    EXPECT_EQ(messageOf([&] { kv::hit(blockAt(-0.45, -0.45), blk); }), noRadius);     // corner
    EXPECT_FALSE(kv::hit(blockAt(0.1, 0.1), blk).occurs());                           // inside
    EXPECT_FALSE(kv::hit(blockAt(-0.25, 0.0), blk).occurs());                          // edge line
    EXPECT_FALSE(kv::hit(blockAt(2.0, 0.0), blk).occurs());                           // apart
}

TEST(KvObjectPhysicsHitFixedWall, WallsInTheirOrder)
{
    // Only the first wall that is both reached and approached gives the impulse, east before north
    // and west before south, so at (4.7, 4.7) moving (1, 1) the y part is left alone. With walls
    // at ±4.8, as the echo tests place them, a ball of radius 0.15 reaches 4.85 from 4.7 but only
    // 4.75 from 4.6.
    const struct {
        const char* what;
        Object o;
        Expected impulse;
    } cases[] = {
        {"east before north", ballAt(4.7, 4.7, 1.0, 1.0), Velocity2(-2.0, 0.0)},
        {"east fails on velocity, north holds", ballAt(4.7, 4.7, -1.0, 1.0), Velocity2(0.0, -2.0)},
        {"west before south", ballAt(-4.7, -4.7, -0.5, -1.0), Velocity2(1.0, 0.0)},
        {"south", ballAt(0.0, -4.7, 0.3, -1.0), Velocity2(0.0, 2.0)},
        {"north", robotAAt(1.0, 4.6, 0.0, 0.25), Velocity2(0.0, -0.5)},
        {"robot at the west wall", robotAAt(-4.6, 0.0, -0.5, 0.0), Velocity2(1.0, 0.0)},
        {"robot leaving the west wall", robotAAt(-4.6, 0.0, 0.5, 0.0), std::nullopt},
        {"ball short of the east wall", ballAt(4.6, 0.0, 1.0, 0.0), std::nullopt},
        {"ball in the middle", ballAt(0.0, 0.0, 1.0, 1.0), std::nullopt},
        {"ball in a corner moving out", ballAt(4.7, -4.7, -1.0, 1.0), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(sameEvent(kv::hitFixedWall(c.o), c.impulse)) << c.what;
}

TEST(KvObjectPhysicsHitFixedWall, ObstaclesHaveNoRadius)
{
    EXPECT_EQ(messageOf([] { kv::hitFixedWall(blockAt(4.7, 0.0)); }),
              "[internal error] KvSimulator.objRadius: Object does not have a radius.");
}

TEST(KvObjectPhysicsSonarEcho, DirectionAndDistanceToTheCentre)
{
    // Direction matches atan2 of the offset to the target minus the heading, unwrapped: heading -3
    // and a target at (-1, 0) give pi + 3. Distance is the centre distance less 0.25, so a target
    // within the offset gives 0.1 - 0.25 = -0.15.
    const struct {
        const char* what;
        double heading;
        double ox, oy;
        double direction;
        double distance;
    } cases[] = {
        {"straight ahead", 0.0, 1.0, 0.0, 0.0, 0.75},
        {"to the left", 0.0, 0.0, 1.5, pi / 2.0, 1.25},
        {"to the left, facing it", pi / 2.0, 0.0, 1.5, 0.0, 1.25},
        {"not brought into range", -3.0, -1.0, 0.0, pi + 3.0, 0.75},
        {"within the offset", 0.0, 0.0, -0.1, -pi / 2.0, -0.15},
        {"on the robot's centre", 1.0, 0.0, 0.0, -1.0, -0.25},
    };
    for (const auto& c : cases) {
        const auto [direction, distance] =
            kv::sonarEcho(Position2(0.0, 0.0), opaque(c.heading), 0.25, blockAt(c.ox, c.oy));
        EXPECT_EQ(direction, c.direction) << c.what;
        EXPECT_NEAR(distance, c.distance, 1e-15) << c.what;
    }
}

TEST(KvObjectPhysicsSonarEcho, FromAnOffCentrePosition)
{
    // The offset is (3, 4): distance 5 - 0.25 = 4.75, direction atan(4 / 3) less the heading 0.5.
    const auto [direction, distance] = kv::sonarEcho(Position2(1.0, 2.0), 0.5, 0.25, ballAt(4.0, 6.0, 0.0, 0.0));
    EXPECT_EQ(direction, std::atan(opaque(4.0) / 3.0) - 0.5);
    EXPECT_EQ(distance, 4.75);
}

TEST(KvObjectPhysicsSonarEcho, IgnoredArgumentChangesNothing)
{
    // An extra argument before the target, of any type, is ignored; so is a NaN after the heading
    // of sonarEchoFixedWall.
    const Object target = ballAt(-2.0, 1.0, 0.0, 0.0);
    const auto plain = kv::sonarEcho(Position2(0.5, 0.5), 0.3, 0.25, target);
    EXPECT_EQ(kv::sonarEcho(Position2(0.5, 0.5), 0.3, 0.25, std::string("anything"), target), plain);
    EXPECT_EQ(kv::sonarEcho(Position2(0.5, 0.5), 0.3, 0.25, 42, target), plain);
    EXPECT_EQ(kv::sonarEchoFixedWall(Position2(1.0, 2.0), 0.25, 0.7, nan),
              kv::sonarEchoFixedWall(Position2(1.0, 2.0), 0.25, 0.7));
}

TEST(KvObjectPhysicsSonarEchoFixedWall, EachWallAlone)
{
    // From (1, 2) with offset 0.25 the results put the walls at ±4.8: east 4.8 - 1 - 0.25 = 3.55,
    // south 2 + 4.8 - 0.25 = 6.55. Headings pi and 2 pi give exactly the values of -pi and 0.
    const struct {
        const char* what;
        double heading;
        double distance;
    } cases[] = {
        {"east: heading 0", 0.0, 3.55},
        {"north: heading pi/2", 1.5707963267948966, 2.55},
        {"south: heading -pi/2", -1.5707963267948966, 6.55},
        {"west: heading -pi", -pi, 5.55},
        {"west: heading pi normalises to -pi", pi, 5.55},
        {"east: heading 2 pi", 2.0 * pi, 3.55},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::sonarEchoFixedWall(Position2(1.0, 2.0), 0.25, opaque(c.heading)), c.distance) << c.what;
}

TEST(KvObjectPhysicsSonarEchoFixedWall, NearestWallAlongTheRay)
{
    // Along pi / 4 the ray meets the corner (4.8, 4.8) after 4.8 sqrt 2. From (4, 0) the east wall
    // lies 0.8 sqrt 2 along the ray, less than 4.8 sqrt 2 to the north wall, so the smaller is
    // returned.
    const double diagonal = 4.8 * std::sqrt(opaque(2.0)) - 0.25;
    EXPECT_NEAR(kv::sonarEchoFixedWall(Position2(0.0, 0.0), 0.25, opaque(pi / 4.0)), diagonal, 1e-12);
    EXPECT_NEAR(kv::sonarEchoFixedWall(Position2(0.0, 0.0), 0.25, opaque(-3.0 * pi / 4.0)), diagonal, 1e-12);
    // Steeply north-east from near the east wall: the east wall comes first.
    EXPECT_NEAR(kv::sonarEchoFixedWall(Position2(4.0, 0.0), 0.0, opaque(pi / 4.0)), 0.8 * std::sqrt(opaque(2.0)),
                1e-12);
    // Rounding of the normalisation moves a heading of 2 pi + 0.3 by a few ulps only.
    EXPECT_NEAR(kv::sonarEchoFixedWall(Position2(0.0, 0.0), 0.25, opaque(2.0 * pi + 0.3)),
                kv::sonarEchoFixedWall(Position2(0.0, 0.0), 0.25, opaque(0.3)), 1e-12);
}

TEST(KvObjectPhysicsSonarEchoFixedWall, OutsideTheWallsAndWithoutDirection)
{
    // Beyond the east wall the wall behind gives a negative distance, and it is the smallest.
    EXPECT_DOUBLE_EQ(kv::sonarEchoFixedWall(Position2(6.0, 0.0), 0.25, opaque(0.0)), -1.45);
    // Facing west from x = 6 the west wall gives 6 + 4.8 - 0.25 = 10.55, and the east wall 1.2
    // ahead isn't counted. Facing east it gives 4.8 - 6 - 0.25 = -1.45. A NaN heading picks no
    // wall, leaving 1.0e100 less the offset.
    EXPECT_DOUBLE_EQ(kv::sonarEchoFixedWall(Position2(6.0, 0.0), 0.25, opaque(pi)), 10.55);
    // A heading that is not a number meets no wall.
    EXPECT_EQ(kv::sonarEchoFixedWall(Position2(0.0, 0.0), 0.25, nan), 1.0e100 - 0.25);
}

} // namespace
