// Time and memory of long missions of tasks. A mission is n legs (each outputs a constant
// for one step of 0.01 s, then ends), built in one of four ways; runTask_ of it is started,
// stepped 5 times and dropped:
//
//   TaskChain/then_left/N     m = m.then(leg), n - 1 times
//   TaskChain/then_right/N    m = leg.then(m)
//   TaskChain/bind_left/N     m = m.bind(_ -> leg)
//   TaskChain/bind_right/N    m = leg.bind(_ -> m)
//
// for n = 10^4, 10^5 and 10^6. The time is that of build, run and drop together. Counters,
// each divided by n so that linear growth shows as a flat figure:
//   "ns/leg"            build, run and drop
//   "allocs/leg"        allocations, the block pool's included (AllocationCounter.h)
//   "peak bytes/leg"    heap bytes live after the steps, before the drop, above those
//                       live before the build
//
// Long-running loops of the same legs, one leg per pass: runTask_ of the loop is started,
// stepped n times with its node handed over and its signal function kept (as a caller of
// reactimate keeps it), and dropped:
//
//   TaskLoop/constructor/N    loop = Task(k -> leg.then(loop)(k)), through the constructor
//   TaskLoop/forEver/N        forEver(leg)
//   TaskLoop/then_later/N     loop = leg.then(Task(k -> loop(k)))
//
// for n = 10^5 and 10^6, with the same counters: a loop that runs in flat memory has peak
// bytes per leg near zero.
//
// Each run goes on a thread of its own, whose block pool starts empty and is given back when
// the thread ends: a run's blocks are all new, and the heap bytes count every one of them.
#include "Velm.h"
#include "VelmTask.h"

#include "AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <thread>
#include <utility>

const bool benchsupport::countsLiveBytes = true;

namespace {

using benchsupport::allocations;
using benchsupport::liveBytes;

using velm::SF;
using velm::StepResult;
using velm::Task;
using velm::Unit;

using Mission = Task<double, double, Unit>;

constexpr velm::TimeStep dt = 0.01;

// One leg, shared by every level of a mission (as a controller's loop would share it).
Mission legOf()
{
    return velm::sleepT<double>(dt, 1.0);
}

Mission thenLeft(int n)
{
    const Mission leg = legOf();
    Mission mission = leg;
    for (int i = 1; i < n; ++i)
        mission = mission.then(leg);
    return mission;
}

Mission thenRight(int n)
{
    const Mission leg = legOf();
    Mission mission = leg;
    for (int i = 1; i < n; ++i)
        mission = leg.then(mission);
    return mission;
}

Mission bindLeft(int n)
{
    const Mission leg = legOf();
    Mission mission = leg;
    for (int i = 1; i < n; ++i)
        mission = mission.bind([leg](const Unit&) { return leg; });
    return mission;
}

Mission bindRight(int n)
{
    const Mission leg = legOf();
    Mission mission = leg;
    for (int i = 1; i < n; ++i)
        mission = leg.bind([rest = mission](const Unit&) { return rest; });
    return mission;
}

struct Figures {
    double seconds = 0;
    std::size_t allocations = 0;
    std::size_t peakBytes = 0;
};

// Builds a mission with build(), runs it `steps` steps and drops it, on this thread.
template <class Build>
Figures buildRunDrop(Build build, int steps)
{
    Figures figures;
    const std::size_t bytesBefore = liveBytes;
    const std::size_t allocationsBefore = allocations();
    const auto startedAt = std::chrono::steady_clock::now();
    {
        const SF<double, double> sf = velm::runTask_(build());
        StepResult<double, double> r = sf.sfTF(velm::readySample(0.0));
        benchmark::DoNotOptimize(r.output.get());
        for (int step = 0; step < steps; ++step) {
            r = velm::stepHandedOver(std::move(r.node).take(), dt, velm::readySample(0.0));
            benchmark::DoNotOptimize(r.output.get());
        }
        figures.peakBytes = liveBytes - bytesBefore;
        figures.allocations = allocations() - allocationsBefore;
    }
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    return figures;
}

// Runs buildRunDrop(build, steps) on a thread of its own per iteration; the counters are
// divided by the n of the benchmark's argument.
template <class Build>
void measure(benchmark::State& state, Build build, int steps)
{
    const int n = static_cast<int>(state.range(0));
    Figures figures;
    for (auto _ : state) {
        std::thread([&] { figures = buildRunDrop(build, steps); }).join();
        state.SetIterationTime(figures.seconds);
    }
    state.counters["ns/leg"] = figures.seconds * 1e9 / n;
    state.counters["allocs/leg"] = static_cast<double>(figures.allocations) / n;
    state.counters["peak bytes/leg"] = static_cast<double>(figures.peakBytes) / n;
}

void TaskChain(benchmark::State& state, Mission (*build)(int))
{
    const int n = static_cast<int>(state.range(0));
    measure(state, [build, n] { return build(n); }, 5);
}

// The leg of the loops, made once.
const Mission& loopLeg()
{
    static const Mission leg = legOf();
    return leg;
}

Mission constructedLoop()
{
    return Mission([](const Mission::Continuation& k) { return loopLeg().then(constructedLoop())(k); });
}

Mission forEverLoop()
{
    return velm::forEver(loopLeg());
}

Mission thenLaterLoop()
{
    return loopLeg().then(Mission([](const Mission::Continuation& k) { return thenLaterLoop()(k); }));
}

void TaskLoop(benchmark::State& state, Mission (*loop)())
{
    measure(state, loop, static_cast<int>(state.range(0)));
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(10000)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void loopSizes(benchmark::internal::Benchmark* b)
{
    b->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(TaskChain, then_left, thenLeft)->Apply(sizes);
BENCHMARK_CAPTURE(TaskChain, then_right, thenRight)->Apply(sizes);
BENCHMARK_CAPTURE(TaskChain, bind_left, bindLeft)->Apply(sizes);
BENCHMARK_CAPTURE(TaskChain, bind_right, bindRight)->Apply(sizes);
BENCHMARK_CAPTURE(TaskLoop, constructor, constructedLoop)->Apply(loopSizes);
BENCHMARK_CAPTURE(TaskLoop, forEver, forEverLoop)->Apply(loopSizes);
BENCHMARK_CAPTURE(TaskLoop, then_later, thenLaterLoop)->Apply(loopSizes);

} // namespace

BENCHMARK_MAIN();
