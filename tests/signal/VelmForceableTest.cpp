/*
 * Tests two things. Forcing a value reaches every cell inside lists, tuples, pairs, optionals and
 * nested cells, and it stops at the first failure found when walking from the last element to the
 * first. Merging record changes keeps the leftmost setting of each field. A helper runs an action
 * and returns the message of the Failure it throws. Panel gets a MergeableRecord specialization
 * that supplies the values a change that sets nothing finalizes to.
 */
#include "VelmForceable.h"
#include "VelmMergeableRecord.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using velm::Cell;
using velm::Failure;

// Only Failure is caught, so any other exception passes through to the test. When nothing throws,
// the "<no stop>" marker makes the expectation fail with a readable string.
std::string stopOf(auto&& action)
{
    try {
        action();
    } catch (const Failure& failure) {
        return failure.message();
    }
    return "<no stop>";
}

Cell<int> errorValue(const char* message) { return Cell<int>::failed(Failure(message)); }

TEST(VelmForceable, ListsAreForcedFromTheLastElementToTheFirst)
{
    // Two elements fail. "fifth" comes out only if the last element is forced first; forcing from
    // the front would report "third".
    const std::vector<Cell<int>> xs = {1, 2, errorValue("third"), 4, errorValue("fifth")};
    EXPECT_EQ(stopOf([&] { velm::force(xs); }), "fifth");
}

TEST(VelmForceable, TuplesAndPairsAreForcedFromTheLastComponentToTheFirst)
{
    // The first and second components both fail. "second" comes out only because the walk starts
    // at the ready third component and moves left.
    const auto triple = std::make_tuple(errorValue("first"), errorValue("second"), Cell<int>(3));
    EXPECT_EQ(stopOf([&] { velm::force(triple); }), "second");
    const auto pair = std::make_pair(errorValue("first"), errorValue("second"));
    EXPECT_EQ(stopOf([&] { velm::force(pair); }), "second");
}

TEST(VelmForceable, ForcingComputesPendingCellsAndReturnsTheValueItself)
{
    int runs = 0;
    // runs counts how often the pending computation ran, so 1 shows that forcing ran it exactly
    // once.
    const std::optional<Cell<int>> held = Cell<int>::later([&runs] { return ++runs; });
    const auto& forced = velm::force(held);
    // force hands back its own argument, not a copy, so the two addresses must match.
    EXPECT_EQ(&forced, &held);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(held->isReady());

    const std::vector<Cell<int>> empty;
    EXPECT_TRUE(velm::force(empty).empty());
    const std::optional<Cell<int>> none;
    EXPECT_FALSE(velm::force(none).has_value());
    const std::optional<Cell<int>> bad = errorValue("inside an optional");
    EXPECT_EQ(stopOf([&] { velm::force(bad); }), "inside an optional");
}

TEST(VelmForceable, NestedCellsAreForcedToTheBottom)
{
    // The failure sits in a cell inside a vector inside a cell, so forcing has to pass through
    // both levels of cells to raise it.
    const Cell<std::vector<Cell<int>>> nested = std::vector<Cell<int>>{errorValue("deep")};
    EXPECT_EQ(stopOf([&] { velm::force(nested); }), "deep");
}

struct Panel {
    int level = 0;
    std::string label = "none";
};

} // namespace

// A specialization of a velm template cannot be declared inside the anonymous namespace, so this
// one uses the qualified name at global scope.
template <>
struct velm::MergeableRecord<Panel> {
    static Panel mrDefault() { return Panel{}; }
};

namespace {

velm::MR<Panel> setLevel(int level)
{
    return velm::mrMake<Panel>([level](Panel p) {
        p.level = level;
        return p;
    });
}

velm::MR<Panel> setLabel(std::string label)
{
    return velm::MR<Panel>([label](Panel p) {
        p.label = label;
        return p;
    });
}

TEST(VelmMergeableRecord, TheFirstArgumentsSettingWins)
{
    // Swapping the arguments swaps the result from 1 to 2, so the first argument's setting wins
    // over the later one.
    EXPECT_EQ(velm::mrFinalize(velm::mrMerge(setLevel(1), setLevel(2))).level, 1);
    EXPECT_EQ(velm::mrFinalize(velm::mrMerge(setLevel(2), setLevel(1))).level, 2);
    // A chain keeps the leftmost setting of each field, whatever the grouping.
    const Panel left = velm::mrFinalize(velm::mrMerge(velm::mrMerge(setLevel(1), setLabel("a")), setLevel(3)));
    const Panel right = velm::mrFinalize(velm::mrMerge(setLevel(1), velm::mrMerge(setLabel("a"), setLevel(3))));
    EXPECT_EQ(left.level, 1);
    EXPECT_EQ(left.label, "a");
    EXPECT_EQ(right.level, 1);
    EXPECT_EQ(right.label, "a");
}

TEST(VelmMergeableRecord, AChangeThatSetsNothingGivesTheDefault)
{
    const Panel p = velm::mrFinalize(velm::mrMake<Panel>([](Panel q) { return q; }));
    EXPECT_EQ(p.level, 0);
    EXPECT_EQ(p.label, "none");
}

} // namespace
