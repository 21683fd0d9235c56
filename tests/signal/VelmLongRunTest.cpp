// Long runs and deep networks: a running network holds only its current state whatever its
// readers read, and its depth does not limit starting, stepping, reading or dropping it.
#include "ArrowSF.h"
#include "FailureMessage.h"
#include "Velm.h"
#include "VelmShorthands.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <utility>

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

} // namespace
