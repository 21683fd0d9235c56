#include "VelmSwitches.h"
#include "FailureMessage.h"
#include "SignalRun.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using velm::Cell;
using velm::Event;
using velm::Failure;
using velm::NoEvent;
using velm::Sample;
using velm::SF;
using velm::SFNodePtr;
using velm::SFNodeTag;
using velm::StepResult;
using velm::TimeStep;
using Text = std::string;
using TextSF = SF<int, Text>;
using Tagged = std::pair<Text, Event<Text>>;

using testsupport::messageOf;

// The time step before sample n: n seconds, so that a step's dt names its sample.
TimeStep dtOf(std::size_t n) { return static_cast<TimeStep>(n); }

// Runs sf on inputs[0], inputs[1], ... (sample n with time step dtOf(n)) and reads every
// output.
template <class A, class B>
std::vector<B> outputsOf(const SF<A, B>& sf, const std::vector<Sample<A>>& inputs)
{
    return testsupport::outputsOfSamples(sf, inputs, dtOf);
}

// Runs sf on the inputs 0, 1, 2, ... (the input of sample n is n).
template <class B>
std::vector<B> outputsOnSamples(const SF<int, B>& sf, int samples)
{
    std::vector<Sample<int>> inputs;
    for (int n = 0; n < samples; ++n)
        inputs.emplace_back(n);
    return outputsOf(sf, inputs);
}

// A signal function that tells what it saw: "<name> start x=<x>" at its first sample and
// "<name> x=<x> dt=<dt>" at every later one. `starts` counts its starts.
SFNodePtr<int, Text> probeNode(const Text& name)
{
    return velm::sfTIVar<int, Text>([name](TimeStep dt, const Sample<int>& x) {
        const Text seen = name + " x=" + std::to_string(x.get()) + " dt=" + std::to_string(static_cast<int>(dt));
        return StepResult<int, Text>{probeNode(name), seen};
    });
}

TextSF probe(const Text& name, std::shared_ptr<int> starts = std::make_shared<int>(0))
{
    return TextSF([name, starts](const Sample<int>& x) {
        ++*starts;
        return StepResult<int, Text>{probeNode(name), name + " start x=" + std::to_string(x.get())};
    });
}

// The event "R" at the sample whose input is k.
Event<Text> eventAt(int k, int x) { return x == k ? Event<Text>("R") : Event<Text>(NoEvent); }

// The subordinate of switchSF and dSwitch: probe "S" beside the event at sample k.
SF<int, Tagged> taggedProbe(int k)
{
    return velm::fanout(probe("S"), velm::arr([k](int x) { return eventAt(k, x); }));
}

// The input of a recurring switch: x beside an event carrying probe "R" at sample k.
SF<int, velm::RSwitchInput<int, Text>> replacementAt(int k)
{
    return velm::arr([k](int x) {
        return velm::RSwitchInput<int, Text>(x, x == k ? Event<TextSF>(probe("R")) : Event<TextSF>(NoEvent));
    });
}

const auto replaceByProbe = [](const Text& name) { return probe(name); };
const auto kReplaceByProbe = [](const TextSF&, const Text& name) { return probe(name); };

SF<std::pair<int, Text>, Event<Text>> detectorAt(int k)
{
    return velm::arr([k](std::pair<int, Text> p) { return eventAt(k, p.first); });
}

// ---------------------------------------------------------------------------------------
// When each switch shows its replacement, and which time steps the replacement sees

struct SwitchCase {
    const char* what;
    std::function<TextSF(int)> make;  // the switch over probe "S", replacement probe "R" at sample k
    int k;
    std::vector<Text> expected;       // samples 0..4, input n and dt n at sample n
};

