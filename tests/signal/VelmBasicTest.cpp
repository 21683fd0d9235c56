/*
 * Tests the basic signal functions: start-value operators, one-sample delays, integration,
 * differentiation, local time and feedback loops closed by a delay. run starts a signal function
 * on the first input sample, then steps each successor node with the next sample and time step,
 * and keeps every output as an unread Sample, so each test decides what is read and in which
 * order; valuesOf reads them afterwards. CountedInput builds deferred inputs that count their
 * computations, which shows an input was stored without being read. errorValue builds failed cells
 * whose message appears only when read.
 */
#include "VelmBasic.h"
#include "VelmVector2.h"
#include "FailureMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using velm::Cell;
using velm::Event;
using velm::Failure;
using velm::NoEvent;
using velm::Sample;
using velm::SF;
using velm::SFNodeTag;
using velm::StepResult;
using velm::TimeStep;
using velm::Vector2;
using DoublePair = std::pair<double, double>;

using testsupport::messageOf;

// Runs sf on the input samples with the time steps (steps[i] before sample i + 1, 0.1
// when none are given) and gives every output sample unread.
template <class A, class B>
std::vector<Sample<B>> run(const SF<A, B>& sf, const std::vector<Sample<A>>& inputs,
                           const std::vector<TimeStep>& steps = {})
{
    // Outputs stay unread here, since reading would already stop the run for the tests whose first
    // output is an error value, such as pre's.
    std::vector<Sample<B>> outputs;
    // Sample zero goes to sfTF, which takes no time step; inputs.at(0) throws on an empty input
    // list.
    StepResult<A, B> r = sf.sfTF(inputs.at(0));
    outputs.push_back(r.output);
    // Each step goes to the node the previous step returned, so r is replaced every time; r.node
    // is a cell, and get() evaluates the successor if it was handed back deferred.
    for (std::size_t i = 1; i < inputs.size(); ++i) {
        // steps[i - 1] is the time before sample i, so {0.1, 0.2} gives 0.1 before sample 1 and
        // 0.2 before sample 2; a non-empty list shorter than inputs.size() - 1 makes at() throw.
        r = r.node.get()->sfTFStep(steps.empty() ? 0.1 : steps.at(i - 1), inputs[i]);
        outputs.push_back(r.output);
    }
    return outputs;
}

// The values of samples, read in order.
template <class R>
auto valuesOf(const std::vector<R>& samples)
{
    // samples.at(0) sits only inside decltype and is never evaluated, so an empty list gives an
    // empty result; decay_t drops any reference readSample returns.
    std::vector<std::decay_t<decltype(velm::readSample(samples.at(0)))>> values;
    for (const R& s : samples)
        values.push_back(velm::readSample(s));
    return values;
}

// A pending input that counts how often it is computed.
struct CountedInput {
    // Shared, so the CountedInput, each cell it builds and the test all see one counter.
    std::shared_ptr<int> reads = std::make_shared<int>(0);

    template <class T>
    Sample<T> of(T value) const
    {
        // The value is computed only when the cell is read; cells never read leave the counter
        // unchanged.
        return Cell<T>::later([reads = reads, value] {
            ++*reads;
            return value;
        });
    }
};

// Building the cell reports nothing; reading it reports message, which messageOf compares.
Cell<double> errorValue(const std::string& message) { return Cell<double>::failed(Failure(message)); }

// ---------------------------------------------------------------------------------------
// startWith (-->), initially and notYet

TEST(StartWith, ReplacesOnlyTheFirstOutputOfASignalFunctionStartedAtSampleZero)
{
    // localTime gives 0, 0.1 and 0.1 + 0.2, which rounds to 0.30000000000000004; startWith
    // replaces only the first of these with 7.0.
    const auto outputs = valuesOf(run(velm::startWith(7.0, velm::localTime<int>()), {Sample<int>(0), 0, 0}, {0.1, 0.2}));
    EXPECT_EQ(outputs, (std::vector<double>{7.0, 0.1, 0.30000000000000004}));
}

