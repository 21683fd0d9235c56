// Time, allocations and memory of the signal-function core.
//
//   ArrChain100       100 `arr` composed with andThen: from sample 1 on one pure node
//   GeneralNetwork100 100 small stateful nodes composed with andThen and fanout; the
//                     caller keeps a handle to each node it steps
//   GeneralNetwork100HandedOver  the same, the caller letting go of each node with its step
//   ReactimateNetwork reactimate over 10^6 samples of that network: live heap bytes after
//                     10^5 and after 10^6 samples
//   UnreadLoop        a running sum (loop with iPre) whose output nobody reads, 10^6 steps
//                     at dt 0.001: resident memory after 2.5 10^5, 5 10^5 and 10^6 steps
// Every allocation of this program is counted (AllocationCounter.h); the counters
// report allocations per step and live heap bytes.
#include "ArrowSF.h"
#include "Velm.h"
#include "VelmShorthands.h"

#include "AllocationCounter.h"
#include "ResidentMemory.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>
#include <optional>
#include <utility>

const bool benchsupport::countsLiveBytes = true;

namespace {

using benchsupport::allocations;
using benchsupport::liveBytes;
using benchsupport::residentKiB;

using velm::Sample;
using velm::SF;
using velm::SFNodePtr;
using velm::StepResult;
using velm::TimeStep;
using Pair = std::pair<double, double>;

constexpr TimeStep dt = 0.01;

// A small stateful node: a leaky running sum of its input, s' = 0.5 s + x.
class Accumulate final : public velm::SFTIVar<double, double> {
public:
    explicit Accumulate(double sum) : sum_(sum) {}

    StepResult<double, double> sfTFStep(TimeStep, const Sample<double>& x) const override
    {
        const double next = 0.5 * sum_ + x.get();
        return {SFNodePtr<double, double>(velm::makeRef<const Accumulate>(next)), next};
    }

    static SF<double, double> sf()
    {
        return SF<double, double>([](const Sample<double>& x) {
            return StepResult<double, double>{SFNodePtr<double, double>(velm::makeRef<const Accumulate>(x.get())), x};
        });
    }

private:
    double sum_;
};

// The same on a pair: s' = 0.5 s + 0.25 (a + b).
class Combine final : public velm::SFTIVar<Pair, double> {
public:
    explicit Combine(double sum) : sum_(sum) {}

    StepResult<Pair, double> sfTFStep(TimeStep, const Sample<Pair>& p) const override
    {
        const double next = 0.5 * sum_ + 0.25 * (p.first.get() + p.second.get());
        return {SFNodePtr<Pair, double>(velm::makeRef<const Combine>(next)), next};
    }

