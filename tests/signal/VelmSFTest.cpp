/*
 * Checks how signal functions start and step: sfTF starts one on a first sample and returns a
 * StepResult holding an output cell and a node, and each node's sfTFStep returns the next pair.
 * The tests read node tags and compare handles to show which nodes are shared or return themselves
 * (constant, arr, pure, identity). They also check that the field readers sfCVal and sfAFun stop
 * with a fixed message on the wrong alternative, and that nodes returning themselves hold no count
 * on themselves. Failures and exceptions from user functions stay in the output cell until it is
 * read. nodesOf gathers the node of every sample so handles can be compared.
 */
#include "Velm.h"
#include "FailureMessage.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using velm::Cell;
using velm::Failure;
using velm::Sample;
using velm::SF;
using velm::SFNodePtr;
using velm::SFNodeTag;
using velm::StepResult;

using testsupport::messageOf;

// Starts sf on inputs[0] and steps it on the rest with dt 0.1; the node of every sample.
template <class A, class B>
std::vector<SFNodePtr<A, B>> nodesOf(const SF<A, B>& sf, const std::vector<A>& inputs)
{
    // nodes[i] belongs to the sample inputs[i]; each step starts from nodes.back(), so the chain
    // is followed and a pure node shows up as the same handle every time.
    std::vector<SFNodePtr<A, B>> nodes;
    // inputs.at(0) throws std::out_of_range on an empty vector, so callers pass at least one
    // input.
    StepResult<A, B> r = sf.sfTF(inputs.at(0));
    nodes.push_back(r.node.get());
    for (std::size_t i = 1; i < inputs.size(); ++i) {
        r = nodes.back()->sfTFStep(0.1, inputs[i]);
        nodes.push_back(r.node.get());
    }
    return nodes;
}

TEST(VelmSF, ConstantOutputsItsValueAndItsNodeReturnsItself)
{
    const auto five = velm::constant<int>(5);
    const StepResult<int, int> start = five.sfTF(99);
    EXPECT_EQ(start.output.get(), 5);
    const SFNodePtr<int, int> k = start.node.get();
    // ASSERT rather than EXPECT, because sfCVal on a node of another tag stops with a failure, as
    // FieldReadersStopOnTheWrongAlternative shows.
    ASSERT_EQ(k->tag(), SFNodeTag::SFConst);
    EXPECT_EQ(velm::sfCVal(k).get(), 5);
    // The inputs and dt differ from the start's 99 to show the output ignores them.
    for (const int input : {1, -7}) {
        const StepResult<int, int> step = k->sfTFStep(0.5, input);
        EXPECT_EQ(step.node.get(), k);
        EXPECT_EQ(step.output.get(), 5);
    }
    // Every start hands out the same node.
    EXPECT_EQ(five.sfTF(3).node.get(), k);
}

TEST(VelmSF, ArrUsesOneNodeForEverySampleAndAppliesItsFunction)
{
    const auto twice = velm::arr([](int x) { return 2 * x; });
    // Three samples 1, 2, 3 all give the first node back, because arr keeps no state between
    // samples.
    const auto nodes = nodesOf(twice, {1, 2, 3});
    for (const auto& node : nodes) {
        EXPECT_EQ(node, nodes[0]);
        EXPECT_EQ(node->tag(), SFNodeTag::SFArr);
    }
    // sfAFun returns the stored function, which yields a cell: 21 gives 42.
    EXPECT_EQ(velm::sfAFun(nodes[0])(21).get(), 42);
    EXPECT_EQ(nodes[0]->sfTFStep(0.0, 4).output.get(), 8);

    const auto viaPure = velm::pure([](int x) { return 2 * x; });
    const StepResult<int, int> r = viaPure.sfTF(5);
    EXPECT_EQ(r.output.get(), 10);
    EXPECT_EQ(r.node.get()->tag(), SFNodeTag::SFArr);
}

