// KvObjectPhysics: how robots and balls move, what they bump into, and what their range
// finders see.
//
// The world simulation builds one `simbotDynamics` per robot and one `ballDynamics` per
// ball and steps them once per sample; between steps it asks `hit` and `hitFixedWall`
// whether a robot or ball collides (a robot's bump, a ball's velocity change), and the
// robot perception builds every range reading from `sonarEcho` and `sonarEchoFixedWall`.
//
// Motion models are signal functions composed from the signal-function library (loop,
// integral, switches); every one of their outputs at a sample depends only on inputs of
// earlier samples, so the world may compute all objects of a sample before their
// collisions of that sample. Collisions only change velocities; they never move objects.
// Nothing here guards against NaN or infinite values: they propagate, and a comparison
// with a NaN operand is false.
//
// Sections:
//   collisions: hit, hitFixedWall
//   range echoes: sonarEcho, sonarEchoFixedWall
#pragma once

#include "KvObject.h"
#include "OrvekPhysicalDimensions.h"
#include "VelmEvent.h"

#include <utility>

namespace kv {

using orvek::Angle;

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
