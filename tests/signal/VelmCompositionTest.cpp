/*
 * Tests the composition combinators andThen, fanout, parallelSplit, first, second and loop: which
 * node tag a composition settles into after each sample, what it outputs, and when it reads or
 * builds its parts. The test nodes are built with sfTIVar and log inputs and time steps into a
 * shared StepLog. runningSum never simplifies, constantFrom turns into a constant node at a chosen
 * sample, and delay holds each input unread for one sample. tagsOf steps a signal function and
 * records the tag of each successor; outputsOf steps it by 0.1 and reads every output.
 */
#include "Velm.h"
#include "FailureMessage.h"
#include "SignalRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using velm::Cell;
using velm::Failure;
using velm::Sample;
using velm::SF;
using velm::SFNodePtr;
using velm::SFNodeTag;
using velm::StepResult;
using velm::TimeStep;
using IntPair = std::pair<int, int>;

// General names SFTIVar, the tag of every node built with sfTIVar.
constexpr SFNodeTag Const = SFNodeTag::SFConst;
constexpr SFNodeTag Arr = SFNodeTag::SFArr;
constexpr SFNodeTag General = SFNodeTag::SFTIVar;

using testsupport::messageOf;

// What every step of the test nodes below saw: the input value and the time step.
struct StepLog {
    // A start logs only its input, so steps holds one entry fewer than inputs for a part that ran
    // to the end.
    std::vector<int> inputs;
    std::vector<TimeStep> steps;
};

// A general node: outputs its input and logs it; from sample `k` on it outputs `value`
// and becomes a constant node.
SFNodePtr<int, int> constantFromNode(std::shared_ptr<StepLog> log, int k, int value, int sample)
{
    // sample is the index of the sample just produced; a step that produces sample k or later
    // returns a constant node and outputs value, while earlier steps output x. So constantFrom(2,
    // 5) on 1, 2, 3 outputs 1, 2, 5, and its node after sample 2 is Const.
    return velm::sfTIVar<int, int>([=](TimeStep dt, const Sample<int>& x) {
        log->inputs.push_back(x.get());
        log->steps.push_back(dt);
        if (sample + 1 >= k)
            return StepResult<int, int>{velm::sfConst<int>(value), value};
        return StepResult<int, int>{constantFromNode(log, k, value, sample + 1), x};
    });
}

// The start always outputs and logs its input; the default log is a fresh one per call, so
// separate parts never share it.
SF<int, int> constantFrom(int k, int value, std::shared_ptr<StepLog> log = std::make_shared<StepLog>())
{
    return SF<int, int>([=](const Sample<int>& x) {
        log->inputs.push_back(x.get());
        return StepResult<int, int>{constantFromNode(log, k, value, 0), x};
    });
}

// A general node that never simplifies: outputs the running sum of its inputs.
SFNodePtr<int, int> sumNode(std::shared_ptr<StepLog> log, int sum)
{
    // Reads its input inside the step and adds it to sum; the successor carries the new sum, so
    // the node stays general forever.
    return velm::sfTIVar<int, int>([=](TimeStep dt, const Sample<int>& x) {
        log->inputs.push_back(x.get());
        log->steps.push_back(dt);
        const int next = sum + x.get();
        return StepResult<int, int>{sumNode(log, next), next};
    });
}

SF<int, int> runningSum(std::shared_ptr<StepLog> log = std::make_shared<StepLog>())
{
    return SF<int, int>([=](const Sample<int>& x) {
        log->inputs.push_back(x.get());
        // The start outputs its input and makes it the sum, so inputs 1, 2, 3 give 1, 3, 6.
        return StepResult<int, int>{sumNode(log, x.get()), x};
    });
}

// A one-sample delay: outputs `held`, keeps the input unread for the next sample.
template <class T>
SFNodePtr<T, T> delayNode(Sample<T> held)
{
    // Each step outputs the sample held from the step before and holds the new input without
    // reading it, which lets a loop feed its own output back through it.
    return velm::sfTIVar<T, T>(
        [held](TimeStep, const Sample<T>& x) { return StepResult<T, T>{delayNode<T>(x), held}; });
}

