/*
 * Checks that kv::objectToOT maps each kind of kv::Object to its ObjectTemplate alternative,
 * keeping the position and, for the two robot kinds, the id and the heading. The getters otPos,
 * otRId and otHdng read those fields from any alternative. The last two fail with a
 * record-selector message on a template that is not a robot.
 */
#include "KvObjectTemplate.h"
#include "FailureMessage.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <variant>

namespace {

using kv::ObjectTemplate;
using kv::Position2;
using kv::Velocity2;

constexpr double pi = 3.141592653589793;

using testsupport::messageOf;

TEST(KvObjectTemplate, ObjectToOTKeepsKindPositionAndARobotsIdAndHeading)
{
    const Position2 p(2.0, -3.0);
    const struct {
        const char* what;
        kv::Object object;
        // The tags skip 3 and 4, which none of these objects maps to.
        std::size_t tag;
    } cases[] = {
        {"block", kv::block(true, p), 0},
        {"north-south wall", kv::nsWall(false, p), 1},
        {"east-west wall", kv::ewWall(false, p), 2},
        {"kind-A simbot", kv::simbotA("SimbotA", 5, true, p, 1.0, Velocity2(1.0, 1.0)), 5},
        {"kind-B simbot", kv::simbotB("SimbotB", 12, false, p, 1.0, Velocity2(1.0, 1.0)), 6},
        {"ball, velocity dropped", kv::ball(true, p, Velocity2(3.0, 4.0)), 7},
    };
    for (const auto& c : cases) {
        const ObjectTemplate t = kv::objectToOT(c.object);
        EXPECT_EQ(t.index(), c.tag) << c.what;
        EXPECT_EQ(kv::otPos(t), p) << c.what;
    }

    // A heading of pi was stored as -pi, and that is what a restarted robot starts from.
    const ObjectTemplate robot = kv::objectToOT(kv::simbotB("SimbotB", 12, false, p, pi, Velocity2(0.5, 0.0)));
    ASSERT_TRUE(std::holds_alternative<kv::OTSimbotB>(robot));
    EXPECT_EQ(kv::otRId(robot), 12);
    EXPECT_EQ(kv::otPos(robot), p);
    EXPECT_EQ(kv::otHdng(robot), -pi);
}

TEST(KvObjectTemplate, OnlyRobotTemplatesHaveIdAndHeading)
{
    const Position2 p(1.0, 2.0);
    // The aggregate order is id, position, heading, as the getter checks below confirm.
    const ObjectTemplate robots[] = {kv::OTSimbotA{7, p, 7.0}, kv::OTSimbotB{-3, p, -4.0}};
    // The heading is kept as given: no normalisation in a template.
    EXPECT_EQ(kv::otHdng(robots[0]), 7.0);
    EXPECT_EQ(kv::otRId(robots[0]), 7);
    EXPECT_EQ(kv::otHdng(robots[1]), -4.0);
    EXPECT_EQ(kv::otRId(robots[1]), -3);
    for (const ObjectTemplate& t : robots)
        EXPECT_EQ(kv::otPos(t), p);

    const ObjectTemplate places[] = {kv::OTBlock{p}, kv::OTNSWall{p}, kv::OTEWWall{p},
                                     kv::OTVWall{p}, kv::OTHWall{p},  kv::OTBall{p}};
    for (const ObjectTemplate& t : places) {
        EXPECT_EQ(kv::otPos(t), p) << "tag " << t.index();
        // Every non-robot alternative, including the two wall kinds no object maps to, fails both
        // robot getters with this message.
        EXPECT_EQ(messageOf([&] { (void)kv::otRId(t); }), "No match in record selector KvObjectTemplate.otRId")
            << "tag " << t.index();
        EXPECT_EQ(messageOf([&] { (void)kv::otHdng(t); }), "No match in record selector KvObjectTemplate.otHdng")
            << "tag " << t.index();
    }
}

} // namespace
