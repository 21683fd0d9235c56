/*
 * Checks the mapping between world coordinates in meters and window pixels. The world is a 10 m
 * square centred on the origin and fills a 600-pixel window at 60 pixels per meter, with y flipped
 * so that north is the top. Pixel coordinates round half to even, saturate at the ends of the
 * 32-bit range, and map NaN to 0. Most tests run a table of cases and stream each case's name into
 * its failure message.
 */
#include "KvWorldGeometry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using kv::GPoint;
using kv::Position2;

// Non-finite and extreme inputs for the saturation and NaN cases below.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t intMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t intMin = std::numeric_limits<std::int32_t>::min();

TEST(KvWorldGeometry, WindowSizeIsTheWorldWidthInPixels)
{
    EXPECT_EQ(kv::worldSizeX, kv::metersToPixels(kv::worldXMax - kv::worldXMin));
    EXPECT_EQ(kv::worldSizeY, 600);
    // One meter is 60 pixels, the scale every expected value below rests on.
    EXPECT_EQ(kv::pixelsToMeters(60), 1.0);
}

TEST(KvWorldGeometry, WorldPointsMapToPixelsRoundingHalfToEven)
{
    // Each pixel coordinate is the distance from the west or north edge times 60. For example,
    // (1.0, -3.0) gives x = (1+5)·60 = 360 and y = (5-(-3))·60 = 480. For x = -4.875, the product
    // is 0.125·60 = 7.5, which rounds to the even 8.
    const struct {
        const char* what;
        double x, y;
        GPoint expected;
    } cases[] = {
        {"centre", 0.0, 0.0, {300, 300}},
        {"north-west corner", -5.0, 5.0, {0, 0}},
        {"south-east corner", 5.0, -5.0, {600, 600}},
        {"a point inside", 1.0, -3.0, {360, 480}},
        {"x product 7.5 rounds to 8", -4.875, 0.0, {8, 300}},
        {"x product 22.5 rounds to 22", -4.625, 0.0, {22, 300}},
        {"y product 22.5 rounds to 22", 0.0, 4.625, {300, 22}},
        {"y product 7.5 rounds to 8", 0.0, 4.875, {300, 8}},
        {"north-east wall corner", 4.8, 4.8, {588, 12}},
        {"south-west wall corner (product 12.00000000000001)", -4.8, -4.8, {12, 588}},
        {"outside the world, no clamping", -6.0, 6.0, {-60, -60}},
        {"product -7.5 rounds to -8", -5.125, 5.125, {-8, -8}},
        // Beyond the integer range: saturated, and NaN gives 0.
        {"infinite", inf, -inf, {intMax, intMax}},
        {"minus infinite", -inf, inf, {intMin, intMin}},
        {"huge", 1.0e300, -1.0e300, {intMax, intMax}},
        {"NaN", nan, nan, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::position2ToGPoint(Position2(c.x, c.y)), c.expected) << c.what;
}

TEST(KvWorldGeometry, MetersToPixelsSaturatesAtTheEndsOfTheIntegerRange)
{
    // The value 2147483647.5 rounds to 2^31, one past the largest int32, so the result is clamped
    // to intMax rather than wrapping.
    const struct {
        const char* what;
        double value;
        std::int32_t expected;
    } cases[] = {
        {"largest integer", 2147483647.0, intMax},
        {"half below it rounds to even", 2147483646.5, 2147483646},
        {"half above it rounds to 2^31, saturated", 2147483647.5, intMax},
        {"2^31", 2147483648.0, intMax},
        {"smallest integer", -2147483648.0, intMin},
        {"half above it rounds to even", -2147483647.5, -2147483648},
        {"half below it rounds to -2^31 (even)", -2147483648.5, intMin},
        {"below the range", -2147483649.0, intMin},
        {"NaN", nan, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::detail::roundPixel(c.value), c.expected) << c.what;
    EXPECT_EQ(kv::metersToPixels(0.125), 8);  // 7.5
    EXPECT_EQ(kv::metersToPixels(-0.125), -8);
    EXPECT_EQ(kv::metersToPixels(nan), 0);
    EXPECT_EQ(kv::metersToPixels(1.0e10), intMax);
}

// The inverse map gives the world point of a pixel's top-left corner. For example, pixel x = 1
// gives -5 + 1/60 = -4.98333….
TEST(KvWorldGeometry, PixelsMapToTheWorldPointOfTheirTopLeftCorner)
{
    const struct {
        const char* what;
        GPoint pixel;
        double x, y;
    } cases[] = {
        {"centre", {300, 300}, 0.0, 0.0},
        {"top-left", {0, 0}, -5.0, 5.0},
        {"bottom-right", {600, 600}, 5.0, -5.0},
        {"one pixel right", {1, 0}, -4.983333333333333, 5.0},
        {"south-west wall corner", {12, 588}, -4.8, -4.800000000000001},
    };
    for (const auto& c : cases) {
        const Position2 p = kv::gPointToPosition2(c.pixel);
        EXPECT_EQ(velm::point2X(p), c.x) << c.what;
        EXPECT_EQ(velm::point2Y(p), c.y) << c.what;
    }
}

TEST(KvWorldGeometry, APixelTakenToTheWorldAndBackIsTheSamePixel)
{
    // Setting y = 600 - n sweeps both axes inside and well outside the window. ASSERT stops the
    // loop at the first mismatch.
    for (std::int32_t n = -2000; n <= 2600; ++n) {
        const GPoint pixel{n, 600 - n};
        ASSERT_EQ(kv::position2ToGPoint(kv::gPointToPosition2(pixel)), pixel) << n;
    }
}

} // namespace
