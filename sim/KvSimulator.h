// KvSimulator: the world simulation, from a list of object templates to a signal function
// that advances every robot, ball and obstacle of that world sample by sample.
//
// A world is given as templates (KvObjectTemplate.h) and one controller per robot kind.
// The pieces, from the outside in:
//
//   the kinds       SS, simbotASS, simbotBSS        a robot kind's constants
//   perception      RP, initialPerception,          what a robot senses at one sample:
//                   robotPerception,                range readings, other robots, balls
//                   relativeDirection
//   obstacles       templateToObstacle,             the blocks and wall pieces, fixed for
//                   staticObstacles                 the whole run
//   console         formatConsoleLines              robots' messages as output lines
//
//   one robot       simbotProcess, driveModeChange,  the controller, its wheel commands,
//                   wheelSpeeds, stuckDetector       its motion and its stuck flag
//   one ball        ballProcess
//   the world       simWorldCore (`simWorld'`),      every robot and ball in parallel over
//                   simWorld, simRobots,             identity lists, fed back the objects
//                   ballCollision, bumpEvent,        of the same sample for perception,
//                   ballImpulse                      bumps and ball impulses
//
// The world at sample n: every robot's and ball's signal function gives its object of n,
// which depends only on its inputs before n (each carries its own one-sample delays);
// from these objects the world computes every robot's perception and bump and every
// ball's impulse, which take effect from n + 1 on. Inside the world's loop those inputs
// are deferred cells over the fed-back objects, computed when a robot or ball first
// reads them at the next sample.
#pragma once