TEST(VelmSF, IdentityPassesTheInputSampleItselfOn)
{
    int runs = 0;
    // later makes a pending cell; runs counts evaluations, so a second computation would show 2.
    const Cell<int> input = Cell<int>::later([&runs] { return ++runs; });
    const StepResult<int, int> r = velm::identity<int>().sfTF(input);
    EXPECT_FALSE(r.output.isReady());  // passed on unread
    EXPECT_EQ(r.output.get(), 1);
    EXPECT_TRUE(input.isReady());  // the same cell, computed once
    EXPECT_EQ(runs, 1);
    const SFNodePtr<int, int> node = r.node.get();
    EXPECT_EQ(node->tag(), SFNodeTag::SFArr);
    // identity started afresh on another input gives the very same node, so it is not made anew
    // per call.
    EXPECT_EQ(velm::identity<int>().sfTF(0).node.get(), node);  // one shared node
}

TEST(VelmSF, StartRoutedStartsTheSignalFunctionOnItsInput)
{
    // The pair holds the first sample and the SF to start; constant 7 ignores the input 3.
    const StepResult<int, int> r = velm::startRouted(std::pair<Sample<int>, SF<int, int>>{3, velm::constant<int>(7)});
    EXPECT_EQ(r.output.get(), 7);
    EXPECT_EQ(r.node.get()->tag(), SFNodeTag::SFConst);
}

TEST(VelmSF, FieldReadersStopOnTheWrongAlternative)
{
    const SFNodePtr<int, int> pureNode = velm::arr([](int x) { return x; }).sfTF(0).node.get();
    const SFNodePtr<int, int> constNode = velm::sfConst<int>(1);
    // A general node built from a step function; only its tag matters here, since it is never
    // stepped.
    const SFNodePtr<int, int> general = velm::sfTIVar<int, int>(
        [](velm::TimeStep, const Sample<int>& x) { return StepResult<int, int>{velm::sfConst<int>(0), x}; });
    const std::string noCVal = "No match in record selector Velm.sfCVal: Missing field in record selection\n";
    const std::string noAFun = "No match in record selector Velm.sfAFun: Missing field in record selection\n";
    EXPECT_EQ(messageOf([&] { velm::sfCVal(pureNode); }), noCVal);
    EXPECT_EQ(messageOf([&] { velm::sfCVal(general); }), noCVal);
    EXPECT_EQ(messageOf([&] { velm::sfAFun(constNode); }), noAFun);
    EXPECT_EQ(messageOf([&] { velm::sfAFun(general); }), noAFun);
    EXPECT_EQ(general->tag(), SFNodeTag::SFTIVar);
}

TEST(VelmSF, ConstantAndPureNodesAreFreedWhenDropped)
{
    // A node that returns itself must not own itself: once the steps' results are gone,
    // the one handle kept here is its only owner, so dropping it frees the node.
    const SFNodePtr<int, int> constNode = velm::sfConst<int>(1);
    const SFNodePtr<int, int> pureNode = velm::arr([](int x) { return x; }).sfTF(1).node.get();
    (void)constNode->sfTFStep(0.1, 2);
    (void)pureNode->sfTFStep(0.1, 2);
    // A count of 1 shows the handles returned by the discarded steps were released and the node
    // keeps no handle to itself.
    EXPECT_EQ(constNode->refCount(), 1U);
    EXPECT_EQ(pureNode->refCount(), 1U);
}

TEST(VelmSF, ArrOfAFailingFunctionStopsOnlyWhenItsOutputIsRead)
{
    // usrErr stops with the text "module.function: message", which arr catches into the output
    // cell instead of letting it escape sfTF.
    const auto checked = velm::arr([](int x) {
        if (x < 0)
            velm::usrErr("Test", "checked", "Negative input.");
        return x;
    });
    const StepResult<int, int> bad = checked.sfTF(-1);
    // isFailed without any read shows the function ran at start on the ready input -1.
    EXPECT_TRUE(bad.output.isFailed());  // computed at once, report kept
    EXPECT_EQ(messageOf([&] { (void)bad.output.get(); }), "Test.checked: Negative input.");
    // The run goes on: the next sample is fine.
    EXPECT_EQ(bad.node.get()->sfTFStep(0.1, 4).output.get(), 4);

    // An error value as input is passed to the output as its report, unread until then.
    const StepResult<int, int> fromError = checked.sfTF(Cell<int>::failed(Failure("Velm.pre: Uninitialized pre operator.")));
    // The input's failure reaches the output unchanged, without checked running on it.
    EXPECT_EQ(messageOf([&] { (void)fromError.output.get(); }), "Velm.pre: Uninitialized pre operator.");

    // The constant of `constant` is stored unread.
    const auto errorConstant = velm::constant<int>(Cell<int>::failed(Failure("Test.c: Unread.")));
    const StepResult<int, int> c = errorConstant.sfTF(0);
    // The next step still gives an SFConst node, so the failed constant was never read while the
    // network was built or stepped.
    EXPECT_EQ(c.node.get()->sfTFStep(0.1, 0).node.get()->tag(), SFNodeTag::SFConst);
    EXPECT_EQ(messageOf([&] { (void)c.output.get(); }), "Test.c: Unread.");
}

