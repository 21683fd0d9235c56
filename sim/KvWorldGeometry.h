// KvWorldGeometry: the size of the world and the mapping between metres and window pixels.
//
// The world is a square ten metres across, centred on the origin, closed by four fixed
// outer walls whose inner faces lie 0.2 m inside its edges. The window shows the whole
// world at 60 pixels per metre: world (-5, 5) is pixel (0, 0), world (5, -5) is pixel
// (600, 600), one past the last row and column of the 600 by 600 window.
//
// The renderers map world points to pixels with `position2ToGPoint`; the window-input
// parser maps pointer pixels back with `gPointToPosition2`. The two are not inverses: a
// pixel goes to the world point of its top-left corner.
#pragma once

#include "GfxPoint.h"
#include "OrvekPhysicalDimensions.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace kv {

using orvek::Position2;

// A window pixel (x, y): origin at the top-left corner, y growing downwards. The graphics
// layer's own pixel type, so that mapped points go into pictures as they are.
using GPoint = gfx::GPoint;
static_assert(std::is_same_v<decltype(GPoint::x), std::int32_t>, "pixel coordinates are 32-bit integers");

// Window scale, pixels per metre.
inline constexpr double pixelsPerMeter = 60.0;
// West edge of the world, metres.
inline constexpr double worldXMin = -5.0;
// East edge of the world, metres.
inline constexpr double worldXMax = 5.0;
// South edge of the world, metres.
inline constexpr double worldYMin = worldXMin;
// North edge of the world, metres.
inline constexpr double worldYMax = worldXMax;
// Window width in pixels: metersToPixels(worldXMax - worldXMin).
inline constexpr std::int32_t worldSizeX = 600;
// Window height in pixels.
inline constexpr std::int32_t worldSizeY = worldSizeX;
// y of the inner face of the north wall, metres.
inline constexpr double worldNorthWall = 4.8;
// x of the inner face of the east wall, metres.
inline constexpr double worldEastWall = worldNorthWall;
// y of the inner face of the south wall, metres.
inline constexpr double worldSouthWall = -4.8;
// x of the inner face of the west wall, metres.
inline constexpr double worldWestWall = worldSouthWall;

// A pixel count in metres: n / 60.
double pixelsToMeters(std::int32_t n);

// Metres as a pixel count: 60 m rounded to the nearest integer, ties to even (see
// `detail::roundPixel` for NaN and values beyond the integer range).
std::int32_t metersToPixels(double m);

// The pixel of a world point: (round((x - (-5)) * 60), round((5 - y) * 60)), ties to even.
// Points outside the world give pixels outside the window; nothing is clamped.
GPoint position2ToGPoint(const Position2& p);

// The world point of a pixel's top-left corner: (px / 60 + (-5), 5 - py / 60).
Position2 gPointToPosition2(const GPoint& g);

namespace detail {

// v rounded to the nearest integer, ties to even (under the default rounding mode). A
// value beyond the 32-bit range saturates to its nearest end, and NaN gives 0, so that no
// double meets an undefined conversion.
inline std::int32_t roundPixel(double v)
{
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();   // -2^31, exact
    constexpr double beyond = -lowest;                                    // 2^31, exact
    if (std::isnan(v))
        return 0;
    const double r = std::nearbyint(v);
    if (r < lowest)
        return std::numeric_limits<std::int32_t>::min();
    if (r >= beyond)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
}

} // namespace detail

inline double pixelsToMeters(std::int32_t n) { return static_cast<double>(n) / pixelsPerMeter; }

inline std::int32_t metersToPixels(double m) { return detail::roundPixel(pixelsPerMeter * m); }

inline GPoint position2ToGPoint(const Position2& p)
{
    const double x = velm::point2X(p) - worldXMin;
    const double y = worldYMax - velm::point2Y(p);
    return {detail::roundPixel(x * pixelsPerMeter), detail::roundPixel(y * pixelsPerMeter)};
}

inline Position2 gPointToPosition2(const GPoint& g)
{
    const double x = pixelsToMeters(g.x) + worldXMin;
    const double y = worldYMax - pixelsToMeters(g.y);
    return Position2(x, y);
}

} // namespace kv
