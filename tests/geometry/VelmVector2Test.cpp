/*
 * Tests Vector2 construction and access, the polar accessors vector2Rho and vector2Theta, building
 * from and rotating through polar form, componentwise arithmetic, normalize and equality. Expected
 * values are exact doubles, including the last-bit rounding of sin, cos and atan2. Inputs to those
 * functions therefore pass through opaque, so they are computed at run time. Failing
 * normalizations are caught by messageOf and matched on their message text.
 */
#include "VelmVector2.h"
#include "FailureMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using velm::Failure;
using V2 = velm::Vector2<double>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double pi = 3.141592653589793;
constexpr double halfPi = 1.5707963267948966;

// The same double: signed zeros differ, any NaN matches any NaN.
bool same(double expected, double got)
{
    if (std::isnan(expected))
        return std::isnan(got);
    return expected == got && std::signbit(expected) == std::signbit(got);
}

// x read back at run time, so that sin, cos and atan2 of it are the C library's results
// rather than the compiler's folded constants.
double opaque(double x)
{
    // Reading through a volatile stops the compiler from treating the value as a constant.
    volatile double held = x;
    return held;
}

V2 opaqueVector(double x, double y) { return velm::vector2(opaque(x), opaque(y)); }

void expectVector(double x, double y, const V2& got, const std::string& what)
{
    EXPECT_PRED2(same, x, velm::vector2X(got)) << what << ", x";
    EXPECT_PRED2(same, y, velm::vector2Y(got)) << what << ", y";
}

using testsupport::messageOf;

TEST(VelmVector2, ConstructionAndAccess)
{
    const V2 v = velm::vector2(1.5, -0.0);
    expectVector(1.5, -0.0, v, "vector2");
    expectVector(1.5, -0.0, V2(1.5, -0.0), "constructor");
    // vector2XY gives x as first and y as second, with -0.0 kept.
    EXPECT_PRED2(same, 1.5, velm::vector2XY(v).first);
    EXPECT_PRED2(same, -0.0, velm::vector2XY(v).second);
    EXPECT_EQ(&velm::force(v), &v) << "force returns the vector itself";
}

struct AngleCase {
    const char* what;
    double x, y;
    double theta;
};

