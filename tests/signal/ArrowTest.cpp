#include "Arrow.h"
#include "FailureMessage.h"
#include "SignalRun.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace velm {

// How gtest shows a choice.
template <class T>
void PrintTo(const Left<T>& x, std::ostream* out)
{
    *out << "Left " << ::testing::PrintToString(x.value.get());
}

template <class T>
void PrintTo(const Right<T>& x, std::ostream* out)
{
    *out << "Right " << ::testing::PrintToString(x.value.get());
}

} // namespace velm

namespace {

using velm::Arrow;
using velm::ArrowApply;
using velm::ArrowChoice;
using velm::ArrowLoop;
using velm::ArrowMonad;
using velm::ArrowMonadEffect;
using velm::ArrowPlus;
using velm::Cell;
using velm::Choice;
using velm::Failure;
using velm::Function;
using velm::FunctionArrow;
using velm::Kleisli;
using velm::KleisliArrow;
using velm::Left;
using velm::Right;
using velm::Sample;
using velm::Sequencing;
using velm::SF;
using velm::SFArrow;
using velm::SFNodePtr;
using velm::SFNodeTag;
using velm::StepResult;
using velm::TimeStep;
using IntPair = std::pair<int, int>;
using IntChoice = Choice<int, int>;
using Unit = std::monostate;

using testsupport::messageOf;

const std::string circular = "Velm.Cell: Circular read of a deferred value.";

// ---------------------------------------------------------------------------------------
// Two effect types for Kleisli computations: an optional value and a list.

struct OptionalEffect {
    template <class T>
    using Of = std::optional<T>;
};

struct ListEffect {
    template <class T>
    using Of = std::vector<T>;
};

} // namespace

template <>
struct velm::SequencingInstance<OptionalEffect> {
    template <class T>
    static std::optional<T> returnValue(T x)
    {
        return std::optional<T>(std::move(x));
    }

    template <class T, class F>
    static auto bind(const std::optional<T>& m, F f) -> std::invoke_result_t<F&, const T&>
    {
        if (!m)
            return std::nullopt;
        return f(*m);
    }
};

template <>
struct velm::SequencingPlusInstance<OptionalEffect> {
    template <class T>
    static std::optional<T> mzero()
    {
        return std::nullopt;
    }

    // The first that holds a value.
    template <class T>
    static std::optional<T> mplus(const std::optional<T>& m, const std::optional<T>& n)
    {
        return m ? m : n;
    }
};

// The fixed point of f: y reads the value that f's own result holds.
template <>
struct velm::SequencingFixInstance<OptionalEffect> {
    template <class X, class F>
    static std::optional<Sample<X>> mfix(F f)
    {
        const velm::Feedback<X> knot;
        std::optional<Sample<X>> result = f(knot.sample());
        if (result)
            knot.fill(*result);
        return result;
    }
};

template <>
struct velm::SequencingInstance<ListEffect> {
    template <class T>
    static std::vector<T> returnValue(T x)
    {
        return {std::move(x)};
    }

    // f of every element, the results concatenated in order.
    template <class T, class F>
    static auto bind(const std::vector<T>& m, F f) -> std::invoke_result_t<F&, const T&>
    {
        std::invoke_result_t<F&, const T&> out;
        for (const T& x : m)
            for (auto& y : f(x))
                out.push_back(std::move(y));
        return out;
    }
};

template <>
struct velm::SequencingPlusInstance<ListEffect> {
    template <class T>
    static std::vector<T> mzero()
    {
        return {};
    }

    template <class T>
    static std::vector<T> mplus(const std::vector<T>& m, const std::vector<T>& n)
    {
        std::vector<T> out = m;
        out.insert(out.end(), n.begin(), n.end());
        return out;
    }
};

// Element i of the fixed point is the fixed point of element i of f's result: one call of
// f per element, its y reading that element.
template <>
struct velm::SequencingFixInstance<ListEffect> {
    template <class X, class F>
    static std::vector<Sample<X>> mfix(F f)
    {
        std::vector<Sample<X>> out;
        for (std::size_t i = 0;; ++i) {
            const velm::Feedback<X> knot;
            const std::vector<Sample<X>> result = f(knot.sample());
            if (result.size() <= i)
                break;
            knot.fill(result[i]);
            out.push_back(result[i]);
            if (result.size() == i + 1)
                break;
        }
        return out;
    }
};

namespace {

using OptionalArrow = KleisliArrow<OptionalEffect>;
using ListArrow = KleisliArrow<ListEffect>;

// ---------------------------------------------------------------------------------------
// An arrow kind that defines only pure, andThen, first and left, so that every other
// operation is the interfaces' default, built on K's own operations.

template <class K>
struct ThroughDefaults {
    template <class A, class B>
    using Of = typename K::template Of<A, B>;
};

} // namespace

template <class K>
struct velm::ArrowInstance<ThroughDefaults<K>> {
    template <class A, class F>
    static auto pure(F f)
    {
        return Arrow<K>::template arr<A>(std::move(f));
    }

    template <class F, class G>
    static auto andThen(const F& f, const G& g)
    {
        return Arrow<K>::andThen(f, g);
    }

    template <class D, class F>
    static auto first(const F& f)
    {
        return Arrow<K>::template first<D>(f);
    }
};

template <velm::IsArrowChoice K>
struct velm::ArrowChoiceInstance<ThroughDefaults<K>> {
    template <class D, class F>
    static auto left(const F& f)
    {
        return ArrowChoice<K>::template left<D>(f);
    }
};

