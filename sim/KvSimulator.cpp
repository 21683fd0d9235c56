#include "KvSimulator.h"

#include "KvObjectPhysics.h"
#include "KvPerception.h"
#include "KvStopped.h"
#include "OrvekDiagnostics.h"
#include "OrvekPhysicalDimensions.h"
#include "VelmEvent.h"
#include "VelmRef.h"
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

using detail::stopped;
using velm::Ref;
using velm::Sample;
using velm::SF;
using velm::StepResult;
using velm::TimeStep;

namespace {

// A collision impulse of a ball: its velocity change, m/s.
using Impulse = velm::Event<Velocity2>;

// A running robot process and a running ball process.
using RobotNode = velm::SFNodeCell<RobotInput, SimbotProcessOutput>;
using BallNode = velm::SFNodeCell<Impulse, Object>;

// What a robot perceives of the objects of a sample (under "Perception" below).
void rangeReadings(ILKey k, const Object& self, const IL<Object>& robots, const std::vector<Object>& obstacles,
                   std::vector<Distance>& ranges);
void robotSightings(ILKey k, const Object& self, const IL<Object>& robots, RobotSightings& others);
void ballSightings(const Object& self, const IL<Object>& balls, BallSightings& seen);

} // namespace

// =======================================================================================
// The world
//
// One node runs every robot's and every ball's process. At every sample it hands each
// process its input before the objects of the sample are known: cells that read the
// sample's SampleObjects, which the world fills once every process has given its object.
// No process reads its input in the step that receives it (each stores it for its next
// step), so every read finds it filled.

namespace detail {

namespace {

// A robot of the world, as its object and its console lines name it.
struct WorldRobot {
    SimbotKind kind;
    RobotId rid;
};

// What a world keeps for its whole run.
struct WorldSetup {
    std::vector<WorldRobot> robots;  // in key order
    std::size_t ballCount = 0;       // the number of balls
    std::vector<Object> obstacles;   // the static obstacles, in template order
};

// What each robot perceives of one sample, computed on the first read and kept.
struct Sightings {
    const Object* self = nullptr;  // the robot's own object among the sample's robots
    bool rangesRead = false;
    bool robotsRead = false;
    bool ballsRead = false;
    std::vector<Distance> ranges;
    RobotSightings robots;
    BallSightings balls;
};

// One sample of the world: its objects under the world's keys (robot i has key i, ball j
// key j), the robots' messages, bumps and perceptions and the balls' impulses. The world
// hands out cells that read it, then fills it; once nothing reads it any more, the world
// fills it anew for a later sample, its lists' storage kept.
class SampleObjects final : public PerceptionSource {
public:
    explicit SampleObjects(std::shared_ptr<const WorldSetup> setup) : setup_(std::move(setup))
    {
        const std::size_t robots = setup_->robots.size();
        for (std::size_t i = 0; i < robots; ++i)
            perceptions.push_back(RP{Perceived<std::vector<Distance>>::borrowed(*this, i), simbotRPP.rppRFMaxRange,
                                     Perceived<RobotSightings>::borrowed(*this, i),
                                     Perceived<BallSightings>::borrowed(*this, i)});
        bumps.resize(robots);
        impulses.resize(setup_->ballCount);
        sightings_.resize(robots);
    }

    // Empties the sample for the next one: no objects yet, every perception forgotten.
    // Every sample writes all bumps and impulses anew.
    void refill()
    {
        robotObjects.ilAssocs.clear();
        ballObjects.ilAssocs.clear();
        printed.clear();
        for (Sightings& s : sightings_)
            s.rangesRead = s.robotsRead = s.ballsRead = false;
    }

    const std::vector<Object>& obstacles() const { return setup_->obstacles; }

    // Robot i's own object among robotObjects, which the world finds under its key once
    // every robot is listed; the perceptions read it.
    void setSelf(std::size_t i, const Object& self) { sightings_[i].self = &self; }

    const std::vector<Distance>& ranges(std::size_t i) const override
    {
        Sightings& s = sightings_[i];
        if (!s.rangesRead) {
            rangeReadings(key(i), *s.self, robotObjects, obstacles(), s.ranges);
            s.rangesRead = true;
        }
        return s.ranges;
    }

