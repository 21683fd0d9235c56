// Pictures of world objects: their trees, their drawing order, and their colours in a window.
#include "KvRenderObject.h"

#include "KvRenderFixedWalls.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

using kv::Object;
using kv::Position2;
using kv::Velocity2;

// Every moving object in these tests is built standing still.
const Velocity2 still(0.0, 0.0);

// Headings pass through here so that the renderer's cos and sin run at run time.
double opaque(double value)
{
    volatile double v = value;
    return v;
}

// Both helpers fix the object's name, pass the heading through opaque, give zero velocity and
// default to unselected.
Object simbotA(int id, double x, double y, double heading, bool sel = false)
{
    return kv::simbotA("SimbotA", id, sel, Position2(x, y), opaque(heading), still);
}

Object simbotB(int id, double x, double y, double heading, bool sel = false)
{
    return kv::simbotB("SimbotB", id, sel, Position2(x, y), opaque(heading), still);
}

constexpr double pi = std::numbers::pi;

// Picture parts as pictureText writes them; colours by name in the comments.
const std::string royalBlue = "65,105,225";
const std::string mediumVioletRed = "199,21,133";
const std::string mediumOrchid = "186,85,211";
const std::string seaGreen = "46,139,87";
const std::string goldenrod = "218,165,32";
const std::string navyBlue = "0,0,128";

// From the expected pictures, a world point (x, y) lands at pixel (300 + 60x, 300 - 60y). For
// example, the block at (-4.75, 1.25) spans x 0 to 30 and y 210 to 240, and the kind B robot at
// (2, -3) is centred on (420, 480).
TEST(KvRenderObject, EachKindIsDrawnAtItsPixelsInItsColours)
{
    const struct {
        // The label's left edge moves left as the text grows. With the body centre at x 300, the
        // edge is at 296 for "3", at 292 for "10" and "-5", and at 287 for "100". Its top is
        // always 7 above the centre.
        const char* what;
        // Kind A has a 15-pixel body and a 5-pixel nose centred on the rim in the heading's
        // direction: (315, 300) heading east and (300, 285) heading north. Kind B has a triangle
        // with its tip 15 ahead, its back 7.5 behind and its corners 13 either side, with the nose
        // centred on the tip.
        Object object;
        std::string picture;   // parts drawn last come first
    } cases[] = {
        {"kind A, id 3, at the centre heading east", simbotA(3, 0.0, 0.0, 0.0),
         "over[text(296,293)\"3\", brush(" + mediumOrchid + "){ellipse(310,305 320,295)}, brush(" + royalBlue +
             "){ellipse(285,315 315,285)}]"},
        {"kind A, id 10: the alternative body colour and a wider label", simbotA(10, 0.0, 0.0, 0.0),
         "over[text(292,293)\"10\", brush(" + mediumOrchid + "){ellipse(310,305 320,295)}, brush(" + mediumVioletRed +
             "){ellipse(285,315 315,285)}]"},
        // Heading pi is stored as -pi; the first and last vertices round 427.5 to 428.
        {"kind B, id 12, heading west", simbotB(12, 2.0, -3.0, pi),
         "over[text(412,473)\"12\", brush(" + navyBlue + "){ellipse(400,485 410,475)}, brush(" + goldenrod +
             "){polygon(428,493 405,480 428,467)}]"},
        // The back vertices round 52.5 to 52.
        {"kind B, id 1, heading east", simbotB(1, -4.0, 0.0, 0.0),
         "over[text(56,293)\"1\", brush(" + navyBlue + "){ellipse(70,305 80,295)}, brush(" + seaGreen +
             "){polygon(52,287 75,300 52,313)}]"},
        {"kind A heading north: the nose above the centre", simbotA(100, 0.0, 0.0, pi / 2),
         "over[text(287,293)\"100\", brush(" + mediumOrchid + "){ellipse(295,290 305,280)}, brush(" + mediumVioletRed +
             "){ellipse(285,315 315,285)}]"},
        {"a negative id is at most 9 and written with its sign", simbotA(-5, 0.0, 0.0, 0.0),
         "over[text(292,293)\"-5\", brush(" + mediumOrchid + "){ellipse(310,305 320,295)}, brush(" + royalBlue +
             "){ellipse(285,315 315,285)}]"},
        {"ball", kv::ball(false, Position2(0.0, 0.0), still), "over[brush(255,165,0){ellipse(291,309 309,291)}]"},
        {"block", kv::block(false, Position2(-4.75, 1.25)),
         "over[brush(189,183,107){polygon(0,240 0,210 30,210 30,240)}]"},
        {"north-south wall piece", kv::nsWall(false, Position2(1.0, -2.0)),
         "over[brush(112,128,144){polygon(357,450 357,390 363,390 363,450)}]"},
        {"east-west wall piece", kv::ewWall(false, Position2(-3.0, 3.0)),
         "over[brush(112,128,144){polygon(90,123 90,117 150,117 150,123)}]"},
        {"selected block: the dashed red outline on top", kv::block(true, Position2(-4.75, 1.25)),
         "over[pen(Dash,2,255,0,0){polyline(0,240 0,210 30,210 30,240 0,240)}, "
         "brush(189,183,107){polygon(0,240 0,210 30,210 30,240)}]"},
    };
    // Each failing case prints its description.
    for (const auto& c : cases)
        EXPECT_EQ(kvtest::pictureText(kv::renderObject(c.object)), c.picture) << c.what;
}

