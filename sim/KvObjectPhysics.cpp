#include "KvObjectPhysics.h"

#include "KvStopped.h"
#include "KvWorldGeometry.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kv {

namespace {

using detail::stopped;
using velm::Event;
using velm::Sample;
using velm::SF;
using velm::point2X;
using velm::point2Y;
using velm::vector2X;
using velm::vector2Y;

using Impulse = Event<Velocity2>;

// ---- Motion helpers ----

// x limited to [-w, w]; a NaN passes unchanged.
Speed clampCommand(Speed x, Speed w)
{
    if (x < -w)
        return -w;
    if (x > w)
        return w;
    return x;
}

// The friction deceleration of a ball moving with v: (c1 / m + m c2) (-v), m = |v|; zero
// when m is zero or NaN.
Velocity2 friction(double c1, double c2, const Velocity2& v)
{
    const double vx = vector2X(v);
    const double vy = vector2Y(v);
    const double m = std::sqrt(vx * vx + vy * vy);
    if (!(m > 0.0))
        return Velocity2(0.0, 0.0);
    const double k = (c1 / m) + (m * c2);
    return Velocity2(k * -vx, k * -vy);
}

// The point q + p, coordinate by coordinate, q first.
Position2 offsetBy(const Velocity2& q, const Position2& p)
{
    return Position2(vector2X(q) + point2X(p), vector2Y(q) + point2Y(p));
}

// ---- Collision and echo helpers ----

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

// ---- Simbot motion ----

std::pair<Acceleration, WheelSpeeds> wheelCommand(Acceleration accMax, Speed wsMax, Speed l, Speed r, Speed v)
{
    const Speed w = std::fabs(wsMax);
    const Speed lc = clampCommand(l, w);
    const Speed rc = clampCommand(r, w);
    const double t = (lc + rc) - (v + v);
    Acceleration a = -1.0 * accMax;  // t < 0 or NaN
    if (t == 0.0)
        a = 0.0 * accMax;
    else if (t > 0.0)
        a = accMax;
    const Speed u = 0.5 * (rc - lc);
    return {a, {v - u, v + u}};
}

bool headingOutOfRange(Heading h) { return h < -orvek::pi || h >= orvek::pi; }

// The motion is the network of three integrators (speed, heading, position) written out:
// every sum and product below is computed in the order of the integrals of the signal
// library (velm::addVectors of the sum and velm::scaleVector of dt and the previous
// input), on the same sample's values; the heading restarts from its normalised value on
// a rising edge of headingOutOfRange; and a bump starts a fresh motion one sample late.

namespace {

// The velocity vector of speed v along heading h.
Velocity2 velocityAlong(Speed v, Heading h) { return Velocity2(v * std::cos(h), v * std::sin(h)); }

// The first sample of a motion from pS, hS, vS: the start values, nothing commanded yet.
SimbotCoreState startCore(const Position2& pS, Heading hS, Speed vS)
{
    const double speedSum = velm::zeroVector<double>();
    const double turnSum = velm::zeroVector<double>();
    const Velocity2 displacement = velm::zeroVector<Velocity2>();
    const Speed v = vS + speedSum;
    const Heading h = hS + turnSum;
    return SimbotCoreState{pS,
                           vS,
                           speedSum,
                           0.0,
                           hS,
                           turnSum,
                           0.0,
                           headingOutOfRange(h),
                           displacement,
                           velocityAlong(v, h),
                           offsetBy(displacement, pS),
                           h,
                           v};
}

// The core after the commands (l, r) of its last output's sample: their acceleration and
// rotation rate at that sample's speed.
SimbotCoreState commanded(const SimbotParameters& k, SimbotCoreState core, Speed l, Speed r)
{
    const auto [a, wheels] = wheelCommand(k.accMax, k.wsMax, l, r, core.v);
    core.acceleration = a;
    core.rate = (wheels.second - wheels.first) / k.d;
    return core;
}

// The core's next sample, dt seconds later.
SimbotCoreState advance(SimbotCoreState core, velm::TimeStep dt)
{
    core.speedSum = velm::addVectors(core.speedSum, velm::scaleVector(dt, core.acceleration));
    core.v = core.vS + core.speedSum;

    core.turnSum = velm::addVectors(core.turnSum, velm::scaleVector(dt, core.rate));
    core.h = core.hT + core.turnSum;
    const bool outOfRange = headingOutOfRange(core.h);
    if (outOfRange && !core.wasOutOfRange) {
        // The heading integral starts afresh from the wrapped heading, at its first sample.
        core.hT = orvek::normalizeAngle(core.h);
        core.turnSum = velm::zeroVector<double>();
        core.h = core.hT + core.turnSum;
        core.wasOutOfRange = headingOutOfRange(core.h);
    } else {
        core.wasOutOfRange = outOfRange;
    }

    core.displacement = velm::addVectors(core.displacement, velm::scaleVector(dt, core.velocity));
    core.p = offsetBy(core.displacement, core.pS);
    core.velocity = velocityAlong(core.v, core.h);
    return core;
}

// simbotDynamics after its output of sample n, with the input of n stored unread until
// the next step.
class SimbotDynamicsNode final : public velm::SFTIVar<SimbotDynamicsInput, SimbotMotion> {
public:
    SimbotDynamicsNode(const SimbotParameters& k, const SimbotMotionState& m, const Sample<SimbotDynamicsInput>& input)
        : k_(k), m_(m), input_(input)
    {
    }