    const RobotSightings& otherRobots(std::size_t i) const override
    {
        Sightings& s = sightings_[i];
        if (!s.robotsRead) {
            robotSightings(key(i), *s.self, robotObjects, s.robots);
            s.robotsRead = true;
        }
        return s.robots;
    }

    const BallSightings& balls(std::size_t i) const override
    {
        Sightings& s = sightings_[i];
        if (!s.ballsRead) {
            ballSightings(*s.self, ballObjects, s.balls);
            s.ballsRead = true;
        }
        return s.balls;
    }

    IL<Object> robotObjects;                     // every robot's object
    IL<Object> ballObjects;                      // every ball's object
    std::vector<RP> perceptions;                 // every robot's perception, read from here
    std::vector<velm::Event<Messages>> printed;  // every robot's messages
    std::vector<Bump> bumps;                     // every robot's bump (the cells point here)
    std::vector<Impulse> impulses;               // every ball's impulse (likewise)

private:
    static ILKey key(std::size_t i) { return static_cast<ILKey>(i); }

    std::shared_ptr<const WorldSetup> setup_;
    mutable std::vector<Sightings> sightings_;
};

// The running world: its processes, and the samples that its robots read.
struct World {
    std::shared_ptr<const WorldSetup> setup;
    std::vector<RobotNode> robots;  // in key order
    std::vector<BallNode> balls;    // in key order
    // A sample is read through the inputs that the processes keep (and any copy that a
    // controller keeps); the world holds the last two only to reuse their storage.
    Ref<SampleObjects> last;   // the sample just filled
    Ref<SampleObjects> spare;  // the one before, filled anew next when nothing else refers to it
};

Ref<SampleObjects> sampleToFill(World& w);
Sample<RobotInput> simRobots(const Ref<SampleObjects>& sample, std::size_t i);
Sample<Impulse> ballCollision(const Ref<SampleObjects>& sample, std::size_t j);
Object robotObject(const WorldRobot& r, const Position2& p, Heading h, const Velocity2& v);
velm::Event<ConsoleLines> consoleLines(const WorldSetup& setup, const std::vector<velm::Event<Messages>>& printed);

// One sample of the world: `stepRobot(i, input)` and `stepBall(j, input)` step robot i and
// ball j (their first step or a later one), keep their next node and give their output.
// Throws the report of a robot or ball output that stops.
template <class StepRobot, class StepBall>
Sample<WorldOutput> worldSample(World& w, StepRobot stepRobot, StepBall stepBall)
{
    const WorldSetup& setup = *w.setup;
    const Ref<SampleObjects> sample = sampleToFill(w);
    // 1. Robot outputs, each robot stepped on its input of this sample (its bump filled in
    //    4, its perception computed from the sample's objects when read).
    for (std::size_t i = 0; i < setup.robots.size(); ++i) {
        const Sample<SimbotProcessOutput> out = stepRobot(i, simRobots(sample, i));
        const auto& [p, h, v, printed] = out.get();
        sample->robotObjects.ilAssocs.emplace_back(static_cast<ILKey>(i), robotObject(setup.robots[i], p, h, v));
        sample->printed.push_back(printed);
    }
    // 2. Ball outputs, each ball stepped on its input of this sample (filled in 5).
    for (std::size_t j = 0; j < setup.ballCount; ++j)
        sample->ballObjects.ilAssocs.emplace_back(static_cast<ILKey>(j), stepBall(j, ballCollision(sample, j)).get());
    // 3. The object lists of the sample.
    IL<Object>& robots = sample->robotObjects;
    IL<Object>& balls = sample->ballObjects;
    robots.ilNextKey = static_cast<ILKey>(robots.ilAssocs.size());
    balls.ilNextKey = static_cast<ILKey>(balls.ilAssocs.size());
    // 4. Robot inputs: every robot's own object, found under its key, and its bump (the
    //    perceptions are computed from the objects when read).
    for (std::size_t i = 0; i < robots.ilAssocs.size(); ++i) {
        const auto k = static_cast<ILKey>(i);
        const Object& self = robotSelf(k, robots);
        sample->setSelf(i, self);
        sample->bumps[i] = bumpEvent(k, self, robots, setup.obstacles);
    }
    // 5. Ball inputs: every impulse.
    for (std::size_t j = 0; j < balls.ilAssocs.size(); ++j) {
        const auto k = static_cast<ILKey>(j);
        sample->impulses[j] = ballImpulse(k, ballSelf(k, balls), balls, robots, setup.obstacles);
    }
    // 6. The output: robots, balls, obstacles, and the console lines.
    std::vector<Object> all;
    all.reserve(robots.ilAssocs.size() + balls.ilAssocs.size() + setup.obstacles.size());
    for (const auto& entry : robots.ilAssocs)
        all.push_back(entry.second);
    for (const auto& entry : balls.ilAssocs)
        all.push_back(entry.second);
    all.insert(all.end(), setup.obstacles.begin(), setup.obstacles.end());
    w.spare = std::exchange(w.last, sample);
    return {std::move(all), consoleLines(setup, sample->printed)};
}

// The world after a sample, dt seconds after its last one; in place when `alone` (its
// node handed over), and then its processes that it alone reaches step in place too.
Sample<WorldOutput> stepWorld(World& w, TimeStep dt, bool alone)
{
    const auto stepRobot = [&](std::size_t i, const Sample<RobotInput>& x) {
        StepResult<RobotInput, SimbotProcessOutput> r = velm::stepNode(w.robots[i], dt, x, alone);
        w.robots[i] = std::move(r.node);
        return std::move(r.output);
    };
    const auto stepBall = [&](std::size_t j, const Sample<Impulse>& x) {
        StepResult<Impulse, Object> r = velm::stepNode(w.balls[j], dt, x, alone);
        w.balls[j] = std::move(r.node);
        return std::move(r.output);
    };
    return worldSample(w, stepRobot, stepBall);
}

// simWorld' after a sample.
class WorldNode final : public velm::SFTIVar<velm::Unit, WorldOutput> {
public:
    explicit WorldNode(World world) : world_(std::move(world)) {}

