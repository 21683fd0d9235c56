// KvObject: the things that populate a simulated world, their boxes and their classes.
//
// An `Object` is a block, a north-south or east-west wall piece, a simbot of kind A or B,
// or a ball: a std::variant with the alternatives in that order. Objects are values; a
// setter returns a new object. Build them with the constructor functions (`block`,
// `nsWall`, `ewWall`, `simbotA`, `simbotB`, `ball`), which fill in the physical
// properties, normalise the heading into [-pi, pi) and compute the bounding box; read them
// with the selectors (`objPos`, `objHdng` ...). A selector of a field that the object's
// kind lacks stops the program with "No match in record selector KvObject.<field>".
//
// Sections:
//   constants of each kind
//   BBox and the alternatives of Object
//   constructor functions, setters, selectors, objRadius
//   boxes: computeObjBBox, intersects, touches, within, touchesFixedWall
//   classes: ObjClass, isSubclassOf (the subclass test <:), objClass, inClass
//   force of an object
#pragma once

#include "OrvekPhysicalDimensions.h"
#include "OrvekRobotIO.h"
#include "VelmForceable.h"

#include <string>
#include <variant>

namespace kv {

using orvek::Distance;
using orvek::Heading;
using orvek::Position2;
using orvek::RobotId;
using orvek::RobotType;
using orvek::Velocity2;

// ---- Constants of each kind (metres unless noted) ----

inline constexpr double blockSide = 0.5;      // side of a block
inline constexpr double nsWallXSide = 0.1;    // x extent of a north-south wall piece
inline constexpr double nsWallYSide = 1.0;    // y extent of a north-south wall piece
inline constexpr double ewWallXSide = 1.0;    // x extent of an east-west wall piece
inline constexpr double ewWallYSide = 0.1;    // y extent of an east-west wall piece

inline constexpr const char* simbotARType = "SimbotA";  // robot type name of kind A
inline constexpr double simbotADiam = 0.5;               // diameter of kind A
inline constexpr double simbotARadius = 0.25;            // radius of kind A
inline constexpr double simbotAAccMax = 0.2;             // maximum acceleration of kind A, m/s^2
inline constexpr double simbotAWSMax = 1.0;              // maximum wheel speed of kind A, m/s
inline constexpr int simbotARFN = 8;                     // number of range finders of kind A
inline constexpr double simbotARFMaxRange = 2.0;         // maximum range-finder range of kind A

inline constexpr const char* simbotBRType = "SimbotB";  // robot type name of kind B
inline constexpr double simbotBDiam = 0.5;               // diameter of kind B
inline constexpr double simbotBRadius = 0.25;            // radius of kind B
inline constexpr double simbotBAccMax = 0.5;             // maximum acceleration of kind B, m/s^2
inline constexpr double simbotBWSMax = 2.0;              // maximum wheel speed of kind B, m/s
inline constexpr int simbotBRFN = 8;                     // number of range finders of kind B
inline constexpr double simbotBRFMaxRange = 2.0;         // maximum range-finder range of kind B

inline constexpr double ballDiam = 0.3;     // diameter of a ball
inline constexpr double ballRadius = 0.15;  // radius of a ball

// Angle between the corners of a kind-B simbot's triangle, radians (2 pi / 3).
inline constexpr double simbotBTriangleAngle = 2.0943951023931953;

// ---- Records ----

// Robot physical properties.
struct RPP {
    Distance rppRadius;      // metres
    int rppRFN;              // number of range finders
    Distance rppRFMaxRange;  // maximum range-finder range, metres
};

// Ball physical properties.
struct BPP {
    Distance bppRadius;  // metres
};

// The robot properties of simbots of both kinds: (0.25, 8, 2.0).
inline constexpr RPP simbotRPP{simbotARadius, simbotARFN, simbotARFMaxRange};
// The properties of every ball: (0.15).
inline constexpr BPP ballBPP{ballRadius};

// An axis-aligned box, closed: it contains its border.
struct BBox {
    Position2 bbLL;  // lower-left corner: smallest x and y
    Position2 bbUR;  // upper-right corner: largest x and y
};

// Equal when bbLL x, bbLL y, bbUR x and bbUR y are equal, in that order; a box with a NaN
// coordinate equals no box, itself included. `!=` is the negation.
bool operator==(const BBox& a, const BBox& b);

// ---- Object ----

enum class ObstacleKind { Block, NSWall, EWWall };
enum class SimbotKind { A, B };

// A block or wall piece; K tells which.
template <ObstacleKind K>
struct ObjObstacle {
    bool objSel;        // selected (for an editor)
    Position2 objPos;   // centre, metres
    BBox objBBox;
};

// A simbot; K tells the kind.
template <SimbotKind K>
struct ObjSimbot {
    RobotType objRType;
    RobotId objRId;
    RPP objRPP;
    bool objSel;
    Position2 objPos;   // centre, metres
    Heading objHdng;    // radians, in [-pi, pi)
    Velocity2 objVel;   // metres per second
    BBox objBBox;
};

struct ObjBall {
    BPP objBPP;
    bool objSel;
    Position2 objPos;   // centre, metres
    Velocity2 objVel;   // metres per second
    BBox objBBox;
};

using ObjBlock = ObjObstacle<ObstacleKind::Block>;
using ObjNSWall = ObjObstacle<ObstacleKind::NSWall>;
using ObjEWWall = ObjObstacle<ObstacleKind::EWWall>;
using ObjSimbotA = ObjSimbot<SimbotKind::A>;
using ObjSimbotB = ObjSimbot<SimbotKind::B>;

// A world object; the alternatives in tag order 0 to 5.
using Object = std::variant<ObjBlock, ObjNSWall, ObjEWWall, ObjSimbotA, ObjSimbotB, ObjBall>;

// ---- Constructor functions: each computes the object's box ----

Object block(bool sel, const Position2& pos);
Object nsWall(bool sel, const Position2& pos);
Object ewWall(bool sel, const Position2& pos);
// A ball with the properties `ballBPP`.
Object ball(bool sel, const Position2& pos, const Velocity2& vel);
// A kind-A simbot with the properties `simbotRPP` and the heading normalised.
Object simbotA(const RobotType& rtype, RobotId rid, bool sel, const Position2& pos, Heading hdng, const Velocity2& vel);
// A kind-B simbot with the properties `simbotRPP` and the heading normalised.
Object simbotB(const RobotType& rtype, RobotId rid, bool sel, const Position2& pos, Heading hdng, const Velocity2& vel);

// ---- Setters: a new object of the same kind ----

// The selection flag replaced; the box is kept as it is, not recomputed.
Object objSetSel(const Object& o, bool sel);
// The position replaced; the box recomputed.
Object objSetPos(const Object& o, const Position2& pos);
// The position moved by d: (d.x + x, d.y + y); the box recomputed.
Object objSetPosRel(const Object& o, const velm::Vector2<double>& d);
// Simbots: the heading replaced by its normalised form, the box recomputed. Other kinds
// stop with "KvObject:407|record update".
Object objSetHdng(const Object& o, Heading hdng);

// ---- Selectors ----

bool objSel(const Object& o);
Position2 objPos(const Object& o);
BBox objBBox(const Object& o);
RobotType objRType(const Object& o);  // simbots only
RobotId objRId(const Object& o);      // simbots only
RPP objRPP(const Object& o);          // simbots only
Heading objHdng(const Object& o);     // simbots only
Velocity2 objVel(const Object& o);    // simbots and balls
BPP objBPP(const Object& o);          // balls only

// The radius of a simbot or ball; blocks and walls stop with
// "[internal error] KvSimulator.objRadius: Object does not have a radius.".
Distance objRadius(const Object& o);

// ---- Boxes ----

// The box of o from its kind, position and (kind B only) its stored heading. A kind-B
// simbot is a triangle with corners 0.25 m from its centre at h, h + 2pi/3, h - 2pi/3.
BBox computeObjBBox(const Object& o);
// True when the closed boxes share a point (touching edges or corners count).
bool intersects(const BBox& a, const BBox& b);
// `intersects` of the objects' stored boxes.
bool touches(const Object& o1, const Object& o2);
// True when p lies in the closed box.
bool within(const Position2& p, const BBox& b);
// True when o's stored box reaches an inner face of the fixed outer walls (+-4.8 m).
bool touchesFixedWall(const Object& o);

// ---- Classes ----

// The kinds of objects, a tree: ClsObj above ClsInanimate (ClsBlock, ClsWall with ClsNSWall
// and ClsEWWall) and ClsAnimate (ClsRobot with ClsSimbotA and ClsSimbotB, and ClsBall).
enum class ObjClass : std::uint8_t {
    ClsObj,
    ClsInanimate,
    ClsBlock,
    ClsWall,
    ClsNSWall,
    ClsEWWall,
    ClsAnimate,
    ClsRobot,
    ClsSimbotA,
    ClsSimbotB,
    ClsBall,
};
using enum ObjClass;

// The subclass test `<:`: c1 is c2 or lies below c2 in the tree.
bool isSubclassOf(ObjClass c1, ObjClass c2);
// The class of o's kind.
ObjClass objClass(const Object& o);
// isSubclassOf(objClass(o), c).
bool inClass(const Object& o, ObjClass c);

} // namespace kv

// An object is computed completely when it is made: forcing it has nothing left to do.
template <>
struct velm::Forceable<kv::Object> {
    static void force(const kv::Object&) {}
};
