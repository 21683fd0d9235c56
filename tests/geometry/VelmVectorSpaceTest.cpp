/*
 * Checks the velm vector-space interface in three ways: compile-time checks of which types
 * qualify, the defaults that VectorSpaceDefaults derives from a type's own operations (through
 * Plain), and the exact results of norm, normalize, divideVector, dot and componentwise operations
 * for double, float, and pairs or tuples of two to five doubles. Every result is compared with
 * `same`, so the tests pin rounding and the sign of zero bit for bit. A failing normalize is
 * caught by messageOf, and its message is compared with zeroVectorMessage.
 */
#include "VelmVectorSpace.h"
#include "FailureMessage.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using velm::Failure;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// Every failing normalize below must carry this message, whether the vector is exactly zero or its
// squared length underflows to zero.
constexpr const char* zeroVectorMessage = "normalize: zero vector";

// The same double: signed zeros differ, any NaN matches any NaN.
bool same(double expected, double got)
{
    // NaN never equals itself under ==, so it needs its own branch. For example, same(nan, nan) is
    // true, while same(0.0, -0.0) is false because the sign bits differ.
    if (std::isnan(expected))
        return std::isnan(got);
    return expected == got && std::signbit(expected) == std::signbit(got);
}

using testsupport::messageOf;

// A vector type that defines only the operations without a default, so it computes with
// every default of the interface.
struct Plain {
    double value;
};

} // namespace

// Only these five operations are supplied. divideVector, negateVector, norm and normalize for
// Plain come from VectorSpaceDefaults<Plain, double>, so the first test sees how those defaults
// round.
template <>
struct velm::VectorSpace<Plain> : velm::VectorSpaceDefaults<Plain, double> {
    static Plain zeroVector() { return {0.0}; }
    static Plain scaleVector(double a, const Plain& x) { return {a * x.value}; }
    static Plain addVectors(const Plain& x, const Plain& y) { return {x.value + y.value}; }
    static Plain subtractVectors(const Plain& x, const Plain& y) { return {x.value - y.value}; }
    static double dot(const Plain& x, const Plain& y) { return x.value * y.value; }
};

