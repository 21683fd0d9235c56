#include "Main.h"

#include <utility>

namespace demo {

namespace {

using kv::DMBrake;
using kv::DMDiff;
using kv::DMTR;
using kv::SimbotInput;
using kv::SimbotOutput;
using kv::SimbotProperties;
using kv::Speed;
using velm::Unit;

// An output that drives with dm and prints nothing.
SimbotOutput drive(kv::DriveMode dm) { return SimbotOutput{dm, velm::NoEvent}; }

// sf until its own `after d` fires (d seconds after its start), then next() from that
// very sample on.
template <class Next>
Player timedPhase(const Player& sf, velm::Time d, Next next)
{
    return velm::switchSF(velm::fanout(sf, velm::after<SimbotInput>(d, Unit{})),
                          [next = std::move(next)](const Unit&) { return next(); });
}

// The pivot phase of an opener: left wheel back at 1.0 m/s, right wheel stopped, for
// 0.8 s; then tolmarQuen(-2.0).
Player pivot()
{
    return timedPhase(velm::constant<SimbotInput>(drive(DMDiff{-1.0, 0.0})), 0.8, [] { return tolmarQuen(-2.0); });
}

// The test an opener applies to the heading of each sample.
using HeadingTest = bool (*)(kv::Heading);

bool facesEast(kv::Heading h) { return h == 0.0; }
bool facesWest(kv::Heading h) { return h == 3.141592653589793; }

// Brakes while the test holds and drives straight at 1.0 m/s while it does not; when
// its 0.2 s timer fires, the test of that sample picks the pivot (holds) or
// tolmarQuen(1.0) (does not).
Player opener(HeadingTest test)
{
    const auto sense = velm::arr([test](const SimbotInput& s) { return std::pair(Unit{}, test(s.siHeading)); });
    const auto timer = velm::first<bool>(velm::after<Unit>(0.2, Unit{}));
    const auto decide = velm::arr([](const std::pair<velm::Event<Unit>, bool>& timed) {
        const auto& [e, b] = timed;
        const SimbotOutput out = b ? drive(DMBrake{}) : drive(DMDiff{1.0, 1.0});
        return std::pair(out, velm::tag(e, b));
    });
    return velm::switchSF(velm::andThen(velm::andThen(sense, timer), decide),
                          [](const bool& b) { return b ? pivot() : tolmarQuen(1.0); });
}

} // namespace

// ---------------------------------------------------------------------------------------
// The teams

std::vector<kv::SimbotController> team1() { return {player1_1, player1_2, player1_3}; }

std::vector<kv::SimbotController> team2() { return {player2_1, player2_2, player2_3}; }

// ---------------------------------------------------------------------------------------
// The simple players

Player tolmarQuen(Speed v)
{
    const SimbotOutput out = drive(DMDiff{v, v});
    const auto withOutput =
        velm::arr([out](const velm::Event<Unit>& stuck) { return std::pair(out, stuck); });
    return velm::switchSF(velm::andThen(orvek::rsStuck<SimbotInput>(), withOutput),
                          [v](const Unit&) { return tolmarQuen(-v); });
}

Player player1_1(const SimbotProperties&) { return opener(facesEast); }

Player player2_1(const SimbotProperties&) { return opener(facesWest); }

Player player1_2(const SimbotProperties&) { return tolmarQuen(1.5); }

Player player2_2(const SimbotProperties&) { return tolmarQuen(1.5); }

Player player1_3(const SimbotProperties& properties) { return brek(1.0, properties); }

Player player2_3(const SimbotProperties& properties) { return brek(1.0, properties); }

// ---------------------------------------------------------------------------------------
// The ball-chasing player

Player brek(Speed v, const SimbotProperties& p)
{
    // Spin rate, radians per second: (wsMax - (-v)) doubled, over the diameter.
    const Speed s = p.spWSMax - (-v);
    const Speed s2 = s + s;
    const kv::AngularSpeed rv0 = s2 / p.spDiameter;

    const auto chasing = [v, p] { return timedPhase(chase(v, p), 10.0, [v, p] { return brek(-v, p); }); };
    const auto bouncing = [v, chasing] { return timedPhase(tolmarQuen(v), 2.0, chasing); };
    return timedPhase(velm::constant<SimbotInput>(drive(DMTR{-v, rv0})), 1.0, bouncing);
}

Player chase(Speed v, const SimbotProperties& p)
{
    const auto chasing = velm::arr([v, p](const SimbotInput& s) { return chaser(v, p, s); });
    return velm::switchSF(velm::fanout(chasing, orvek::rsStuck<SimbotInput>()),
                          [v, p](const Unit&) { return recover(v, p); });
}

Player recover(Speed v, const SimbotProperties& p)
{
    return timedPhase(velm::constant<SimbotInput>(drive(DMTR{-v, 0.3})), 2.5, [v, p] { return chase(v, p); });
}

SimbotOutput chaser(Speed v, const SimbotProperties& p, const SimbotInput& s)
{
    const kv::Heading h = s.siHeading;
    // Only the first ball counts; without one the robot aims straight ahead.
    const kv::Heading target = s.siBalls.empty() ? 0.0 + h : s.siBalls.front().first + h;
    // normalizeAngle is (pi + x) floor-mod 2 pi, minus pi: the heading error in [-pi, pi).
    const kv::Angle err = orvek::normalizeAngle(target - h);
    const kv::AngularSpeed rv = err + err;

    // v clamped to [-W, W]: the smaller of W and v (W on a tie), then the larger of -W
    // and that (the clamped value on a tie).
    const Speed w = p.spWSMax;
    const Speed minusW = -w;
    const Speed m = w <= v ? w : v;
    const Speed c = minusW <= m ? m : minusW;

    // Full speed facing the ball, none facing away.
    const double a = err >= 0.0 ? err : -err;
    const double t = a / orvek::pi;
    const double u = 1.0 - t;
    const Speed tv = c * u;
    return drive(DMTR{tv, rv});
}

} // namespace demo
