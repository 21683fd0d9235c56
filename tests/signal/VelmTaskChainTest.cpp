// Long chains of tasks: a mission of a million legs, built with then or bind nested either
// way, is built, run and dropped on the default stack; chains of tasks that all end within
// one sample, and loops that go round many times within one, are resolved; and `then`
// builds its second task once, when the first ends, for every end of the first.
#include "TaskTestSupport.h"
#include "FailureMessage.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using testsupport::messageOf;
using velm::SF;
using velm::StepResult;
using velm::Task;
using velm::Unit;

using velm::returnValue;
using velm::sleepT;

using Mission = Task<double, double, Unit>;

// Legs of a mission, and tasks of a chain that ends within one sample. Found by plain
// recursion, a mission of 50,000 legs nested to the left, or a chain of 50,000 tasks that
// end at once, overflows the default 8 MB stack. The sanitizer builds, several times
// slower, run smaller ones, which overflow it there as well.
#if VELM_SANITIZED
constexpr int legs = 100000;
constexpr int links = 30000;
#else
constexpr int legs = 1000000;
constexpr int links = 100000;
#endif

constexpr velm::TimeStep dt = 0.01;

// Leg i of a mission: outputs 1 (even i) or 2 (odd i) for one step of dt, then ends.
Mission leg(int i)
{
    static const Mission even = sleepT<double>(dt, 1.0);
    static const Mission odd = sleepT<double>(dt, 2.0);
    return i % 2 == 0 ? even : odd;
}

// The first outputs of runTask_(mission): its start and `steps` steps of dt.
std::vector<double> firstOutputs(const Mission& mission, int steps)
{
    const SF<double, double> sf = velm::runTask_(mission);
    StepResult<double, double> r = sf.sfTF(velm::readySample(0.0));
    std::vector<double> outputs{r.output.get()};
    for (int n = 0; n < steps; ++n) {
        r = velm::stepHandedOver(std::move(r.node).take(), dt, velm::readySample(0.0));
        outputs.push_back(r.output.get());
    }
    return outputs;
}

// Legs 0, 1, ..., n - 1 in this order, each step of the chain made as the row says.
Mission thenNestedLeft(int n)
{
    Mission mission = leg(0);
    for (int i = 1; i < n; ++i)
        mission = mission.then(leg(i));
    return mission;
}

Mission thenNestedRight(int n)
{
    Mission mission = leg(n - 1);
    for (int i = n - 2; i >= 0; --i)
        mission = leg(i).then(mission);
    return mission;
}

Mission bindNestedLeft(int n)
{
    Mission mission = leg(0);
    for (int i = 1; i < n; ++i)
        mission = mission.bind([next = leg(i)](const Unit&) { return next; });
    return mission;
}

Mission bindNestedRight(int n)
{
    Mission mission = leg(n - 1);
    for (int i = n - 2; i >= 0; --i)
        mission = leg(i).bind([rest = mission](const Unit&) { return rest; });
    return mission;
}

TEST(VelmTaskChain, AMissionOfAMillionLegsRunsAndIsDroppedWhicheverWayItIsNested)
{
    struct Way {
        const char* what;
        Mission (*build)(int);
    };
    const Way ways[] = {
        {"m = m.then(leg)", thenNestedLeft},
        {"m = leg.then(m)", thenNestedRight},
        {"m = m.bind(_ -> leg)", bindNestedLeft},
        {"m = leg.bind(_ -> m)", bindNestedRight},
    };
    for (const auto& way : ways) {
        // Each step ends a leg and starts the next at that same sample.
        EXPECT_EQ(firstOutputs(way.build(legs), 5), (std::vector<double>{1, 2, 1, 2, 1, 2})) << way.what;
    }
}

// Chains whose every task ends at the sample at which it starts, and loops whose body does:
// the whole chain is resolved within sample 0, then the task after it outputs its value.
Mission thenReturnsLeft(int n)
{
    Mission chain = returnValue<double, double>(Unit{});
    for (int i = 1; i < n; ++i)
        chain = chain.then(returnValue<double, double>(Unit{}));
    return chain.then(velm::constT<double, Unit>(7.0));
}

Mission thenReturnsRight(int n)
{
    Mission chain = velm::constT<double, Unit>(7.0);
    for (int i = 0; i < n; ++i)
        chain = returnValue<double, double>(Unit{}).then(chain);
    return chain;
}

