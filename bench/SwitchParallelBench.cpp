// Time and allocations of switches and parallel composition.
//
//   ParIntegral1000     parB over 1,000 members, each `arr` then `integral`, stepped 10^4
//                       times: seconds and allocations per member-step; the caller keeps
//                       a handle to each node it steps
//   ParIntegral1000HandedOver  the same, the caller letting go of each node with its step
//   QuietSwitch/...     switchSF, dSwitch and rSwitch around a pure subordinate whose
//                       event never occurs: allocations per step (none expected)
// Every allocation of this program is counted (AllocationCounter.h).
#include "VelmBasic.h"
#include "VelmParallel.h"
#include "VelmSwitches.h"

#include "AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

const bool benchsupport::countsLiveBytes = false;

namespace {

using benchsupport::allocations;

using velm::Event;
using velm::NoEvent;
using velm::SF;
using velm::SFNodePtr;
using velm::StepResult;
using velm::TimeStep;

constexpr TimeStep dt = 0.01;
constexpr int members = 1000;

// parB over the 1,000 members, started.
StepResult<double, std::vector<double>> startIntegrals()
{
    std::vector<SF<double, double>> sfs;
    for (int i = 0; i < members; ++i) {
        const double gain = 1.0 + 0.001 * i;
        sfs.push_back(velm::andThen(velm::arr([gain](double x) { return gain * x; }), velm::integral<double>()));
    }
    return velm::parB(sfs).sfTF(1.0);
}

void countMemberSteps(benchmark::State& state, std::size_t before)
{
    const double memberSteps = static_cast<double>(state.iterations()) * members;
    state.counters["allocs/member-step"] = static_cast<double>(allocations() - before) / memberSteps;
    state.counters["s/member-step"] =
        benchmark::Counter(members, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The caller keeps a handle to every node it steps, so every node builds its successor.
void ParIntegral1000(benchmark::State& state)
{
    StepResult<double, std::vector<double>> r = startIntegrals();
    SFNodePtr<double, std::vector<double>> node = r.node.get();
    const std::size_t before = allocations();
    double input = 0.0;
    for (auto _ : state) {
        input = input < 1.0 ? input + 0.001 : 0.0;
        r = node->sfTFStep(dt, input);
        node = r.node.get();
        benchmark::DoNotOptimize(r.output.get().back());
    }
    countMemberSteps(state, before);
}
BENCHMARK(ParIntegral1000)->Iterations(10000)->Unit(benchmark::kMicrosecond);

// The caller lets go of each node with its step, as reactimate does: the nodes step in place.
void ParIntegral1000HandedOver(benchmark::State& state)
{
    StepResult<double, std::vector<double>> r = startIntegrals();
    const std::size_t before = allocations();
    double input = 0.0;
    for (auto _ : state) {
        input = input < 1.0 ? input + 0.001 : 0.0;
        r = velm::stepHandedOver(std::move(r.node).take(), dt, input);
        benchmark::DoNotOptimize(r.output.get().back());
    }
    countMemberSteps(state, before);
}
BENCHMARK(ParIntegral1000HandedOver)->Iterations(10000)->Unit(benchmark::kMicrosecond);

using Tagged = std::pair<double, Event<int>>;

// A pure subordinate whose event never occurs.
const auto quiet = velm::arr([](double x) { return Tagged(x + 1.0, NoEvent); });
const auto replacement = [](const int&) { return velm::constant<double>(0.0); };

template <class A>
void stepQuietly(benchmark::State& state, const SF<A, double>& sf, const velm::Sample<A>& input)
{
    StepResult<A, double> r = sf.sfTF(input);
    SFNodePtr<A, double> node = r.node.get();
    const std::size_t before = allocations();
    for (auto _ : state) {
        r = node->sfTFStep(dt, input);
        node = r.node.get();
        benchmark::DoNotOptimize(r.output.get());
    }
    state.counters["allocs/step"] = static_cast<double>(allocations() - before) / static_cast<double>(state.iterations());
}

void QuietSwitch(benchmark::State& state) { stepQuietly<double>(state, velm::switchSF(quiet, replacement), 1.0); }
BENCHMARK(QuietSwitch);

void QuietDSwitch(benchmark::State& state) { stepQuietly<double>(state, velm::dSwitch(quiet, replacement), 1.0); }
BENCHMARK(QuietDSwitch);

void QuietRSwitch(benchmark::State& state)
{
    using Input = velm::RSwitchInput<double, double>;
    const auto pure = velm::arr([](double x) { return x + 1.0; });
    stepQuietly<Input>(state, velm::rSwitch(pure), velm::readySample(Input(1.0, NoEvent)));
}
BENCHMARK(QuietRSwitch);

} // namespace

BENCHMARK_MAIN();
