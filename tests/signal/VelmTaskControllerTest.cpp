// A controller written as a task: forward, then turn until something is close, then stop.
#include "TaskTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using namespace tasktest;
using velm::SF;
using velm::Task;
using velm::Unit;

struct Sensors {
    double rangeAhead;  // metres to the nearest obstacle straight ahead
};

struct Wheels {
    double left;   // metres per second
    double right;  // metres per second
    bool operator==(const Wheels&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Wheels& w) { return out << "(" << w.left << ", " << w.right << ")"; }

// Drive forward for one second, then turn on the spot until something comes within half
// a metre straight ahead, then stop for good.
SF<Sensors, Wheels> approachController()
{
    const Wheels forward{0.5, 0.5};
    const Wheels turnLeft{-0.2, 0.2};
    const Wheels stop{0.0, 0.0};

    // A unit event when the range ahead drops below half a metre.
    const auto closeAhead =
        velm::andThen(velm::arr([](const Sensors& s) { return s.rangeAhead < 0.5; }), velm::edge());

    const Task<Sensors, Wheels, Unit> approach =
        velm::sleepT<Sensors>(1.0, forward)
            .then(velm::mkTask(velm::fanout(velm::constant<Sensors>(turnLeft), closeAhead)))
            .then(velm::constT<Sensors, Unit>(stop));
    return velm::runTask_(approach);
}

TEST(VelmTask, AControllerWrittenAsASequenceOfSteps)
{
    const std::vector<Sensors> ranges = {{3.0}, {3.0}, {3.0}, {3.0}, {2.0}, {0.4}, {0.4}, {3.0}};
    const Wheels forward{0.5, 0.5};
    const Wheels turnLeft{-0.2, 0.2};
    const Wheels stop{0.0, 0.0};
    EXPECT_EQ(outputsOf(approachController(), ranges),
              (std::vector<Wheels>{forward, forward, forward, forward, turnLeft, stop, stop, stop}));
}

} // namespace