TEST(VelmSwitches, SampleOfTheReplacementAndItsTimeSteps)
{
    const auto sw = [](int k) { return velm::switchSF(taggedProbe(k), replaceByProbe); };
    const auto dsw = [](int k) { return velm::dSwitch(taggedProbe(k), replaceByProbe); };
    const auto ksw = [](int k) { return velm::kSwitch(probe("S"), detectorAt(k), kReplaceByProbe); };
    const auto dksw = [](int k) { return velm::dkSwitch(probe("S"), detectorAt(k), kReplaceByProbe); };
    const auto rsw = [](int k) { return velm::andThen(replacementAt(k), velm::rSwitch(probe("S"))); };
    const auto drsw = [](int k) { return velm::andThen(replacementAt(k), velm::drSwitch(probe("S"))); };
    const auto rswc = [](int k) { return velm::andThen(replacementAt(k), velm::rSwitchCont(probe("S"))); };
    const auto drswc = [](int k) { return velm::andThen(replacementAt(k), velm::drSwitchCont(probe("S"))); };

    const std::vector<Text> at0 = {"R start x=0", "R x=1 dt=1", "R x=2 dt=2", "R x=3 dt=3", "R x=4 dt=4"};
    const std::vector<Text> at2 = {"S start x=0", "S x=1 dt=1", "R start x=2", "R x=3 dt=3", "R x=4 dt=4"};
    const std::vector<Text> delayedAt0 = {"S start x=0", "R x=1 dt=1", "R x=2 dt=2", "R x=3 dt=3", "R x=4 dt=4"};
    const std::vector<Text> delayedAt2 = {"S start x=0", "S x=1 dt=1", "S x=2 dt=2", "R x=3 dt=3", "R x=4 dt=4"};
    const std::vector<Text> never = {"S start x=0", "S x=1 dt=1", "S x=2 dt=2", "S x=3 dt=3", "S x=4 dt=4"};

    const SwitchCase cases[] = {
        {"switch at the first sample shows the replacement's first output", sw, 0, at0},
        {"switch at sample 2", sw, 2, at2},
        {"dSwitch at the first sample shows the subordinate's first output", dsw, 0, delayedAt0},
        {"dSwitch at sample 2", dsw, 2, delayedAt2},
        {"kSwitch at the first sample", ksw, 0, at0},
        {"kSwitch at sample 2", ksw, 2, at2},
        {"dkSwitch at the first sample", dksw, 0, delayedAt0},
        {"dkSwitch at sample 2", dksw, 2, delayedAt2},
        {"rSwitch acts on an event at its very first sample", rsw, 0, at0},
        {"rSwitch at sample 2", rsw, 2, at2},
        {"drSwitch acts on an event at its very first sample", drsw, 0, delayedAt0},
        {"drSwitch at sample 2", drsw, 2, delayedAt2},
        {"rSwitchCont ignores an event at its own first sample", rswc, 0, never},
        {"rSwitchCont at sample 2", rswc, 2, at2},
        {"drSwitchCont ignores an event at its own first sample", drswc, 0, never},
        {"drSwitchCont at sample 2", drswc, 2, delayedAt2},
        {"switch without an event", sw, 9, never},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outputsOnSamples(c.make(c.k), 5), c.expected) << c.what;
}

// Each event of a recurring switch starts exactly one replacement: the replacement never
// sees the event that started it, also when the same event stays in the input.
TEST(VelmSwitches, RecurringSwitchesStartOneReplacementPerEvent)
{
    struct Case {
        const char* what;
        std::function<SF<velm::RSwitchInput<int, Text>, Text>(const TextSF&)> make;
        std::vector<Text> expected;
    };
    const Case cases[] = {
        {"rSwitch", [](const TextSF& s) { return velm::rSwitch(s); },
         {"S start x=0", "R start x=1", "R start x=2", "R x=3 dt=3"}},
        {"drSwitch", [](const TextSF& s) { return velm::drSwitch(s); },
         {"S start x=0", "S x=1 dt=1", "R x=2 dt=2", "R x=3 dt=3"}},
    };
    for (const auto& c : cases) {
        const auto starts = std::make_shared<int>(0);
        const Event<TextSF> replace(probe("R", starts));
        const std::vector<Sample<velm::RSwitchInput<int, Text>>> inputs = {
            {0, Event<TextSF>(NoEvent)}, {1, replace}, {2, replace}, {3, Event<TextSF>(NoEvent)}};
        EXPECT_EQ(outputsOf(c.make(probe("S")), inputs), c.expected) << c.what;
        EXPECT_EQ(*starts, 2) << c.what << ": one start per event";
    }
}

// ---------------------------------------------------------------------------------------
// Reading: the dropped first output, the subordinate's outputs

// A replacement whose first output is an error value; later it outputs "R".
TextSF failingAtStart()
{
    const Text r = "R";
    return TextSF([r](const Sample<int>&) {
        return StepResult<int, Text>{velm::sfConst<int>(r), Cell<Text>::failed(Failure("first output read"))};
    });
}

