/*
 * Implements the constructors, setters, selectors, box geometry and class tree that the header
 * declares, each by visiting the Object variant and working on a copy of its alternative. Setters
 * that move or turn an object recompute its box through reboxed and boxOf, while objSetSel keeps
 * the stored box. A selector of a field that only some kinds have goes through select, which
 * chooses at compile time between reading the field and stopping with the record-selector message.
 * Boxes come from each kind's constants, and class tests climb the tree with parentOf.
 */
#include "KvObject.h"

#include "KvWorldGeometry.h"
#include "OrvekDiagnostics.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>
#include <utility>

namespace kv {

namespace {

using velm::point2X;
using velm::point2Y;

// The stop of a selector whose field the object's kind lacks.
[[noreturn]] void noMatch(const char* field)
{
    throw velm::Failure(std::string("No match in record selector KvObject.") + field);
}

// ---- Boxes of each kind ----

// The box from (x - hx, y - hy) to (x + hx, y + hy).
BBox boxAround(const Position2& p, double hx, double hy)
{
    const double x = point2X(p);
    const double y = point2Y(p);
    // Example: p = (1, 2) with hx = hy = 0.25 gives the box from (0.75, 1.75) to (1.25, 2.25).
    return BBox{Position2(x - hx, y - hy), Position2(x + hx, y + hy)};
}

template <ObstacleKind K>
BBox obstacleBox(const Position2& p)
{
    // K is fixed at compile time, so each instantiation keeps only its own branch, and the last
    // branch serves EWWall; a north-south piece at (0, 0) gets (-0.05, -0.5) to (0.05, 0.5).
    if constexpr (K == ObstacleKind::Block)
        return boxAround(p, blockSide / 2, blockSide / 2);
    else if constexpr (K == ObstacleKind::NSWall)
        return boxAround(p, nsWallXSide / 2, nsWallYSide / 2);
    else
        return boxAround(p, ewWallXSide / 2, ewWallYSide / 2);
}

// The box of the triangle with corners 0.25 m from p at the angles h, h + 2pi/3, h - 2pi/3.
BBox triangleBox(const Position2& p, Heading h)
{
    const double x = point2X(p);
    const double y = point2Y(p);
    // The box is the smallest and largest x and y of the three corners. With h = 0, the corners
    // lie at x + 0.25, x - 0.125, x - 0.125 and at y, y + 0.2165, y - 0.2165, giving (x - 0.125, y
    // - 0.2165) to (x + 0.25, y + 0.2165).
    const double angles[3] = {h, h + simbotBTriangleAngle, h - simbotBTriangleAngle};
    double xs[3];
    double ys[3];
    for (int i = 0; i < 3; ++i) {
        xs[i] = x + std::cos(angles[i]) * simbotBRadius;
        ys[i] = y + std::sin(angles[i]) * simbotBRadius;
    }
    return BBox{Position2(std::min({xs[0], xs[1], xs[2]}), std::min({ys[0], ys[1], ys[2]})),
                Position2(std::max({xs[0], xs[1], xs[2]}), std::max({ys[0], ys[1], ys[2]}))};
}

template <SimbotKind K>
BBox simbotBox(const Position2& p, Heading h)
{
    // Kind A is the square around its circle, so its box does not depend on the heading.
    if constexpr (K == SimbotKind::A)
        return boxAround(p, simbotARadius, simbotARadius);
    else
        return triangleBox(p, h);
}

BBox ballBox(const Position2& p) { return boxAround(p, ballRadius, ballRadius); }

// The box of each alternative from its own fields.
template <ObstacleKind K>
BBox boxOf(const ObjObstacle<K>& o)
{
    return obstacleBox<K>(o.objPos);
}

template <SimbotKind K>
BBox boxOf(const ObjSimbot<K>& o)
{
    return simbotBox<K>(o.objPos, o.objHdng);
}

BBox boxOf(const ObjBall& o) { return ballBox(o.objPos); }

// The alternative a with its box recomputed, as an Object.
template <class Alternative>
Object reboxed(Alternative a)
{
    // a is taken by value, so only this copy gets the new box and the caller's object is left as
    // it was.
    a.objBBox = boxOf(a);
    return a;
}

template <ObstacleKind K>
Object obstacle(bool sel, const Position2& pos)
{
    return ObjObstacle<K>{sel, pos, obstacleBox<K>(pos)};
}

template <SimbotKind K>
Object simbot(const RobotType& rtype, RobotId rid, bool sel, const Position2& pos, Heading hdng, const Velocity2& vel)
{
    // The heading is normalised before the box is computed, so the stored heading and the stored
    // box agree with what computeObjBBox gives later.
    const Heading h = orvek::normalizeHeading(hdng);
    return ObjSimbot<K>{rtype, rid, simbotRPP, sel, pos, h, vel, simbotBox<K>(pos, h)};
}

// ---- Selectors ----

// get(alternative) for the alternatives that have the field (get is then invocable on
// them), the record-selector stop for the others.
template <class R, class Get>
R select(const Object& o, const char* field, Get get)
{
    return std::visit(
        [&](const auto& a) -> R {
            // Each getter's trailing return type names the field, so for an alternative without
            // that field the call fails substitution and is_invocable is false. The noreturn
            // noMatch then ends that branch without a return.
            if constexpr (std::is_invocable_v<Get&, decltype(a)>)
                return get(a);
            else
                noMatch(field);
        },
        o);
}

// Specialised true for both simbot kinds; callers must pass the undecorated alternative type, as
// objSetHdng does with its by-value a and objRadius does after decay.
template <class T>
constexpr bool isSimbot = false;
template <SimbotKind K>
constexpr bool isSimbot<ObjSimbot<K>> = true;

} // namespace

// Exact double comparison, with no tolerance for rounding.
bool operator==(const BBox& a, const BBox& b) { return a.bbLL == b.bbLL && a.bbUR == b.bbUR; }

// ---- Constructor functions ----

Object block(bool sel, const Position2& pos) { return obstacle<ObstacleKind::Block>(sel, pos); }

Object nsWall(bool sel, const Position2& pos) { return obstacle<ObstacleKind::NSWall>(sel, pos); }

Object ewWall(bool sel, const Position2& pos) { return obstacle<ObstacleKind::EWWall>(sel, pos); }

Object ball(bool sel, const Position2& pos, const Velocity2& vel)
{
    return ObjBall{ballBPP, sel, pos, vel, ballBox(pos)};
}

Object simbotA(const RobotType& rtype, RobotId rid, bool sel, const Position2& pos, Heading hdng, const Velocity2& vel)
{
    return simbot<SimbotKind::A>(rtype, rid, sel, pos, hdng, vel);
}

Object simbotB(const RobotType& rtype, RobotId rid, bool sel, const Position2& pos, Heading hdng, const Velocity2& vel)
{
    return simbot<SimbotKind::B>(rtype, rid, sel, pos, hdng, vel);
}

// ---- Setters ----

Object objSetSel(const Object& o, bool sel)
{
    return std::visit(
        [sel](auto a) -> Object {
            a.objSel = sel;
            return a;
        },
        o);
}

Object objSetPos(const Object& o, const Position2& pos)
{
    return std::visit(
        [&pos](auto a) {
            a.objPos = pos;
            // The box is rebuilt from the new position and, for kind B, from the heading already
            // stored.
            return reboxed(std::move(a));
        },
        o);
}

Object objSetPosRel(const Object& o, const velm::Vector2<double>& d)
{
    return std::visit(
        [&d](auto a) {
            // Example: d = (1, -0.5) on an object at (2, 2) moves it to (3, 1.5).
            a.objPos = Position2(velm::vector2X(d) + point2X(a.objPos), velm::vector2Y(d) + point2Y(a.objPos));
            return reboxed(std::move(a));
        },
        o);
}

Object objSetHdng(const Object& o, Heading hdng)
{
    return std::visit(
        [hdng](auto a) -> Object {
            // Every branch must yield an Object, so the lambda's return type is fixed and
            // non-simbots leave by throwing.
            if constexpr (isSimbot<decltype(a)>) {
                a.objHdng = orvek::normalizeHeading(hdng);
                return reboxed(std::move(a));
            } else {
                throw velm::Failure("KvObject:407|record update");
            }
        },
        o);
}

// ---- Selectors ----

bool objSel(const Object& o)
{
    // Every alternative has objSel, objPos and objBBox, so these three visit directly without
    // select.
    return std::visit([](const auto& a) { return a.objSel; }, o);
}

Position2 objPos(const Object& o)
{
    return std::visit([](const auto& a) { return a.objPos; }, o);
}

BBox objBBox(const Object& o)
{
    return std::visit([](const auto& a) { return a.objBBox; }, o);
}

RobotType objRType(const Object& o)
{
    return select<RobotType>(o, "objRType", [](const auto& a) -> decltype(a.objRType) { return a.objRType; });
}

RobotId objRId(const Object& o)
{
    return select<RobotId>(o, "objRId", [](const auto& a) -> decltype(a.objRId) { return a.objRId; });
}

RPP objRPP(const Object& o)
{
    return select<RPP>(o, "objRPP", [](const auto& a) -> decltype(a.objRPP) { return a.objRPP; });
}

Heading objHdng(const Object& o)
{
    return select<Heading>(o, "objHdng", [](const auto& a) -> decltype(a.objHdng) { return a.objHdng; });
}

Velocity2 objVel(const Object& o)
{
    return select<Velocity2>(o, "objVel", [](const auto& a) -> decltype(a.objVel) { return a.objVel; });
}

BPP objBPP(const Object& o)
{
    return select<BPP>(o, "objBPP", [](const auto& a) -> decltype(a.objBPP) { return a.objBPP; });
}

Distance objRadius(const Object& o)
{
    return std::visit(
        [](const auto& a) -> Distance {
            using A = std::decay_t<decltype(a)>;
            // Simbots read rppRadius, which is 0.25 from simbotRPP, and balls read bppRadius, 0.15
            // from ballBPP.
            if constexpr (isSimbot<A>)
                return a.objRPP.rppRadius;
            else if constexpr (std::is_same_v<A, ObjBall>)
                return a.objBPP.bppRadius;
            else
                orvek::intErr("KvSimulator", "objRadius", "Object does not have a radius.");
        },
        o);
}

// ---- Boxes ----

BBox computeObjBBox(const Object& o)
{
    return std::visit([](const auto& a) { return boxOf(a); }, o);
}

bool intersects(const BBox& a, const BBox& b)
{
    // Both axes use closed comparisons, so boxes meeting only at an edge intersect; any NaN
    // coordinate makes a comparison false, and then no intersection is reported.
    return point2X(a.bbLL) <= point2X(b.bbUR) && point2X(a.bbUR) >= point2X(b.bbLL)
        && point2Y(a.bbLL) <= point2Y(b.bbUR) && point2Y(a.bbUR) >= point2Y(b.bbLL);
}

bool touches(const Object& o1, const Object& o2) { return intersects(objBBox(o1), objBBox(o2)); }

bool within(const Position2& p, const BBox& b)
{
    return point2X(b.bbLL) <= point2X(p) && point2X(p) <= point2X(b.bbUR)
        && point2Y(b.bbLL) <= point2Y(p) && point2Y(p) <= point2Y(b.bbUR);
}

bool touchesFixedWall(const Object& o)
{
    const BBox b = objBBox(o);
    // The comparisons include equality, so a box that just reaches a wall line counts as touching
    // it.
    return point2X(b.bbLL) <= worldWestWall || point2X(b.bbUR) >= worldEastWall
        || point2Y(b.bbLL) <= worldSouthWall || point2Y(b.bbUR) >= worldNorthWall;
}

// ---- Classes ----

namespace {

// The class above c in the tree; ClsObj (and any value outside the enumeration) has none
// and gives itself.
ObjClass parentOf(ObjClass c)
{
    // ClsObj breaks out and returns itself, and this fixed point is how isSubclassOf knows it has
    // reached the root.
    switch (c) {
    case ClsInanimate:
    case ClsAnimate:
        return ClsObj;
    case ClsBlock:
    case ClsWall:
        return ClsInanimate;
    case ClsNSWall:
    case ClsEWWall:
        return ClsWall;
    case ClsRobot:
    case ClsBall:
        return ClsAnimate;
    case ClsSimbotA:
    case ClsSimbotB:
        return ClsRobot;
    case ClsObj:
        break;
    }
    return c;
}

// There is one overload per alternative, which objClass's visit needs for every kind in the
// variant.
constexpr ObjClass classOf(const ObjBlock&) { return ClsBlock; }
constexpr ObjClass classOf(const ObjNSWall&) { return ClsNSWall; }
constexpr ObjClass classOf(const ObjEWWall&) { return ClsEWWall; }
constexpr ObjClass classOf(const ObjSimbotA&) { return ClsSimbotA; }
constexpr ObjClass classOf(const ObjSimbotB&) { return ClsSimbotB; }
constexpr ObjClass classOf(const ObjBall&) { return ClsBall; }

} // namespace

bool isSubclassOf(ObjClass c1, ObjClass c2)
{
    // Every class lies below ClsObj, so this returns true at once, even for values outside the
    // enumeration.
    if (c2 == ClsObj)
        return true;
    ObjClass c = c1;
    // The loop climbs until it meets c2 or the root. ClsSimbotB against ClsAnimate goes SimbotB,
    // Robot, Animate and gives true. ClsBall against ClsRobot goes Ball, Animate, Obj, where
    // parentOf returns Obj itself, and gives false.
    while (c != c2) {
        const ObjClass up = parentOf(c);
        if (up == c)
            return false;
        c = up;
    }
    return true;
}

ObjClass objClass(const Object& o)
{
    return std::visit([](const auto& a) { return classOf(a); }, o);
}

bool inClass(const Object& o, ObjClass c) { return isSubclassOf(objClass(o), c); }

} // namespace kv