    velm::StepResult<SimbotDynamicsInput, SimbotMotion> sfTFStep(velm::TimeStep dt,
                                                                 const Sample<SimbotDynamicsInput>& x) const override;

private:
    SimbotParameters k_;
    SimbotMotionState m_;
    Sample<SimbotDynamicsInput> input_;
};

// The one place where simbotDynamics nodes are made.
velm::SFNodePtr<SimbotDynamicsInput, SimbotMotion> simbotDynamicsNode(const SimbotParameters& k,
                                                                      const SimbotMotionState& m,
                                                                      const Sample<SimbotDynamicsInput>& input)
{
    return velm::makeRef<const SimbotDynamicsNode>(k, m, input);
}

velm::StepResult<SimbotDynamicsInput, SimbotMotion> SimbotDynamicsNode::sfTFStep(
    velm::TimeStep dt, const Sample<SimbotDynamicsInput>& x) const
{
    WheelSpeeds wheels;
    bool bumped = false;
    try {
        wheels = velm::readSample(input_.first);
        bumped = input_.second.get().occurs();
    } catch (const velm::Failure& report) {
        return stopped<SimbotDynamicsInput, SimbotMotion>(report);
    }
    const SimbotMotionState next = stepSimbotMotion(k_, m_, dt, wheels, bumped);
    return {simbotDynamicsNode(k_, next, x), velm::readySample(simbotMotionOf(next))};
}

} // namespace

SimbotMotionState startSimbotMotion(const Position2& p0, Heading h0, Speed v0)
{
    return SimbotMotionState{startCore(p0, h0, v0), p0};
}

SimbotMotionState stepSimbotMotion(const SimbotParameters& k, const SimbotMotionState& m, velm::TimeStep dt,
                                   const WheelSpeeds& wheels, bool bumped)
{
    // A bump at the last sample: a fresh motion from the position of the sample before,
    // the last heading and speed 0.0, whose first sample ran on the last commands.
    const SimbotCoreState running = bumped ? startCore(m.before, m.core.h, 0.0) : m.core;
    return SimbotMotionState{advance(commanded(k, running, wheels.first, wheels.second), dt), m.core.p};
}

SimbotMotion simbotMotionOf(const SimbotMotionState& m) { return SimbotMotion(m.core.p, m.core.h, m.core.v); }

SF<SimbotDynamicsInput, SimbotMotion> simbotDynamics(Distance d, Acceleration accMax, Speed wsMax,
                                                      const Position2& p0, Heading h0, Speed v0)
{
    const SimbotParameters k{d, accMax, wsMax};
    return SF<SimbotDynamicsInput, SimbotMotion>([k, p0, h0, v0](const Sample<SimbotDynamicsInput>& x) {
        const SimbotMotionState m = startSimbotMotion(p0, h0, v0);
        return velm::StepResult<SimbotDynamicsInput, SimbotMotion>{simbotDynamicsNode(k, m, x),
                                                                   velm::readySample(simbotMotionOf(m))};
    });
}

// ---- Ball motion ----
//
// The ball's network written out: the velocity is the integral of the friction plus the
// sum of the impulses plus u0 (in that order), the position the integral of the velocity
// offset by p0; the friction integral's input is the friction of the velocity of the
// same sample, fed back.

namespace {

// The velocity of a sample from its sums: (friction integral + impulse sum) + u0.
Velocity2 velocityOf(const BallParameters& k, const Velocity2& frictionSum, const Velocity2& impulseSum)
{
    return velm::addVectors(velm::addVectors(frictionSum, impulseSum), k.u0);
}

// The impulse sum after an impulse event, whose payload is read (a stop is thrown).
Velocity2 withImpulse(const Velocity2& sum, const Impulse& impulse)
{
    return impulse.occurs() ? velm::addVectors(sum, impulse.payload().get()) : sum;
}

// ballDynamics after its output of a sample.
class BallDynamicsNode final : public velm::SFTIVar<Impulse, std::pair<Position2, Velocity2>> {
public:
    using Out = std::pair<Position2, Velocity2>;

