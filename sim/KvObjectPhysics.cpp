#include "KvObjectPhysics.h"

#include "KvWorldGeometry.h"
#include "VelmBasic.h"
#include "VelmComposition.h"
#include "VelmDerived.h"
#include "VelmSwitches.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace kv {

namespace {

using velm::andThen;
using velm::arr;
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

SF<AngularSpeed, Heading> headingIntegrator(Heading hT)
{
    using Wrap = Event<Heading>;
    const auto heading = andThen(velm::integral<double>(), arr([hT](double i) { return hT + i; }));
    // (edge of the range test, heading)
    const auto leaving = andThen(arr([](Heading h) { return std::pair<Heading, Heading>(h, h); }),
                                 velm::first<Heading>(andThen(arr(headingOutOfRange), velm::edge())));
    // (heading, the wrapped heading when it has just left the range)
    const auto wrap = arr([](const std::pair<Event<velm::Unit>, Heading>& eh) {
        const Heading h = eh.second;
        return std::pair<Heading, Wrap>(h, eh.first.occurs() ? Wrap(orvek::normalizeAngle(h)) : Wrap(velm::NoEvent));
    });
    return velm::switchSF(andThen(andThen(heading, leaving), wrap), [](Heading h) { return headingIntegrator(h); });
}

SF<WheelSpeeds, SimbotMotion> simbotCore(Distance d, Acceleration accMax, Speed wsMax, const Position2& pS,
                                         Heading hS, Speed vS)
{
    // ((L, R), v) -> (a, (vl, vr)); v is the speed fed back from the same sample.
    const auto command = arr([accMax, wsMax](const std::pair<WheelSpeeds, Speed>& in) {
        return wheelCommand(accMax, wsMax, in.first.first, in.first.second, in.second);
    });
    const auto speed = andThen(velm::integral<double>(), arr([vS](double sum) { return vS + sum; }));
    const auto rate = arr([d](const WheelSpeeds& wheels) { return (wheels.second - wheels.first) / d; });
    const auto heading = andThen(rate, headingIntegrator(hS));
    // (v, h) -> ((v, h), velocity vector)
    const auto velocity = arr([](const std::pair<Speed, Heading>& vh) {
        const auto [v, h] = vh;
        return std::pair<std::pair<Speed, Heading>, Velocity2>(vh, Velocity2(v * std::cos(h), v * std::sin(h)));
    });
    const auto position =
        andThen(velm::integral<Velocity2>(), arr([pS](const Velocity2& sum) { return offsetBy(sum, pS); }));
    // ((v, h), p) -> ((p, h, v), v fed back)
    const auto motion = arr([](const std::pair<std::pair<Speed, Heading>, Position2>& vhp) {
        const auto& [vh, p] = vhp;
        return std::pair<SimbotMotion, Speed>(SimbotMotion(p, vh.second, vh.first), vh.first);
    });
    const auto body = andThen(andThen(andThen(andThen(command, velm::parallelSplit(speed, heading)), velocity),
                                      velm::second<std::pair<Speed, Heading>>(position)),
                              motion);
    return velm::loop(body);
}

SF<SimbotDynamicsInput, SimbotMotion> simbotDynamicsComposed(Distance d, Acceleration accMax, Speed wsMax,
                                                              const Position2& p0, Heading h0, Speed v0)
{
    using Core = SF<WheelSpeeds, SimbotMotion>;
    using Restart = Event<Core>;
    using Bump = Event<velm::Unit>;
    using Running = std::pair<SimbotMotion, Bump>;

    // (((L, R), bump), restart) -> (((L, R), restart), bump), the fed-back restart unread.
    const auto route = velm::arrCells([](const Sample<std::pair<SimbotDynamicsInput, Restart>>& x) {
        return Sample<std::pair<velm::RSwitchInput<WheelSpeeds, SimbotMotion>, Bump>>{{x.first.first, x.second},
                                                                                      x.first.second};
    });
    const auto running = velm::first<Bump>(velm::drSwitch(simbotCore(d, accMax, wsMax, p0, h0, v0)));
    // The position of the previous sample (p0 at the first).
    const auto previousPosition =
        andThen(arr([](const Running& mb) { return std::get<0>(mb.first); }), velm::iPre(p0));
    // (previous position, (motion, bump)) -> restart: a fresh core from the previous
    // position, the current heading and speed 0.0 when the robot bumped.
    const auto restartOn = arr([d, accMax, wsMax](const std::pair<Position2, Running>& x) {
        const auto& [pPrev, mb] = x;
        if (!mb.second.occurs())
            return Restart(velm::NoEvent);
        return Restart(simbotCore(d, accMax, wsMax, pPrev, std::get<1>(mb.first), 0.0));
    });
    const auto restart = andThen(velm::fanout(previousPosition, velm::identity<Running>()), restartOn);
    const auto motion = velm::arrCells([](const Sample<Running>& mb) { return mb.first; });
    return velm::loop(andThen(andThen(route, running), velm::fanout(motion, restart)));
}

namespace {

// ---- The hand-written simbot step ----
//
// The state of simbotDynamicsComposed, spelt out. Every sum and product below is the
// one the composed network computes, in the same order and on the same sample's values:
// the speed, heading and position sums are the library's integrals (velm::addVectors of
// the sum and velm::scaleVector of dt and the previous input), the heading is wrapped on
// a rising edge of headingOutOfRange, and a bump restarts the motion one sample late.

// The robot's constants: wheel base (metres), acceleration (m/s^2), wheel-speed limit (m/s).
struct SimbotParameters {
    Distance d;
    Acceleration accMax;
    Speed wsMax;
};

// One simbotCore instance after its output of a sample, with the acceleration and the
// rotation rate of the last commands it was given.
struct CoreState {
    Position2 pS;               // start position
    Speed vS;                   // start speed, added to the speed sum at every sample
    double speedSum;            // A, m/s
    Acceleration acceleration;  // a of the last commanded sample
    Heading hT;                 // start heading of the running heading integrator
    double turnSum;             // its sum I, radians
    AngularSpeed rate;          // omega of the last commanded sample, rad/s
    bool wasOutOfRange;         // headingOutOfRange of the last heading output
    Velocity2 displacement;     // D, metres
    Velocity2 velocity;         // the velocity vector of the last output, m/s
    Position2 p;                // the last output: position,
    Heading h;                  // heading
    Speed v;                    // and speed
};

// The velocity vector of speed v along heading h.
Velocity2 velocityAlong(Speed v, Heading h) { return Velocity2(v * std::cos(h), v * std::sin(h)); }

// The first sample of simbotCore pS hS vS: the start values, nothing commanded yet.
CoreState startCore(const Position2& pS, Heading hS, Speed vS)
{
    const double speedSum = velm::zeroVector<double>();
    const double turnSum = velm::zeroVector<double>();
    const Velocity2 displacement = velm::zeroVector<Velocity2>();
    const Speed v = vS + speedSum;
    const Heading h = hS + turnSum;
    return CoreState{pS,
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
CoreState commanded(const SimbotParameters& k, CoreState core, Speed l, Speed r)
{
    const auto [a, wheels] = wheelCommand(k.accMax, k.wsMax, l, r, core.v);
    core.acceleration = a;
    core.rate = (wheels.second - wheels.first) / k.d;
    return core;
}

// The core's next sample, dt seconds later.
CoreState advance(CoreState core, velm::TimeStep dt)
{
    core.speedSum = velm::addVectors(core.speedSum, velm::scaleVector(dt, core.acceleration));
    core.v = core.vS + core.speedSum;

    core.turnSum = velm::addVectors(core.turnSum, velm::scaleVector(dt, core.rate));
    core.h = core.hT + core.turnSum;
    const bool outOfRange = headingOutOfRange(core.h);
    if (outOfRange && !core.wasOutOfRange) {
        // A fresh heading integrator from the wrapped heading, at its first sample.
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

SimbotMotion motionOf(const CoreState& core) { return SimbotMotion(core.p, core.h, core.v); }

// The node of simbotDynamics after its output of sample n: the running core, the
// position output of n - 1 and the input of n, stored unread until the next step.
class SimbotDynamicsNode final : public velm::SFTIVar<SimbotDynamicsInput, SimbotMotion> {
public:
    SimbotDynamicsNode(const SimbotParameters& k, const CoreState& core, const Position2& before,
                       const Sample<SimbotDynamicsInput>& input)
        : k_(k), core_(core), before_(before), input_(input)
    {
    }

    velm::StepResult<SimbotDynamicsInput, SimbotMotion> sfTFStep(velm::TimeStep dt,
                                                                 const Sample<SimbotDynamicsInput>& x) const override
    {
        std::optional<SimbotDynamicsInput> in;
        try {
            in = velm::readSample(input_);
        } catch (const velm::Failure& report) {
            return stopped(report);
        }
        const auto& [wheels, bump] = *in;
        // A bump at n: a fresh core from the position of n - 1, the heading of n and speed
        // 0.0, whose first sample runs on the commands of n and replaces the running one.
        const CoreState running =
            commanded(k_, bump.occurs() ? startCore(before_, core_.h, 0.0) : core_, wheels.first, wheels.second);
        const CoreState next = advance(running, dt);
        return {velm::SFNodePtr<SimbotDynamicsInput, SimbotMotion>(
                    velm::makeRef<const SimbotDynamicsNode>(k_, next, core_.p, x)),
                velm::readySample(motionOf(next))};
    }

private:
    // From a stop on: every output is the stop's report.
    static velm::StepResult<SimbotDynamicsInput, SimbotMotion> stopped(const velm::Failure& report)
    {
        const Sample<SimbotMotion> failed = velm::failedSample<SimbotMotion>(report);
        return {velm::sfConst<SimbotDynamicsInput>(failed), failed};
    }

    SimbotParameters k_;
    CoreState core_;
    Position2 before_;
    Sample<SimbotDynamicsInput> input_;
};

} // namespace

SF<SimbotDynamicsInput, SimbotMotion> simbotDynamics(Distance d, Acceleration accMax, Speed wsMax,
                                                      const Position2& p0, Heading h0, Speed v0)
{
    const SimbotParameters k{d, accMax, wsMax};
    return SF<SimbotDynamicsInput, SimbotMotion>([k, p0, h0, v0](const Sample<SimbotDynamicsInput>& x) {
        const CoreState core = startCore(p0, h0, v0);
        return velm::StepResult<SimbotDynamicsInput, SimbotMotion>{
            velm::SFNodePtr<SimbotDynamicsInput, SimbotMotion>(velm::makeRef<const SimbotDynamicsNode>(k, core, p0, x)),
            velm::readySample(motionOf(core))};
    });
}

// ---- Ball motion ----

SF<Event<Velocity2>, std::pair<Position2, Velocity2>> ballDynamics(double c1, double c2, const Position2& p0,
                                                                   const Velocity2& u0)
{
    // (impulse, v) -> (friction of v, impulse); v is the velocity fed back from the same sample.
    const auto swapped = velm::arrCells([](const Sample<std::pair<Impulse, Velocity2>>& x) {
        return Sample<std::pair<Velocity2, Impulse>>{x.second, x.first};
    });
    const auto decelerate = velm::first<Impulse>(arr([c1, c2](const Velocity2& v) { return friction(c1, c2, v); }));
    const auto velocity =
        andThen(velm::impulseIntegral<Velocity2>(), arr([u0](const Velocity2& j) { return velm::addVectors(j, u0); }));
    const auto position =
        andThen(velm::integral<Velocity2>(), arr([p0](const Velocity2& q) { return offsetBy(q, p0); }));
    // v -> ((position, v), v fed back)
    const auto output = velm::fanout(velm::fanout(position, velm::identity<Velocity2>()), velm::identity<Velocity2>());
    return velm::loop(andThen(andThen(andThen(swapped, decelerate), velocity), output));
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
