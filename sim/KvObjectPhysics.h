// KvObjectPhysics: how robots and balls move, what they bump into, and what their range
// finders see.
//
// The world simulation moves every robot by the motion of `simbotDynamics` and every ball
// by that of `ballDynamics`, once per sample; between steps it asks `hit` and
// `hitFixedWall` whether a robot or ball collides (a robot's bump, a ball's velocity
// change), and the robot perception builds every range reading from `sonarEcho` and
// `sonarEchoFixedWall`.
//
// The motion models are signal functions, each one hand-written node that carries the
// whole state of the model from sample to sample. The same steps are offered on plain
// state records (`SimbotMotionState`, `BallMotionState`), so that a signal function that
// embeds a motion (a robot's, a ball's) steps it without a node of its own. All
// integrators use the rectangle rule with the previous sample, so every position at a
// sample depends only on inputs of earlier samples: the world may compute all objects of
// a sample before their collisions of that sample.
// Collisions only change velocities; they never move objects. Nothing here guards against
// NaN or infinite values: they propagate, and a comparison with a NaN operand is false.
//
// Sections:
//   simbot motion: simbotDynamics, wheelCommand, headingOutOfRange, and the step on its
//                  state record (SimbotMotionState)
//   ball motion: ballDynamics, and the step on its state record (BallMotionState)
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
// velocity: the commands reach the speed and heading one sample late. The heading is
// brought back into [-pi, pi) by normalizeAngle at each sample where it leaves that
// range (never at the first sample), and integrated on from there. A bump at sample n
// restarts the motion at n + 1 from the position of n - 1, the heading of n and speed
// 0.0; the output of n itself is unchanged.
// One node per sample carries the whole state; it reads the input of sample n at the
// step of n + 1 (so the input may still be pending during its own step). An input that
// stops when read makes every later output stop with the same report.
velm::SF<SimbotDynamicsInput, SimbotMotion> simbotDynamics(Distance d, Acceleration accMax, Speed wsMax,
                                                            const Position2& p0, Heading h0, Speed v0);

// For the commands l and r at the current speed v: (acceleration, (left, right) wheel
// speeds). The commands are clamped to [-W, W], W = |wsMax|; the acceleration is accMax
// towards the mean of the clamped commands (bang-bang), zero only at exact equality, and
// -accMax for NaN; the wheel speeds are v -/+ half the clamped difference.
std::pair<Acceleration, WheelSpeeds> wheelCommand(Acceleration accMax, Speed wsMax, Speed l, Speed r, Speed v);

// True for h < -pi or h >= pi (false for NaN).
bool headingOutOfRange(Heading h);

// The constants of a robot's motion.
struct SimbotParameters {
    Distance d;           // wheel base, metres
    Acceleration accMax;  // m/s^2
    Speed wsMax;          // wheel-speed limit (its magnitude), m/s
};

// The motion of simbotDynamics since its last restart (the start or a bump), after its
// output of a sample.
struct SimbotCoreState {
    Position2 pS;               // start position
    Speed vS;                   // start speed, added to the speed sum at every sample
    double speedSum;            // m/s
    Acceleration acceleration;  // of the last commands
    Heading hT;                 // heading at the last wrap (or the start)
    double turnSum;             // radians turned since then
    AngularSpeed rate;          // rotation rate of the last commands, rad/s
    bool wasOutOfRange;         // headingOutOfRange of the last heading
    Velocity2 displacement;     // metres since the start position
    Velocity2 velocity;         // the velocity vector of the last output, m/s
    Position2 p;                // the last output: position,
    Heading h;                  // heading
    Speed v;                    // and speed
};

// simbotDynamics after its output of a sample.
struct SimbotMotionState {
    SimbotCoreState core;  // the running motion, its output included
    Position2 before;      // the position output of the sample before
};

// simbotDynamics at its first sample: the start values.
SimbotMotionState startSimbotMotion(const Position2& p0, Heading h0, Speed v0);

// The next sample, dt seconds later, of the motion m, whose last sample was given the
// commands `wheels` and the bump flag `bumped`.
SimbotMotionState stepSimbotMotion(const SimbotParameters& k, const SimbotMotionState& m, velm::TimeStep dt,
                                   const WheelSpeeds& wheels, bool bumped);

// The output of the motion's last sample: (position, heading, speed).
SimbotMotion simbotMotionOf(const SimbotMotionState& m);

// ---- Ball motion ----

// The motion of a ball from p0 with the velocity u0, slowed by friction (a deceleration
// c1 + c2 |v|^2 against the motion, forward Euler on the previous sample's velocity) and
// changed by the impulses of its input events, which count from their own sample on.
// Output (position, velocity). One node per sample carries the whole state; it reads its
// input in its own step (the velocity of a sample depends on that sample's impulse). An
// impulse event or payload that stops when read leaves that sample's position and stops
// its velocity and every later output with its report.
velm::SF<velm::Event<Velocity2>, std::pair<Position2, Velocity2>> ballDynamics(double c1, double c2,
                                                                               const Position2& p0,
                                                                               const Velocity2& u0);

// The constants of a ball's motion.
struct BallParameters {
    double c1;     // friction: the constant part of the deceleration, m/s^2
    double c2;     // friction: the part proportional to the speed squared, 1/m
    Position2 p0;  // start position
    Velocity2 u0;  // start velocity, m/s
};

// ballDynamics after its output of a sample.
struct BallMotionState {
    Velocity2 frictionSum;   // the integral of the friction, m/s
    Velocity2 impulseSum;    // the sum of the impulses, m/s
    Velocity2 friction;      // the friction of the last velocity, m/s^2
    Velocity2 displacement;  // metres since p0
    Position2 position;      // the last output: position
    Velocity2 velocity;      // and velocity
};

// ballDynamics at its first sample, on the impulse of that sample (NoEvent for none). The
// impulse's payload is read; a stop in it is thrown.
BallMotionState startBallMotion(const BallParameters& k, const velm::Event<Velocity2>& impulse);

// The next sample of the motion b, dt seconds later, on that sample's impulse.
BallMotionState stepBallMotion(const BallParameters& k, const BallMotionState& b, velm::TimeStep dt,
                               const velm::Event<Velocity2>& impulse);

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
