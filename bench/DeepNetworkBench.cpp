// Time and memory of deep networks, whose recursion outgrows the stack it starts on and goes
// on on the caller's thread's own stack segments.
//
//   DeepSwitchedChain/200000/1000  a chain of 200,000 composed delays inside a switch that
//                     never fires, under reactimate for 10^3 steps: resident memory after
//                     the start and after 10 and 10^3 steps, time and allocations per step
//   DeepChainStartAndStep/1000000  a chain of 10^6 composed delays started and stepped
//                     twice, the caller keeping each node
// Both chains begin with a function that counts its calls on another thread than the
// caller's ("calls off thread"); "most threads" is the most entries of /proc/self/task seen
// during the run. Every allocation of this program is counted (AllocationCounter.h).
#include "Velm.h"

#include "AllocationCounter.h"
#include "ResidentMemory.h"

#include <benchmark/benchmark.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

const bool benchsupport::countsLiveBytes = false;

namespace {

using benchsupport::allocations;
using benchsupport::residentKiB;

using velm::SF;
using velm::StepResult;
using velm::TimeStep;

constexpr TimeStep dt = 0.01;

// The entries of /proc/self/task, read without operator new (which would count as the
// network's allocations).
int threadsOfThisProcess()
{
    DIR* const tasks = opendir("/proc/self/task");
    int threads = 0;
    while (const dirent* entry = readdir(tasks))
        threads += entry->d_name[0] != '.' ? 1 : 0;
    closedir(tasks);
    return threads;
}

// What the function at the bottom of a chain saw.
struct Watch {
    std::thread::id caller = std::this_thread::get_id();
    int callsOffThread = 0;
    int mostThreads = 0;

    void look()
    {
        callsOffThread += std::this_thread::get_id() != caller ? 1 : 0;
        mostThreads = std::max(mostThreads, threadsOfThisProcess());
    }
};

// `depth` composed nodes: the watching function, then delays.
SF<double, double> watchedChain(int depth, Watch& watch)
{
    SF<double, double> chain = velm::arr([&watch](double x) {
        watch.look();
        return x;
    });
    for (int level = 1; level < depth; ++level)
        chain = velm::andThen(chain, velm::iPre(0.0));
    return chain;
}

void reportWatch(benchmark::State& state, const Watch& watch)
{
    state.counters["calls off thread"] = watch.callsOffThread;
    state.counters["most threads"] = watch.mostThreads;
}

void DeepSwitchedChain(benchmark::State& state)
{
    const int steps = static_cast<int>(state.range(1));
    Watch watch;
    const SF<double, double> switched =
        velm::switchSF(velm::fanout(watchedChain(static_cast<int>(state.range(0)), watch), velm::never<double, velm::Unit>()),
                       [](velm::Unit) { return velm::constant<double>(0.0); });
    for (auto _ : state) {
        int sample = 0;
        std::size_t allocationsAtStart = 0;
        std::chrono::steady_clock::time_point startedAt;
        velm::reactimate([] { return 1.0; },
                         [](bool) { return std::pair<TimeStep, std::optional<double>>{dt, 2.0}; },
                         [&](bool, double) {
                             if (sample == 0) {
                                 state.counters["rss KiB after start"] = residentKiB();
                                 allocationsAtStart = allocations();
                                 startedAt = std::chrono::steady_clock::now();
                             }
                             if (sample == 10)
                                 state.counters["rss KiB after 10 steps"] = residentKiB();
                             return ++sample > steps;
                         },
                         switched);
        const std::chrono::duration<double, std::micro> stepping = std::chrono::steady_clock::now() - startedAt;
        state.counters["rss KiB at the end"] = residentKiB();
        state.counters["us/step"] = stepping.count() / steps;
        state.counters["allocs/step"] = static_cast<double>(allocations() - allocationsAtStart) / steps;
    }
    reportWatch(state, watch);
}
BENCHMARK(DeepSwitchedChain)->Args({200000, 1000})->Iterations(1)->Unit(benchmark::kMillisecond);

void DeepChainStartAndStep(benchmark::State& state)
{
    Watch watch;
    const SF<double, double> chain = watchedChain(static_cast<int>(state.range(0)), watch);
    for (auto _ : state) {
        StepResult<double, double> r = chain.sfTF(1.0);
        for (double input : {2.0, 3.0}) {
            r = r.node.get()->sfTFStep(dt, input);
            benchmark::DoNotOptimize(r.output.get());
        }
    }
    reportWatch(state, watch);
}
BENCHMARK(DeepChainStartAndStep)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
