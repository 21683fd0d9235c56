/*
 * Checks how the simulator's objects are built, read, changed and compared. Robot constructors
 * normalise the heading, and every object keeps a stored bounding box. Setters that move or turn
 * an object recompute that box, while objSetSel keeps it. Readers stop with a failure message when
 * an object's kind lacks the field. Box predicates read the stored box rather than the position,
 * so blockWithBox can plant any box to probe them. The helpers pass headings through opaque, build
 * boxes from corner coordinates, and use sameBox so that a failure prints the box obtained.
 */
#include "KvObject.h"
#include "FailureMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using kv::BBox;
using kv::ObjClass;
using kv::Object;
using kv::Position2;
using kv::Velocity2;

// A literal, so that the cases compare against exactly this double; the normalisation cases expect
// it to come back as -pi bit for bit.
constexpr double pi = 3.141592653589793;
// Every comparison with it is false, which the equality, intersection and within cases rely on.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using testsupport::messageOf;

// Read through a volatile so that sin and cos of it are the C library's at run time.
double opaque(double x)
{
    volatile double v = x;
    return v;
}

// Arguments are lower-left x and y, then upper-right x and y; the helper does not reorder them.
// For example, box(0, 0, 1, 1) is the unit square.
BBox box(double llx, double lly, double urx, double ury) { return BBox{Position2(llx, lly), Position2(urx, ury)}; }

testing::AssertionResult sameBox(const BBox& got, const BBox& expected)
{
    // Uses BBox ==, so a box holding a NaN never matches, not even itself.
    if (got == expected)
        return testing::AssertionSuccess();
    // Prints only the box obtained; the case's label supplied with << names what was expected.
    return testing::AssertionFailure() << "got (" << velm::point2X(got.bbLL) << ", " << velm::point2Y(got.bbLL)
                                       << ") to (" << velm::point2X(got.bbUR) << ", " << velm::point2Y(got.bbUR) << ")";
}

const Position2 origin(0.0, 0.0);
const Velocity2 still(0.0, 0.0);

// A kind-B robot with the standard type text, id 1, unselected and still; only its position and
// heading vary.
Object simbotB(double x, double y, double heading)
{
    return kv::simbotB(kv::simbotBRType, 1, false, Position2(x, y), opaque(heading), still);
}

// A block whose stored box is b, whatever its position: what the box tests read.
Object blockWithBox(const BBox& b) { return kv::ObjBlock{false, origin, b}; }

// Taken together, the cases show that the stored heading lies in [-pi, pi): pi maps to -pi, and 7
// maps to 7 - 2 pi = 0.7168146928204138.
TEST(KvObject, SimbotConstructorsStoreTheNormalisedHeading)
{
    const struct {
        const char* what;
        double heading;
        double stored;
    } cases[] = {
        {"pi is stored as -pi", pi, -pi},
        {"-pi stays", -pi, -pi},
        {"zero stays", 0.0, 0.0},
        {"more than a turn", 7.0, 0.7168146928204138},
    };
    for (const auto& c : cases) {
        const Object a = kv::simbotA("SimbotA", 3, false, origin, opaque(c.heading), still);
        const Object b = kv::simbotB("SimbotB", 4, false, origin, opaque(c.heading), still);
        // EXPECT_EQ compares exactly, so the normalised value must match to the last bit.
        EXPECT_EQ(kv::objHdng(a), c.stored) << c.what;
        EXPECT_EQ(kv::objHdng(b), c.stored) << c.what;
        // Kind B's box depends on its heading, so the box stored at construction must equal one
        // recomputed from the normalised heading.
        EXPECT_TRUE(sameBox(kv::objBBox(b), kv::computeObjBBox(b))) << c.what;
    }
}

