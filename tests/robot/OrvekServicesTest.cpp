// What the simulator and a controller writer rely on of the two libraries, reached through
// Orvek.h alone, each operation checked against what it promises. Every signal function
// here is driven the way a program drives one: by reactimate, with a fixed time step.
#include "Orvek.h"
#include "FailureMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

using velm::Event;
using velm::NoEvent;
using velm::SF;
using velm::Unit;
using V2 = velm::Vector2<double>;
using P2 = velm::Point2<double>;

// Serves as an after delay that is never reached and as a repeatedly period that is rejected.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using testsupport::messageOf;

// The forced outputs of sf on the inputs, one sample per input, time step dt after the first.
template <class A, class B>
std::vector<B> drive(const SF<A, B>& sf, const std::vector<A>& inputs, double dt = 0.25)
{
    // Holds one output per input. The callbacks below reach it by reference.
    std::vector<B> outputs;
    // inputs[0] goes to the init callback, so the first sense callback must take inputs[1].
    std::size_t next = 1;
    // reactimate takes the first input from init, then alternates output and sense. Each sense
    // returns a time step together with an optional new input.
    velm::reactimate([&] { return inputs.at(0); },
                     [&](bool) { return std::pair<velm::TimeStep, std::optional<A>>(dt, inputs.at(next++)); },
                     [&](bool, const B& b) {
                         // Each output is forced before it is stored, so a deferred failure, such
                         // as a forced simultaneous merge, would show up while the run is still
                         // going.
                         outputs.push_back(velm::force(b));
                         // Returning true ends reactimate. The stop comes once there is one output
                         // per input, so sense runs inputs.size() − 1 times and at() never
                         // overruns.
                         return outputs.size() == inputs.size();
                     },
                     sf);
    return outputs;
}

// n samples of a signal function whose input is not looked at.
template <class B>
std::vector<B> driveBlind(const SF<int, B>& sf, std::size_t n, double dt = 0.25)
{
    // The n inputs are all 0; only their count matters.
    return drive(sf, std::vector<int>(n, 0), dt);
}

Event<int> ev(int x) { return Event<int>(x); }
const Event<int> none = NoEvent;

// ---------------------------------------------------------------------------------------
// Points and vectors

TEST(OrvekServices, PointsAndVectorsComputeComponentwise)
{
    // b has a y of 4.0, which makes the dot product negative: 0.375 − 8 = −7.625.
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
    // messageOf returns the failure text raised for a zero-length vector.
    EXPECT_EQ(messageOf([] { velm::normalize(V2(0.0, 0.0)); }), "normalize: zero vector");

    const P2 p(1.0, 2.0);
    EXPECT_EQ(velm::point2X(p), 1.0);
    EXPECT_EQ(velm::point2Y(p), 2.0);
    // (1 + 1.5, 2 − 2) = (2.5, 0). The next line inverts this.
    EXPECT_EQ(velm::movePoint(p, a), P2(2.5, 0.0));
    EXPECT_EQ(velm::pointDifference(P2(2.5, 0.0), p), a);
    // The orvek names compare equal to the velm types, so they mix freely.
    EXPECT_EQ(orvek::Position2(0.5, 0.5), P2(0.5, 0.5));
    EXPECT_EQ(velm::addVectors(orvek::Velocity2(1.0, 0.0), V2(0.0, 1.0)), V2(1.0, 1.0));

    // The 3-D types come with the same umbrella.
    const velm::Vector3<double> w(1.0, 2.0, 2.0);
    // √(1 + 4 + 4) = 3.
    EXPECT_EQ(velm::norm(w), 3.0);
    EXPECT_EQ(velm::movePoint(velm::Point3<double>(0.0, 0.0, 1.0), w), velm::Point3<double>(1.0, 2.0, 3.0));
}

// ---------------------------------------------------------------------------------------
// Composition