// drawnShapes lists shapes in drawing order, the reverse of pictureText. The outline is the body's
// bounding square, 285 to 315, closed by repeating its first corner, and it comes last so it
// covers everything else.
TEST(KvRenderObject, ASelectedSimbotIsDrawnBodyNoseLabelThenItsOutline)
{
    EXPECT_EQ(kvtest::drawnShapes(kv::renderObject(simbotA(3, 0.0, 0.0, 0.0, true))),
              (std::vector<std::string>{
                  "ellipse 285,315 315,285 in " + royalBlue,
                  "ellipse 310,305 320,295 in " + mediumOrchid,
                  "text 296,293 3",
                  "polyline 285,315 285,285 315,285 315,315 285,315 pen Dash,2,255,0,0",
              }));
}

TEST(KvRenderObject, IdsUpToNineTakeTheFirstBodyColour)
{
    // The body is the part drawn first.
    const struct {
        Object object;
        std::string body;
    } cases[] = {
        {simbotA(9, 0.0, 0.0, 0.0), "ellipse 285,315 315,285 in " + royalBlue},
        {simbotA(10, 0.0, 0.0, 0.0), "ellipse 285,315 315,285 in " + mediumVioletRed},
        {simbotB(9, -4.0, 0.0, 0.0), "polygon 52,287 75,300 52,313 in " + seaGreen},
        {simbotB(10, -4.0, 0.0, 0.0), "polygon 52,287 75,300 52,313 in " + goldenrod},
    };
    // Ids 9 and 10 sit either side of the colour change for both kinds. at(0) throws rather than
    // reading past the end if nothing is drawn.
    for (const auto& c : cases)
        EXPECT_EQ(kvtest::drawnShapes(kv::renderObject(c.object)).at(0), c.body);
}

TEST(KvRenderObject, ALabelFarOutsideTheWorldStaysAtTheEndOfThePixelRange)
{
    // The centre maps to the smallest pixel coordinates; moving the label further left and
    // up must not wrap around to the other end.
    const std::vector<std::string> shapes = kvtest::drawnShapes(kv::renderObject(simbotA(42, -1.0e300, 1.0e300, 0.0)));
    // An x of -1e300 and a y of 1e300 both map far below the int range, so both label coordinates
    // are expected at INT_MIN. Index 2 is the label, drawn after the body and the nose.
    const std::string smallest = std::to_string(std::numeric_limits<int>::min());
    EXPECT_EQ(shapes.at(2), "text " + smallest + "," + smallest + " 42");
}

