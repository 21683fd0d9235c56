// OrvekPhysicalDimensions: the angle arithmetic that the whole system shares.
//
// `normalizeAngle` brings an angle (or a heading) into [-pi, pi); `headingToBearing` and
// `bearingToHeading` convert between a heading (radians counter-clockwise from east) and a
// compass bearing (degrees clockwise from north). `atan2ByQuadrant` is the two-argument
// arctangent that the robot library, the simulator and the players use. Results are
// compared bit for bit across the simulator, the command-line parser and the players, so
// every formula below is written as a chain of single double operations in a fixed order:
// anyone who needs the same result calls these functions or repeats the steps with the
// same constants.
//
// The three angle functions rest on velm::fDivMod, the floor division of the
// signal-function library. The header also names the units that the robot library and the
// simulator share.
#pragma once

#include "VelmMiscellany.h"

#include <cmath>
#include "VelmPoint2.h"
#include "VelmVector2.h"

namespace orvek {

// Metres; 1.0e100 stands for nothing in range.
using Distance = double;
// A point in metres, x to the east and y to the north.
using Position2 = velm::Point2<double>;
// A vector in metres per second; also a change of velocity.
using Velocity2 = velm::Vector2<double>;

// Metres per second: wheel speeds, translational speed.
using Speed = double;
// Radians per second, counter-clockwise positive.
using AngularSpeed = double;
// Metres per second squared: the largest acceleration of a robot's drive.
using Acceleration = double;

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

// The angle of the point (x, y) seen from the origin, radians in (-pi, pi]: the
// arctangent of y / x put into the quadrant of (x, y), computed by cases from std::atan
// rather than with std::atan2 (the two can differ in the last bit, and here at signed
// zeros), because results are compared exactly:
//   x > 0                atan(y / x)
//   x = 0 and y > 0      pi / 2
//   x < 0 and y > 0      pi + atan(y / x)
//   y < 0                -atan2ByQuadrant(-y, x)
//   y = 0 and x < 0      pi        (also for y = -0.0)
//   x = 0 and y = 0      0.0       (whatever the signs of the zeros)
//   x or y NaN           NaN
// Infinities take the same cases (so both infinite with x > 0 gives atan(NaN), NaN).
inline double atan2ByQuadrant(double y, double x)
{
    if (x > 0.0)
        return std::atan(y / x);
    if (x == 0.0 && y > 0.0)
        return pi / 2.0;
    if (x < 0.0 && y > 0.0)
        return pi + std::atan(y / x);
    if (y < 0.0)
        return -atan2ByQuadrant(-y, x);
    if (y == 0.0 && x < 0.0)
        return pi;
    if (x == 0.0 && y == 0.0)
        return 0.0;
    return x + y;
}

} // namespace orvek
