/*
 * Tests velm::reactimate by driving it with actions that log every call, and checking the order
 * and arguments of those calls. The Driver builds a summing signal function whose start and every
 * step add a line to the same log as init, sense and actuate, so one vector shows how the calls
 * interleave. Other tests check three things: time steps reach the nodes as sensed, a constant
 * function ignores its input, and a Failure raised while producing an output ends the loop and
 * leaves earlier actuations in place.
 */
#include "Velm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using velm::Failure;
using velm::Sample;
using velm::SF;
using velm::StepResult;
using velm::TimeStep;
using Sensed = std::pair<TimeStep, std::optional<int>>;

// Records every call of the three actions and every step of the signal function.
struct Driver {
    // Read through at(), so a case that senses more often than it lists throws std::out_of_range
    // instead of reading past the end.
    std::vector<Sensed> senses;      // what sense yields, in order
    // Actuate returns true once the running count equals this, so 3 ends the loop after the third
    // actuate.
    int stopAtActuation = 1;         // actuate answers true at this call (1-based)
    std::vector<std::string> calls;  // "init", "sense false", "actuate true <value>", "step <dt> <input>"
    std::size_t sensed = 0;
    int actuations = 0;

    void run(const SF<int, int>& sf)
    {
        velm::reactimate(
            [this] {
                calls.push_back("init");
                // This is the first input sample, so the start logs "start 1" and the first
                // actuation outputs 1.
                return 1;
            },
            [this](bool first) {
                calls.push_back(std::string("sense ") + (first ? "true" : "false"));
                return senses.at(sensed++);
            },
            [this](bool changed, int output) {
                calls.push_back(std::string("actuate ") + (changed ? "true " : "false ") + std::to_string(output));
                return ++actuations == stopAtActuation;
            },
            sf);
    }

    // The signal function that logs its steps and outputs the running sum of its inputs.
    SF<int, int> summing()
    {
        return SF<int, int>([this](const Sample<int>& x) {
            calls.push_back("start " + std::to_string(x.get()));
            // The first output is the input itself, and the first node starts its sum from it.
            return StepResult<int, int>{node(x.get()), x};
        });
    }

private:
    velm::SFNodePtr<int, int> node(int sum)
    {
        return velm::sfTIVar<int, int>([this, sum](TimeStep dt, const Sample<int>& x) {
            std::ostringstream step;
            step << "step " << dt << " " << x.get();
            calls.push_back(step.str());
            // Each step outputs sum plus the current input and recurses with that total. In the
            // third case, init gives 1, then 5 gives 6, then no sample gives 11 because 5 is
            // reused, then 2 gives 13.
            return StepResult<int, int>{node(sum + x.get()), sum + x.get()};
        });
    }
};

struct OrderCase {
    const char* what;
    std::vector<Sensed> senses;
    int stopAtActuation;
    std::vector<std::string> expected;
};

TEST(VelmReactimate, CallOrderAndArguments)
{
    const OrderCase cases[] = {
        {"stop at the first actuation: nothing sensed or stepped", {}, 1, {"init", "start 1", "actuate true 1"}},
        {"sense without a sample: the previous input again",
         {{0.5, std::nullopt}, {0.25, std::nullopt}},
         3,
         {"init", "start 1", "actuate true 1", "sense false", "step 0.5 1", "actuate true 2", "sense false",
          "step 0.25 1", "actuate true 3"}},
        {"sense with samples at some steps: the latest one",
         {{0.1, 5}, {0.1, std::nullopt}, {0.0, 2}},
         4,
         {"init", "start 1", "actuate true 1", "sense false", "step 0.1 5", "actuate true 6", "sense false",
          "step 0.1 5", "actuate true 11", "sense false", "step 0 2", "actuate true 13"}},
    };
    for (const auto& c : cases) {
        Driver driver;
        driver.senses = c.senses;
        driver.stopAtActuation = c.stopAtActuation;
        driver.run(driver.summing());
        EXPECT_EQ(driver.calls, c.expected) << c.what;
    }
}

// A general node that outputs its input and records its time steps.
velm::SFNodePtr<int, int> dtLogger(std::vector<TimeStep>* seen)
{
    // Outputs its input unchanged and builds the next node over the same vector, so every step's
    // dt is appended in order.
    return velm::sfTIVar<int, int>([seen](TimeStep dt, const Sample<int>& x) {
        seen->push_back(dt);
        return StepResult<int, int>{dtLogger(seen), x};
    });
}

TEST(VelmReactimate, TimeStepsReachTheSignalFunctionUnchanged)
{
    std::vector<TimeStep> seen;
    const SF<int, int> sf([&seen](const Sample<int>& x) { return StepResult<int, int>{dtLogger(&seen), x}; });
    // Includes a negative, an infinite and a NaN step. Stopping at the fifth actuation means the
    // initial one plus four steps, so all four are sensed.
    const std::vector<TimeStep> steps = {0.0, -0.5, INFINITY, NAN};
    std::size_t next = 0;
    int actuations = 0;
    velm::reactimate([] { return 0; }, [&](bool) { return Sensed{steps[next++], std::nullopt}; },
                     [&](bool, int) { return ++actuations == 5; }, sf);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], 0.0);
    EXPECT_EQ(seen[1], -0.5);
    EXPECT_EQ(seen[2], INFINITY);
    // NaN never compares equal, so it is checked with isnan.
    EXPECT_TRUE(std::isnan(seen[3]));
}

TEST(VelmReactimate, ConstantSignalFunctionOutputsItsValueWhateverIsSensed)
{
    std::vector<int> actuated;
    int sensed = 0;
    velm::reactimate([] { return 1; }, [&](bool) { return Sensed{0.1, ++sensed}; },
                     [&](bool, int b) {
                         actuated.push_back(b);
                         return actuated.size() == 3;
                     },
                     velm::constant<int>(8));
    EXPECT_EQ(actuated, (std::vector<int>{8, 8, 8}));
    // Three actuations, the first following init without sensing, leave exactly two senses.
    EXPECT_EQ(sensed, 2);
}

TEST(VelmReactimate, AnOutputThatIsAnErrorValueEndsTheLoopWithItsMessage)
{
    std::vector<int> actuated;
    const auto checked = velm::arr([](int x) {
        if (x > 2)
            velm::usrErr("Test", "checked", "Too big.");
        return x;
    });
    int input = 0;
    std::string message;
    try {
        // Init gives 1, and sensing gives 2 and then 3. Only 3 exceeds 2 and fails, so actuation
        // sees 1 and 2.
        velm::reactimate([] { return 1; }, [&](bool) { return Sensed{0.1, ++input + 1}; },
                         [&](bool, int b) {
                             actuated.push_back(b);
                             return false;
                         },
                         checked);
    } catch (const Failure& failure) {
        message = failure.message();
    }
    EXPECT_EQ(message, "Test.checked: Too big.");
    EXPECT_EQ(actuated, (std::vector<int>{1, 2}));  // the actions already run stay
}

} // namespace
