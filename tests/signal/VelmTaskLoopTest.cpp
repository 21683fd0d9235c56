// Loops over tasks (forLoop, repeatUntil, forAll, forEver), and the same loops over any
// effect type with sequencing.
#include "ArrowFunction.h"
#include "TaskTestSupport.h"

#include <gtest/gtest.h>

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

} // namespace
