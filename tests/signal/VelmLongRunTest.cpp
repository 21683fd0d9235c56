// Long runs and deep networks: a running network holds only its current state whatever its
// readers read, and its depth does not limit starting, stepping, reading or dropping it.
#include "ArrowSF.h"
#include "FailureMessage.h"
#include "Velm.h"
#include "VelmEmbed.h"
#include "VelmShorthands.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace {

using velm::SF;
using velm::StepResult;
using velm::TimeStep;
using testsupport::messageOf;

constexpr TimeStep dt = 0.001;

// The running sum of the input: loop over the sum and (identity &&& iPre 0).
SF<double, double> runningSum()
{
    return velm::loop(velm::andThen(velm::arr([](const std::pair<double, double>& p) { return p.first + p.second; }),
                                    velm::fanout(velm::identity<double>(), velm::iPre(0.0))));
}

// Heap bytes in use (zero where a sanitizer's allocator does not report them).
std::size_t heapInUse() { return mallinfo2().uordblks; }

template <class A, class B>
void stepTimes(StepResult<A, B>& r, long steps, const A& input)
{
    for (long i = 0; i < steps; ++i)
        r = r.node.get()->sfTFStep(dt, input);
}

TEST(VelmLongRun, AnUnreadFeedbackLoopRunsInConstantMemoryAndIsDroppedSafely)
{
    // The sum keeps being stepped while lift0 ignores it: nobody reads the loop.
    const SF<double, int> ignored = velm::andThen(runningSum(), velm::lift0<velm::SFArrow, double>(7));
    StepResult<double, int> r = ignored.sfTF(1.0);
    stepTimes(r, 100000, 1.0);
    const std::size_t early = heapInUse();
    stepTimes(r, 300000, 1.0);
    EXPECT_LT(heapInUse(), early + 64 * 1024);
    EXPECT_EQ(r.output.get(), 7);
}

TEST(VelmLongRun, AnUnreadRunningSumIsStillRightWhenFinallyRead)
{
    StepResult<double, double> r = runningSum().sfTF(1.0);
    stepTimes(r, 400000, 1.0);
    EXPECT_EQ(r.output.get(), 400001.0);
}

TEST(VelmLongRun, AFailureInsideALoopStaysAFailureValueReadOnlyWhereItIsRead)
{
    // From the sample where the sum passes 10 on, every sum is an error value; stepping goes
    // on, and only a read of the output stops.
    const auto checked = velm::arr([](double s) {
        if (s > 10.0)
            velm::usrErr("Test", "checked", "Sum too large.");
        return s;
    });
    const SF<double, double> sum = velm::loop(
        velm::andThen(velm::andThen(velm::arr([](const std::pair<double, double>& p) { return p.first + p.second; }),
                                    checked),
                      velm::fanout(velm::identity<double>(), velm::iPre(0.0))));
    StepResult<double, double> r = sum.sfTF(1.0);
    stepTimes(r, 9, 1.0);
    EXPECT_EQ(r.output.get(), 10.0);
    stepTimes(r, 100000, 1.0);
    EXPECT_EQ(messageOf([&] { (void)r.output.get(); }), "Test.checked: Sum too large.");
}

// Deep networks: a million composed nodes on the default stack.
constexpr int depth = 1000000;

TEST(VelmLongRun, AMillionComposedDelaysStartStepReadAndDrop)
{
    SF<double, double> chain = velm::iPre(0.0);
    for (int i = 1; i < depth; ++i)
        chain = velm::andThen(chain, velm::iPre(0.0));
    StepResult<double, double> r = chain.sfTF(1.0);
    EXPECT_EQ(r.output.get(), 0.0);
    r = r.node.get()->sfTFStep(dt, 2.0);
    EXPECT_EQ(r.output.get(), 0.0);
}

TEST(VelmLongRun, AMillionComposedFunctionsFuseAndRun)
{
    SF<int, int> chain = velm::arr([](int x) { return x + 1; });
    for (int i = 1; i < depth; ++i)
        chain = velm::andThen(velm::arr([](int x) { return x + 1; }), chain);
    StepResult<int, int> r = chain.sfTF(0);
    EXPECT_EQ(r.output.get(), depth);
    r = r.node.get()->sfTFStep(dt, 5);
    EXPECT_EQ(r.output.get(), depth + 5);
    EXPECT_EQ(r.node.get()->tag(), velm::SFNodeTag::SFArr);
}

TEST(VelmLongRun, AFailureDeepDownComesBackUpToTheReader)
{
    SF<int, int> chain = velm::arr([](int x) {
        if (x < 0)
            velm::usrErr("Test", "deep", "Negative input.");
        return x;
    });
    for (int i = 1; i < depth; ++i)
        chain = velm::andThen(chain, velm::identity<int>());
    const StepResult<int, int> r = chain.sfTF(-1);
    EXPECT_EQ(messageOf([&] { (void)r.output.get(); }), "Test.deep: Negative input.");
}


// A user function inside a feedback loop that runs a network of its own (a look-ahead, say)
// from plain values: its network's loops settle their own pending computations at each of
// their steps, so the run holds only its current state, as it would outside the loop.
using Inside = void (*)(long steps);

void reactimatedInside(long steps)
{
    long actuated = 0;
    velm::reactimate([] { return 1.0; }, [](bool) { return std::pair<TimeStep, std::optional<double>>(dt, std::nullopt); },
                     [&](bool, double) { return ++actuated > steps; }, runningSum());
}

velm::RecordedInput<double> ones(long steps)
{
    return {1.0, std::vector<velm::RecordedSample<double>>(static_cast<std::size_t>(steps), {dt, std::nullopt})};
}

void embeddedInside(long steps) { (void)velm::embed(runningSum(), ones(steps)); }

// A replay that jumps to the end of its recording in one step.
void replayedInside(long steps)
{
    const StepResult<double, double> r = velm::embedSynch(runningSum(), ones(steps)).sfTF(1.0);
    (void)r.node.get()->sfTFStep(2.0 * dt * static_cast<double>(steps), 1.0).output.get();
}

struct InsideCase {
    const char* what;
    Inside run;
};

TEST(VelmLongRun, ANetworkThatAUserFunctionRunsInsideALoopHoldsOnlyItsCurrentState)
{
    constexpr long steps = 100000;
    const InsideCase cases[] = {
        {"reactimate", reactimatedInside},
        {"embed", embeddedInside},
        {"embedSynch", replayedInside},
    };
    for (const InsideCase& c : cases) {
        // Run once outside any loop first, so that the memory it leaves to the allocator's
        // free lists is there to be used again.
        c.run(steps);
        long grew = -1;
        const auto runAndMeasure = [&](const std::pair<double, double>& p) {
            const std::size_t before = heapInUse();
            c.run(steps);
            grew = static_cast<long>(heapInUse()) - static_cast<long>(before);
            return std::pair(p.first, p.first);
        };
        // The function's input holds the fed-back component, so it runs as the loop settles.
        const SF<double, double> outer =
            velm::loop(velm::andThen(velm::arr(runAndMeasure), velm::second<double>(velm::iPre(0.0))));
        EXPECT_EQ(outer.sfTF(1.0).output.get(), 1.0) << c.what;
        EXPECT_LT(grew, 4 * 1024 * 1024) << c.what;
    }
}

} // namespace