TEST(VelmSF, ArrOnAPendingInputRunsItsFunctionOnceWhenRead)
{
    int calls = 0;
    const auto counted = velm::arr([&calls](int x) {
        ++calls;
        return std::pair<int, int>{x, -x};
    });
    const StepResult<int, std::pair<int, int>> r = counted.sfTF(Cell<int>::later([] { return 6; }));
    // Zero calls: the pending input delays the function until the output is read.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(r.output.second.get(), -6);
    EXPECT_EQ(r.output.first.get(), 6);
    // The second and then the first component were read, yet the function ran only once for both.
    EXPECT_EQ(calls, 1);
    // A ready input: called at once, the pair split into ready cells.
    const StepResult<int, std::pair<int, int>> now = counted.sfTF(2);
    // A ready input 2 runs the function at once, raising calls to 2 before any read.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(now.output.first.isReady());
    EXPECT_TRUE(now.output.second.isReady());
}

} // namespace

namespace {

// A value that counts its copies.
struct Big {
    // Shared by every Big; reset before each network so each one is counted alone.
    static inline int copies = 0;
    int id = 0;
    Big() = default;
    explicit Big(int i) : id(i) {}
    Big(const Big& other) : id(other.id) { ++copies; }
    // Moves are not counted, so only real copies show up.
    Big(Big&&) = default;
    Big& operator=(const Big& other)
    {
        id = other.id;
        ++copies;
        return *this;
    }
    Big& operator=(Big&&) = default;
};

TEST(VelmSF, ArrPassesAPairInputWithoutCopyingItsComponents)
{
    // pairUp gives (Big(i), 2i) and total gives i + 2i = 3i.
    const auto pairUp = velm::arr([](int i) { return std::pair<Big, int>(Big(i), 2 * i); });
    const auto total = velm::arr([](const std::pair<Big, int>& p) { return p.first.id + p.second; });
    // The second network puts identity between the two parts to show that passing through it also
    // copies nothing.
    for (const SF<int, int>& sf : {velm::andThen(pairUp, total), velm::andThen(pairUp, velm::andThen(velm::identity<std::pair<Big, int>>(), total))}) {
        Big::copies = 0;
        StepResult<int, int> r = sf.sfTF(1);
        int sum = r.output.get();
        for (int i = 2; i <= 1000; ++i) {
            r = r.node.get()->sfTFStep(0.1, i);
            sum += r.output.get();
        }
        // The sum of 3i over i = 1..1000 is 3 * 500500 = 1501500.
        EXPECT_EQ(sum, 3 * 500500);
        // Any copy of Big on the way through would be made once per sample and leave this nonzero.
        EXPECT_EQ(Big::copies, 0);
    }
}

TEST(VelmSF, AnExceptionOfAnotherTypeFromAUserFunctionIsAnErrorValueWithItsText)
{
    // The text of a runtime_error becomes the report; a thrown int carries no text and turns into
    // "Unknown exception.".
    const auto lookup = velm::arr([](int i) {
        if (i > 3)
            throw std::runtime_error("no such robot");
        if (i < 0)
            throw i;
        return i;
    });
    // 7 > 3, so the function throws runtime_error.
    const StepResult<int, int> bad = lookup.sfTF(7);
    EXPECT_TRUE(bad.output.isFailed());  // the run goes on
    EXPECT_EQ(messageOf([&] { (void)bad.output.get(); }), "no such robot");
    EXPECT_EQ(messageOf([&] { (void)lookup.sfTF(-1).output.get(); }), "Unknown exception.");
    // Earlier failures leave lookup intact: 2 passes straight through.
    EXPECT_EQ(lookup.sfTF(2).output.get(), 2);
}

} // namespace
