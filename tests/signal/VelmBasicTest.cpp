#include "VelmBasic.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using velm::Event;
using velm::Failure;
using velm::NoEvent;
using velm::Sample;
using velm::SF;
using velm::SFNodeTag;
using velm::StepResult;
using velm::TimeStep;

std::string messageOf(auto&& action)
{
    try {
        action();
    } catch (const Failure& failure) {
        return failure.message();
    }
    return "<no failure>";
}

// Runs sf on the input samples with the time steps (steps[i] before sample i + 1) and
// gives every output sample unread.
template <class A, class B>
std::vector<Sample<B>> run(const SF<A, B>& sf, const std::vector<Sample<A>>& inputs,
                           const std::vector<TimeStep>& steps = {})
{
    std::vector<Sample<B>> outputs;
    StepResult<A, B> r = sf.sfTF(inputs.at(0));
    outputs.push_back(r.output);
    for (std::size_t i = 1; i < inputs.size(); ++i) {
        r = r.node.get()->sfTFStep(steps.empty() ? 0.1 : steps.at(i - 1), inputs[i]);
        outputs.push_back(r.output);
    }
    return outputs;
}

// The values of samples, read in order.
template <class R>
auto valuesOf(const std::vector<R>& samples)
{
    std::vector<std::decay_t<decltype(velm::readSample(samples.at(0)))>> values;
    for (const R& s : samples)
        values.push_back(velm::readSample(s));
    return values;
}

Failure failureOf(const std::string& message) { return Failure(message); }

// ---------------------------------------------------------------------------------------
// initially and notYet

TEST(Initially, OutputsItsValueAtSampleZeroThenTheInput)
{
    const auto outputs = valuesOf(run(velm::initially(9), {Sample<int>(1), 2, 3}));
    EXPECT_EQ(outputs, (std::vector<int>{9, 2, 3}));
}

TEST(Initially, LeavesAnErrorInputAtSampleZeroUnreadAndContinuesAsIdentity)
{
    const StepResult<int, int> r = velm::initially(4).sfTF(Sample<int>::failed(failureOf("bad")));
    EXPECT_EQ(r.output.get(), 4);
    EXPECT_EQ(r.node.get()->tag(), SFNodeTag::SFArr);
    EXPECT_EQ(r.node.get(), velm::identity<int>().sfTF(1).node.get());
}

TEST(NotYet, SuppressesOnlyTheEventOfSampleZero)
{
    const std::vector<Sample<Event<int>>> inputs{Event(1), Event(2), Event<int>(NoEvent), Event(3)};
    const auto outputs = valuesOf(run(velm::notYet<int>(), inputs));
    EXPECT_EQ(outputs, (std::vector<Event<int>>{NoEvent, Event(2), NoEvent, Event(3)}));
}

TEST(NotYet, IsOneSharedValueWhoseLaterOutputIsTheInputSampleItself)
{
    EXPECT_EQ(&velm::notYet<int>(), &velm::notYet<int>());
    const Sample<Event<int>> pending = Sample<Event<int>>::later([] { return Event(5); });
    const StepResult<Event<int>, Event<int>> r = velm::notYet<int>().sfTF(pending);
    const auto next = r.node.get()->sfTFStep(0.1, pending);
    EXPECT_FALSE(next.output.isReady());
    EXPECT_EQ(next.output.get(), Event(5));
}

} // namespace
