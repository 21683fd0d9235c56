// The animation loop on a scripted window (events, ticks and clock readings played back),
// and `animate` as a program on a private Xvfb.
#include "KvAnimate.h"

#include "GfxScriptedWindow.h"
#include "RenderTestSupport.h"
#include "VelmBasic.h"
#include "XServerHelper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// ProbeProcess copies the test's environment from this array, so the probe sees the same variables
// except DISPLAY.
extern char** environ;

namespace {

using gfx::GraphicsEvent;
using kv::WindowInput;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The recorded output of one step: the step's local time (seconds) and its input.
using StepSample = std::pair<velm::Time, WindowInput>;

// Turns an event into short text so that expectations compare plain strings; no event gives
// "none". Numbers go through std::to_string, so Char 'a' prints as "Char 97".
std::string describe(const std::optional<GraphicsEvent>& event)
{
    if (!event)
        return "none";
    // std::visit needs an overload for every alternative of GraphicsEvent, so adding a kind of
    // event without adding its line here stops the build.
    struct Describe {
        std::string operator()(const gfx::Char& c) const { return "Char " + std::to_string(c.ch); }
        std::string operator()(const gfx::Key& k) const
        {
            return "Key " + std::to_string(k.key) + (k.isDown ? " down" : " up");
        }
        std::string operator()(const gfx::Button& b) const
        {
            return "Button " + std::to_string(b.pt.x) + "," + std::to_string(b.pt.y) + (b.isLeft ? " left" : " right") +
                   (b.isDown ? " down" : " up");
        }
        std::string operator()(const gfx::MouseMove& m) const
        {
            return "MouseMove " + std::to_string(m.pt.x) + "," + std::to_string(m.pt.y);
        }
        std::string operator()(const gfx::Resize&) const { return "Resize"; }
        std::string operator()(const gfx::Closed&) const { return "Closed"; }
    };
    return std::visit(Describe{}, *event);
}

std::string describe(const WindowInput& input)
{
    // Maps an input with no occurrence to an empty optional, so both overloads print "none" the
    // same way.
    return describe(input.occurs() ? std::optional<GraphicsEvent>(input.payload().get()) : std::nullopt);
}

std::string timeText(velm::Time t)
{
    char text[40];
    // 17 significant digits are enough to give every distinct double distinct text, so console
    // lines pin a step's time exactly. Forty bytes hold the longest such form, for example
    // "-1.2345678901234567e-308".
    std::snprintf(text, sizeof text, "%.17g", t);
    return text;
}

// The console lines of a step: its time and its input.
std::vector<std::string> stepLines(const StepSample& sample)
{
    return {"t " + timeText(sample.first), "in " + describe(sample.second)};
}

// The picture carries only the step's time, so a recorded picture can be matched to the step whose
// output produced it.
gfx::Graphic stepPicture(const StepSample& sample) { return gfx::text({0, 0}, "t " + timeText(sample.first)); }

// A console stream that remembers what had been written when it was last flushed.
class FlushRecordingBuffer final : public std::stringbuf {
public:
    const std::string& flushed() const { return flushed_; }

protected:
    // std::ostream::flush reaches here through pubsync, so flushed_ holds the whole text written
    // up to the latest flush. Returning 0 reports success; a nonzero result would set badbit on
    // the stream.
    int sync() override
    {
        flushed_ = str();
        return 0;
    }

private:
    std::string flushed_;
};

// Which of the caller's functions fails, at the step whose input is Char '!'.
enum class FailingPart { None, SystemSF, Force, Render, ConsoleText };

constexpr gfx::Char failTrigger{'!'};

// A loop that has not stopped after this many steps has gone wrong; the run stops it.
constexpr std::size_t runawaySteps = 100000;

// What one run of the loop did.
struct LoopRun {
    std::vector<StepSample> steps;              // every step forced, in order
    std::vector<std::string> flushedAtStep;     // console text flushed when each step was forced
    std::vector<std::size_t> renderedSteps;     // the steps whose picture was rendered
    std::vector<std::size_t> callsAtStepEnd;    // window calls made when each step's lines were asked for
    std::string console;                        // everything written
    std::string flushed;                        // everything flushed
    std::optional<std::string> failure;         // the message of the failure that stopped it
};

// Fails only when the step carries the trigger and this part is the one chosen, with the message
// "KvAnimateTest.<name>: Failed on purpose." that failureCases expect.
void failIf(bool fails, FailingPart part, FailingPart failing, const char* name)
{
    if (fails && part == failing)
        velm::usrErr("KvAnimateTest", name, "Failed on purpose.");
}

bool isTrigger(const WindowInput& input)
{
    // Only an occurring Char '!' matches, so steps with no event never fail.
    return input.occurs() && input.payload().get() == GraphicsEvent(failTrigger);
}

// Runs the loop on the window over a system signal function that outputs each step's
// local time and input.
LoopRun runLoop(gfx::ScriptedWindow& window, double frameRate = 20.0, FailingPart failing = FailingPart::None)
{
    // The lambdas below capture run and buffer by reference; both outlive the loop because
    // animateOn returns before this function does.
    LoopRun run;
    FlushRecordingBuffer buffer;
    // The stream is declared after its buffer, so it is destroyed first and never flushes into a
    // destroyed buffer.
    std::ostream console(&buffer);
    // fanout pairs the step's local time with the input, which is why each step's output is a
    // StepSample. The arr stage passes the input through unchanged unless it is chosen to fail.
    const auto systemSF = velm::fanout(velm::localTime<WindowInput>(), velm::arr([failing](const WindowInput& in) {
                                           failIf(isTrigger(in), FailingPart::SystemSF, failing, "systemSF");
                                           return in;
                                       }));
    const auto force = [&](const StepSample& sample) {
        // After 100000 recorded steps the loop ends as a failure instead of hanging when the
        // script never delivers Closed.
        if (run.steps.size() == runawaySteps)
            velm::usrErr("KvAnimateTest", "force", "The loop did not stop.");
        run.steps.push_back(sample);
        // Taken before this step's lines are asked for, so it shows what earlier steps had flushed
        // when this step was forced.
        run.flushedAtStep.push_back(buffer.flushed());
        failIf(isTrigger(sample.second), FailingPart::Force, failing, "force");
        return sample;
    };
    const auto render = [&](const StepSample& sample) {
        // The index is that of the most recently forced step, which makes renderedSteps assume
        // render follows force within a step.
        run.renderedSteps.push_back(run.steps.size() - 1);
        failIf(isTrigger(sample.second), FailingPart::Render, failing, "render");
        return stepPicture(sample);
    };
    const auto consoleText = [&](const StepSample& sample) {
        // The call count at this moment marks where the step ends in the window's call log;
        // callsPerStep splits the log at these marks.
        run.callsAtStepEnd.push_back(window.calls().size());
        failIf(isTrigger(sample.second), FailingPart::ConsoleText, failing, "consoleText");
        return stepLines(sample);
    };
    // Only velm::Failure is turned into run.failure; any other exception leaves runLoop and fails
    // the test.
    try {
        kv::animateOn<StepSample>(window, force, frameRate, render, consoleText, systemSF, console);
    } catch (const velm::Failure& failure) {
        run.failure = failure.message();
    }
    // Read after the loop has ended, normally or by failure, so both fields show the final state.
    run.console = buffer.str();
    run.flushed = buffer.flushed();
    return run;
}

// Joins the lines of the first count steps, each ending in a newline; count 0 gives an empty
// string. count must not exceed steps.size().
std::string linesOf(const std::vector<StepSample>& steps, std::size_t count)
{
    std::string text;
    for (std::size_t k = 0; k < count; ++k)
        for (const std::string& line : stepLines(steps[k]))
            text += line + "\n";
    return text;
}

// Every forced step wrote its lines, and they had been flushed before the next step.
void expectEveryStepPrintedAndFlushed(const LoopRun& run, std::size_t printedSteps)
{
    // printedSteps lets a caller check fewer steps than were forced.
    EXPECT_EQ(run.console, linesOf(run.steps, printedSteps));
    EXPECT_EQ(run.flushed, run.console);
    // Step k must see exactly the lines of steps 0 to k-1 already flushed; step 0 sees the empty
    // string.
    for (std::size_t k = 0; k < run.steps.size(); ++k)
        EXPECT_EQ(run.flushedAtStep[k], linesOf(run.steps, k)) << "before step " << k;
}

// What the loop did with the window at one step: sense, then actuate up to the console
// lines.
struct StepCalls {
    int clockReads = 0;
    int ticks = 0;
    int pictures = 0;
};

// Step k owns the calls from the previous step's mark up to its own mark. Calls after the last
// mark, such as the closing Close, belong to no step.
std::vector<StepCalls> callsPerStep(const gfx::ScriptedWindow& window, const LoopRun& run)
{
    using Kind = gfx::ScriptedWindow::CallKind;
    std::vector<StepCalls> steps;
    std::size_t next = 0;
    for (std::size_t end : run.callsAtStepEnd) {
        // emplace_back returns a reference to the new element (C++17), so the counts below go
        // straight into the vector.
        StepCalls& step = steps.emplace_back();
        for (; next < end; ++next) {
            const Kind kind = window.calls()[next].kind;
            // A bool adds as 0 or 1, so each line counts only its own kind of call.
            step.clockReads += kind == Kind::Time;
            step.ticks += kind == Kind::Tick;
            step.pictures += kind == Kind::Picture;
        }
    }
    return steps;
}

std::vector<std::string> inputsOf(const LoopRun& run)
{
    std::vector<std::string> inputs;
    for (const StepSample& step : run.steps)
        inputs.push_back(describe(step.second));
    return inputs;
}

// ---------------------------------------------------------------------------------------
// Window events to input samples

struct TimedEvent {
    std::uint64_t tick;   // queued when this tick fires (the first tick is 1)
    GraphicsEvent event;
};

struct EventCase {
    const char* what;
    std::vector<TimedEvent> script;
    std::vector<std::string> inputs;   // per step, the first (init) included
    std::vector<int> ticks;            // tick waits per step
};

// Each case scripts events by tick and gives the expected input and tick waits per step, init
// first. In the second case, five MouseMoves queued together reach a single step as the last one,
// 5,5, and the Char that follows needs no tick wait. In the "Closed taken by the init action" case
// the first Closed goes to the init step and the loop runs on until the Closed at tick 3.
const std::vector<EventCase> eventCases = {
    {"a step without an event gets NoEvent, so does the step after an event",
     {{2, gfx::Char{'a'}}, {4, gfx::Closed{}}},
     {"none", "Char 97", "none", "Closed"},
     {1, 1, 1, 1}},
    {"five MouseMoves then a Char: the fifth after six tick waits, the Char next without one",
     {{2, gfx::MouseMove{{1, 1}}},
      {2, gfx::MouseMove{{2, 2}}},
      {2, gfx::MouseMove{{3, 3}}},
      {2, gfx::MouseMove{{4, 4}}},
      {2, gfx::MouseMove{{5, 5}}},
      {2, gfx::Char{'c'}},
      {8, gfx::Closed{}}},
     {"none", "MouseMove 5,5", "Char 99", "Closed"},
     {1, 6, 0, 1}},
    {"a held-back event comes before the events queued after it",
     {{2, gfx::MouseMove{{7, 7}}}, {3, gfx::Char{'x'}}, {3, gfx::Key{65, true}}, {5, gfx::Closed{}}},
     {"none", "MouseMove 7,7", "Char 120", "Key 65 down", "Closed"},
     {1, 2, 0, 1, 1}},
    {"a run of MouseMoves ends at an empty queue",
     {{2, gfx::MouseMove{{1, 2}}}, {2, gfx::MouseMove{{3, 4}}}, {5, gfx::Closed{}}},
     {"none", "MouseMove 3,4", "Closed"},
     {1, 3, 1}},
    {"Closed held back after a MouseMove ends the loop at the next step",
     {{2, gfx::MouseMove{{1, 1}}}, {2, gfx::Closed{}}},
     {"none", "MouseMove 1,1", "Closed"},
     {1, 2, 0}},
    {"Closed taken by the init action does not stop the loop",
     {{1, gfx::Closed{}}, {3, gfx::Closed{}}},
     {"Closed", "none", "Closed"},
     {1, 1, 1}},
    {"events of every kind pass unchanged",
     {{1, gfx::Button{{3, 4}, true, true}}, {2, gfx::Resize{}}, {3, gfx::Key{0xff51, false}},
      {4, gfx::Button{{5, 6}, false, false}}, {5, gfx::Closed{}}},
     {"Button 3,4 left down", "Resize", "Key 65361 up", "Button 5,6 right up", "Closed"},
     {1, 1, 1, 1, 1}},
};

TEST(KvAnimateLoop, EachStepTakesTheNextWindowEventWithMouseMoveRunsCollapsed)
{
    // Every case gets a fresh window, so no events, ticks or clock readings carry over between
    // cases.
    for (const EventCase& c : eventCases) {
        SCOPED_TRACE(c.what);
        gfx::ScriptedWindow window;
        for (const TimedEvent& e : c.script)
            window.queueEventAtTick(e.tick, e.event);
        const LoopRun run = runLoop(window);
        EXPECT_EQ(run.failure, std::nullopt);
        EXPECT_EQ(inputsOf(run), c.inputs);
        std::vector<int> ticks;
        for (const StepCalls& step : callsPerStep(window, run))
            ticks.push_back(step.ticks);
        EXPECT_EQ(ticks, c.ticks);
        // Every script ends with Closed, and a loop that ends on Closed must leave the window
        // closed.
        EXPECT_TRUE(window.isClosed());
        expectEveryStepPrintedAndFlushed(run, run.steps.size());
    }
}

// ---------------------------------------------------------------------------------------
// Time steps from the clock

struct TimeStepCase {
    const char* what;
    std::vector<gfx::TimeMs> readings;   // the init's reading, then the sense's
    double dt;                           // the time step of the step after the first, seconds
    int clockReads;                      // readings taken by that step
};

// The expected dt values are readings converted to seconds. {1000, 1003} gives 3 ms, or 0.003. In
// the equal-readings case the second step reads three times until 1002 differs from 1000, giving
// 0.002. At the ends of the range the span is 2^64 - 1 ms, which over 1000 rounds to the double
// 1.8446744073709552e16, so no wraparound occurs.
const std::vector<TimeStepCase> timeStepCases = {
    {"a later reading", {1000, 1003}, 0.003, 1},
    {"equal readings are read past", {1000, 1000, 1000, 1002}, 0.002, 3},
    {"a clock gone backwards gives 0.001", {1000, 999}, 0.001, 1},
    {"readings at both ends of the integer range",
     {std::numeric_limits<gfx::TimeMs>::min(), std::numeric_limits<gfx::TimeMs>::max()},
     1.8446744073709552e16,
     1},
};

TEST(KvAnimateLoop, TimeStepIsTheClockDifferenceInSeconds)
{
    for (const TimeStepCase& c : timeStepCases) {
        SCOPED_TRACE(c.what);
        gfx::ScriptedWindow window;
        // Closed at tick 2 makes exactly two steps: the init step and one sensed step.
        window.setClockReadings(c.readings).queueEventAtTick(2, gfx::Closed{});
        const LoopRun run = runLoop(window);
        ASSERT_EQ(run.failure, std::nullopt);
        ASSERT_EQ(run.steps.size(), 2u);
        // The first step's local time is exactly zero; later values are compared exactly because
        // they come from a single computed difference.
        EXPECT_EQ(run.steps[0].first, 0.0);
        EXPECT_EQ(run.steps[1].first, c.dt);
        const std::vector<StepCalls> calls = callsPerStep(window, run);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].clockReads, 1);
        EXPECT_EQ(calls[1].clockReads, c.clockReads);
    }
}