TEST(VelmSwitches, DelayedSwitchesNeverReadTheReplacementsFirstOutput)
{
    const auto tagged = velm::fanout(velm::constant<int>(Text("S")), velm::arr([](int x) { return eventAt(1, x); }));
    const auto replace = [](const Text&) { return failingAtStart(); };
    EXPECT_EQ(outputsOnSamples(velm::dSwitch(tagged, replace), 3), (std::vector<Text>{"S", "S", "R"}));
    EXPECT_EQ(messageOf([&] { outputsOnSamples(velm::switchSF(tagged, replace), 3); }), "first output read");

    const auto detector = velm::arr([](std::pair<int, Text> p) { return eventAt(1, p.first); });
    const auto kReplace = [](const TextSF&, const Text&) { return failingAtStart(); };
    EXPECT_EQ(outputsOnSamples(velm::dkSwitch(velm::constant<int>(Text("S")), detector, kReplace), 3),
              (std::vector<Text>{"S", "S", "R"}));
}

TEST(VelmSwitches, SubordinateOutputsPassUnread)
{
    // Only the event component is read: an error value beside it stops only when read.
    const auto tagged = velm::arrCells([](const Sample<int>&) {
        return Sample<Tagged>{Cell<Text>::failed(Failure("output read")), Event<Text>(NoEvent)};
    });
    const SF<int, Text> sw = velm::switchSF(tagged, replaceByProbe);
    StepResult<int, Text> r = sw.sfTF(0);
    r = r.node.get()->sfTFStep(1.0, 1);
    EXPECT_EQ(messageOf([&] { r.output.get(); }), "output read");
}

// ---------------------------------------------------------------------------------------
// Nodes: self-returning pure switch, collapses

// A general node that outputs `before` and whose step at sample k hands back the constant
// node of `after` (so `after` shows from sample k + 1 on).
template <class B>
SF<int, B> becomesConstant(int k, B before, B after)
{
    struct Node {
        static SFNodePtr<int, B> at(int sample, int k, B before, B after)
        {
            return velm::sfTIVar<int, B>([=](TimeStep, const Sample<int>&) {
                if (sample + 1 >= k)
                    return StepResult<int, B>{velm::sfConst<int>(after), velm::readySample<B>(before)};
                return StepResult<int, B>{at(sample + 1, k, before, after), velm::readySample<B>(before)};
            });
        }
    };
    return SF<int, B>([=](const Sample<int>&) {
        return StepResult<int, B>{Node::at(0, k, before, after), velm::readySample<B>(before)};
    });
}

template <class A, class B>
std::vector<SFNodePtr<A, B>> nodesOf(const SF<A, B>& sf, int samples)
{
    std::vector<SFNodePtr<A, B>> nodes;
    StepResult<A, B> r = sf.sfTF(0);
    nodes.push_back(r.node.get());
    for (int n = 1; n < samples; ++n) {
        r = nodes.back()->sfTFStep(dtOf(n), n);
        nodes.push_back(r.node.get());
    }
    return nodes;
}

TEST(VelmSwitches, PureSubordinateGivesOneNodeForEveryStepWithoutEvent)
{
    const auto pureTagged = velm::arr([](int x) { return Tagged("S" + std::to_string(x), eventAt(3, x)); });
    for (const auto& sw : {velm::switchSF(pureTagged, replaceByProbe), velm::dSwitch(pureTagged, replaceByProbe)}) {
        const auto nodes = nodesOf(sw, 3);
        EXPECT_EQ(nodes[0]->tag(), SFNodeTag::SFTIVar);
        EXPECT_EQ(nodes[1], nodes[0]);
        EXPECT_EQ(nodes[2], nodes[0]);
    }
    EXPECT_EQ(outputsOnSamples(velm::switchSF(pureTagged, replaceByProbe), 5),
              (std::vector<Text>{"S0", "S1", "S2", "R start x=3", "R x=4 dt=4"}));
}