TEST(StartWith, StartsItsSignalFunctionOnlyWhenTheNodeIsNeededAndNeverReadsItsFirstOutput)
{
    // Records the input each time logged is started, to show when startWith starts it.
    auto starts = std::make_shared<std::vector<int>>();
    const SF<int, int> logged([starts](const Sample<int>& x) {
        starts->push_back(x.get());
        // The first output fails when read, so if startWith passed it on, r.output.get() below
        // would report an error.
        return StepResult<int, int>{velm::sfArr([](int v) { return 2 * v; }),
                                    Cell<int>::failed(Failure("first output read"))};
    });
    // The start only outputs -1 and keeps the input 3; starts stays empty, so logged is not
    // started yet.
    const StepResult<int, int> r = velm::startWith(Sample<int>(-1), logged).sfTF(3);
    EXPECT_EQ(r.output.get(), -1);
    EXPECT_TRUE(starts->empty());
    // Getting the successor starts logged on the kept input 3; its doubling node then steps on 4,
    // giving 8.
    const StepResult<int, int> next = r.node.get()->sfTFStep(0.1, 4);
    EXPECT_EQ(*starts, std::vector<int>{3});
    EXPECT_EQ(next.output.get(), 8);
}

TEST(Initially, OutputsItsValueAtSampleZeroThenTheInput)
{
    const auto outputs = valuesOf(run(velm::initially(9), {Sample<int>(1), 2, 3}));
    EXPECT_EQ(outputs, (std::vector<int>{9, 2, 3}));
}

TEST(Initially, LeavesAnErrorInputAtSampleZeroUnreadAndContinuesAsIdentity)
{
    // The failed input is never read: the output is 4 with no error.
    const StepResult<int, int> r = velm::initially(4).sfTF(Cell<int>::failed(Failure("bad")));
    EXPECT_EQ(r.output.get(), 4);
    // The successor is the same node identity's start returns.
    EXPECT_EQ(r.node.get(), velm::identity<int>().sfTF(1).node.get());
}

TEST(NotYet, SuppressesOnlyTheEventOfSampleZero)
{
    const std::vector<Sample<Event<int>>> inputs{Event(1), Event(2), Event<int>(NoEvent), Event(3)};
    // Event(1) at sample zero becomes NoEvent; the later events and the NoEvent at sample 2 pass
    // unchanged.
    const auto outputs = valuesOf(run(velm::notYet<int>(), inputs));
    EXPECT_EQ(outputs, (std::vector<Event<int>>{NoEvent, Event(2), NoEvent, Event(3)}));
}

TEST(NotYet, IsOneSharedValueWhoseLaterOutputIsTheInputSampleItself)
{
    // notYet returns a reference to one shared object, so both calls give the same address.
    EXPECT_EQ(&velm::notYet<int>(), &velm::notYet<int>());
    const CountedInput counted;
    const Sample<Event<int>> pending = counted.of(Event(5));
    const StepResult<Event<int>, Event<int>> r = velm::notYet<int>().sfTF(pending);
    // The same pending cell goes in at sample 1; reads is still zero after the step, so the output
    // is that cell passed on, not a value read and rewrapped.
    const auto next = r.node.get()->sfTFStep(0.1, pending);
    EXPECT_EQ(*counted.reads, 0);
    EXPECT_EQ(next.output.get(), Event(5));
}

// ---------------------------------------------------------------------------------------
// pre, iPre and preAux

TEST(Pre, FirstOutputStopsOnlyWhenRead)
{
    const std::vector<Sample<int>> outputs = run(velm::pre<int>(), {Sample<int>(1), 2, 3});
    // Only this get reports the uninitialized error; outputs 1 and 2 are inputs 0 and 1, one
    // sample late.
    EXPECT_EQ(messageOf([&] { outputs[0].get(); }), "Velm.pre: Uninitialized pre operator.");
    EXPECT_EQ(outputs[1].get(), 1);
    EXPECT_EQ(outputs[2].get(), 2);

    // A following arrCells that ignores its input cell never reads pre's failed first output, so
    // the run gives 0, 0.
    const auto ignoring = velm::andThen(velm::pre<int>(), velm::arrCells([](const Sample<int>&) { return Cell<int>(0); }));
    EXPECT_EQ(valuesOf(run(ignoring, {Sample<int>(1), 2})), (std::vector<int>{0, 0}));
}