// ---------------------------------------------------------------------------------------
// Redraws

struct RedrawCase {
    const char* what;
    double frameRate;
    std::vector<gfx::TimeMs> readings;   // then one millisecond per reading
    std::size_t closedStep;              // the step that takes Closed
    std::vector<std::size_t> redraws;    // the steps that set a picture
};

// Worked trace of the fourth case: step 1 adds 0.050 and draws; step 2 adds 0.200, reaching 0.250,
// and draws once, dropping the 0.10 to 0.20 multiples; step 3 reaches 0.260 and does not draw;
// step 4 reaches 0.301 and passes 0.30, so it draws. In the third case the steps add 0.005 and
// then 0.045, whose double sum stays below 0.05, so the picture comes one step later, at step 3.
const std::vector<RedrawCase> redrawCases = {
    {"1 ms steps: the first picture where their sum reaches the double nearest 0.05", 20.0, {}, 51, {50}},
    {"a first step of 50 ms redraws at once", 20.0, {0, 50}, 2, {1}},
    {"0.005 + 0.045 falls short of 0.05: the picture waits a step", 20.0, {0, 5, 50, 51}, 4, {3}},
    {"later pictures at each later multiple, missed ones dropped", 20.0, {0, 50, 250, 260, 301}, 5, {1, 2, 4}},
    {"10 frames per second", 10.0, {0, 60, 100}, 3, {2}},
    {"the step that takes Closed still draws when due", 20.0, {0, 10, 50}, 2, {2}},
};

