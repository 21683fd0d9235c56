// What Orvek.h offers to change behaviour: switches, parallel collections and tasks, each
// driven by reactimate with a fixed time step.
#include "Orvek.h"
#include "ServicesTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using velm::Event;
using velm::NoEvent;
using velm::SF;
using velm::Unit;

using servicestest::drive;
using servicestest::ev;
using servicestest::none;
using servicestest::plus;

// ---------------------------------------------------------------------------------------
// Switches

// Outputs its input and, from the given input value on, an event with that value.
SF<int, std::pair<int, Event<int>>> passUntil(int trigger)
{
    return velm::arr([trigger](int x) { return std::pair{x, x >= trigger ? ev(x) : none}; });
}

TEST(OrvekServices, SwitchesChangeAtTheEventOrOneSampleLater)
{
    EXPECT_EQ(drive(velm::switchSF(passUntil(3), [](int c) { return plus(100 * c); }), {1, 3, 4}),
              (std::vector<int>{1, 303, 304}));
    EXPECT_EQ(drive(velm::dSwitch(passUntil(3), [](int c) { return plus(100 * c); }), {1, 3, 4}),
              (std::vector<int>{1, 3, 304}));

    using RIn = velm::RSwitchInput<int, int>;
    const std::vector<RIn> inputs = {{1, NoEvent}, {2, Event<SF<int, int>>(plus(10))}, {3, NoEvent}};
    EXPECT_EQ(drive(velm::rSwitch(plus(0)), inputs), (std::vector<int>{1, 12, 13}));
    EXPECT_EQ(drive(velm::drSwitch(plus(0)), inputs), (std::vector<int>{1, 2, 13}));
}

TEST(OrvekServices, ParallelMembersTakeTheirRoutedInputs)
{
    const std::vector<SF<int, int>> members = {plus(1), velm::andThen(plus(0), velm::iPre(-1))};
    // The routing function sees the input as a deferred sample and the members as they run.
    auto route = [](const velm::Sample<int>& x, const auto& running) {
        using Member = std::decay_t<decltype(running.front())>;
        std::vector<std::pair<velm::Sample<int>, Member>> routed;
        for (std::size_t i = 0; i < running.size(); ++i)
            routed.emplace_back(x.get() * static_cast<int>(i + 1), running[i]);
        return routed;
    };
    EXPECT_EQ(drive(velm::par<int>(route, members), {1, 2}), (std::vector<std::vector<int>>{{2, -1}, {3, 2}}));
}

// ---------------------------------------------------------------------------------------
// Tasks

TEST(OrvekServices, TasksRunOneAfterTheOther)
{
    // Drive at 7 for half a second, then at 8 until something comes within reach.
    const auto nearby = velm::andThen(velm::arr([](int d) { return d < 3; }), velm::edge());
    const auto task = velm::sleepT<int>(0.5, 7).then(velm::abortWhen(velm::constT<int, Unit>(8), nearby));
    const auto shown = velm::andThen(velm::runTask(task), velm::arr([](const velm::Choice<int, velm::Choice<Unit, Unit>>& c) {
                                         return c.index() == 0 ? std::get<0>(c).value.get() : -1;  // -1 once the task has ended
                                     }));
    EXPECT_EQ(drive(shown, {9, 9, 9, 9, 2, 9}), (std::vector<int>{7, 7, 8, 8, -1, -1}));
}

} // namespace
