// Tests of the event sources over runSim's window input, each fed through parseWinInput.
#include "KvParser.h"
#include "ParserTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kv;
using velm::Event;
using kvtest::at;
using kvtest::describe;
using kvtest::ev;
using kvtest::leftDown;
using kvtest::leftUp;
using kvtest::moveTo;
using kvtest::none;
using kvtest::rightDown;
using kvtest::rightUp;
using kvtest::run;
using kvtest::typed;

// The sources fed through parseWinInput.
template <class B>
std::vector<B> source(const velm::SF<SimInput, B>& sf, const std::vector<WindowInput>& inputs)
{
    // Feeds the SimInput that parseWinInput builds from the window inputs into sf; run gives one
    // output per input.
    return run(velm::andThen(parseWinInput(), sf), inputs);
}

// An absent event prints "-", so a list of texts shows at which samples an event occurred.
std::string describe(const Event<Position2>& e) { return e.occurs() ? describe(e.payload().get()) : "-"; }
std::string describe(const Event<velm::Unit>& e) { return e.occurs() ? "()" : "-"; }
std::string describe(const Event<Vector2>& e)
{
    if (!e.occurs())
        return "-";
    const Vector2 v = e.payload().get();
    // std::to_string prints six decimals, so (1, 0) reads <1.000000, 0.000000>, the format the
    // expectations below are written in.
    return "<" + std::to_string(velm::vector2X(v)) + ", " + std::to_string(velm::vector2Y(v)) + ">";
}

template <class E>
std::vector<std::string> describeAll(const std::vector<E>& es)
{
    // Works for any element type with a describe overload above.
    std::vector<std::string> d;
    for (const E& e : es)
        d.push_back(describe(e));
    return d;
}

using Texts = std::vector<std::string>;

// The press at sample 1 fires lbpPos and lbp once while lbDown stays true until the release; the
// move at sample 2 starts the drag, and the release at (2, 0) stops it with the vector (1, 0) of
// the move, not (2, 0).
TEST(KvParserSources, PressDragAndReleaseOfTheLeftButton)
{
    const std::vector<WindowInput> in = {none, ev(leftDown(300, 300)), ev(moveTo(360, 300)), none, ev(leftUp(420, 300)), none};
    EXPECT_EQ(describeAll(source(lbpPos(), in)), (Texts{"-", "(0.000000, 0.000000)", "-", "-", "-", "-"}));
    EXPECT_EQ(describeAll(source(lbp(), in)), (Texts{"-", "()", "-", "-", "-", "-"}));
    EXPECT_EQ(source(lbDown(), in), (std::vector<bool>{false, true, true, true, false, false}));
    EXPECT_EQ(describeAll(source(dragStart(), in)), (Texts{"-", "-", "()", "-", "-", "-"}));
    EXPECT_EQ(source(dragging(), in), (std::vector<bool>{false, false, true, true, false, false}));
    EXPECT_EQ(describeAll(source(dragStop(), in)), (Texts{"-", "-", "-", "-", "<1.000000, 0.000000>", "-"}));
    EXPECT_EQ(source(ptrPos(), in), (std::vector<Position2>{at(0, 0), at(0, 0), at(1, 0), at(1, 0), at(2, 0), at(2, 0)}));
    EXPECT_EQ(source(dragStartPos(), in).back(), at(0, 0));
    EXPECT_EQ(source(dragVec(), in).back(), Vector2(1, 0));
    EXPECT_EQ(describeAll(source(rbpPos(), in)), (Texts(6, "-")));
    EXPECT_EQ(source(rbDown(), in), (std::vector<bool>(6, false)));
}

TEST(KvParserSources, ARightPressDuringALeftDragLeavesTheDragGoing)
{
    const std::vector<WindowInput> in = {none, ev(leftDown(300, 300)), ev(moveTo(360, 300)), ev(rightDown(360, 240)),
                                      ev(rightUp(360, 240)), ev(leftUp(420, 300))};
    // The right press fires its events even while the left drag goes on.
    EXPECT_EQ(describeAll(source(rbpPos(), in)), (Texts{"-", "-", "-", "(1.000000, 1.000000)", "-", "-"}));
    EXPECT_EQ(describeAll(source(rbp(), in)), (Texts{"-", "-", "-", "()", "-", "-"}));
    EXPECT_EQ(source(rbDown(), in), (std::vector<bool>{false, false, false, true, false, false}));
    // dragging stays true through the right release at sample 4 because the left button is still
    // held.
    EXPECT_EQ(source(dragging(), in), (std::vector<bool>{false, false, true, true, true, false}));
    // The vector of the release step: the right release set it, the left one leaves it.
    EXPECT_EQ(describeAll(source(dragStop(), in)), (Texts{"-", "-", "-", "-", "-", "<1.000000, 1.000000>"}));
}

TEST(KvParserSources, NothingFiresAtTheFirstSample)
{
    // A button already held and a drag already going at the first sample give no event,
    // and neither does a command completed by the first event.
    EXPECT_EQ(describeAll(source(lbpPos(), {ev(leftDown(300, 300)), none})), (Texts{"-", "-"}));
    EXPECT_EQ(describeAll(source(rbp(), {ev(rightDown(300, 300)), none})), (Texts{"-", "-"}));
    // The first 'n' completes a command at sample 0 and is held back; the second, typed on a fresh
    // line, fires at sample 1.
    EXPECT_EQ(describeAll(source(command(), {typed('n'), typed('n')})), (Texts{"-", "CmdSelectNext"}));
    EXPECT_EQ(describeAll(source(dragStop(), {ev(leftUp(300, 300)), none})), (Texts{"-", "-"}));
    // cmdString is a value at every sample, not an event, so it shows "n" at the first sample too.
    EXPECT_EQ(source(cmdString(), {typed('n'), none}), (Texts{"n", "n"}));
}

TEST(KvParserSources, APressWhileTheButtonIsHeldGivesNoEvent)
{
    // The second press comes while the left button is already held, so only the first one fires.
    const std::vector<WindowInput> in = {none, ev(leftDown(300, 300)), ev(leftDown(360, 300))};
    EXPECT_EQ(describeAll(source(lbpPos(), in)), (Texts{"-", "(0.000000, 0.000000)", "-"}));
}

TEST(KvParserSources, WithoutPointerEventsThePositionsAreTheOrigin)
{
    // A typed key moves nothing; every position and the drag vector stay at the origin and no drag
    // begins.
    const std::vector<WindowInput> in = {none, typed('q'), none};
    EXPECT_EQ(source(ptrPos(), in), (std::vector<Position2>(3, at(0, 0))));
    EXPECT_EQ(source(dragStartPos(), in), (std::vector<Position2>(3, at(0, 0))));
    EXPECT_EQ(source(dragVec(), in), (std::vector<Vector2>(3, Vector2(0, 0))));
    EXPECT_EQ(describeAll(source(dragStart(), in)), (Texts(3, "-")));
}

} // namespace
