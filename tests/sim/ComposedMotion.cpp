// The composed motion networks of robots and balls (the reference of the simulator's motion
// nodes); kept apart from the processes so that the two compile side by side.
#include "ComposedNetworks.h"

#include "VelmBasic.h"
#include "VelmComposition.h"
#include "VelmDerived.h"
#include "VelmEventSources.h"

#include <cmath>
#include <tuple>
#include <type_traits>
#include <variant>

namespace composed {

namespace {

// The point q + p, coordinate by coordinate, q first.
Position2 offsetBy(const Velocity2& q, const Position2& p)
{
    return Position2(velm::vector2X(q) + velm::point2X(p), velm::vector2Y(q) + velm::point2Y(p));
}

// The friction deceleration of a ball moving with v: (c1 / m + m c2) (-v), m = |v|; zero
// when m is zero or NaN.
Velocity2 friction(double c1, double c2, const Velocity2& v)
{
    const double vx = velm::vector2X(v);
    const double vy = velm::vector2Y(v);
    const double m = std::sqrt(vx * vx + vy * vy);
    if (!(m > 0.0))
        return Velocity2(0.0, 0.0);
    const double k = (c1 / m) + (m * c2);
    return Velocity2(k * -vx, k * -vy);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Motion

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

SF<SimbotDynamicsInput, SimbotMotion> simbotDynamics(Distance d, Acceleration accMax, Speed wsMax, const Position2& p0,
                                                     Heading h0, Speed v0)
{
    using Core = SF<WheelSpeeds, SimbotMotion>;
    using Restart = Event<Core>;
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

SF<Impulse, std::pair<Position2, Velocity2>> ballDynamics(double c1, double c2, const Position2& p0,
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

} // namespace composed