TEST(KvObject, ConstructorsFillInTheKindsProperties)
{
    const Object a = kv::simbotA("any text", 7, true, Position2(1.0, 2.0), 0.5, Velocity2(0.1, 0.2));
    EXPECT_EQ(kv::objRType(a), "any text");
    EXPECT_EQ(kv::objRId(a), 7);
    EXPECT_TRUE(kv::objSel(a));
    EXPECT_EQ(kv::objPos(a), Position2(1.0, 2.0));
    EXPECT_EQ(kv::objVel(a), Velocity2(0.1, 0.2));
    const kv::RPP rpp = kv::objRPP(a);
    // Both robot kinds get radius 0.25, 8 range finders and a maximum range of 2.0 m; the
    // perception tests build on these values.
    EXPECT_EQ(rpp.rppRadius, 0.25);
    EXPECT_EQ(rpp.rppRFN, 8);
    EXPECT_EQ(rpp.rppRFMaxRange, 2.0);
    EXPECT_EQ(kv::objRPP(simbotB(0, 0, 0)).rppRadius, 0.25);

    const Object ball = kv::ball(false, origin, Velocity2(1.0, -1.0));
    EXPECT_EQ(kv::objBPP(ball).bppRadius, 0.15);
    EXPECT_EQ(kv::objVel(ball), Velocity2(1.0, -1.0));

    // objRadius serves robots and balls alike; walls and blocks have no radius and stop with a
    // message.
    EXPECT_EQ(kv::objRadius(ball), 0.15);
    EXPECT_EQ(kv::objRadius(a), 0.25);
    EXPECT_EQ(kv::objRadius(simbotB(0, 0, 0)), 0.25);
}

