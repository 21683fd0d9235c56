// The four shorthands (arrAndThen, andThenArr, arrPrecededBy, precededByArr) and the
// tuple lifts arr2 .. arr5.
#include "ArrowFunction.h"
#include "VelmBasic.h"
#include "VelmShorthands.h"
#include "ShorthandsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using velm::Function;
using velm::FunctionArrow;
using velm::SF;
using velm::SFArrow;
using velm::SFNodeTag;

using namespace shorthandstest;

// ---------------------------------------------------------------------------------------
// The four shorthands

TEST(Shorthands, PutTheFunctionOnTheSideOfTheCaret)
{
    const SF<double, double> integral = velm::integral<double>();
    const std::vector<double> inputs{1.0, 2.0, 3.0};
    // f first: the integral of in + 10.
    const std::vector<double> fFirst{0.0, 5.5, 11.5};
    // f last: the integral, plus 10.
    const std::vector<double> fLast{10.0, 10.5, 11.5};
    // arrAndThen and precededByArr put plusTen before the integral, and andThenArr and
    // arrPrecededBy put it after. With the helpers' time step, the integral of 1, 2, 3 is 0, 0.5,
    // 1.5, so adding 10 afterwards gives fLast. Feeding 11, 12, 13 into the integral instead gives
    // 0, 5.5, 11.5.
    EXPECT_EQ(outputsOf(velm::arrAndThen(plusTen, integral), inputs), fFirst);
    EXPECT_EQ(outputsOf(velm::precededByArr(integral, plusTen), inputs), fFirst);
    EXPECT_EQ(outputsOf(velm::andThenArr(integral, plusTen), inputs), fLast);
    EXPECT_EQ(outputsOf(velm::arrPrecededBy(plusTen, integral), inputs), fLast);
}

TEST(Shorthands, CollapseWithPureAndConstantPartsAsCompositionDoes)
{
    // Each case gives its label, the composed function, the outputs expected for inputs 1 and 2,
    // and the node tag the run reports last.
    struct Case {
        const char* what;
        SF<double, double> sf;
        std::vector<double> outputs;
        SFNodeTag node;
    };
    const SF<double, double> doubled = velm::arr(twice);
    // Doubling then adding ten turns 1 and 2 into 12 and 14, and the pure pair stays one SFArr
    // node. A constant ignores plusTen and keeps its SFConst tag. After an integral, the stateful
    // SFTIVar node remains.
    const std::vector<Case> cases{
        {"arr next to arr", velm::andThenArr(doubled, plusTen), {12.0, 14.0}, SFNodeTag::SFArr},
        {"arr next to arr, <<< form", velm::arrPrecededBy(plusTen, doubled), {12.0, 14.0}, SFNodeTag::SFArr},
        {"before a constant", velm::arrAndThen(plusTen, velm::constant<double>(3.0)), {3.0, 3.0}, SFNodeTag::SFConst},
        {"after a stateful part", velm::andThenArr(velm::integral<double>(), plusTen), {10.0, 10.5},
         SFNodeTag::SFTIVar},
    };
    for (const Case& c : cases) {
        const auto [outputs, tags] = run(c.sf, {1.0, 2.0});
        EXPECT_EQ(outputs, c.outputs) << c.what;
        EXPECT_EQ(tags.back(), c.node) << c.what;
    }
}

// Here the same shorthands build plain functions. With input 1, plusTen first gives (1+10)*2 = 22,
// and plusTen last gives 1*2+10 = 12.
TEST(Shorthands, WorkOnPlainFunctions)
{
    const Function<double, double> doubled = velm::Arrow<FunctionArrow>::arr(twice);
    EXPECT_EQ(velm::arrAndThen(plusTen, doubled)(1.0), 22.0);
    EXPECT_EQ(velm::precededByArr(doubled, plusTen)(1.0), 22.0);
    EXPECT_EQ(velm::andThenArr(doubled, plusTen)(1.0), 12.0);
    EXPECT_EQ(velm::arrPrecededBy(plusTen, doubled)(1.0), 12.0);
}

// ---------------------------------------------------------------------------------------
// arr2 .. arr5

TEST(TupleLifts, ApplyTheFunctionToTheComponentsInOrder)
{
    // Each lift spreads a pair or tuple into the lambda's arguments in order. The weighted digits
    // make the order visible: (1, 2) gives 12, and swapped arguments would give 21.
    const auto r2 = velm::arr2<SFArrow>([](int a, int b) { return 10 * a + b; });
    const auto r3 = velm::arr3<SFArrow>([](int a, int b, int c) { return 100 * a + 10 * b + c; });
    const auto r4 = velm::arr4<SFArrow>([](int a, int b, int c, int d) { return 1000 * a + 100 * b + 10 * c + d; });
    const auto r5 = velm::arr5<SFArrow>(
        [](int a, int b, int c, int d, int e) { return 10000 * a + 1000 * b + 100 * c + 10 * d + e; });
    // A lifted tuple function stays a single pure SFArr node.
    EXPECT_EQ(run(r2, {std::pair{1, 2}}), (std::pair{std::vector<int>{12}, std::vector{SFNodeTag::SFArr}}));
    EXPECT_EQ(run(r3, {std::tuple{1, 2, 3}}), (std::pair{std::vector<int>{123}, std::vector{SFNodeTag::SFArr}}));
    EXPECT_EQ(outputsOf(r4, {std::tuple{1, 2, 3, 4}}), std::vector<int>{1234});
    EXPECT_EQ(outputsOf(r5, {std::tuple{1, 2, 3, 4, 5}}), std::vector<int>{12345});

    // Argument types given explicitly, on plain functions.
    const auto join = velm::arr3<FunctionArrow, std::string, char, int>(
        [](const std::string& s, char c, int n) { return s + std::string(static_cast<std::size_t>(n), c); });
    // The lambda appends n copies of c to s, so "ab", 'c' and 2 give "abcc".
    EXPECT_EQ(join(std::tuple{std::string("ab"), 'c', 2}), "abcc");
}

} // namespace
