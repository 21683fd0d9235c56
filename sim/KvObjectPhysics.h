// KvObjectPhysics: how robots and balls move, what they bump into, and what their range
// finders see.
//
// The world simulation builds one `simbotDynamics` per robot and one `ballDynamics` per
// ball and steps them once per sample; between steps it asks `hit` and `hitFixedWall`
// whether a robot or ball collides (a robot's bump, a ball's velocity change), and the
// robot perception builds every range reading from `sonarEcho` and `sonarEchoFixedWall`.
//
// The motion models are signal functions. `ballDynamics` and `simbotDynamicsComposed`
// are composed from the signal-function library (loop, integral, switches);
// `simbotDynamics`, which the world runs, is one hand-written node that gives the very
// same samples, bit for bit, at a fraction of the cost (bench/ObjectPhysicsBench.cpp).
// All integrators use the rectangle rule with the previous sample, so every output at a
// sample depends only on inputs of earlier samples: the world may compute all objects of
// a sample before their collisions of that sample.
// Collisions only change velocities; they never move objects. Nothing here guards against
// NaN or infinite values: they propagate, and a comparison with a NaN operand is false.
//
// Sections:
//   simbot motion: simbotDynamics, simbotDynamicsComposed and its parts simbotCore,
//                  wheelCommand, headingIntegrator, headingOutOfRange
//   ball motion: ballDynamics
//   collisions: hit, hitFixedWall
//   range echoes: sonarEcho, sonarEchoFixedWall
#pragma once

#include "KvObject.h"
#include "OrvekPhysicalDimensions.h"
#include "VelmEvent.h"
#include "VelmEventSources.h"
#include "VelmSF.h"

#include <tuple>
#include <utility>

namespace kv {

using orvek::Acceleration;
using orvek::Angle;
using orvek::AngularSpeed;
using orvek::Speed;

// ---- Simbot motion ----

// Commanded wheel speeds (left, right), metres per second.
using WheelSpeeds = std::pair<Speed, Speed>;
// A robot's motion at one sample: position, heading (radians counter-clockwise from +x,
// not always in [-pi, pi)), signed translational speed (metres per second, + forward).
using SimbotMotion = std::tuple<Position2, Heading, Speed>;
// The input of simbotDynamics: the wheel commands and an event that occurs in the samples
// in which the robot collided (its payload is never read).
using SimbotDynamicsInput = std::pair<WheelSpeeds, velm::Event<velm::Unit>>;

// The motion of a two-wheeled robot with wheel base d (metres, its diameter), acceleration
// accMax (m/s^2, its sign used as given) and wheel-speed limit |wsMax| (m/s), starting at
// p0 with heading h0 (used as given, not normalised) and speed v0. Speed, heading and
// position are integrated from the previous sample's acceleration, rotation rate and
// velocity. A bump at sample n restarts the motion at n + 1 from the position of n - 1,
// the heading of n and speed 0.0; the output of n itself is unchanged.
// One node per sample carries the whole state; it reads the input of sample n at the
// step of n + 1 (so the input may still be pending during its own step), and it gives
// exactly the samples of simbotDynamicsComposed. An input that stops when read makes
// every later output stop with the same report.
velm::SF<SimbotDynamicsInput, SimbotMotion> simbotDynamics(Distance d, Acceleration accMax, Speed wsMax,
                                                            const Position2& p0, Heading h0, Speed v0);

// simbotDynamics composed from the library: drSwitch over simbotCore, in a loop that
// turns a bump into the restart event with the previous position (iPre).
velm::SF<SimbotDynamicsInput, SimbotMotion> simbotDynamicsComposed(Distance d, Acceleration accMax, Speed wsMax,
                                                                    const Position2& p0, Heading h0, Speed v0);

// The motion without bumps from the start values pS, hS, vS (the first output); d, accMax
// and wsMax as for simbotDynamics.
velm::SF<WheelSpeeds, SimbotMotion> simbotCore(Distance d, Acceleration accMax, Speed wsMax, const Position2& pS,
                                               Heading hS, Speed vS);

// For the commands l and r at the current speed v: (acceleration, (left, right) wheel
// speeds). The commands are clamped to [-W, W], W = |wsMax|; the acceleration is accMax
// towards the mean of the clamped commands (bang-bang), zero only at exact equality, and
// -accMax for NaN; the wheel speeds are v -/+ half the clamped difference.
std::pair<Acceleration, WheelSpeeds> wheelCommand(Acceleration accMax, Speed wsMax, Speed l, Speed r, Speed v);

// The heading hT plus the integral of the rotation rate (rad/s), brought back into
// [-pi, pi) by normalizeAngle, and restarted from there, at each sample where it leaves
// that range (a rising edge of headingOutOfRange; never at the first sample).
velm::SF<AngularSpeed, Heading> headingIntegrator(Heading hT);

// True for h < -pi or h >= pi (false for NaN).
bool headingOutOfRange(Heading h);

// ---- Ball motion ----

// The motion of a ball from p0 with the velocity u0, slowed by friction (a deceleration
// c1 + c2 |v|^2 against the motion, forward Euler on the previous sample's velocity) and
// changed by the impulses of its input events, which count from their own sample on.
// Output (position, velocity).
velm::SF<velm::Event<Velocity2>, std::pair<Position2, Velocity2>> ballDynamics(double c1, double c2,
                                                                               const Position2& p0,
                                                                               const Velocity2& u0);

// ---- Collisions ----

// The velocity change (metres per second) that o2 gives o1 in this sample, or NoEvent.
// o1 must be a robot or a ball; o2 may be any object. Blocks and wall pieces reflect o1's
// velocity off their box; robots push robots (factor 1) and balls (factor 2); balls push
// balls (factor 1) and never robots. No event when o1 already moves away from o2, when the
// stored boxes do not touch, or when the centres coincide. A block or wall piece as o1
// stops with "KvObjectPhysics:427|case" against a robot or ball, and with the objRadius
// internal error against a block or wall piece unless its centre lies inside the box or
// on an edge line.
velm::Event<Velocity2> hit(const Object& o1, const Object& o2);

// The velocity change that the fixed outer walls give the robot or ball o: the x velocity
// reversed at the west or east wall, else the y velocity at the south or north wall, each
// only when o reaches past the wall's inner face and moves towards it. A block or wall
// piece stops with the objRadius internal error.
velm::Event<Velocity2> hitFixedWall(const Object& o);

// ---- Range echoes ----

// Where the centre of o lies as seen from position p with heading h (radians): the
// direction atan2 - h, relative to the heading and not brought into [-pi, pi), and the
// centre distance minus the offset r (metres; negative when the centre lies within r).
std::pair<Angle, Distance> sonarEcho(const Position2& p, Heading h, Distance r, const Object& o);

// `sonarEcho` with an argument in the fourth place that is not used.
template <class Unused>
std::pair<Angle, Distance> sonarEcho(const Position2& p, Heading h, Distance r, const Unused&, const Object& o)
{
    return sonarEcho(p, h, r, o);
}

// How far a ray from p in direction h (radians, any value) travels to the nearest inner
// face of the fixed outer walls, minus the offset d (metres); 1.0e100 - d when no wall
// lies ahead. Walls behind a position outside the world give negative distances, and the
// smallest one wins.
Distance sonarEchoFixedWall(const Position2& p, Distance d, Heading h);

// `sonarEchoFixedWall` with a fourth argument that is not used.
template <class Unused>
Distance sonarEchoFixedWall(const Position2& p, Distance d, Heading h, const Unused&)
{
    return sonarEchoFixedWall(p, d, h);
}

} // namespace kv
