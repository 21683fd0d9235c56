/*
 * Tests running a collection of signal functions side by side: a routing function pairs each
 * member with its input for the sample, the members step, and their outputs come back as a
 * collection of the same kind. Members are counters whose text gives their name, step count and
 * input, so each expected output shows which member ran which step on what input. The tests cover
 * already started nodes, a keyed collection of the tests' own, members inside a feedback loop,
 * one-off switches that hand the members to a continuation, recurring switches that edit the
 * collection by events, and suspending started nodes.
 */
#include "VelmParallel.h"

#include "SignalRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

// A collection kind of the tests' own: members under keys, mapped keeping the keys.
namespace keyed {

template <class T>
struct Keyed {
    std::vector<std::pair<int, T>> entries;
};

} // namespace keyed

// Makes Keyed usable as a member collection: an element type, and a map that applies f to each
// value and keeps each key beside its result, as the keyed parB test below relies on.
template <class T>
struct velm::CollectionTraits<keyed::Keyed<T>> {
    using Element = T;

    template <class F>
    static auto map(F&& f, const keyed::Keyed<T>& c)
    {
        // The element type is what f returns for a const T, decayed; order and keys follow the
        // input entries.
        keyed::Keyed<std::decay_t<std::invoke_result_t<F&, const T&>>> result;
        for (const auto& [k, x] : c.entries)
            result.entries.emplace_back(k, f(x));
        return result;
    }
};

