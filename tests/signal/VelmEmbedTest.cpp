/*
 * Checks embed, deltaEncode and deltaEncodeBy, and embedSynch. A RecordedInput is a first input
 * plus a list of (time step, optional new input) entries. embed runs a signal function over such a
 * recording and returns the output samples. deltaEncode builds a recording from a list, leaving
 * out repeated values, and embedSynch replays a recording while a ratio input scales the passing
 * time. drive steps a function by hand and keeps outputs unread, failingAtFive and countingSteps
 * make failures and step counts visible.
 */
#include "VelmBasic.h"
#include "VelmEmbed.h"
#include "FailureMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using velm::Cell;
using velm::Failure;
using velm::RecordedInput;
using velm::Sample;
using velm::SF;
using velm::StepResult;
using velm::TimeStep;

// NaN as a ratio checks that a ratio failing every comparison leaves the position where it is.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using testsupport::messageOf;

// The values of samples, read in order.
template <class R>
auto valuesOf(const std::vector<R>& samples)
{
    // decltype does not evaluate samples.at(0), so an empty list gives an empty result; the
    // element type is the plain value readSample returns.
    std::vector<std::decay_t<decltype(velm::readSample(samples.at(0)))>> values;
    for (const R& s : samples)
        values.push_back(velm::readSample(s));
    return values;
}

// Runs sf with the ratios (ratios[0] at sample 0) and the time steps (steps[i] before
// sample i + 1) and gives the output samples unread.
template <class B>
std::vector<Sample<B>> drive(const SF<double, B>& sf, const std::vector<Sample<double>>& ratios,
                             const std::vector<TimeStep>& steps)
{
    std::vector<Sample<B>> outputs;
    // ratios must not be empty, and steps needs at least ratios.size() − 1 entries, or at throws.
    StepResult<double, B> r = sf.sfTF(ratios.at(0));
    outputs.push_back(r.output);
    for (std::size_t i = 1; i < ratios.size(); ++i) {
        r = r.node.get()->sfTFStep(steps.at(i - 1), ratios[i]);
        // Outputs are kept unread so a test can choose which of them to read.
        outputs.push_back(r.output);
    }
    return outputs;
}

// A pure signal function that stops with "bad input" for the input 5.
SF<int, int> failingAtFive()
{
    return velm::arr([](int x) {
        // usrErr stops on 5, so 5 is never returned.
        if (x == 5)
            velm::usrErr("Test", "failingAtFive", "bad input");
        return x;
    });
}

// A general node that outputs its input and counts its steps in *steps.
velm::SFNodePtr<int, int> countingNode(std::shared_ptr<int> steps)
{
    // Each step increments the shared counter and returns a fresh counting node that holds the
    // same counter.
    return velm::sfTIVar<int, int>([steps](TimeStep, const Sample<int>& x) {
        ++*steps;
        return StepResult<int, int>{countingNode(steps), x};
    });
}

// A signal function that outputs its input and counts its steps (not its starts) in *steps.
SF<int, int> countingSteps(std::shared_ptr<int> steps)
{
    // Starting builds the first node without stepping it, so only later samples count.
    return SF<int, int>([steps](const Sample<int>& x) { return StepResult<int, int>{countingNode(steps), x}; });
}

// ---------------------------------------------------------------------------------------
// embed

TEST(Embed, RunsTheSignalFunctionOverTheRecordedSamples)
{
    struct Case {
        const char* what;
        RecordedInput<int> recorded;
        std::vector<int> expected;
    };
    // Starting from 0, then nullopt keeps 0, 5 replaces it, and nullopt keeps 5, giving 1, 1, 6,
    // 6; the outputs number one more than the entries.
    const std::vector<Case> cases{
        {"an empty sample keeps the previous input", {0, {{0.1, std::nullopt}, {0.1, 5}, {0.1, std::nullopt}}},
         {1, 1, 6, 6}},
        {"an empty recorded list gives out(0) only", {4, {}}, {5}},
    };
    const SF<int, int> plusOne = velm::arr([](int x) { return x + 1; });
    for (const Case& c : cases)
        EXPECT_EQ(valuesOf(velm::embed(plusOne, c.recorded)), c.expected) << c.what;
}

