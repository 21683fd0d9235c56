#include "KvObjectPhysics.h"

#include "KvWorldGeometry.h"

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

using velm::point2X;
using velm::point2Y;
using velm::vector2X;
using velm::vector2Y;

using Impulse = velm::Event<Velocity2>;

// pi / 2, exactly half the double nearest pi.
constexpr double halfPi = orvek::pi / 2.0;

// The component u reversed: -(u + u), the change that turns u into -u.
double reversed(double u) { return -(u + u); }

Impulse impulse(double x, double y) { return Impulse(Velocity2(x, y)); }

// The corner rule: o1's circle (centre a, radius r) against the box corner c. Reverses
// the velocity component towards the corner: -2 (n . v) n.
Impulse cornerRule(const Object& o1, const Position2& a, const Position2& c)
{
    const Distance r = objRadius(o1);
    const double dx = point2X(c) - point2X(a);
    const double dy = point2Y(c) - point2Y(a);
    const double dist = std::sqrt(dx * dx + dy * dy);
    if (!(dist < r))
        return velm::NoEvent;
    const double nx = dx / dist;
    const double ny = dy / dist;
    const Velocity2 v = objVel(o1);
    const double s = nx * vector2X(v) + ny * vector2Y(v);
    if (!(s > 0.0))
        return velm::NoEvent;
    return impulse(nx * -(s + s), ny * -(s + s));
}

// The circle of o1 against the box b of a block or wall piece. The region of o1's centre
// decides: a side reflects one component, a corner point the component towards it; a
// centre inside the box or on an edge line gets nothing (the object is left to move out).
// o1's radius and velocity are read only where the region needs them.
Impulse boxRule(const Object& o1, const BBox& b)
{
    const Position2 a = objPos(o1);
    const double ax = point2X(a);
    const double ay = point2Y(a);
    const double bx1 = point2X(b.bbLL);
    const double by1 = point2Y(b.bbLL);
    const double bx2 = point2X(b.bbUR);
    const double by2 = point2Y(b.bbUR);
    const bool betweenX = bx1 < ax && ax < bx2;
    const bool betweenY = by1 < ay && ay < by2;

    if (ax < bx1 && betweenY) {  // left side
        const Distance r = objRadius(o1);
        const double vx = vector2X(objVel(o1));
        return r + ax > bx1 && vx > 0.0 ? impulse(reversed(vx), 0.0) : velm::NoEvent;
    }
    if (ax > bx2 && betweenY) {  // right side
        const Distance r = objRadius(o1);
        const double vx = vector2X(objVel(o1));
        return ax - r < bx2 && vx < 0.0 ? impulse(reversed(vx), 0.0) : velm::NoEvent;
    }
    if (ay < by1 && betweenX) {  // below
        const Distance r = objRadius(o1);
        const double vy = vector2Y(objVel(o1));
        return r + ay > by1 && vy > 0.0 ? impulse(0.0, reversed(vy)) : velm::NoEvent;
    }
    if (ay > by2 && betweenX) {  // above
        const Distance r = objRadius(o1);
        const double vy = vector2Y(objVel(o1));
        return ay - r < by2 && vy < 0.0 ? impulse(0.0, reversed(vy)) : velm::NoEvent;
    }
    if (betweenX && betweenY)  // inside
        return velm::NoEvent;
    const bool cornerX = ax <= bx1 || ax >= bx2;
    const bool cornerY = ay <= by1 || ay >= by2;
    if (cornerX && cornerY)
        return cornerRule(o1, a, Position2(ax <= bx1 ? bx1 : bx2, ay <= by1 ? by1 : by2));
    return velm::NoEvent;  // on an edge line
}

