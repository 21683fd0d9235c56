#include "KvSimulator.h"

#include "KvObjectPhysics.h"
#include "KvPerception.h"
#include "OrvekDiagnostics.h"
#include "OrvekPhysicalDimensions.h"
#include "VelmEvent.h"
#include "VelmSF.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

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
    // Every one of the n finders reads rfOutOfRange; `readings` is the array to fill.
    RangeReadings(int n, Distance maxRange, std::vector<Distance>& readings) : readings_(readings), maxRange_(maxRange)
    {
        readings_.assign(n > 0 ? static_cast<std::size_t>(n) : 0, orvek::rfOutOfRange);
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

private:
    std::vector<Distance>& readings_;
    Distance maxRange_;
};

// The range readings of the robot with key k and object self, into `ranges`: the fixed
// walls along every finder's beam, then every other robot and every obstacle as a point.
void rangeReadings(ILKey k, const Object& self, const IL<Object>& robots, const std::vector<Object>& obstacles,
                   std::vector<Distance>& ranges)
{
    const Position2 p = objPos(self);
    const Heading h = objHdng(self);
    const RPP rpp = objRPP(self);
    const Distance r = rpp.rppRadius;
    const int n = rpp.rppRFN;

    RangeReadings readings(n, rpp.rppRFMaxRange, ranges);
    // The fixed walls along every finder's beam, at the absolute angle h + s i (not
    // normalised). With no finders there is no beam.
    if (n > 0) {
        const double s = fullCircle / static_cast<double>(n);
        for (int i = 0; i < n; ++i)
            readings.offer(static_cast<std::size_t>(i), sonarEchoFixedWall(p, r, h + s * static_cast<double>(i)));
    }
    for (const auto& [key, o] : robots.ilAssocs)
        if (key != k)
            readings.offerEcho(sonarEcho(p, h, r, o));
    for (const Object& o : obstacles)
        readings.offerEcho(sonarEcho(p, h, r, o));
}

// Every other robot as the robot with key k and object self sees it, into `others`.
void robotSightings(ILKey k, const Object& self, const IL<Object>& robots, RobotSightings& others)
{
    const Position2 p = objPos(self);
    const Heading h = objHdng(self);
    others.clear();
    others.reserve(robots.ilAssocs.size());
    for (const auto& [key, o] : robots.ilAssocs) {
        if (key == k)
            continue;
        const Position2 q = objPos(o);
        others.emplace_back(objRType(o), objRId(o), relativeDirection(p, h, q), centreDistance(p, q));
    }
}

// Every ball as the robot with object self sees it, into `seen`.
void ballSightings(const Object& self, const IL<Object>& balls, BallSightings& seen)
{
    const Position2 p = objPos(self);
    const Heading h = objHdng(self);
    seen.clear();
    seen.reserve(balls.ilAssocs.size());
    for (const auto& entry : balls.ilAssocs) {
        const Position2 q = objPos(entry.second);
        seen.emplace_back(relativeDirection(p, h, q), centreDistance(p, q));
    }
}

} // namespace

