// What Orvek.h offers over time: event sources, edges, delays, holds, accumulators and
// integrals, each driven by reactimate with a fixed time step.
#include "Orvek.h"
#include "ServicesTestSupport.h"
#include "FailureMessage.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace {

using velm::Event;
using velm::NoEvent;
using velm::Unit;
using V2 = velm::Vector2<double>;

// A NaN delay, as used with after, gives no event in three samples. A NaN period, as used with
// repeatedly, is rejected just like a zero or negative one.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using servicestest::drive;
using servicestest::driveBlind;
using servicestest::ev;
using servicestest::none;
using testsupport::messageOf;

// ---------------------------------------------------------------------------------------
// Events in time

TEST(OrvekServices, EventSourcesFireWhenPromised)
{
    EXPECT_EQ(driveBlind((velm::never<int, int>()), 2), (std::vector<Event<int>>{none, none}));
    EXPECT_EQ(driveBlind(velm::now<int>(1), 2), (std::vector<Event<int>>{ev(1), none}));

    struct AfterCase {
        double q;
        std::vector<Event<int>> expected;
    };
    // At a step of 0.25 the three samples fall at local times 0, 0.25 and 0.5. A delay of zero or
    // less fires at the first sample. A delay of 0.3 is not reached at 0.25, so it fires at the
    // third sample, as 0.5 does.
    const AfterCase afterCases[] = {
        {0.0, {ev(1), none, none}},
        {-1.0, {ev(1), none, none}},
        {0.5, {none, none, ev(1)}},  // 0.25 + 0.25 reaches 0.5
        {0.3, {none, none, ev(1)}},
        {nan, {none, none, none}},
    };
    for (const AfterCase& c : afterCases)
        EXPECT_EQ(driveBlind(velm::after<int>(c.q, 1), 3), c.expected) << "q = " << c.q;

    // A period of 0.5 fires at times 0.5 and 1.0, which are the third and fifth samples. A period
    // of 0.2 is shorter than the step, yet it gives at most one event per sample from 0.25 on.
    EXPECT_EQ(driveBlind(velm::repeatedly<int>(0.5, 2), 6), (std::vector<Event<int>>{none, none, ev(2), none, ev(2), none}));
    EXPECT_EQ(driveBlind(velm::repeatedly<int>(0.2, 2), 3), (std::vector<Event<int>>{none, ev(2), ev(2)}));
    for (double q : {0.0, -1.0, nan})
        EXPECT_EQ(messageOf([q] { velm::repeatedly<int>(q, 2); }), "Velm.repeatedly: Non-positive period.");
}

TEST(OrvekServices, EdgesNeverFireAtTheFirstSample)
{
    const Event<Unit> up = Event<Unit>(Unit{});
    const Event<Unit> down = NoEvent;
    // Only a change from false to true fires. The true at the first sample does not count as a
    // rise.
    EXPECT_EQ(drive(velm::edge(), {true, false, true, true}), (std::vector<Event<Unit>>{down, down, up, down}));
    EXPECT_EQ(drive(velm::edgeTag(9), {false, true, true}), (std::vector<Event<int>>{none, ev(9), none}));
    EXPECT_EQ(drive(velm::edgeJust<int>(), {std::optional(1), std::optional<int>(), std::optional(2)}),
              (std::vector<Event<int>>{none, none, ev(2)}));

    // edgeBy compares the initial value with the first input, then each input with the one before.
    auto rise = velm::edgeBy([](int before, int now) { return now > before ? std::optional(now - before) : std::nullopt; }, 0);
    // Trace: 2 against the initial 0 gives 2; 1 against 2 gives none; 4 against 1 gives 3.
    EXPECT_EQ(drive(rise, {2, 1, 4}), (std::vector<Event<int>>{ev(2), none, ev(3)}));
    // notYet drops whatever occurs at the first sample and passes later events unchanged.
    EXPECT_EQ(drive(velm::notYet<int>(), {ev(1), ev(2)}), (std::vector<Event<int>>{none, ev(2)}));
}

TEST(OrvekServices, DelaysHoldsAndAccumulators)
{
    // iPre outputs its initial value first, then each input one sample late.
    EXPECT_EQ(drive(velm::iPre(0), {5, 6, 7}), (std::vector<int>{0, 5, 6}));
    EXPECT_EQ(drive(velm::hold(0), {ev(3), none, ev(4)}), (std::vector<int>{3, 3, 4}));
    auto total = velm::accumBy<int>([](int s, int x) { return s + x; }, 10);
    // The state starts at 10 and is output only when an event occurs: 10 + 1 = 11, and after the
    // empty sample 11 + 2 = 13.
    EXPECT_EQ(drive(total, {ev(1), none, ev(2)}), (std::vector<Event<int>>{ev(11), none, ev(13)}));
    // Local time is the sum of the steps taken: 0 at the first sample, then 0.1, then 0.1 + 0.1.
    EXPECT_EQ(driveBlind(velm::localTime<int>(), 3, 0.1), (std::vector<double>{0.0, 0.1, 0.1 + 0.1}));
}
// ---------------------------------------------------------------------------------------
// Integration

TEST(OrvekServices, IntegralsUseThePreviousSamplesInput)
{
    // The first output is 0. Each later output adds the previous sample's input times 0.25: 2 ×
    // 0.25 = 0.5, then 0.5 + 4 × 0.25 = 1.5. The last input, 8, is never added.
    EXPECT_EQ(drive(velm::integral<double>(), {2.0, 4.0, 8.0}), (std::vector<double>{0.0, 0.5, 1.5}));
    // Vectors integrate componentwise. Only the first input, (2, −4) × 0.25, is ever added.
    EXPECT_EQ(drive(velm::integral<V2>(), {V2(2.0, -4.0), V2(0.0, 0.0), V2(0.0, 0.0)}),
              (std::vector<V2>{V2(0.0, 0.0), V2(0.5, -1.0), V2(0.5, -1.0)}));

    using In = std::pair<V2, Event<V2>>;
    const std::vector<In> inputs = {
        {V2(1.0, 0.0), Event<V2>(V2(0.0, 1.0))},
        {V2(1.0, 0.0), NoEvent},
        {V2(0.0, 0.0), Event<V2>(V2(0.0, 2.0))},
    };
    // An impulse is added at its own sample, while the continuous part lags one sample. Trace:
    // (0,1) at the first sample; (0,1) + (1,0) × 0.25 = (0.25,1); then + (1,0) × 0.25 + (0,2) =
    // (0.5,3).
    EXPECT_EQ(drive(velm::impulseIntegral<V2>(), inputs),
              (std::vector<V2>{V2(0.0, 1.0), V2(0.25, 1.0), V2(0.5, 3.0)}));
}

} // namespace