TEST(KvAnimateLoop, PictureIsSetWhenTheAccumulatedStepTimeReachesEachPeriodNeverAtTheFirstStep)
{
    for (const RedrawCase& c : redrawCases) {
        SCOPED_TRACE(c.what);
        gfx::ScriptedWindow window;
        // Queuing Closed at tick closedStep + 1 makes step closedStep the one that takes it.
        window.setClockReadings(c.readings).queueEventAtTick(c.closedStep + 1, gfx::Closed{});
        const LoopRun run = runLoop(window, c.frameRate);
        ASSERT_EQ(run.failure, std::nullopt);
        ASSERT_EQ(run.steps.size(), c.closedStep + 1);
        EXPECT_EQ(describe(run.steps.back().second), "Closed");
        // The steps render was called for must match the steps at which the window received a
        // picture, and each picture's text must match that step's time.
        EXPECT_EQ(run.renderedSteps, c.redraws);

        std::vector<std::size_t> pictureSteps;
        const std::vector<StepCalls> calls = callsPerStep(window, run);
        for (std::size_t k = 0; k < calls.size(); ++k)
            if (calls[k].pictures > 0)
                pictureSteps.push_back(k);
        EXPECT_EQ(pictureSteps, c.redraws);
        ASSERT_EQ(window.pictures().size(), c.redraws.size());
        for (std::size_t i = 0; i < c.redraws.size(); ++i)
            EXPECT_EQ(kvtest::pictureText(window.pictures()[i]),
                      kvtest::pictureText(stepPicture(run.steps[c.redraws[i]])));
        // The loop must close the window as its last act, after any final picture.
        EXPECT_EQ(window.calls().back().kind, gfx::ScriptedWindow::CallKind::Close);
        expectEveryStepPrintedAndFlushed(run, run.steps.size());
    }
}