TEST(Embed, PassesTheRecordedTimeStepsUnexamined)
{
    const RecordedInput<int> recorded{0, {{0.1, std::nullopt}, {0.2, std::nullopt}, {-0.5, std::nullopt}}};
    const auto times = valuesOf(velm::embed(velm::localTime<int>(), recorded));
    // localTime sums the steps as given, including a negative one: 0.1 + 0.2 =
    // 0.30000000000000004, then − 0.5.
    EXPECT_EQ(times, (std::vector<double>{0.0, 0.1, 0.30000000000000004, -0.19999999999999996}));
}

TEST(Embed, LeavesTheFirstOutputUnreadAndComputesEveryLaterOneAsFarAsItsOutermostPart)
{
    // out(0) of pre is an error value; embed hands it out unread.
    const auto delayed = velm::embed(velm::pre<int>(), {1, {{0.1, 2}, {0.1, std::nullopt}}});
    // Reading out(0) raises pre's report; embed itself did not read it.
    EXPECT_EQ(messageOf([&] { velm::readSample(delayed.at(0)); }), "Velm.pre: Uninitialized pre operator.");
    // pre shows the previous input, so out(1) is the first input 1 and out(2) the 2 of entry 1.
    EXPECT_EQ(delayed.at(1).get(), 1);
    EXPECT_EQ(delayed.at(2).get(), 2);

    // A later output that is an error value stops embed.
    EXPECT_EQ(messageOf([&] { velm::embed(failingAtFive(), {0, {{0.1, std::nullopt}, {0.1, 5}}}); }),
              "Test.failingAtFive: bad input");
    // At sample 0 it does not.
    EXPECT_EQ(velm::embed(failingAtFive(), {5, {}}).size(), 1u);

    // The components of a pair output are not computed.
    const SF<int, std::pair<int, int>> halves = velm::arr([](int x) {
        if (x == 5)
            velm::usrErr("Test", "halves", "odd");
        return std::pair{x / 2, x / 2};
    });
    // embed computes the pair itself but not its halves, so the run succeeds and the report waits
    // in the components.
    const auto pairs = velm::embed(halves, {0, {{0.1, 5}}});
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(messageOf([&] { pairs.at(1).first.get(); }), "Test.halves: odd");
}

// ---------------------------------------------------------------------------------------
// deltaEncode and deltaEncodeBy

TEST(DeltaEncode, LeavesOutTheSamplesEqualToTheOneBefore)
{
    // The first value becomes the recording's first input; each later value equal to the one
    // before becomes nullopt.
    const RecordedInput<int> recorded = velm::deltaEncode(0.1, std::vector<int>{1, 1, 2, 2, 1});
    const RecordedInput<int> expected{1, {{0.1, std::nullopt}, {0.1, 2}, {0.1, std::nullopt}, {0.1, 1}}};
    EXPECT_EQ(recorded, expected);
    // Replaying through identity gives back the original list.
    EXPECT_EQ(valuesOf(velm::embed(velm::identity<int>(), recorded)), (std::vector<int>{1, 1, 2, 2, 1}));
    // A single value gives a recording with no entries.
    EXPECT_EQ(velm::deltaEncode(0.5, std::vector<int>{3}), (RecordedInput<int>{3, {}}));
}

TEST(DeltaEncode, ComparesEachSampleWithItsNeighbourNewFirst)
{
    std::vector<std::pair<double, double>> calls;
    const auto close = [&calls](double now, double previous) {
        calls.emplace_back(now, previous);
        // close gets the new value first and the previous value second, and calls it equal when
        // they differ by less than 1.
        return std::fabs(now - previous) < 1.0;
    };
    const RecordedInput<double> recorded = velm::deltaEncodeBy(close, 0.25, std::vector<double>{0, 0.6, 1.2, 1.8});
    // Every value is compared with its direct neighbour, not with the last one kept, so the drift
    // from 0 to 1.8 is dropped entirely.
    const RecordedInput<double> expected{0, {{0.25, std::nullopt}, {0.25, std::nullopt}, {0.25, std::nullopt}}};
    EXPECT_EQ(recorded, expected);
    EXPECT_EQ(calls, (std::vector<std::pair<double, double>>{{0.6, 0}, {1.2, 0.6}, {1.8, 1.2}}));
}

TEST(DeltaEncode, AnEmptyListStopsWithTheNameOfTheFunctionCalled)
{
    const std::vector<int> none;
    // The report names whichever of the two functions was called.
    EXPECT_EQ(messageOf([&] { velm::deltaEncode(0.1, none); }), "Velm.deltaEncode: Empty input list.");
    EXPECT_EQ(messageOf([&] { velm::deltaEncodeBy([](int, int) { return true; }, 0.1, none); }),
              "Velm.deltaEncodeBy: Empty input list.");
}

