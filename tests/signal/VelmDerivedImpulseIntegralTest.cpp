// impulseIntegral: the integral of a continuous input plus the impulses that arrive as events.
#include "VelmDerived.h"
#include "VelmVector2.h"
#include "SignalRun.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using velm::Event;
using velm::NoEvent;
using velm::Sample;
using velm::SF;
using velm::Vector2;

using testsupport::outputsOf;

// ---------------------------------------------------------------------------------------
// impulseIntegral

using Impulses = std::pair<double, Event<double>>;

TEST(VelmDerivedImpulseIntegral, IntegralLagsImpulsesCountAtOnce)
{
    const std::vector<Impulses> inputs = {
        {2.0, Event(1.0)},
        {2.0, NoEvent},
        {2.0, Event(3.0)},
        {2.0, NoEvent},
    };
    EXPECT_EQ(outputsOf(velm::impulseIntegral<double>(), inputs, 0.5), (std::vector<double>{1.0, 2.0, 6.0, 7.0}));
}

TEST(VelmDerivedImpulseIntegral, ContinuousPartUsesThePreviousSample)
{
    // The continuous input changes at sample 1; the integral sees it from sample 2 on.
    const std::vector<Impulses> inputs = {{1.0, NoEvent}, {10.0, NoEvent}, {10.0, NoEvent}, {0.0, Event(-0.5)}};
    EXPECT_EQ(outputsOf(velm::impulseIntegral<double>(), inputs, 0.25), (std::vector<double>{0.0, 0.25, 2.75, 4.75}));
}

TEST(VelmDerivedImpulseIntegral, OverVectors)
{
    using V = Vector2<double>;
    const std::vector<std::pair<V, Event<V>>> inputs = {
        {V(1.0, 0.0), NoEvent},
        {V(1.0, 0.0), Event(V(0.0, 2.0))},
        {V(0.0, 0.0), Event(V(-1.0, 0.0))},
    };
    const std::vector<V> got = outputsOf(velm::impulseIntegral<V>(), inputs, 0.5);
    EXPECT_EQ(got, (std::vector<V>{V(0.0, 0.0), V(0.5, 2.0), V(0.0, 2.0)}));
}

// The impulses are summed one at a time, left to right: the rounding shows it.
TEST(VelmDerivedImpulseIntegral, SumsInTheirOrder)
{
    const std::vector<Impulses> inputs = {{0.1, Event(1.0e16)}, {0.0, Event(1.0)}, {0.0, Event(1.0)}};
    const std::vector<double> got = outputsOf(velm::impulseIntegral<double>(), inputs, 1.0);
    EXPECT_EQ(got.at(0), 1.0e16);
    // (1e16 + 1) rounds to 1e16, then + 1 again: the sum of the impulses is 1e16 exactly.
    EXPECT_EQ(got.at(2), 0.1 + 1.0e16);
}

// Inside a loop the continuous input is the fed-back output of the same sample: the
// integral reads it only a sample later, so the loop is well founded.
TEST(VelmDerivedImpulseIntegral, ClosesAFeedbackLoop)
{
    // v = impulseIntegral (-v, impulses): v(n) = v(n-1) - dt v(n-1) + impulse(n).
    const auto swapped = velm::arrCells([](const Sample<std::pair<Event<double>, double>>& x) {
        return Sample<std::pair<double, Event<double>>>{x.second, x.first};
    });
    const auto negate = velm::first<Event<double>>(velm::arr([](double v) { return -v; }));
    const auto dup = velm::fanout(velm::identity<double>(), velm::identity<double>());
    const auto body =
        velm::andThen(velm::andThen(swapped, negate), velm::andThen(velm::impulseIntegral<double>(), dup));
    const SF<Event<double>, double> decay = velm::loop(body);
    const std::vector<Event<double>> inputs = {Event(1.0), NoEvent, NoEvent, Event(2.0)};
    EXPECT_EQ(outputsOf(decay, inputs, 0.5), (std::vector<double>{1.0, 0.5, 0.25, 2.125}));
}
} // namespace