namespace {

static_assert(velm::IsVectorSpace<double> && velm::IsVectorSpace<float> && velm::IsVectorSpace<Plain>);
static_assert(velm::IsVectorSpace<std::pair<float, float>>);
static_assert(velm::IsVectorSpace<std::tuple<double, double, double, double, double>>);
// Together these checks admit pairs and tuples of two to five components of one floating-point
// type. They reject one or six components, mixed scalar types and integers.
static_assert(!velm::IsVectorSpace<std::tuple<double>>, "a 1-tuple is not a vector space");
static_assert(!velm::IsVectorSpace<std::tuple<double, double, double, double, double, double>>);
static_assert(!velm::IsVectorSpace<std::tuple<double, float>>, "components of one scalar type only");
static_assert(!velm::IsVectorSpace<std::pair<int, int>>, "integers have no floating-point arithmetic");
static_assert(!velm::IsVectorSpace<int>);

// The expected values show the default ^/ multiplying by a reciprocal. (1/10)*7 gives
// 0.7000000000000001, while double's own divide gives 0.7 (see DoubleOwnOperations).
TEST(VelmVectorSpace, DefaultsComputeWithTheImplementationsOwnOperations)
{
    // 7 * (1 / 10) and 49 * (1 / 49): the reciprocal shows in the last bit.
    EXPECT_PRED2(same, 0.7000000000000001, velm::divideVector(Plain{7.0}, 10.0).value);
    EXPECT_PRED2(same, 0.9999999999999999, velm::normalize(Plain{49.0}).value) << "normalize uses the default ^/";
    EXPECT_PRED2(same, 0.9999999999999999, velm::defaultNormalize<velm::VectorSpace<Plain>>(Plain{49.0}).value);
    // 0.0 - 0.0 is +0.0, so expecting -0.0 rules out computing negation as a subtraction from
    // zero.
    EXPECT_PRED2(same, -0.0, velm::negateVector(Plain{0.0}).value);
    EXPECT_PRED2(same, 3.0, velm::norm(Plain{-3.0}));
    // A zero Plain reaches the same failure through the default normalize.
    EXPECT_EQ(messageOf([] { velm::normalize(Plain{0.0}); }), zeroVectorMessage);
}

// One input per row. `normalized` is read only when normalizeFails is false.
struct ScalarCase {
    const char* what;
    double x;
    double norm;
    double normalized;  // unused when normalizing fails
    bool normalizeFails;
};

// The rows match a norm taken as the square root of the square. 1e-200 squared underflows to 0, so
// the norm is 0 and normalize fails. 1e200 squared overflows, so the norm is inf and 1e200 / inf
// gives 0. NaN is not equal to zero, so it passes the zero check and yields NaN.
TEST(VelmVectorSpace, DoubleNormAndNormalize)
{
    const ScalarCase cases[] = {
        {"negative", -3.0, 3.0, -1.0, false},
        {"positive zero", 0.0, 0.0, 0.0, true},
        {"negative zero", -0.0, 0.0, 0.0, true},
        {"square underflows to zero", 1.0e-200, 0.0, 0.0, true},
        {"square overflows to infinity", 1.0e200, inf, 0.0, false},
        {"NaN passes the zero test", nan, nan, nan, false},
    };
    for (const auto& c : cases) {
        EXPECT_PRED2(same, c.norm, velm::norm(c.x)) << c.what;
        if (c.normalizeFails)
            EXPECT_EQ(messageOf([&] { velm::normalize(c.x); }), zeroVectorMessage) << c.what;
        else
            EXPECT_PRED2(same, c.normalized, velm::normalize(c.x)) << c.what;
    }
}

// Unlike Plain, double supplies its own ^/, so 7 / 10 is exactly the rounded 0.7.
TEST(VelmVectorSpace, DoubleOwnOperations)
{
    EXPECT_PRED2(same, 0.0, velm::zeroVector<double>());
    EXPECT_PRED2(same, 0.7, velm::divideVector(7.0, 10.0)) << "^/ of a double divides directly";
    EXPECT_PRED2(same, -0.0, velm::negateVector(0.0));
    EXPECT_PRED2(same, 1.5, velm::scaleVector(0.5, 3.0));
    EXPECT_PRED2(same, -1.0, velm::subtractVectors(2.0, 3.0));
    EXPECT_PRED2(same, 5.0, velm::addVectors(2.0, 3.0));
    EXPECT_PRED2(same, 6.0, velm::dot(2.0, 3.0));
}

// 3e20f squared is 9e40, which is above the largest float, so the norm is inf and the square
// cannot have been taken in double. 1e-30f squared is 1e-60, which is below the smallest float
// subnormal, so it becomes 0 and normalize fails.
TEST(VelmVectorSpace, FloatComputesInSinglePrecision)
{
    EXPECT_EQ(velm::norm(3.0e20f), std::numeric_limits<float>::infinity()) << "the square overflows a float";
    EXPECT_EQ(velm::normalize(-3.0f), -1.0f);
    EXPECT_EQ(velm::divideVector(7.0f, 10.0f), 0.7f);
    EXPECT_EQ(messageOf([] { velm::normalize(1.0e-30f); }), zeroVectorMessage) << "the square underflows a float";
    // The float zero vector must be +0.0, not -0.0.
    EXPECT_FALSE(std::signbit(velm::zeroVector<float>()));
}

// ---------------------------------------------------------------------------------------
// Pairs and tuples of two to five doubles.

template <class T>
class VelmVectorSpaceTuple : public ::testing::Test {
protected:
    // Ranges from 2 to 5 over TupleTypes. It limits how many of the five listed values each check
    // uses.
    static constexpr std::size_t size = std::tuple_size_v<T>;

    // The tuple of the first `size` values.
    static T tupleOf(const std::array<double, 5>& values)
    {
        // Passes the first `size` array values into T's constructor and ignores the rest, so one
        // five-value list serves every tuple size.
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return T{values[I]...};
        }(std::make_index_sequence<size>{});
    }

    // Checks every component of got against the first `size` expected values.
    static void expectComponents(const std::array<double, 5>& expected, const T& got, const char* what)
    {
        // std::apply unpacks the tuple into a vector so components can be indexed at run time.
        // Every component type in TupleTypes is double.
        const std::vector<double> components = std::apply([](auto... c) { return std::vector<double>{c...}; }, got);
        for (std::size_t i = 0; i < size; ++i)
            EXPECT_PRED2(same, expected[i], components[i]) << what << ", component " << i;
    }
};

using TupleTypes = ::testing::Types<std::pair<double, double>, std::tuple<double, double>,
                                    std::tuple<double, double, double>, std::tuple<double, double, double, double>,
                                    std::tuple<double, double, double, double, double>>;
// Each typed test below runs once for each of the five types.
TYPED_TEST_SUITE(VelmVectorSpaceTuple, TupleTypes);

// Negating +0.0 components must give -0.0 in every position.
TYPED_TEST(VelmVectorSpaceTuple, ZeroHasPositiveZerosAndItsNegationNegativeOnes)
{
    const auto zero = velm::zeroVector<TypeParam>();
    this->expectComponents({0.0, 0.0, 0.0, 0.0, 0.0}, zero, "zeroVector");
    this->expectComponents({-0.0, -0.0, -0.0, -0.0, -0.0}, velm::negateVector(zero), "negateVector");
}