// Each case checks the stored box and the freshly computed one against the same expectation. A
// block has a half-side of 0.25. A north-south wall is 0.1 wide and 1.0 tall, and an east-west
// wall is the same turned. Kind A is the square of its radius at any heading, and a ball is the
// square of 0.15.
TEST(KvObject, BoxesOfTheSquareKinds)
{
    const struct {
        const char* what;
        Object object;
        BBox expected;
    } cases[] = {
        {"block", kv::block(false, origin), box(-0.25, -0.25, 0.25, 0.25)},
        {"north-south wall", kv::nsWall(false, Position2(1.0, 0.0)), box(0.95, -0.5, 1.05, 0.5)},
        {"east-west wall", kv::ewWall(false, Position2(0.0, 1.0)), box(-0.5, 0.95, 0.5, 1.05)},
        {"kind-A simbot, whatever its heading", kv::simbotA("SimbotA", 1, false, origin, 1.0, still),
         box(-0.25, -0.25, 0.25, 0.25)},
        {"ball", kv::ball(false, origin, still), box(-0.15, -0.15, 0.15, 0.15)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(sameBox(kv::objBBox(c.object), c.expected)) << c.what;
        EXPECT_TRUE(sameBox(kv::computeObjBBox(c.object), c.expected)) << c.what;
    }
}

TEST(KvObject, KindBBoxIsTheBoxOfItsTriangle)
{
    // Each triangle corner lies 0.25 from the centre, at the heading and at the heading plus or
    // minus 2 pi / 3, so the two back corners sit r3 off the heading's line.
    const double r3 = std::sqrt(3.0) / 8.0;  // 0.2165...: 0.25 sin(2 pi / 3)
    const struct {
        const char* what;
        double heading;
        double llx, lly, urx, ury;
    } cases[] = {
        // Corners (0.25, 0), (-0.125, r3), (-0.125, -r3): narrower than the kind-A square.
        {"heading 0", 0.0, -0.125, -r3, 0.25, r3},
        // Corners (0.125, r3), (-0.25, ~0), (0.125, -r3).
        {"heading pi/3", pi / 3.0, -0.25, -r3, 0.125, r3},
        // Corners (0, 0.25), (-r3, -0.125), (r3, -0.125).
        {"heading pi/2", pi / 2.0, -r3, -0.125, r3, 0.25},
    };
    for (const auto& c : cases) {
        // The robot stands at (1, -2), so each expected offset is added to that centre. Sin and
        // cos of pi/3 and pi/2 are not exact, which is why the tolerance is 1e-15.
        const BBox b = kv::objBBox(simbotB(1.0, -2.0, c.heading));
        EXPECT_NEAR(velm::point2X(b.bbLL), 1.0 + c.llx, 1e-15) << c.what;
        EXPECT_NEAR(velm::point2Y(b.bbLL), -2.0 + c.lly, 1e-15) << c.what;
        EXPECT_NEAR(velm::point2X(b.bbUR), 1.0 + c.urx, 1e-15) << c.what;
        EXPECT_NEAR(velm::point2Y(b.bbUR), -2.0 + c.ury, 1e-15) << c.what;
    }
    // The corner straight ahead at heading 0 is exact: cos 0 = 1.
    EXPECT_EQ(velm::point2X(kv::objBBox(simbotB(0, 0, 0.0)).bbUR), 0.25);
}

// objSetSel leaves even an inconsistent stored box as it is. objSetPos and objSetPosRel rebuild it
// from the new position: a block moved to (1, 2) spans 0.75 to 1.25 and 1.75 to 2.25.
TEST(KvObject, SetSelKeepsTheStoredBoxWhileOtherSettersRecomputeIt)
{
    const BBox stale = box(9.0, 9.0, 9.5, 9.5);
    const Object odd = blockWithBox(stale);
    const Object selected = kv::objSetSel(odd, true);
    EXPECT_TRUE(kv::objSel(selected));
    EXPECT_TRUE(sameBox(kv::objBBox(selected), stale));

    EXPECT_TRUE(sameBox(kv::objBBox(kv::objSetPos(odd, Position2(1.0, 2.0))), box(0.75, 1.75, 1.25, 2.25)));
    // Even a zero displacement replaces the stale box with the one at the current position.
    EXPECT_TRUE(sameBox(kv::objBBox(kv::objSetPosRel(odd, still)), box(-0.25, -0.25, 0.25, 0.25)));

    const Object b = simbotB(0.0, 0.0, 0.0);
    // Turning kind B a quarter turn gives a different triangle box, the same one a robot built at
    // pi/2 has.
    const Object turned = kv::objSetHdng(b, opaque(pi / 2.0));
    EXPECT_FALSE(kv::objBBox(turned) == kv::objBBox(b));
    EXPECT_TRUE(sameBox(kv::objBBox(turned), kv::objBBox(simbotB(0.0, 0.0, pi / 2.0))));
    EXPECT_TRUE(sameBox(kv::objBBox(kv::objSetSel(turned, true)), kv::objBBox(turned)));

    const Object a = kv::simbotA("SimbotA", 1, false, origin, 0.0, still);
    // Kind A's box does not depend on heading, so turning it leaves the box equal.
    EXPECT_TRUE(sameBox(kv::objBBox(kv::objSetHdng(a, 2.0)), kv::objBBox(a)));
}

TEST(KvObject, SettersChangeOnlyTheirField)
{
    const Object b = kv::simbotB("SimbotB", 12, true, Position2(1.0, 2.0), 0.5, Velocity2(0.3, 0.4));
    // The displacement is added to the position: (1, 2) plus (0.5, -1) gives (1.5, 1.0).
    const Object moved = kv::objSetPosRel(b, Velocity2(0.5, -1.0));
    EXPECT_EQ(kv::objPos(moved), Position2(1.5, 1.0));
    EXPECT_TRUE(sameBox(kv::objBBox(kv::objSetPosRel(b, still)), kv::objBBox(b)));
    const Object turned = kv::objSetHdng(moved, opaque(pi));
    // objSetHdng normalises exactly as the constructors do, so pi is stored as -pi.
    EXPECT_EQ(kv::objHdng(turned), -pi);
    for (const Object& o : {moved, turned}) {
        EXPECT_EQ(kv::objRType(o), "SimbotB");
        EXPECT_EQ(kv::objRId(o), 12);
        EXPECT_TRUE(kv::objSel(o));
        EXPECT_EQ(kv::objVel(o), Velocity2(0.3, 0.4));
        EXPECT_EQ(kv::objClass(o), kv::ClsSimbotB);
    }
    EXPECT_EQ(kv::objHdng(moved), 0.5);
    // Moving a wall keeps its leaf class.
    EXPECT_EQ(kv::objClass(kv::objSetPos(kv::ewWall(false, origin), origin)), kv::ClsEWWall);
}

// messageOf captures the message each read stops with. Each record selector names itself in its
// message. objRadius reports an internal error for both walls and blocks, and objSetHdng on a kind
// without a heading gives the same record-update message for balls and walls.
TEST(KvObject, ReadingAFieldTheKindLacksStopsWithItsMessage)
{
    const Object block = kv::block(false, origin);
    const Object wall = kv::nsWall(false, origin);
    const Object ball = kv::ball(false, origin, still);
    const Object robot = simbotB(0, 0, 0);
    const struct {
        const char* what;
        std::function<void()> read;
        const char* message;
    } cases[] = {
        {"objRType of a block", [&] { (void)kv::objRType(block); }, "No match in record selector KvObject.objRType"},
        {"objRId of a ball", [&] { (void)kv::objRId(ball); }, "No match in record selector KvObject.objRId"},
        {"objRPP of a wall", [&] { (void)kv::objRPP(wall); }, "No match in record selector KvObject.objRPP"},
        {"objHdng of a ball", [&] { (void)kv::objHdng(ball); }, "No match in record selector KvObject.objHdng"},
        {"objVel of a block", [&] { (void)kv::objVel(block); }, "No match in record selector KvObject.objVel"},
        {"objBPP of a robot", [&] { (void)kv::objBPP(robot); }, "No match in record selector KvObject.objBPP"},
        {"objRadius of a wall", [&] { (void)kv::objRadius(wall); },
         "[internal error] KvSimulator.objRadius: Object does not have a radius."},
        {"objRadius of a block", [&] { (void)kv::objRadius(block); },
         "[internal error] KvSimulator.objRadius: Object does not have a radius."},
        {"objSetHdng of a ball", [&] { (void)kv::objSetHdng(ball, 1.0); }, "KvObject:407|record update"},
        {"objSetHdng of a wall", [&] { (void)kv::objSetHdng(wall, 1.0); }, "KvObject:407|record update"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageOf(c.read), c.message) << c.what;
}

// Equality compares the four coordinates with ==, so 0 equals -0 and a NaN box is unequal to
// itself; != is the exact negation.
TEST(KvObject, BoxEqualityComparesEveryCoordinateAndNaNEqualsNothing)
{
    const BBox b = box(1.0, 2.0, 3.0, 4.0);
    EXPECT_TRUE(b == box(1.0, 2.0, 3.0, 4.0));
    EXPECT_TRUE(box(0.0, 0.0, 0.0, 0.0) == box(-0.0, -0.0, -0.0, -0.0));
    for (const BBox& other : {box(9, 2, 3, 4), box(1, 9, 3, 4), box(1, 2, 9, 4), box(1, 2, 3, 9)}) {
        EXPECT_FALSE(b == other);
        EXPECT_TRUE(b != other);
    }
    const BBox withNaN = box(1.0, 2.0, 3.0, nan);
    EXPECT_FALSE(withNaN == withNaN);
    EXPECT_TRUE(withNaN != withNaN);
}

// Boxes are closed, so a shared edge or even a single shared corner counts as an intersection.
// std::nextafter(1.0, 2.0) is the least double above 1, so a one-ulp gap already separates the
// boxes. Every case is also tried with the arguments swapped, and as touches on blocks with those
// stored boxes.
TEST(KvObject, ClosedBoxesIntersectAtEdgesAndCorners)
{
    const BBox unit = box(0.0, 0.0, 1.0, 1.0);
    const struct {
        const char* what;
        BBox other;
        bool expected;
    } cases[] = {
        {"the same box", unit, true},
        {"inside", box(0.25, 0.25, 0.5, 0.5), true},
        {"around", box(-1, -1, 2, 2), true},
        {"one shared corner", box(1.0, 1.0, 2.0, 2.0), true},
        {"one shared corner, lower left", box(-1.0, -1.0, 0.0, 0.0), true},
        {"a shared edge", box(1.0, 0.0, 2.0, 1.0), true},
        {"one unit apart", box(2.0, 0.0, 3.0, 1.0), false},
        {"apart in y only", box(0.0, 1.5, 1.0, 2.0), false},
        {"apart below", box(0.0, -2.0, 1.0, -0.5), false},
        {"just past the corner", box(std::nextafter(1.0, 2.0), 1.0, 2.0, 2.0), false},
        {"a NaN bound", box(0.0, 0.0, 1.0, nan), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kv::intersects(unit, c.other), c.expected) << c.what;
        EXPECT_EQ(kv::intersects(c.other, unit), c.expected) << c.what << " (swapped)";
        EXPECT_EQ(kv::touches(blockWithBox(unit), blockWithBox(c.other)), c.expected) << c.what;
    }
}

// The border is inside, and a NaN coordinate is never within.
TEST(KvObject, WithinIncludesTheBorder)
{
    const BBox unit = box(0.0, 0.0, 1.0, 1.0);
    const struct {
        const char* what;
        Position2 p;
        bool expected;
    } cases[] = {
        {"lower-left corner", Position2(0.0, 0.0), true},
        {"upper-right corner", Position2(1.0, 1.0), true},
        {"on an edge", Position2(0.5, 1.0), true},
        {"inside", Position2(0.5, 0.5), true},
        {"left of it", Position2(-0.01, 0.5), false},
        {"above it", Position2(0.5, 1.01), false},
        {"NaN", Position2(nan, 0.5), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::within(c.p, unit), c.expected) << c.what;
}

// A stored box reaching 4.8 or -4.8 on either axis touches a fixed wall, while one stopping at
// 4.79 does not. Every other case keeps at least 4.3 m clear of both limits.
TEST(KvObject, TouchesFixedWallAtTheInnerFacesIncluded)
{
    const struct {
        const char* what;
        BBox stored;
        bool expected;
    } cases[] = {
        {"east face reached", box(4.5, 0.0, 4.8, 0.5), true},
        {"short of the east face", box(4.5, 0.0, 4.79, 0.5), false},
        {"west face", box(-4.8, 0.0, -4.5, 0.5), true},
        {"short of the west face", box(-4.79, 0.0, -4.5, 0.5), false},
        {"north face", box(0.0, 4.5, 0.5, 4.8), true},
        {"south face", box(0.0, -4.8, 0.5, -4.5), true},
        {"in the middle", box(-1.0, -1.0, 1.0, 1.0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::touchesFixedWall(blockWithBox(c.stored)), c.expected) << c.what;
    // The stored box is what counts, not the position.
    EXPECT_FALSE(kv::touchesFixedWall(kv::ObjBall{kv::ballBPP, false, Position2(4.9, 0.0), still, box(0, 0, 1, 1)}));
}

TEST(KvObject, SubclassTestFollowsTheClassTree)
{
    using enum ObjClass;
    const ObjClass all[] = {ClsObj,    ClsInanimate, ClsBlock,   ClsWall,    ClsNSWall, ClsEWWall,
                            ClsAnimate, ClsRobot,     ClsSimbotA, ClsSimbotB, ClsBall};
    // For each class, the classes it is a subclass of.
    const std::vector<std::vector<ObjClass>> above = {
        {ClsObj},
        {ClsObj, ClsInanimate},
        {ClsObj, ClsInanimate, ClsBlock},
        {ClsObj, ClsInanimate, ClsWall},
        {ClsObj, ClsInanimate, ClsWall, ClsNSWall},
        {ClsObj, ClsInanimate, ClsWall, ClsEWWall},
        {ClsObj, ClsAnimate},
        {ClsObj, ClsAnimate, ClsRobot},
        {ClsObj, ClsAnimate, ClsRobot, ClsSimbotA},
        {ClsObj, ClsAnimate, ClsRobot, ClsSimbotB},
        {ClsObj, ClsAnimate, ClsBall},
    };
    // Checks all 11 × 11 ordered pairs, so the test also confirms that siblings and descendants
    // are not counted as superclasses.
    for (std::size_t i = 0; i < std::size(all); ++i)
        for (const ObjClass c2 : all) {
            const bool expected = std::find(above[i].begin(), above[i].end(), c2) != above[i].end();
            EXPECT_EQ(kv::isSubclassOf(all[i], c2), expected)
                << "class " << static_cast<int>(all[i]) << " <: class " << static_cast<int>(c2);
        }
}

TEST(KvObject, ObjectsBelongToTheirKindsClassAndItsAncestors)
{
    const struct {
        const char* what;
        Object object;
        ObjClass cls;
    } cases[] = {
        {"block", kv::block(false, origin), kv::ClsBlock},
        {"north-south wall", kv::nsWall(false, origin), kv::ClsNSWall},
        {"east-west wall", kv::ewWall(false, origin), kv::ClsEWWall},
        {"kind-A simbot", kv::simbotA("SimbotA", 1, false, origin, 0.0, still), kv::ClsSimbotA},
        {"kind-B simbot", simbotB(0, 0, 0), kv::ClsSimbotB},
        {"ball", kv::ball(false, origin, still), kv::ClsBall},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::objClass(c.object), c.cls) << c.what;

    const Object wall = kv::nsWall(false, origin);
    // inClass holds for the object's own class and its ancestors, but not for a sibling such as
    // the east-west wall.
    EXPECT_TRUE(kv::inClass(wall, kv::ClsWall));
    EXPECT_TRUE(kv::inClass(wall, kv::ClsInanimate));
    EXPECT_FALSE(kv::inClass(wall, kv::ClsEWWall));
    EXPECT_TRUE(kv::inClass(kv::ball(false, origin, still), kv::ClsAnimate));
    EXPECT_FALSE(kv::inClass(kv::ball(false, origin, still), kv::ClsRobot));
}

TEST(KvObject, ForcingAnObjectReturnsItUnchanged)
{
    const std::vector<Object> objects = {kv::block(false, origin), simbotB(1, 2, 3)};
    // force returns a reference to its argument itself, for the whole vector and for one element
    // alike.
    EXPECT_EQ(&velm::force(objects), &objects);
    EXPECT_EQ(&velm::force(objects[1]), &objects[1]);
}

} // namespace