    static SF<Pair, double> sf()
    {
        return SF<Pair, double>([](const Sample<Pair>& p) {
            return StepResult<Pair, double>{SFNodePtr<Pair, double>(velm::makeRef<const Combine>(0.0)), p.first};
        });
    }

private:
    double sum_;
};

// 100 stateful nodes: one Accumulate, then 33 stages of (Accumulate &&& Accumulate) >>> Combine.
// The combinators add 99 general nodes of their own (33 fan-outs, 66 compositions).
constexpr int statefulNodes = 100;
constexpr int combinatorNodes = 99;

SF<double, double> network()
{
    SF<double, double> net = Accumulate::sf();
    for (int stage = 0; stage < 33; ++stage)
        net = velm::andThen(net, velm::andThen(velm::fanout(Accumulate::sf(), Accumulate::sf()), Combine::sf()));
    return net;
}

void ArrChain100(benchmark::State& state)
{
    SF<int, int> chain = velm::arr([](int x) { return x + 1; });
    for (int i = 1; i < 100; ++i)
        chain = velm::andThen(chain, velm::arr([](int x) { return x ^ 1; }));
    const StepResult<int, int> start = chain.sfTF(1);
    const SFNodePtr<int, int> node = start.node.get();
    const std::size_t before = allocations();
    int input = 0;
    for (auto _ : state) {
        StepResult<int, int> r = node->sfTFStep(dt, ++input);
        benchmark::DoNotOptimize(r.output.get());
    }
    state.counters["allocs/step"] = static_cast<double>(allocations() - before) / static_cast<double>(state.iterations());
    state.counters["pure"] = node->tag() == velm::SFNodeTag::SFArr ? 1 : 0;
}
BENCHMARK(ArrChain100)->Iterations(1000000);

void countNetworkAllocations(benchmark::State& state, std::size_t before)
{
    const double perStep = static_cast<double>(allocations() - before) / static_cast<double>(state.iterations());
    state.counters["allocs/step"] = perStep;
    state.counters["allocs/general node"] = perStep / (statefulNodes + combinatorNodes);
}

// The caller keeps a handle to every node it steps, so every node builds its successor.
void GeneralNetwork100(benchmark::State& state)
{
    StepResult<double, double> r = network().sfTF(1.0);
    SFNodePtr<double, double> node = r.node.get();
    const std::size_t before = allocations();
    double input = 0.0;
    for (auto _ : state) {
        input = input < 1.0 ? input + 0.001 : 0.0;
        r = node->sfTFStep(dt, input);
        node = r.node.get();
        benchmark::DoNotOptimize(r.output.get());
    }
    countNetworkAllocations(state, before);
}
BENCHMARK(GeneralNetwork100);

// The caller lets go of each node with its step, as reactimate does: the combinators step
// in place; the stateful nodes of this file still make their successors.
void GeneralNetwork100HandedOver(benchmark::State& state)
{
    StepResult<double, double> r = network().sfTF(1.0);
    const std::size_t before = allocations();
    double input = 0.0;
    for (auto _ : state) {
        input = input < 1.0 ? input + 0.001 : 0.0;
        r = velm::stepHandedOver(std::move(r.node).take(), dt, input);
        benchmark::DoNotOptimize(r.output.get());
    }
    countNetworkAllocations(state, before);
}
BENCHMARK(GeneralNetwork100HandedOver);

void ReactimateNetwork(benchmark::State& state)
{
    for (auto _ : state) {
        std::size_t samples = 0;
        std::size_t liveAt1e5 = 0;
        std::size_t liveAt1e6 = 0;
        double sum = 0.0;
        velm::reactimate([] { return 0.5; },
                         [&](bool) {
                             return std::pair<TimeStep, std::optional<double>>{
                                 dt, samples % 2 == 0 ? std::optional<double>(0.25) : std::nullopt};
                         },
                         [&](bool, double output) {
                             sum += output;
                             ++samples;
                             if (samples == 100000)
                                 liveAt1e5 = liveBytes;
                             if (samples == 1000000)
                                 liveAt1e6 = liveBytes;
                             return samples == 1000000;
                         },
                         network());
        benchmark::DoNotOptimize(sum);
        state.counters["live bytes at 1e5"] = static_cast<double>(liveAt1e5);
        state.counters["live bytes at 1e6"] = static_cast<double>(liveAt1e6);
        state.counters["growth bytes"] = static_cast<double>(liveAt1e6) - static_cast<double>(liveAt1e5);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["maxrss KiB"] = static_cast<double>(usage.ru_maxrss);
}
BENCHMARK(ReactimateNetwork)->Iterations(1)->Unit(benchmark::kMillisecond);

void UnreadLoop(benchmark::State& state)
{
    const SF<double, double> sum = velm::loop(velm::andThen(
        velm::arr([](const Pair& p) { return p.first + p.second; }), velm::fanout(velm::identity<double>(), velm::iPre(0.0))));
    const SF<double, int> ignored = velm::andThen(sum, velm::lift0<velm::SFArrow, double>(7));
    for (auto _ : state) {
        StepResult<double, int> r = ignored.sfTF(1.0);
        for (int n = 1; n <= 1000000; ++n) {
            r = r.node.get()->sfTFStep(0.001, 1.0);
            if (n == 250000)
                state.counters["rss KiB at 2.5e5"] = residentKiB();
            if (n == 500000)
                state.counters["rss KiB at 5e5"] = residentKiB();
        }
        state.counters["rss KiB at 1e6"] = residentKiB();
        benchmark::DoNotOptimize(r.output.get());
    }
}
BENCHMARK(UnreadLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
