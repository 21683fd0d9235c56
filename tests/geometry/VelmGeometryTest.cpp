// The umbrella header alone must offer the whole library.
#include "VelmGeometry.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>

namespace {

// Plain scalars, and std::pair and std::tuple of scalars, count as vector spaces without any velm
// wrapper type.
static_assert(velm::IsVectorSpace<double> && velm::IsVectorSpace<float>);
static_assert(velm::IsVectorSpace<std::pair<double, double>> && velm::IsVectorSpace<std::tuple<float, float, float>>);
static_assert(velm::IsVectorSpace<velm::Vector2<double>> && velm::IsVectorSpace<velm::Vector3<double>>);
// Point types satisfy IsAffineSpace and, like the vectors, IsForceable.
static_assert(velm::IsAffineSpace<velm::Point2<double>> && velm::IsAffineSpace<velm::Point3<double>>);
static_assert(velm::IsForceable<velm::Vector2<double>> && velm::IsForceable<velm::Vector3<double>>);
static_assert(velm::IsForceable<velm::Point2<double>> && velm::IsForceable<velm::Point3<double>>);

TEST(VelmGeometry, OffersVectorsAndPointsTogether)
{
    const velm::Point2<double> p(1.0, 2.0);
    // (1, 2) moved by 2 * (1.5, 1) = (3, 2) lands on (4, 4).
    const auto moved = velm::movePoint(p, velm::scaleVector(2.0, velm::vector2(1.5, 1.0)));
    EXPECT_EQ(moved, velm::Point2<double>(4.0, 4.0));
    const velm::Point3<double> q(1.0, 2.0, 2.0);
    // sqrt(1 + 4 + 4) = 3, exact in double.
    EXPECT_EQ(velm::distance(q, velm::origin<velm::Point3<double>>()), 3.0);
}

} // namespace