TEST(Pre, ErrorValueOfAPairStopsInEachComponent)
{
    // For a pair, pre's first output is a pair of cells, and reading just the second one reports
    // the error.
    const auto outputs = run(velm::pre<std::pair<int, int>>(), {Sample<std::pair<int, int>>{1, 2}});
    EXPECT_EQ(messageOf([&] { outputs[0].second.get(); }), "Velm.pre: Uninitialized pre operator.");
}

TEST(IPre, DelaysByOneSample)
{
    // Like pre, but 5 stands in the place of the error: outputs 5, 1, 2.
    EXPECT_EQ(valuesOf(run(velm::iPre(5), {Sample<int>(1), 2, 3})), (std::vector<int>{5, 1, 2}));
}

TEST(IPre, StoresItsInputUnreadAndPassesAnErrorInputOnUnread)
{
    const CountedInput counted;
    const std::vector<Sample<double>> outputs =
        run(velm::iPre(0.0), {counted.of(1.0), errorValue("late"), counted.of(3.0)});
    EXPECT_EQ(*counted.reads, 0);
    EXPECT_EQ(outputs[1].get(), 1.0);
    // Output 1 is input 0 stored unread; reading it computes the counted cell once.
    EXPECT_EQ(*counted.reads, 1);
    // Output 2 is the failed input 1 passed on as it is, so reading it reports late.
    EXPECT_EQ(messageOf([&] { outputs[2].get(); }), "late");
}

TEST(PreAux, OutputsItsValueAndContinuesWithTheInput)
{
    // preAux builds iPre's general node directly from the value it outputs at its next step.
    const auto node = velm::preAux(4);
    const StepResult<int, int> r = node->sfTFStep(0.5, 6);
    EXPECT_EQ(node->tag(), SFNodeTag::SFTIVar);
    EXPECT_EQ(r.output.get(), 4);
    // The successor holds the input 6 and outputs it at the next step.
    EXPECT_EQ(r.node.get()->sfTFStep(0.5, 8).output.get(), 6);
}

// ---------------------------------------------------------------------------------------
// integral and derivative

struct IntegralCase {
    const char* what;
    std::vector<double> inputs;
    std::vector<TimeStep> steps;
    std::vector<double> expected;
};

TEST(Integral, RectangleRuleWithThePreviousInputInDoubleAndVectorForms)
{
    // Each output is out(n) = out(n - 1) + in(n - 1) * dt, with out(0) = 0: steps 0.5 and 0.25 on
    // a constant 2 give 1 and 1 + 0.5 = 1.5, and steps 0, -2 and infinity on 1 give 0, -2 and
    // infinity.
    const std::vector<IntegralCase> cases{
        {"constant input", {2.0, 2.0, 2.0}, {0.5, 0.25}, {0.0, 1.0, 1.5}},
        {"sample 1 uses in(0), not in(1)", {1.0, 100.0}, {1.0}, {0.0, 1.0}},
        {"sum added one step at a time", {1.0, 1.0, 1.0, 1.0}, {0.1, 0.1, 0.1}, {0.0, 0.1, 0.2, 0.30000000000000004}},
        {"zero, negative and infinite steps", {1.0, 1.0, 1.0, 1.0}, {0.0, -2.0, INFINITY}, {0.0, 0.0, -2.0, INFINITY}},
    };
    for (const IntegralCase& c : cases) {
        std::vector<Sample<double>> doubles;
        std::vector<Sample<Vector2<double>>> vectors;
        std::vector<Sample<DoublePair>> pairs;
        // The same inputs also run as vectors (x, -x) and pairs (x, 2x), so every form must match
        // the double results per component.
        for (double x : c.inputs) {
            doubles.push_back(x);
            vectors.push_back(velm::vector2(x, -x));
            pairs.push_back(velm::readySample(DoublePair{x, 2 * x}));
        }
        const auto d = valuesOf(run(velm::integral<double>(), doubles, c.steps));
        const auto v = valuesOf(run(velm::integral<Vector2<double>>(), vectors, c.steps));
        const auto p = valuesOf(run(velm::integral<DoublePair>(), pairs, c.steps));
        EXPECT_EQ(d, c.expected) << c.what;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(v[i], velm::vector2(c.expected[i], -c.expected[i])) << c.what << " sample " << i;
            EXPECT_EQ(p[i], (DoublePair{c.expected[i], 2 * c.expected[i]})) << c.what << " sample " << i;
        }
    }
}