#include "KvIO.h"
#include "KvIdentityList.h"
#include "KvObject.h"
#include "KvObjectPhysics.h"
#include "KvObjectTemplate.h"
#include "OrvekRobotIO.h"
#include "VelmComposition.h"
#include "VelmEvent.h"
#include "VelmEventSources.h"
#include "VelmForceable.h"
#include "VelmParallel.h"
#include "VelmSF.h"
#include "VelmSwitches.h"

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kv {

using orvek::BallSightings;
using orvek::RobotSightings;

// ---------------------------------------------------------------------------------------
// Robot kinds

// The constants of a simbot kind.
struct SS {
    RobotType ssRType;     // "SimbotA" or "SimbotB"
    Distance ssDiameter;   // metres
    Acceleration ssAccMax;  // metres per second squared
    Speed ssWSMax;         // largest wheel speed, metres per second
};

// Kind A: "SimbotA", diameter 0.5 m, acceleration 0.2 m/s^2, wheel speed 1.0 m/s.
inline const SS simbotASS{simbotARType, simbotADiam, simbotAAccMax, simbotAWSMax};
// Kind B: "SimbotB", diameter 0.5 m, acceleration 0.5 m/s^2, wheel speed 2.0 m/s.
inline const SS simbotBSS{simbotBRType, simbotBDiam, simbotBAccMax, simbotBWSMax};

// ---------------------------------------------------------------------------------------
// Perception

// What a robot perceives at one sample.
struct RP {
    std::vector<Distance> rpRanges;  // reading of finder i (metres from the robot's rim),
                                     // rfOutOfRange when nothing is within range
    Distance rpMaxRange;             // the finders' maximum range, metres
    RobotSightings rpOtherRobots;    // every other robot: type, id, direction, centre distance
    BallSightings rpBalls;           // every ball: direction, centre distance
};

// What a controller perceives at its first sample: no finders, range 0.0, nothing seen.
inline const RP initialPerception{{}, 0.0, {}, {}};

// The perception of the robot with key k and object self (a simbot) among the robot
// objects `robots` and ball objects `balls` of one sample (identity lists under the
// world's keys) and the static obstacles. Range readings: the fixed walls along each
// finder's beam, then every other robot and every obstacle as a point at its centre on
// the finder nearest its bearing; each finder keeps its smallest reading within the
// maximum range. Other robots and balls are listed however far away they are; the own
// entry is skipped by key. A contribution whose direction falls on no finder (NaN or
// infinite) is dropped.
RP robotPerception(ILKey k, const Object& self, const IL<Object>& robots, const IL<Object>& balls,
                   const std::vector<Object>& obstacles);

// The direction of point o seen from position p with heading h: radians in [-pi, pi),
// counter-clockwise positive, 0 straight ahead.
Angle relativeDirection(const Position2& p, Heading h, const Position2& o);

// ---------------------------------------------------------------------------------------
// Obstacles

// The block or wall piece of a template, not selected; OTVWall and OTHWall give the same
// pieces as OTNSWall and OTEWWall. Robots and balls give none.
std::optional<Object> templateToObstacle(const ObjectTemplate& t);

// The obstacles of the templates that have one, in template order.
std::vector<Object> staticObstacles(const std::vector<ObjectTemplate>& ts);

// ---------------------------------------------------------------------------------------
// Console lines

// One robot's messages of one sample: its type, its id and the messages in order.
using TaggedMessages = std::tuple<RobotType, RobotId, std::vector<std::string>>;

// One line per message, robots and messages in list order: type, ".", the id in decimal,
// ": " and the message (for example "SimbotA.3: hello").
std::vector<std::string> formatConsoleLines(const std::vector<TaggedMessages>& tagged);

// ---------------------------------------------------------------------------------------
// One robot

// A collision of the robot in this sample; only its occurrence counts.
using Bump = velm::Event<velm::Unit>;
// Console messages, in order.
using Messages = std::vector<std::string>;
// What the world gives a robot at every sample: its perception and its bump.
using RobotInput = std::pair<RP, Bump>;
// What a robot gives the world at every sample: position, heading (radians, as the
// motion gives it, not always in [-pi, pi)), velocity (m/s) and the controller's messages.
using SimbotProcessOutput = std::tuple<Position2, Heading, Velocity2, velm::Event<Messages>>;

// The signal function of one robot: runs `controller` (applied once to the robot's
// properties, from kind record ss and robot id rid) on a SimbotInput with the current
// local time and the previous sample's position, heading, stuck flag and perception
// (start position p0, start heading h0 as given, false and initialPerception at the first
// sample); turns its drive mode into wheel commands (wheelSpeeds), moves the robot with
// simbotDynamics and decides whether it is stuck. No output depends on the input of the
// same sample.
velm::SF<RobotInput, SimbotProcessOutput> simbotProcess(RobotId rid, const Position2& p0, Heading h0, const SS& ss,
                                                       const SimbotController& controller);

// The wheel commands of one drive mode, (left, right) in m/s.
using WheelConversion = velm::SF<DriveMode, WheelSpeeds>;

// The conversion that takes over when the drive mode changes constructor from `previous`
// to `current`, or none when both have the same constructor. hd is half the wheel base
// (metres): DMTR tv rv gives (tv - rv hd, tv + rv hd). The differential conversion given
// another mode stops with "KvSimulator:581|lambda" when its output is read, the
// translational/rotational one with "KvSimulator:587|lambda".
std::optional<WheelConversion> driveModeChange(Distance hd, const DriveMode& previous, const DriveMode& current);

// The recurring switch over wheel conversions, started with the brake conversion (0.0,
// 0.0); input (drive mode, event of the conversion that replaces the running one at once).
velm::SF<velm::RSwitchInput<DriveMode, WheelSpeeds>, WheelSpeeds> wheelSpeeds();

// On (bump, speed in m/s): true from a sample with a bump up to the first later sample
// without bump whose speed magnitude exceeds 0.01 (that one excluded).
velm::SF<std::pair<Bump, Speed>, bool> stuckDetector();

// ---------------------------------------------------------------------------------------
// One ball

// The signal function of one ball starting at p0 at rest: friction 0.4 and 0.1, each
// collision impulse (velocity change, m/s) applied one sample after the one in which the
// world computes it. Output the ball object of each sample, not selected.
velm::SF<velm::Event<Velocity2>, Object> ballProcess(const Position2& p0);

// ---------------------------------------------------------------------------------------
// The world

// Console lines of one sample.
using ConsoleLines = std::vector<std::string>;
// The world's output at every sample: every object (robots, balls, then obstacles, each
// in template order) and the robots' console lines, NoEvent when no robot printed.
using WorldOutput = std::pair<std::vector<Object>, velm::Event<ConsoleLines>>;
// The templates of the current objects; `simWorld` never fires it.
using Snapshot = velm::Event<std::vector<ObjectTemplate>>;
// The objects of one sample under the world's keys: (robot objects, ball objects).
using WorldObjects = std::pair<IL<Object>, IL<Object>>;

// The world of `templates` (`simWorld'`): one simbotProcess per OTSimbotA template with
// controller cA and per OTSimbotB template with cB, one ballProcess per OTBall, the
// blocks and wall pieces as static obstacles. The input, of any type A, is never read.
template <class A>
velm::SF<A, WorldOutput> simWorldCore(const std::vector<ObjectTemplate>& templates, const SimbotController& cA,
                                      const SimbotController& cB);

// simWorldCore with a snapshot event that never occurs.
template <class A>
velm::SF<A, std::pair<WorldOutput, Snapshot>> simWorld(const std::vector<ObjectTemplate>& templates,
                                                      const SimbotController& cA, const SimbotController& cB);

// The bump of the robot with key k and object self among the robot objects of the sample
// and the obstacles: an occurrence when the fixed walls, an obstacle or another robot hits
// it (the first of these in that order that does; later ones are not examined).
Bump bumpEvent(ILKey k, const Object& self, const IL<Object>& robots, const std::vector<Object>& obstacles);

// The impulse of the ball with key k and object self: the first of, in this order, the
// fixed walls, every obstacle, every other ball, every robot, that hits it, with its
// velocity change; later ones are dropped.
velm::Event<Velocity2> ballImpulse(ILKey k, const Object& self, const IL<Object>& balls, const IL<Object>& robots,
                                   const std::vector<Object>& obstacles);

// The routing of the robot collection: every member under key k gets, under the same key
// and in the same place, its perception and bump computed from the objects of the sample
// (a deferred computation while they are still fed back). Reading them stops with
// "[internal error] KvSimulator.simRobots: Can't find self in world." when k has no robot
// object.
class SimRobots {
public:
    explicit SimRobots(std::shared_ptr<const std::vector<Object>> obstacles) : obstacles_(std::move(obstacles)) {}

    template <class Member>
    IL<std::pair<velm::Sample<RobotInput>, Member>> operator()(const velm::Sample<WorldObjects>& objects,
                                                              const IL<Member>& members) const
    {
        return mapIL([&](ILKey k, const Member& m) { return std::pair(inputOf(k, objects), m); }, members);
    }

private:
    velm::Sample<RobotInput> inputOf(ILKey k, const velm::Sample<WorldObjects>& objects) const;

    std::shared_ptr<const std::vector<Object>> obstacles_;
};

// The routing of the ball collection: every member under key k gets its impulse computed
// from the objects of the sample. Reading it stops with
// "[internal error] KvSimulator.ballCollision: Can't find ball in world." when k has no
// ball object.
class BallCollision {
public:
    explicit BallCollision(std::shared_ptr<const std::vector<Object>> obstacles) : obstacles_(std::move(obstacles)) {}

    template <class Member>
    IL<std::pair<velm::Sample<velm::Event<Velocity2>>, Member>> operator()(const velm::Sample<WorldObjects>& objects,
                                                                          const IL<Member>& members) const
    {
        return mapIL([&](ILKey k, const Member& m) { return std::pair(impulseOf(k, objects), m); }, members);
    }

private:
    velm::Sample<velm::Event<Velocity2>> impulseOf(ILKey k, const velm::Sample<WorldObjects>& objects) const;

    std::shared_ptr<const std::vector<Object>> obstacles_;
};

// The routing functions over the obstacles of one world.
SimRobots simRobots(std::shared_ptr<const std::vector<Object>> obstacles);
BallCollision ballCollision(std::shared_ptr<const std::vector<Object>> obstacles);

// ---------------------------------------------------------------------------------------
// Details

namespace detail {

// The world's feedback: (ball objects, robot objects) of the same sample.
using WorldFeedback = std::pair<IL<Object>, IL<Object>>;
// A robot's object and its tagged messages.
using RobotOutput = std::pair<Object, velm::Event<TaggedMessages>>;
// The loop's output: (ball objects, (tagged messages in key order, robot objects)).
using WorldLoopOutput = std::pair<IL<Object>, std::pair<std::vector<velm::Event<TaggedMessages>>, IL<Object>>>;

// The loop body: both collections on the fed-back objects.
velm::SF<WorldFeedback, std::pair<WorldLoopOutput, WorldFeedback>> worldBody(
    const std::vector<ObjectTemplate>& templates, const SimbotController& cA, const SimbotController& cB,
    std::shared_ptr<const std::vector<Object>> obstacles);

// The output mapping: objects in order and the console lines.
velm::SF<WorldLoopOutput, WorldOutput> worldOutput(std::shared_ptr<const std::vector<Object>> obstacles);

} // namespace detail

template <class A>
velm::SF<A, WorldOutput> simWorldCore(const std::vector<ObjectTemplate>& templates, const SimbotController& cA,
                                      const SimbotController& cB)
{
    using In = std::pair<A, detail::WorldFeedback>;
    const auto obstacles = std::make_shared<const std::vector<Object>>(staticObstacles(templates));
    // The input is dropped at the loop's entry; the fed-back objects pass on unread.
    const auto dropInput = velm::arrCells<In>([](const velm::Sample<In>& x) { return x.second; });
    return velm::andThen(velm::loop(velm::andThen(dropInput, detail::worldBody(templates, cA, cB, obstacles))),
                         detail::worldOutput(obstacles));
}

template <class A>
velm::SF<A, std::pair<WorldOutput, Snapshot>> simWorld(const std::vector<ObjectTemplate>& templates,
                                                      const SimbotController& cA, const SimbotController& cB)
{
    return velm::andThen(simWorldCore<A>(templates, cA, cB),
                         velm::fanout(velm::identity<WorldOutput>(), velm::never<WorldOutput, std::vector<ObjectTemplate>>()));
}

} // namespace kv

// A template is computed completely when it is made (needed to force a snapshot).
template <>
struct velm::Forceable<kv::ObjectTemplate> {
    static void force(const kv::ObjectTemplate&) {}
};

// An identity list is a collection kind of the parallel operations: par over an IL runs
// its members in list order and keeps their keys.
template <class E>
struct velm::CollectionTraits<kv::IL<E>> {
    using Element = E;

    template <class F>
    static auto map(F&& f, const kv::IL<E>& il)
    {
        return kv::mapElemsIL(std::forward<F>(f), il);
    }
};
