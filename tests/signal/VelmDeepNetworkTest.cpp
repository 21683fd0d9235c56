// Deep networks of every shape: a network nested far deeper than the default stack holds,
// through any combinator, starts, steps (with its node kept or handed over), is read and is
// dropped, whatever node kinds its levels become.
#include "Velm.h"
#include "VelmListSwitches.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using velm::SF;
using velm::SFNodePtr;
using velm::StepResult;
using Pair = std::pair<double, double>;

// Levels of nesting. Stepped by plain recursion, either depth needs more than the default
// 8 MB stack (loop(first(...)) fills it at about 30,000 levels in both builds). A million
// levels of every shape run as well, but take minutes; the sanitizer builds, whose steps are
// several times slower, stay near the bound.
#if VELM_SANITIZED
constexpr int depth = 30000;
#else
constexpr int depth = 100000;
#endif

constexpr velm::TimeStep dt = 0.01;

using Level = SF<double, double> (*)(const SF<double, double>&);

SF<double, double> delayLeaf() { return velm::iPre(0.0); }
SF<double, double> pureLeaf() { return velm::arr([](double x) { return 2.0 * x; }); }

// The pure adapters around a level, shared by all levels.
const SF<double, Pair>& duplicate()
{
    static const SF<double, Pair> shared = velm::arr([](double x) { return Pair(x, x); });
    return shared;
}

const SF<Pair, double>& firstOf()
{
    static const SF<Pair, double> shared = velm::arr([](const Pair& p) { return p.first; });
    return shared;
}

const SF<Pair, double>& secondOf()
{
    static const SF<Pair, double> shared = velm::arr([](const Pair& p) { return p.second; });
    return shared;
}

const SF<std::vector<double>, double>& onlyOutput()
{
    static const SF<std::vector<double>, double> shared =
        velm::arr([](const std::vector<double>& outputs) { return outputs.at(0); });
    return shared;
}

SF<double, double> composedLeft(const SF<double, double>& inner)
{
    return velm::andThen(inner, velm::identity<double>());
}

SF<double, double> composedRight(const SF<double, double>& inner)
{
    return velm::andThen(velm::identity<double>(), inner);
}

// loop(first(inner)): the fed-back component is passed through unread.
SF<double, double> loopOfFirst(const SF<double, double>& inner)
{
    return velm::loop(velm::first<double>(inner));
}

SF<double, double> onSecond(const SF<double, double>& inner)
{
    return velm::andThen(velm::andThen(duplicate(), velm::second<double>(inner)), secondOf());
}

const SF<double, double>& constantZero()
{
    static const SF<double, double> shared = velm::constant<double>(0.0);
    return shared;
}

// loop(inner *** constant): the fed-back component is a constant.
SF<double, double> loopOfSplit(const SF<double, double>& inner)
{
    return velm::loop(velm::parallelSplit(inner, constantZero()));
}

SF<double, double> fanoutWithIdentity(const SF<double, double>& inner)
{
    return velm::andThen(velm::fanout(inner, velm::identity<double>()), firstOf());
}

// A switch whose event never comes.
SF<double, double> switchedNever(const SF<double, double>& inner)
{
    return velm::switchSF(velm::fanout(inner, velm::never<double, int>()), [](const int&) { return constantZero(); });
}

SF<double, double> parBOfOne(const SF<double, double>& inner)
{
    return velm::andThen(velm::parB(std::vector<SF<double, double>>{inner}), onlyOutput());
}

struct Shape {
    const char* testName;
    SF<double, double> (*leaf)();
    Level level;
};

// How gtest shows a row.
[[maybe_unused]] void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.testName; }

// Each level nests the network built so far through the row's combinator, from a general
// leaf (a delay) or a pure one (whose levels fuse into pure nodes).
const Shape shapes[] = {
    {"ComposedNestedLeft", delayLeaf, composedLeft},
    {"ComposedNestedRight", delayLeaf, composedRight},
    {"LoopOfFirst", delayLeaf, loopOfFirst},
    {"Second", delayLeaf, onSecond},
    {"LoopOfParallelSplit", delayLeaf, loopOfSplit},
    {"Fanout", delayLeaf, fanoutWithIdentity},
    {"Switch", delayLeaf, switchedNever},
    {"ParB", delayLeaf, parBOfOne},
    {"PureComposedNestedLeft", pureLeaf, composedLeft},
    {"PureSecond", pureLeaf, onSecond},
    {"PureLoopOfParallelSplit", pureLeaf, loopOfSplit},
    {"PureFanout", pureLeaf, fanoutWithIdentity},
};

