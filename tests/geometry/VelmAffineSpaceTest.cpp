/*
 * Checks that a point type supplying only origin, movePoint and pointDifference through
 * AffineSpaceDefaults gets working movePointBack and distance, and that the traits recognise it.
 * The velm::AffineSpace specialisation for Spot must be declared before the static_asserts and
 * tests that instantiate it. Results are compared with same, so a wrong sign of zero or a lost NaN
 * fails.
 */
#include "VelmAffineSpace.h"
#include "VelmVector2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

namespace {

using V2 = velm::Vector2<double>;

// The same double: signed zeros differ, any NaN matches any NaN.
bool same(double expected, double got)
{
    if (std::isnan(expected))
        return std::isnan(got);
    // == alone would accept -0.0 for 0.0; signbit tells them apart.
    return expected == got && std::signbit(expected) == std::signbit(got);
}

// A point type that defines only the operations without a default, so it moves back and
// measures distances with the defaults of the interface.
struct Spot {
    double x, y;
};

} // namespace

template <>
struct velm::AffineSpace<Spot> : velm::AffineSpaceDefaults<Spot, V2> {
    static Spot origin() { return {0.0, 0.0}; }
    static Spot movePoint(const Spot& p, const V2& v) { return {p.x + vector2X(v), p.y + vector2Y(v)}; }
    static V2 pointDifference(const Spot& p1, const Spot& p2) { return vector2(p1.x - p2.x, p1.y - p2.y); }
};

namespace {

static_assert(velm::IsAffineSpace<Spot>);
static_assert(!velm::IsAffineSpace<V2>, "a vector type is not a point type");
static_assert(std::is_same_v<velm::VectorOf<Spot>, V2> && std::is_same_v<velm::AffineSpace<Spot>::Scalar, double>);

TEST(VelmAffineSpace, MovePointBackDefaultsToMovingByTheNegatedVector)
{
    // Moving (1, 2) by the negated vector (-0.5, 0.25) gives (0.5, 2.25).
    const Spot moved = velm::movePointBack(Spot{1.0, 2.0}, velm::vector2(0.5, -0.25));
    EXPECT_PRED2(same, 0.5, moved.x);
    EXPECT_PRED2(same, 2.25, moved.y);
}

struct DistanceCase {
    const char* what;
    Spot p1, p2;
    double distance;
};

TEST(VelmAffineSpace, DistanceDefaultsToTheNormOfTheDifference)
{
    const double nan = std::nan("");
    // Distance is not scaled: in the overflow case the difference 2e200 squares past the double
    // range, so the result is infinity, not 2e200.
    const DistanceCase cases[] = {
        {"3-4-5", {3.0, 4.0}, {0.0, 0.0}, 5.0},
        {"either order", {0.0, 0.0}, {3.0, 4.0}, 5.0},
        {"the squared difference overflows", {1.0e200, 0.0}, {-1.0e200, 0.0}, std::numeric_limits<double>::infinity()},
        {"a point and itself", {1.0e10, -7.5}, {1.0e10, -7.5}, 0.0},
        {"a NaN coordinate", {nan, 1.0}, {nan, 1.0}, nan},
    };
    for (const auto& c : cases)
        EXPECT_PRED2(same, c.distance, velm::distance(c.p1, c.p2)) << c.what;
    EXPECT_PRED2(same, 5.0, velm::distance(Spot{3.0, 4.0}, velm::origin<Spot>()));
}

} // namespace
