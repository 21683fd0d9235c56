/*
 * Tests Point2<double> construction, access, force, moving, differences, distance and equality
 * against exact expected doubles. Each coordinate goes through same, so a flipped zero sign or a
 * lost NaN fails. Table cases stream their label into the failure message.
 */
#include "VelmPoint2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using P2 = velm::Point2<double>;
using V2 = velm::Vector2<double>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The same double: signed zeros differ, any NaN matches any NaN.
bool same(double expected, double got)
{
    if (std::isnan(expected))
        return std::isnan(got);
    return expected == got && std::signbit(expected) == std::signbit(got);
}

// Checks x and y separately, tagging each failure with the label and the coordinate.
void expectPoint(double x, double y, const P2& got, const std::string& what)
{
    EXPECT_PRED2(same, x, velm::point2X(got)) << what << ", x";
    EXPECT_PRED2(same, y, velm::point2Y(got)) << what << ", y";
}

void expectVector(double x, double y, const V2& got, const std::string& what)
{
    EXPECT_PRED2(same, x, velm::vector2X(got)) << what << ", x";
    EXPECT_PRED2(same, y, velm::vector2Y(got)) << what << ", y";
}

TEST(VelmPoint2, ConstructionAccessAndForce)
{
    const P2 p(1.5, -0.0);
    expectPoint(1.5, -0.0, p, "constructor");
    // origin must produce +0.0, not -0.0, which same would reject.
    expectPoint(0.0, 0.0, velm::origin<P2>(), "origin has positive zeros");
    // force hands back a reference to its argument itself, so the addresses match.
    EXPECT_EQ(&velm::force(p), &p) << "force returns the point itself";
}

TEST(VelmPoint2, MovingAndDifferences)
{
    const P2 p(1.0, 2.0);
    const V2 v(0.5, -0.25);
    const P2 moved = velm::movePoint(p, v);
    // (1, 2) + (0.5, -0.25) = (1.5, 1.75); movePointBack subtracts to give (0.5, 2.25).
    expectPoint(1.5, 1.75, moved, "movePoint");
    expectPoint(0.5, 2.25, velm::movePointBack(p, v), "movePointBack");
    expectVector(0.5, -0.25, velm::pointDifference(moved, p), "back to v");
    // pointDifference is first minus second; swapping the points negates the vector.
    expectVector(3.0, 4.0, velm::pointDifference(P2(3.0, 4.0), P2(0.0, 0.0)), "first point minus second");
    expectVector(-3.0, -4.0, velm::pointDifference(P2(0.0, 0.0), P2(3.0, 4.0)), "second point minus first");
    expectVector(0.0, 0.0, velm::pointDifference(p, p), "a point minus itself");
}

struct DistanceCase {
    const char* what;
    P2 p1, p2;
    double distance;
};

TEST(VelmPoint2, Distance)
{
    // Distance is not scaled: the overflow case has difference 2e200, whose square is infinite, so
    // the result is infinity.
    const DistanceCase cases[] = {
        {"3-4-5", P2(3.0, 4.0), P2(0.0, 0.0), 5.0},
        {"either order", P2(0.0, 0.0), P2(3.0, 4.0), 5.0},
        {"a point and itself", P2(-2.5, 1.0e100), P2(-2.5, 1.0e100), 0.0},
        {"the squared difference overflows", P2(1.0e200, 0.0), P2(-1.0e200, 0.0), inf},
        {"a NaN coordinate", P2(1.0, nan), P2(1.0, nan), nan},
    };
    for (const auto& c : cases)
        EXPECT_PRED2(same, c.distance, velm::distance(c.p1, c.p2)) << c.what;
}

struct EqualityCase {
    const char* what;
    P2 p, q;
    bool equal;
};

TEST(VelmPoint2, EqualityComparesBothCoordinates)
{
    // Equality uses == per coordinate, so -0.0 equals 0.0, while a NaN coordinate makes a point
    // unequal even to its copy.
    const EqualityCase cases[] = {
        {"signed zeros are equal", P2(-0.0, 0.0), P2(0.0, 0.0), true},
        {"x differs", P2(1.0, 2.0), P2(0.0, 2.0), false},
        {"y differs", P2(1.0, 2.0), P2(1.0, 0.0), false},
        {"NaN is not equal to itself", P2(nan, 2.0), P2(nan, 2.0), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.p == c.q, c.equal) << c.what;
        // != is checked on its own, so it must stay the exact negation of ==.
        EXPECT_EQ(c.p != c.q, !c.equal) << c.what;
    }
}

} // namespace
