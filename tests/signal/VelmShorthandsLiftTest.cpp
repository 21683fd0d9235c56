// The lifts lift0 .. lift5: a function applied to the outputs of its argument signal
// functions.
#include "ArrowFunction.h"
#include "VelmBasic.h"
#include "VelmShorthands.h"
#include "ShorthandsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using velm::Cell;
using velm::Failure;
using velm::Function;
using velm::FunctionArrow;
using velm::Sample;
using velm::SF;
using velm::SFArrow;
using velm::SFNodeTag;
using velm::StepResult;
using velm::TimeStep;

using namespace shorthandstest;

// A general node that outputs its input and counts its steps in *steps.
velm::SFNodePtr<double, double> countingNode(std::shared_ptr<int> steps)
{
    // The shared counter is captured, and each step makes a new node that captures the same
    // counter, so the count carries across steps on an SFTIVar node.
    return velm::sfTIVar<double, double>([steps](TimeStep, const Sample<double>& x) {
        ++*steps;
        return StepResult<double, double>{countingNode(steps), x};
    });
}

SF<double, double> countingSteps(std::shared_ptr<int> steps)
{
    // Starting counts nothing; only sfTFStep increments, so three samples give a count of 2.
    return SF<double, double>(
        [steps](const Sample<double>& x) { return StepResult<double, double>{countingNode(steps), x}; });
}

// ---------------------------------------------------------------------------------------
// lift0 .. lift5

TEST(Lifts, Lift0OutputsItsValueAtEverySampleWithoutReadingTheInput)
{
    const SF<double, int> seven = velm::lift0<SFArrow, double>(7);
    const auto [outputs, tags] = run(seven, {1.0, 2.0, 3.0});
    EXPECT_EQ(outputs, (std::vector<int>{7, 7, 7}));
    EXPECT_EQ(tags.front(), SFNodeTag::SFArr);
    // A failed input cell would stop the output if read; getting 7 at the start and at a step
    // shows lift0 never reads its input.
    const StepResult<double, int> start = seven.sfTF(Cell<double>::failed(Failure("input read")));
    EXPECT_EQ(start.output.get(), 7);
    EXPECT_EQ(start.node.get()->sfTFStep(0.5, Cell<double>::failed(Failure("input read"))).output.get(), 7);
}

TEST(Lifts, Lift0IsNoConstantSoAPartInFrontOfItKeepsBeingStepped)
{
    const auto steps = std::make_shared<int>(0);
    // Three samples mean one start and two steps, so *steps is 2: andThen keeps stepping the front
    // part even though lift0 ignores its output.
    const auto [outputs, tags] = run(velm::andThen(countingSteps(steps), velm::lift0<SFArrow, double>(7)), {1.0, 2.0, 3.0});
    EXPECT_EQ(outputs, (std::vector<int>{7, 7, 7}));
    EXPECT_EQ(*steps, 2);
    // The front part is a general node, so the composition cannot fuse into a pure node and ends
    // tagged SFTIVar.
    EXPECT_EQ(tags.back(), SFNodeTag::SFTIVar);
}

TEST(Lifts, ApplyTheFunctionToTheOutputsInArgumentOrder)
{
    struct Case {
        const char* what;
        SF<double, double> sf;
        std::vector<double> outputs;
    };
    const SF<double, double> x = velm::identity<double>();
    const SF<double, double> doubled = velm::arr(twice);
    const SF<double, double> shifted = velm::arr(plusTen);
    // Puts five one-digit outputs into one number in order, so any swap of arguments shows: a = 1
    // through e = 5 gives 12345.
    const auto digits = [](double a, double b, double c, double d, double e) {
        return (((a * 10.0 + b) * 10.0 + c) * 10.0 + d) * 10.0 + e;
    };
    const auto f3 = [](double a, double b, double c) { return a * 100.0 + b * 10.0 + c; };
    const SF<double, double> one = velm::arr([](double v) { return v; });
    const SF<double, double> two = velm::arr([](double v) { return v + 1.0; });
    const SF<double, double> three = velm::arr([](double v) { return v + 2.0; });
    const SF<double, double> four = velm::arr([](double v) { return v + 3.0; });
    const SF<double, double> five = velm::arr([](double v) { return v + 4.0; });
    // Traced at input 1, lift2(minus, doubled, shifted) gives 2 - 11 = -9; at input 2 it gives 4 -
    // 12 = -8.
    const std::vector<Case> cases{
        {"lift1 is a1 then f", velm::lift1(plusTen, doubled), {12.0, 14.0}},
        {"lift2 of subtraction: a1's output minus a2's", velm::lift2(minus, doubled, shifted), {-9.0, -8.0}},
        {"lift3 over identity three times", velm::lift3(f3, x, x, x), {111.0, 222.0}},
        {"lift3 in argument order", velm::lift3(f3, one, two, three), {123.0, 234.0}},
        {"lift4 in argument order", velm::lift4([&](double a, double b, double c, double d) { return digits(0, a, b, c, d); },
                                                one, two, three, four),
         {1234.0, 2345.0}},
        {"lift5 in argument order", velm::lift5(digits, one, two, three, four, five), {12345.0, 23456.0}},
    };
    for (const Case& c : cases) {
        // Each case runs on the inputs 1 then 2, giving one output and one node tag per sample.
        const auto [outputs, tags] = run(c.sf, {1.0, 2.0});
        EXPECT_EQ(outputs, c.outputs) << c.what;
        EXPECT_EQ(tags.back(), SFNodeTag::SFArr) << c.what << ": pure arguments fuse into one pure node";
    }
}

TEST(Lifts, AStatefulArgumentRunsExactlyAsItDoesAlone)
{
    const std::vector<double> inputs{1.0, 2.0, 3.0, 5.0};
    // integral's outputs on its own are the reference; adding lift0's zero must leave them
    // unchanged, whether the stateful argument comes first or last.
    const std::vector<double> alone = outputsOf(velm::integral<double>(), inputs);
    const auto sum = [](double a, double b) { return a + b; };
    const auto zero = velm::lift0<SFArrow, double>(0.0);
    EXPECT_EQ(outputsOf(velm::lift2(sum, velm::integral<double>(), zero), inputs), alone);
    EXPECT_EQ(outputsOf(velm::lift5([](double a, double, double, double, double e) { return a + e; },
                                    velm::integral<double>(), zero, zero, zero, zero),
                        inputs),
              alone);
    EXPECT_EQ(outputsOf(velm::lift5([](double a, double, double, double, double e) { return a + e; }, zero, zero,
                                    zero, zero, velm::integral<double>()),
                        inputs),
              alone);
}

TEST(Lifts, WorkOnPlainFunctions)
{
    using A = velm::Arrow<FunctionArrow>;
    // The same lifts over FunctionArrow, where the results are plain functions called directly on
    // an input.
    const Function<double, double> doubled = A::arr(twice);
    const Function<double, double> shifted = A::arr(plusTen);
    EXPECT_EQ((velm::lift0<FunctionArrow, double>(7)(1.0)), 7);
    EXPECT_EQ(velm::lift2(minus, doubled, shifted)(1.0), -9.0);
    const auto f3 = [](double a, double b, double c) { return a * 100.0 + b * 10.0 + c; };
    // returnA passes the input on, so at 1 this gives 2 * 100 + 11 * 10 + 1 = 311.
    EXPECT_EQ(velm::lift3(f3, doubled, shifted, velm::returnA<FunctionArrow, double>())(1.0), 311.0);
}

} // namespace
