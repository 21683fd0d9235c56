/*
 * Tests Point3<double> the same way as the two-dimensional points, adding z to every check.
 * Construction keeps -0.0 and origin gives +0.0, force returns its argument itself, and moving and
 * differences are exact. Distance is an unscaled Euclidean norm, and equality is == on each
 * coordinate. Comparisons go through same, so zero signs and NaNs count.
 */
#include "VelmPoint3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using P3 = velm::Point3<double>;
using V3 = velm::Vector3<double>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The same double: signed zeros differ, any NaN matches any NaN.
bool same(double expected, double got)
{
    if (std::isnan(expected))
        return std::isnan(got);
    return expected == got && std::signbit(expected) == std::signbit(got);
}

// Checks each coordinate separately, tagging a failure with the label and the coordinate name.
void expectPoint(double x, double y, double z, const P3& got, const std::string& what)
{
    EXPECT_PRED2(same, x, velm::point3X(got)) << what << ", x";
    EXPECT_PRED2(same, y, velm::point3Y(got)) << what << ", y";
    EXPECT_PRED2(same, z, velm::point3Z(got)) << what << ", z";
}

void expectVector(double x, double y, double z, const V3& got, const std::string& what)
{
    EXPECT_PRED2(same, x, velm::vector3X(got)) << what << ", x";
    EXPECT_PRED2(same, y, velm::vector3Y(got)) << what << ", y";
    EXPECT_PRED2(same, z, velm::vector3Z(got)) << what << ", z";
}

TEST(VelmPoint3, ConstructionAccessAndForce)
{
    const P3 p(1.5, -0.0, -2.0);
    expectPoint(1.5, -0.0, -2.0, p, "constructor");
    expectPoint(0.0, 0.0, 0.0, velm::origin<P3>(), "origin has positive zeros");
    EXPECT_EQ(&velm::force(p), &p) << "force returns the point itself";
}

TEST(VelmPoint3, MovingAndDifferences)
{
    const P3 p(1.0, 2.0, 3.0);
    const V3 v(0.5, -0.25, 4.0);
    const P3 moved = velm::movePoint(p, v);
    // (1, 2, 3) + (0.5, -0.25, 4) = (1.5, 1.75, 7); moving back gives (0.5, 2.25, -1).
    expectPoint(1.5, 1.75, 7.0, moved, "movePoint");
    expectPoint(0.5, 2.25, -1.0, velm::movePointBack(p, v), "movePointBack");
    expectVector(0.5, -0.25, 4.0, velm::pointDifference(moved, p), "back to v");
    // (2, 2, 2) - (1, 0, 0) = (1, 2, 2), whose length 3 the distance table reuses.
    expectVector(1.0, 2.0, 2.0, velm::pointDifference(P3(2.0, 2.0, 2.0), P3(1.0, 0.0, 0.0)),
                 "first point minus second");
    expectVector(0.0, 0.0, 0.0, velm::pointDifference(p, p), "a point minus itself");
}

struct DistanceCase {
    const char* what;
    P3 p1, p2;
    double distance;
};

TEST(VelmPoint3, Distance)
{
    // 1-2-2-3 means sqrt(1 + 4 + 4) = 3. In the overflow case z differs by 2e200, whose square is
    // infinite, so the unscaled distance is infinity.
    const DistanceCase cases[] = {
        {"1-2-2-3", P3(2.0, 2.0, 2.0), P3(1.0, 0.0, 0.0), 3.0},
        {"either order", P3(1.0, 0.0, 0.0), P3(2.0, 2.0, 2.0), 3.0},
        {"a point and itself", P3(-2.5, 1.0e100, 3.0), P3(-2.5, 1.0e100, 3.0), 0.0},
        {"the squared difference overflows", P3(0.0, 0.0, 1.0e200), P3(0.0, 0.0, -1.0e200), inf},
        {"a NaN coordinate", P3(1.0, 2.0, nan), P3(1.0, 2.0, nan), nan},
    };
    for (const auto& c : cases)
        EXPECT_PRED2(same, c.distance, velm::distance(c.p1, c.p2)) << c.what;
}

struct EqualityCase {
    const char* what;
    P3 p, q;
    bool equal;
};

TEST(VelmPoint3, EqualityComparesAllCoordinates)
{
    // z is tested like x and y, and -0.0 in z still compares equal to 0.0.
    const EqualityCase cases[] = {
        {"signed zeros are equal", P3(0.0, 0.0, -0.0), P3(0.0, 0.0, 0.0), true},
        {"x differs", P3(1.0, 2.0, 3.0), P3(0.0, 2.0, 3.0), false},
        {"y differs", P3(1.0, 2.0, 3.0), P3(1.0, 0.0, 3.0), false},
        {"z differs", P3(1.0, 2.0, 3.0), P3(1.0, 2.0, 0.0), false},
        {"NaN is not equal to itself", P3(nan, 2.0, 3.0), P3(nan, 2.0, 3.0), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.p == c.q, c.equal) << c.what;
        // != must be the exact negation of ==, the NaN case included.
        EXPECT_EQ(c.p != c.q, !c.equal) << c.what;
    }
}

} // namespace