    BallDynamicsNode(const BallParameters& k, const BallMotionState& b) : k_(k), b_(b) {}

    velm::StepResult<Impulse, Out> sfTFStep(velm::TimeStep dt, const Sample<Impulse>& x) const override;

private:
    BallParameters k_;
    BallMotionState b_;
};

// The one place where ballDynamics nodes are made.
velm::SFNodePtr<Impulse, std::pair<Position2, Velocity2>> ballDynamicsNode(const BallParameters& k,
                                                                            const BallMotionState& b)
{
    return velm::makeRef<const BallDynamicsNode>(k, b);
}

velm::StepResult<Impulse, BallDynamicsNode::Out> BallDynamicsNode::sfTFStep(velm::TimeStep dt,
                                                                            const Sample<Impulse>& x) const
{
    // An impulse event or payload that stops stops this sample's velocity, not the step.
    try {
        const BallMotionState next = stepBallMotion(k_, b_, dt, x.get());
        return {ballDynamicsNode(k_, next), velm::readySample(Out(next.position, next.velocity))};
    } catch (const velm::Failure& report) {
        // The position of this sample needs only earlier velocities; everything else stops.
        const Position2 p = stepBallMotion(k_, b_, dt, velm::NoEvent).position;
        return {velm::sfConst<Impulse>(velm::failedSample<Out>(report)),
                Sample<Out>{velm::readySample(p), velm::failedSample<Velocity2>(report)}};
    }
}

} // namespace

BallMotionState startBallMotion(const BallParameters& k, const Impulse& impulse)
{
    const Velocity2 zero = velm::zeroVector<Velocity2>();
    const Velocity2 impulseSum = withImpulse(zero, impulse);
    const Velocity2 velocity = velocityOf(k, zero, impulseSum);
    return BallMotionState{zero, impulseSum, friction(k.c1, k.c2, velocity), zero, offsetBy(zero, k.p0), velocity};
}

BallMotionState stepBallMotion(const BallParameters& k, const BallMotionState& b, velm::TimeStep dt,
                               const Impulse& impulse)
{
    BallMotionState next = b;
    next.frictionSum = velm::addVectors(b.frictionSum, velm::scaleVector(dt, b.friction));
    next.impulseSum = withImpulse(b.impulseSum, impulse);
    next.velocity = velocityOf(k, next.frictionSum, next.impulseSum);
    next.friction = friction(k.c1, k.c2, next.velocity);
    next.displacement = velm::addVectors(b.displacement, velm::scaleVector(dt, b.velocity));
    next.position = offsetBy(next.displacement, k.p0);
    return next;
}

SF<Impulse, std::pair<Position2, Velocity2>> ballDynamics(double c1, double c2, const Position2& p0,
                                                          const Velocity2& u0)
{
    const BallParameters k{c1, c2, p0, u0};
    return SF<Impulse, std::pair<Position2, Velocity2>>([k, p0](const Sample<Impulse>& x) {
        using Out = std::pair<Position2, Velocity2>;
        try {
            const BallMotionState b = startBallMotion(k, x.get());
            return velm::StepResult<Impulse, Out>{ballDynamicsNode(k, b), velm::readySample(Out(b.position, b.velocity))};
        } catch (const velm::Failure& report) {
            return velm::StepResult<Impulse, Out>{
                velm::sfConst<Impulse>(velm::failedSample<Out>(report)),
                Sample<Out>{velm::readySample(offsetBy(velm::zeroVector<Velocity2>(), p0)),
                            velm::failedSample<Velocity2>(report)}};
        }
    });
}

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
