/*
 * Checks small numeric and functional helpers against tables of expected values: floor division
 * and its remainder on finite, boundary and non-finite operands, left-to-right composition, pair
 * and vector-of-pair mapping, and tuple component selection. Each table row carries a label that
 * is streamed into its failure message.
 */
#include "VelmMiscellany.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// One floor-division row: dividend x, divisor y, and the expected quotient q and remainder r.
struct DivModCase {
    const char* what;
    double x, y;
    double q, r;
};

TEST(VelmMiscellany, FDivModFloorsTheQuotientAndGivesTheRemainderTheDivisorsSign)
{
    // Worked row: -7 / 2 is -3.5, which floors to -4, so the remainder is -7 - (-4 * 2) = 1,
    // positive like the divisor. With divisor -2 the remainder is -1.
    const DivModCase cases[] = {
        {"both positive", 7.0, 2.0, 3.0, 1.0},
        {"negative dividend", -7.0, 2.0, -4.0, 1.0},
        {"negative divisor", 7.0, -2.0, -4.0, -1.0},
        {"bearing wrap", -1.0, 360.0, -1.0, 359.0},
        {"more than a turn", 725.0, 360.0, 2.0, 5.0},
        {"zero", 0.0, 360.0, 0.0, 0.0},
        {"exactly one turn", 360.0, 360.0, 1.0, 0.0},
        {"negative half floors to -1", -0.5, 1.0, -1.0, 0.5},
        // x - q*y rounds to y itself: the remainder is not strictly below the divisor.
        {"tiny negative rounds up to the divisor", -1.0e-20, 360.0, -1.0, 360.0},
        // A quotient far beyond any integer type stays an integral double.
        {"huge quotient", -1.0e300, 1.0, -1.0e300, 0.0},
    };
    for (const auto& c : cases) {
        const auto [q, r] = velm::fDivMod(c.x, c.y);
        EXPECT_EQ(q, c.q) << c.what;
        // NaN never compares equal to itself, so an expected NaN remainder is checked with isnan
        // instead of equality.
        if (std::isnan(c.r))
            EXPECT_TRUE(std::isnan(r)) << c.what << ": " << r;
        else
            EXPECT_EQ(r, c.r) << c.what;
        // fDiv on its own must give the same quotient as the pair.
        EXPECT_EQ(velm::fDiv(c.x, c.y), q) << c.what;
    }
}

TEST(VelmMiscellany, FDivModOfANonFiniteQuotientGivesANaNRemainder)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        double x, y;
    } cases[] = {
        {"division by zero", 1.0, 0.0},
        {"zero by zero", 0.0, 0.0},
        {"infinite dividend", inf, 360.0},
        {"NaN dividend", nan, 360.0},
        {"NaN divisor", 1.0, nan},
    };
    // In each row x / y is infinite or NaN, and fMod must then return NaN rather than a number.
    for (const auto& c : cases)
        EXPECT_TRUE(std::isnan(velm::fMod(c.x, c.y))) << c.what;
}

TEST(VelmMiscellany, RevComposeAppliesTheLeftFunctionFirst)
{
    const auto addOne = [](int x) { return x + 1; };
    const auto twice = [](int x) { return 2 * x; };
    // revCompose(addOne, twice)(3) = twice(addOne(3)) = 8; the other order gives 2 * 3 + 1 = 7.
    EXPECT_EQ(velm::revCompose(addOne, twice)(3), 8);
    EXPECT_EQ(velm::revCompose(twice, addOne)(3), 7);
}

TEST(VelmMiscellany, PairHelpers)
{
    EXPECT_EQ(velm::dup(4), std::make_pair(4, 4));
    EXPECT_EQ(velm::swap(std::make_pair(1, std::string("a"))), std::make_pair(std::string("a"), 1));

    const std::vector<std::pair<int, std::string>> pairs = {{1, "a"}, {2, "b"}};
    const auto firsts = velm::mapFst([](int x) { return x * 10.0; }, pairs);
    EXPECT_EQ(firsts, (std::vector<std::pair<double, std::string>>{{10.0, "a"}, {20.0, "b"}}));
    const auto seconds = velm::mapSnd([](const std::string& s) { return s.size(); }, pairs);
    EXPECT_EQ(seconds, (std::vector<std::pair<int, std::size_t>>{{1, 1}, {2, 1}}));
    // An empty vector maps to an empty vector on either side.
    EXPECT_TRUE(velm::mapFst([](int x) { return x; }, std::vector<std::pair<int, int>>{}).empty());
    EXPECT_TRUE(velm::mapSnd([](int x) { return x; }, std::vector<std::pair<int, int>>{}).empty());
}

TEST(VelmMiscellany, TupleSelectorsPickTheirComponent)
{
    const auto t3 = std::make_tuple(1, 'b', std::string("c"));
    EXPECT_EQ(velm::sel3_1(t3), 1);
    EXPECT_EQ(velm::sel3_2(t3), 'b');
    EXPECT_EQ(velm::sel3_3(t3), "c");
    const auto t4 = std::make_tuple(1, 2, 3, 4);
    // Each component is weighted as a decimal digit, so 1234 results only if every selector picks
    // its own position.
    EXPECT_EQ(velm::sel4_1(t4) * 1000 + velm::sel4_2(t4) * 100 + velm::sel4_3(t4) * 10 + velm::sel4_4(t4), 1234);
    const auto t5 = std::make_tuple(1, 2, 3, 4, 5);
    EXPECT_EQ(velm::sel5_1(t5), 1);
    EXPECT_EQ(velm::sel5_3(t5), 3);
    EXPECT_EQ(velm::sel5_5(t5), 5);
}

} // namespace