// ---------------------------------------------------------------------------------------
// embedSynch

TEST(EmbedSynch, ShowsTheLatestRecordedOutputNotAfterTheScaledTime)
{
    // Table times 0.0, 1.0, 2.0 with the outputs 10, 20, 30.
    const RecordedInput<int> recorded{10, {{1.0, 20}, {1.0, 30}}};
    struct Case {
        const char* what;
        double ratio;
        std::vector<int> expected;
    };
    // The recording has times 0, 1, 2 and dt is 0.5, so the scaled time at sample n is ratio × 0.5
    // × n; ratio 1 gives 0, 0.5, 1.0 ... showing 10, 10, 20, 20, 30; ratio 100 passes the end
    // after one step and stays at 30.
    const std::vector<Case> cases{
        {"ratio 1", 1.0, {10, 10, 20, 20, 30, 30, 30}},
        {"ratio 0 stays at the start", 0.0, {10, 10, 10, 10, 10}},
        {"ratio 2", 2.0, {10, 20, 30, 30}},
        {"ratio -0.0 passes the test and stays", -0.0, {10, 10, 10}},
        {"a ratio that is not a number keeps the position", nan, {10, 10, 10}},
        {"a ratio past the end in one step", 100.0, {10, 30, 30}},
    };
    const SF<double, int> replay = velm::embedSynch(velm::identity<int>(), recorded);
    for (const Case& c : cases) {
        // Each case repeats its ratio at every sample and 0.5 s between samples.
        const std::vector<Sample<double>> ratios(c.expected.size(), c.ratio);
        const std::vector<TimeStep> steps(c.expected.size(), 0.5);
        EXPECT_EQ(valuesOf(drive(replay, ratios, steps)), c.expected) << c.what;
    }
}

TEST(EmbedSynch, ShowsTheLastOfEntriesWithEqualTimesButEntryZeroAtSampleZero)
{
    const SF<double, int> replay = velm::embedSynch(velm::identity<int>(), {1, {{0.0, 2}, {0.0, 3}, {1.0, 4}}});
    // Entries 0, 1 and 2 share time 0: sample 0 shows entry 0, and at 0.5 the last of those with
    // equal times, 3, is shown; at 1.0 it is 4.
    EXPECT_EQ(valuesOf(drive(replay, {1.0, 1.0, 1.0}, {0.5, 0.5})), (std::vector<int>{1, 3, 4}));
}

TEST(EmbedSynch, TheScaledTimeIsARunningSumOfRatioTimesStep)
{
    // The entry times are running sums as well: entry 2 is at 0.1 + 0.2, 0.30000000000000004.
    const SF<double, int> replay = velm::embedSynch(velm::identity<int>(), {0, {{0.1, 1}, {0.2, 2}}});
    // Steps of 0.1 and 0.2 build the same running sums as the entry times, so each entry is
    // reached exactly.
    EXPECT_EQ(valuesOf(drive(replay, {1.0, 1.0, 1.0}, {0.1, 0.2})), (std::vector<int>{0, 1, 2}));
    // A sum of 0.15 and 0.15 is 0.3, before 0.30000000000000004: entry 2 is not yet shown.
    EXPECT_EQ(valuesOf(drive(replay, {1.0, 1.0, 1.0}, {0.15, 0.15})), (std::vector<int>{0, 1, 1}));
}

TEST(EmbedSynch, ANegativeRatioStopsOnlyAtALaterStep)
{
    const SF<double, int> replay = velm::embedSynch(velm::identity<int>(), {10, {{1.0, 20}}});
    // At sample 0 the ratio's sign is not checked, and the first recorded output is shown.
    const StepResult<double, int> start = replay.sfTF(-1.0);
    EXPECT_EQ(start.output.get(), 10);
    const StepResult<double, int> step = start.node.get()->sfTFStep(0.5, -1.0);
    EXPECT_EQ(messageOf([&] { step.output.get(); }), "Velm.embedSynch: Negative ratio.");
    // The node after a negative ratio is failed too, so stepping on also raises the report.
    EXPECT_EQ(messageOf([&] { step.node.get(); }), "Velm.embedSynch: Negative ratio.");
    // Also after the end of the table.
    const StepResult<double, int> atEnd = start.node.get()->sfTFStep(5.0, 1.0);
    EXPECT_EQ(atEnd.output.get(), 20);
    EXPECT_EQ(messageOf([&] { atEnd.node.get()->sfTFStep(0.1, -2.0).output.get(); }),
              "Velm.embedSynch: Negative ratio.");
}