// Two circles, o1 (radius r1) against o2: when they overlap and close in along the
// centre line n, the impulse factor * (n . (va - vb)) n (factor -1 or -2). Coincident
// centres give a NaN normal, hence no event.
Impulse circleRule(const Object& o1, Distance r1, const Object& o2, double factor)
{
    const Position2 a = objPos(o1);
    const Position2 p2 = objPos(o2);
    const double dx = point2X(p2) - point2X(a);
    const double dy = point2Y(p2) - point2Y(a);
    const double dist = std::sqrt(dx * dx + dy * dy);
    const Distance r2 = objRadius(o2);
    if (!(dist < r2 + r1))
        return velm::NoEvent;
    const double nx = dx / dist;
    const double ny = dy / dist;
    const Velocity2 va = objVel(o1);
    const Velocity2 vb = objVel(o2);
    const double s = nx * (vector2X(va) - vector2X(vb)) + ny * (vector2Y(va) - vector2Y(vb));
    if (!(s > 0.0))
        return velm::NoEvent;
    const double k = factor * s;
    return impulse(nx * k, ny * k);
}

} // namespace

// ---- Collisions ----

velm::Event<Velocity2> hit(const Object& o1, const Object& o2)
{
    if (!intersects(objBBox(o1), objBBox(o2)))
        return velm::NoEvent;
    if (inClass(o2, ClsInanimate))
        return boxRule(o1, objBBox(o2));
    // o2 is a robot or a ball.
    const bool o2IsBall = inClass(o2, ClsBall);
    if (inClass(o1, ClsRobot))
        return o2IsBall ? velm::NoEvent : circleRule(o1, objRPP(o1).rppRadius, o2, -1.0);
    if (inClass(o1, ClsBall))
        return circleRule(o1, objBPP(o1).bppRadius, o2, o2IsBall ? -1.0 : -2.0);
    throw velm::Failure("KvObjectPhysics:427|case");
}

velm::Event<Velocity2> hitFixedWall(const Object& o)
{
    const Position2 p = objPos(o);
    const double x = point2X(p);
    const double y = point2Y(p);
    const Distance r = objRadius(o);
    const Velocity2 v = objVel(o);
    const double vx = vector2X(v);
    const double vy = vector2Y(v);
    if (x - r < worldWestWall && vx < 0.0)
        return impulse(reversed(vx), 0.0);
    if (r + x > worldEastWall && vx > 0.0)
        return impulse(reversed(vx), 0.0);
    if (y - r < worldSouthWall && vy < 0.0)
        return impulse(0.0, reversed(vy));
    if (r + y > worldNorthWall && vy > 0.0)
        return impulse(0.0, reversed(vy));
    return velm::NoEvent;
}

// ---- Range echoes ----

std::pair<Angle, Distance> sonarEcho(const Position2& p, Heading h, Distance r, const Object& o)
{
    const Position2 q = objPos(o);
    const double vx = point2X(q) - point2X(p);
    const double vy = point2Y(q) - point2Y(p);
    const Angle direction = orvek::atan2ByQuadrant(vy, vx) - h;
    const Distance dist = std::sqrt(vx * vx + vy * vy) - r;
    return {direction, dist};
}

Distance sonarEchoFixedWall(const Position2& p, Distance d, Heading h)
{
    const Heading ray = orvek::normalizeAngle(h);
    const double x = point2X(p);
    const double y = point2Y(p);
    // The nearest wall so far; a NaN candidate (from a NaN position) is passed over.
    Distance nearest = orvek::rfOutOfRange;
    const auto consider = [&nearest](Distance candidate) { nearest = std::min(nearest, candidate); };
    if (-halfPi < ray && ray < halfPi)
        consider((worldEastWall - x) / std::cos(ray));
    if (0.0 < ray && ray < orvek::pi)
        consider((worldNorthWall - y) / std::sin(ray));
    if (ray > halfPi || ray < -halfPi)
        consider((worldWestWall - x) / std::cos(ray));
    if (-orvek::pi < ray && ray < 0.0)
        consider((worldSouthWall - y) / std::sin(ray));
    return nearest - d;
}

} // namespace kv