TEST(KvRenderObject, TheFirstObjectOfAListEndsOnTop)
{
    // The block, listed last, is drawn first. The robot, listed first, is drawn last, with its
    // body, nose and label over the ball.
    const std::vector<Object> objects{simbotA(3, 0.0, 0.0, 0.0), kv::ball(false, Position2(0.0, 0.0), still),
                                      kv::block(false, Position2(-4.75, 1.25))};
    EXPECT_EQ(kvtest::drawnShapes(kv::renderObjects(objects)),
              (std::vector<std::string>{
                  "polygon 0,240 0,210 30,210 30,240 in 189,183,107",
                  "ellipse 291,309 309,291 in 255,165,0",
                  "ellipse 285,315 315,285 in " + royalBlue,
                  "ellipse 310,305 320,295 in " + mediumOrchid,
                  "text 296,293 3",
              }));
    // An empty list still gives an over node, with no parts.
    EXPECT_EQ(kvtest::pictureText(kv::renderObjects({})), "over[]");
}

TEST(KvRenderObject, RobotsAndABallShowTheirColoursInAWindow)
{
    const gfx::RGB background{0, 0, 0};
    // Heading east: the nose sits on the east rim, the label about the centre.
    const std::vector<Object> objects{
        simbotA(3, -2.0, 2.0, 0.0),    // centre (180, 180)
        simbotA(12, -2.0, -2.0, 0.0),  // centre (180, 420)
        simbotB(4, 2.0, 2.0, 0.0),     // centre (420, 180), triangle from x 412 to the nose at 435
        simbotB(11, 2.0, -2.0, 0.0),   // centre (420, 420)
        kv::ball(false, Position2(0.0, -2.0), still),   // centre (300, 420)
        kv::block(true, Position2(0.0, 3.0)),          // (285, 105) to (315, 135), outlined
    };
    const gfxtest::Snapshot shown =
        kvtest::showOnXvfb(gfx::overGraphics({kv::renderObjects(objects), kv::fixedWalls()}));
    ASSERT_EQ(shown.width, 600);
    ASSERT_EQ(shown.height, 600);

    // The sample points sit just inside or just outside shapes. x 170 is 10 left of a centre at
    // 180, inside the 15-pixel body but clear of the label. x 198 is past the body's rim at 195
    // but inside the nose, which reaches 200. x 160 is outside the body.
    const struct {
        const char* what;
        int x, y;
        gfx::RGB colour;
    } cases[] = {
        {"kind A body, left of its label", 170, 180, {65, 105, 225}},
        {"kind A nose, beyond the body", 198, 180, {186, 85, 211}},
        {"kind A, id 12: alternative body", 170, 420, {199, 21, 133}},
        {"kind B body, left of its label", 414, 180, {46, 139, 87}},
        {"kind B nose, beyond the triangle's tip", 438, 180, {0, 0, 128}},
        {"kind B, id 11: alternative body", 414, 420, {218, 165, 32}},
        {"ball centre", 300, 420, {255, 165, 0}},
        {"inside the block", 300, 120, {189, 183, 107}},
        {"between the objects", 300, 300, background},
        {"outside a kind A body", 160, 180, background},
        {"the fixed walls under everything", 5, 300, {85, 107, 47}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown.at(c.x, c.y), c.colour) << c.what;

    // The block's outline is dashed red along its top edge, y 105.
    int red = 0;
    // The top edge spans 31 pixels, 285 to 315. More than 10 red pixels shows the outline is
    // drawn, and fewer than 31 shows the gaps of the dash.
    for (int x = 285; x <= 315; ++x)
        red += shown.at(x, 105) == gfx::RGB{255, 0, 0};
    EXPECT_GT(red, 10);
    EXPECT_LT(red, 31);
}

} // namespace