// ---------------------------------------------------------------------------------------
// Failures

struct FailureCase {
    const char* what;
    double frameRate;
    FailingPart failing;
    std::string message;
    std::size_t printedSteps;   // steps whose console lines were written
    std::size_t pictures;
};

// All four bad frame rates, including -0.0 and NaN, fail with this one message.
const std::string nonPositivePeriod = "Velm.repeatedly: Non-positive period.";

// With the trigger at step 2, steps 0 and 1 are printed before the failure. Only a consoleText
// failure leaves a picture, because step 2's render has already set one before its lines are asked
// for.
const std::vector<FailureCase> failureCases = {
    {"frame rate 0", 0.0, FailingPart::None, nonPositivePeriod, 0, 0},
    {"negative frame rate", -20.0, FailingPart::None, nonPositivePeriod, 0, 0},
    {"frame rate -0", -0.0, FailingPart::None, nonPositivePeriod, 0, 0},
    {"frame rate NaN", std::nan(""), FailingPart::None, nonPositivePeriod, 0, 0},
    {"system signal function", 20.0, FailingPart::SystemSF, "KvAnimateTest.systemSF: Failed on purpose.", 2, 0},
    {"force", 20.0, FailingPart::Force, "KvAnimateTest.force: Failed on purpose.", 2, 0},
    {"render", 20.0, FailingPart::Render, "KvAnimateTest.render: Failed on purpose.", 2, 0},
    {"console text", 20.0, FailingPart::ConsoleText, "KvAnimateTest.consoleText: Failed on purpose.", 2, 1},
};

