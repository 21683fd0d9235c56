/*
 * Tests list forms of parallel composition and switching. parZ routes element i of the input list
 * to member i. pSwitchZ and dpSwitchZ replace the members when an event fires. rpSwitchZ and
 * drpSwitchZ apply a change that arrives with each input. Every case runs a signal function over a
 * list of samples, one second apart, and compares all outputs. The tests also pin down laziness: a
 * missing element or a broken input list raises its failure only when a member reads it, and the
 * message names the operation that raised it.
 */
#include "VelmUtilities.h"
#include "FailureMessage.h"
#include "SignalRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using velm::Cell;
using velm::Event;
using velm::NoEvent;
using velm::Sample;
using velm::SF;
using Ints = std::vector<int>;
using Member = SF<int, int>;
using Members = std::vector<Member>;
using ListSF = SF<Ints, Ints>;
using Change = velm::CollectionChange<Members>;
using ChangeInput = velm::RPSwitchZInput<int, int>;

using testsupport::messageOf;

// Runs sf on the inputs, one second per step, and reads every output.
template <class A, class B>
std::vector<B> outputsOf(const SF<A, B>& sf, const std::vector<Sample<A>>& inputs)
{
    // Every output is read, so an output holding a failure throws out of this call. The tests at
    // the end rely on that.
    return testsupport::outputsOfSamples(sf, inputs, 1.0);
}

std::vector<Sample<Ints>> lists(std::vector<Ints> xs) { return {xs.begin(), xs.end()}; }

// The input of a recurring list switch: the input list and perhaps a change.
Sample<ChangeInput> changing(Ints xs, Event<Change> change = NoEvent)
{
    // NoEvent by default means the members stay as they are for that sample.
    return velm::readySample<ChangeInput>({std::move(xs), std::move(change)});
}

const Member plus100 = velm::arr([](int x) { return x + 100; });
const Member times10 = velm::arr([](int x) { return x * 10; });
const Member five = velm::constant<int>(5);
const Member& same = velm::identity<int>();

// The change that appends m to the list of members.
Event<Change> appending(const Member& m)
{
    // The change copies the members it is given and returns the copy with m appended. m is
    // captured by value, so the event does not depend on the caller's argument.
    return Event<Change>(Change([m](const Members& ms) {
        Members grown = ms;
        grown.push_back(m);
        return grown;
    }));
}

// ---------------------------------------------------------------------------------------
// safeZip and parZ

TEST(VelmListSwitches, ParZRunsMemberIOnInputElementI)
{
    struct Case {
        const char* what;
        Members sfs;
        std::vector<Ints> inputs;
        std::vector<Ints> expected;
    };
    // With members {plus100, times10} and input {1, 2}, the outputs are 1+100=101 and 2*10=20. In
    // the last case, five is past the end of {7} but never reads its input, so no failure is
    // raised.
    const Case cases[] = {
        {"the empty list outputs the empty list, whatever the input", {}, {{}, {1, 2}, {}}, {{}, {}, {}}},
        {"member i on element i", {plus100, times10}, {{1, 2}, {3, 4}}, {{101, 20}, {103, 40}}},
        {"a too-long input list: the extra elements are ignored", {plus100, times10}, {{1, 2, 3}, {4, 5, 6}},
         {{101, 20}, {104, 50}}},
        {"a member past the end that never reads its input raises nothing", {same, five}, {{7}, {8}}, {{7, 5}, {8, 5}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outputsOf(velm::parZ(c.sfs), lists(c.inputs)), c.expected) << c.what;
}

TEST(VelmListSwitches, SafeZipPairsByTheSecondListAndReportsAMissingElementOnlyWhenRead)
{
    // The pairs follow the second list, so there are two of them although the first list has one.
    // The first element of pair 1 is a failing cell whose message carries the name passed in,
    // prefixed with "VelmUtilities.".
    const auto pairs = velm::safeZip("parZ", Ints{7}, std::vector<char>{'a', 'b'});
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].first.get(), 7);
    EXPECT_EQ(pairs[1].second, 'b');
    EXPECT_EQ(messageOf([&] { return pairs[1].first.get(); }), "VelmUtilities.parZ: Input list too short.");
}

TEST(VelmListSwitches, TheInputListIsNotReadUntilAMemberReadsItsInput)
{
    const Sample<Ints> broken = Cell<Ints>::failed(velm::Failure("broken input"));
    // Constant members never read the broken list, so both steps give {5, 5}. With same in the
    // second place, reading its element throws the list's own failure.
    EXPECT_EQ(outputsOf(velm::parZ(Members{five, five}), {broken, broken}), (std::vector<Ints>{{5, 5}, {5, 5}}));
    EXPECT_EQ(messageOf([&] { return outputsOf(velm::parZ(Members{five, same}), {broken}); }), "broken input");
}

