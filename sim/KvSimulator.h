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
//   one robot       simbotProcess                   the controller, its wheel commands,
//                                                   its motion and its stuck flag
//   one ball        ballProcess
//   the world       simWorldCore (`simWorld'`),      one simbotProcess per robot and one
//                   simWorld, robotSelf, ballSelf,   ballProcess per ball, stepped side by
//                   bumpEvent, ballImpulse           side; from the objects of a sample,
//                                                    every robot's bump and every ball's
//                                                    impulse
//
// The world at sample n: every robot and ball gives its object of n, which depends only
// on its inputs before n (each process stores its input and reads it at its next step);
// from these objects the world computes every robot's bump and every ball's impulse, which
// take effect from n + 1 on, and hands every robot its perception of them, which its
// controller reads at n + 1. A perception is computed when the controller first reads it
// (KvPerception.h): a controller that never reads the other robots costs no all-pairs
// sighting work. The robot's and the ball's process are each one node that carries its
// state in a record with named fields and steps it in the model's order; a node handed
// over by its only owner (velm::stepHandedOver) updates itself in place, and the world's
// node steps its processes, and through them the controllers, the same way.
#pragma once

#include "KvIO.h"
#include "KvIdentityList.h"
#include "KvObject.h"
#include "KvObjectPhysics.h"
#include "KvObjectTemplate.h"
#include "KvPerception.h"
#include "OrvekRobotIO.h"
#include "VelmComposition.h"
#include "VelmEvent.h"
#include "VelmEventSources.h"
#include "VelmForceable.h"
#include "VelmSF.h"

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

// What a robot perceives at one sample. In the world the three lists are computed when
// first read (KvPerception.h); built with braces they are plain values.
struct RP {
    Perceived<std::vector<Distance>> rpRanges;  // reading of finder i (metres from the
                                                // robot's rim), rfOutOfRange when nothing
                                                // is within range
    Distance rpMaxRange;                        // the finders' maximum range, metres
    Perceived<RobotSightings> rpOtherRobots;    // every other robot: type, id, direction,
                                                // centre distance
    Perceived<BallSightings> rpBalls;           // every ball: direction, centre distance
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
// sample); turns its drive mode into wheel commands, moves the robot with the motion of
// simbotDynamics and decides whether it is stuck. No output depends on the input of the
// same sample: the node stores each input unread and reads it at the next step.
// Wheel commands: DMBrake gives (0.0, 0.0), DMDiff l r gives (l, r), DMTR tv rv gives
// (tv - rv hd, tv + rv hd) with hd half the diameter; they are clamped by the motion.
// Stuck flag: true from a sample with a bump up to the first later sample without bump
// whose speed magnitude exceeds 0.01 m/s (that one excluded).
// A controller output that stops when read stops this sample's output and every later
// one with its report; so does a bump input that stops, from the sample after its own.
velm::SF<RobotInput, SimbotProcessOutput> simbotProcess(RobotId rid, const Position2& p0, Heading h0, const SS& ss,
                                                       const SimbotController& controller);

// The wheel commands (left, right) in m/s of a drive mode, hd being half the wheel base
// (metres).
WheelSpeeds wheelSpeedsOf(Distance hd, const DriveMode& dm);

// ---------------------------------------------------------------------------------------
// One ball

// The signal function of one ball starting at p0 at rest: the motion of ballDynamics with
// friction 0.4 and 0.1, each collision impulse (velocity change, m/s) applied one sample
// after the one in which the world computes it (the node stores it unread until then).
// Output the ball object of each sample, not selected. An impulse that stops when read
// stops the output of the next sample and of every later one with its report.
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

// The world of `templates` (`simWorld'`): one simbotProcess per OTSimbotA template with
// controller cA and per OTSimbotB template with cB, one ballProcess per OTBall, the
// blocks and wall pieces as static obstacles (built once). The input, of any type A, is
// never read. A robot output that stops stops the world's output (objects and console
// lines) of that sample and every later one with its report.
template <class A>
velm::SF<A, WorldOutput> simWorldCore(const std::vector<ObjectTemplate>& templates, const SimbotController& cA,
                                      const SimbotController& cB);

// simWorldCore with a snapshot event that never occurs.
template <class A>
velm::SF<A, std::pair<WorldOutput, Snapshot>> simWorld(const std::vector<ObjectTemplate>& templates,
                                                      const SimbotController& cA, const SimbotController& cB);

// The robot under key k among the robot objects of a sample (the element lookupIL gives,
// wherever its entry stands in the list), as the robots' routing (`simRobots`) finds it
// for its perception and bump. Stops with
// "[internal error] KvSimulator.simRobots: Can't find self in world." when k has none.
const Object& robotSelf(ILKey k, const IL<Object>& robots);

// The ball under key k among the ball objects of a sample (as lookupIL finds it), as the
// balls' routing (`ballCollision`) finds it for its impulse. Stops with
// "[internal error] KvSimulator.ballCollision: Can't find ball in world." when k has none.
const Object& ballSelf(ILKey k, const IL<Object>& balls);

// The bump of the robot with key k and object self among the robot objects of the sample
// and the obstacles: an occurrence when the fixed walls, an obstacle or another robot hits
// it (the first of these in that order that does; later ones are not examined).
Bump bumpEvent(ILKey k, const Object& self, const IL<Object>& robots, const std::vector<Object>& obstacles);

// The impulse of the ball with key k and object self: the first of, in this order, the
// fixed walls, every obstacle, every other ball, every robot, that hits it, with its
// velocity change; later ones are dropped.
velm::Event<Velocity2> ballImpulse(ILKey k, const Object& self, const IL<Object>& balls, const IL<Object>& robots,
                                   const std::vector<Object>& obstacles);

// ---------------------------------------------------------------------------------------
// Details

namespace detail {

// The world of the templates, on an input it never reads (KvSimulator.cpp).
velm::SF<velm::Unit, WorldOutput> simWorldOnUnit(const std::vector<ObjectTemplate>& templates,
                                                 const SimbotController& cA, const SimbotController& cB);

} // namespace detail

template <class A>
velm::SF<A, WorldOutput> simWorldCore(const std::vector<ObjectTemplate>& templates, const SimbotController& cA,
                                      const SimbotController& cB)
{
    // The input is dropped at the world's entry.
    return velm::andThen(velm::constant<A>(velm::Unit{}), detail::simWorldOnUnit(templates, cA, cB));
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