TEST(OrvekServices, CompositionAddsNoDelay)
{
    auto inc = velm::arr([](int x) { return x + 1; });
    auto dbl = velm::arr([](int x) { return 2 * x; });
    // andThen runs inc, then dbl: (1+1)×2 = 4 and (5+1)×2 = 12.
    EXPECT_EQ(drive(velm::andThen(inc, dbl), {1, 5}), (std::vector<int>{4, 12}));
    // precededBy runs its second argument first: 1×2+1 = 3 and 5×2+1 = 11.
    EXPECT_EQ(drive(velm::precededBy(inc, dbl), {1, 5}), (std::vector<int>{3, 11}));
    // fanout gives the same input to both: (3+1, 3×2).
    EXPECT_EQ(drive(velm::fanout(inc, dbl), {3}), (std::vector<std::pair<int, int>>{{4, 6}}));
    // parallelSplit gives each half of the pair to its own function.
    EXPECT_EQ(drive(velm::parallelSplit(inc, dbl), {std::pair{1, 1}}), (std::vector<std::pair<int, int>>{{2, 2}}));
    // first maps the first half and passes the string through untouched.
    EXPECT_EQ(drive(velm::first<std::string>(inc), {std::pair{1, std::string("kept")}}),
              (std::vector<std::pair<int, std::string>>{{2, "kept"}}));
    EXPECT_EQ(driveBlind(velm::constant<int>(7), 2), (std::vector<int>{7, 7}));
}

// loop feeds the second output back as the second input within the same sample. The iPre supplies
// the one-sample delay that breaks the cycle.
TEST(OrvekServices, LoopFeedsBackThroughADelayWithoutOneOfItsOwn)
{
    // A running sum: the fed-back value is the previous sample's sum through iPre.
    auto sum = velm::loop(velm::andThen(velm::second<int>(velm::iPre(0)),
                                        velm::arr([](const std::pair<int, int>& in) {
                                            const int s = in.first + in.second;
                                            return std::pair{s, s};
                                        })));
    // Trace: 1 + 0 = 1; 2 + 1 = 3; 3 + 3 = 6.
    EXPECT_EQ(drive(sum, {1, 2, 3}), (std::vector<int>{1, 3, 6}));
}

TEST(OrvekServices, ASignalFunctionStartsAfreshEachTime)
{
    // The same counter value is run twice below.
    const auto counter = velm::andThen(velm::localTime<int>(), velm::arr([](double t) { return t; }));
    EXPECT_EQ(driveBlind(counter, 3), (std::vector<double>{0.0, 0.25, 0.5}));
    // The second run starts again at 0, so no local time carries over from the first run.
    EXPECT_EQ(driveBlind(counter, 2), (std::vector<double>{0.0, 0.25}));
}

// ---------------------------------------------------------------------------------------
// Events in time

TEST(OrvekServices, EventSourcesFireWhenPromised)
{
    EXPECT_EQ(driveBlind((velm::never<int, int>()), 2), (std::vector<Event<int>>{none, none}));
    // now fires only at the first sample.
    EXPECT_EQ(driveBlind(velm::now<int>(1), 2), (std::vector<Event<int>>{ev(1), none}));

    struct AfterCase {
        double q;
        std::vector<Event<int>> expected;
    };
    const AfterCase afterCases[] = {
        {0.0, {ev(1), none, none}},
        {-1.0, {ev(1), none, none}},
        {0.5, {none, none, ev(1)}},  // 0.25 + 0.25 reaches 0.5
        {0.3, {none, none, ev(1)}},
        {nan, {none, none, none}},
    };
    // Each case builds a fresh after, so no state is shared between cases.
    for (const AfterCase& c : afterCases)
        EXPECT_EQ(driveBlind(velm::after<int>(c.q, 1), 3), c.expected) << "q = " << c.q;

    EXPECT_EQ(driveBlind(velm::repeatedly<int>(0.5, 2), 6), (std::vector<Event<int>>{none, none, ev(2), none, ev(2), none}));
    // Even with a period of 0.2 and a step of 0.25, each sample carries at most one event.
    EXPECT_EQ(driveBlind(velm::repeatedly<int>(0.2, 2), 3), (std::vector<Event<int>>{none, ev(2), ev(2)}));
    for (double q : {0.0, -1.0, nan})
        EXPECT_EQ(messageOf([q] { velm::repeatedly<int>(q, 2); }), "Velm.repeatedly: Non-positive period.");
}