    StepResult<velm::Unit, WorldOutput> sfTFStep(TimeStep dt, const Sample<velm::Unit>&) const override
    {
        World next = world_;
        return resultOf([&] { return stepWorld(next, dt, false); }, next);
    }

    StepResult<velm::Unit, WorldOutput> sfTFStepInPlace(TimeStep dt, const Sample<velm::Unit>&) const override
    {
        try {
            Sample<WorldOutput> output = stepWorld(world_, dt, true);
            return {velm::SFNodePtr<velm::Unit, WorldOutput>(this), std::move(output)};
        } catch (const velm::Failure& report) {
            return stopped<velm::Unit, WorldOutput>(report);
        }
    }

    // The result of a sample computed by `sample` into `world`: a node running on from
    // it, or, when the sample stops, the stop.
    template <class F>
    static StepResult<velm::Unit, WorldOutput> resultOf(F sample, World& world)
    {
        try {
            Sample<WorldOutput> output = sample();
            return {velm::SFNodePtr<velm::Unit, WorldOutput>(velm::makeRef<const WorldNode>(std::move(world))),
                    std::move(output)};
        } catch (const velm::Failure& report) {
            return stopped<velm::Unit, WorldOutput>(report);
        }
    }

private:
    mutable World world_;  // changed only by a step in place
};

// The sample to fill next: the spare one when nothing reads it any more, else a new one.
Ref<SampleObjects> sampleToFill(World& w)
{
    if (w.spare && w.spare->refCount() == 1) {
        w.spare->refill();
        return std::move(w.spare);
    }
    return velm::makeRef<SampleObjects>(w.setup);
}

// Robot i's input (`simRobots`): its perception, computed when read, and its bump.
Sample<RobotInput> simRobots(const Ref<SampleObjects>& sample, std::size_t i)
{
    return {velm::Cell<RP>::viewOf(sample->perceptions[i], sample), velm::Cell<Bump>::viewOf(sample->bumps[i], sample)};
}

// Ball j's input (`ballCollision`): its impulse.
Sample<Impulse> ballCollision(const Ref<SampleObjects>& sample, std::size_t j)
{
    return velm::Cell<Impulse>::viewOf(sample->impulses[j], sample);
}

// The robot object of a sample: not selected, its heading brought into [-pi, pi).
Object robotObject(const WorldRobot& r, const Position2& p, Heading h, const Velocity2& v)
{
    return r.kind == SimbotKind::A ? simbotA(simbotARType, r.rid, false, p, h, v)
                                   : simbotB(simbotBRType, r.rid, false, p, h, v);
}

// The console lines of the robots' messages of a sample, robots in key order: NoEvent when
// no robot printed. A message list that stops stops the lines when they are read.
velm::Event<ConsoleLines> consoleLines(const WorldSetup& setup, const std::vector<velm::Event<Messages>>& printed)
{
    bool any = false;
    for (const velm::Event<Messages>& m : printed)
        any = any || m.occurs();
    if (!any)
        return velm::NoEvent;
    return velm::Event<ConsoleLines>(velm::Cell<ConsoleLines>::now([&] {
        std::vector<TaggedMessages> tagged;
        for (std::size_t i = 0; i < printed.size(); ++i) {
            const WorldRobot& r = setup.robots[i];
            if (printed[i].occurs())
                tagged.emplace_back(r.kind == SimbotKind::A ? simbotARType : simbotBRType, r.rid,
                                    printed[i].payload().get());
        }
        return formatConsoleLines(tagged);
    }));
}

std::shared_ptr<const WorldSetup> setupOf(const std::vector<ObjectTemplate>& templates)
{
    auto setup = std::make_shared<WorldSetup>();
    setup->obstacles = staticObstacles(templates);
    for (const ObjectTemplate& t : templates) {
        if (const auto* a = std::get_if<OTSimbotA>(&t))
            setup->robots.push_back({SimbotKind::A, a->otRId});
        else if (const auto* b = std::get_if<OTSimbotB>(&t))
            setup->robots.push_back({SimbotKind::B, b->otRId});
        else if (std::holds_alternative<OTBall>(t))
            ++setup->ballCount;
    }
    return setup;
}

} // namespace

SF<velm::Unit, WorldOutput> simWorldOnUnit(const std::vector<ObjectTemplate>& templates, const SimbotController& cA,
                                           const SimbotController& cB)
{
    std::vector<SF<RobotInput, SimbotProcessOutput>> robots;
    std::vector<SF<Impulse, Object>> balls;
    for (const ObjectTemplate& t : templates) {
        if (const auto* a = std::get_if<OTSimbotA>(&t))
            robots.push_back(simbotProcess(a->otRId, a->otPos, a->otHdng, simbotASS, cA));
        else if (const auto* b = std::get_if<OTSimbotB>(&t))
            robots.push_back(simbotProcess(b->otRId, b->otPos, b->otHdng, simbotBSS, cB));
        else if (const auto* ball = std::get_if<OTBall>(&t))
            balls.push_back(ballProcess(ball->otPos));
    }
    return SF<velm::Unit, WorldOutput>([setup = setupOf(templates), robots, balls](const Sample<velm::Unit>&) {
        World w{setup, {}, {}, {}, {}};
        w.robots.reserve(robots.size());
        w.balls.reserve(balls.size());
        const auto startRobot = [&](std::size_t i, const Sample<RobotInput>& x) {
            StepResult<RobotInput, SimbotProcessOutput> r = robots[i].sfTF(x);
            w.robots.push_back(std::move(r.node));
            return std::move(r.output);
        };
        const auto startBall = [&](std::size_t j, const Sample<Impulse>& x) {
            StepResult<Impulse, Object> r = balls[j].sfTF(x);
            w.balls.push_back(std::move(r.node));
            return std::move(r.output);
        };
        return WorldNode::resultOf([&] { return worldSample(w, startRobot, startBall); }, w);
    });
}

} // namespace detail

