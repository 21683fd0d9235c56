/*
 * Tests orvek's angle helpers down to the last bit of each result: normalizeAngle and
 * normalizeHeading, conversion between headings and compass bearings, and atan2ByQuadrant. Each
 * test walks a table of labelled inputs and expected doubles. sameDouble compares them so that the
 * sign of zero matters and NaN matches NaN. opaque passes every input through a volatile, so the
 * functions run at run time rather than being folded by the compiler.
 */
#include "OrvekPhysicalDimensions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using orvek::atan2ByQuadrant;
using orvek::bearingToHeading;
using orvek::headingToBearing;
using orvek::normalizeAngle;
using orvek::normalizeHeading;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Same double, bit for bit in value and sign (so -0.0 differs from 0.0); NaN equals NaN.
testing::AssertionResult sameDouble(double got, double expected)
{
    // Checked first because NaN never compares equal, not even to itself.
    if (std::isnan(got) && std::isnan(expected))
        return testing::AssertionSuccess();
    // == alone treats -0.0 and 0.0 as equal, so the sign bits are compared as well.
    if (got == expected && std::signbit(got) == std::signbit(expected))
        return testing::AssertionSuccess();
    // Hexadecimal floats show a difference in the last bit that decimal output can hide.
    return testing::AssertionFailure() << std::hexfloat << "got " << got << ", expected " << expected;
}

// Read through a volatile so that the compiler cannot fold the call at compile time.
double opaque(double x)
{
    volatile double v = x;
    return v;
}

// `what` labels a case in the failure message.
struct AngleCase {
    const char* what;
    double input;
    double expected;
};

// normalizeAngle and normalizeHeading must give identical bits for every case.
TEST(OrvekPhysicalDimensions, NormalizeAngleGivesTheExactDoublesOfItsSteps)
{
    const AngleCase cases[] = {
        {"zero", 0.0, 0.0},
        {"negative zero becomes positive zero", -0.0, 0.0},
        {"one radian", 1.0, 1.0},
        {"north", 1.5707963267948966, 1.5707963267948966},
        {"south", -1.5707963267948966, -1.5707963267948966},
        {"pi wraps to -pi", 3.141592653589793, -3.141592653589793},
        {"-pi stays", -3.141592653589793, -3.141592653589793},
        {"the double just below pi rounds to -pi", std::nextafter(3.141592653589793, 0.0), -3.141592653589793},
        {"the double just below -pi gives +pi", -3.1415926535897936, 3.141592653589793},
        {"more than a turn", 7.0, 0.7168146928204138},
        {"-3 pi", -9.42477796076938, -3.141592653589793},
        {"infinity is not guarded", inf, nan},
        {"NaN is not guarded", nan, nan},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(sameDouble(normalizeAngle(opaque(c.input)), c.expected)) << c.what;
        EXPECT_TRUE(sameDouble(normalizeHeading(opaque(c.input)), c.expected)) << c.what;
    }
}

TEST(OrvekPhysicalDimensions, HeadingToBearingGivesCompassDegrees)
{
    const AngleCase cases[] = {
        {"east", 0.0, 90.0},
        {"one radian", 1.0, 32.70422048691768},
        {"north", 1.5707963267948966, 0.0},
        {"west as pi", 3.141592653589793, 270.0},
        {"west as -pi", -3.141592653589793, 270.0},
        {"south", -1.5707963267948966, 180.0},
        // 90 - u is a tiny negative number whose remainder rounds up to the full circle.
        {"just past north gives 360", std::nextafter(1.5707963267948966, 4.0), 360.0},
        {"NaN is not guarded", nan, nan},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(sameDouble(headingToBearing(opaque(c.input)), c.expected)) << c.what;
}

TEST(OrvekPhysicalDimensions, BearingToHeadingGivesHeadingsInMinusPiToPi)
{
    // 360 lands on north like 0, and -90 wraps to the same heading as 270.
    const AngleCase cases[] = {
        {"north", 0.0, 1.5707963267948966},
        {"north-east", 45.0, 0.7853981633974483},
        {"east", 90.0, 0.0},
        {"south", 180.0, -1.5707963267948966},
        {"west", 270.0, -3.141592653589793},
        {"one degree west of north", 359.0, 1.5882496193148399},
        {"full circle is north", 360.0, 1.5707963267948966},
        {"negative bearing wraps", -90.0, -3.141592653589793},
        {"infinity is not guarded", -inf, nan},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(sameDouble(bearingToHeading(opaque(c.input)), c.expected)) << c.what;
}

struct Atan2Case {
    const char* what;
    double y;
    double x;
    double expected;
};

TEST(OrvekPhysicalDimensions, Atan2ByQuadrantFollowsItsCasesNotTheCLibrary)
{
    // Both zero-y cases at negative x give +pi, and the origin gives +0 whatever the signs of its
    // zeros.
    const Atan2Case cases[] = {
        {"east", 0.0, 1.0, 0.0},
        {"north-east", 1.0, 1.0, 0.7853981633974483},
        {"north", 1.0, 0.0, 1.5707963267948966},
        {"north-west", 1.0, -1.0, 2.356194490192345},
        {"south-west", -1.0, -1.0, -2.356194490192345},
        {"south", -1.0, 0.0, -1.5707963267948966},
        {"south-east", -1.0, 1.0, -0.7853981633974483},
        // atan(y / x) where the C library's atan2 rounds the other way in the last bit.
        {"atan of the quotient, x > 0", 2.6377461897661405, 1.2827944384397143, 1.1181507375977457},
        {"pi plus atan of the quotient, x < 0", 2.159, -3.036, 2.523433843875658},
        {"mirrored below the x axis", -2.159, -3.036, -2.523433843875658},
        {"west", 0.0, -1.0, 3.141592653589793},
        {"west with y = -0.0 is +pi too", -0.0, -1.0, 3.141592653589793},
        {"origin", 0.0, 0.0, 0.0},
        {"origin with x = -0.0 is 0", 0.0, -0.0, 0.0},
        {"origin with both zeros negative is +0", -0.0, -0.0, 0.0},
        {"y = -0.0 east keeps the sign of atan", -0.0, 1.0, -0.0},
        {"NaN y", nan, 1.0, nan},
        {"NaN x", 1.0, nan, nan},
        {"NaN x below the axis", -1.0, nan, nan},
        {"infinite y", inf, 1.0, 1.5707963267948966},
        {"infinite x", 1.0, -inf, 3.141592653589793},
    };
    // Both arguments go through opaque so neither can be folded at compile time.
    for (const auto& c : cases)
        EXPECT_TRUE(sameDouble(atan2ByQuadrant(opaque(c.y), opaque(c.x)), c.expected)) << c.what;
}

} // namespace
