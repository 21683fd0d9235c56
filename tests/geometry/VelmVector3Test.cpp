/*
 * Tests Vector3 construction and access, the spherical accessors (length rho, azimuth theta in the
 * x-y plane, polar angle phi from +z), building from and rotating through spherical form,
 * componentwise arithmetic, normalize and equality. Expected values are exact doubles, down to
 * last-bit rounding and the order in which terms are summed. Angle inputs therefore pass through
 * opaque, so the C library evaluates them at run time. Each component is compared with same, so
 * zero signs and NaNs count.
 */
#include "VelmVector3.h"
#include "FailureMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>

namespace {

using velm::Failure;
using V3 = velm::Vector3<double>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double pi = 3.141592653589793;
constexpr double halfPi = 1.5707963267948966;
constexpr double cosHalfPi = 6.123233995736766e-17;  // cos(pi/2) correctly rounded, not 0

// The same double: signed zeros differ, any NaN matches any NaN.
bool same(double expected, double got)
{
    if (std::isnan(expected))
        return std::isnan(got);
    return expected == got && std::signbit(expected) == std::signbit(got);
}

// x read back at run time, so that sin, cos, acos and atan2 of it are the C library's
// results rather than the compiler's folded constants.
double opaque(double x)
{
    // The volatile local forces a real load, so the value is unknown at compile time.
    volatile double held = x;
    return held;
}

V3 opaqueVector(double x, double y, double z) { return velm::vector3(opaque(x), opaque(y), opaque(z)); }

void expectVector(double x, double y, double z, const V3& got, const std::string& what)
{
    EXPECT_PRED2(same, x, velm::vector3X(got)) << what << ", x";
    EXPECT_PRED2(same, y, velm::vector3Y(got)) << what << ", y";
    EXPECT_PRED2(same, z, velm::vector3Z(got)) << what << ", z";
}

using testsupport::messageOf;

TEST(VelmVector3, ConstructionAndAccess)
{
    const V3 v = velm::vector3(1.5, -0.0, 2.5);
    expectVector(1.5, -0.0, 2.5, v, "vector3");
    expectVector(1.5, -0.0, 2.5, V3(1.5, -0.0, 2.5), "constructor");
    // The three values from vector3XYZ are fed back as the expected components, so they must come
    // out in x, y, z order.
    const auto [x, y, z] = velm::vector3XYZ(v);
    expectVector(x, y, z, v, "vector3XYZ");
    EXPECT_EQ(&velm::force(v), &v) << "force returns the vector itself";
}

struct SphericalFormCase {
    const char* what;
    double x, y, z;
    double rho, theta, phi;
};

TEST(VelmVector3, SphericalForm)
{
    // In each case theta is atan2(y, x) and phi is acos(z / rho). So (1, 2, 2) has rho 3, theta
    // atan2(2, 1) and phi acos(2/3). +z gives phi 0 and -z gives pi, while the zero vector gets a
    // NaN phi. With z = 0, an infinite rho still leaves phi at pi/2.
    const SphericalFormCase cases[] = {
        {"1-2-2-3", 1.0, 2.0, 2.0, 3.0, 1.1071487177940904, 0.8410686705679303},
        {"along +x", 1.0, 0.0, 0.0, 1.0, 0.0, halfPi},
        {"along +z", 0.0, 0.0, 5.0, 5.0, 0.0, 0.0},
        {"along -z", 0.0, 0.0, -2.0, 2.0, 0.0, pi},
        {"zero vector has no polar angle", 0.0, 0.0, 0.0, 0.0, 0.0, nan},
        {"squares overflow", 1.0e200, 0.0, 0.0, inf, 0.0, halfPi},
        // Grouped as (1 + 1) + z*z the sum is z*z + 2; any other grouping rounds to z*z.
        {"x and y squares are added first", 1.0, 1.0, 94906266.0, 94906266.00000001, halfPi / 2,
         1.4901161193847656e-08},
    };
    for (const auto& c : cases) {
        const V3 v = opaqueVector(c.x, c.y, c.z);
        EXPECT_PRED2(same, c.rho, velm::vector3Rho(v)) << c.what;
        EXPECT_PRED2(same, c.rho, velm::norm(v)) << c.what;
        EXPECT_PRED2(same, c.theta, velm::vector3Theta(v)) << c.what;
        EXPECT_PRED2(same, c.phi, velm::vector3Phi(v)) << c.what;
        const auto [rho, theta, phi] = velm::vector3RhoThetaPhi(v);
        EXPECT_PRED2(same, c.rho, rho) << c.what;
        EXPECT_PRED2(same, c.theta, theta) << c.what;
        EXPECT_PRED2(same, c.phi, phi) << c.what;
    }
}

struct SphericalCase {
    const char* what;
    double rho, theta, phi;  // vector3Spherical rho theta phi
    double x, y, z;
};

TEST(VelmVector3, Spherical)
{
    // Expected components match x = rho sin(phi) cos(theta), y = rho sin(phi) sin(theta) and z =
    // rho cos(phi). Thus phi = pi/2 leaves z at cos(pi/2), not 0, and a zero sin(phi) times
    // cos(pi) = -1 makes x -0.0.
    const SphericalCase cases[] = {
        {"in the x-y plane", 1.0, 0.0, halfPi, 1.0, 0.0, cosHalfPi},
        {"along +z, azimuth pi", 2.0, pi, 0.0, -0.0, 0.0, 2.0},
        {"a negative length points the other way", -1.0, 0.0, halfPi, -1.0, -0.0, -cosHalfPi},
    };
    for (const auto& c : cases)
        expectVector(c.x, c.y, c.z, velm::vector3Spherical(opaque(c.rho), opaque(c.theta), opaque(c.phi)), c.what);
}

struct RotateCase {
    const char* what;
    double dTheta, dPhi;
    double x, y, z;  // the vector turned
    double rotatedX, rotatedY, rotatedZ;
};

TEST(VelmVector3, RotateGoesThroughTheSphericalForm)
{
    // Rotation converts to spherical form, adds dTheta and dPhi and converts back. So even a turn
    // by nothing gives (1, 0, 0) a z of cos(pi/2), and the zero vector's NaN polar angle spreads
    // to every component.
    const RotateCase cases[] = {
        {"by nothing still changes z", 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0, cosHalfPi},
        {"quarter turn of the azimuth", halfPi, 0.0, 1.0, 0.0, 0.0, cosHalfPi, 1.0, cosHalfPi},
        {"zero vector", 0.0, 0.0, 0.0, 0.0, 0.0, nan, nan, nan},
        {"zero vector by other angles", 1.0, -2.0, 0.0, 0.0, 0.0, nan, nan, nan},
    };
    for (const auto& c : cases) {
        const V3 v = opaqueVector(c.x, c.y, c.z);
        expectVector(c.rotatedX, c.rotatedY, c.rotatedZ, velm::vector3Rotate(opaque(c.dTheta), opaque(c.dPhi), v),
                     c.what);
    }
}

TEST(VelmVector3, ComponentwiseArithmetic)
{
    const V3 u(5.0, 1.0, 0.0);
    const V3 w(2.0, 3.0, 1.0);
    expectVector(0.0, 0.0, 0.0, velm::zeroVector<V3>(), "zeroVector has positive zeros");
    expectVector(-0.0, -0.0, -0.0, velm::negateVector(velm::zeroVector<V3>()), "negateVector");
    // (5 - 2, 1 - 3, 0 - 1) = (3, -2, -1).
    expectVector(3.0, -2.0, -1.0, velm::subtractVectors(u, w), "subtractVectors, left minus right");
    expectVector(7.0, 4.0, 1.0, velm::addVectors(u, w), "addVectors");
    expectVector(10.0, 2.0, 0.0, velm::scaleVector(2.0, u), "scaleVector");
    expectVector(1.0, 0.0, -1.0, velm::divideVector(V3(49.0, 0.0, -49.0), 49.0),
                 "divideVector divides (the reciprocal would give 0.9999999999999999)");
    // 4 + 10 + 18 = 32.
    EXPECT_PRED2(same, 32.0, velm::dot(V3(1.0, 2.0, 3.0), V3(4.0, 5.0, 6.0)));
    EXPECT_PRED2(same, 0.0, velm::dot(V3(1.0, 1.0e16, -1.0e16), V3(1.0, 1.0, 1.0)))
        << "x and y terms are added first: 1 + 1e16 rounds to 1e16";
}

struct NormalizeCase {
    const char* what;
    double x, y, z;
    double nx, ny, nz;  // unused when normalizing fails
    bool fails;
};

TEST(VelmVector3, Normalize)
{
    // normalize fails only on a norm of exactly zero. 1-2-2-3 divides by 3 to give (1/3, 2/3,
    // 2/3), and a NaN norm passes on to NaN components. When the norm overflows, each component
    // divided by inf becomes 0. Squares of 1e-200 underflow to a zero norm, which fails.
    const NormalizeCase cases[] = {
        {"1-2-2-3", 1.0, 2.0, 2.0, 0.3333333333333333, 0.6666666666666666, 0.6666666666666666, false},
        {"divides by the norm directly", 0.0, 49.0, 0.0, 0.0, 1.0, 0.0, false},
        {"a NaN norm passes the zero test", 1.0, nan, 0.0, nan, nan, nan, false},
        {"the norm overflows", 1.0e200, 0.0, 1.0, 0.0, 0.0, 0.0, false},
        {"zero vector", 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, true},
        {"the squares underflow", 0.0, -1.0e-200, 1.0e-200, 0.0, 0.0, 0.0, true},
    };
    for (const auto& c : cases) {
        const V3 v(c.x, c.y, c.z);
        if (c.fails)
            EXPECT_EQ(messageOf([&] { velm::normalize(v); }), "normalize: zero vector") << c.what;
        else
            expectVector(c.nx, c.ny, c.nz, velm::normalize(v), c.what);
    }
}

struct EqualityCase {
    const char* what;
    V3 u, v;
    bool equal;
};

TEST(VelmVector3, EqualityComparesAllComponents)
{
    // == compares each component, so -0.0 in y equals 0.0 and a NaN in z makes a vector unequal to
    // its copy.
    const EqualityCase cases[] = {
        {"signed zeros are equal", V3(0.0, -0.0, 0.0), V3(0.0, 0.0, 0.0), true},
        {"x differs", V3(1.0, 2.0, 3.0), V3(0.0, 2.0, 3.0), false},
        {"y differs", V3(1.0, 2.0, 3.0), V3(1.0, 0.0, 3.0), false},
        {"z differs", V3(1.0, 2.0, 3.0), V3(1.0, 2.0, 0.0), false},
        {"NaN is not equal to itself", V3(1.0, 2.0, nan), V3(1.0, 2.0, nan), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.u == c.v, c.equal) << c.what;
        EXPECT_EQ(c.u != c.v, !c.equal) << c.what;
    }
}

} // namespace