RP robotPerception(ILKey k, const Object& self, const IL<Object>& robots, const IL<Object>& balls,
                   const std::vector<Object>& obstacles)
{
    std::vector<Distance> ranges;
    rangeReadings(k, self, robots, obstacles, ranges);
    RobotSightings others;
    robotSightings(k, self, robots, others);
    BallSightings seen;
    ballSightings(self, balls, seen);
    return RP{std::move(ranges), objRPP(self).rppRFMaxRange, std::move(others), std::move(seen)};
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
using velm::StepResult;

// A controller's signal function and its running node.
using Controller = SF<SimbotInput, SimbotOutput>;
using ControllerNode = velm::SFNodeCell<SimbotInput, SimbotOutput>;

// The constants of one robot.
struct SimbotBody {
    SimbotParameters motion;  // wheel base, acceleration and wheel-speed limit of its kind
    Distance halfBase;        // half the wheel base, metres
};

SimbotBody bodyOf(const SS& ss) { return {{ss.ssDiameter, ss.ssAccMax, ss.ssWSMax}, 0.5 * ss.ssDiameter}; }

// What the controller of a robot of kind ss with id rid is given.
SimbotProperties propertiesOf(const SS& ss, RobotId rid)
{
    return {ss.ssRType, rid, ss.ssDiameter, ss.ssAccMax, ss.ssWSMax};
}

// The stuck detector between two samples: its phase and, in the stuck phase, whether the
// robot moved freely at the last sample (so that it leaves on a rising edge only; a
// phase starts as if it had).
struct StuckDetector {
    bool stuck = false;
    bool movedFreely = true;
};

// The detector after a sample with or without a bump and the speed v (m/s); its phase is
// the sample's stuck flag. A bump makes it stuck at once; it is free again at once at the
// first sample that follows one without a bump and with |v| > 0.01.
StuckDetector detectStuck(const StuckDetector& d, bool bumped, Speed v)
{
    if (!d.stuck)
        return bumped ? StuckDetector{true, false} : d;
    const Speed magnitude = v >= 0.0 ? v : -v;
    const bool movesFreely = !bumped && magnitude > 0.01;
    if (movesFreely && !d.movedFreely)
        return StuckDetector{};
    return StuckDetector{true, movesFreely};
}

// One robot after its output of sample n.
struct SimbotState {
    ControllerNode controller;  // steps sample n + 1
    Time time;                  // local time of n, seconds
    SimbotMotionState motion;   // the motion, its output of n included
    WheelSpeeds wheels;         // the commands of n
    StuckDetector stuck;        // after n - 1: its flag is what the controller read at n
};

// A robot's sample: its state after it and its output.
struct SimbotStep {
    SimbotState state;
    SimbotProcessOutput output;
};

// The output of a sample from the motion and the controller's messages.
SimbotProcessOutput outputOf(const SimbotMotionState& m, const velm::Event<Messages>& messages)
{
    return {m.core.p, m.core.h, m.core.velocity, messages};
}

// Sample 0 of a robot at p0 with heading h0: the controller reads the start and sees
// nothing yet. Throws the report of a controller output that stops.
SimbotStep startSimbot(const SimbotBody& body, const Controller& controller, const Position2& p0, Heading h0)
{
    const SimbotInput input{0.0, orvek::BSHigh, false, p0, h0, initialPerception.rpRanges,
                            initialPerception.rpMaxRange, initialPerception.rpOtherRobots, initialPerception.rpBalls};
    StepResult<SimbotInput, SimbotOutput> r = controller.sfTF(velm::Cell<SimbotInput>(input));
    const SimbotOutput& out = r.output.get();
    const SimbotMotionState motion = startSimbotMotion(p0, h0, 0.0);
    return {SimbotState{std::move(r.node), 0.0, motion, wheelSpeedsOf(body.halfBase, out.soDM), StuckDetector{}},
            outputOf(motion, out.soTCO)};
}

// Sample n + 1, dt seconds after the sample of s, whose bump was `bumped` and whose
// perception is rp. The controller reads the time of n + 1, the stuck flag, position and
// heading of n, and rp (an input that stops when read is a stopping input to it). Throws
// the report of a controller output that stops.
SimbotStep stepSimbot(const SimbotBody& body, const SimbotState& s, velm::TimeStep dt, bool bumped,
                      const velm::Cell<RP>& rp)
{
    const StuckDetector stuck = detectStuck(s.stuck, bumped, s.motion.core.v);
    const Time t = s.time + dt;
    const auto input = [&](const RP& seen) {
        return SimbotInput{t,           orvek::BSHigh,      stuck.stuck,        s.motion.core.p, s.motion.core.h,
                           seen.rpRanges, seen.rpMaxRange, seen.rpOtherRobots, seen.rpBalls};
    };
    const auto in = velm::Cell<SimbotInput>::now([&] { return input(rp.get()); });

    StepResult<SimbotInput, SimbotOutput> r = velm::stepNode(s.controller.get(), dt, in);
    const SimbotOutput& out = r.output.get();
    const SimbotMotionState motion = stepSimbotMotion(body.motion, s.motion, dt, s.wheels, bumped);
    return {SimbotState{std::move(r.node), t, motion, wheelSpeedsOf(body.halfBase, out.soDM), stuck},
            outputOf(motion, out.soTCO)};
}

// From a stop on: every output is the stop's report.
template <class A, class B>
StepResult<A, B> stopped(const velm::Failure& report)
{
    const Sample<B> failed = velm::failedSample<B>(report);
    return {velm::sfConst<A>(failed), failed};
}

// simbotProcess after its output of sample n, with the input of n stored unread.
class SimbotProcessNode final : public velm::SFTIVar<RobotInput, SimbotProcessOutput> {
public:
    SimbotProcessNode(const SimbotBody& body, SimbotState state, const Sample<RobotInput>& input)
        : body_(body), state_(std::move(state)), input_(input)
    {
    }

    StepResult<RobotInput, SimbotProcessOutput> sfTFStep(velm::TimeStep dt, const Sample<RobotInput>& x) const override;

private:
    SimbotBody body_;
    SimbotState state_;
    Sample<RobotInput> input_;
};

// The one place where simbotProcess nodes are made.
StepResult<RobotInput, SimbotProcessOutput> simbotProcessResult(const SimbotBody& body, SimbotStep step,
                                                                const Sample<RobotInput>& input)
{
    return {velm::SFNodePtr<RobotInput, SimbotProcessOutput>(
                velm::makeRef<const SimbotProcessNode>(body, std::move(step.state), input)),
            velm::readySample(std::move(step.output))};
}

StepResult<RobotInput, SimbotProcessOutput> SimbotProcessNode::sfTFStep(velm::TimeStep dt,
                                                                        const Sample<RobotInput>& x) const
{
    try {
        const bool bumped = input_.second.get().occurs();
        return simbotProcessResult(body_, stepSimbot(body_, state_, dt, bumped, input_.first), x);
    } catch (const velm::Failure& report) {
        return stopped<RobotInput, SimbotProcessOutput>(report);
    }
}

} // namespace

