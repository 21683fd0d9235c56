// Loops over tasks (forLoop, repeatUntil, forAll, forEver, and loops of the user's own),
// and the same loops over any effect type with sequencing.
#include "ArrowFunction.h"
#include "TaskTestSupport.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace tasktest;
using velm::Unit;

using velm::forAll;
using velm::forEver;
using velm::forLoop;
using velm::repeatUntil;
using velm::returnValue;
using velm::sleepT;

TEST(VelmTask, LoopsOverTasksRunTheirBodiesAsOftenAsTheirConditionsSay)
{
    const auto oneSampleOf = [](int x) { return sleepT<int>(0.25, x); };
    const auto plusOne = [](int n) { return n + 1; };
    const auto belowThree = [](int n) { return n < 3; };
    expectOutputs({
        {"for 0 (+1) (<3) runs the body three times", described(forLoop(0, plusOne, belowThree, oneSampleOf(1))),
         times(3, "Left 1", times(5, "Right ()"))},
        {"for 5 (+1) (<3) does not run the body", described(forLoop(5, plusOne, belowThree, oneSampleOf(1))),
         times(8, "Right ()")},
        {"for 1 (*2) (<10) tests 1, 2, 4, 8 and 16",
         described(forLoop(1, [](int n) { return 2 * n; }, [](int n) { return n < 10; }, oneSampleOf(1))),
         times(4, "Left 1", times(4, "Right ()"))},
        {"repeatUntil runs m until its result satisfies p",
         described(repeatUntil(snapAndWait(), [](int x) { return x >= 6; })),
         {"Left 4", "Left 5", "Left 6", "Right 6", "Right 6", "Right 6", "Right 6", "Right 6"}},
        {"repeatUntil runs m once when its first result satisfies p",
         described(repeatUntil(snapAndWait(), [](int x) { return x >= 0; })), times(1, "Left 4", times(7, "Right 4"))},
        {"forAll runs f on every element in order", described(forAll(std::vector<int>{1, 2, 3}, oneSampleOf)),
         {"Left 1", "Left 2", "Left 3", "Right ()", "Right ()", "Right ()", "Right ()", "Right ()"}},
        {"forAll of the empty list runs nothing", described(forAll(std::vector<int>{}, oneSampleOf)),
         times(8, "Right ()")},
        {"forEver never ends", described(forEver(oneSampleOf(1).then(oneSampleOf(2)))),
         {"Left 1", "Left 2", "Left 1", "Left 2", "Left 1", "Left 2", "Left 1", "Left 2"}},
    });
}

// An effect type of the tests' own: a value with a log of the steps that made it.
struct LogEffect;

template <class T>
struct Logged {
    using EffectKind = LogEffect;
    Text log;
    T value;
};

struct LogEffect {
    template <class T>
    using Of = Logged<T>;
};

} // namespace

template <>
struct velm::SequencingInstance<LogEffect> {
    template <class T>
    static Logged<T> returnValue(T x)
    {
        return {"", std::move(x)};
    }

    template <class T, class F>
    static auto bind(const Logged<T>& m, F f)
    {
        auto next = f(m.value);
        next.log = m.log + next.log;
        return next;
    }
};

