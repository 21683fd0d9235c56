// OrvekPhysicalDimensions: the angle arithmetic that the whole system shares.
//
// `normalizeAngle` brings an angle (or a heading) into [-pi, pi); `headingToBearing` and
// `bearingToHeading` convert between a heading (radians counter-clockwise from east) and a
// compass bearing (degrees clockwise from north). Results are compared bit for bit across
// the simulator, the command-line parser and the players, so every formula below is
// written as a chain of single double operations in a fixed order: anyone who needs the
// same result calls these functions or repeats the steps with the same constants.
//
// All three rest on velm::fDivMod, the floor division of the signal-function library.
// The header also names the units that the robot library and the simulator share.
#pragma once

#include "VelmMiscellany.h"
#include "VelmPoint2.h"
#include "VelmVector2.h"

namespace orvek {

// Metres; 1.0e100 stands for nothing in range.
using Distance = double;
// A point in metres, x to the east and y to the north.
using Position2 = velm::Point2<double>;
// A vector in metres per second; also a change of velocity.
using Velocity2 = velm::Vector2<double>;

// Radians; a direction relative to a robot's heading.
using Angle = double;
// Radians counter-clockwise from the +x axis (east).
using Heading = double;
// Compass degrees clockwise from north, in [0, 360).
using Bearing = double;

// The double nearest pi.
inline constexpr double pi = 3.141592653589793;
// The double nearest 2 pi, exactly twice `pi`.
inline constexpr double twoPi = 6.283185307179586;
// A full circle in degrees.
inline constexpr double fullCircleDegrees = 360.0;

// The angle a brought into [-pi, pi): ((pi + a) floor-mod 2 pi) - pi.
// pi itself gives -pi; the double just below -pi gives +pi (the rounding of the steps
// decides the ends, and callers rely on these exact values). NaN or infinite: NaN.
inline Angle normalizeAngle(Angle a)
{
    const double s = pi + a;
    // fDivMod keeps the floor quotient as an integral-valued double. That double is
    // floor(s / 2pi) exactly (the floor of a double is always representable), so the
    // remainder s - q * 2pi is the same as with an unbounded integer quotient converted to
    // double.
    const double r = velm::fDivMod(s, twoPi).second;
    return r - pi;
}

// The same function as `normalizeAngle`, for headings.
inline Heading normalizeHeading(Heading h) { return normalizeAngle(h); }

// The compass bearing of heading h: (90 - 180 h / pi) floor-mod 360, in [0, 360]; exactly
// 360.0 where rounding makes it so (h = the double just above pi/2).
inline Bearing headingToBearing(Heading h)
{
    const double t = 180.0 * h;
    const double u = t / pi;
    const double x = 90.0 - u;
    const double r = velm::fDivMod(x, fullCircleDegrees).second;
    return r;
}

// The heading of compass bearing b: pi ((270 - b) floor-mod 360 - 180) / 180, in [-pi, pi).
inline Heading bearingToHeading(Bearing b)
{
    const double x = 270.0 - b;
    const double r = velm::fDivMod(x, fullCircleDegrees).second;
    const double t = r - 180.0;
    const double u = pi * t;
    return u / 180.0;
}

} // namespace orvek