template <class T>
SF<T, T> delay(T first)
{
    // The start outputs first and holds input 0.
    return SF<T, T>([first](const Sample<T>& x) { return StepResult<T, T>{delayNode<T>(x), first}; });
}

const auto plusOne = velm::arr([](int x) { return x + 1; });
const auto timesTen = velm::arr([](int x) { return 10 * x; });

// Runs sf on the inputs (dt 0.1) and reads every output value.
template <class A, class B>
std::vector<B> outputsOf(const SF<A, B>& sf, const std::vector<A>& inputs)
{
    return testsupport::outputsOf(sf, inputs, 0.1);
}

// Runs sf on the inputs and gives the alternative of the node after every sample.
template <class A, class B>
std::vector<SFNodeTag> tagsOf(const SF<A, B>& sf, const std::vector<A>& inputs)
{
    // Reading each tag takes the successor with get, which builds it if it was deferred.
    std::vector<SFNodeTag> tags;
    StepResult<A, B> r = sf.sfTF(velm::readySample<A>(inputs.at(0)));
    tags.push_back(r.node.get()->tag());
    for (std::size_t i = 1; i < inputs.size(); ++i) {
        r = r.node.get()->sfTFStep(0.1, velm::readySample<A>(inputs[i]));
        tags.push_back(r.node.get()->tag());
    }
    return tags;
}

struct TagCase {
    const char* what;
    std::function<std::vector<SFNodeTag>()> run;  // the node alternative after each sample
    std::vector<SFNodeTag> expected;
};