TYPED_TEST(VelmVectorSpaceTuple, ComponentwiseOperations)
{
    const auto x = this->tupleOf({5.0, 7.0, 11.0, 13.0, 17.0});
    // The -0.0 fourth component leaves 13 unchanged under both add and subtract, so the fourth
    // expected value is 13 in each.
    const auto y = this->tupleOf({1.0, -2.0, 0.5, -0.0, 4.0});
    // Direct quotients; through the reciprocal 5 and 7 would give 1.6666666666666665 and
    // 2.333333333333333, and 17 would give 5.666666666666666.
    this->expectComponents({1.6666666666666667, 2.3333333333333335, 3.6666666666666665, 4.333333333333333,
                            5.666666666666667},
                           velm::divideVector(x, 3.0), "divideVector");
    this->expectComponents({10.0, 14.0, 22.0, 26.0, 34.0}, velm::scaleVector(2.0, x), "scaleVector");
    this->expectComponents({6.0, 5.0, 11.5, 13.0, 21.0}, velm::addVectors(x, y), "addVectors");
    // Component by component: 5 - 1 = 4, 7 - (-2) = 9, 11 - 0.5 = 10.5.
    this->expectComponents({4.0, 9.0, 10.5, 13.0, 13.0}, velm::subtractVectors(x, y),
                           "subtractVectors, left minus right");
    this->expectComponents({-5.0, -7.0, -11.0, -13.0, -17.0}, velm::negateVector(x), "negateVector");
}

TYPED_TEST(VelmVectorSpaceTuple, DotSumsFromTheLeft)
{
    const auto ones = this->tupleOf({1.0, 1.0, 1.0, 1.0, 1.0});
    const auto x = this->tupleOf({1.0, 1.0e16, -1.0e16, 1.0, 1.0});
    // ((1 + 1e16) - 1e16) is 0 because 1 + 1e16 rounds to 1e16; grouped from the right the
    // triple would give 1 and the quintuple 3.
    const double leftSums[] = {0.0, 0.0, 1.0e16, 0.0, 1.0, 2.0};
    // leftSums is indexed by size, so entries 0 and 1 are never read. Summing from the left: size
    // 2 gives 1 + 1e16 = 1e16, size 3 then cancels to 0, size 4 gives 1, size 5 gives 2.
    EXPECT_PRED2(same, leftSums[this->size], velm::dot(x, ones));

    const auto u = this->tupleOf({1.0, 2.0, 3.0, 4.0, 5.0});
    const auto w = this->tupleOf({4.0, 5.0, 6.0, 7.0, 8.0});
    // Running sums of u·w: 4 + 10 = 14 at size 2, then +18 = 32, +28 = 60, +40 = 100.
    const double products[] = {0.0, 0.0, 14.0, 32.0, 60.0, 100.0};
    EXPECT_PRED2(same, products[this->size], velm::dot(u, w));
}

TYPED_TEST(VelmVectorSpaceTuple, NormAndNormalize)
{
    // The zero padding leaves the 3-4-5 length unchanged at every size.
    EXPECT_PRED2(same, 5.0, velm::norm(this->tupleOf({3.0, 4.0, 0.0, 0.0, 0.0})));
    this->expectComponents({0.6, 0.8, 0.0, 0.0, 0.0}, velm::normalize(this->tupleOf({3.0, 4.0, 0.0, 0.0, 0.0})),
                           "normalize (3, 4)");
    // Here 49 / 49 is exactly 1, in contrast to Plain's default, which gave 0.9999999999999999.
    this->expectComponents({1.0, 0.0, 0.0, 0.0, 0.0}, velm::normalize(this->tupleOf({49.0, 0.0, 0.0, 0.0, 0.0})),
                           "normalize divides by the norm directly");
    // A NaN component makes the norm NaN, so the finite components 1 to 4 also become NaN.
    this->expectComponents({nan, nan, nan, nan, nan}, velm::normalize(this->tupleOf({nan, 1.0, 2.0, 3.0, 4.0})),
                           "a NaN component spreads");
    // (1e200)² overflows, so the norm is inf and both 1e200 / inf and 0 / inf give 0.
    this->expectComponents({0.0, 0.0, 0.0, 0.0, 0.0},
                           velm::normalize(this->tupleOf({1.0e200, 0.0, 0.0, 0.0, 0.0})), "the norm overflows");
    EXPECT_EQ(messageOf([] { velm::normalize(velm::zeroVector<TypeParam>()); }), zeroVectorMessage);
    // (1e-200)² underflows to 0 and the other squares are zero, so the squared length is 0. The
    // -0.0 component does not change this.
    EXPECT_EQ(messageOf([this] { velm::normalize(this->tupleOf({1.0e-200, -0.0, 0.0, 0.0, 0.0})); }),
              zeroVectorMessage)
        << "the squares underflow";
}

} // namespace
