// Running tasks: runTask_, taskToSF and the errors of a task.
#include "TaskTestSupport.h"
#include "FailureMessage.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using namespace tasktest;
using testsupport::messageOf;
using velm::Event;
using velm::NoEvent;
using velm::Sample;
using velm::SF;
using velm::Task;
using velm::Unit;

using velm::returnValue;
using velm::sleepT;

// sleepT 0.5 outputs 7 at samples 0 and 1 and ends at sample 2; runOn only stores the samples, so
// stepping carries on past the end and the stop appears only when samples 2 and 3 are read.
TEST(VelmTask, RunTaskUnwrappedStopsOnlyWhenAnEndedSampleIsRead)
{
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
    // endSample is the sample at which each task ends: return ends at once, and sleepT 0.5 covers
    // samples 0 and 1, so the task after it ends at sample 2.
    const TaskCase cases[] = {
        {"return 3 ends at sample 0", returnValue<int, int>(3), 0},
        {"a task that outputs 7 for half a second", sleepT<int>(0.5, 7).then(returnValue<int, int>(3)), 2},
    };
    for (const auto& c : cases) {
        int n = 0;
        runOn(velm::taskToSF(c.task), inputs(5), [&](const Sample<Out>& out) {
            const Event<int>& end = out.second.get();
            // The end event carries 3 on exactly one sample and is NoEvent on every sample before
            // and after it.
            EXPECT_EQ(end, n == c.endSample ? Event<int>(3) : Event<int>(NoEvent)) << c.what << " at " << n;
            // Before the end the output half is 7; from the end on it throws, even on the sample
            // that carries the end event.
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
    const auto failing = sleepT<int>(0.5, 1).then(velm::fail<int, int, Unit>("Out of fuel."));
    std::vector<Text> seen;
    // messageOf sees the failure's own text with nothing added, and seen keeps only the outputs
    // read before it.
    EXPECT_EQ(messageOf([&] { runOn(described(failing), inputs(4), [&](const Sample<Text>& out) { seen.push_back(out.get()); }); }),
              "Out of fuel.");
    EXPECT_EQ(seen, times(2, "Left 1"));
    // A fail with nothing before it stops on the first and only input.
    EXPECT_EQ(messageOf([] { (void)outputsOf(described(velm::fail<int, int, int>("Out of fuel.")), inputs(1)); }),
              "Out of fuel.");
}

// What the user's functions below do: throw std::out_of_range, as a failed `.at()` does.
[[noreturn]] void noWaypoint() { throw std::out_of_range("no waypoint 7"); }

// How an action stops: the user's std::out_of_range as it was thrown, or a velm::Failure.
Text stopOf(const std::function<void()>& action)
{
    // Only these two kinds of stop are caught; any other exception leaves stopOf, and an action
    // that returns normally gives "no stop".
    try {
        action();
    } catch (const std::out_of_range& thrown) {
        return Text("std::out_of_range: ") + thrown.what();
    } catch (const velm::Failure& failure) {
        return "velm::Failure: " + failure.message();
    }
    return "no stop";
}

// A function that decides what a task does next (a bind function, a loop's condition or
// function, a task's plain function, a continuation) stops the step with its own
// exception, behind then and in chains that end at once too.
TEST(VelmTask, AnExceptionOfAUserFunctionStopsTheStepAsItWasThrown)
{
    using Leg = Task<int, int, Unit>;
    const Leg leg = sleepT<int>(0.5, 1);  // two samples
    const Leg done = returnValue<int, int>(Unit{});
    // These throw from different kinds of user function: a bind function, a loop condition that
    // passes 0 and 1 and throws at 2, a task's own function and a continuation.
    const auto throws = [](const Unit&) -> Leg { noWaypoint(); };
    const auto plusOne = [](int i) { return i + 1; };
    const auto throwsAtTwo = [](int i) {
        if (i == 2)
            noWaypoint();
        return true;
    };
    using Running = SF<int, velm::TaskOutput<int>>;
    const auto throwingTask = Leg([](const Leg::Continuation&) -> Running { noWaypoint(); });
    const Leg::Continuation throwingContinuation = [](const Unit&) -> Running { noWaypoint(); };
    struct ThrowCase {
        const char* what;
        std::function<SF<int, Text>()> build;
        int outputsBefore;  // samples output before the stop
    };
    // outputsBefore is 2 where the throw comes at the end of one leg, 4 where a second leg runs
    // first, and 0 where it comes at the first sample or while the signal function is built.
    const ThrowCase cases[] = {
        {"a bind function", [&] { return described(leg.bind(throws)); }, 2},
        {"a bind function behind then", [&] { return described(leg.then(leg.bind(throws))); }, 4},
        {"behind then, after a task that ends at once", [&] { return described(leg.then(done.bind(throws))); }, 2},
        {"behind then nested to the left", [&] { return described(leg.then(done).then(done.bind(throws))); }, 2},
        {"behind then nested to the right", [&] { return described(leg.then(done.then(done.bind(throws)))); }, 2},
        {"behind then inside a bind function",
         [&] { return described(leg.bind([&](const Unit&) { return done.then(done.bind(throws)); })); }, 2},
        {"forLoop's condition behind then",
         [&] { return described(leg.then(velm::forLoop(0, plusOne, throwsAtTwo, done))); }, 2},
        {"repeatUntil's predicate behind then",
         [&] { return described(leg.then(velm::repeatUntil(done, [](const Unit&) -> bool { noWaypoint(); }))); }, 2},
        {"forAll's function behind then", [&] {
             return described(leg.then(velm::forAll(std::vector<int>{1, 2, 3}, [&](int x) {
                 if (x == 3)
                     noWaypoint();
                 return done;
             })));
         }, 2},
        {"a task's plain function behind then", [&] { return described(leg.then(throwingTask)); }, 2},
        {"the continuation given to a task, behind then",
         [&] {
             // Applying the task to a continuation gives its running signal function directly; the
             // outputs become empty text only to fit the case's type.
             return velm::andThen(leg.then(done)(throwingContinuation),
                                  velm::arr([](const velm::TaskOutput<int>&) { return Text(); }));
         }, 2},
        {"at the first sample", [&] { return described(sleepT<int>(0.0, 1).then(done.bind(throws))); }, 0},
        {"as the signal function is made", [&] { return described(done.then(done.bind(throws))); }, 0},
    };
    for (const auto& c : cases) {
        // Started twice: a later end of the same task stops as the first did.
        std::optional<SF<int, Text>> sf;
        for (int run = 0; run < 2; ++run) {
            int outputs = 0;
            // build runs inside stopOf, so a throw while the signal function is made counts as a
            // stop with no outputs; sf then stays empty and the next run builds again.
            const Text stop = stopOf([&] {
                if (!sf)
                    sf = c.build();
                // On the second run the kept signal function starts from its beginning, so it must
                // stop at the same sample as the first run did.
                runOn(*sf, inputs(), [&](const Sample<Text>& out) {
                    (void)out.get();
                    // Counted only after the sample has been read without a throw.
                    ++outputs;
                });
            });
            EXPECT_EQ(stop, "std::out_of_range: no waypoint 7") << c.what << ", run " << run;
            EXPECT_EQ(outputs, c.outputsBefore) << c.what << ", run " << run;
        }
    }
}

} // namespace