SF<RobotInput, SimbotProcessOutput> simbotProcess(RobotId rid, const Position2& p0, Heading h0, const SS& ss,
                                                  const SimbotController& controller)
{
    const SimbotBody body = bodyOf(ss);
    const Controller sf = controller(propertiesOf(ss, rid));
    return SF<RobotInput, SimbotProcessOutput>([body, sf, p0, h0](const Sample<RobotInput>& x) {
        try {
            return simbotProcessResult(body, startSimbot(body, sf, p0, h0), x);
        } catch (const velm::Failure& report) {
            return stopped<RobotInput, SimbotProcessOutput>(report);
        }
    });
}

WheelSpeeds wheelSpeedsOf(Distance hd, const DriveMode& dm)
{
    if (const DMDiff* diff = std::get_if<DMDiff>(&dm))
        return {diff->dmdLWV, diff->dmdRWV};
    if (const DMTR* tr = std::get_if<DMTR>(&dm)) {
        const double turn = tr->dmtrRV * hd;
        return {tr->dmtrTV - turn, tr->dmtrTV + turn};
    }
    return {0.0, 0.0};
}

// ---------------------------------------------------------------------------------------
// One ball

namespace {

using Impulse = velm::Event<Velocity2>;

// The motion of every ball of a world from p0: friction 0.4 and 0.1, at rest at the start.
BallParameters ballParameters(const Position2& p0) { return {0.4, 0.1, p0, Velocity2(0.0, 0.0)}; }

Object ballObject(const BallMotionState& b) { return ball(false, b.position, b.velocity); }

// ballProcess after its output of sample n, with the impulse of n stored unread.
class BallProcessNode final : public velm::SFTIVar<Impulse, Object> {
public:
    BallProcessNode(const BallParameters& k, const BallMotionState& b, const Sample<Impulse>& impulse)
        : k_(k), b_(b), impulse_(impulse)
    {
    }

    StepResult<Impulse, Object> sfTFStep(velm::TimeStep dt, const Sample<Impulse>& x) const override;

private:
    BallParameters k_;
    BallMotionState b_;
    Sample<Impulse> impulse_;
};

// The one place where ballProcess nodes are made.
StepResult<Impulse, Object> ballProcessResult(const BallParameters& k, const BallMotionState& b,
                                              const Sample<Impulse>& impulse)
{
    return {velm::SFNodePtr<Impulse, Object>(velm::makeRef<const BallProcessNode>(k, b, impulse)),
            velm::readySample(ballObject(b))};
}

StepResult<Impulse, Object> BallProcessNode::sfTFStep(velm::TimeStep dt, const Sample<Impulse>& x) const
{
    try {
        return ballProcessResult(k_, stepBallMotion(k_, b_, dt, impulse_.get()), x);
    } catch (const velm::Failure& report) {
        return stopped<Impulse, Object>(report);
    }
}

} // namespace

