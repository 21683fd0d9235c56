// Deep networks of every shape: a network nested far deeper than the default stack holds,
// through any combinator, starts, steps (with its node kept or handed over), is read and is
// dropped, whatever node kinds its levels become.
#include "Velm.h"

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

} // namespace
