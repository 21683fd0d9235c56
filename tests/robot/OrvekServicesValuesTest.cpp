// What the simulator and a controller writer rely on of the two libraries, reached through
// Orvek.h alone: points and vectors, event values, mergeable records and fDivMod.
#include "Orvek.h"
#include "ServicesTestSupport.h"
#include "FailureMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using velm::Event;
using velm::NoEvent;
using V2 = velm::Vector2<double>;
using P2 = velm::Point2<double>;

using servicestest::ev;
using servicestest::none;
using testsupport::messageOf;

// ---------------------------------------------------------------------------------------
// Points and vectors

TEST(OrvekServices, PointsAndVectorsComputeComponentwise)
{
    // b has a y of 4.0, which makes the dot product negative: 0.375 − 8.
    const V2 a(1.5, -2.0);
    const V2 b(0.25, 4.0);
    EXPECT_EQ(velm::zeroVector<V2>(), V2(0.0, 0.0));
    EXPECT_EQ(velm::scaleVector(2.0, a), V2(3.0, -4.0));
    EXPECT_EQ(velm::divideVector(a, 4.0), V2(0.375, -0.5));
    EXPECT_EQ(velm::negateVector(a), V2(-1.5, 2.0));
    EXPECT_EQ(velm::addVectors(a, b), V2(1.75, 2.0));
    EXPECT_EQ(velm::subtractVectors(a, b), V2(1.25, -6.0));
    EXPECT_EQ(velm::dot(a, b), 1.5 * 0.25 + -2.0 * 4.0);
    EXPECT_EQ(velm::norm(V2(3.0, 4.0)), 5.0);
    EXPECT_EQ(velm::normalize(V2(0.0, -2.0)), V2(0.0, -1.0));
    // Normalizing a zero vector fails with this text rather than dividing by a zero length.
    EXPECT_EQ(messageOf([] { velm::normalize(V2(0.0, 0.0)); }), "normalize: zero vector");

    const P2 p(1.0, 2.0);
    EXPECT_EQ(velm::point2X(p), 1.0);
    EXPECT_EQ(velm::point2Y(p), 2.0);
    // Moving a point by a vector adds them componentwise; pointDifference below undoes it.
    EXPECT_EQ(velm::movePoint(p, a), P2(2.5, 0.0));
    EXPECT_EQ(velm::pointDifference(P2(2.5, 0.0), p), a);
    EXPECT_EQ(orvek::Position2(0.5, 0.5), P2(0.5, 0.5));
    EXPECT_EQ(velm::addVectors(orvek::Velocity2(1.0, 0.0), V2(0.0, 1.0)), V2(1.0, 1.0));

    // The 3-D types come with the same umbrella.
    const velm::Vector3<double> w(1.0, 2.0, 2.0);
    // 1² + 2² + 2² = 9, whose root is 3.
    EXPECT_EQ(velm::norm(w), 3.0);
    EXPECT_EQ(velm::movePoint(velm::Point3<double>(0.0, 0.0, 1.0), w), velm::Point3<double>(1.0, 2.0, 3.0));
}

// ---------------------------------------------------------------------------------------
// Event values

TEST(OrvekServices, EventValues)
{
    EXPECT_EQ(velm::tag(ev(1), std::string("b")), Event<std::string>("b"));
    // Tagging a non-event leaves it a non-event.
    EXPECT_EQ(velm::tag(none, std::string("b")), Event<std::string>(NoEvent));
    EXPECT_EQ(velm::split(Event<std::pair<int, char>>(std::pair{1, 'c'})), std::pair(ev(1), Event<char>('c')));
    EXPECT_EQ(velm::split(Event<std::pair<int, char>>(NoEvent)), std::pair(none, Event<char>(NoEvent)));
    EXPECT_EQ(velm::merge(none, ev(2)), ev(2));
    EXPECT_EQ(velm::merge(none, none), none);
    // Both sides occur, so the merge holds a deferred failure. isEvent still reports an occurrence
    // without forcing it.
    const Event<int> both = velm::merge(ev(1), ev(2));
    EXPECT_TRUE(velm::isEvent(both));
    EXPECT_EQ(messageOf([&] { velm::force(both); }), "Velm.merge: Simultaneous event occurrence.");
    // The first occurrence in the vector wins.
    EXPECT_EQ(velm::mergeEvents(std::vector<Event<int>>{none, ev(2), ev(3)}), ev(2));
    EXPECT_EQ(velm::mergeEvents(std::vector<Event<int>>{}), none);
    EXPECT_EQ(velm::catEvents(std::vector<Event<int>>{ev(1), none, ev(3)}), Event<std::vector<int>>(std::vector{1, 3}));
    // A lone non-event gives a non-event rather than an empty list.
    EXPECT_EQ(velm::catEvents(std::vector<Event<int>>{none}), Event<std::vector<int>>(NoEvent));
}
// ---------------------------------------------------------------------------------------
// Records and arithmetic

struct Lamp {
    std::string colour;
    int brightness;
};

} // namespace

template <>
struct velm::MergeableRecord<Lamp> {
    // Gives white at brightness 0 to any field a change leaves unset.
    static Lamp mrDefault() { return {"white", 0}; }
};

namespace {

velm::MR<Lamp> colour(std::string c)
{
    // The change copies the record it gets, sets the colour and returns the copy.
    return velm::mrMake<Lamp>([c](Lamp l) {
        l.colour = c;
        return l;
    });
}

velm::MR<Lamp> brightness(int b)
{
    return velm::mrMake<Lamp>([b](Lamp l) {
        l.brightness = b;
        return l;
    });
}

TEST(OrvekServices, RecordChangesMergeWithTheFirstWinning)
{
    // When two changes set the same field, the first wins.
    const Lamp both = velm::mrFinalize(velm::mrMerge(colour("red"), colour("blue")));
    EXPECT_EQ(both.colour, "red");
    const Lamp combined = velm::mrFinalize(velm::mrMerge(colour("red"), brightness(3)));
    EXPECT_EQ(combined.colour, "red");
    EXPECT_EQ(combined.brightness, 3);
    // Only brightness is set, so colour falls back to the default.
    EXPECT_EQ(velm::mrFinalize(brightness(1)).colour, "white");
}

TEST(OrvekServices, FDivModFloorsTheQuotient)
{
    struct Case {
        double x, y, q, r;
    };
    // Each remainder equals x − q·y with q floored. −0.5 / 2π lies between −1 and 0, so q = −1 and
    // r = −0.5 + 2π.
    const Case cases[] = {
        {7.0, 2.0, 3.0, 1.0},
        {-7.0, 2.0, -4.0, 1.0},
        {7.0, -2.0, -4.0, -1.0},
        {-0.5, 6.283185307179586, -1.0, -0.5 - -1.0 * 6.283185307179586},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velm::fDivMod(c.x, c.y), std::pair(c.q, c.r)) << c.x << " divMod " << c.y;
}

} // namespace
