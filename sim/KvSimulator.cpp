#include "KvSimulator.h"

#include "KvObjectPhysics.h"
#include "OrvekDiagnostics.h"
#include "OrvekPhysicalDimensions.h"
#include "VelmBasic.h"

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <variant>

namespace kv {

namespace {

using velm::point2X;
using velm::point2Y;

// The double nearest 2 pi, the full circle of the finder spacing.
constexpr double fullCircle = 6.283185307179586;

// The distance between the centres p and o, metres: sqrt(vx vx + vy vy).
Distance centreDistance(const Position2& p, const Position2& o)
{
    const double vx = point2X(o) - point2X(p);
    const double vy = point2Y(o) - point2Y(p);
    return std::sqrt(vx * vx + vy * vy);
}

// The range array being filled: each finder keeps its smallest reading within range.
class RangeReadings {
public:
    RangeReadings(int n, Distance maxRange)
        : readings_(n > 0 ? static_cast<std::size_t>(n) : 0, orvek::rfOutOfRange), maxRange_(maxRange)
    {
    }

    // Reading e for finder j: used only when e <= the maximum range (so never a NaN), and
    // kept only when smaller than the finder's reading so far.
    void offer(std::size_t j, Distance e)
    {
        if (e <= maxRange_ && e < readings_[j])
            readings_[j] = e;
    }

    // An echo at bearing b (radians from the heading) and distance d: offered to the finder
    // nearest the bearing; dropped when the bearing picks no finder.
    void offerEcho(const std::pair<Angle, Distance>& echo)
    {
        if (const std::optional<int> j = rfIndex(static_cast<int>(readings_.size()), echo.first))
            offer(static_cast<std::size_t>(*j), echo.second);
    }

