// The composed robot and ball processes (the reference of the simulator's process nodes).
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

// ---------------------------------------------------------------------------------------
// One robot

namespace {

// What a robot carries from one sample to the next: position, heading, stuck flag.
using RobotState = std::tuple<Position2, Heading, bool>;
// A controller's messages of one sample.
using MessageEvent = Event<Messages>;

// The controller's view of the robot at the current sample: the local time t, the state
// and perception of the previous sample.
SimbotInput simbotInput(const std::pair<std::pair<RP, RobotState>, Time>& x)
{
    const auto& [delayed, t] = x;
    const auto& [rp, state] = delayed;
    const auto& [p, h, stuck] = state;
    return SimbotInput{t, orvek::BSHigh, stuck, p, h, rp.rpRanges, rp.rpMaxRange, rp.rpOtherRobots, rp.rpBalls};
}

// The controller from the previous sample's perception and state to the drive mode and
// messages of this sample.
SF<std::pair<RP, RobotState>, std::pair<DriveMode, MessageEvent>> controlled(const SF<SimbotInput, SimbotOutput>& controller)
{
    using Delayed = std::pair<RP, RobotState>;
    const auto withTime = velm::fanout(velm::identity<Delayed>(), velm::localTime<Delayed>());
    const auto split = arr([](const SimbotOutput& so) { return std::pair(so.soDM, so.soTCO); });
    return andThen(andThen(andThen(withTime, arr(simbotInput)), controller), split);
}

// The wheel commands of the drive mode: the change test against the previous mode, then
// the recurring switch over conversions.
SF<DriveMode, WheelSpeeds> wheelCommands(Distance hd)
{
    const auto change = velm::edgeBy(
        [hd](const DriveMode& previous, const DriveMode& current) { return driveModeChange(hd, previous, current); },
        DriveMode(DMBrake{}));
    return andThen(velm::fanout(velm::identity<DriveMode>(), change), wheelSpeeds());
}

// The speed of a motion sample, m/s.
Speed speedOf(const SimbotMotion& m) { return std::get<2>(m); }

// The robot's output: its motion with the velocity vector, and the messages.
SimbotProcessOutput processOutput(const std::pair<MessageEvent, SimbotMotion>& x)
{
    const auto& [messages, motion] = x;
    const auto& [p, h, v] = motion;
    return SimbotProcessOutput{p, h, Velocity2(v * std::cos(h), v * std::sin(h)), messages};
}

// The state carried to the next sample.
RobotState nextState(const std::pair<SimbotMotion, bool>& x)
{
    const auto& [motion, stuck] = x;
    return RobotState{std::get<0>(motion), std::get<1>(motion), stuck};
}

// The wheel speeds of a differential mode; another mode stops.
WheelSpeeds differential(const DriveMode& dm)
{
    if (const DMDiff* diff = std::get_if<DMDiff>(&dm))
        return {diff->dmdLWV, diff->dmdRWV};
    throw velm::Failure("KvSimulator:581|lambda");
}

// The wheel speeds of a translational/rotational mode, hd half the wheel base; another
// mode stops.
WheelSpeeds translationalRotational(Distance hd, const DriveMode& dm)
{
    if (const DMTR* tr = std::get_if<DMTR>(&dm)) {
        const double turn = tr->dmtrRV * hd;
        return {tr->dmtrTV - turn, tr->dmtrTV + turn};
    }
    throw velm::Failure("KvSimulator:587|lambda");
}

// The stuck detector's two phases; each switch is immediate.
SF<std::pair<Bump, Speed>, bool> notStuck();
SF<std::pair<Bump, Speed>, bool> stuck();

// The leave condition of the stuck phase: no bump and a speed magnitude above 0.01 m/s
// (false for a NaN speed).
bool movesFreely(const std::pair<Bump, Speed>& x)
{
    const auto& [bump, v] = x;
    const Speed magnitude = v >= 0.0 ? v : -v;
    return !bump.occurs() && magnitude > 0.01;
}

SF<std::pair<Bump, Speed>, bool> notStuck()
{
    using In = std::pair<Bump, Speed>;
    // Output false; the bump itself is the switching event.
    const auto phase = velm::arrCells<In>(
        [](const Sample<In>& x) { return Sample<std::pair<bool, Bump>>{velm::Cell<bool>(false), x.first}; });
    return velm::switchSF(phase, [](const velm::Unit&) { return stuck(); });
}

SF<std::pair<Bump, Speed>, bool> stuck()
{
    using In = std::pair<Bump, Speed>;
    const auto leave = andThen(arr(movesFreely), velm::edge());
    return velm::switchSF(velm::fanout(velm::constant<In>(true), leave), [](const velm::Unit&) { return notStuck(); });
}

} // namespace

