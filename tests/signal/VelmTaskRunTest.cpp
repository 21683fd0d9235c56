// Running tasks: runTask_, taskToSF and the errors of a task.
#include "TaskTestSupport.h"
#include "FailureMessage.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace tasktest;
using testsupport::messageOf;
using velm::Event;
using velm::NoEvent;
using velm::Sample;
using velm::Task;
using velm::Unit;

using velm::returnValue;
using velm::sleepT;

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
    const TaskCase cases[] = {
        {"return 3 ends at sample 0", returnValue<int, int>(3), 0},
        {"a task that outputs 7 for half a second", sleepT<int>(0.5, 7).then(returnValue<int, int>(3)), 2},
    };
    for (const auto& c : cases) {
        int n = 0;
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
    const auto failing = sleepT<int>(0.5, 1).then(velm::fail<int, int, Unit>("Out of fuel."));
    std::vector<Text> seen;
    EXPECT_EQ(messageOf([&] { runOn(described(failing), inputs(4), [&](const Sample<Text>& out) { seen.push_back(out.get()); }); }),
              "Out of fuel.");
    EXPECT_EQ(seen, times(2, "Left 1"));
    EXPECT_EQ(messageOf([] { (void)outputsOf(described(velm::fail<int, int, int>("Out of fuel.")), inputs(1)); }),
              "Out of fuel.");
}

} // namespace