namespace {

// The loops are written once for every effect type: here for a log and for ArrowMonad.
TEST(VelmTask, LoopsWorkOverAnyEffectTypeWithSequencing)
{
    const Logged<Unit> body{"b", {}};
    const auto step = [](int x) { return Logged<int>{text(x), x}; };
    struct LogCase {
        const char* what;
        Text log;
        Text expected;
    };
    const LogCase cases[] = {
        {"for 0 (+1) (<3)", forLoop(0, [](int n) { return n + 1; }, [](int n) { return n < 3; }, body).log, "bbb"},
        {"forAll in list order", forAll(std::vector<int>{1, 2, 3}, step).log, "123"},
        {"repeatUntil once when the first result satisfies p", repeatUntil(step(7), [](int x) { return x == 7; }).log,
         "7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.log, c.expected) << c.what;

    using Thunk = velm::Sequencing<velm::ArrowMonadEffect<velm::FunctionArrow>>;
    EXPECT_EQ(repeatUntil(Thunk::returnValue(5), [](int x) { return x == 5; }).arrow()(Unit{}), 5);
}

// Long-running loops. Each row is a loop whose passes last one sample each (or two legs
// of one sample): written with the loop operations, with then or bind whose next task is
// the loop again, or through Task's constructor. Each runs for a million samples, once with
// its signal function kept by the caller (as a caller of reactimate keeps it) and its node
// handed over at each step, once with its signal function dropped after the start and its
// node stepped through a kept handle, and its memory stays flat. A pass that wrapped the
// continuation of the pass before it shows as about 100 bytes per pass; a `then` that kept
// the signal function of the next pass, reachable from the kept signal function, as about
// 400. Under the sanitizers, whose allocator holds freed memory back, the runs are shorter
// and only their outputs are checked.
#if VELM_SANITIZED
constexpr long samples = 20000;
#else
constexpr long samples = 1000000;
#endif

using Loop = velm::Task<int, int, Unit>;

// Resident memory of this process, bytes. The heap's free pages go back to the system
// first, so that memory an earlier run grew into and freed does not hide the growth of a
// later one.
std::size_t residentBytes()
{
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Legs of one sample each, outputting 1 and 2.
Loop one()
{
    static const Loop leg = sleepT<int>(dt, 1);
    return leg;
}

Loop two()
{
    static const Loop leg = sleepT<int>(dt, 2);
    return leg;
}

// The task `loop()`, made only when it starts (a loop made at once would never end making).
Loop later(Loop (*loop)())
{
    return Loop([loop](const Loop::Continuation& k) { return loop()(k); });
}

// Through the constructor: loop = one >> loop.
Loop constructed()
{
    return Loop([](const Loop::Continuation& k) { return one().then(constructed())(k); });
}

// Through the constructor, two tasks that call each other: a = one >> b, b = two >> a.
Loop callsTwo();

Loop callsOne()
{
    return Loop([](const Loop::Continuation& k) { return one().then(callsTwo())(k); });
}

Loop callsTwo()
{
    return Loop([](const Loop::Continuation& k) { return two().then(callsOne())(k); });
}

// One task that refers to itself.
Loop selfReferring()
{
    static const Loop loop([](const Loop::Continuation& k) { return one().then(selfReferring())(k); });
    return loop;
}

// Through the constructor, with tasks that end at once around the leg.
Loop constructedAroundReturns()
{
    const Loop done = returnValue<int, int>(Unit{});
    return Loop([done](const Loop::Continuation& k) {
        return done.then(one()).then(done).then(constructedAroundReturns())(k);
    });
}

// A loop inside timeOut and abortWhen whose limits never come; and timeOut around a loop,
// in a loop.
Loop timedOut()
{
    return velm::timeOut(constructed(), 1e9).then(one());
}

Loop aborted()
{
    return velm::abortWhen(constructed(), velm::never<int, char>()).then(one());
}

Loop timedOutAgainAndAgain()
{
    return forEver(velm::timeOut(constructed(), 5 * dt));
}

// then and bind whose next task is the loop again, nested either way.
Loop thenRecurs()
{
    return one().then(later(thenRecurs));
}

Loop thenNestedLeftRecurs()
{
    return one().then(two()).then(later(thenNestedLeftRecurs));
}

Loop bindRecurs()
{
    return one().bind([](const Unit&) { return bindRecurs(); });
}

Loop bindThenRecurs()
{
    return one().bind([](const Unit&) { return two().then(later(bindThenRecurs)); });
}

Loop thenBindRecurs()
{
    return one().then(two().bind([](const Unit&) { return thenBindRecurs(); }));
}

// The loop operations.
Loop forEverOne()
{
    return forEver(one());
}

Loop forLoopOfTwoLegs()
{
    return forLoop(0L, [](long i) { return i + 1; }, [](long i) { return i < samples; }, one().then(two()));
}

Loop repeatUntilNever()
{
    return repeatUntil(one().then(two()), [](const Unit&) { return false; });
}

Loop forAllOfOnes()
{
    return forAll(std::vector<int>(static_cast<std::size_t>(samples), 0), [](int) { return one(); });
}

// Bodies that end at once: in every pass around the leg, and in every other pass whole.
Loop forEverAroundReturns()
{
    const Loop done = returnValue<int, int>(Unit{});
    return forEver(velm::snapT<int, int>().bind([done](int) { return done; }).then(one()).then(done));
}

Loop forLoopEndingAtOnceEveryOtherPass()
{
    const auto passes = std::make_shared<long>(0);
    const Loop body([passes](const Loop::Continuation& k) {
        return ++*passes % 2 == 0 ? returnValue<int, int>(Unit{})(k) : one()(k);
    });
    return forLoop(0L, [](long i) { return i + 1; }, [](long i) { return i < 2 * samples; }, body);
}

struct LongLoop {
    const char* what;
    Loop (*loop)();
    std::vector<int> cycle;  // the outputs it repeats, one per sample
};

// Runs the loop for `samples` samples, as a caller who keeps its signal function or not,
// and checks its outputs and how much its resident memory grows after the first tenth.
void expectFlatRun(const LongLoop& row, bool keepsSF)
{
    SCOPED_TRACE(testing::Message() << row.what << (keepsSF ? ", signal function kept" : ", dropped"));
    std::optional<velm::SF<int, int>> sf = velm::runTask_(row.loop());
    velm::StepResult<int, int> r = sf->sfTF(velm::readySample(0));
    if (!keepsSF)
        sf.reset();
    const auto expected = [&](long n) { return row.cycle[static_cast<std::size_t>(n) % row.cycle.size()]; };
    long wrongOutputs = r.output.get() != expected(0);
    std::size_t afterWarmUp = 0;
    for (long n = 1; n < samples; ++n) {
        if (n == samples / 10)
            afterWarmUp = residentBytes();
        if (keepsSF)
            r = velm::stepHandedOver(std::move(r.node).take(), dt, velm::readySample(0));
        else
            r = r.node.get()->sfTFStep(dt, velm::readySample(0));
        wrongOutputs += r.output.get() != expected(n);
    }
    EXPECT_EQ(wrongOutputs, 0);
    if (!VELM_SANITIZED) {
        EXPECT_LT(residentBytes(), afterWarmUp + (std::size_t{8} << 20));
    }
    // The kept signal function starts again from the beginning.
    if (keepsSF) {
        EXPECT_EQ(outputsOf(*sf, inputs(4)), (std::vector<int>{expected(0), expected(1), expected(2), expected(3)}));
    }
}

void PrintTo(const LongLoop& row, std::ostream* os)
{
    *os << row.what;
}

// Each row runs as a test of its own, with its signal function kept and dropped, so that
// the long runs spread over the test runner's jobs.
class VelmTaskLoop : public testing::TestWithParam<std::tuple<LongLoop, bool>> {};

TEST_P(VelmTaskLoop, RunsInFlatMemory)
{
    expectFlatRun(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

std::string runName(const testing::TestParamInfo<std::tuple<LongLoop, bool>>& info)
{
    return "Row" + std::to_string(info.index / 2) + (std::get<1>(info.param) ? "SignalFunctionKept" : "Dropped");
}

const LongLoop constructorLoops[] = {
    {"loop = Task(k -> (one >> loop) k)", constructed, {1}},
    {"a = Task(k -> (one >> b) k), b = Task(k -> (two >> a) k)", callsOne, {1, 2}},
    {"one task that refers to itself", selfReferring, {1}},
    {"loop = Task(k -> (return >> one >> return >> loop) k)", constructedAroundReturns, {1}},
    {"timeOut around it", timedOut, {1}},
    {"abortWhen around it", aborted, {1}},
    {"forEver (timeOut loop 5 samples)", timedOutAgainAndAgain, {1}},
};
INSTANTIATE_TEST_SUITE_P(LoopsWrittenThroughTheConstructor, VelmTaskLoop,
                         testing::Combine(testing::ValuesIn(constructorLoops), testing::Bool()), runName);

const LongLoop thenAndBindLoops[] = {
    {"loop = one >> later loop", thenRecurs, {1}},
    {"loop = (one >> two) >> later loop", thenNestedLeftRecurs, {1, 2}},
    {"loop = one >>= (_ -> loop)", bindRecurs, {1}},
    {"loop = one >>= (_ -> two >> later loop)", bindThenRecurs, {1, 2}},
    {"loop = one >> (two >>= (_ -> loop))", thenBindRecurs, {1, 2}},
};
INSTANTIATE_TEST_SUITE_P(LoopsOfThenAndBind, VelmTaskLoop,
                         testing::Combine(testing::ValuesIn(thenAndBindLoops), testing::Bool()), runName);

const LongLoop loopOperations[] = {
    {"forEver one", forEverOne, {1}},
    {"forLoop over one >> two", forLoopOfTwoLegs, {1, 2}},
    {"repeatUntil over one >> two", repeatUntilNever, {1, 2}},
    {"forAll over a long list", forAllOfOnes, {1}},
    {"forEver over parts that end at once around one", forEverAroundReturns, {1}},
    {"forLoop whose body ends at once every other pass", forLoopEndingAtOnceEveryOtherPass, {1}},
};
INSTANTIATE_TEST_SUITE_P(LoopOperations, VelmTaskLoop,
                         testing::Combine(testing::ValuesIn(loopOperations), testing::Bool()), runName);

} // namespace
