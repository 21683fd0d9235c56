// KvObjectTemplate: the description of one object with which a world is given to the
// simulation.
//
// A world is an ordered list of templates: each holds what the start of a simulation
// needs of an object, namely its kind, its position and, for a robot, its id and start
// heading (any value; nothing normalises it here). The order matters to the users: robots
// get their identity-list keys in template order, and the soccer game's restart replaces
// the first `OTBall` of the list.
//
// `objectToOT` turns a simulated object back into a template, keeping kind, position and
// a robot's id and heading and dropping everything else (selection, box, robot type,
// properties, velocity); the soccer game restarts a world from these after a goal.
#pragma once

#include "KvObject.h"

#include <variant>

namespace kv {

enum class PlaceKind { Block, NSWall, EWWall, VWall, HWall, Ball };

// A template of a block, wall piece or ball; K tells which.
template <PlaceKind K>
struct OTPlace {
    Position2 otPos;  // centre, metres
};

// A template of a simbot; K tells the kind.
template <SimbotKind K>
struct OTSimbot {
    RobotId otRId;
    Position2 otPos;  // centre, metres
    Heading otHdng;   // start heading, radians, as given
};

using OTBlock = OTPlace<PlaceKind::Block>;
using OTNSWall = OTPlace<PlaceKind::NSWall>;
using OTEWWall = OTPlace<PlaceKind::EWWall>;
using OTVWall = OTPlace<PlaceKind::VWall>;  // the simulation builds the same piece as from OTNSWall
using OTHWall = OTPlace<PlaceKind::HWall>;  // the simulation builds the same piece as from OTEWWall
using OTSimbotA = OTSimbot<SimbotKind::A>;
using OTSimbotB = OTSimbot<SimbotKind::B>;
using OTBall = OTPlace<PlaceKind::Ball>;

// One object of a world description; the alternatives in tag order 0 to 7.
using ObjectTemplate = std::variant<OTBlock, OTNSWall, OTEWWall, OTVWall, OTHWall, OTSimbotA, OTSimbotB, OTBall>;

// The position; every template has one.
Position2 otPos(const ObjectTemplate& t);
// The robot id; other templates stop with
// "No match in record selector KvObjectTemplate.otRId".
RobotId otRId(const ObjectTemplate& t);
// The start heading; other templates stop with
// "No match in record selector KvObjectTemplate.otHdng".
Heading otHdng(const ObjectTemplate& t);

// The template of o: its kind (walls as OTNSWall and OTEWWall), its position and, for a
// simbot, its id and stored heading.
ObjectTemplate objectToOT(const Object& o);

} // namespace kv
