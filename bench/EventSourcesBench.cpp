// Memory and time of the event sources: a `repeatedly` 0.05 driving `hold`.
//
//   RepeatedlyHold   reactimate over 10^6 samples of 0.01 s of
//                    (repeatedly 0.05 &&& localTime) >>> tag the tick with the time >>> hold
//                    so that hold switches to a new value every fifth sample: live heap
//                    bytes after 10^5 and after 10^6 samples (constant memory: no growth),
//                    allocations per sample
//   HoldStep         one step of a hold that sees no event: allocations per step
// Every allocation of this program is counted (AllocationCounter.h).
#include "VelmBasic.h"
#include "VelmComposition.h"
#include "VelmEventSources.h"
#include "VelmReactimate.h"

#include "AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <optional>
#include <utility>

const bool benchsupport::countsLiveBytes = true;

namespace {

using benchsupport::allocations;
using benchsupport::liveBytes;

using velm::Event;
using velm::SF;
using velm::TimeStep;
using velm::Unit;

constexpr TimeStep dt = 0.01;
constexpr std::size_t samples = 1000000;

// The time of the latest 20 Hz tick, held between ticks.
SF<int, double> tickTimeHeld()
{
    const auto tickAndTime = velm::fanout(velm::repeatedly<int>(0.05, Unit{}), velm::localTime<int>());
    const auto tagged =
        velm::arr([](const std::pair<Event<Unit>, double>& et) { return velm::tag(et.first, et.second); });
    return velm::andThen(velm::andThen(tickAndTime, tagged), velm::hold(-1.0));
}

void RepeatedlyHold(benchmark::State& state)
{
    for (auto _ : state) {
        std::size_t done = 0;
        std::size_t liveAt1e5 = 0;
        std::size_t liveAt1e6 = 0;
        std::size_t allocationsAtStart = allocations();
        double sum = 0.0;
        velm::reactimate([] { return 0; },
                         [](bool) { return std::pair<TimeStep, std::optional<int>>{dt, std::nullopt}; },
                         [&](bool, double held) {
                             sum += held;
                             ++done;
                             if (done == samples / 10)
                                 liveAt1e5 = liveBytes;
                             if (done == samples)
                                 liveAt1e6 = liveBytes;
                             return done == samples;
                         },
                         tickTimeHeld());
        benchmark::DoNotOptimize(sum);
        state.counters["live bytes at 1e5"] = static_cast<double>(liveAt1e5);
        state.counters["live bytes at 1e6"] = static_cast<double>(liveAt1e6);
        state.counters["growth bytes"] = static_cast<double>(liveAt1e6) - static_cast<double>(liveAt1e5);
        state.counters["allocs/sample"] =
            static_cast<double>(allocations() - allocationsAtStart) / static_cast<double>(samples);
        state.counters["s/sample"] = benchmark::Counter(static_cast<double>(samples),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["maxrss KiB"] = static_cast<double>(usage.ru_maxrss);
}
BENCHMARK(RepeatedlyHold)->Iterations(1)->Unit(benchmark::kMillisecond);

void HoldStep(benchmark::State& state)
{
    const auto start = velm::hold(0).sfTF(Event(1));
    const auto node = start.node.get()->sfTFStep(dt, Event<int>(velm::NoEvent)).node.get();
    const velm::Sample<Event<int>> noEvent = Event<int>(velm::NoEvent);
    const std::size_t before = allocations();
    for (auto _ : state) {
        auto r = node->sfTFStep(dt, noEvent);
        benchmark::DoNotOptimize(r.output.get());
    }
    state.counters["allocs/step"] = static_cast<double>(allocations() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(HoldStep);

} // namespace

BENCHMARK_MAIN();
