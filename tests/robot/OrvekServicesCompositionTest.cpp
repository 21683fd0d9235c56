// What Orvek.h offers to compose signal functions, and the driver loop; every signal
// function is driven by reactimate with a fixed time step.
#include "Orvek.h"
#include "ServicesTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using servicestest::drive;
using servicestest::driveBlind;
using servicestest::plus;

// ---------------------------------------------------------------------------------------
// Composition

TEST(OrvekServices, CompositionAddsNoDelay)
{
    // arr lifts a plain function into a signal function with no state.
    auto inc = velm::arr([](int x) { return x + 1; });
    auto dbl = velm::arr([](int x) { return 2 * x; });
    // inc then dbl within one sample: (1+1)*2 = 4 and (5+1)*2 = 12.
    EXPECT_EQ(drive(velm::andThen(inc, dbl), {1, 5}), (std::vector<int>{4, 12}));
    // The reverse order: 2*1+1 = 3 and 2*5+1 = 11.
    EXPECT_EQ(drive(velm::precededBy(inc, dbl), {1, 5}), (std::vector<int>{3, 11}));
    // fanout feeds one input to both: 3 gives (4, 6).
    EXPECT_EQ(drive(velm::fanout(inc, dbl), {3}), (std::vector<std::pair<int, int>>{{4, 6}}));
    // parallelSplit applies inc to the first half and dbl to the second.
    EXPECT_EQ(drive(velm::parallelSplit(inc, dbl), {std::pair{1, 1}}), (std::vector<std::pair<int, int>>{{2, 2}}));
    // first transforms the first half and passes the string through unchanged.
    EXPECT_EQ(drive(velm::first<std::string>(inc), {std::pair{1, std::string("kept")}}),
              (std::vector<std::pair<int, std::string>>{{2, "kept"}}));
    // constant ignores its input, so driveBlind supplies no values.
    EXPECT_EQ(driveBlind(velm::constant<int>(7), 2), (std::vector<int>{7, 7}));
}

TEST(OrvekServices, LoopFeedsBackThroughADelayWithoutOneOfItsOwn)
{
    // A running sum: the fed-back value is the previous sample's sum through iPre.
    auto sum = velm::loop(velm::andThen(velm::second<int>(velm::iPre(0)),
                                        velm::arr([](const std::pair<int, int>& in) {
                                            const int s = in.first + in.second;
                                            return std::pair{s, s};
                                        })));
    // iPre(0) gives 0 at first, so the sums are 1, 2+1 = 3 and 3+3 = 6.
    EXPECT_EQ(drive(sum, {1, 2, 3}), (std::vector<int>{1, 3, 6}));
}

TEST(OrvekServices, ASignalFunctionStartsAfreshEachTime)
{
    const auto counter = velm::andThen(velm::localTime<int>(), velm::arr([](double t) { return t; }));
    // localTime begins at 0, and the driver steps 0.25 per sample.
    EXPECT_EQ(driveBlind(counter, 3), (std::vector<double>{0.0, 0.25, 0.5}));
    // Driving the same value again starts over at 0 rather than going on from 0.5.
    EXPECT_EQ(driveBlind(counter, 2), (std::vector<double>{0.0, 0.25}));
}

// ---------------------------------------------------------------------------------------
// Driver

TEST(OrvekServices, ReactimateActuatesBeforeItSensesAndKeepsTheLastInput)
{
    std::vector<std::string> trace;
    int sensed = 0;
    // The initial input 1 is actuated before any sensing. The first sense gives 5; the second
    // gives nullopt, so 5 is used again. Actuation returns true to stop once the trace has six
    // entries.
    velm::reactimate(
        [&] {
            trace.push_back("init");
            return 1;
        },
        [&](bool) {
            trace.push_back("sense");
            ++sensed;
            return std::pair<velm::TimeStep, std::optional<int>>(0.5, sensed == 1 ? std::optional(5) : std::nullopt);
        },
        [&](bool, const int& out) {
            trace.push_back("out " + std::to_string(out));
            return trace.size() >= 6;
        },
        plus(0));
    EXPECT_EQ(trace, (std::vector<std::string>{"init", "out 1", "sense", "out 5", "sense", "out 5"}));
}

} // namespace