// Counts up to n through n binds; the count is the output.
Mission countingBinds(int n)
{
    Task<double, double, int> count = returnValue<double, double>(0);
    for (int i = 0; i < n; ++i)
        count = count.bind([](int c) { return returnValue<double, double>(c + 1); });
    return count.bind([](int c) { return velm::constT<double, Unit>(static_cast<double>(c)); });
}

// A task made from a plain function that hands its result on at once.
Mission endsAtOnce()
{
    return Mission([](const Mission::Continuation& k) { return k(Unit{}); });
}

Mission plainFunctionsThen(int n)
{
    Mission chain = endsAtOnce();
    for (int i = 1; i < n; ++i)
        chain = chain.then(endsAtOnce());
    return chain.then(velm::constT<double, Unit>(7.0));
}

Mission forLoopOfReturns(int n)
{
    const auto body = returnValue<double, double>(Unit{});
    return velm::forLoop(0, [](int i) { return i + 1; }, [n](int i) { return i < n; }, body)
        .then(velm::constT<double, Unit>(7.0));
}

// The predicate counts the rounds: each ends at once, with the same result.
Mission repeatUntilRounds(int n)
{
    const auto rounds = std::make_shared<int>(0);
    return velm::repeatUntil(returnValue<double, double>(Unit{}), [rounds, n](const Unit&) { return ++*rounds >= n; })
        .then(velm::constT<double, Unit>(7.0));
}

Mission forAllOfReturns(int n)
{
    return velm::forAll(std::vector<int>(static_cast<std::size_t>(n), 0),
                        [](int) { return returnValue<double, double>(Unit{}); })
        .then(velm::constT<double, Unit>(7.0));
}

TEST(VelmTaskChain, ChainsAndLoopsThatEndWithinOneSampleAreResolvedAtOnce)
{
    struct Chain {
        const char* what;
        Mission (*build)(int);
        double output;
    };
    const Chain chains[] = {
        {"return then return then ...", thenReturnsLeft, 7.0},
        {"return then (return then (...))", thenReturnsRight, 7.0},
        {"return 0 >>= (+1) >>= (+1) ...: the count", countingBinds, static_cast<double>(links)},
        {"plain functions that call k at once, then ...", plainFunctionsThen, 7.0},
        {"forLoop with a body that ends at once", forLoopOfReturns, 7.0},
        {"repeatUntil of a task that ends at once", repeatUntilRounds, 7.0},
        {"forAll of tasks that end at once", forAllOfReturns, 7.0},
    };
    for (const auto& chain : chains)
        EXPECT_EQ(firstOutputs(chain.build(links), 2), std::vector<double>(3, chain.output)) << chain.what;
}

// The second task of `then`, made from a plain function that counts its builds.
struct CountedBuilds {
    int builds = 0;

    Mission task(bool fails)
    {
        return Mission([this, fails](const Mission::Continuation& k) {
            ++builds;
            if (fails)
                velm::usrErr("Mission", "next", "No way on.");
            return velm::constT<double, Unit>(3.0)(k);
        });
    }
};

TEST(VelmTaskChain, ThenBuildsItsSecondTaskWhenTheFirstEndsOnceForAllItsEnds)
{
    CountedBuilds next;
    const SF<double, double> sf = velm::runTask_(sleepT<double>(2 * dt, 1.0).then(next.task(false)));
    for (int run = 0; run < 2; ++run) {
        StepResult<double, double> r = sf.sfTF(velm::readySample(0.0));
        r = r.node.get()->sfTFStep(dt, velm::readySample(0.0));
        EXPECT_EQ(r.output.get(), 1.0) << run;
        EXPECT_EQ(next.builds, run) << "built before the first task ended, run " << run;
        r = r.node.get()->sfTFStep(dt, velm::readySample(0.0));
        EXPECT_EQ(r.output.get(), 3.0) << run;
        EXPECT_EQ(next.builds, 1) << run;
    }

    // A build that stops is not tried again: every later end stops with its message.
    CountedBuilds failing;
    const SF<double, double> stopping = velm::runTask_(sleepT<double>(dt, 1.0).then(failing.task(true)));
    for (int run = 0; run < 2; ++run) {
        const StepResult<double, double> r = stopping.sfTF(velm::readySample(0.0));
        EXPECT_EQ(messageOf([&] { (void)r.node.get()->sfTFStep(dt, velm::readySample(0.0)); }),
                  "Mission.next: No way on.")
            << run;
    }
    EXPECT_EQ(failing.builds, 1);
}

}  // namespace