SF<Impulse, Object> ballProcess(const Position2& p0)
{
    const BallParameters k = ballParameters(p0);
    return SF<Impulse, Object>([k](const Sample<Impulse>& x) {
        return ballProcessResult(k, startBallMotion(k, velm::NoEvent), x);
    });
}

// ---------------------------------------------------------------------------------------
// The world

namespace {

// The position of key k in a list built with keys 0, 1, ... in order, or else its search.
template <class E>
const E* entryOf(ILKey k, const IL<E>& il)
{
    const auto i = static_cast<std::size_t>(k);
    if (k >= 0 && i < il.ilAssocs.size() && il.ilAssocs[i].first == k)
        return &il.ilAssocs[i].second;
    for (const auto& entry : il.ilAssocs)
        if (entry.first == k)
            return &entry.second;
    return nullptr;
}

} // namespace

const Object& robotSelf(ILKey k, const WorldObjects& objects)
{
    const Object* self = entryOf(k, objects.robots);
    if (self == nullptr)
        orvek::intErr("KvSimulator", "simRobots", "Can't find self in world.");
    return *self;
}

const Object& ballSelf(ILKey k, const WorldObjects& objects)
{
    const Object* self = entryOf(k, objects.balls);
    if (self == nullptr)
        orvek::intErr("KvSimulator", "ballCollision", "Can't find ball in world.");
    return *self;
}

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

namespace detail {

namespace {

using Obstacles = std::shared_ptr<const std::vector<Object>>;

// What each robot perceives of one sample, computed on the first read and kept.
struct Sightings {
    bool rangesRead = false;
    bool robotsRead = false;
    bool ballsRead = false;
    std::vector<Distance> ranges;
    RobotSightings robots;
    BallSightings balls;
};

// The objects of one sample, as the robots perceive them; robot i is the robot with key i.
// The world fills a view once per sample and hands its robots readings of it; once
// nothing reads a view any more, the world fills it anew for a later sample, its lists'
// storage kept.
class WorldView final : public PerceptionSource {
public:
    explicit WorldView(Obstacles obstacles) : obstacles_(std::move(obstacles)) {}

    // The objects to fill for a new sample; every robot's perception forgotten.
    WorldObjects& refill()
    {
        objects_.robots.ilAssocs.clear();
        objects_.balls.ilAssocs.clear();
        for (Sightings& s : sightings_)
            s.rangesRead = s.robotsRead = s.ballsRead = false;
        return objects_;
    }

    // Done filling: the lists' next keys, and room for the perception of every robot.
    void filled()
    {
        objects_.robots.ilNextKey = static_cast<ILKey>(objects_.robots.ilAssocs.size());
        objects_.balls.ilNextKey = static_cast<ILKey>(objects_.balls.ilAssocs.size());
        sightings_.resize(objects_.robots.ilAssocs.size());
    }

    const WorldObjects& objects() const { return objects_; }

    const std::vector<Distance>& ranges(std::size_t i) const override
    {
        Sightings& s = sightings_[i];
        if (!s.rangesRead) {
            rangeReadings(key(i), self(i), objects_.robots, *obstacles_, s.ranges);
            s.rangesRead = true;
        }
        return s.ranges;
    }

    const RobotSightings& otherRobots(std::size_t i) const override
    {
        Sightings& s = sightings_[i];
        if (!s.robotsRead) {
            robotSightings(key(i), self(i), objects_.robots, s.robots);
            s.robotsRead = true;
        }
        return s.robots;
    }

    const BallSightings& balls(std::size_t i) const override
    {
        Sightings& s = sightings_[i];
        if (!s.ballsRead) {
            ballSightings(self(i), objects_.balls, s.balls);
            s.ballsRead = true;
        }
        return s.balls;
    }

private:
    static ILKey key(std::size_t i) { return static_cast<ILKey>(i); }
    const Object& self(std::size_t i) const { return robotSelf(key(i), objects_); }

