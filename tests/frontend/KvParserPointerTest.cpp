// Tests of the pointer state of runSim's window input: pdsUpdate event by event.
#include "KvParser.h"
#include "ParserTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kv;
using kvtest::at;
using kvtest::describe;
using kvtest::leftDown;
using kvtest::leftUp;
using kvtest::moveTo;
using kvtest::rightDown;
using kvtest::rightUp;

// One event and the whole pointer state after it.
struct PointerStep {
    gfx::GraphicsEvent event;
    // The whole state expected after the event, not only what changed: a field the event leaves
    // alone repeats its earlier value, as the four rows after the left press at (1, 1) in the last
    // case repeat it.
    PDState after;
};

struct PointerCase {
    // Passed to SCOPED_TRACE so that a failure names its case.
    const char* what;
    // Applied in order, each state feeding the next event, so a row checks the state built by all
    // rows before it.
    std::vector<PointerStep> steps;
};

// Pixels at 60 per metre from the top-left corner: (300, 300) is (0, 0), (360, 240) is (1, 1).
const std::vector<PointerCase> pointerCases = {
    {"a press does not drag; a move drags from the press; the release ends the drag",
     {{leftDown(300, 300), {at(0, 0), at(0, 0), Vector2(0, 0), at(0, 0), {}, {}}},
      {moveTo(360, 300), {at(1, 0), at(0, 0), Vector2(1, 0), at(0, 0), {}, at(0, 0)}},
      {leftUp(420, 300), {at(2, 0), at(0, 0), Vector2(1, 0), {}, {}, {}}}}},
    {"a move without a button only moves the pointer; a release without a press clears nothing more",
     {{moveTo(360, 240), {at(1, 1), at(0, 0), Vector2(0, 0), {}, {}, {}}},
      {rightUp(420, 300), {at(2, 0), at(0, 0), Vector2(0, 0), {}, {}, {}}}}},
    {"the left button has priority while both are held",
     {{leftDown(300, 300), {at(0, 0), at(0, 0), Vector2(0, 0), at(0, 0), {}, {}}},
      {rightDown(360, 240), {at(1, 1), at(0, 0), Vector2(0, 0), at(0, 0), at(1, 1), {}}},
      {moveTo(420, 300), {at(2, 0), at(0, 0), Vector2(2, 0), at(0, 0), at(1, 1), at(0, 0)}}}},
    {"releasing the left button keeps the drag at its anchor until the next move re-anchors it at the right press",
     {{leftDown(300, 300), {at(0, 0), at(0, 0), Vector2(0, 0), at(0, 0), {}, {}}},
      {moveTo(360, 300), {at(1, 0), at(0, 0), Vector2(1, 0), at(0, 0), {}, at(0, 0)}},
      {rightDown(360, 240), {at(1, 1), at(0, 0), Vector2(1, 1), at(0, 0), at(1, 1), at(0, 0)}},
      {leftUp(420, 240), {at(2, 1), at(0, 0), Vector2(2, 1), {}, at(1, 1), at(0, 0)}},
      {moveTo(480, 180), {at(3, 2), at(1, 1), Vector2(2, 1), {}, at(1, 1), at(1, 1)}},
      {rightUp(540, 180), {at(4, 2), at(1, 1), Vector2(2, 1), {}, {}, {}}}}},
    {"a right drag",
     {{rightDown(360, 240), {at(1, 1), at(0, 0), Vector2(0, 0), {}, at(1, 1), {}}},
      {moveTo(300, 300), {at(0, 0), at(1, 1), Vector2(-1, -1), {}, at(1, 1), at(1, 1)}},
      {leftDown(240, 300), {at(-1, 0), at(1, 1), Vector2(-2, -1), at(-1, 0), at(1, 1), at(1, 1)}},
      {rightUp(240, 360), {at(-1, -1), at(1, 1), Vector2(-2, -2), at(-1, 0), {}, at(1, 1)}}}},
    {"keys, characters, resizes and closing leave the state alone",
     {{leftDown(360, 240), {at(1, 1), at(0, 0), Vector2(0, 0), at(1, 1), {}, {}}},
      {gfx::Char{'a'}, {at(1, 1), at(0, 0), Vector2(0, 0), at(1, 1), {}, {}}},
      {gfx::Key{65, true}, {at(1, 1), at(0, 0), Vector2(0, 0), at(1, 1), {}, {}}},
      {gfx::Resize{}, {at(1, 1), at(0, 0), Vector2(0, 0), at(1, 1), {}, {}}},
      {gfx::Closed{}, {at(1, 1), at(0, 0), Vector2(0, 0), at(1, 1), {}, {}}}}},
};

// Compares field by field so that a failure names the field that differs; the three optional
// positions are compared through their describe text, which gtest can print on failure.
void expectState(const PDState& actual, const PDState& expected)
{
    EXPECT_EQ(actual.pdsPos, expected.pdsPos);
    EXPECT_EQ(actual.pdsDragStartPos, expected.pdsDragStartPos);
    EXPECT_EQ(actual.pdsDragVec, expected.pdsDragVec);
    EXPECT_EQ(describe(actual.pdsLeft), describe(expected.pdsLeft));
    EXPECT_EQ(describe(actual.pdsRight), describe(expected.pdsRight));
    EXPECT_EQ(describe(actual.pdsDrag), describe(expected.pdsDrag));
}

// The fourth case traces the drag rules: moving from (0, 0) to (1, 0) with the left button held
// anchors the drag at the left press; the right press at (1, 1) and the left release at (2, 1)
// only stretch the vector to (1, 1) and (2, 1); the move to (3, 2) re-anchors at the right press
// (1, 1), so the vector stays (2, 1); the last release clears the presses and the anchor but keeps
// the vector.
TEST(KvParserPointer, PdsUpdateFollowsButtonsAndMotion)
{
    for (const PointerCase& c : pointerCases) {
        SCOPED_TRACE(c.what);
        // Each case restarts from initialPDState, so no case depends on another.
        PDState s = initialPDState;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("event " + std::to_string(i));
            // pdsUpdate returns the new state instead of changing s, so an event it ignores must
            // come back as the same state.
            s = pdsUpdate(s, c.steps[i].event);
            expectState(s, c.steps[i].after);
        }
    }
}

TEST(KvParserPointer, PositionsAreTheWorldPointsOfThePixelCorners)
{
    // (12, 588) is 288 pixels left of and below the pixel (300, 300), and 288 / 60 = 4.8 metres
    // each way.
    const PDState s = pdsUpdate(initialPDState, moveTo(12, 588));
    EXPECT_EQ(velm::point2X(s.pdsPos), -4.8);
    // The y value differs from -4.8 in the last bit while x does not, so these exact comparisons
    // pin the floating-point steps of the conversion; regrouping its arithmetic can break them.
    EXPECT_EQ(velm::point2Y(s.pdsPos), -4.800000000000001);
}

} // namespace