TEST(KvAnimateLoop, FailureStopsTheLoopWithItsMessageAndLeavesTheWindowOpen)
{
    for (const FailureCase& c : failureCases) {
        SCOPED_TRACE(c.what);
        gfx::ScriptedWindow window;
        // Step 2 takes the trigger and is the first to redraw.
        window.setClockReadings({0, 1, 50}).queueEventAtTick(3, failTrigger).queueEventAtTick(5, gfx::Closed{});
        const LoopRun run = runLoop(window, c.frameRate, c.failing);
        EXPECT_EQ(run.failure, c.message);
        EXPECT_EQ(run.console, linesOf(run.steps, c.printedSteps));
        EXPECT_EQ(window.pictures().size(), c.pictures);
        // A failure ends the loop without closing the window.
        EXPECT_FALSE(window.isClosed());
        if (c.frameRate > 0.0)
            continue;
        // A bad frame rate must fail before any window call is made.
        EXPECT_TRUE(window.calls().empty()) << "the loop started";
    }
}

// An exception of any type ends the loop as a stop: one Fail line, status 1.
struct StopCase {
    const char* what;
    std::function<void()> raise;
    std::string report;   // standard error
};

TEST(KvAnimateLoop, AnExceptionOfAnyTypeStopsTheLoopWithOneFailLineAndStatus1)
{
    // The message of std::out_of_range is implementation-defined, so the expected report is built
    // from whatever the library produces here.
    const auto outOfRange = [] { (void)std::vector<int>{}.at(3); };
    std::string outOfRangeText;
    try {
        outOfRange();
    } catch (const std::out_of_range& e) {
        outOfRangeText = e.what();
    }
    // Each report is a leading newline, "Fail: " and the exception's text; a thrown value that
    // carries no message is reported as "Unknown exception.".
    const StopCase cases[] = {
        {"velm::Failure", [] { velm::usrErr("KvAnimateTest", "systemSF", "Failed on purpose."); },
         "\nFail: KvAnimateTest.systemSF: Failed on purpose.\n"},
        {"std::runtime_error", [] { throw std::runtime_error("controller broke"); }, "\nFail: controller broke\n"},
        {"std::out_of_range from .at()", outOfRange, "\nFail: " + outOfRangeText + "\n"},
        {"an int", [] { throw 42; }, "\nFail: Unknown exception.\n"},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        gfx::ScriptedWindow window;
        // Step 2 takes the trigger.
        window.setClockReadings({0, 1, 50}).queueEventAtTick(3, failTrigger).queueEventAtTick(5, gfx::Closed{});
        const auto systemSF =
            velm::fanout(velm::localTime<WindowInput>(), velm::arr([&c](const WindowInput& in) {
                             if (isTrigger(in))
                                 c.raise();
                             return in;
                         }));
        std::vector<StepSample> steps;
        const auto force = [&steps](const StepSample& sample) {
            steps.push_back(sample);
            return sample;
        };
        std::ostringstream console;
        std::ostringstream errors;
        // runReportingStops returns the exit status and writes any report to errors instead of
        // letting the exception escape.
        const int status = kv::runReportingStops(
            [&] { kv::animateOn<StepSample>(window, force, 20.0, stepPicture, stepLines, systemSF, console); }, errors);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(errors.str(), c.report);
        // Steps 0 and 1 were printed before the stop at step 2.
        EXPECT_EQ(console.str(), linesOf(steps, 2)) << "the steps before the stop are printed";
        EXPECT_FALSE(window.isClosed());
    }
}