TEST(OrvekServices, EdgesNeverFireAtTheFirstSample)
{
    const Event<Unit> up = Event<Unit>(Unit{});
    const Event<Unit> down = NoEvent;
    // The leading true is not a rise. The second true after true is not one either.
    EXPECT_EQ(drive(velm::edge(), {true, false, true, true}), (std::vector<Event<Unit>>{down, down, up, down}));
    EXPECT_EQ(drive(velm::edgeTag(9), {false, true, true}), (std::vector<Event<int>>{none, ev(9), none}));
    EXPECT_EQ(drive(velm::edgeJust<int>(), {std::optional(1), std::optional<int>(), std::optional(2)}),
              (std::vector<Event<int>>{none, none, ev(2)}));

    // edgeBy compares the initial value with the first input, then each input with the one before.
    auto rise = velm::edgeBy([](int before, int now) { return now > before ? std::optional(now - before) : std::nullopt; }, 0);
    // The first input is compared with the initial 0, so a rise can fire at the first sample here.
    EXPECT_EQ(drive(rise, {2, 1, 4}), (std::vector<Event<int>>{ev(2), none, ev(3)}));
    EXPECT_EQ(drive(velm::notYet<int>(), {ev(1), ev(2)}), (std::vector<Event<int>>{none, ev(2)}));
}

TEST(OrvekServices, DelaysHoldsAndAccumulators)
{
    // Each output is the input of the sample before, with 0 first.
    EXPECT_EQ(drive(velm::iPre(0), {5, 6, 7}), (std::vector<int>{0, 5, 6}));
    EXPECT_EQ(drive(velm::hold(0), {ev(3), none, ev(4)}), (std::vector<int>{3, 3, 4}));
    auto total = velm::accumBy<int>([](int s, int x) { return s + x; }, 10);
    // Empty samples output no event and leave the sum at 11.
    EXPECT_EQ(drive(total, {ev(1), none, ev(2)}), (std::vector<Event<int>>{ev(11), none, ev(13)}));
    EXPECT_EQ(driveBlind(velm::localTime<int>(), 3, 0.1), (std::vector<double>{0.0, 0.1, 0.1 + 0.1}));
}

// ---------------------------------------------------------------------------------------
// Event values

TEST(OrvekServices, EventValues)
{
    // tag keeps whether an event occurred but replaces its value.
    EXPECT_EQ(velm::tag(ev(1), std::string("b")), Event<std::string>("b"));
    EXPECT_EQ(velm::tag(none, std::string("b")), Event<std::string>(NoEvent));
    EXPECT_EQ(velm::split(Event<std::pair<int, char>>(std::pair{1, 'c'})), std::pair(ev(1), Event<char>('c')));
    // Splitting a non-event gives a non-event on both sides.
    EXPECT_EQ(velm::split(Event<std::pair<int, char>>(NoEvent)), std::pair(none, Event<char>(NoEvent)));
    EXPECT_EQ(velm::merge(none, ev(2)), ev(2));
    EXPECT_EQ(velm::merge(none, none), none);
    // Two simultaneous occurrences still count as an event. The failure is raised only when the
    // value is forced.
    const Event<int> both = velm::merge(ev(1), ev(2));
    EXPECT_TRUE(velm::isEvent(both));
    EXPECT_EQ(messageOf([&] { velm::force(both); }), "Velm.merge: Simultaneous event occurrence.");
    // The leftmost occurrence, 2, is the result rather than 3.
    EXPECT_EQ(velm::mergeEvents(std::vector<Event<int>>{none, ev(2), ev(3)}), ev(2));
    EXPECT_EQ(velm::mergeEvents(std::vector<Event<int>>{}), none);
    EXPECT_EQ(velm::catEvents(std::vector<Event<int>>{ev(1), none, ev(3)}), Event<std::vector<int>>(std::vector{1, 3}));
    // With no occurrences the result is a non-event, not an empty vector.
    EXPECT_EQ(velm::catEvents(std::vector<Event<int>>{none}), Event<std::vector<int>>(NoEvent));
}

