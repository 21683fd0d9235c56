/*
 * Drives tasks built from velm's combinators through fixed quarter-second steps and checks their
 * outputs, results and stops. runOn starts a signal function with sfTF and then advances the node
 * each step returns, one input per step; outputsOf and expectOutputs build on it. described turns
 * a task's runTask output into text such as "Left 7" while it runs or "Right ()" once it has
 * ended, so one comparison checks both values and timing. The inputs count up from 4, so a task
 * that snaps its input shows the sample at which it started. A Logged effect with its own
 * SequencingInstance checks the loop operations outside tasks, and a small controller shows a task
 * steering wheels from a range sensor.
 */
#include "ArrowFunction.h"
#include "VelmTask.h"
#include "FailureMessage.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using velm::Choice;
using velm::Event;
using velm::NoEvent;
using velm::Sample;
using velm::SF;
using velm::StepResult;
using velm::Task;
using velm::Unit;
using Text = std::string;
using Texts = std::vector<Text>;

// Every run here steps a quarter of a second.
constexpr velm::TimeStep dt = 0.25;

using testsupport::messageOf;

// Runs sf on the inputs, one step of dt each, and hands every output sample to `read`.
template <class A, class B, class Read>
void runOn(const SF<A, B>& sf, const std::vector<A>& inputs, Read read)
{
    // The first sample starts the signal function; inputs.at(0) throws std::out_of_range on an
    // empty list instead of reading past it.
    StepResult<A, B> r = sf.sfTF(velm::readySample<A>(inputs.at(0)));
    read(r.output);
    for (std::size_t n = 1; n < inputs.size(); ++n) {
        // Each later step runs on the node the step before returned, always dt apart, so sample n
        // sits at local time 0.25 n: a sleepT of 1.0 outputs at samples 0 to 3 and ends at sample
        // 4.
        r = r.node.get()->sfTFStep(dt, velm::readySample<A>(inputs[n]));
        read(r.output);
    }
}

// Every output of sf on the inputs, read.
template <class A, class B>
std::vector<B> outputsOf(const SF<A, B>& sf, const std::vector<A>& inputs)
{
    std::vector<B> outputs;
    // Reads each sample as soon as it is output, unlike callers of runOn that may keep samples and
    // read them later.
    runOn(sf, inputs, [&](const Sample<B>& out) { outputs.push_back(velm::readSample(out)); });
    return outputs;
}

// The inputs 4, 5, 6, ...: sample n has the input n + 4.
std::vector<int> inputs(int count = 8)
{
    std::vector<int> xs;
    for (int n = 0; n < count; ++n)
        xs.push_back(n + 4);
    return xs;
}