TEST(KvAnimateLoop, ALoopThatEndsNormallyHasStatus0AndReportsNothing)
{
    gfx::ScriptedWindow window;
    window.queueEventAtTick(2, gfx::Closed{});
    // An identity system signal function cannot fail, so only a normal end by Closed is possible
    // here.
    const auto systemSF = velm::fanout(velm::localTime<WindowInput>(), velm::identity<WindowInput>());
    std::ostringstream console;
    std::ostringstream errors;
    const int status = kv::runReportingStops(
        [&] {
            kv::animateOn<StepSample>(window, [](const StepSample& s) { return s; }, 20.0, stepPicture, stepLines,
                                      systemSF, console);
        },
        errors);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors.str(), "");
    EXPECT_TRUE(window.isClosed());
}

struct UnsetCellCase {
    const char* what;
    bool timeSet;
};

TEST(KvAnimateCells, SenseBeforeInitIsAnInternalError)
{
    // The first case leaves both cells unset; the second sets only lastTime, so the check on
    // lastEvent is reached alone. Both must give the same internal-error message.
    for (const UnsetCellCase& c : {UnsetCellCase{"lastTime", false}, UnsetCellCase{"lastEvent", true}}) {
        SCOPED_TRACE(c.what);
        gfx::ScriptedWindow window;
        kv::AnimateCells cells;
        if (c.timeSet)
            cells.lastTime.set(5);
        // The init action in actions is never run, so sense finds its cells unset.
        const kv::InitAndSense actions = kv::mkInitAndGetTimeInput(window, cells);
        std::string message = "(no failure)";
        try {
            actions.sense(false);
        } catch (const velm::Failure& failure) {
            message = failure.message();
        }
        EXPECT_EQ(message, "[internal error] KvAnimate.mkInitAndGetTimeInput: Init procedure not called.");
    }
}