// ---------------------------------------------------------------------------------------
// Switches

// Outputs its input and, from the given input value on, an event with that value.
SF<int, std::pair<int, Event<int>>> passUntil(int trigger)
{
    // The event fires at every sample whose input is at least trigger, not only at the first such
    // sample.
    return velm::arr([trigger](int x) { return std::pair{x, x >= trigger ? ev(x) : none}; });
}

SF<int, int> plus(int k)
{
    return velm::arr([k](int x) { return x + k; });
}

TEST(OrvekServices, SwitchesChangeAtTheEventOrOneSampleLater)
{
    // switchSF applies plus(300) at the switching sample itself: 3 + 300 = 303, then 304.
    EXPECT_EQ(drive(velm::switchSF(passUntil(3), [](int c) { return plus(100 * c); }), {1, 3, 4}),
              (std::vector<int>{1, 303, 304}));
    // dSwitch still outputs the old 3 at the switching sample. plus(300) takes over one sample
    // later: 4 + 300.
    EXPECT_EQ(drive(velm::dSwitch(passUntil(3), [](int c) { return plus(100 * c); }), {1, 3, 4}),
              (std::vector<int>{1, 3, 304}));

    using RIn = velm::RSwitchInput<int, int>;
    const std::vector<RIn> inputs = {{1, NoEvent}, {2, Event<SF<int, int>>(plus(10))}, {3, NoEvent}};
    // The plus(10) carried by the event is used at once: 2 + 10 = 12, then 13.
    EXPECT_EQ(drive(velm::rSwitch(plus(0)), inputs), (std::vector<int>{1, 12, 13}));
    // drSwitch keeps plus(0) for the event's sample, giving 2, then 3 + 10 = 13.
    EXPECT_EQ(drive(velm::drSwitch(plus(0)), inputs), (std::vector<int>{1, 2, 13}));
}

TEST(OrvekServices, ParallelMembersTakeTheirRoutedInputs)
{
    // The second member delays its input by one sample and starts at −1.
    const std::vector<SF<int, int>> members = {plus(1), velm::andThen(plus(0), velm::iPre(-1))};
    // The routing function sees the input as a deferred sample and the members as they run.
    auto route = [](const velm::Sample<int>& x, const auto& running) {
        using Member = std::decay_t<decltype(running.front())>;
        std::vector<std::pair<velm::Sample<int>, Member>> routed;
        for (std::size_t i = 0; i < running.size(); ++i)
            routed.emplace_back(x.get() * static_cast<int>(i + 1), running[i]);
        return routed;
    };
    // Trace, input 1: member 0 gets 1 → 2; member 1 gets 2 but outputs −1. Input 2: member 0 gets
    // 2 → 3; member 1 outputs the earlier 2.
    EXPECT_EQ(drive(velm::par<int>(route, members), {1, 2}), (std::vector<std::vector<int>>{{2, -1}, {3, 2}}));
}

// ---------------------------------------------------------------------------------------
// Integration

TEST(OrvekServices, IntegralsUseThePreviousSamplesInput)
{
    // 0, then 2 × 0.25, then 0.5 + 4 × 0.25.
    EXPECT_EQ(drive(velm::integral<double>(), {2.0, 4.0, 8.0}), (std::vector<double>{0.0, 0.5, 1.5}));
    EXPECT_EQ(drive(velm::integral<V2>(), {V2(2.0, -4.0), V2(0.0, 0.0), V2(0.0, 0.0)}),
              (std::vector<V2>{V2(0.0, 0.0), V2(0.5, -1.0), V2(0.5, -1.0)}));

    using In = std::pair<V2, Event<V2>>;
    const std::vector<In> inputs = {
        {V2(1.0, 0.0), Event<V2>(V2(0.0, 1.0))},
        {V2(1.0, 0.0), NoEvent},
        {V2(0.0, 0.0), Event<V2>(V2(0.0, 2.0))},
    };
    // The impulses (0,1) and (0,2) land at once. The (1,0) inputs add 0.25 each, one sample late.
    EXPECT_EQ(drive(velm::impulseIntegral<V2>(), inputs),
              (std::vector<V2>{V2(0.0, 1.0), V2(0.25, 1.0), V2(0.5, 3.0)}));
}