TEST(VelmComposition, NodeAlternativesAfterEachSimplification)
{
    const std::vector<int> four = {1, 2, 3, 4};
    const std::vector<IntPair> fourPairs = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    const auto swapCells = velm::arrCells([](const Sample<IntPair>& p) { return Sample<IntPair>{p.second, p.first}; });
    // Some expected tags traced: constantFrom(2, 5) >>> timesTen is General until its left part
    // becomes constant after sample 2, then folds to Const; second over that part keeps passing
    // its first component, so it becomes Arr; constantFrom(1, 5) *** constantFrom(3, 6) stays
    // General until both parts are constant, after sample 3.
    const TagCase cases[] = {
        {"arr >>> arr fuses into one pure node", [&] { return tagsOf(velm::andThen(plusOne, timesTen), four); },
         {Arr, Arr, Arr, Arr}},
        {"constant >>> arr folds into a constant",
         [&] { return tagsOf(velm::andThen(velm::constant<int>(2), timesTen), four); }, {Const, Const, Const, Const}},
        {"general >>> constant is constant", [&] { return tagsOf(velm::andThen(runningSum(), velm::constant<int>(0)), four); },
         {Const, Const, Const, Const}},
        {"constant >>> general stays general",
         [&] { return tagsOf(velm::andThen(velm::constant<int>(2), runningSum()), four); },
         {General, General, General, General}},
        {"arr >>> general and general >>> arr stay general",
         [&] { return tagsOf(velm::andThen(plusOne, velm::andThen(runningSum(), timesTen)), four); },
         {General, General, General, General}},
        {"left part becoming constant folds into a constant",
         [&] { return tagsOf(velm::andThen(constantFrom(2, 5), timesTen), four); }, {General, General, Const, Const}},
        {"a right part becoming constant folds the whole composition",
         [&] { return tagsOf(velm::andThen(plusOne, velm::andThen(constantFrom(1, 5), velm::identity<int>())), four); },
         {General, Const, Const, Const}},
        {"first of constant and of arr are pure",
         [&] {
             // The first-of-constant and first-of-plusOne runs are joined, so eight tags are
             // expected.
             auto tags = tagsOf(velm::first<int>(velm::constant<int>(0)), fourPairs);
             const auto more = tagsOf(velm::first<int>(plusOne), fourPairs);
             tags.insert(tags.end(), more.begin(), more.end());
             return tags;
         },
         {Arr, Arr, Arr, Arr, Arr, Arr, Arr, Arr}},
        {"second of a part becoming constant becomes pure",
         [&] { return tagsOf(velm::second<int>(constantFrom(2, 5)), fourPairs); }, {General, General, Arr, Arr}},
        {"constant &&& constant is constant",
         [&] { return tagsOf(velm::fanout(velm::constant<int>(1), velm::constant<int>(2)), four); },
         {Const, Const, Const, Const}},
        {"constant *** arr is pure",
         [&] { return tagsOf(velm::parallelSplit(velm::constant<int>(1), plusOne), fourPairs); }, {Arr, Arr, Arr, Arr}},
        {"&&& with a part becoming constant: general, then pure",
         [&] { return tagsOf(velm::fanout(constantFrom(2, 5), plusOne), four); }, {General, General, Arr, Arr}},
        {"*** of two parts becoming constant: general, then constant",
         [&] { return tagsOf(velm::parallelSplit(constantFrom(1, 5), constantFrom(3, 6)), fourPairs); },
         {General, General, General, Const}},
        {"loop of a constant is constant",
         [&] { return tagsOf(velm::loop(velm::constant<IntPair>(IntPair{1, 2})), four); }, {Const, Const, Const, Const}},
        {"loop of arr is pure", [&] { return tagsOf(velm::loop(swapCells), four); }, {Arr, Arr, Arr, Arr}},
        {"loop of a general node is general",
         [&] { return tagsOf(velm::loop(velm::second<int>(delay(0))), four); }, {General, General, General, General}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.what;
}

struct OutputCase {
    const char* what;
    SF<int, int> sf;
    std::vector<int> inputs;
    std::vector<int> expected;
};

TEST(VelmComposition, OutputsOfComposedSignalFunctions)
{
    const auto add = velm::arr([](IntPair p) { return p.first + p.second; });
    // pairSum feeds the same input to both parts and adds their outputs.
    const auto pairSum = [&](auto s1, auto s2) { return velm::andThen(velm::fanout(s1, s2), add); };
    // Traces: runningSum 1, 3, 6 plus 10, 20, 30 gives 11, 23, 36; constantFrom(1, 100) gives 1,
    // 100, 100 and plusOne 2, 3, 4, so 3, 103, 104; the first and second case adds 10 * (x + 1) to
    // the running sum of x: 20 + 1, 30 + 3, 40 + 6; the *** case adds the running sum to 5: 6, 8,
    // 11.
    const OutputCase cases[] = {
        {"arr >>> arr applies f, then g", velm::andThen(plusOne, timesTen), {1, 2, 3}, {20, 30, 40}},
        {"constant >>> general feeds the constant at every sample", velm::andThen(velm::constant<int>(2), runningSum()),
         {7, 8, 9}, {2, 4, 6}},
        {"general >>> constant outputs the constant", velm::andThen(runningSum(), velm::constant<int>(9)), {1, 2}, {9, 9}},
        {"&&& pairs both outputs on the same input", pairSum(runningSum(), timesTen), {1, 2, 3}, {11, 23, 36}},
        {"&&& with a part becoming constant", pairSum(constantFrom(1, 100), plusOne), {1, 2, 3}, {3, 103, 104}},
        {"first and second on their component",
         velm::andThen(velm::fanout(plusOne, velm::identity<int>()),
                       velm::andThen(velm::first<int>(timesTen), velm::andThen(velm::second<int>(runningSum()), add))),
         {1, 2, 3}, {21, 33, 46}},
        {"*** splits the components",
         velm::andThen(velm::fanout(velm::identity<int>(), velm::identity<int>()),
                       velm::andThen(velm::parallelSplit(runningSum(), velm::constant<int>(5)), add)),
         {1, 2, 3}, {6, 8, 11}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outputsOf(c.sf, c.inputs), c.expected) << c.what;
}

TEST(VelmComposition, RightPartBecomingConstantCutsOffTheLeftPart)
{
    const auto left = std::make_shared<StepLog>();
    // The right part outputs its input 1 at sample 0 and becomes the constant 3 at sample 1; the
    // running sum 1 + 2 is also 3, but the output there is the constant.
    const auto composed = velm::andThen(runningSum(left), constantFrom(1, 3));
    EXPECT_EQ(outputsOf(composed, {1, 2, 3, 4, 5}), (std::vector<int>{1, 3, 3, 3, 3}));
    // The left part ran at samples 0 and 1 only; the right part turned constant at sample 1.
    EXPECT_EQ(left->inputs, (std::vector<int>{1, 2}));
    EXPECT_EQ(tagsOf(composed, {1, 2, 3}), (std::vector<SFNodeTag>{General, Const, Const}));
}

TEST(VelmComposition, EveryStepPassesItsTimeStepToEachPart)
{
    const auto log1 = std::make_shared<StepLog>();
    const auto log2 = std::make_shared<StepLog>();
    // Two general parts at different depths: log1 is inside fanout, log2 inside second after it.
    const auto both = velm::andThen(velm::fanout(runningSum(log1), plusOne), velm::second<int>(runningSum(log2)));
    StepResult<int, IntPair> r = both.sfTF(1);
    for (const TimeStep dt : {0.25, 0.0, -1.0})
        r = r.node.get()->sfTFStep(dt, 1);
    // Each dt arrives unchanged at both nested parts, zero and negative steps included.
    EXPECT_EQ(log1->steps, (std::vector<TimeStep>{0.25, 0.0, -1.0}));
    EXPECT_EQ(log2->steps, log1->steps);
}

TEST(VelmComposition, LoopThroughAOneSampleDelaySumsItsInputs)
{
    // loop ((x, c) -> x + c  >>>  identity &&& delay c0): out(n) = c0 + in(0) + ... + in(n).
    const auto add = velm::arr([](IntPair p) { return p.first + p.second; });
    // Each output is x + c, with c the output of the sample before: 1 + 10 = 11, 2 + 11 = 13, 3 +
    // 13 = 16, 4 + 16 = 20.
    const auto sums = velm::loop(velm::andThen(add, velm::fanout(velm::identity<int>(), delay(10))));
    EXPECT_EQ(outputsOf(sums, {1, 2, 3, 4}), (std::vector<int>{11, 13, 16, 20}));

    // loopPre-style: the delay on the fed-back input, (a, c) -> (c, c + a).
    const auto counter = velm::loop(velm::andThen(
        velm::second<int>(delay(0)), velm::arr([](IntPair p) { return IntPair{p.second, p.second + p.first}; })));
    // delay(0) on the second component gives the previous c + a, so the outputs are 0, 0 + 1, 1 +
    // 1.
    EXPECT_EQ(outputsOf(counter, {1, 1, 1}), (std::vector<int>{0, 1, 2}));
}

TEST(VelmComposition, LoopOverCellTakingArrFeedsItsOwnResultBack)
{
    // (x, d) -> (d, x + 1): the output d is the fed-back x + 1 of the same sample.
    const auto inner = velm::arrCells([](const Sample<IntPair>& p) {
        // computeSample defers p.first.get(); the output is p.second, which the loop ties to x + 1
        // of the same sample, so input 1 gives 2.
        return Sample<IntPair>{p.second, velm::computeSample<int>([&] { return p.first.get() + 1; })};
    });
    const auto next = velm::loop(inner);
    EXPECT_EQ(outputsOf(next, {1, 5, -3}), (std::vector<int>{2, 6, -2}));
    EXPECT_EQ(tagsOf(next, {1, 2}), (std::vector<SFNodeTag>{Arr, Arr}));
}

TEST(VelmComposition, LoopThatReadsItsFedBackValueTooEarlyStops)
{
    const std::string circular = "Velm.Cell: Circular read of a deferred value.";
    // (x, d) -> (x + d, d): the output needs d, which is that output's own component.
    const auto readsEarly = velm::loop(velm::arr([](IntPair p) { return IntPair{p.first + p.second, p.second}; }));
    const StepResult<int, int> r = readsEarly.sfTF(1);  // the start itself reads nothing
    // Only reading the output triggers the circular read.
    EXPECT_EQ(messageOf([&] { (void)r.output.get(); }), circular);

    // A general inner node that reads the fed-back value inside its step.
    const auto stepReads = velm::loop(SF<IntPair, IntPair>([](const Sample<IntPair>& p) {
        // Reading p.second inside the start reads the loop's own feedback before it exists, so
        // sfTF itself reports the error.
        return StepResult<IntPair, IntPair>{velm::sfConst<IntPair>(IntPair{0, 0}), {p.second.get(), 0}};
    }));
    EXPECT_EQ(messageOf([&] { (void)stepReads.sfTF(1); }), circular);
}

TEST(VelmComposition, DeferredSuccessorsAreBuiltWhenTheNextStepNeedsThem)
{
    // A general node that hands back its successor as a computation (as a switch whose
    // event is still pending does); its successor is a constant 7.
    auto builds = std::make_shared<int>(0);
    // builds counts how often the deferred successor is built.
    const SF<int, int> deferring([builds](const Sample<int>& x) {
        const SFNodePtr<int, int> general = velm::sfTIVar<int, int>([builds](TimeStep, const Sample<int>& y) {
            // The step outputs y but hands its successor back as a cell that builds sfConst(7)
            // only when read.
            return StepResult<int, int>{velm::SFNodeCell<int, int>::later([builds] {
                                            ++*builds;
                                            return velm::sfConst<int>(7);
                                        }),
                                        y};
        });
        return StepResult<int, int>{general, x};
    });
    const auto both = velm::fanout(deferring, plusOne);
    StepResult<int, IntPair> r = both.sfTF(1);
    // After the start, no successor is deferred yet.
    EXPECT_TRUE(r.node.isReady());
    r = r.node.get()->sfTFStep(0.1, 2);
    EXPECT_FALSE(r.node.isReady());  // the combinator's own successor waits as well
    EXPECT_EQ(*builds, 0);
    EXPECT_EQ(r.node.get()->tag(), Arr);  // built now, and simplified: (7, x + 1)
    EXPECT_EQ(*builds, 1);
    // The built successor outputs 7 and 5 + 1 = 6.
    EXPECT_EQ(velm::readSample(r.node.get()->sfTFStep(0.1, 5).output), (IntPair{7, 6}));
}

TEST(VelmComposition, PairsAreBuiltWithoutReadingTheirComponents)
{
    // Any read of this failed component reports its message, which shows whether a combinator read
    // it.
    const Cell<int> error = Cell<int>::failed(Failure("Test.pair: Unread component."));
    // first f on (x, error): the passed-through component stays unread.
    const StepResult<IntPair, IntPair> f = velm::first<int>(plusOne).sfTF(Sample<IntPair>{1, error});
    EXPECT_EQ(f.output.first.get(), 2);
    // The passed-through second component is the same failed cell, read only here.
    EXPECT_EQ(messageOf([&] { (void)f.output.second.get(); }), "Test.pair: Unread component.");
    // second f on (error, y).
    const StepResult<IntPair, IntPair> s = velm::second<int>(plusOne).sfTF(Sample<IntPair>{error, 1});
    EXPECT_EQ(s.output.second.get(), 2);
    // *** and &&& keep each part's report in its own component.
    const StepResult<IntPair, IntPair> p = velm::parallelSplit(plusOne, timesTen).sfTF(Sample<IntPair>{error, 3});
    EXPECT_EQ(p.output.second.get(), 30);
    // isFailed checks the component without reading its message; timesTen's component still gives
    // 30.
    EXPECT_TRUE(p.output.first.isFailed());
    // A constant failed cell on the left leaves the right output 40 unaffected.
    const StepResult<int, IntPair> o = velm::fanout(velm::constant<int>(error), timesTen).sfTF(4);
    EXPECT_EQ(o.output.second.get(), 40);
    // A constant left part folded through a failing right part: a constant error value,
    // read only when read.
    const auto failing = velm::arr([](int) -> int { velm::usrErr("Test", "g", "Stop."); });
    const StepResult<int, int> c = velm::andThen(velm::constant<int>(1), failing).sfTF(0);
    const StepResult<int, int> later = c.node.get()->sfTFStep(0.1, 0);
    // Folding the constant 1 through the failing arr stops neither the start nor the step; the
    // node is Const, and only reading its output reports the error.
    EXPECT_EQ(later.node.get()->tag(), Const);
    EXPECT_EQ(messageOf([&] { (void)later.output.get(); }), "Test.g: Stop.");
}

} // namespace