TEST(VelmSwitches, ConstantSubordinatesAndDetectorsCollapse)
{
    int calls = 0;
    const auto counted = [&calls](const Text& name) {
        ++calls;
        return probe(name);
    };
    // A subordinate that becomes a constant without an event: the switch becomes it.
    const auto quiet = becomesConstant<Tagged>(2, Tagged("S", NoEvent), Tagged("C", NoEvent));
    const auto quietNodes = nodesOf(velm::switchSF(quiet, counted), 4);
    EXPECT_EQ(quietNodes[1]->tag(), SFNodeTag::SFTIVar);
    EXPECT_EQ(quietNodes[2]->tag(), SFNodeTag::SFConst);
    EXPECT_EQ(velm::sfCVal(quietNodes[2]).get(), "C");
    EXPECT_EQ(outputsOnSamples(velm::dSwitch(quiet, counted), 4), (std::vector<Text>{"S", "S", "S", "C"}));
    EXPECT_EQ(calls, 0);

    // A constant that carries an event its step did not show: the switch fires at the next step.
    const auto loaded = becomesConstant<Tagged>(2, Tagged("S", NoEvent), Tagged("C", Event<Text>("R")));
    EXPECT_EQ(outputsOnSamples(velm::switchSF(loaded, counted), 4),
              (std::vector<Text>{"S", "S", "S", "R start x=3"}));

    // A detector that is a constant NoEvent leaves the subordinate's own node.
    const auto silent = velm::constant<std::pair<int, Text>>(Event<Text>(NoEvent));
    const SFNodePtr<int, Text> alone = probe("S").sfTF(0).node.get();
    const auto kNodes = nodesOf(velm::kSwitch(probe("S"), silent, kReplaceByProbe), 2);
    // Nodes named first: typeid of an expression that dereferences is evaluated at run time.
    const auto& aloneNode = *alone;
    const auto& firstNode = *kNodes[0];
    const auto& secondNode = *kNodes[1];
    EXPECT_EQ(typeid(firstNode), typeid(aloneNode));
    EXPECT_EQ(typeid(secondNode), typeid(aloneNode));
}

// ---------------------------------------------------------------------------------------
// kSwitch hands the subordinate on

// The running sum of the inputs weighted by the time steps: a subordinate with state.
SFNodePtr<int, double> weightedSumNode(double sum)
{
    return velm::sfTIVar<int, double>([sum](TimeStep dt, const Sample<int>& x) {
        const double next = sum + dt * x.get();
        return StepResult<int, double>{weightedSumNode(next), next};
    });
}

const SF<int, double> weightedSum([](const Sample<int>& x) {
    return StepResult<int, double>{weightedSumNode(x.get()), static_cast<double>(x.get())};
});

TEST(VelmSwitches, KSwitchContinuesTheSuspendedSubordinateWithoutASeam)
{
    const auto alone = outputsOnSamples(weightedSum, 6);
    for (const bool delayed : {false, true}) {
        for (const int k : {0, 3}) {
            const auto detector = velm::arr([k](std::pair<int, double> p) {
                return p.first == k ? Event<int>(p.first) : Event<int>(NoEvent);
            });
            const auto keep = [](const SF<int, double>& s, const int&) { return s; };
            const auto sw =
                delayed ? velm::dkSwitch(weightedSum, detector, keep) : velm::kSwitch(weightedSum, detector, keep);
            EXPECT_EQ(outputsOnSamples(sw, 6), alone) << "delayed " << delayed << ", event at " << k;
        }
    }
}

TEST(VelmSwitches, SuspendedNodeKeepsItsPendingTimeStep)
{
    const SFNodePtr<int, double> node = weightedSum.sfTF(10).node.get();
    const SF<int, double> suspended = velm::suspendSF(node, 0.5);
    // Started later, its first step still uses the stored time step.
    EXPECT_EQ(suspended.sfTF(4).output.get(), 12.0);
    EXPECT_EQ(suspended.sfTF(2).output.get(), 11.0);
}

// ---------------------------------------------------------------------------------------
// Switches inside feedback loops

// A one-sample delay that keeps its input unread: outputs `held`.
template <class T>
SFNodePtr<T, T> delayNode(Sample<T> held)
{
    return velm::sfTIVar<T, T>(
        [held](TimeStep, const Sample<T>& x) { return StepResult<T, T>{delayNode<T>(x), held}; });
}

template <class T>
SF<T, T> delay(T first)
{
    return SF<T, T>([first](const Sample<T>& x) { return StepResult<T, T>{delayNode<T>(x), first}; });
}

