// A controller writer's view: this file includes nothing but Orvek.h.
#include "Orvek.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// A small platform of its own: the controller below is written against the interfaces
// only, so it runs here as it would on a simbot.
namespace bench {

// The trait specializations below read each field, so the controller sees the bench only through
// them.
struct Input {
    double time;
    bool stuck;
    orvek::Position2 position;
    orvek::Heading heading;
    orvek::Distance front;
};

// Has no state. All robot properties come from the constants in its trait.
struct Props {};

// drive names the last drive command chosen. console collects the printed messages.
struct Output {
    std::string drive;
    double rotation;
    std::vector<std::string> console;
};

} // namespace bench

template <>
struct orvek::HasRobotProperties<bench::Props> {
    static RobotType rpType(const bench::Props&) { return "Bench"; }
    static RobotId rpId(const bench::Props&) { return 1; }
    // The controller brakes when the front range is below this 0.5.
    static Distance rpDiameter(const bench::Props&) { return 0.5; }
    static Acceleration rpAccMax(const bench::Props&) { return 0.2; }
    // Used as the controller's cruising speed.
    static Speed rpWSMax(const bench::Props&) { return 1.0; }
};

template <>
struct orvek::HasRobotStatus<bench::Input> {
    // Always reports high, whatever the input.
    static BatteryStatus rsBattStat(const bench::Input&) { return BSHigh; }
    static bool rsIsStuck(const bench::Input& i) { return i.stuck; }
};

template <>
struct orvek::HasOdometry<bench::Input> {
    static Position2 odometryPosition(const bench::Input& i) { return i.position; }
    static Heading odometryHeading(const bench::Input& i) { return i.heading; }
};

template <>
struct orvek::HasRangeFinder<bench::Input> {
    // Only straight ahead, bearing 0, reads the sensor. Every other bearing reports out of range.
    static Distance rfRange(const bench::Input& i, Angle b) { return b == 0.0 ? i.front : rfOutOfRange; }
    static Distance rfMaxRange(const bench::Input&) { return 2.0; }
};

template <>
struct orvek::HasSystemTime<bench::Input> {
    static Time stSystemTime(const bench::Input& i) { return i.time; }
};

template <>
struct velm::MergeableRecord<bench::Output> {
    // A record that no change touches reads as a brake, with no rotation and an empty console.
    static bench::Output mrDefault() { return {"brake", 0.0, {}}; }
};

template <>
struct orvek::HasDiffDrive<bench::Output> {
    static velm::MR<bench::Output> ddBrake() { return drive("brake", 0.0); }
    // The wheel speeds are ignored; only the command name is recorded.
    static velm::MR<bench::Output> ddVelDiff(Speed, Speed) { return drive("diff", 0.0); }
    // Records the rotation; the translational speed is dropped.
    static velm::MR<bench::Output> ddVelTR(Speed, AngularSpeed rv) { return drive("tr", rv); }

private:
    static velm::MR<bench::Output> drive(std::string name, double rotation)
    {
        return velm::mrMake<bench::Output>([name, rotation](bench::Output o) {
            o.drive = name;
            o.rotation = rotation;
            return o;
        });
    }
};

template <>
struct orvek::HasTextConsoleOutput<bench::Output> {
    static velm::MR<bench::Output> tcoPrintMessage(const velm::Event<std::string>& e)
    {
        return velm::mrMake<bench::Output>([e](bench::Output o) {
            // A non-event leaves the console as it is.
            if (velm::isEvent(e))
                o.console.push_back(velm::fromEvent(e));
            return o;
        });
    }
};

namespace {

using namespace orvek;

// Heads for `goal`, brakes when something is closer ahead than the robot is wide, and
// reports on its console while it is stuck.
template <class I, class O, class P>
    requires Implements<I, HasOdometry> && Implements<I, HasRangeFinder> && Implements<I, HasRobotStatus> &&
             Implements<I, HasSystemTime> && Implements<O, HasDiffDrive> && Implements<O, HasTextConsoleOutput> &&
             Implements<P, HasRobotProperties>
velm::SF<I, O> homing(const P& props, Position2 goal)
{
    const Distance diameter = rpDiameter(props);
    const Speed cruise = rpWSMax(props);
    auto steer = velm::arr([=](const I& in) -> velm::MR<O> {
        // An obstacle nearer than the diameter takes precedence over steering.
        if (rfRange(in, 0.0) < diameter)
            return ddBrake<O>();
        const velm::Vector2<double> toGoal = velm::pointDifference(goal, odometryPosition(in));
        const Angle bearing = atan2ByQuadrant(velm::vector2Y(toGoal), velm::vector2X(toGoal));
        // The turn is the bearing to the goal minus the heading, wrapped.
        return ddVelTR<O>(cruise, normalizeAngle(bearing - odometryHeading(in)));
    });
    auto report = velm::arr([](const I& in) -> velm::MR<O> {
        if (!rsIsStuck(in))
            return tcoPrintMessage<O>(velm::NoEvent);
        // Prints only on samples where the robot is stuck, stamped with the system time.
        return tcoPrintMessage<O>(velm::Event("stuck at " + velm::show(stSystemTime(in))));
    });
    auto finish = velm::arr([](const std::pair<velm::MR<O>, velm::MR<O>>& changes) {
        // steer and report set different fields, so both changes survive the merge.
        return velm::mrFinalize(velm::mrMerge(changes.first, changes.second));
    });
    // fanout gives each input to both arms in the same sample.
    return velm::andThen(velm::fanout(steer, report), finish);
}

TEST(Orvek, AControllerWrittenAgainstTheInterfacesRunsUnderReactimate)
{
    // Goal (1,1) seen from the origin lies at a bearing of π/4. The second sample is stuck with an
    // obstacle at 0.25, closer than the diameter of 0.5. The third has heading −3.
    const std::vector<bench::Input> inputs = {
        {0.0, false, Position2(0.0, 0.0), 0.0, 1.0e100},
        {0.1, true, Position2(0.0, 0.0), 0.0, 0.25},
        {0.2, false, Position2(0.0, 0.0), -3.0, 1.0e100},
    };
    std::vector<bench::Output> outputs;
    std::size_t next = 1;
    velm::reactimate(
        [&] { return inputs[0]; },
        [&](bool) { return std::pair{0.1, std::optional(inputs[next++])}; },
        [&](bool, const bench::Output& o) {
            outputs.push_back(o);
            return outputs.size() == inputs.size();
        },
        homing<bench::Input, bench::Output>(bench::Props{}, Position2(1.0, 1.0)));

    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[0].drive, "tr");
    // π/4 − 0, with heading 0.
    EXPECT_EQ(outputs[0].rotation, 0.7853981633974483);
    EXPECT_TRUE(outputs[0].console.empty());
    EXPECT_EQ(outputs[1].drive, "brake");
    // Produced from the stuck flag together with the time 0.1 of the second input.
    EXPECT_EQ(outputs[1].console, std::vector<std::string>{"stuck at 0.1"});
    EXPECT_EQ(outputs[2].drive, "tr");
    EXPECT_EQ(outputs[2].rotation, -2.497787143782138);  // 0.785... + 3.0, wrapped into [-pi, pi)
}

} // namespace