TEST(Integral, FloatScalarRoundsTheTimeStepOnce)
{
    // 1.0F over a step of 0.1 must give exactly 0.1F, the float nearest 0.1.
    const auto outputs = valuesOf(run(velm::integral<float>(), {Sample<float>(1.0F), 1.0F}, {0.1}));
    EXPECT_EQ(outputs[1], 0.1F);
}

TEST(Integral, StoresItsInputUnreadAndReadsTheRunningSumFirst)
{
    const CountedInput counted;
    const auto outputs = run(velm::integral<double>(), {counted.of(2.0), counted.of(3.0)}, {0.5});
    EXPECT_EQ(*counted.reads, 0);
    // out(1) = 0 + 2.0 * 0.5 = 1.0; reading it computes input 0, the only read, while input 1 is
    // not needed.
    EXPECT_EQ(outputs[1].get(), 1.0);
    EXPECT_EQ(*counted.reads, 1);

    // out(2) = out(1) + in(1) * dt, and out(1) is already an error value.
    const auto failing = run(velm::integral<double>(), {errorValue("first"), errorValue("second"), 0.0}, {1.0, 1.0});
    // Both in(0) and in(1) fail, but out(2) reads out(1) before in(1), so the message is first.
    EXPECT_EQ(messageOf([&] { failing[2].get(); }), "first");
}

TEST(IntegralAux, IsTheNodeOfTheDoubleIntegral)
{
    // The arguments are the running sum and the input stored for the next step: 1.0 + 2.0 * 0.25 =
    // 1.5, then 1.5 + 10.0 * 0.5 = 6.5.
    const auto node = velm::integralAux(1.0, 2.0);
    const StepResult<double, double> r = node->sfTFStep(0.25, 10.0);
    EXPECT_EQ(r.output.get(), 1.5);
    EXPECT_EQ(r.node.get()->sfTFStep(0.5, 0.0).output.get(), 6.5);
    // The node integral leaves after its start carries the general tag, as preAux's does.
    EXPECT_EQ(velm::integral<double>().sfTF(1.0).node.get()->tag(), SFNodeTag::SFTIVar);
}

TEST(Derivative, DifferenceOfInputsOverTheTimeStep)
{
    // The first output is 0, then (3 - 1) / 0.5 = 4.
    EXPECT_EQ(valuesOf(run(velm::derivative<double>(), {Sample<double>(1.0), 3.0}, {0.5})),
              (std::vector<double>{0.0, 4.0}));
    const auto vectors =
        valuesOf(run(velm::derivative<Vector2<double>>(), {Sample<Vector2<double>>(velm::vector2(1.0, 2.0)),
                                                            velm::vector2(2.0, 2.0), velm::vector2(2.0, 2.0)},
                     {0.0, 0.0}));
    // Zero steps divide by zero per component: (2 - 1) / 0 is infinity and (2 - 2) / 0 is NaN, so
    // sample 2, with no change, is NaN in x as well.
    EXPECT_EQ(vectors[0], velm::vector2(0.0, 0.0));
    EXPECT_EQ(velm::vector2X(vectors[1]), INFINITY);
    EXPECT_TRUE(std::isnan(velm::vector2Y(vectors[1])));
    EXPECT_TRUE(std::isnan(velm::vector2X(vectors[2])));
}