// n copies of text, then more.
Texts times(int n, const Text& text, Texts more = {})
{
    // The n copies come first and more after them, so nested calls spell a timeline: times(4,
    // "Left 7", times(4, "Right ()")) is four outputs followed by four results.
    Texts all(static_cast<std::size_t>(n), text);
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// Outputs and results as text: "Left 7", "Right Just ()", "Right Right x".
Text text(int x) { return std::to_string(x); }
Text text(char c) { return Text(1, c); }
Text text(Unit) { return "()"; }
// Declared before either is defined so that each can call the other for nested results such as
// "Right Just ()" or "Right Right x"; their argument types belong to other namespaces, so
// argument-dependent lookup alone would not find these overloads.
template <class T>
Text text(const std::optional<T>& o);
template <class L, class R>
Text text(const Choice<L, R>& c);

template <class T>
Text text(const std::optional<T>& o)
{
    // An empty optional, which timeOut gives when its limit comes first, reads "Nothing".
    return o ? "Just " + text(*o) : "Nothing";
}

template <class L, class R>
Text text(const Choice<L, R>& c)
{
    // Alternative 0 is the task's output while it runs and alternative 1 its result once it has
    // ended; each holds its value as a sample, read with get.
    if (c.index() == 0)
        return "Left " + text(std::get<0>(c).value.get());
    return "Right " + text(std::get<1>(c).value.get());
}

// runTask of the task, its outputs as text.
template <class C>
SF<int, Text> described(const Task<int, int, C>& task)
{
    // runTask gives Left with each output until the task ends and Right with its result from then
    // on.
    return velm::andThen(velm::runTask(task), velm::arr([](const Choice<int, C>& c) { return text(c); }));
}

using velm::abortWhen;
using velm::after;
using velm::constT;
using velm::forAll;
using velm::forEver;
using velm::forLoop;
using velm::never;
using velm::repeatUntil;
using velm::returnValue;
using velm::sleepT;
using velm::snapT;
using velm::timeOut;

// A task that ends after one sample with the input of its first sample, which it outputs.
Task<int, int, int> snapAndWait()
{
    // snapT ends at once with the input of its first sample, so the sleep starts on that same
    // sample: on inputs 4, 5, ... it outputs Left 4 at sample 0 and ends with 4 at sample 1, where
    // whatever follows starts on input 5.
    return snapT<int, int>().bind([](int x) { return sleepT<int>(0.25, x).then(returnValue<int, int>(x)); });
}

// One row of expectOutputs: a name shown on failure, the signal function, and the eight texts it
// must output.
struct Case {
    const char* what;
    SF<int, Text> sf;
    Texts expected;  // on the inputs 4, 5, 6, ..., 11
};

void expectOutputs(const std::vector<Case>& cases)
{
    // Each row runs on its own call of inputs(), the eight inputs 4 to 11.
    for (const auto& c : cases)
        EXPECT_EQ(outputsOf(c.sf, inputs()), c.expected) << c.what;
}

// ---------------------------------------------------------------------------------------
// Tasks in sequence

TEST(VelmTask, EachTaskStartsAtTheSampleAtWhichThePreviousOneEnds)
{
    // Traces: in the second row 7 shows at samples 0 to 3 and the 0.5 second task outputs 8 at
    // samples 4 and 5, ending at 6; in the bind row the inner snapAndWait starts at sample 1 and
    // snaps 5, so 10 × 4 + 5 = 45 shows from sample 2.
    expectOutputs({
        {"return ends at once", described(returnValue<int, int>(5)), times(8, "Right 5")},
        {"sleepT 1.0 ends at local time 1.0", described(sleepT<int>(1.0, 7)),
         times(4, "Left 7", times(4, "Right ()"))},
        {"the second task starts at sample 4", described(sleepT<int>(1.0, 7).then(sleepT<int>(0.5, 8))),
         times(4, "Left 7", times(2, "Left 8", times(2, "Right ()")))},
        {"a task that ends at once never shows its output",
         described(sleepT<int>(0.0, 7).then(constT<int, Unit>(9))), times(8, "Left 9")},
        {"snapT ends with the input of its first sample",
         described(snapT<int, int>().bind([](int x) { return constT<int, Unit>(x); })), times(8, "Left 4")},
        {"bind hands each result on", described(snapAndWait().bind([](int x) { return snapAndWait().bind(
                                                      [x](int y) { return returnValue<int, int>(10 * x + y); }); })),
         {"Left 4", "Left 5", "Right 45", "Right 45", "Right 45", "Right 45", "Right 45", "Right 45"}},
    });
}

TEST(VelmTask, TimeOutAndAbortWhenRaceTheirTaskAndTheTaskWinsATie)
{
    // sleepT 1.0 ends at sample 4, the very sample a limit of 1.0 or after 1.0 comes, so those
    // rows check that the task's end wins the tie.
    const auto seven = sleepT<int>(1.0, 7);
    // abortWhen's result is Left with the task's result or Right with the event's value: after 0.5
    // fires at sample 2, before seven ends, so Right Right x shows from there.
    expectOutputs({
        {"timeOut reached at the task's end: the task's result", described(timeOut(seven, 1.0)),
         times(4, "Left 7", times(4, "Right Just ()"))},
        {"timeOut reached first", described(timeOut(sleepT<int>(2.0, 7), 1.0)),
         times(4, "Left 7", times(4, "Right Nothing"))},
        {"timeOut 0.0 ends at sample 0", described(timeOut(seven, 0.0)), times(8, "Right Nothing")},
        {"timeOut 0.0 of a task that ends at sample 0 too", described(timeOut(returnValue<int, int>(3), 0.0)),
         times(8, "Right Just 3")},
        {"the time limit counts from the timeOut task's own start",
         described(sleepT<int>(0.5, 1).then(timeOut(sleepT<int>(1.0, 2), 0.5))),
         times(2, "Left 1", times(2, "Left 2", times(4, "Right Nothing")))},
        {"an inner chain runs on, its output passed through",
         described(timeOut(sleepT<int>(0.5, 1).then(sleepT<int>(0.5, 2)), 2.0)),
         times(2, "Left 1", times(2, "Left 2", times(4, "Right Just ()")))},
        {"abortWhen: the event at the task's end", described(abortWhen(seven, after<int>(1.0, 'x'))),
         times(4, "Left 7", times(4, "Right Left ()"))},
        {"abortWhen: the event first", described(abortWhen(seven, after<int>(0.5, 'x'))),
         times(2, "Left 7", times(6, "Right Right x"))},
        {"abortWhen: the abort source starts with the task",
         described(sleepT<int>(0.5, 1).then(abortWhen(sleepT<int>(2.0, 2), after<int>(0.5, 'x')))),
         times(2, "Left 1", times(2, "Left 2", times(4, "Right Right x")))},
        {"abortWhen: a source that never fires", described(abortWhen(seven, never<int, char>())),
         times(4, "Left 7", times(4, "Right Left ()"))},
    });
}

// ---------------------------------------------------------------------------------------
// Running tasks and their errors

TEST(VelmTask, RunTaskUnwrappedStopsOnlyWhenAnEndedSampleIsRead)
{
    // The samples are only stored, so stepping goes on past the end at sample 2, and samples 2 and
    // 3 throw only when read afterwards.
    std::vector<Sample<int>> outputs;
    runOn(velm::runTask_(sleepT<int>(0.5, 7)), inputs(4), [&](const Sample<int>& out) { outputs.push_back(out); });
    ASSERT_EQ(outputs.size(), 4u);
    EXPECT_EQ(outputs[0].get(), 7);
    EXPECT_EQ(outputs[1].get(), 7);
    for (std::size_t n = 2; n < outputs.size(); ++n)
        EXPECT_EQ(messageOf([&] { (void)outputs[n].get(); }), "VelmTask.runTask_: Task terminated!") << n;
}

TEST(VelmTask, TaskToSFSignalsTheEndOnceAndHidesTheOutputFromThenOn)
{
    using Out = std::pair<int, Event<int>>;
    struct TaskCase {
        const char* what;
        Task<int, int, int> task;
        int endSample;
    };
    const TaskCase cases[] = {
        {"return 3 ends at sample 0", returnValue<int, int>(3), 0},
        {"a task that outputs 7 for half a second", sleepT<int>(0.5, 7).then(returnValue<int, int>(3)), 2},
    };
    for (const auto& c : cases) {
        int n = 0;
        // Each output pairs the task's output with an end event: the event carries 3 on exactly
        // one sample, and from that sample on the output half throws when read; for sleepT 0.5,
        // samples 0 and 1 output 7 and the end comes at sample 2.
        runOn(velm::taskToSF(c.task), inputs(5), [&](const Sample<Out>& out) {
            const Event<int>& end = out.second.get();
            EXPECT_EQ(end, n == c.endSample ? Event<int>(3) : Event<int>(NoEvent)) << c.what << " at " << n;
            if (n < c.endSample)
                EXPECT_EQ(out.first.get(), 7) << c.what << " at " << n;
            else
                EXPECT_EQ(messageOf([&] { (void)out.first.get(); }), "VelmTask.runTask_: Task terminated!")
                    << c.what << " at " << n;
            ++n;
        });
    }
}

TEST(VelmTask, FailStopsWithItsTextUnchangedWhenTheTaskRuns)
{
    // Outputs 1 at samples 0 and 1, then fails at sample 2.
    const auto failing = sleepT<int>(0.5, 1).then(velm::fail<int, int, Unit>("Out of fuel."));
    std::vector<Text> seen;
    EXPECT_EQ(messageOf([&] { runOn(described(failing), inputs(4), [&](const Sample<Text>& out) { seen.push_back(out.get()); }); }),
              "Out of fuel.");
    // Only the outputs read before the failure are kept.
    EXPECT_EQ(seen, times(2, "Left 1"));
    EXPECT_EQ(messageOf([] { (void)outputsOf(described(velm::fail<int, int, int>("Out of fuel.")), inputs(1)); }),
              "Out of fuel.");
}

// ---------------------------------------------------------------------------------------
// Loops

TEST(VelmTask, LoopsOverTasksRunTheirBodiesAsOftenAsTheirConditionsSay)
{
    const auto oneSampleOf = [](int x) { return sleepT<int>(0.25, x); };
    const auto plusOne = [](int n) { return n + 1; };
    const auto belowThree = [](int n) { return n < 3; };
    expectOutputs({
        {"for 0 (+1) (<3) runs the body three times", described(forLoop(0, plusOne, belowThree, oneSampleOf(1))),
         times(3, "Left 1", times(5, "Right ()"))},
        {"for 5 (+1) (<3) does not run the body", described(forLoop(5, plusOne, belowThree, oneSampleOf(1))),
         times(8, "Right ()")},
        {"for 1 (*2) (<10) tests 1, 2, 4, 8 and 16",
         described(forLoop(1, [](int n) { return 2 * n; }, [](int n) { return n < 10; }, oneSampleOf(1))),
         times(4, "Left 1", times(4, "Right ()"))},
        {"repeatUntil runs m until its result satisfies p",
         described(repeatUntil(snapAndWait(), [](int x) { return x >= 6; })),
         {"Left 4", "Left 5", "Left 6", "Right 6", "Right 6", "Right 6", "Right 6", "Right 6"}},
        {"repeatUntil runs m once when its first result satisfies p",
         described(repeatUntil(snapAndWait(), [](int x) { return x >= 0; })), times(1, "Left 4", times(7, "Right 4"))},
        {"forAll runs f on every element in order", described(forAll(std::vector<int>{1, 2, 3}, oneSampleOf)),
         {"Left 1", "Left 2", "Left 3", "Right ()", "Right ()", "Right ()", "Right ()", "Right ()"}},
        {"forAll of the empty list runs nothing", described(forAll(std::vector<int>{}, oneSampleOf)),
         times(8, "Right ()")},
        {"forEver never ends", described(forEver(oneSampleOf(1).then(oneSampleOf(2)))),
         {"Left 1", "Left 2", "Left 1", "Left 2", "Left 1", "Left 2", "Left 1", "Left 2"}},
    });
}

// An effect type of the tests' own: a value with a log of the steps that made it.
struct LogEffect;

// EffectKind names LogEffect and LogEffect::Of maps each value type back to Logged, tying the
// value type and its effect together for velm's Sequencing.
template <class T>
struct Logged {
    using EffectKind = LogEffect;
    Text log;
    T value;
};

struct LogEffect {
    template <class T>
    using Of = Logged<T>;
};

} // namespace