SF<RobotInput, SimbotProcessOutput> simbotProcess(RobotId rid, const Position2& p0, Heading h0, const SS& ss,
                                                  const SimbotController& controller)
{
    const SimbotProperties sp{ss.ssRType, rid, ss.ssDiameter, ss.ssAccMax, ss.ssWSMax};
    const Distance hd = 0.5 * ss.ssDiameter;

    // The loop body receives ((perception, bump), state of the previous sample); every
    // stage below passes on the bump, the only input of the current sample, unread, so
    // that the controller and the motion never wait for it.
    using In = std::pair<RobotInput, RobotState>;
    const auto bumpApart = velm::arrCells<In>([](const Sample<In>& x) {
        return Sample<std::pair<Bump, std::pair<RP, RobotState>>>{x.first.second, {x.first.first, x.second}};
    });
    const auto delayed = velm::parallelSplit(velm::iPre(initialPerception), velm::identity<RobotState>());
    const auto commands =
        andThen(andThen(delayed, controlled(controller(sp))), velm::first<MessageEvent>(wheelCommands(hd)));

    // (bump, (wheels, messages)) -> (messages, ((wheels, bump), bump))
    using Commanded = std::pair<Bump, std::pair<WheelSpeeds, MessageEvent>>;
    const auto toMotion = velm::arrCells<Commanded>([](const Sample<Commanded>& x) {
        return Sample<std::pair<MessageEvent, std::pair<SimbotDynamicsInput, Bump>>>{
            x.second.second, {{x.second.first, x.first}, x.first}};
    });
    const auto motion = velm::first<Bump>(simbotDynamics(ss.ssDiameter, ss.ssAccMax, ss.ssWSMax, p0, h0, 0.0));

    // (motion, bump) -> (motion, stuck flag)
    using Moved = std::pair<SimbotMotion, Bump>;
    const auto keepMotion = velm::arrCells<Moved>([](const Sample<Moved>& x) { return x.first; });
    const auto bumpAndSpeed = andThen(
        velm::arrCells<Moved>([](const Sample<Moved>& x) { return Sample<std::pair<Bump, SimbotMotion>>{x.second, x.first}; }),
        velm::second<Bump>(arr(speedOf)));
    const auto withStuck = velm::fanout(keepMotion, andThen(bumpAndSpeed, stuckDetector()));

    // (messages, (motion, stuck)) -> (output, state): the output does not wait for the
    // stuck flag, which depends on the bump of this sample.
    using Done = std::pair<MessageEvent, std::pair<SimbotMotion, bool>>;
    const auto output = andThen(velm::arrCells<Done>([](const Sample<Done>& x) {
                                    return Sample<std::pair<MessageEvent, SimbotMotion>>{x.first, x.second.first};
                                }),
                                arr(processOutput));
    const auto state = andThen(velm::arrCells<Done>([](const Sample<Done>& x) { return x.second; }), arr(nextState));

    const auto body = andThen(andThen(andThen(andThen(bumpApart, velm::second<Bump>(commands)), toMotion),
                                      velm::second<MessageEvent>(andThen(motion, withStuck))),
                              velm::fanout(output, state));
    return velm::loopPre(Sample<RobotState>(RobotState{p0, h0, false}), body);
}

std::optional<WheelConversion> driveModeChange(Distance hd, const DriveMode& previous, const DriveMode& current)
{
    if (previous.index() == current.index())
        return std::nullopt;
    return std::visit(
        [hd](const auto& dm) -> WheelConversion {
            using T = std::decay_t<decltype(dm)>;
            if constexpr (std::is_same_v<T, DMBrake>)
                return velm::constant<DriveMode>(WheelSpeeds(0.0, 0.0));
            else if constexpr (std::is_same_v<T, DMDiff>)
                return arr(differential);
            else
                return arr([hd](const DriveMode& m) { return translationalRotational(hd, m); });
        },
        current);
}

SF<velm::RSwitchInput<DriveMode, WheelSpeeds>, WheelSpeeds> wheelSpeeds()
{
    return velm::rSwitch(velm::constant<DriveMode>(WheelSpeeds(0.0, 0.0)));
}

SF<std::pair<Bump, Speed>, bool> stuckDetector() { return notStuck(); }

// ---------------------------------------------------------------------------------------
// One ball

SF<Impulse, Object> ballProcess(const Position2& p0)
{
    const auto toObject = arr([](const std::pair<Position2, Velocity2>& m) { return ball(false, m.first, m.second); });
    return andThen(andThen(velm::iPre(Impulse(velm::NoEvent)), ballDynamics(0.4, 0.1, p0, Velocity2(0.0, 0.0))),
                   toObject);
}

} // namespace composed