// Every list operation names itself when a member reads an input past the end of the
// list, and only then: stepping goes on while nobody reads the output.
TEST(VelmListSwitches, EachOperationReportsATooShortInputListUnderItsOwnName)
{
    const Members fiveThenSame = {five, same};
    // never gives no event, so the switches keep their members and keep is never called.
    const auto noSwitch = velm::never<std::pair<Ints, Ints>, int>();
    const auto keep = [](const Members&, int) -> ListSF { return velm::parZ(Members{}); };
    // Starts sf and takes one more step while leaving its output unread, which shows that stepping
    // alone throws nothing. It then returns a reader of the first output, which throws because
    // same reads element 1 of {7}.
    const auto firstOutput = [](const auto& sf, const auto& input) {
        const auto r = sf.sfTF(input);
        (void)r.node.get()->sfTFStep(1.0, input);  // its output is not read: stops nothing
        return [r] { velm::readSample(r.output); };
    };
    struct Case {
        std::function<void()> readOutput;
        const char* expected;
    };
    const Case cases[] = {
        {firstOutput(velm::parZ(fiveThenSame), Sample<Ints>(Ints{7})), "VelmUtilities.parZ: Input list too short."},
        {firstOutput(velm::pSwitchZ(fiveThenSame, noSwitch, keep), Sample<Ints>(Ints{7})),
         "VelmUtilities.pSwitchZ: Input list too short."},
        {firstOutput(velm::dpSwitchZ(fiveThenSame, noSwitch, keep), Sample<Ints>(Ints{7})),
         "VelmUtilities.dpSwitchZ: Input list too short."},
        {firstOutput(velm::rpSwitchZ(fiveThenSame), changing({7})), "VelmUtilities.rpSwitchZ: Input list too short."},
        {firstOutput(velm::drpSwitchZ(fiveThenSame), changing({7})),
         "VelmUtilities.drpSwitchZ: Input list too short."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageOf(c.readOutput), c.expected);
}

// ---------------------------------------------------------------------------------------
// Switches over lists

TEST(VelmListSwitches, ParallelSwitchesHandTheMembersToTheContinuationAndKeepRoutingByPosition)
{
    // Fires when the first output reaches 103; the replacement runs the members reversed.
    const auto firstReaches103 = velm::arr([](const std::pair<Ints, Ints>& io) {
        // On the inputs {1,2}, {3,4}, {5,6}, plus100 gives 101, 103 and 105, so the event fires at
        // the second sample with payload 103.
        return io.second.at(0) >= 103 ? Event<int>(io.second.at(0)) : Event<int>(NoEvent);
    });
    const auto reversed = [](const Members& ms, int) {
        return velm::parZ(Members(ms.rbegin(), ms.rend()));
    };
    const Members sfs = {plus100, times10};
    struct Case {
        const char* what;
        ListSF sf;
        std::vector<Ints> expected;
    };
    // pSwitchZ already uses the reversed members at that sample: 3*10=30 and 4+100=104. dpSwitchZ
    // still outputs {103, 40} there and switches at the third sample, where 5*10=50 and 6+100=106.
    const Case cases[] = {
        {"pSwitchZ: the reversed members from the event's sample on", velm::pSwitchZ(sfs, firstReaches103, reversed),
         {{101, 20}, {30, 104}, {50, 106}}},
        {"dpSwitchZ: from the sample after", velm::dpSwitchZ(sfs, firstReaches103, reversed),
         {{101, 20}, {103, 40}, {50, 106}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outputsOf(c.sf, lists({{1, 2}, {3, 4}, {5, 6}})), c.expected) << c.what;
}

TEST(VelmListSwitches, RecurringSwitchesRouteAnAppendedMemberToTheNextInputElement)
{
    // The change at the second sample appends times10, which is routed to element 1. rpSwitchZ
    // gives 4*10=40 at that sample, and both give 6*10=60 at the third. The extra element 2 in the
    // first input is ignored by the single member.
    const std::vector<Sample<ChangeInput>> inputs = {changing({1, 2}), changing({3, 4}, appending(times10)),
                                                     changing({5, 6})};
    struct Case {
        const char* what;
        SF<ChangeInput, Ints> sf;
        std::vector<Ints> expected;
    };
    const Case cases[] = {
        {"rpSwitchZ: the new member shows at the event's sample", velm::rpSwitchZ(Members{same}),
         {{1}, {3, 40}, {5, 60}}},
        {"drpSwitchZ: from the sample after", velm::drpSwitchZ(Members{same}), {{1}, {3}, {5, 60}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outputsOf(c.sf, inputs), c.expected) << c.what;
}

TEST(VelmListSwitches, AnAppendedMemberPastTheEndOfTheInputListReceivesTheErrorValue)
{
    struct Case {
        SF<ChangeInput, Ints> sf;
        const char* expected;
    };
    const Case cases[] = {
        {velm::rpSwitchZ(Members{same}), "VelmUtilities.rpSwitchZ: Input list too short."},
        {velm::drpSwitchZ(Members{same}), "VelmUtilities.drpSwitchZ: Input list too short."},
    };
    for (const auto& c : cases) {
        // same is appended at the first sample and every list has one element, so the new member
        // reads element 1, past the end.
        const std::vector<Sample<ChangeInput>> inputs = {changing({1}, appending(same)), changing({2}),
                                                         changing({3})};
        EXPECT_EQ(messageOf([&] { outputsOf(c.sf, inputs); }), c.expected);
        // An appended member that never reads its input raises nothing.
        const std::vector<Sample<ChangeInput>> quiet = {changing({1}, appending(five)), changing({2})};
        // five never reads its element, so the last output is {2, 5} while the input list still
        // has only one element.
        EXPECT_EQ(outputsOf(c.sf, quiet).back(), (Ints{2, 5}));
    }
}

} // namespace