// returnValue starts with an empty log; bind runs f on m's value and puts m's log in front of the
// log f returns, so the logs read in the order the steps ran.
template <>
struct velm::SequencingInstance<LogEffect> {
    template <class T>
    static Logged<T> returnValue(T x)
    {
        return {"", std::move(x)};
    }

    template <class T, class F>
    static auto bind(const Logged<T>& m, F f)
    {
        auto next = f(m.value);
        // m's log goes first: forAll over 1, 2, 3 with step gives "1" + "2" + "3" = "123".
        next.log = m.log + next.log;
        return next;
    }
};

namespace {

// The loops are written once for every effect type: here for a log and for ArrowMonad.
TEST(VelmTask, LoopsWorkOverAnyEffectTypeWithSequencing)
{
    // The body logs "b" each time it runs, so "bbb" counts the three passes of for 0 (+1) (<3).
    const Logged<Unit> body{"b", {}};
    const auto step = [](int x) { return Logged<int>{text(x), x}; };
    struct LogCase {
        const char* what;
        Text log;
        Text expected;
    };
    const LogCase cases[] = {
        {"for 0 (+1) (<3)", forLoop(0, [](int n) { return n + 1; }, [](int n) { return n < 3; }, body).log, "bbb"},
        {"forAll in list order", forAll(std::vector<int>{1, 2, 3}, step).log, "123"},
        {"repeatUntil once when the first result satisfies p", repeatUntil(step(7), [](int x) { return x == 7; }).log,
         "7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.log, c.expected) << c.what;

    using Thunk = velm::Sequencing<velm::ArrowMonadEffect<velm::FunctionArrow>>;
    // returnValue 5 satisfies the predicate at once, so repeatUntil runs it once and calling its
    // arrow with Unit yields 5.
    EXPECT_EQ(repeatUntil(Thunk::returnValue(5), [](int x) { return x == 5; }).arrow()(Unit{}), 5);
}

// ---------------------------------------------------------------------------------------
// A controller written as a task

struct Sensors {
    double rangeAhead;  // metres to the nearest obstacle straight ahead
};

struct Wheels {
    double left;   // metres per second
    double right;  // metres per second
    bool operator==(const Wheels&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Wheels& w) { return out << "(" << w.left << ", " << w.right << ")"; }

// Drive forward for one second, then turn on the spot until something comes within half
// a metre straight ahead, then stop for good.
SF<Sensors, Wheels> approachController()
{
    const Wheels forward{0.5, 0.5};
    const Wheels turnLeft{-0.2, 0.2};
    const Wheels stop{0.0, 0.0};

    // A unit event when the range ahead drops below half a metre.
    const auto closeAhead =
        velm::andThen(velm::arr([](const Sensors& s) { return s.rangeAhead < 0.5; }), velm::edge());

    // sleepT 1.0 outputs forward at samples 0 to 3; the middle task outputs turnLeft until
    // closeAhead's edge fires, when the range first drops below 0.5; constT then outputs stop and
    // never ends.
    const Task<Sensors, Wheels, Unit> approach =
        velm::sleepT<Sensors>(1.0, forward)
            .then(velm::mkTask(velm::fanout(velm::constant<Sensors>(turnLeft), closeAhead)))
            .then(velm::constT<Sensors, Unit>(stop));
    // constT never ends, so no output of this signal function is an ended sample.
    return velm::runTask_(approach);
}

TEST(VelmTask, AControllerWrittenAsASequenceOfSteps)
{
    // Trace: samples 0 to 3 drive forward; sample 4 starts the turn with 2.0 ahead; sample 5 reads
    // 0.4, the edge fires and stop shows on that same sample; the 3.0 at sample 7 changes nothing,
    // since stop never ends.
    const std::vector<Sensors> ranges = {{3.0}, {3.0}, {3.0}, {3.0}, {2.0}, {0.4}, {0.4}, {3.0}};
    const Wheels forward{0.5, 0.5};
    const Wheels turnLeft{-0.2, 0.2};
    const Wheels stop{0.0, 0.0};
    EXPECT_EQ(outputsOf(approachController(), ranges),
              (std::vector<Wheels>{forward, forward, forward, forward, turnLeft, stop, stop, stop}));
}

} // namespace
