// Tests of the simulator entry runSim: the default world, the system signal function run
// headless over window inputs (typed commands and the pointer change nothing in the world),
// the picture, forcing, and the whole loop on a scripted window.
#include "OrvekValtimor.h"

#include "GfxScriptedWindow.h"
#include "KvAnimate.h"
#include "KvHeadless.h"
#include "WorldRun.h"
#include "KvRenderFixedWalls.h"
#include "KvRenderObject.h"
#include "RenderTestSupport.h"
#include "ObjectText.h"
#include "ParserTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kv;
using velm::Event;
using velm::point2X;
using velm::point2Y;

using testsupport::describe;

// A controller that drives on its wheels at (left, right) m/s and says `word` at every step.
SimbotController driving(double left, double right, const std::string& word)
{
    // Ignores the robot's properties. Every sample gives the same wheel speeds and a console event
    // holding the one word.
    return [=](const SimbotProperties&) {
        return velm::constant<SimbotInput>(SimbotOutput{DMDiff{left, right}, Event(std::vector<std::string>{word})});
    };
}

// In the default world, robot kind A runs this controller and prints "A", as the system test below
// checks.
const SimbotController cA = driving(0.4, 0.3, "A");
const SimbotController cB = driving(-0.2, 0.5, "B");

// A world in which robots drive into each other and a ball: collisions make a run sensitive
// to every step.
const std::vector<ObjectTemplate> busyWorld = {
    OTSimbotA{3, Position2(-1.0, 0.0), 0.0}, OTBall{Position2(0.0, 0.1)},
    OTSimbotB{7, Position2(1.0, 0.0), 3.0},  OTBlock{Position2(0.0, 2.0)},
};

using kvtest::ev;
using kvtest::none;
using kvtest::typed;

// The outputs of sf over the window inputs, one sample each, 0.05 s apart, each forced.
std::vector<RunSimOutput> run(const velm::SF<WindowInput, RunSimOutput>& sf, const std::vector<WindowInput>& inputs)
{
    // Forcing each output here makes a failed console-lines cell throw inside the test, at the
    // step that holds it.
    std::vector<RunSimOutput> outputs = kvtest::run(sf, inputs);
    for (const RunSimOutput& output : outputs)
        velm::force(output);
    return outputs;
}

std::vector<std::string> linesOf(const RunSimOutput& out) { return worldConsoleLines(out); }

// The default world holds exactly two robots, A then B, both with id 1, on the x axis 5 m apart.
TEST(RunSimDefaultWorld, TwoSimbotsFacingEachOther)
{
    const std::vector<ObjectTemplate>& world = defaultWorld();
    ASSERT_EQ(world.size(), 2u);
    const auto* a = std::get_if<OTSimbotA>(&world[0]);
    const auto* b = std::get_if<OTSimbotB>(&world[1]);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->otRId, 1);
    EXPECT_EQ(a->otPos, Position2(-2.5, 0.0));
    EXPECT_EQ(a->otHdng, 0.0);
    EXPECT_EQ(b->otRId, 1);
    EXPECT_EQ(b->otPos, Position2(2.5, 0.0));
    // A heading of minus pi points B back along the x axis, towards A.
    EXPECT_EQ(b->otHdng, -3.141592653589793);
}

TEST(RunSimSystem, TheDefaultWorldRunsEachKindWithItsController)
{
    // Two samples suffice: the first gives the starting objects and the second the console lines.
    const std::vector<RunSimOutput> out = run(runSimSystem(defaultWorld(), cA, cB), {none, none});
    EXPECT_EQ(describe(out[0].second.first),
              (std::vector<std::string>{"3 (-2.5, 0) id 1 h 0 v (0, 0)",
                                        "4 (2.5, 0) id 1 h -3.1415926535897931 v (-0, -0)"}));
    EXPECT_EQ(linesOf(out[1]), (std::vector<std::string>{"SimbotA.1: A", "SimbotB.1: B"}));
    // The command line starts empty.
    EXPECT_EQ(out[0].first, "");
}

TEST(RunSimSystem, TypedCommandsAndThePointerChangeNothingInTheWorld)
{
    struct Row {
        const char* what;
        std::vector<WindowInput> inputs;
        std::vector<std::string> texts;  // the command line at every step
    };
    // Each row pairs the inputs with the command line after each step. '.' expands a typed prefix,
    // so "sa" becomes "save" and "r" becomes "run". typed(13) is Enter, and the line still reads
    // the same at that step.
    const std::vector<Row> rows = {
        {"no input", std::vector<WindowInput>(8, none), std::vector<std::string>(8, "")},
        {"commands of every mode",
         {typed('r'), typed('.'), typed('f'), none, typed('r'), typed('e'), typed('.'), typed('c'), typed('b')},
         {"r", "run", "f", "f", "r", "e", "edit", "c", "cb"}},
        {"a file name and a bearing",
         {none, typed('s'), typed('a'), typed('.'), typed('x'), typed(13), typed('t'), typed('t'), typed('9'), typed(13)},
         {"", "s", "sa", "save", "save x", "save x", "t", "tt", "tt 9", "tt 9"}},
        {"clicks and drags",
         {ev(gfx::Button{{300, 300}, true, true}), ev(gfx::MouseMove{{360, 300}}), ev(gfx::Button{{360, 240}, false, true}),
          ev(gfx::Button{{420, 300}, true, false}), ev(gfx::MouseMove{{100, 100}}), ev(gfx::Button{{0, 0}, false, false}),
          ev(gfx::Key{65, true}), ev(gfx::Resize{})},
         std::vector<std::string>(8, "")},
    };
    // This is the reference run without any window input. Its 10 samples at 0.05 s cover the
    // longest row, which has 10 inputs.
    const std::vector<WorldSample> alone = runWorld(simWorldCore<int>(busyWorld, cA, cB), 0.05, 10);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<RunSimOutput> out = run(runSimSystem(busyWorld, cA, cB), row.inputs);
        ASSERT_EQ(out.size(), row.texts.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].first, row.texts[i]) << "step " << i;
            // The objects must match the reference run at the same step, so typed input or the
            // pointer changing the world would break equality here.
            EXPECT_EQ(describe(out[i].second.first), describe(alone[i].objects)) << "step " << i;
            // A reference step with no console event counts as no lines.
            EXPECT_EQ(linesOf(out[i]), alone[i].consoleLines.value_or(std::vector<std::string>{})) << "step " << i;
        }
    }
}