// A running position: p0 at its first sample, then the previous output plus the previous
// input (its output never depends on the input of the same sample).
SFNodePtr<int, int> motionNode(int p, Sample<int> speed)
{
    return velm::sfTIVar<int, int>([p, speed](TimeStep, const Sample<int>& x) {
        const int next = p + speed.get();
        return StepResult<int, int>{motionNode(next, x), next};
    });
}

SF<int, int> motion(int p0)
{
    return SF<int, int>([p0](const Sample<int>& x) { return StepResult<int, int>{motionNode(p0, x), p0}; });
}

using Restart = Event<SF<int, int>>;

// The restart loop of a robot's motion: the running motion sits in a drSwitch whose
// restart event is fed back from the same sample. A bump at sample n restarts the motion
// from the position of sample n - 1 (the delay's first value 10 at n = 0); the restarted
// motion shows from sample n + 1. The event's payload depends on the drSwitch's own
// output of that sample, so the drSwitch must not read the event during its step.
SF<std::pair<int, bool>, int> restartingMotion()
{
    using Inner = std::pair<std::pair<int, bool>, Restart>;
    // ((speed, bump), restart) -> ((speed, restart), bump)
    const auto regroup = velm::arrCells([](const Sample<Inner>& in) {
        return Sample<std::pair<velm::RSwitchInput<int, int>, bool>>{{in.first.first, in.second}, in.first.second};
    });
    // (p, bump) -> (p, (p, bump)), then the previous p beside (p, bump)
    const auto withPrevious = velm::andThen(
        velm::arr([](std::pair<int, bool> pb) { return std::pair<int, std::pair<int, bool>>(pb.first, pb); }),
        velm::first<std::pair<int, bool>>(delay(10)));
    const auto restart = velm::arr([](std::pair<int, std::pair<int, bool>> in) {
        const auto [previous, current] = in;
        const Restart event = current.second ? Restart(motion(previous)) : Restart(NoEvent);
        return std::pair<int, Restart>(current.first, event);
    });
    return velm::loop(velm::andThen(
        velm::andThen(regroup, velm::first<bool>(velm::drSwitch(motion(0)))), velm::andThen(withPrevious, restart)));
}

TEST(VelmSwitches, DrSwitchInsideLoopWithItsRestartEventFedBack)
{
    struct Case {
        const char* what;
        std::vector<bool> bumps;   // per sample; the speed is 1 at every sample
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"no bump", {false, false, false, false, false, false}, {0, 1, 2, 3, 4, 5}},
        {"bump at 3: restart from sample 2's position, shown at 4", {false, false, false, true, false, false},
         {0, 1, 2, 3, 3, 4}},
        {"bump at 0: restart from the delay's first value", {true, false, false, false}, {0, 11, 12, 13}},
        {"bumps at 3 and 4: each restarts once, from its previous sample",
         {false, false, false, true, true, false, false}, {0, 1, 2, 3, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        std::vector<Sample<std::pair<int, bool>>> inputs;
        for (const bool bump : c.bumps)
            inputs.push_back(velm::readySample(std::pair<int, bool>(1, bump)));
        EXPECT_EQ(outputsOf(restartingMotion(), inputs), c.expected) << c.what;
    }
}

TEST(VelmSwitches, ImmediateSwitchInsideLoopDecidesWhenItsOutputIsRead)
{
    // The event comes from the fed-back flag of the same sample (x >= 2); nothing reads
    // the switch's output during the step, so the switch decides when it is read.
    using Inner = std::pair<int, bool>;
    const auto tagged = velm::arr([](Inner in) {
        return Tagged("S" + std::to_string(in.first), in.second ? Event<Text>("R") : Event<Text>(NoEvent));
    });
    // Both take the first component alone, leaving the fed-back one unread.
    const auto x = velm::arrCells([](const Sample<Inner>& in) { return in.first; });
    const auto flag = velm::arrCells([](const Sample<Inner>& in) { return Cell<bool>(in.first.get() >= 2); });
    const auto sw = velm::switchSF(tagged, [x](const Text& name) { return velm::andThen(x, probe(name)); });
    const auto flagged = velm::fanout(sw, flag);
    EXPECT_EQ(outputsOnSamples(velm::loop(flagged), 4),
              (std::vector<Text>{"S0", "S1", "R start x=2", "R x=3 dt=3"}));
}

} // namespace
