// The derived event sources: the samplers snap, snapAfter and sample, and recur.
#include "VelmDerived.h"
#include "FailureMessage.h"
#include "SignalRun.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace {

using velm::Event;
using velm::Failure;
using velm::Sample;
using velm::SF;
using velm::SFNodeTag;
using velm::StepResult;
using velm::TimeStep;

using testsupport::outputsOf;

// The tag of the node after the last of the inputs.
template <class A, class B>
SFNodeTag lastNodeOf(const SF<A, B>& sf, const std::vector<A>& inputs, TimeStep dt)
{
    // The first input starts the function, and each further input steps the node returned by the
    // previous call. An empty input list throws from at(0).
    StepResult<A, B> r = sf.sfTF(velm::readySample<A>(inputs.at(0)));
    for (std::size_t i = 1; i < inputs.size(); ++i)
        r = r.node.get()->sfTFStep(dt, velm::readySample<A>(inputs[i]));
    return r.node.get()->tag();
}

using testsupport::messageOf;

// 0, 1, 2, ... as inputs.
std::vector<int> counting(int n)
{
    std::vector<int> xs;
    for (int i = 0; i < n; ++i)
        xs.push_back(i);
    return xs;
}

// The samples at which events occur, with their payloads.
template <class T>
std::vector<std::pair<std::size_t, T>> occurrences(const std::vector<Event<T>>& es)
{
    // The result keeps only the samples where an event occurs, paired with the event's payload, so
    // no-event samples leave no trace.
    std::vector<std::pair<std::size_t, T>> found;
    for (std::size_t i = 0; i < es.size(); ++i)
        if (es[i].occurs())
            found.emplace_back(i, es[i].payload().get());
    return found;
}

using Occurrences = std::vector<std::pair<std::size_t, int>>;
// NaN is passed as a delay or as a period to reach the branches for values that are not numbers.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------------------
// snap, snapAfter, sample

TEST(VelmDerivedSamplers, SnapCarriesTheFirstInputAndEndsAsSfNever)
{
    // The single event carries the input of sample 0. After one step the node has the SFConst tag.
    EXPECT_EQ(occurrences(outputsOf(velm::snap<int>(), {4, 5, 6}, 0.1)), (Occurrences{{0, 4}}));
    EXPECT_EQ(lastNodeOf(velm::snap<int>(), {4}, 0.1), SFNodeTag::SFConst);
}

TEST(VelmDerivedSamplers, SnapAfterFiresOnceWhereAfterWould)
{
    struct Case {
        const char* what;
        double delay;
        TimeStep dt;
        Occurrences expected;
    };
    // The payload is the input at the firing sample, 100 plus the sample index, so {4, 104} means
    // sample 4. A zero or negative delay fires at once.
    const std::vector<Case> cases{
        {"zero delay: sample 0", 0.0, 0.25, {{0, 100}}},
        {"negative delay: sample 0", -1.0, 0.25, {{0, 100}}},
        {"1.0 s in steps of 0.25 s: sample 4", 1.0, 0.25, {{4, 104}}},
        {"0.3 s in steps of 0.1 s: the running sum 0.30000000000000004 reaches it at sample 3", 0.3, 0.1, {{3, 103}}},
        {"a delay that is not a number: never", nan, 0.25, {}},
    };
    std::vector<int> inputs = counting(10);
    // The offset of 100 keeps payloads apart from sample indices in the expected pairs.
    for (int& x : inputs)
        x += 100;
    for (const Case& c : cases)
        EXPECT_EQ(occurrences(outputsOf(velm::snapAfter<int>(c.delay), inputs, c.dt)), c.expected) << c.what;
    // Five inputs at 0.25 reach sample 4, the firing sample, and the node left after it has the
    // SFConst tag.
    EXPECT_EQ(lastNodeOf(velm::snapAfter<int>(1.0), counting(5), 0.25), SFNodeTag::SFConst);
}

TEST(VelmDerivedSamplers, SampleTagsTheEventsOfRepeatedlyWithTheInput)
{
    // A period of 0.5 at steps of 0.25 fires every second sample, and each event carries that
    // sample's input.
    EXPECT_EQ(occurrences(outputsOf(velm::sample<int>(0.5), counting(7), 0.25)), (Occurrences{{2, 2}, {4, 4}, {6, 6}}));
    // A step that passes several periods gives one event.
    EXPECT_EQ(occurrences(outputsOf(velm::sample<int>(0.1), counting(3), 0.35)), (Occurrences{{1, 1}, {2, 2}}));
    // Zero, negative and NaN periods are all rejected when the sampler is built, before it is ever
    // run.
    for (const double period : {0.0, -1.0, nan})
        EXPECT_EQ(messageOf([&] { velm::sample<int>(period); }), "Velm.repeatedly: Non-positive period.") << period;
}

TEST(VelmDerivedSamplers, AnInputThatIsAnErrorValueIsReadOnlyWithItsEvent)
{
    // The input cell holds a failure. At sample 0 no event occurs, and the failure does not
    // surface there.
    const auto bad = Sample<int>(velm::Cell<int>::failed(Failure("bad input")));
    const StepResult<int, Event<int>> start = velm::sample<int>(1.0).sfTF(bad);
    EXPECT_FALSE(start.output.get().occurs());
    // A step of 1.0 covers the period, so this step fires an event whose payload is the failed
    // input.
    const StepResult<int, Event<int>> fired = start.node.get()->sfTFStep(1.0, bad);
    ASSERT_TRUE(fired.output.get().occurs());
    // The failure's message shows up only when the payload is read.
    EXPECT_EQ(messageOf([&] { fired.output.get().payload().get(); }), "bad input");
}

// ---------------------------------------------------------------------------------------
// recur

TEST(VelmDerivedRecur, RestartsTheEventSourceAtEachEvent)
{
    const auto every = velm::recur(velm::after<int>(1.0, 7));
    // after fires at sample 4 at a step of 0.25. Each restart fires again four samples later, at
    // samples 8 and 12.
    EXPECT_EQ(occurrences(outputsOf(every, counting(14), 0.25)), (Occurrences{{4, 7}, {8, 7}, {12, 7}}));
}

TEST(VelmDerivedRecur, CountsTimeFromThePreviousEvent)
{
    // Time steps 0.4, 0.4, 0.4 ...: after 1.0 fires at 1.2, then 0.4 * 3 after it again.
    const auto every = velm::recur(velm::after<int>(1.0, 1));
    // The second event comes three steps after the first, at 2.4 s rather than 2.0 s, so the 0.2 s
    // overshoot at 1.2 s is not carried over.
    EXPECT_EQ(occurrences(outputsOf(every, counting(8), 0.4)), (Occurrences{{3, 1}, {6, 1}}));
}

TEST(VelmDerivedRecur, ASourceThatFiresAtItsFirstSampleFiresOnce)
{
    // Over four samples each source gives one event, at sample 0, with no repeat after the
    // restart.
    EXPECT_EQ(occurrences(outputsOf(velm::recur(velm::now<int>(3)), counting(4), 0.1)), (Occurrences{{0, 3}}));
    EXPECT_EQ(occurrences(outputsOf(velm::recur(velm::after<int>(0.0, 3)), counting(4), 0.1)), (Occurrences{{0, 3}}));
}

} // namespace