// ---------------------------------------------------------------------------------------
// animate as a program on a private X server (the probe program in probe/)

constexpr const char* probeTitle = "KvAnimate probe";
// The colour expected at the probe window's centre once its picture is shown.
constexpr gfx::RGB probeGreen{0, 255, 0};

// A file that cannot be opened reads as the empty string, so the waits keep polling until the
// child creates it.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The probe program run with `mode` and the display (none: DISPLAY unset), its standard
// output and error going to files of its own.
class ProbeProcess {
public:
    ProbeProcess(const std::string& mode, const std::optional<std::string>& display)
    {
        // The process id and the mode make the file names distinct across concurrent test
        // processes and across probes in one test.
        const std::string stem = testing::TempDir() + "kv_animate_probe_" + std::to_string(getpid()) + "_" + mode;
        outPath_ = stem + ".out";
        errPath_ = stem + ".err";
        std::vector<std::string> environment;
        for (char** variable = environ; *variable != nullptr; ++variable)
            if (std::string_view(*variable).substr(0, 8) != "DISPLAY=")
                environment.emplace_back(*variable);
        if (display)
            environment.push_back("DISPLAY=" + *display);
        // envp points into the strings of environment, which must stay unchanged and alive until
        // posix_spawn has copied them.
        std::vector<char*> envp;
        for (std::string& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string program = KV_ANIMATE_PROBE;
        std::string modeArgument = mode;
        // Copies are used because posix_spawn takes non-const char pointers.
        char* argv[] = {program.data(), modeArgument.data(), nullptr};

        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        // The child's standard output and error go to fresh, truncated files readable only by the
        // owner.
        posix_spawn_file_actions_addopen(&files, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&files, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int spawned = posix_spawn(&pid_, program.c_str(), &files, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&files);
        // posix_spawn returns an error number rather than setting errno, so any nonzero result
        // means no child was started.
        if (spawned != 0)
            throw std::runtime_error("cannot start " + program);
    }

    ~ProbeProcess()
    {
        // A child whose status was never collected is killed and reaped, so no process or zombie
        // outlives the test.
        if (!status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::remove(outPath_.c_str());
        std::remove(errPath_.c_str());
    }
    ProbeProcess(const ProbeProcess&) = delete;
    ProbeProcess& operator=(const ProbeProcess&) = delete;

    // The exit status once the process has ended within `timeout`; none if it still runs.
    std::optional<int> exitStatus(std::chrono::milliseconds timeout = 10s)
    {
        const Clock::time_point deadline = Clock::now() + timeout;
        // Polls every 5 ms with WNOHANG. Once collected, the status is cached, so later calls
        // return it without calling waitpid again.
        while (!status_) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else if (Clock::now() >= deadline)
                break;
            else
                std::this_thread::sleep_for(5ms);
        }
        return status_;
    }

    std::string standardOutput() const { return readFile(outPath_); }
    std::string standardError() const { return readFile(errPath_); }

    // Waits up to 10 s until standard output holds `text`.
    bool waitForOutput(const std::string& text) const { return waitFor(text, outPath_); }
    // Waits up to 10 s until standard error holds `text`.
    bool waitForError(const std::string& text) const { return waitFor(text, errPath_); }

private:
    static bool waitFor(const std::string& text, const std::string& path)
    {
        const Clock::time_point deadline = Clock::now() + 10s;
        // Rereads the whole file on each attempt, so text already written is found on the first
        // read.
        while (readFile(path).find(text) == std::string::npos) {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    pid_t pid_ = -1;
    std::string outPath_;
    std::string errPath_;
    // Set once the child has been reaped; the destructor relies on it to decide whether to kill.
    std::optional<int> status_;
};

// Snapshots the window until its centre shows the colour or 10 seconds have passed.
bool showsAtCentre(gfxtest::XProbe& probe, unsigned long window, gfx::RGB colour)
{
    const Clock::time_point deadline = Clock::now() + 10s;
    // Drawing happens in another process, so the snapshot is retried until the colour appears or
    // the deadline passes.
    while (probe.snapshot(window).at(300, 300) != colour) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Members are built in declaration order, so the server exists before the probe connects to its
// display name.
class KvAnimateProgram : public testing::Test {
protected:
    gfxtest::PrivateXServer server;
    gfxtest::XProbe probe{server.displayName()};
};

TEST_F(KvAnimateProgram, WindowShowsThePicturesAndTheCloseRequestEndsWithStatus0AfterTheClosedStep)
{
    ProbeProcess program("run", server.displayName());
    const unsigned long window = probe.findWindow(probeTitle);
    ASSERT_NE(window, 0u) << program.standardError();
    // The first step runs once the window is mapped: only then can it be read back.
    ASSERT_TRUE(program.waitForOutput("started\n")) << program.standardError();
    EXPECT_TRUE(showsAtCentre(probe, window, probeGreen));
    // A 100 ms wait that finds the process still running shows it does not end on its own.
    EXPECT_EQ(program.exitStatus(100ms), std::nullopt) << "ended before the close request";

    // Asks the window to close as a user would; the probe is expected to end only after this.
    probe.sendDeleteRequest(window);
    EXPECT_EQ(program.exitStatus(), 0);
    // "closed" comes from the last step, which the probe makes slow: the process waits for it.
    EXPECT_EQ(program.standardOutput(), "started\nclosed\n");
    EXPECT_EQ(program.standardError(), "");
}

TEST_F(KvAnimateProgram, AStopOfAnyTypeIsReportedAtOnceTheWindowStaysUntilClosedAndTheStatusIs1)
{
    const struct {
        const char* mode;
        const char* report;
    } cases[] = {
        {"fail", "\nFail: AnimateProbe.systemSF: Stopped on purpose.\n"},
        {"throw", "\nFail: Thrown on purpose.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ProbeProcess program(c.mode, server.displayName());
        const unsigned long window = probe.findWindow(probeTitle);
        ASSERT_NE(window, 0u) << program.standardError();
        // The first step runs once the window is mapped: only then can it be read back.
        ASSERT_TRUE(program.waitForOutput("started\n")) << program.standardError();
        ASSERT_TRUE(program.waitForError(c.report)) << program.standardError();
        EXPECT_EQ(program.standardError(), c.report);
        // After a stop the process must stay alive, showing its last picture, until the window is
        // closed.
        EXPECT_EQ(program.exitStatus(200ms), std::nullopt) << "ended before the close request";
        EXPECT_TRUE(showsAtCentre(probe, window, probeGreen)) << "the last picture is gone";

        probe.sendDeleteRequest(window);
        // After a stop, the process ends with status 1 once its window is closed.
        EXPECT_EQ(program.exitStatus(), 1);
    }
}

TEST(KvAnimateWithoutDisplay, UnsetDisplayMeansColon0Point0)
{
    // The name alone: whether :0.0 can be opened depends on the machine.
    const struct {
        std::optional<std::string> display;
        const char* name;
    } cases[] = {{std::nullopt, ":0.0\n"}, {":93", ":93\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display.value_or("unset"));
        // In "display" mode the probe prints the display name it would use and exits 0.
        ProbeProcess program("display", c.display);
        EXPECT_EQ(program.exitStatus(), 0);
        EXPECT_EQ(program.standardOutput(), c.name);
    }
}

TEST(KvAnimateWithoutDisplay, ADisplayThatCannotBeOpenedEndsWithOneFailLineAndStatus1)
{
    // Display numbers from :90 on belong to the tests' servers; nothing listens on this one.
    ProbeProcess program("run", ":4711");
    EXPECT_EQ(program.exitStatus(), 1);
    // The report names the display that failed to open, on one Fail line.
    EXPECT_EQ(program.standardError(), "\nFail: Unable to open X display :4711\n");
}

} // namespace