    Obstacles obstacles_;
    WorldObjects objects_;
    mutable std::vector<Sightings> sightings_;
};

} // namespace

// One robot of a world: its kind, id and constants, and its start.
struct WorldRobot {
    SimbotKind kind;
    RobotId rid;
    SimbotBody body;
    Controller controller;  // the controller's signal function, applied to its properties
    Position2 p0;           // start position
    Heading h0;             // start heading, as given
};

// What a world keeps for its whole run.
class WorldSetup {
public:
    std::vector<WorldRobot> robots;     // in key order
    std::vector<BallParameters> balls;  // in key order
    Obstacles obstacles;
};

namespace {

// A robot of the world after sample n: its state, its bump and its messages of n.
struct RobotOfWorld {
    SimbotState simbot;
    bool bumped;
    velm::Event<Messages> printed;
};

// A ball of the world after sample n and its impulse of n.
struct BallOfWorld {
    BallMotionState motion;
    Impulse impulse;
};

// The robot object of a sample.
Object robotObject(const WorldRobot& r, const SimbotProcessOutput& out)
{
    const auto& [p, h, v, messages] = out;
    return r.kind == SimbotKind::A ? simbotA(simbotARType, r.rid, false, p, h, v)
                                   : simbotB(simbotBRType, r.rid, false, p, h, v);
}

} // namespace

// The world after its output of sample n.
class WorldRun {
public:
    std::shared_ptr<const WorldSetup> setup;
    std::vector<RobotOfWorld> robots;  // in key order
    std::vector<BallOfWorld> balls;    // in key order
    PerceptionRef view;                // the objects of n, which the robots perceive at n + 1
    PerceptionRef spare;               // the view of n - 1, filled anew once nobody reads it
};

namespace {

// The console lines of the robots' messages of a sample: NoEvent when no robot printed.
velm::Event<ConsoleLines> consoleLines(const WorldSetup& setup, const std::vector<RobotOfWorld>& robots)
{
    bool printed = false;
    for (const RobotOfWorld& r : robots)
        printed = printed || r.printed.occurs();
    if (!printed)
        return velm::NoEvent;
    std::vector<velm::Event<TaggedMessages>> tagged;
    tagged.reserve(robots.size());
    for (std::size_t i = 0; i < robots.size(); ++i) {
        const RobotType rtype = setup.robots[i].kind == SimbotKind::A ? simbotARType : simbotBRType;
        const auto tag = [rtype, rid = setup.robots[i].rid](const Messages& ms) { return TaggedMessages{rtype, rid, ms}; };
        tagged.push_back(velm::fmap(tag, robots[i].printed));
    }
    return velm::fmap(formatConsoleLines, velm::catEvents(tagged));
}

// A stopped world: this output and every later one stop with the report.
WorldStep stoppedWorld(const velm::Failure& report) { return {nullptr, velm::failedSample<WorldOutput>(report)}; }

// The view to fill for a new sample: `spare` if nothing reads it any more, else a new one.
std::pair<PerceptionRef, WorldView*> viewToFill(const PerceptionRef& spare, const Obstacles& obstacles)
{
    if (PerceptionSource* free = spare.exclusive())
        return {spare, static_cast<WorldView*>(free)};
    auto* fresh = new WorldView(obstacles);
    return {PerceptionRef(fresh), fresh};
}

// A sample being made: the world after it, and the view of its objects being filled.
struct SampleInProgress {
    std::shared_ptr<WorldRun> next;
    PerceptionRef viewRef;
    WorldView* view;
    WorldObjects& objects;
};

SampleInProgress beginSample(std::shared_ptr<const WorldSetup> setup, const PerceptionRef& spare)
{
    auto next = std::make_shared<WorldRun>();
    next->setup = std::move(setup);
    next->robots.reserve(next->setup->robots.size());
    next->balls.reserve(next->setup->balls.size());
    auto [ref, view] = viewToFill(spare, next->setup->obstacles);
    WorldObjects& objects = view->refill();
    return {std::move(next), std::move(ref), view, objects};
}

// Robot i's step taken: its object and its state.
void addRobot(SampleInProgress& sample, SimbotStep step)
{
    const std::size_t i = sample.next->robots.size();
    sample.objects.robots.ilAssocs.emplace_back(static_cast<ILKey>(i), robotObject(sample.next->setup->robots[i], step.output));
    sample.next->robots.push_back({std::move(step.state), false, std::get<3>(step.output)});
}

// Ball j's step taken: its object and its state.
void addBall(SampleInProgress& sample, const BallMotionState& motion)
{
    const std::size_t j = sample.next->balls.size();
    sample.objects.balls.ilAssocs.emplace_back(static_cast<ILKey>(j), ballObject(motion));
    sample.next->balls.push_back({motion, velm::NoEvent});
}

// The end of a sample whose robots and balls have all stepped: the bumps and impulses
// their objects cause, and the output.
WorldStep finishSample(SampleInProgress sample)
{
    WorldRun& next = *sample.next;
    const WorldObjects& objects = sample.objects;
    const std::vector<Object>& obstacles = *next.setup->obstacles;
    sample.view->filled();

    for (std::size_t i = 0; i < next.robots.size(); ++i) {
        const auto k = static_cast<ILKey>(i);
        next.robots[i].bumped = bumpEvent(k, robotSelf(k, objects), objects.robots, obstacles).occurs();
    }
    for (std::size_t j = 0; j < next.balls.size(); ++j) {
        const auto k = static_cast<ILKey>(j);
        next.balls[j].impulse = ballImpulse(k, ballSelf(k, objects), objects.balls, objects.robots, obstacles);
    }

    std::vector<Object> all;
    all.reserve(objects.robots.ilAssocs.size() + objects.balls.ilAssocs.size() + obstacles.size());
    for (const auto& entry : objects.robots.ilAssocs)
        all.push_back(entry.second);
    for (const auto& entry : objects.balls.ilAssocs)
        all.push_back(entry.second);
    all.insert(all.end(), obstacles.begin(), obstacles.end());

    velm::Sample<WorldOutput> output{std::move(all), consoleLines(*next.setup, next.robots)};
    next.view = std::move(sample.viewRef);
    return {std::move(sample.next), std::move(output)};
}

} // namespace

std::shared_ptr<const WorldSetup> setupWorld(const std::vector<ObjectTemplate>& templates, const SimbotController& cA,
                                             const SimbotController& cB)
{
    auto setup = std::make_shared<WorldSetup>();
    setup->obstacles = std::make_shared<const std::vector<Object>>(staticObstacles(templates));
    for (const ObjectTemplate& t : templates) {
        if (const auto* a = std::get_if<OTSimbotA>(&t))
            setup->robots.push_back({SimbotKind::A, a->otRId, bodyOf(simbotASS), cA(propertiesOf(simbotASS, a->otRId)),
                                     a->otPos, a->otHdng});
        else if (const auto* b = std::get_if<OTSimbotB>(&t))
            setup->robots.push_back({SimbotKind::B, b->otRId, bodyOf(simbotBSS), cB(propertiesOf(simbotBSS, b->otRId)),
                                     b->otPos, b->otHdng});
        else if (const auto* ball = std::get_if<OTBall>(&t))
            setup->balls.push_back(ballParameters(ball->otPos));
    }
    return setup;
}

WorldStep startWorld(const std::shared_ptr<const WorldSetup>& setup)
{
    SampleInProgress sample = beginSample(setup, PerceptionRef());
    try {
        for (const WorldRobot& r : setup->robots)
            addRobot(sample, startSimbot(r.body, r.controller, r.p0, r.h0));
    } catch (const velm::Failure& report) {
        return stoppedWorld(report);
    }
    for (const BallParameters& k : setup->balls)
        addBall(sample, startBallMotion(k, velm::NoEvent));
    return finishSample(std::move(sample));
}

WorldStep stepWorld(const WorldRun& run, velm::TimeStep dt)
{
    const WorldSetup& setup = *run.setup;
    const auto& seen = static_cast<const WorldView&>(*run.view);
    SampleInProgress sample = beginSample(run.setup, run.spare);
    try {
        for (std::size_t i = 0; i < run.robots.size(); ++i) {
            const Distance maxRange = objRPP(robotSelf(static_cast<ILKey>(i), seen.objects())).rppRFMaxRange;
            const velm::Cell<RP> rp(RP{Perceived<std::vector<Distance>>(run.view, i), maxRange,
                                       Perceived<RobotSightings>(run.view, i), Perceived<BallSightings>(run.view, i)});
            addRobot(sample, stepSimbot(setup.robots[i].body, run.robots[i].simbot, dt, run.robots[i].bumped, rp));
        }
    } catch (const velm::Failure& report) {
        return stoppedWorld(report);
    }
    for (std::size_t j = 0; j < run.balls.size(); ++j)
        addBall(sample, stepBallMotion(setup.balls[j], run.balls[j].motion, dt, run.balls[j].impulse));
    sample.next->spare = run.view;
    return finishSample(std::move(sample));
}

} // namespace detail

} // namespace kv