TEST(VelmVector2, ThetaIsAtan2OfYAndX)
{
    // atan2 uses the sign of a zero y: (-1, +0) gives pi and (-1, -0) gives -pi, while (0, 0)
    // gives 0.
    const AngleCase cases[] = {
        {"+y axis", 0.0, 1.0, halfPi},
        {"negative x axis, y = +0", -1.0, 0.0, pi},
        {"negative x axis, y = -0", -1.0, -0.0, -pi},
        {"zero vector", 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        const V2 v = opaqueVector(c.x, c.y);
        EXPECT_PRED2(same, c.theta, velm::vector2Theta(v)) << c.what;
        EXPECT_PRED2(same, c.theta, velm::vector2RhoTheta(v).second) << c.what;
    }
}

struct LengthCase {
    const char* what;
    double x, y;
    double rho;
};

TEST(VelmVector2, RhoAndNormAreNotScaled)
{
    // Length is sqrt(x*x + y*y) without scaling. 1e200 squared overflows to infinity, and 1e-200
    // squared underflows to 0, so rho is 0 instead of about 1.4e-200.
    const LengthCase cases[] = {
        {"3-4-5", 3.0, 4.0, 5.0},
        {"squares overflow", 1.0e200, 1.0e200, inf},
        {"squares underflow", 1.0e-200, 1.0e-200, 0.0},
        {"NaN", nan, 1.0, nan},
    };
    for (const auto& c : cases) {
        EXPECT_PRED2(same, c.rho, velm::vector2Rho(V2(c.x, c.y))) << c.what;
        EXPECT_PRED2(same, c.rho, velm::vector2RhoTheta(V2(c.x, c.y)).first) << c.what;
        EXPECT_PRED2(same, c.rho, velm::norm(V2(c.x, c.y))) << c.what;
    }
}

TEST(VelmVector2, FloatComputesInSinglePrecision)
{
    // 3e20f squared is 9e40, past the float maximum, so an infinite result shows the square was
    // taken in float.
    EXPECT_EQ(velm::vector2Rho(velm::Vector2<float>(3.0e20f, 0.0f)), std::numeric_limits<float>::infinity());
    EXPECT_EQ(velm::vector2X(velm::normalize(velm::Vector2<float>(3.0f, 4.0f))), 0.6f);
}

struct PolarCase {
    const char* what;
    double rho, theta;  // vector2Polar rho theta
    double x, y;
};

TEST(VelmVector2, Polar)
{
    // Expected components are rho * cos(theta) and rho * sin(theta), so a length of -1 at angle 0
    // gives (-1, -0.0).
    const PolarCase cases[] = {
        {"along +x", 2.0, 0.0, 2.0, 0.0},
        {"a negative length points the other way", -1.0, 0.0, -1.0, -0.0},
        {"cos of pi/2 is not exactly 0", 1.0, halfPi, 6.123233995736766e-17, 1.0},
    };
    for (const auto& c : cases)
        expectVector(c.x, c.y, velm::vector2Polar(opaque(c.rho), opaque(c.theta)), c.what);
}

struct RotateCase {
    const char* what;
    double angle;
    double x, y;  // the vector turned
    double rotatedX, rotatedY;
};

TEST(VelmVector2, RotateGoesThroughThePolarForm)
{
    // Rotation converts to rho and theta, adds the angle and converts back. (1, 1) has rho sqrt(2)
    // and theta pi/4, and their rounding brings x back as 1.0000000000000002. A zero vector turned
    // by pi gets x = 0 * cos(pi) = -0.0.
    const RotateCase cases[] = {
        {"quarter turn", halfPi, 1.0, 0.0, 6.123233995736766e-17, 1.0},
        {"by 0 still changes the last bit", 0.0, 1.0, 1.0, 1.0000000000000002, 1.0},
        {"zero vector by pi", pi, 0.0, 0.0, -0.0, 0.0},
        {"zero vector by 1", 1.0, 0.0, 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases)
        expectVector(c.rotatedX, c.rotatedY, velm::vector2Rotate(opaque(c.angle), opaqueVector(c.x, c.y)), c.what);
}

TEST(VelmVector2, ComponentwiseArithmetic)
{
    const V2 u(5.0, 1.0);
    const V2 w(2.0, 3.0);
    expectVector(0.0, 0.0, velm::zeroVector<V2>(), "zeroVector has positive zeros");
    // Negating +0.0 gives -0.0 in both components.
    expectVector(-0.0, -0.0, velm::negateVector(velm::zeroVector<V2>()), "negateVector");
    expectVector(3.0, -2.0, velm::subtractVectors(u, w), "subtractVectors, left minus right");
    expectVector(7.0, 4.0, velm::addVectors(u, w), "addVectors");
    expectVector(10.0, 2.0, velm::scaleVector(2.0, u), "scaleVector");
    expectVector(1.0, 0.0, velm::divideVector(V2(49.0, 0.0), 49.0),
                 "divideVector divides (the reciprocal would give 0.9999999999999999)");
    // 1 / 0 is infinity and 0 / 0 is NaN: dividing by zero yields IEEE results rather than a
    // failure.
    expectVector(inf, nan, velm::divideVector(V2(1.0, 0.0), 0.0), "division by zero");
    // 5 * 2 + 1 * 3 = 13.
    EXPECT_PRED2(same, 13.0, velm::dot(u, w));
}

struct NormalizeCase {
    const char* what;
    double x, y;
    double nx, ny;  // unused when normalizing fails
    bool fails;
};

TEST(VelmVector2, Normalize)
{
    // normalize fails only when the norm is exactly zero. A NaN norm is not equal to zero and goes
    // on to give NaNs, and an infinite norm gives 1e200 / inf = 0. 1e-200 squared underflows, so
    // its norm is 0 and it fails.
    const NormalizeCase cases[] = {
        {"3-4-5", 3.0, 4.0, 0.6, 0.8, false},
        {"divides by the norm directly", 49.0, 0.0, 1.0, 0.0, false},
        {"a NaN norm passes the zero test", nan, 1.0, nan, nan, false},
        {"the norm overflows", 1.0e200, 0.0, 0.0, 0.0, false},
        {"zero vector", 0.0, 0.0, 0.0, 0.0, true},
        {"negative zeros", -0.0, -0.0, 0.0, 0.0, true},
        {"the square underflows", 1.0e-200, 0.0, 0.0, 0.0, true},
    };
    for (const auto& c : cases) {
        const V2 v(c.x, c.y);
        if (c.fails) {
            EXPECT_EQ(messageOf([&] { velm::normalize(v); }), "normalize: zero vector") << c.what;
            // The default normalization from the vector space interface must match normalize in
            // every case, including the failure message.
            EXPECT_EQ(messageOf([&] { velm::defaultNormalize<velm::VectorSpace<V2>>(v); }), "normalize: zero vector")
                << c.what;
        } else {
            expectVector(c.nx, c.ny, velm::normalize(v), c.what);
            expectVector(c.nx, c.ny, velm::defaultNormalize<velm::VectorSpace<V2>>(v), c.what);
        }
    }
}

struct EqualityCase {
    const char* what;
    V2 u, v;
    bool equal;
};

TEST(VelmVector2, EqualityComparesBothComponents)
{
    // Equality is == on each component: -0.0 equals 0.0, and a NaN in either component makes a
    // vector unequal to its copy.
    const EqualityCase cases[] = {
        {"signed zeros are equal", V2(-0.0, 0.0), V2(0.0, 0.0), true},
        {"y differs", V2(1.0, 2.0), V2(1.0, 3.0), false},
        {"x differs", V2(1.0, 2.0), V2(0.0, 2.0), false},
        {"NaN is not equal to itself", V2(nan, 1.0), V2(nan, 1.0), false},
        {"NaN in y", V2(1.0, nan), V2(1.0, nan), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.u == c.v, c.equal) << c.what;
        EXPECT_EQ(c.u != c.v, !c.equal) << c.what;
    }
}

} // namespace