// ---------------------------------------------------------------------------------------
// localTime

TEST(LocalTime, SumsTheTimeStepsOneAtATimeWithoutReadingItsInput)
{
    // Every input is a failed cell, so any read by localTime would stop the run.
    const Cell<int> unreadable = Cell<int>::failed(Failure("input read"));
    const auto outputs = valuesOf(run(velm::localTime<int>(), {unreadable, unreadable, unreadable, unreadable},
                                      {0.05, 0.05, 0.05}));
    // Adding 0.05 three times, one step at a time, gives 0.15000000000000002, not 0.15.
    EXPECT_EQ(outputs, (std::vector<double>{0.0, 0.05, 0.1, 0.15000000000000002}));
}

TEST(LocalTime, TimeIsTheSameSharedValueWithOneSharedNode)
{
    EXPECT_EQ(&velm::time<int>(), &velm::localTime<int>());
    // Starts on different inputs give one node object, and it carries the general tag.
    EXPECT_EQ(velm::localTime<int>().sfTF(1).node.get(), velm::localTime<int>().sfTF(2).node.get());
    EXPECT_EQ(velm::localTime<int>().sfTF(1).node.get()->tag(), SFNodeTag::SFTIVar);
}

// ---------------------------------------------------------------------------------------
// loopPre and loopIntegral: the delay closes the feedback loop

TEST(LoopPre, FeedsBackThePreviousSecondComponent)
{
    // The inner arr outputs the fed-back c and feeds back c + a; starting from c = 0 with inputs
    // of 1, the outputs are 0, 1, 2.
    const auto sf = velm::loopPre<int, int, int>(
        0, velm::arr([](const std::pair<int, int>& ac) { return std::pair{ac.second, ac.second + ac.first}; }));
    EXPECT_EQ(valuesOf(run(sf, {Sample<int>(1), 1, 1})), (std::vector<int>{0, 1, 2}));
}

TEST(LoopPre, RunsWithOutputsUnreadAndAStatefulInnerSignalFunction)
{
    // The inner signal function keeps its own running count and feeds back its last output.
    const auto inner = velm::andThen(velm::second<int>(velm::iPre(100)),
                                     velm::arr([](const std::pair<int, int>& ac) {
                                         return std::pair{ac.first + ac.second, ac.first + ac.second};
                                     }));
    // Two delays are in series, loopPre's starting at 1 and iPre's at 100, so sample n adds its
    // input to the output of sample n - 2: 1 + 100 = 101, 2 + 1 = 3, 3 + 101 = 104, 4 + 3 = 7.
    const auto sf = velm::loopPre<int, int, int>(1, inner);
    const auto outputs = run(sf, {Sample<int>(1), 2, 3, 4});
    // Nothing is read while stepping; now read the last output first.
    EXPECT_EQ(outputs[3].get(), 7);
    EXPECT_EQ(valuesOf(outputs), (std::vector<int>{101, 3, 104, 7}));
}

TEST(LoopIntegral, IntegratesTheFedBackRate)
{
    // x' = 1 - x, x(0) = 0: the rate at each sample comes from the integral of the same sample.
    const auto sf = velm::loopIntegral<double, double, Vector2<double>>(
        velm::arr([](const std::pair<double, Vector2<double>>& ax) {
            // x is the integral's current output; the rate 1 - x is fed back as a vector.
            const double x = velm::vector2X(ax.second);
            return std::pair{x, velm::vector2(ax.first - x, 0.0)};
        }));
    // The integral starts at 0 and steps 0.5: 0 + 1 * 0.5 = 0.5, 0.5 + 0.5 * 0.5 = 0.75, 0.75 +
    // 0.25 * 0.5 = 0.875.
    const auto outputs = run(sf, {Sample<double>(1.0), 1.0, 1.0, 1.0}, {0.5, 0.5, 0.5});
    EXPECT_EQ(outputs[3].get(), 0.875);
    EXPECT_EQ(valuesOf(outputs), (std::vector<double>{0.0, 0.5, 0.75, 0.875}));
}

} // namespace