namespace {

// The object under key k, searched from the front (keys are distinct in an IL, so it is
// the one lookupIL gives); stops with the internal error of `function` and `text` when no
// entry has that key.
const Object& searchObject(ILKey k, const IL<Object>& objects, const char* function, const char* text)
{
    for (const auto& [key, o] : objects.ilAssocs)
        if (key == k)
            return o;
    orvek::intErr("KvSimulator", function, text);
}

// The object under key k, as searchObject finds it. The world's own lists hold key i at
// place i, so that place is tried first (a negative key converts to a place past the
// end): a world's step finds every robot and ball there and stays linear in their number.
// Inline, as the world's step calls it for every robot and ball.
inline const Object& objectUnder(ILKey k, const IL<Object>& objects, const char* function, const char* text)
{
    const auto i = static_cast<std::size_t>(k);
    if (i < objects.ilAssocs.size() && objects.ilAssocs[i].first == k) [[likely]]
        return objects.ilAssocs[i].second;
    return searchObject(k, objects, function, text);
}

} // namespace

const Object& robotSelf(ILKey k, const IL<Object>& robots)
{
    return objectUnder(k, robots, "simRobots", "Can't find self in world.");
}

const Object& ballSelf(ILKey k, const IL<Object>& balls)
{
    return objectUnder(k, balls, "ballCollision", "Can't find ball in world.");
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

// =======================================================================================
// One robot

namespace {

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

// The output of a sample from the motion and the controller's messages.
SimbotProcessOutput outputOf(const SimbotMotionState& m, const velm::Event<Messages>& messages)
{
    return {m.core.p, m.core.h, m.core.velocity, messages};
}

// What the controller reads: the time t of its sample, the stuck flag, the position and
// heading of the sample before, and the perception rp of that sample.
SimbotInput controllerInput(Time t, bool stuck, const Position2& p, Heading h, const RP& rp)
{
    return {t, orvek::BSHigh, stuck, p, h, rp.rpRanges, rp.rpMaxRange, rp.rpOtherRobots, rp.rpBalls};
}

// Sample 0 of a robot at p0 with heading h0: the controller reads the start and sees
// nothing yet. Throws the report of a controller output that stops.
SimbotState startSimbot(const SimbotBody& body, const Controller& controller, const Position2& p0, Heading h0,
                        velm::Event<Messages>& printed)
{
    StepResult<SimbotInput, SimbotOutput> r =
        controller.sfTF(velm::Cell<SimbotInput>(controllerInput(0.0, false, p0, h0, initialPerception)));
    const SimbotOutput& out = r.output.get();
    printed = out.soTCO;
    return {std::move(r.node), 0.0, startSimbotMotion(p0, h0, 0.0), wheelSpeedsOf(body.halfBase, out.soDM),
            StuckDetector{}};
}

// Takes robot state s from sample n to n + 1, dt seconds later, where `input` is the
// robot's input of n (a perception that stops when read is a stopping input to the
// controller); the controller is stepped in place when `alone` and nothing else reaches
// it. Gives the controller's messages; throws the report of a controller output or a bump
// that stops.
velm::Event<Messages> stepSimbot(const SimbotBody& body, SimbotState& s, TimeStep dt, const Sample<RobotInput>& input,
                                 bool alone)
{
    const bool bumped = input.second.get().occurs();
    const StuckDetector stuck = detectStuck(s.stuck, bumped, s.motion.core.v);
    const Time t = s.time + dt;
    const auto in = velm::Cell<SimbotInput>::now(
        [&] { return controllerInput(t, stuck.stuck, s.motion.core.p, s.motion.core.h, input.first.get()); });

    StepResult<SimbotInput, SimbotOutput> r = velm::stepNode(s.controller, dt, in, alone);
    const SimbotOutput& out = r.output.get();
    s.controller = std::move(r.node);
    s.time = t;
    s.motion = stepSimbotMotion(body.motion, s.motion, dt, s.wheels, bumped);
    s.wheels = wheelSpeedsOf(body.halfBase, out.soDM);
    s.stuck = stuck;
    return out.soTCO;
}

// simbotProcess after its output of sample n, with the input of n stored unread.
class SimbotProcessNode final : public velm::SFTIVar<RobotInput, SimbotProcessOutput> {
public:
    SimbotProcessNode(const SimbotBody& body, SimbotState state, const Sample<RobotInput>& input)
        : body_(body), state_(std::move(state)), input_(std::in_place, input)
    {
    }

    StepResult<RobotInput, SimbotProcessOutput> sfTFStep(TimeStep dt, const Sample<RobotInput>& x) const override
    {
        try {
            SimbotState next = state_;
            const velm::Event<Messages> printed = stepSimbot(body_, next, dt, *input_, false);
            return resultOf(body_, std::move(next), printed, x);
        } catch (const velm::Failure& report) {
            return stopped<RobotInput, SimbotProcessOutput>(report);
        }
    }

    StepResult<RobotInput, SimbotProcessOutput> sfTFStepInPlace(TimeStep dt, const Sample<RobotInput>& x) const override
    {
        try {
            const velm::Event<Messages> printed = stepSimbot(body_, state_, dt, *input_, true);
            input_.emplace(x);
            return {velm::SFNodePtr<RobotInput, SimbotProcessOutput>(this),
                    velm::readySample(outputOf(state_.motion, printed))};
        } catch (const velm::Failure& report) {
            return stopped<RobotInput, SimbotProcessOutput>(report);
        }
    }

    // A new node from the state after a sample, with that sample's input x stored.
    static StepResult<RobotInput, SimbotProcessOutput> resultOf(const SimbotBody& body, SimbotState state,
                                                                const velm::Event<Messages>& printed,
                                                                const Sample<RobotInput>& x)
    {
        SimbotProcessOutput output = outputOf(state.motion, printed);
        return {velm::SFNodePtr<RobotInput, SimbotProcessOutput>(
                    velm::makeRef<const SimbotProcessNode>(body, std::move(state), x)),
                velm::readySample(std::move(output))};
    }

private:
    SimbotBody body_;
    mutable SimbotState state_;  // changed only by a step in place
    // Likewise; always holds the input, made anew in place by each step (cheaper for its
    // cells than an assignment).
    mutable std::optional<Sample<RobotInput>> input_;
};

} // namespace

SF<RobotInput, SimbotProcessOutput> simbotProcess(RobotId rid, const Position2& p0, Heading h0, const SS& ss,
                                                  const SimbotController& controller)
{
    const SimbotBody body = bodyOf(ss);
    const Controller sf = controller(propertiesOf(ss, rid));
    return SF<RobotInput, SimbotProcessOutput>([body, sf, p0, h0](const Sample<RobotInput>& x) {
        try {
            velm::Event<Messages> printed;
            SimbotState state = startSimbot(body, sf, p0, h0, printed);
            return SimbotProcessNode::resultOf(body, std::move(state), printed, x);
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

// =======================================================================================
// One ball

namespace {

// ballProcess after its output of sample n, with the impulse of n stored unread.
class BallProcessNode final : public velm::SFTIVar<Impulse, Object> {
public:
    BallProcessNode(const BallParameters& k, const BallMotionState& b, const Sample<Impulse>& impulse)
        : k_(k), b_(b), impulse_(std::in_place, impulse)
    {
    }

    StepResult<Impulse, Object> sfTFStep(TimeStep dt, const Sample<Impulse>& x) const override
    {
        try {
            return resultOf(k_, stepBallMotion(k_, b_, dt, impulse_->get()), x);
        } catch (const velm::Failure& report) {
            return stopped<Impulse, Object>(report);
        }
    }

    StepResult<Impulse, Object> sfTFStepInPlace(TimeStep dt, const Sample<Impulse>& x) const override
    {
        try {
            b_ = stepBallMotion(k_, b_, dt, impulse_->get());
            impulse_.emplace(x);
            return {velm::SFNodePtr<Impulse, Object>(this), velm::readySample(ballObject(b_))};
        } catch (const velm::Failure& report) {
            return stopped<Impulse, Object>(report);
        }
    }

    // A new node from the motion of a sample, with that sample's impulse stored.
    static StepResult<Impulse, Object> resultOf(const BallParameters& k, const BallMotionState& b,
                                                const Sample<Impulse>& impulse)
    {
        return {velm::SFNodePtr<Impulse, Object>(velm::makeRef<const BallProcessNode>(k, b, impulse)),
                velm::readySample(ballObject(b))};
    }

private:
    // The ball object of a sample: not selected.
    static Object ballObject(const BallMotionState& b) { return ball(false, b.position, b.velocity); }

    BallParameters k_;
    mutable BallMotionState b_;                       // changed only by a step in place
    mutable std::optional<Sample<Impulse>> impulse_;  // likewise, as a robot's input
};

} // namespace

SF<Impulse, Object> ballProcess(const Position2& p0)
{
    // Friction 0.4 and 0.1, at rest at the start.
    const BallParameters k{0.4, 0.1, p0, Velocity2(0.0, 0.0)};
    return SF<Impulse, Object>([k](const Sample<Impulse>& x) {
        return BallProcessNode::resultOf(k, startBallMotion(k, velm::NoEvent), x);
    });
}

// =======================================================================================
// Perception

namespace {

using velm::point2X;
using velm::point2Y;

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
        const double s = orvek::twoPi / static_cast<double>(n);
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

// =======================================================================================
// Obstacles and console lines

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

} // namespace kv