TEST(EmbedSynch, RunsTheRecordingOnlyAsFarAsTheReplayReaches)
{
    // out(2) is an error value at its outermost part: it stops only the step that reaches it.
    const SF<double, int> replay = velm::embedSynch(failingAtFive(), {0, {{1.0, 1}, {1.0, 5}, {1.0, 6}}});
    // Scaled times 0, 0.5 and 1.0 reach only entries 0 and 1, so the failing input 5 of entry 2 is
    // never computed.
    const auto early = drive(replay, {1.0, 1.0, 1.0}, {0.5, 0.5});
    EXPECT_EQ(valuesOf(early), (std::vector<int>{0, 0, 1}));
    // One 2.5 s step reaches entry 2 at time 2.0, and reading its output raises failingAtFive's
    // report.
    const auto reaching = drive(replay, {1.0, 1.0}, {2.5});
    EXPECT_EQ(messageOf([&] { reaching.at(1).get(); }), "Test.failingAtFive: bad input");
}

TEST(EmbedSynch, ComputesTheRecordedRunOnceForAllStarts)
{
    const auto steps = std::make_shared<int>(0);
    const SF<double, int> replay =
        velm::embedSynch(countingSteps(steps), {0, {{1.0, 1}, {1.0, 2}, {1.0, 3}}});
    EXPECT_EQ(valuesOf(drive(replay, {1.0, 1.0}, {1.5})), (std::vector<int>{0, 1}));
    // Reaching time 1.5 runs the recording one step, up to entry 1.
    EXPECT_EQ(*steps, 1);
    EXPECT_EQ(valuesOf(drive(replay, {1.0, 1.0, 1.0}, {1.0, 9.0})), (std::vector<int>{0, 1, 3}));
    // Three starts reach entry 3 at most, and the count stays 3, one per recorded entry, because
    // every start shares the same run.
    EXPECT_EQ(valuesOf(drive(replay, {0.0, 4.0}, {1.0})), (std::vector<int>{0, 3}));
    EXPECT_EQ(*steps, 3);
}

TEST(EmbedSynch, APendingRatioIsReadOnlyWhenTheStepIsRead)
{
    const SF<double, std::pair<int, int>> replay = velm::embedSynch(
        velm::arr([](int x) { return std::pair{x, -x}; }), {1, {{1.0, 2}}});
    // The start's failed ratio is never read, so building the start raises nothing.
    const StepResult<double, std::pair<int, int>> start = replay.sfTF(Cell<double>::failed(Failure("unread")));
    auto reads = std::make_shared<int>(0);
    const Cell<double> pending = Cell<double>::later([reads] {
        ++*reads;
        return 2.0;
    });
    const StepResult<double, std::pair<int, int>> step = start.node.get()->sfTFStep(0.5, pending);
    // The step holds the pending ratio without reading it.
    EXPECT_EQ(*reads, 0);
    // Reading the output reads the ratio 2.0; 0.5 × 2.0 = 1.0 reaches entry 1 with output 2.
    EXPECT_EQ(step.output.second.get(), -2);
    EXPECT_EQ(step.output.first.get(), 2);
    EXPECT_EQ(step.node.get()->sfTFStep(0.5, 0.0).output.first.get(), 2);
    // The ratio's computation ran once although both the output and the next node depend on it.
    EXPECT_EQ(*reads, 1);
}

TEST(EmbedSynch, ANodePastTheEndOfItsTableIsAnInternalError)
{
    const auto table = std::make_shared<const velm::ReplayTable<int, int>>(velm::identity<int>(),
                                                                           RecordedInput<int>{1, {{1.0, 2}}});
    // One entry plus the first input makes two positions, 0 and 1.
    EXPECT_EQ(table->size(), 2u);
    EXPECT_EQ(velm::esAux(0.0, table, 1)->tag(), velm::SFNodeTag::SFTIVar);
    // Building a node at position 2, past the last one, raises an internal error.
    EXPECT_EQ(messageOf([&] { velm::esAux(0.0, table, 2); }), "[internal error] Velm.embedSynch: Empty list!");
}

} // namespace