namespace {

using velm::Cell;
using velm::Event;
using velm::NoEvent;
using velm::Sample;
using velm::SF;
using velm::SFNodePtr;
using velm::StepResult;
using velm::TimeStep;
using Text = std::string;
using Texts = std::vector<Text>;
using Member = SF<int, Text>;
using Members = std::vector<Member>;
using Change = velm::CollectionChange<Members>;

// The time step before sample n: n seconds.
TimeStep dtOf(std::size_t n) { return static_cast<TimeStep>(n); }

// Runs sf on the inputs (sample n with time step dtOf(n)) and reads every output.
template <class A, class B>
std::vector<B> outputsOf(const SF<A, B>& sf, const std::vector<Sample<A>>& inputs)
{
    // Sample n is stepped with a time step of n seconds; counters ignore time, so only inputs show
    // in their outputs.
    return testsupport::outputsOfSamples(sf, inputs, dtOf);
}

std::vector<Sample<int>> samples(std::vector<int> xs)
{
    return {xs.begin(), xs.end()};
}

// A member that tells its name, how many samples it has run before this one, and its
// input: "P2:7" is P at its third sample on input 7.
SFNodePtr<int, Text> counterNode(const Text& name, int count)
{
    // No mutable state: each step returns a fresh node with count + 1, so counterNode("P", 1)
    // stepped on 5 outputs "P1:5" and continues as counterNode("P", 2).
    return velm::sfTIVar<int, Text>([name, count](TimeStep, const Sample<int>& x) {
        const Text seen = name + std::to_string(count) + ":" + std::to_string(x.get());
        return StepResult<int, Text>{counterNode(name, count + 1), seen};
    });
}

Member counter(const Text& name)
{
    return Member([name](const Sample<int>& x) {
        return StepResult<int, Text>{counterNode(name, 1), name + "0:" + std::to_string(x.get())};
    });
}

// A routing function that reverses a list of members, all on the same input.
const auto reversing = [](const Sample<int>& a, const auto& members) {
    // Every member gets the same input; reversing the list means the members also run on in
    // reversed order, so the order flips at each sample.
    auto routed = velm::broadcast(a, members);
    std::reverse(routed.begin(), routed.end());
    return routed;
};

// A routing function that gives member i the input a + 10 i.
const auto spreading = [](const Sample<int>& a, const auto& members) {
    using M = std::decay_t<decltype(members.front())>;
    // On input 2 with members P, Q this routes P on 2 and Q on 12, keeping member order.
    std::vector<std::pair<Sample<int>, M>> routed;
    for (std::size_t i = 0; i < members.size(); ++i)
        routed.emplace_back(a.get() + 10 * static_cast<int>(i), members[i]);
    return routed;
};

// ---------------------------------------------------------------------------------------
// par

TEST(VelmParallel, ParRoutesEveryMemberAndRunsTheRoutedCollection)
{
    struct Case {
        const char* what;
        SF<int, Texts> sf;
        std::vector<Texts> expected;  // inputs 1, 2, 3
    };
    const Members pq = {counter("P"), counter("Q")};
    // Reversing trace: sample 1 routes Q, P and the collection runs on as Q, P; sample 2 reverses
    // it back to P, Q, so the printed order alternates while each count still rises by one per
    // sample.
    const Case cases[] = {
        {"parB: every member on the same input", velm::parB(pq),
         {{"P0:1", "Q0:1"}, {"P1:2", "Q1:2"}, {"P2:3", "Q2:3"}}},
        {"a routing function of its own", velm::par<int>(spreading, pq),
         {{"P0:1", "Q0:11"}, {"P1:2", "Q1:12"}, {"P2:3", "Q2:13"}}},
        {"reversing: the collection that runs on is reversed at every step", velm::par<int>(reversing, pq),
         {{"Q0:1", "P0:1"}, {"P1:2", "Q1:2"}, {"Q2:3", "P2:3"}}},
        {"an empty collection", velm::parB(Members{}), {{}, {}, {}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outputsOf(c.sf, samples({1, 2, 3})), c.expected) << c.what;
}

TEST(VelmParallel, ParAuxRunsNodesStartedElsewhere)
{
    const Members pq = {counter("P"), counter("Q")};
    // Each node has taken its first step on 0, output dropped, so parAux receives counters already
    // at count 1.
    std::vector<SFNodePtr<int, Text>> nodes;
    for (const Member& m : pq)
        nodes.push_back(m.sfTF(0).node.get());
    const SFNodePtr<int, Texts> node = velm::parAux<int>(velm::Broadcast{}, nodes);
    EXPECT_EQ(node->tag(), velm::SFNodeTag::SFTIVar);
    const StepResult<int, Texts> r = node->sfTFStep(1.0, 5);
    EXPECT_EQ(r.output.get(), (Texts{"P1:5", "Q1:5"}));
    EXPECT_EQ(r.node.get()->sfTFStep(1.0, 6).output.get(), (Texts{"P2:6", "Q2:6"}));
}

TEST(VelmParallel, AnyCollectionKindWithAnElementMap)
{
    // Keys 7 and 3 must come back in the same order beside the same members.
    keyed::Keyed<Member> members{{{7, counter("P")}, {3, counter("Q")}}};
    const auto outputs = outputsOf(velm::parB(members), samples({1, 2}));
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[1].entries, (std::vector<std::pair<int, Text>>{{7, "P1:2"}, {3, "Q1:2"}}));
}

// Members inside a loop, routed from the fed-back outputs of the same sample: member i
// receives member i-1's output (of this very sample) plus one. The members are delays,
// so no output depends on its own sample's input.
TEST(VelmParallel, ParInsideLoopRoutesFromFedBackOutputs)
{
    using Ints = std::vector<int>;
    // A one-sample delay: sf(first) outputs first at its start and node(held) outputs the previous
    // sample's input, so no output depends on its own sample's routed input.
    struct Delay {
        static SFNodePtr<int, int> node(Sample<int> held)
        {
            return velm::sfTIVar<int, int>(
                [held](TimeStep, const Sample<int>& x) { return StepResult<int, int>{node(x), held}; });
        }
        static SF<int, int> sf(int first)
        {
            return SF<int, int>([first](const Sample<int>& x) { return StepResult<int, int>{node(x), first}; });
        }
    };
    // Input: (outer input, fed-back outputs); member i reads the fed-back outputs only
    // when its stored input is read.
    const auto ring = [](const Sample<std::pair<int, Ints>>& in, const auto& members) {
        using M = std::decay_t<decltype(members.front())>;
        std::vector<std::pair<Sample<int>, M>> routed;
        for (std::size_t i = 0; i < members.size(); ++i) {
            // Cell<int>::later defers the read, so the fed-back outputs are taken only when the
            // stored input is read, after this sample's loop has produced them.
            const Cell<Ints> fedBack = in.second;
            routed.emplace_back(Cell<int>::later([fedBack, i] {
                                    const Ints& outs = fedBack.get();
                                    // Member 0 wraps round to the last output; adding outs.size()
                                    // before subtracting keeps the unsigned index from going below
                                    // zero.
                                    return outs[(i + outs.size() - 1) % outs.size()] + 1;
                                }),
                                members[i]);
        }
        return routed;
    };
    const std::vector<SF<int, int>> delays = {Delay::sf(0), Delay::sf(10), Delay::sf(20)};
    // The first copy of the outputs is the loop's output; the second is fed back as the routing
    // input's second component.
    const auto inner = velm::andThen(velm::par<std::pair<int, Ints>>(ring, delays), velm::arr([](Ints outs) {
                                         return std::pair<Ints, Ints>(outs, outs);
                                     }));
    // Trace: sample 0 shows the first values 0, 10, 20; member 0 then receives 20 + 1, member 1 0
    // + 1, member 2 10 + 1, shown at sample 1 as 21, 1, 11, which in turn give 12, 22, 2.
    EXPECT_EQ(outputsOf(velm::loop(inner), samples({0, 0, 0})),
              (std::vector<Ints>{{0, 10, 20}, {21, 1, 11}, {12, 22, 2}}));
}

// ---------------------------------------------------------------------------------------
// pSwitch and dpSwitch

// A detector that fires at the sample whose input is k.
SF<std::pair<int, Texts>, Event<int>> firesAt(int k)
{
    // Only the outer input decides; the members' outputs are ignored and the event carries k.
    return velm::arr([k](std::pair<int, Texts> in) { return in.first == k ? Event<int>(k) : Event<int>(NoEvent); });
}

TEST(VelmParallel, ParallelSwitchesHandTheMembersOn)
{
    struct Case {
        const char* what;
        std::function<SF<int, Texts>(std::shared_ptr<Members>)> make;  // the argument logs what k received
        std::vector<Texts> expected;                                    // inputs 0, 1, 2, 3
        Texts handedOver;                                               // the first outputs of k's members on 9
    };
    const Members pq = {counter("P"), counter("Q")};
    // The continuation runs the members it receives with the same routing, and logs them.
    const auto rerun = [](std::shared_ptr<Members> log) {
        // The continuation logs the members it is handed and ignores the event's value; rerunning
        // them with the same reversing routing leaves no seam, so the four reversing cases expect
        // identical outputs.
        return [log](const Members& ms, const int&) {
            *log = ms;
            return velm::par<int>(reversing, ms);
        };
    };
    // At sample 2 the collection before routing is P, Q (reversed at samples 0 and 1), and it is
    // handed over in its state from before that sample's step, hence "P2:9"; pSwitch shows the
    // replacement's output at the switching sample, dpSwitch the members' own, and here both
    // agree.
    const Case cases[] = {
        {"pSwitch at the first sample: the collection as passed, the replacement's first output",
         [&](auto log) { return velm::pSwitch(reversing, pq, firesAt(0), rerun(log)); },
         {{"Q0:0", "P0:0"}, {"P1:1", "Q1:1"}, {"Q2:2", "P2:2"}, {"P3:3", "Q3:3"}},
         {"P0:9", "Q0:9"}},
        {"dpSwitch at the first sample shows the first outputs",
         [&](auto log) { return velm::dpSwitch(reversing, pq, firesAt(0), rerun(log)); },
         {{"Q0:0", "P0:0"}, {"P1:1", "Q1:1"}, {"Q2:2", "P2:2"}, {"P3:3", "Q3:3"}},
         {"P0:9", "Q0:9"}},
        {"pSwitch later: the suspended members repeat the dropped step without a seam",
         [&](auto log) { return velm::pSwitch(reversing, pq, firesAt(2), rerun(log)); },
         {{"Q0:0", "P0:0"}, {"P1:1", "Q1:1"}, {"Q2:2", "P2:2"}, {"P3:3", "Q3:3"}},
         {"P2:9", "Q2:9"}},
        {"dpSwitch later", [&](auto log) { return velm::dpSwitch(reversing, pq, firesAt(2), rerun(log)); },
         {{"Q0:0", "P0:0"}, {"P1:1", "Q1:1"}, {"Q2:2", "P2:2"}, {"P3:3", "Q3:3"}},
         {"P2:9", "Q2:9"}},
        {"pSwitchB with a replacement of its own",
         [&](auto log) {
             // pSwitchB broadcasts in the given order and its replacement outputs "done" from the
             // firing sample on; dpSwitchB below still shows the members at sample 1.
             return velm::pSwitchB(pq, firesAt(1), [log](const Members& ms, const int&) {
                 *log = ms;
                 return velm::constant<int>(Texts{"done"});
             });
         },
         {{"P0:0", "Q0:0"}, {"done"}, {"done"}, {"done"}},
         {"P1:9", "Q1:9"}},
        {"dpSwitchB with a replacement of its own",
         [&](auto log) {
             return velm::dpSwitchB(pq, firesAt(1), [log](const Members& ms, const int&) {
                 *log = ms;
                 return velm::constant<int>(Texts{"done"});
             });
         },
         {{"P0:0", "Q0:0"}, {"P1:1", "Q1:1"}, {"done"}, {"done"}},
         {"P1:9", "Q1:9"}},
    };
    for (const auto& c : cases) {
        // A fresh log per case keeps handed-over members of one case out of the next.
        const auto log = std::make_shared<Members>();
        EXPECT_EQ(outputsOf(c.make(log), samples({0, 1, 2, 3})), c.expected) << c.what;
        Texts handedOver;
        // Starting each handed-over member on 9 reveals its count, that is, which step its kept
        // state is at.
        for (const Member& m : *log)
            handedOver.push_back(m.sfTF(9).output.get());
        EXPECT_EQ(handedOver, c.handedOver) << c.what;
    }
}

TEST(VelmParallel, DetectorSeesTheMembersOutputsOfTheSameSample)
{
    const auto seen = std::make_shared<std::vector<Texts>>();
    // Records what the detector sees at each sample and never fires, so the same members keep
    // running.
    const auto detector = velm::arr([seen](std::pair<int, Texts> in) {
        seen->push_back(in.second);
        return Event<int>(NoEvent);
    });
    const auto keep = [](const Members& ms, const int&) { return velm::parB(ms); };
    outputsOf(velm::pSwitchB(Members{counter("P")}, detector, keep), samples({4, 5}));
    outputsOf(velm::pSwitchB(Members{}, detector, keep), samples({4}));
    // Outputs of the same sample: P's step 0 on 4, step 1 on 5, then the empty collection's one
    // sample.
    EXPECT_EQ(*seen, (std::vector<Texts>{{"P0:4"}, {"P1:5"}, {}}));
}

TEST(VelmParallel, SilentDetectorLeavesPlainParallelComposition)
{
    const Members pq = {counter("P"), counter("Q")};
    const auto silent = velm::constant<std::pair<int, Texts>>(Event<int>(NoEvent));
    const auto keep = [](const Members& ms, const int&) { return velm::parB(ms); };
    const SFNodePtr<int, Texts> switched = velm::pSwitchB(pq, silent, keep).sfTF(0).node.get();
    const SFNodePtr<int, Texts> plain = velm::parB(pq).sfTF(0).node.get();
    // Nodes named first: typeid of an expression that dereferences is evaluated at run time.
    const auto& switchedNode = *switched;
    const auto& plainNode = *plain;
    // Equal dynamic types show that after its first step the switched network runs a node of the
    // same type as plain parB's.
    EXPECT_EQ(typeid(switchedNode), typeid(plainNode));
    EXPECT_EQ(switched->sfTFStep(1.0, 1).output.get(), (Texts{"P1:1", "Q1:1"}));
}

// ---------------------------------------------------------------------------------------
// Recurring parallel switches: adding, removing and reordering members

Change adding(const Text& name)
{
    // The added counter starts at count 0 on the sample it first runs.
    return [name](const Members& ms) {
        Members changed = ms;
        changed.push_back(counter(name));
        return changed;
    };
}

// Expects at least one member; the first is dropped with its state.
const Change removingFirst = [](const Members& ms) { return Members(ms.begin() + 1, ms.end()); };
const Change reversingOrder = [](const Members& ms) { return Members(ms.rbegin(), ms.rend()); };
const Change unchanged = [](const Members& ms) { return ms; };

TEST(VelmParallel, RecurringSwitchesApplyEachChangeOnce)
{
    using Input = velm::RPSwitchInput<int, Members>;
    struct Case {
        const char* what;
        std::vector<Event<Change>> events;  // per sample; the input of sample n is n
        std::vector<Texts> rp;              // rpSwitchB's outputs
        std::vector<Texts> drp;             // drpSwitchB's outputs
    };
    const Event<Change> none(NoEvent);
    // rpSwitchB runs and shows the changed collection from the event's sample; drpSwitchB runs it
    // from that sample too but shows the old outputs there, so R reads "R1:2" at sample 2 without
    // having appeared at sample 1.
    const Case cases[] = {
        {"add R at sample 1",
         {none, Event<Change>(adding("R")), none},
         {{"P0:0", "Q0:0"}, {"P1:1", "Q1:1", "R0:1"}, {"P2:2", "Q2:2", "R1:2"}},
         {{"P0:0", "Q0:0"}, {"P1:1", "Q1:1"}, {"P2:2", "Q2:2", "R1:2"}}},
        {"add R at the very first sample",
         {Event<Change>(adding("R")), none},
         {{"P0:0", "Q0:0", "R0:0"}, {"P1:1", "Q1:1", "R1:1"}},
         {{"P0:0", "Q0:0"}, {"P1:1", "Q1:1", "R1:1"}}},
        {"remove P at sample 1: its state is lost",
         {none, Event<Change>(removingFirst), none},
         {{"P0:0", "Q0:0"}, {"Q1:1"}, {"Q2:2"}},
         {{"P0:0", "Q0:0"}, {"P1:1", "Q1:1"}, {"Q2:2"}}},
        {"reorder at sample 1",
         {none, Event<Change>(reversingOrder), none},
         {{"P0:0", "Q0:0"}, {"Q1:1", "P1:1"}, {"Q2:2", "P2:2"}},
         {{"P0:0", "Q0:0"}, {"P1:1", "Q1:1"}, {"Q2:2", "P2:2"}}},
        {"a change that keeps the collection: as without the event",
         {none, Event<Change>(unchanged), none},
         {{"P0:0", "Q0:0"}, {"P1:1", "Q1:1"}, {"P2:2", "Q2:2"}},
         {{"P0:0", "Q0:0"}, {"P1:1", "Q1:1"}, {"P2:2", "Q2:2"}}},
        {"the same event at two samples is applied at each",
         {none, Event<Change>(adding("R")), Event<Change>(adding("R")), none},
         {{"P0:0", "Q0:0"},
          {"P1:1", "Q1:1", "R0:1"},
          {"P2:2", "Q2:2", "R1:2", "R0:2"},
          {"P3:3", "Q3:3", "R2:3", "R1:3"}},
         {{"P0:0", "Q0:0"}, {"P1:1", "Q1:1"}, {"P2:2", "Q2:2", "R1:2"}, {"P3:3", "Q3:3", "R2:3", "R1:3"}}},
    };
    const Members pq = {counter("P"), counter("Q")};
    for (const auto& c : cases) {
        std::vector<Sample<Input>> inputs;
        for (std::size_t n = 0; n < c.events.size(); ++n)
            inputs.push_back({static_cast<int>(n), c.events[n]});
        EXPECT_EQ(outputsOf(velm::rpSwitchB(pq), inputs), c.rp) << "rpSwitchB: " << c.what;
        EXPECT_EQ(outputsOf(velm::drpSwitchB(pq), inputs), c.drp) << "drpSwitchB: " << c.what;
    }
}

TEST(VelmParallel, RecurringSwitchesRouteTheFirstInputComponent)
{
    using Input = velm::RPSwitchInput<int, Members>;
    const std::vector<Sample<Input>> inputs = {{1, Event<Change>(NoEvent)}, {2, Event<Change>(adding("R"))}};
    const Members pq = {counter("P"), counter("Q")};
    // spreading routes member i on input + 10 i, so the added third member R gets 2 + 20 = 22.
    EXPECT_EQ(outputsOf(velm::rpSwitch<int>(spreading, pq), inputs),
              (std::vector<Texts>{{"P0:1", "Q0:11"}, {"P1:2", "Q1:12", "R0:22"}}));
    EXPECT_EQ(outputsOf(velm::drpSwitch<int>(spreading, pq), inputs),
              (std::vector<Texts>{{"P0:1", "Q0:11"}, {"P1:2", "Q1:12"}}));
}

TEST(VelmParallel, SuspendCollectionSuspendsEveryMember)
{
    std::vector<SFNodePtr<int, Text>> nodes = {counter("P").sfTF(0).node.get(), counter("Q").sfTF(0).node.get()};
    const Members suspended = velm::suspendCollection(nodes, 0.5);
    ASSERT_EQ(suspended.size(), 2u);
    // A suspended member resumes from its node's state, so its first output is "P1:3", not "P0:3".
    EXPECT_EQ(suspended[0].sfTF(3).output.get(), "P1:3");
    EXPECT_EQ(suspended[1].sfTF(4).output.get(), "Q1:4");
}

} // namespace