// ---------------------------------------------------------------------------------------
// Driver

TEST(OrvekServices, ReactimateActuatesBeforeItSensesAndKeepsTheLastInput)
{
    std::vector<std::string> trace;
    int sensed = 0;
    // The driver is run directly so that the order of its callbacks can be recorded.
    velm::reactimate(
        [&] {
            trace.push_back("init");
            return 1;
        },
        [&](bool) {
            trace.push_back("sense");
            ++sensed;
            // Only the first sense gives a new input. The second gives none, and the output below
            // shows 5 again.
            return std::pair<velm::TimeStep, std::optional<int>>(0.5, sensed == 1 ? std::optional(5) : std::nullopt);
        },
        [&](bool, const int& out) {
            trace.push_back("out " + std::to_string(out));
            // Stops at the sixth trace entry, which is the third output.
            return trace.size() >= 6;
        },
        plus(0));
    // The output for the init input comes before any sense.
    EXPECT_EQ(trace, (std::vector<std::string>{"init", "out 1", "sense", "out 5", "sense", "out 5"}));
}

// ---------------------------------------------------------------------------------------
// Tasks

TEST(OrvekServices, TasksRunOneAfterTheOther)
{
    // Drive at 7 for half a second, then at 8 until something comes within reach.
    const auto nearby = velm::andThen(velm::arr([](int d) { return d < 3; }), velm::edge());
    // sleepT outputs 7 while local time is below 0.5, that is at 0 and 0.25. Then constT outputs 8
    // until nearby fires.
    const auto task = velm::sleepT<int>(0.5, 7).then(velm::abortWhen(velm::constT<int, Unit>(8), nearby));
    const auto shown = velm::andThen(velm::runTask(task), velm::arr([](const velm::Choice<int, velm::Choice<Unit, Unit>>& c) {
                                         // Index 0 holds the running task's output; anything else
                                         // means the task has ended.
                                         return c.index() == 0 ? std::get<0>(c).value.get() : -1;  // -1 once the task has ended
                                     }));
    // Input 2 at the fifth sample is the first distance below 3. The edge fires there, so that
    // sample already reads −1.
    EXPECT_EQ(drive(shown, {9, 9, 9, 9, 2, 9}), (std::vector<int>{7, 7, 8, 8, -1, -1}));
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
    // The fields of the record that no change sets take these values.
    static Lamp mrDefault() { return {"white", 0}; }
};

namespace {

// Sets only the colour and leaves the other field as it finds it.
velm::MR<Lamp> colour(std::string c)
{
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
    // Both changes set the colour, and the first one, red, is kept.
    const Lamp both = velm::mrFinalize(velm::mrMerge(colour("red"), colour("blue")));
    EXPECT_EQ(both.colour, "red");
    // Changes to different fields combine.
    const Lamp combined = velm::mrFinalize(velm::mrMerge(colour("red"), brightness(3)));
    EXPECT_EQ(combined.colour, "red");
    EXPECT_EQ(combined.brightness, 3);
    // Colour is never set here, so it keeps its default, white.
    EXPECT_EQ(velm::mrFinalize(brightness(1)).colour, "white");
}

TEST(OrvekServices, FDivModFloorsTheQuotient)
{
    struct Case {
        double x, y, q, r;
    };
    // The quotient is floored. −7/2 = −3.5 floors to −4, so r = −7 − (−4)(2) = 1. 7/−2 floors to
    // −4, so r = 7 − 8 = −1. The remainder takes the divisor's sign.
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