    std::vector<Distance> take() { return std::move(readings_); }

private:
    std::vector<Distance> readings_;
    Distance maxRange_;
};

} // namespace

RP robotPerception(ILKey k, const Object& self, const IL<Object>& robots, const IL<Object>& balls,
                   const std::vector<Object>& obstacles)
{
    const Position2 p = objPos(self);
    const Heading h = objHdng(self);
    const RPP rpp = objRPP(self);
    const Distance r = rpp.rppRadius;
    const int n = rpp.rppRFN;

    RangeReadings ranges(n, rpp.rppRFMaxRange);
    // The fixed walls along every finder's beam, at the absolute angle h + s i (not
    // normalised). With no finders there is no beam.
    if (n > 0) {
        const double s = fullCircle / static_cast<double>(n);
        for (int i = 0; i < n; ++i)
            ranges.offer(static_cast<std::size_t>(i), sonarEchoFixedWall(p, r, h + s * static_cast<double>(i)));
    }
    for (const auto& [key, o] : robots.ilAssocs)
        if (key != k)
            ranges.offerEcho(sonarEcho(p, h, r, o));
    for (const Object& o : obstacles)
        ranges.offerEcho(sonarEcho(p, h, r, o));

    RobotSightings others;
    others.reserve(robots.ilAssocs.size());
    for (const auto& [key, o] : robots.ilAssocs) {
        if (key == k)
            continue;
        const Position2 q = objPos(o);
        others.emplace_back(objRType(o), objRId(o), relativeDirection(p, h, q), centreDistance(p, q));
    }

    BallSightings seenBalls;
    seenBalls.reserve(balls.ilAssocs.size());
    for (const auto& entry : balls.ilAssocs) {
        const Position2 q = objPos(entry.second);
        seenBalls.emplace_back(relativeDirection(p, h, q), centreDistance(p, q));
    }

    return RP{ranges.take(), rpp.rppRFMaxRange, std::move(others), std::move(seenBalls)};
}

Angle relativeDirection(const Position2& p, Heading h, const Position2& o)
{
    const double vx = point2X(o) - point2X(p);
    const double vy = point2Y(o) - point2Y(p);
    // a = pi + (atan2 - h); the result (a floor-mod 2 pi) - pi is normalizeAngle's chain of
    // operations exactly.
    return orvek::normalizeAngle(orvek::atan2ByQuadrant(vy, vx) - h);
}

std::optional<Object> templateToObstacle(const ObjectTemplate& t)
{
    return std::visit(
        [](const auto& ot) -> std::optional<Object> {
            using T = std::decay_t<decltype(ot)>;
            if constexpr (std::is_same_v<T, OTBlock>)
                return block(false, ot.otPos);
            else if constexpr (std::is_same_v<T, OTNSWall>)
                return nsWall(false, ot.otPos);
            else if constexpr (std::is_same_v<T, OTEWWall>)
                return ewWall(false, ot.otPos);
            else if constexpr (std::is_same_v<T, OTVWall>)
                return templateToObstacle(OTNSWall{ot.otPos});
            else if constexpr (std::is_same_v<T, OTHWall>)
                return templateToObstacle(OTEWWall{ot.otPos});
            else
                return std::nullopt;
        },
        t);
}

std::vector<Object> staticObstacles(const std::vector<ObjectTemplate>& ts)
{
    std::vector<Object> obstacles;
    for (const ObjectTemplate& t : ts)
        if (std::optional<Object> o = templateToObstacle(t))
            obstacles.push_back(std::move(*o));
    return obstacles;
}

std::vector<std::string> formatConsoleLines(const std::vector<TaggedMessages>& tagged)
{
    std::vector<std::string> lines;
    for (const auto& [rtype, rid, messages] : tagged) {
        const std::string prefix = rtype + "." + std::to_string(rid) + ": ";
        for (const std::string& m : messages)
            lines.push_back(prefix + m);
    }
    return lines;
}

// ---------------------------------------------------------------------------------------
// One robot

namespace {

using velm::Sample;
using velm::SF;

// What a robot carries from one sample to the next: position, heading, stuck flag.
using RobotState = std::tuple<Position2, Heading, bool>;
// A controller's messages of one sample.
using MessageEvent = velm::Event<Messages>;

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
    const auto split = velm::arr([](const SimbotOutput& so) { return std::pair(so.soDM, so.soTCO); });
    return velm::andThen(velm::andThen(velm::andThen(withTime, velm::arr(simbotInput)), controller), split);
}

// The wheel commands of the drive mode: the change test against the previous mode, then
// the recurring switch over conversions.
SF<DriveMode, WheelSpeeds> wheelCommands(Distance hd)
{
    const auto change = velm::edgeBy(
        [hd](const DriveMode& previous, const DriveMode& current) { return driveModeChange(hd, previous, current); },
        DriveMode(DMBrake{}));
    return velm::andThen(velm::fanout(velm::identity<DriveMode>(), change), wheelSpeeds());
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
    const auto leave = velm::andThen(velm::arr(movesFreely), velm::edge());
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
    const auto commands = velm::andThen(velm::andThen(delayed, controlled(controller(sp))),
                                        velm::first<MessageEvent>(wheelCommands(hd)));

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
    const auto bumpAndSpeed = velm::andThen(
        velm::arrCells<Moved>([](const Sample<Moved>& x) { return Sample<std::pair<Bump, SimbotMotion>>{x.second, x.first}; }),
        velm::second<Bump>(velm::arr(speedOf)));
    const auto withStuck = velm::fanout(keepMotion, velm::andThen(bumpAndSpeed, stuckDetector()));

    // (messages, (motion, stuck)) -> (output, state): the output does not wait for the
    // stuck flag, which depends on the bump of this sample.
    using Done = std::pair<MessageEvent, std::pair<SimbotMotion, bool>>;
    const auto output = velm::andThen(velm::arrCells<Done>([](const Sample<Done>& x) {
                                          return Sample<std::pair<MessageEvent, SimbotMotion>>{x.first, x.second.first};
                                      }),
                                      velm::arr(processOutput));
    const auto state = velm::andThen(velm::arrCells<Done>([](const Sample<Done>& x) { return x.second; }),
                                     velm::arr(nextState));

    const auto body = velm::andThen(
        velm::andThen(velm::andThen(velm::andThen(bumpApart, velm::second<Bump>(commands)), toMotion),
                      velm::second<MessageEvent>(velm::andThen(motion, withStuck))),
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
                return velm::arr(differential);
            else
                return velm::arr([hd](const DriveMode& m) { return translationalRotational(hd, m); });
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

SF<velm::Event<Velocity2>, Object> ballProcess(const Position2& p0)
{
    const auto toObject = velm::arr([](const std::pair<Position2, Velocity2>& m) { return ball(false, m.first, m.second); });
    return velm::andThen(velm::andThen(velm::iPre(velm::Event<Velocity2>(velm::NoEvent)),
                                       ballDynamics(0.4, 0.1, p0, Velocity2(0.0, 0.0))),
                         toObject);
}

// ---------------------------------------------------------------------------------------
// The world

Bump bumpEvent(ILKey k, const Object& self, const IL<Object>& robots, const std::vector<Object>& obstacles)
{
    const Bump bumped(velm::Unit{});
    if (hitFixedWall(self).occurs())
        return bumped;
    for (const Object& o : obstacles)
        if (hit(self, o).occurs())
            return bumped;
    for (const auto& [key, o] : robots.ilAssocs)
        if (key != k && hit(self, o).occurs())
            return bumped;
    return velm::NoEvent;
}

velm::Event<Velocity2> ballImpulse(ILKey k, const Object& self, const IL<Object>& balls, const IL<Object>& robots,
                                   const std::vector<Object>& obstacles)
{
    if (velm::Event<Velocity2> e = hitFixedWall(self); e.occurs())
        return e;
    for (const Object& o : obstacles)
        if (velm::Event<Velocity2> e = hit(self, o); e.occurs())
            return e;
    for (const auto& [key, b] : balls.ilAssocs)
        if (key != k)
            if (velm::Event<Velocity2> e = hit(self, b); e.occurs())
                return e;
    for (const auto& entry : robots.ilAssocs)
        if (velm::Event<Velocity2> e = hit(self, entry.second); e.occurs())
            return e;
    return velm::NoEvent;
}

namespace {

// f() as a sample: computed now when the objects are settled, else when first read.
template <class T, class F>
Sample<T> fromObjects(const Sample<WorldObjects>& objects, F f)
{
    if (velm::isSettled(objects))
        return velm::computeSample<T>(f);
    return velm::deferSample<T>(std::move(f));
}

} // namespace

Sample<RobotInput> SimRobots::inputOf(ILKey k, const Sample<WorldObjects>& objects) const
{
    return fromObjects<RobotInput>(objects, [k, objects, obstacles = obstacles_]() -> RobotInput {
        const IL<Object>& robots = objects.first.get();
        const std::optional<Object> self = lookupIL(k, robots);
        if (!self)
            orvek::intErr("KvSimulator", "simRobots", "Can't find self in world.");
        return {robotPerception(k, *self, robots, objects.second.get(), *obstacles),
                bumpEvent(k, *self, robots, *obstacles)};
    });
}

Sample<velm::Event<Velocity2>> BallCollision::impulseOf(ILKey k, const Sample<WorldObjects>& objects) const
{
    return fromObjects<velm::Event<Velocity2>>(objects, [k, objects, obstacles = obstacles_]() {
        const IL<Object>& balls = objects.second.get();
        const std::optional<Object> self = lookupIL(k, balls);
        if (!self)
            orvek::intErr("KvSimulator", "ballCollision", "Can't find ball in world.");
        return ballImpulse(k, *self, balls, objects.first.get(), *obstacles);
    });
}

SimRobots simRobots(std::shared_ptr<const std::vector<Object>> obstacles) { return SimRobots(std::move(obstacles)); }

BallCollision ballCollision(std::shared_ptr<const std::vector<Object>> obstacles)
{
    return BallCollision(std::move(obstacles));
}

namespace detail {

namespace {

using RobotMember = SF<RobotInput, RobotOutput>;

// A robot's object and its messages tagged with its type and id.
template <SimbotKind K>
RobotOutput robotOutput(RobotId rid, const SimbotProcessOutput& out)
{
    const auto& [p, h, v, messages] = out;
    const RobotType rtype = K == SimbotKind::A ? simbotARType : simbotBRType;
    Object o = K == SimbotKind::A ? simbotA(rtype, rid, false, p, h, v) : simbotB(rtype, rid, false, p, h, v);
    return {std::move(o),
            velm::fmap([rtype, rid](const Messages& ms) { return TaggedMessages{rtype, rid, ms}; }, messages)};
}

// The robot of a simbot template, or none.
std::optional<RobotMember> robotOf(const ObjectTemplate& t, const SimbotController& cA, const SimbotController& cB)
{
    if (const auto* a = std::get_if<OTSimbotA>(&t))
        return velm::andThen(simbotProcess(a->otRId, a->otPos, a->otHdng, simbotASS, cA),
                             velm::arr([rid = a->otRId](const SimbotProcessOutput& out) {
                                 return robotOutput<SimbotKind::A>(rid, out);
                             }));
    if (const auto* b = std::get_if<OTSimbotB>(&t))
        return velm::andThen(simbotProcess(b->otRId, b->otPos, b->otHdng, simbotBSS, cB),
                             velm::arr([rid = b->otRId](const SimbotProcessOutput& out) {
                                 return robotOutput<SimbotKind::B>(rid, out);
                             }));
    return std::nullopt;
}

} // namespace

SF<WorldFeedback, std::pair<WorldLoopOutput, WorldFeedback>> worldBody(const std::vector<ObjectTemplate>& templates,
                                                                      const SimbotController& cA,
                                                                      const SimbotController& cB,
                                                                      std::shared_ptr<const std::vector<Object>> obstacles)
{
    std::vector<RobotMember> robots;
    std::vector<SF<velm::Event<Velocity2>, Object>> balls;
    for (const ObjectTemplate& t : templates) {
        if (std::optional<RobotMember> r = robotOf(t, cA, cB))
            robots.push_back(std::move(*r));
        else if (const auto* b = std::get_if<OTBall>(&t))
            balls.push_back(ballProcess(b->otPos));
    }

    // (balls, robots) fed back -> (robots, balls) as the routings read them.
    const auto robotsFirst = velm::arrCells<WorldFeedback>(
        [](const Sample<WorldFeedback>& fb) { return Sample<WorldObjects>{fb.second, fb.first}; });
    const auto robotCollection = velm::andThen(robotsFirst, velm::par<WorldObjects>(simRobots(obstacles), listToIL(robots)));
    // The robot outputs taken apart: (robot objects, tagged messages in key order).
    const auto robotParts = velm::arr([](const IL<RobotOutput>& outs) {
        return std::pair(mapElemsIL([](const RobotOutput& o) { return o.first; }, outs),
                         ilElems(mapElemsIL([](const RobotOutput& o) { return o.second; }, outs)));
    });
    // ((robot objects, messages), (balls, robots) fed back) -> (messages, robot objects, ball input)
    using Robots = std::pair<std::pair<IL<Object>, std::vector<velm::Event<TaggedMessages>>>, WorldFeedback>;
    using Routed = std::pair<std::pair<std::vector<velm::Event<TaggedMessages>>, IL<Object>>, WorldObjects>;
    const auto forBalls = velm::arrCells<Robots>([](const Sample<Robots>& x) {
        return Sample<Routed>{{x.first.second, x.first.first}, {x.first.first, x.second.first}};
    });
    const auto ballCollection = velm::par<WorldObjects>(ballCollision(obstacles), listToIL(balls));
    // ((messages, robot objects), ball objects) -> (loop output, feedback)
    using Stepped = std::pair<std::pair<std::vector<velm::Event<TaggedMessages>>, IL<Object>>, IL<Object>>;
    const auto toLoop = velm::arrCells<Stepped>([](const Sample<Stepped>& x) {
        return Sample<std::pair<WorldLoopOutput, WorldFeedback>>{{x.second, x.first}, {x.second, x.first.second}};
    });

    return velm::andThen(
        velm::andThen(velm::andThen(velm::fanout(velm::andThen(robotCollection, robotParts), velm::identity<WorldFeedback>()),
                                    forBalls),
                      velm::second<std::pair<std::vector<velm::Event<TaggedMessages>>, IL<Object>>>(ballCollection)),
        toLoop);
}

SF<WorldLoopOutput, WorldOutput> worldOutput(std::shared_ptr<const std::vector<Object>> obstacles)
{
    return velm::arr([obstacles](const WorldLoopOutput& x) {
        const auto& [balls, rest] = x;
        const auto& [messages, robots] = rest;
        std::vector<Object> objects;
        objects.reserve(robots.ilAssocs.size() + balls.ilAssocs.size() + obstacles->size());
        for (const auto& entry : robots.ilAssocs)
            objects.push_back(entry.second);
        for (const auto& entry : balls.ilAssocs)
            objects.push_back(entry.second);
        objects.insert(objects.end(), obstacles->begin(), obstacles->end());
        return WorldOutput{std::move(objects), velm::fmap(formatConsoleLines, velm::catEvents(messages))};
    });
}

} // namespace detail

} // namespace kv