TEST(RunSimSystem, TheWorldMoves)
{
    // Guards the test above: the robots of the busy world do move, so equal objects mean
    // the same run.
    const std::vector<RunSimOutput> out = run(runSimSystem(busyWorld, cA, cB), std::vector<WindowInput>(6, none));
    // If the world stood still, the equality test above would pass even when window input altered
    // the run, so the first and sixth samples must differ.
    EXPECT_NE(describe(out[0].second.first), describe(out[5].second.first));
}

TEST(RunSimPicture, WallsThenTheCommandLineThenTheObjects)
{
    const std::vector<Object> objects{simbotA(simbotARType, 3, false, Position2(-1.0, 0.0), 0.0, Velocity2(0.0, 0.0)),
                                      ball(false, Position2(0.0, 0.0), Velocity2(0.0, 0.0))};
    struct Row {
        const char* what;
        std::string text;
    };
    for (const Row& row : std::vector<Row>{{"a command line", "select w"}, {"an empty line", ""}}) {
        // The console event holds a line, yet the expected picture below has no text for it:
        // console lines are printed, not drawn.
        const RunSimOutput out{row.text, WorldOutput{objects, Event(ConsoleLines{"SimbotA.3: x"})}};
        std::vector<std::string> expected = kvtest::drawnShapes(fixedWalls());
        // An empty command line is still drawn, as the text "text 0,0 " with nothing after the
        // space.
        expected.push_back("text 0,0 " + row.text);
        for (const std::string& shape : kvtest::drawnShapes(renderObjects(objects)))
            expected.push_back(shape);
        EXPECT_EQ(kvtest::drawnShapes(runSimPicture(out)), expected) << row.what;
    }
}

TEST(RunSimForce, ForcingComputesTheConsoleLines)
{
    // Reading this cell fails with the message "broken line".
    const auto pending = velm::Cell<ConsoleLines>::failed(velm::Failure("broken line"));
    const RunSimOutput out{"n", WorldOutput{{}, Event(pending)}};
    try {
        // Forcing must rethrow that failure; reaching the next line means it returned instead.
        forceRunSimOutput(out);
        ADD_FAILURE() << "did not stop";
    } catch (const velm::Failure& failure) {
        EXPECT_EQ(failure.message(), "broken line");
    }
    const RunSimOutput fine{"quit", WorldOutput{{}, Event(ConsoleLines{"x"})}};
    // Forcing gives back a reference to the very output it was handed.
    EXPECT_EQ(&forceRunSimOutput(fine), &fine);
}

TEST(RunSimWindow, TheTypedLineIsDrawnAndTheLinesPrintedUntilTheWindowCloses)
{
    // One event per step, 100 ms apart: every step after the first redraws.
    gfx::ScriptedWindow window;
    window.setClockReadings({0, 100, 200, 300, 400});
    window.queueEvent(gfx::Char{'q'}).queueEvent(gfx::Char{'u'}).queueEvent(gfx::Char{'x'}).queueEvent(gfx::Char{'n'});
    window.queueEvent(gfx::Closed{});
    std::ostringstream console;
    animateOn<RunSimOutput>(window, forceRunSimOutput, 20.0, runSimPicture, worldConsoleLines<std::string>,
                            runSimSystem(defaultWorld(), cA, cB), console);
    EXPECT_TRUE(window.isClosed());
    std::vector<std::string> texts;
    for (const gfx::Graphic& picture : window.pictures())
        for (const std::string& shape : kvtest::drawnShapes(picture))
            if (shape.rfind("text 0,0 ", 0) == 0)  // robots show their ids as texts elsewhere
                texts.push_back(shape);
    // By these pictures, "qu" is followed by an empty line after 'x', and the last two pictures
    // both show "n".
    EXPECT_EQ(texts, (std::vector<std::string>{"text 0,0 qu", "text 0,0 ", "text 0,0 n", "text 0,0 n"}));
    std::string expectedConsole;
    // Five steps, each printing both robots' lines once, give ten console lines in all.
    for (int step = 0; step < 5; ++step)
        expectedConsole += "SimbotA.1: A\nSimbotB.1: B\n";
    EXPECT_EQ(console.str(), expectedConsole);
}

} // namespace