// The leaf's output at samples 0, 1, 2 for the inputs 1, 2, 3: every level passes it on.
std::vector<double> leafOutputs(const Shape& shape)
{
    if (shape.leaf == pureLeaf)
        return {2.0, 4.0, 6.0};
    return {0.0, 1.0, 2.0};
}

class VelmDeepNetwork : public testing::TestWithParam<Shape> {};

TEST_P(VelmDeepNetwork, NestedDeepStartsStepsIsReadAndDropped)
{
    const Shape& shape = GetParam();
    SF<double, double> network = shape.leaf();
    for (int i = 1; i < depth; ++i)
        network = shape.level(network);

    std::vector<double> outputs;
    StepResult<double, double> r = network.sfTF(1.0);
    outputs.push_back(r.output.get());
    // Stepped as a switch steps its part: the caller keeps the node.
    SFNodePtr<double, double> node = r.node.get();
    r = velm::stepNode(node, dt, 2.0);
    outputs.push_back(r.output.get());
    // Stepped as a driver steps: the node is handed over.
    node = std::move(r.node).take();
    r = velm::stepHandedOver(std::move(node), dt, 3.0);
    outputs.push_back(r.output.get());
    EXPECT_EQ(outputs, leafOutputs(shape));
    if (shape.leaf == pureLeaf) {
        EXPECT_EQ(r.node.get()->tag(), velm::SFNodeTag::SFArr);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, VelmDeepNetwork, testing::ValuesIn(shapes),
                         [](const testing::TestParamInfo<Shape>& info) { return std::string(info.param.testName); });


// ---------------------------------------------------------------------------------------
// Nests of switches whose events all come at one sample. Each level switches over the nest
// built so far and, when its event comes, goes on with it unchanged: the suspended
// subordinate (or, at the first sample, the subordinate itself). Started on the input of
// the event's sample, it repeats exactly the step the switch has just taken, so that step
// is taken once, however deep the nest.

// The calls of the counting leaf so far.
int leafCalls = 0;

SF<double, double> countingLeaf()
{
    return velm::arr([](double x) {
        ++leafCalls;
        return x;
    });
}

using velm::Event;
using velm::Unit;
using Doubles = std::vector<double>;
using Members = std::vector<SF<double, double>>;
constexpr double threshold = 2.5;

// A detector that fires whenever the input is above the threshold; it reads the input only.
template <class Watched>
SF<std::pair<double, Watched>, Event<Unit>> aboveThreshold()
{
    return velm::arr([](const std::pair<double, Watched>& x) {
        return x.first > threshold ? Event<Unit>(Unit{}) : Event<Unit>(velm::NoEvent);
    });
}

SF<double, double> delayed(const SF<double, double>& sf) { return velm::andThen(sf, velm::iPre(0.0)); }

SF<double, double> onlyMember(const SF<double, Doubles>& sf) { return delayed(velm::andThen(sf, onlyOutput())); }

const auto resumeSubordinate = [](const SF<double, double>& s, const Unit&) { return s; };
const auto resumeMembers = [](const Members& ss, const Unit&) { return velm::parB(ss); };

SF<double, double> kSwitchLevel(const SF<double, double>& inner)
{
    return delayed(velm::kSwitch(inner, aboveThreshold<double>(), resumeSubordinate));
}

SF<double, double> dkSwitchLevel(const SF<double, double>& inner)
{
    return delayed(velm::dkSwitch(inner, aboveThreshold<double>(), resumeSubordinate));
}

SF<double, double> pSwitchBLevel(const SF<double, double>& inner)
{
    return onlyMember(velm::pSwitchB(Members{inner}, aboveThreshold<Doubles>(), resumeMembers));
}

SF<double, double> dpSwitchBLevel(const SF<double, double>& inner)
{
    return onlyMember(velm::dpSwitchB(Members{inner}, aboveThreshold<Doubles>(), resumeMembers));
}

// rpSwitchB with a change that keeps the members, at every sample above the threshold.
SF<double, double> rpSwitchBLevel(const SF<double, double>& inner)
{
    using Input = velm::RPSwitchInput<double, Members>;
    using Change = velm::CollectionChange<Members>;
    const auto keepAbove = velm::arr([](double x) {
        const Change keep = [](const Members& ss) { return ss; };
        return Input(x, x > threshold ? Event<Change>(keep) : Event<Change>(velm::NoEvent));
    });
    return onlyMember(velm::andThen(keepAbove, velm::rpSwitchB(Members{inner})));
}

// pSwitchZ over the one-element list of the input.
SF<double, double> pSwitchZLevel(const SF<double, double>& inner)
{
    const auto listOf = velm::arr([](double x) { return Doubles{x}; });
    const auto resume = [](const Members& ss, const Unit&) { return velm::parZ(ss); };
    const auto fires = velm::arr([](const std::pair<Doubles, Doubles>& x) {
        return x.first.at(0) > threshold ? Event<Unit>(Unit{}) : Event<Unit>(velm::NoEvent);
    });
    return onlyMember(velm::andThen(listOf, velm::pSwitchZ(Members{inner}, fires, resume)));
}

// drpSwitchZ over the one-element list of the input, with a change that keeps the members
// at every sample above the threshold.
SF<double, double> drpSwitchZLevel(const SF<double, double>& inner)
{
    using Input = velm::RPSwitchZInput<double, double>;
    using Change = velm::CollectionChange<Members>;
    const auto keepAbove = velm::arr([](double x) {
        const Change keep = [](const Members& ss) { return ss; };
        return Input(Doubles{x}, x > threshold ? Event<Change>(keep) : Event<Change>(velm::NoEvent));
    });
    return onlyMember(velm::andThen(keepAbove, velm::drpSwitchZ(Members{inner})));
}

struct Nest {
    const char* testName;
    Level level;
};

[[maybe_unused]] void PrintTo(const Nest& nest, std::ostream* out) { *out << nest.testName; }

const Nest nests[] = {
    {"KSwitch", kSwitchLevel},   {"DkSwitch", dkSwitchLevel},   {"PSwitchB", pSwitchBLevel},
    {"DpSwitchB", dpSwitchBLevel}, {"RpSwitchB", rpSwitchBLevel}, {"PSwitchZ", pSwitchZLevel},
    {"DrpSwitchZ", drpSwitchZLevel},
};

SF<double, double> nestOf(const Nest& nest, int levels)
{
    SF<double, double> network = countingLeaf();
    for (int i = 1; i < levels; ++i)
        network = nest.level(network);
    return network;
}

// Runs the nest on the inputs first, first + 1, ...: the leaf's calls at each sample, and
// the outputs.
struct NestRun {
    std::vector<int> leafCallsPerSample;
    Doubles outputs;
};

NestRun runNest(const SF<double, double>& network, double first, int samples)
{
    NestRun run;
    const auto record = [&run](const StepResult<double, double>& r) {
        run.outputs.push_back(r.output.get());
        run.leafCallsPerSample.push_back(leafCalls);
        leafCalls = 0;
    };
    leafCalls = 0;
    StepResult<double, double> r = network.sfTF(first);
    record(r);
    for (int n = 1; n < samples; ++n) {
        r = velm::stepHandedOver(std::move(r.node).take(), dt, first + n);
        record(r);
    }
    return run;
}

class VelmSwitchNest : public testing::TestWithParam<Nest> {};

// 20 levels: taken again at each level, the leaf's step would run 2^19 times.
TEST_P(VelmSwitchNest, LevelsThatFireTogetherTakeTheirSubordinatesStepOnce)
{
    constexpr int levels = 20;
    constexpr int samples = levels + 3;
    // The events come at sample 0 (inputs from 3 on) or at sample 3 (inputs from 0 on).
    for (const double first : {3.0, 0.0}) {
        SCOPED_TRACE(first);
        const NestRun run = runNest(nestOf(GetParam(), levels), first, samples);
        EXPECT_EQ(run.leafCallsPerSample, std::vector<int>(samples, 1));
        // Each level delays by one sample, as if no level had switched.
        Doubles expected(samples, 0.0);
        for (int n = levels - 1; n < samples; ++n)
            expected[n] = first + (n - (levels - 1));
        EXPECT_EQ(run.outputs, expected);
    }
}

TEST_P(VelmSwitchNest, DeepNestStepsThroughItsEventsSample)
{
    const NestRun run = runNest(nestOf(GetParam(), depth), 1.0, 4);
    EXPECT_EQ(run.leafCallsPerSample, std::vector<int>(4, 1));
    EXPECT_EQ(run.outputs, Doubles(4, 0.0));
}

INSTANTIATE_TEST_SUITE_P(Switches, VelmSwitchNest, testing::ValuesIn(nests),
                         [](const testing::TestParamInfo<Nest>& info) { return std::string(info.param.testName); });

} // namespace