namespace {

// The direct definitions that the defaults are checked against: the kind's own
// operations; for Kleisli computations, whose *** and &&& are the defaults themselves,
// those two written out.
template <class K>
struct Direct;

template <>
struct Direct<SFArrow> : Arrow<SFArrow> {};

template <>
struct Direct<FunctionArrow> : ArrowChoice<FunctionArrow> {};

template <class M>
struct Direct<KleisliArrow<M>> : ArrowChoice<KleisliArrow<M>> {
    using S = Sequencing<M>;

    // p -> f (fst p) >>= (c -> g (snd p) >>= (d -> return (c, d)))
    template <class A1, class B1, class A2, class B2>
    static auto parallelSplit(const Kleisli<M, A1, B1>& f, const Kleisli<M, A2, B2>& g)
    {
        using In = std::pair<A1, A2>;
        using Out = std::pair<B1, B2>;
        return Kleisli<M, In, Out>([f, g](const Sample<In>& p) {
            return S::bind(f.run(p.first), [g, p](const Sample<B1>& c) {
                return S::bind(g.run(p.second), [c](const Sample<B2>& d) { return S::returnValue(Sample<Out>{c, d}); });
            });
        });
    }

    // x -> f x >>= (c -> g x >>= (d -> return (c, d)))
    template <class A, class B1, class B2>
    static auto fanout(const Kleisli<M, A, B1>& f, const Kleisli<M, A, B2>& g)
    {
        using Out = std::pair<B1, B2>;
        return Kleisli<M, A, Out>([f, g](const Sample<A>& x) {
            return S::bind(f.run(x), [g, x](const Sample<B1>& c) {
                return S::bind(g.run(x), [c](const Sample<B2>& d) { return S::returnValue(Sample<Out>{c, d}); });
            });
        });
    }
};

// ---------------------------------------------------------------------------------------
// Running arrows

// A general node that outputs the running sum of its inputs.
SFNodePtr<int, int> sumNode(int sum)
{
    return velm::sfTIVar<int, int>([sum](TimeStep, const Sample<int>& x) {
        const int next = sum + x.get();
        return StepResult<int, int>{sumNode(next), next};
    });
}

SF<int, int> runningSum()
{
    return SF<int, int>([](const Sample<int>& x) { return StepResult<int, int>{sumNode(x.get()), x}; });
}

// The outputs of a signal function run on the inputs (dt 0.1), every value read.
template <class A, class B>
std::vector<B> outputsOf(const SF<A, B>& sf, const std::vector<A>& inputs)
{
    return testsupport::outputsOf(sf, inputs, 0.1);
}

// A function or Kleisli computation applied to each input.
template <class Arr, class A>
auto outputsOf(const Arr& f, const std::vector<A>& inputs)
{
    std::vector<decltype(f(inputs.at(0)))> outputs;
    for (const A& x : inputs)
        outputs.push_back(f(x));
    return outputs;
}

// The output sample of the first sample for the input sample x.
template <class A, class B>
Sample<B> firstOutput(const SF<A, B>& sf, const Sample<A>& x)
{
    return sf.sfTF(x).output;
}

// ---------------------------------------------------------------------------------------
// Example arrows from int to int for each kind: f and g differ, and in each kind f shows
// what the kind adds (state, several results, failure).

template <class K>
struct Examples;

template <>
struct Examples<SFArrow> {
    static SF<int, int> f() { return runningSum(); }
    static SF<int, int> g() { return velm::arr([](int x) { return 10 * x; }); }
};

template <>
struct Examples<FunctionArrow> {
    static Function<int, int> f() { return Arrow<FunctionArrow>::arr([](int x) { return x + 1; }); }
    static Function<int, int> g() { return Arrow<FunctionArrow>::arr([](int x) { return 10 * x; }); }
};

template <>
struct Examples<OptionalArrow> {
    // Half of an even number; nothing for an odd one.
    static auto f()
    {
        return velm::kleisli<OptionalEffect>([](int x) { return x % 2 == 0 ? std::optional<int>(x / 2) : std::nullopt; });
    }
    static auto g()
    {
        return velm::kleisli<OptionalEffect>([](int x) { return std::optional<int>(x - 3); });
    }
};

template <>
struct Examples<ListArrow> {
    static auto f()
    {
        return velm::kleisli<ListEffect>([](int x) { return std::vector<int>{x, x + 1}; });
    }
    static auto g()
    {
        return velm::kleisli<ListEffect>([](int x) { return std::vector<int>{10 * x, -x}; });
    }
};

const std::vector<int> ints = {4, 7, -2, 0, 10};
const std::vector<IntPair> pairs = {{4, 1}, {7, 2}, {-2, 5}, {0, 0}, {10, -6}};
const std::vector<IntChoice> choices = {Left(4), Right(7), Left(3), Right(-2), Left(10)};

// ---------------------------------------------------------------------------------------
// The defaults against the direct definitions

template <class K>
class ArrowDefaults : public ::testing::Test {};

using AllKinds = ::testing::Types<SFArrow, FunctionArrow, OptionalArrow, ListArrow>;
TYPED_TEST_SUITE(ArrowDefaults, AllKinds);

TYPED_TEST(ArrowDefaults, SecondParallelSplitAndFanoutAgreeWithTheDirectDefinitions)
{
    using K = TypeParam;
    using Own = Direct<K>;
    using Defaults = Arrow<ThroughDefaults<K>>;
    const auto f = Examples<K>::f();
    const auto g = Examples<K>::g();

    EXPECT_EQ(outputsOf(Defaults::template second<int>(f), pairs), outputsOf(Own::template second<int>(f), pairs));
    EXPECT_EQ(outputsOf(Defaults::parallelSplit(f, g), pairs), outputsOf(Own::parallelSplit(f, g), pairs));
    EXPECT_EQ(outputsOf(Defaults::fanout(f, g), ints), outputsOf(Own::fanout(f, g), ints));
    // arr and pure stand for each other.
    const auto triple = [](int x) { return 3 * x; };
    EXPECT_EQ(outputsOf(Defaults::arr(triple), ints), outputsOf(Own::pure(triple), ints));
}

// (b, d) -> (d, b + 1): the output d is the fed-back b + 1 of the same sample; d is passed
// on unread.
const auto feedsBackPlusOne = velm::onSamples<IntPair>([](const Sample<IntPair>& p) {
    return Sample<IntPair>{p.second, velm::computeSample<int>([&] { return p.first.get() + 1; })};
});

// loop (second (+1) >>> swap): the output is d + 1 with d the fed-back input b, so 2 gives
// 3, but only if second passes the fed-back component through without reading it.
template <class K, class Ops>
auto loopThroughSecond()
{
    const auto swap = velm::onSamples<IntPair>([](const Sample<IntPair>& p) { return Sample<IntPair>{p.second, p.first}; });
    const auto plusOne = Ops::arr([](int x) { return x + 1; });
    return ArrowLoop<K>::loop(Ops::andThen(Ops::template second<int>(plusOne), Ops::arr(swap)));
}

TYPED_TEST(ArrowDefaults, SecondPassesAFedBackComponentThroughUnread)
{
    using K = TypeParam;
    const auto viaOwn = loopThroughSecond<K, Direct<K>>();
    const auto viaDefault = loopThroughSecond<K, Arrow<ThroughDefaults<K>>>();
    EXPECT_EQ(outputsOf(viaOwn, std::vector<int>{2, 5}), outputsOf(viaDefault, std::vector<int>{2, 5}));
    EXPECT_EQ(outputsOf(ArrowLoop<K>::loop(Arrow<K>::arr(feedsBackPlusOne)), std::vector<int>{2}),
              outputsOf(viaOwn, std::vector<int>{2}));
}

template <class K>
class ArrowChoiceDefaults : public ::testing::Test {};

using ChoiceKinds = ::testing::Types<FunctionArrow, OptionalArrow, ListArrow>;
TYPED_TEST_SUITE(ArrowChoiceDefaults, ChoiceKinds);

TYPED_TEST(ArrowChoiceDefaults, RightChoiceSplitAndFaninAgreeWithTheDirectDefinitions)
{
    using K = TypeParam;
    using Own = Direct<K>;
    using Defaults = ArrowChoice<ThroughDefaults<K>>;
    const auto f = Examples<K>::f();
    const auto g = Examples<K>::g();

    EXPECT_EQ(outputsOf(Defaults::template right<int>(f), choices), outputsOf(Own::template right<int>(f), choices));
    EXPECT_EQ(outputsOf(Defaults::choiceSplit(f, g), choices), outputsOf(Own::choiceSplit(f, g), choices));
    EXPECT_EQ(outputsOf(Defaults::fanin(f, g), choices), outputsOf(Own::fanin(f, g), choices));
}

TYPED_TEST(ArrowChoiceDefaults, LeftAppAgreesWithLeft)
{
    using K = TypeParam;
    const auto f = Examples<K>::f();
    EXPECT_EQ(outputsOf(velm::leftApp<int>(f), choices), outputsOf(ArrowChoice<K>::template left<int>(f), choices));
}

// The results themselves, where the order of effects shows.
TEST(ArrowKleisli, ListResultsComeInTheOrderOfTheEffects)
{
    using A = ArrowChoice<ListArrow>;
    const auto f = Examples<ListArrow>::f();  // x -> [x, x + 1]
    const auto g = Examples<ListArrow>::g();  // x -> [10 x, -x]
    EXPECT_EQ(A::parallelSplit(f, g)(IntPair{4, 1}), (std::vector<IntPair>{{4, 10}, {4, -1}, {5, 10}, {5, -1}}));
    EXPECT_EQ(A::fanout(f, g)(2), (std::vector<IntPair>{{2, 20}, {2, -2}, {3, 20}, {3, -2}}));
    EXPECT_EQ(A::fanin(f, g)(IntChoice(Right(3))), (std::vector<int>{30, -3}));
    EXPECT_EQ(A::choiceSplit(f, g)(IntChoice(Left(3))), (std::vector<IntChoice>{Left(3), Left(4)}));
}

TEST(ArrowKleisli, AFailingStepStopsTheWholeComputation)
{
    using A = Arrow<OptionalArrow>;
    const auto halve = Examples<OptionalArrow>::f();
    const auto quarter = A::andThen(halve, halve);
    EXPECT_EQ(outputsOf(quarter, std::vector<int>{8, 6, 3}), (std::vector<std::optional<int>>{2, std::nullopt, std::nullopt}));
    EXPECT_EQ(A::parallelSplit(halve, halve)(IntPair{4, 3}), std::nullopt);
    EXPECT_EQ(A::template second<int>(halve)(IntPair{3, 4}), IntPair(3, 2));
}

// ---------------------------------------------------------------------------------------
// Plain functions

TEST(ArrowFunction, OperationsComputeWhatTheyStand)
{
    using A = ArrowChoice<FunctionArrow>;
    const auto plusOne = A::arr([](int x) { return x + 1; });
    const auto twice = A::arr([](int x) { return 2 * x; });

    EXPECT_EQ(A::fanout(plusOne, twice)(3), IntPair(4, 6));
    EXPECT_EQ(A::first<int>(plusOne)(IntPair{3, 7}), IntPair(4, 7));
    EXPECT_EQ(A::second<int>(plusOne)(IntPair{3, 7}), IntPair(3, 8));
    EXPECT_EQ(A::parallelSplit(plusOne, twice)(IntPair{3, 7}), IntPair(4, 14));
    EXPECT_EQ((velm::returnA<FunctionArrow, int>()(5)), 5);
    // f <<< g is f (g x): (2 * 5) + 1, not 2 * (5 + 1).
    EXPECT_EQ(velm::precededBy(plusOne, twice)(5), 11);
    EXPECT_EQ(A::andThen(plusOne, twice)(5), 12);
    EXPECT_EQ(A::fanin(plusOne, twice)(IntChoice(Right(2))), 4);
    EXPECT_EQ(A::fanin(plusOne, twice)(IntChoice(Left(2))), 3);
    EXPECT_EQ(A::right<int>(plusOne)(IntChoice(Left(9))), IntChoice(Left(9)));
    EXPECT_EQ(A::right<int>(plusOne)(IntChoice(Right(9))), IntChoice(Right(10)));
    EXPECT_EQ(A::left<int>(plusOne)(IntChoice(Left(9))), IntChoice(Left(10)));
    EXPECT_EQ(A::choiceSplit(plusOne, twice)(IntChoice(Right(9))), IntChoice(Right(18)));

    const auto app = ArrowApply<FunctionArrow>::app<int, int>();
    using Input = std::pair<Function<int, int>, int>;
    EXPECT_EQ(app(Input{twice, 21}), 42);
}

TEST(ArrowFunction, LoopFeedsTheFunctionsOwnResultBack)
{
    // (b, d) -> (d, b + 1) applied to 2 gives 3.
    const auto next = ArrowLoop<FunctionArrow>::loop(Arrow<FunctionArrow>::arr(feedsBackPlusOne));
    EXPECT_EQ(next(2), 3);
    EXPECT_EQ(outputsOf(next, std::vector<int>{-1, 41}), (std::vector<int>{0, 42}));

    // (b, d) -> (b + d, d): the output needs d, which is that output's own component.
    const auto readsEarly = ArrowLoop<FunctionArrow>::loop(Arrow<FunctionArrow>::arr(velm::onSamples<IntPair>(
        [](const Sample<IntPair>& p) { return Sample<IntPair>{Cell<int>(p.first.get() + p.second.get()), p.second}; })));
    EXPECT_EQ(messageOf([&] { (void)readsEarly(1); }), circular);
}

TEST(ArrowFunction, PairsAndChoicesAreTakenApartOnlyWhenAComponentIsRead)
{
    using A = ArrowChoice<FunctionArrow>;
    const auto tenTimes = A::arr([](int x) { return 10 * x; });
    const Sample<IntPair> brokenFirst{Cell<int>::failed(Failure("broken")), Cell<int>(5)};

    const Sample<IntPair> out = A::second<int>(tenTimes).apply(brokenFirst);
    EXPECT_EQ(out.second.get(), 50);
    EXPECT_EQ(messageOf([&] { (void)out.first.get(); }), "broken");

    // Right of an error value: the alternative can be read, the value stops.
    const Cell<IntChoice> brokenRight(IntChoice(Right(Cell<int>::failed(Failure("broken")))));
    const Cell<IntChoice> routed = A::right<int>(tenTimes).apply(brokenRight);
    EXPECT_EQ(routed.get().index(), 1u);
    EXPECT_EQ(messageOf([&] { (void)std::get<1>(routed.get()).value.get(); }), "broken");
    EXPECT_EQ(messageOf([&] { (void)A::fanin(tenTimes, tenTimes).apply(brokenRight).get(); }), "broken");

    // A choice that is itself an error value: every output stops with its message.
    const Cell<IntChoice> noChoice = Cell<IntChoice>::failed(Failure("no choice"));
    EXPECT_EQ(messageOf([&] { (void)A::right<int>(tenTimes).apply(noChoice).get(); }), "no choice");
}

TEST(ArrowFunction, LeftAppRunsNothingForARightValue)
{
    auto runs = std::make_shared<int>(0);
    const auto counted = Arrow<FunctionArrow>::arr([runs](int x) {
        ++*runs;
        return x + 1;
    });
    const auto viaApp = velm::leftApp<int>(counted);
    EXPECT_EQ(viaApp(IntChoice(Right(8))), IntChoice(Right(8)));
    EXPECT_EQ(*runs, 0);
    EXPECT_EQ(viaApp(IntChoice(Left(8))), IntChoice(Left(9)));
    EXPECT_EQ(*runs, 1);

    // A function that stops: its Left result can be routed, its value stops when read.
    const auto stops = Arrow<FunctionArrow>::arr([](int) -> int { velm::usrErr("Test", "stops", "Ran."); });
    const Cell<IntChoice> out = velm::leftApp<int>(stops).apply(Cell<IntChoice>(IntChoice(Left(1))));
    EXPECT_EQ(out.get().index(), 0u);
    EXPECT_EQ(messageOf([&] { (void)std::get<0>(out.get()).value.get(); }), "Test.stops: Ran.");
    EXPECT_EQ(velm::leftApp<int>(stops)(IntChoice(Right(4))), IntChoice(Right(4)));
}

// ---------------------------------------------------------------------------------------
// Kleisli computations

TEST(ArrowKleisli, LoopTiesTheKnotThroughMfix)
{
    // (b, d) -> just (d, b + 1) applied to 2 gives just 3.
    const auto next = ArrowLoop<OptionalArrow>::loop(Arrow<OptionalArrow>::arr(feedsBackPlusOne));
    EXPECT_EQ(next(2), std::optional<int>(3));

    // Nothing has no fixed point to read: the loop yields nothing.
    const auto none = ArrowLoop<OptionalArrow>::loop(velm::kleisli<OptionalEffect>(
        velm::onSamples<IntPair>([](const Sample<IntPair>&) { return std::optional<Sample<IntPair>>(); })));
    EXPECT_EQ(none(2), std::nullopt);

    // Two results, each its own fixed point: (d, b + 1) and (d, 10 b).
    const auto both = ArrowLoop<ListArrow>::loop(
        velm::kleisli<ListEffect>(velm::onSamples<IntPair>([](const Sample<IntPair>& p) {
            return std::vector<Sample<IntPair>>{
                {p.second, velm::computeSample<int>([&] { return p.first.get() + 1; })},
                {p.second, velm::computeSample<int>([&] { return 10 * p.first.get(); })}};
        })));
    EXPECT_EQ(both(2), (std::vector<int>{3, 20}));
}

TEST(ArrowKleisli, ZeroArrowAndPlus)
{
    const auto halve = Examples<OptionalArrow>::f();
    const auto minusThree = Examples<OptionalArrow>::g();
    using O = ArrowPlus<OptionalArrow>;
    const auto zero = O::zeroArrow<int, int>();
    EXPECT_EQ(outputsOf(zero, ints), std::vector<std::optional<int>>(ints.size()));
    // The first that succeeds.
    EXPECT_EQ(outputsOf(O::plus(halve, minusThree), std::vector<int>{4, 7}), (std::vector<std::optional<int>>{2, 4}));
    EXPECT_EQ(outputsOf(O::plus(zero, halve), std::vector<int>{4, 7}),
              (std::vector<std::optional<int>>{2, std::nullopt}));

    using L = ArrowPlus<ListArrow>;
    const auto f = Examples<ListArrow>::f();
    const auto g = Examples<ListArrow>::g();
    const auto none = L::zeroArrow<int, int>();
    EXPECT_EQ(none(5), std::vector<int>());
    EXPECT_EQ(L::plus(f, g)(3), (std::vector<int>{3, 4, 30, -3}));
    EXPECT_EQ(L::andThen(none, f)(3), std::vector<int>());
}

TEST(ArrowKleisli, AppRunsTheComputationFromItsInput)
{
    const auto halve = Examples<OptionalArrow>::f();
    const auto app = ArrowApply<OptionalArrow>::app<int, int>();
    using Input = std::pair<Kleisli<OptionalEffect, int, int>, int>;
    EXPECT_EQ(app(Input{halve, 6}), std::optional<int>(3));
    EXPECT_EQ(app(Input{halve, 5}), std::nullopt);
}

// ---------------------------------------------------------------------------------------
// Written once against the interfaces, run as each kind

// x -> (x + 1, 2 x) -> (x + 1 - 3, 2 x) -> 3 x - 2 -> (loop) 3 x - 1.
template <class K>
auto network()
{
    using A = Arrow<K>;
    const auto split = A::fanout(A::arr([](int x) { return x + 1; }), A::arr([](int x) { return 2 * x; }));
    const auto adjust = A::parallelSplit(A::arr([](int x) { return x - 3; }), velm::returnA<K, int>());
    const auto sum = A::arr([](const IntPair& p) { return p.first + p.second; });
    const auto next = ArrowLoop<K>::loop(A::arr(feedsBackPlusOne));
    return velm::precededBy(next, A::andThen(split, A::andThen(adjust, sum)));
}

TEST(ArrowInterfaces, ANetworkWrittenOnceRunsAsEveryKind)
{
    const std::vector<int> inputs = {2, 5, -1};
    EXPECT_EQ(outputsOf(network<SFArrow>(), inputs), (std::vector<int>{5, 14, -4}));
    EXPECT_EQ(outputsOf(network<FunctionArrow>(), inputs), (std::vector<int>{5, 14, -4}));
    EXPECT_EQ(outputsOf(network<OptionalArrow>(), inputs), (std::vector<std::optional<int>>{5, 14, -4}));
    // As a signal function it is the core's: pure parts fuse into one pure node.
    const auto r = network<SFArrow>().sfTF(velm::readySample(2));
    EXPECT_EQ(r.node.get()->tag(), SFNodeTag::SFArr);
}

// Which interfaces each kind implements.
// An effect type with sequencing only: no mzero, no mplus, no mfix.
using ThunkEffect = ArrowMonadEffect<FunctionArrow>;
static_assert(velm::IsArrowLoop<SFArrow>);
static_assert(!velm::IsArrowZero<SFArrow> && !velm::IsArrowPlus<SFArrow>);
static_assert(!velm::IsArrowChoice<SFArrow> && !velm::IsArrowApply<SFArrow>);
static_assert(velm::IsArrowChoice<FunctionArrow> && velm::IsArrowApply<FunctionArrow>);
static_assert(velm::IsArrowLoop<FunctionArrow>);
static_assert(!velm::IsArrowZero<FunctionArrow> && !velm::IsArrowPlus<FunctionArrow>);
static_assert(velm::IsArrowPlus<OptionalArrow> && velm::IsArrowChoice<OptionalArrow>);
static_assert(velm::IsArrowApply<OptionalArrow> && velm::IsArrowLoop<OptionalArrow>);
static_assert(velm::IsArrowChoice<KleisliArrow<ThunkEffect>> && velm::IsArrowApply<KleisliArrow<ThunkEffect>>);
static_assert(!velm::IsArrowZero<KleisliArrow<ThunkEffect>> && !velm::IsArrowLoop<KleisliArrow<ThunkEffect>>);

TEST(ArrowSF, OperationsAreTheCoreOnes)
{
    using A = Arrow<SFArrow>;
    const auto plusOne = A::arr([](int x) { return x + 1; });
    EXPECT_EQ(plusOne.sfTF(velm::readySample(1)).node.get()->tag(), SFNodeTag::SFArr);
    EXPECT_EQ(A::pure([](int x) { return x + 1; }).sfTF(velm::readySample(1)).node.get()->tag(), SFNodeTag::SFArr);
    EXPECT_EQ(outputsOf(A::second<int>(runningSum()), pairs), (std::vector<IntPair>{{4, 1}, {7, 3}, {-2, 8}, {0, 8}, {10, 2}}));
    EXPECT_EQ(outputsOf(A::fanout(runningSum(), plusOne), ints),
              (std::vector<IntPair>{{4, 5}, {11, 8}, {9, -1}, {9, 1}, {19, 11}}));

    // A pair passes through second without its other component being read.
    const Sample<IntPair> brokenFirst{Cell<int>::failed(Failure("broken")), Cell<int>(5)};
    const Sample<IntPair> out = firstOutput(A::second<int>(plusOne), brokenFirst);
    EXPECT_EQ(out.second.get(), 6);
    EXPECT_EQ(messageOf([&] { (void)out.first.get(); }), "broken");
}

// ---------------------------------------------------------------------------------------
// ArrowMonad and the sequencing defaults

TEST(ArrowMonadTest, SequencesThroughApp)
{
    using S = Sequencing<ArrowMonadEffect<FunctionArrow>>;
    const auto run = [](const auto& m) { return m.arrow()(Unit{}); };

    EXPECT_EQ(run(S::returnValue(5)), 5);
    EXPECT_EQ(run(S::bind(S::returnValue(5), [](int x) { return S::returnValue(2 * x); })), 10);
    EXPECT_EQ(run(S::then(S::returnValue(1), S::returnValue(std::string("second")))), "second");

    // return yields its value without reading its input.
    const Sample<int> fromBroken = S::returnValue(7).arrow().apply(Cell<Unit>::failed(Failure("no unit")));
    EXPECT_EQ(fromBroken.get(), 7);

    // fail stops with its text, unchanged, when the computation runs, not when it is built.
    const auto failing = S::then(S::returnValue(1), S::fail<int>("Task broke."));
    EXPECT_EQ(messageOf([&] { (void)run(failing); }), "Task broke.");
}

TEST(ArrowMonadTest, CarriesTheEffectsOfItsArrow)
{
    using S = Sequencing<ArrowMonadEffect<OptionalArrow>>;
    const auto run = [](const auto& m) { return m.arrow()(Unit{}); };
    const auto halveOf = [](int x) {
        const auto halve = Examples<OptionalArrow>::f();
        return ArrowMonad<OptionalArrow, int>(
            velm::Arrow<OptionalArrow>::andThen(velm::Arrow<OptionalArrow>::arr([x](Unit) { return x; }), halve));
    };
    EXPECT_EQ(run(S::bind(S::returnValue(12), halveOf)), std::optional<int>(6));
    EXPECT_EQ(run(S::bind(S::bind(S::returnValue(12), halveOf), halveOf)), std::optional<int>(3));
    EXPECT_EQ(run(S::bind(S::bind(S::returnValue(6), halveOf), halveOf)), std::nullopt);
    EXPECT_EQ(run(S::then(halveOf(5), S::returnValue(1))), std::nullopt);
}

TEST(ArrowChoiceValue, TagsAndValues)
{
    const IntChoice left = Left(3);
    const IntChoice right = Right(3);
    EXPECT_EQ(left.index(), 0u);
    EXPECT_EQ(right.index(), 1u);
    EXPECT_NE(left, right);
    // A pending or failed value is kept unread; only equality reads it.
    const Choice<int, std::string> unread = Left(Cell<int>::failed(Failure("unread")));
    EXPECT_EQ(unread.index(), 0u);
    EXPECT_EQ(messageOf([&] { (void)(unread == unread); }), "unread");
}


// ---------------------------------------------------------------------------------------
// Deep arrows: each combinator nested far deeper than the default 8 MB stack holds by plain
// recursion, built, applied and dropped on that stack.

// Levels of nesting. A level of one combinator (andThen) nests one arrow; a level that puts
// adapters around its combinator nests three to five, and a bind of ArrowMonad three plain
// functions, so either depth nests about a million arrows. Applied by plain recursion
// or dropped by nested destructors, every row overflows the default stack in either build;
// the sanitizer builds, several times slower and with larger frames, stay near the depths
// where that begins.
#if VELM_SANITIZED
constexpr int oneArrowLevels = 100000;
constexpr int adaptedLevels = 50000;
#else
constexpr int oneArrowLevels = 1000000;
constexpr int adaptedLevels = 200000;
#endif

template <class K>
using IntArrow = typename K::template Of<int, int>;

// The adapters around a level, shared by all levels of a kind.
template <class K>
const IntArrow<K>& plusOne()
{
    static const IntArrow<K> shared = Arrow<K>::arr([](int x) { return x + 1; });
    return shared;
}

template <class K>
const auto& pairSum()
{
    static const auto shared = Arrow<K>::arr([](const IntPair& p) { return p.first + p.second; });
    return shared;
}

template <class K>
const auto& choiceValuePlusOne()
{
    static const auto shared =
        Arrow<K>::arr([](const IntChoice& c) { return std::visit([](const auto& side) { return side.value.get() + 1; }, c); });
    return shared;
}

template <class K>
const auto& asLeft()
{
    static const auto shared = Arrow<K>::arr([](int x) { return IntChoice(Left(x)); });
    return shared;
}

template <class K>
const auto& asRight()
{
    static const auto shared = Arrow<K>::arr([](int x) { return IntChoice(Right(x)); });
    return shared;
}

// Each level wraps the arrow built so far, inner, and adds one on the way: from the leaf
// plusOne, n levels map 0 to n. Except in app, inner gets the level's own input.
template <class K>
IntArrow<K> andThenLeft(const IntArrow<K>& inner)
{
    return Arrow<K>::andThen(inner, plusOne<K>());
}

template <class K>
IntArrow<K> andThenRight(const IntArrow<K>& inner)
{
    return Arrow<K>::andThen(plusOne<K>(), inner);
}

template <class K>
IntArrow<K> onFirst(const IntArrow<K>& inner)
{
    using A = Arrow<K>;
    static const auto withOne = A::arr([](int x) { return IntPair(x, 1); });
    return A::andThen(withOne, A::andThen(A::template first<int>(inner), pairSum<K>()));
}

template <class K>
IntArrow<K> onSecond(const IntArrow<K>& inner)
{
    using A = Arrow<K>;
    static const auto withOne = A::arr([](int x) { return IntPair(1, x); });
    return A::andThen(withOne, A::andThen(A::template second<int>(inner), pairSum<K>()));
}

template <class K>
IntArrow<K> splitWithPlusOne(const IntArrow<K>& inner)
{
    using A = Arrow<K>;
    static const auto withZero = A::arr([](int x) { return IntPair(x, 0); });
    return A::andThen(withZero, A::andThen(A::parallelSplit(inner, plusOne<K>()), pairSum<K>()));
}

// (inner x, x + 1) summed: one more than inner x, as every level's input is 0.
template <class K>
IntArrow<K> fanoutWithPlusOne(const IntArrow<K>& inner)
{
    return Arrow<K>::andThen(Arrow<K>::fanout(inner, plusOne<K>()), pairSum<K>());
}

// loop (first inner >>> (c, d) -> (c + d, 1)): the fed-back one is added when the output
// is read, so the output is a chain of pending sums as deep as the levels.
template <class K>
IntArrow<K> loopAddingFedBackOne(const IntArrow<K>& inner)
{
    using A = Arrow<K>;
    static const auto addFedBack = A::arr(velm::onSamples<IntPair>([](const Sample<IntPair>& p) {
        return Sample<IntPair>{velm::deferSample<int>([p] { return p.first.get() + p.second.get(); }), Cell<int>(1)};
    }));
    return ArrowLoop<K>::loop(A::andThen(A::template first<int>(inner), addFedBack));
}

template <class K>
IntArrow<K> onLeft(const IntArrow<K>& inner)
{
    using A = ArrowChoice<K>;
    return A::andThen(asLeft<K>(), A::andThen(A::template left<int>(inner), choiceValuePlusOne<K>()));
}

template <class K>
IntArrow<K> onRight(const IntArrow<K>& inner)
{
    using A = ArrowChoice<K>;
    return A::andThen(asRight<K>(), A::andThen(A::template right<int>(inner), choiceValuePlusOne<K>()));
}

// inner on both sides: each level is shared by the two branches of the next.
template <class K>
IntArrow<K> choiceSplitOfTwins(const IntArrow<K>& inner)
{
    using A = ArrowChoice<K>;
    return A::andThen(asLeft<K>(), A::andThen(A::choiceSplit(inner, inner), choiceValuePlusOne<K>()));
}

template <class K>
IntArrow<K> faninOfTwins(const IntArrow<K>& inner)
{
    using A = ArrowChoice<K>;
    static const auto nextAsRight = A::arr([](int x) { return IntChoice(Right(x + 1)); });
    return A::andThen(nextAsRight, A::fanin(inner, inner));
}

// (inner, x + 1) run by app.
template <class K>
IntArrow<K> appOfInner(const IntArrow<K>& inner)
{
    using A = Arrow<K>;
    static const auto app = ArrowApply<K>::template app<int, int>();
    return A::andThen(A::arr([inner](int x) { return std::pair<IntArrow<K>, int>(inner, x + 1); }), app);
}

template <class K>
IntArrow<K> plusAfterZero(const IntArrow<K>& inner)
{
    using A = ArrowPlus<K>;
    static const auto zero = A::template zeroArrow<int, int>();
    return A::plus(zero, A::andThen(inner, plusOne<K>()));
}

// The result of f on x, for each kind.
int resultOf(const Function<int, int>& f, int x) { return f(x); }

std::optional<int> resultOf(const Kleisli<OptionalEffect, int, int>& f, int x) { return f(x); }

int resultOf(const Kleisli<ThunkEffect, int, int>& f, int x) { return f(x).arrow()(Unit{}); }

template <class K>
using DeepLevel = IntArrow<K> (*)(const IntArrow<K>&);

// Builds `levels` levels, applies the result, and drops it.
template <class K, DeepLevel<K> level>
void buildApplyAndDrop(int levels)
{
    IntArrow<K> arrow = plusOne<K>();
    for (int i = 1; i < levels; ++i)
        arrow = level(arrow);
    EXPECT_EQ(resultOf(arrow, 0), levels);
}

struct DeepCase {
    const char* testName;
    int levels;
    void (*run)(int levels);
};

[[maybe_unused]] void PrintTo(const DeepCase& deepCase, std::ostream* out) { *out << deepCase.testName; }

using ThunkArrow = KleisliArrow<ThunkEffect>;

// Every shape as plain functions and as Kleisli computations over an optional value (the
// Kleisli operations are the same code over every effect); over ArrowMonad, a sequence
// either way, each bind nesting three plain functions.
const DeepCase deepCases[] = {
    {"FunctionAndThenLeft", oneArrowLevels, buildApplyAndDrop<FunctionArrow, andThenLeft<FunctionArrow>>},
    {"FunctionAndThenRight", oneArrowLevels, buildApplyAndDrop<FunctionArrow, andThenRight<FunctionArrow>>},
    {"FunctionFirst", adaptedLevels, buildApplyAndDrop<FunctionArrow, onFirst<FunctionArrow>>},
    {"FunctionSecond", adaptedLevels, buildApplyAndDrop<FunctionArrow, onSecond<FunctionArrow>>},
    {"FunctionParallelSplit", adaptedLevels, buildApplyAndDrop<FunctionArrow, splitWithPlusOne<FunctionArrow>>},
    {"FunctionFanout", adaptedLevels, buildApplyAndDrop<FunctionArrow, fanoutWithPlusOne<FunctionArrow>>},
    {"FunctionLoop", adaptedLevels, buildApplyAndDrop<FunctionArrow, loopAddingFedBackOne<FunctionArrow>>},
    {"FunctionLeft", adaptedLevels, buildApplyAndDrop<FunctionArrow, onLeft<FunctionArrow>>},
    {"FunctionRight", adaptedLevels, buildApplyAndDrop<FunctionArrow, onRight<FunctionArrow>>},
    {"FunctionChoiceSplit", adaptedLevels, buildApplyAndDrop<FunctionArrow, choiceSplitOfTwins<FunctionArrow>>},
    {"FunctionFanin", adaptedLevels, buildApplyAndDrop<FunctionArrow, faninOfTwins<FunctionArrow>>},
    {"FunctionApp", adaptedLevels, buildApplyAndDrop<FunctionArrow, appOfInner<FunctionArrow>>},
    {"OptionalAndThenLeft", oneArrowLevels, buildApplyAndDrop<OptionalArrow, andThenLeft<OptionalArrow>>},
    {"OptionalAndThenRight", oneArrowLevels, buildApplyAndDrop<OptionalArrow, andThenRight<OptionalArrow>>},
    {"OptionalFirst", adaptedLevels, buildApplyAndDrop<OptionalArrow, onFirst<OptionalArrow>>},
    {"OptionalSecond", adaptedLevels, buildApplyAndDrop<OptionalArrow, onSecond<OptionalArrow>>},
    {"OptionalParallelSplit", adaptedLevels, buildApplyAndDrop<OptionalArrow, splitWithPlusOne<OptionalArrow>>},
    {"OptionalFanout", adaptedLevels, buildApplyAndDrop<OptionalArrow, fanoutWithPlusOne<OptionalArrow>>},
    {"OptionalLoop", adaptedLevels, buildApplyAndDrop<OptionalArrow, loopAddingFedBackOne<OptionalArrow>>},
    {"OptionalLeft", adaptedLevels, buildApplyAndDrop<OptionalArrow, onLeft<OptionalArrow>>},
    {"OptionalRight", adaptedLevels, buildApplyAndDrop<OptionalArrow, onRight<OptionalArrow>>},
    {"OptionalChoiceSplit", adaptedLevels, buildApplyAndDrop<OptionalArrow, choiceSplitOfTwins<OptionalArrow>>},
    {"OptionalFanin", adaptedLevels, buildApplyAndDrop<OptionalArrow, faninOfTwins<OptionalArrow>>},
    {"OptionalApp", adaptedLevels, buildApplyAndDrop<OptionalArrow, appOfInner<OptionalArrow>>},
    {"OptionalPlus", adaptedLevels, buildApplyAndDrop<OptionalArrow, plusAfterZero<OptionalArrow>>},
    {"ArrowMonadAndThenLeft", adaptedLevels, buildApplyAndDrop<ThunkArrow, andThenLeft<ThunkArrow>>},
    {"ArrowMonadAndThenRight", adaptedLevels, buildApplyAndDrop<ThunkArrow, andThenRight<ThunkArrow>>},
};

class DeepArrow : public testing::TestWithParam<DeepCase> {};

TEST_P(DeepArrow, NestedDeepIsBuiltAppliedAndDropped) { GetParam().run(GetParam().levels); }

INSTANTIATE_TEST_SUITE_P(Shapes, DeepArrow, testing::ValuesIn(deepCases),
                         [](const testing::TestParamInfo<DeepCase>& info) { return std::string(info.param.testName); });

} // namespace
