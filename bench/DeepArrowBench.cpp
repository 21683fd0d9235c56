// Time and memory of plain functions and Kleisli computations composed deep, and the cost
// of a plain function in ordinary use.
//
//   FunctionChain/n  n plain functions composed with andThen, each adding one: built,
//                    applied to 0 twice, dropped; ns per level of each phase, allocations
//                    per level while building, resident memory after the first
//                    application (its recursion's stack segments included)
//   KleisliChain/n   the same with Kleisli computations over ArrowMonad of plain functions,
//                    each bind nesting three plain functions
//   ShallowFunction  x -> (x + 1, 2 x) summed (fanout and andThen) applied to one value per
//                    iteration
// Every allocation of this program is counted (AllocationCounter.h).
#include "Arrow.h"

#include "AllocationCounter.h"
#include "ResidentMemory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <utility>
#include <variant>

const bool benchsupport::countsLiveBytes = false;

namespace {

using benchsupport::allocations;
using benchsupport::residentKiB;

using Clock = std::chrono::steady_clock;

double nsPerLevel(Clock::time_point from, Clock::time_point to, int levels)
{
    return std::chrono::duration<double, std::nano>(to - from).count() / levels;
}

// The value of a chain's result, for each kind.
int valueOf(int result) { return result; }

int valueOf(const velm::ArrowMonad<velm::FunctionArrow, int>& result) { return result.arrow()(std::monostate{}); }

template <class K>
void chain(benchmark::State& state)
{
    using A = velm::Arrow<K>;
    const int levels = static_cast<int>(state.range(0));
    const auto plusOne = A::arr([](int x) { return x + 1; });
    for (auto _ : state) {
        const std::size_t allocationsBefore = allocations();
        const Clock::time_point start = Clock::now();
        auto f = plusOne;
        for (int level = 1; level < levels; ++level)
            f = A::andThen(f, plusOne);
        const Clock::time_point built = Clock::now();
        state.counters["allocs/level to build"] = static_cast<double>(allocations() - allocationsBefore) / levels;
        benchmark::DoNotOptimize(valueOf(f(0)));
        const Clock::time_point applied = Clock::now();
        state.counters["rss KiB after apply"] = residentKiB();
        benchmark::DoNotOptimize(valueOf(f(0)));
        const Clock::time_point appliedAgain = Clock::now();
        { const auto dropped = std::move(f); }
        const Clock::time_point droppedAt = Clock::now();
        state.counters["build ns/level"] = nsPerLevel(start, built, levels);
        state.counters["apply ns/level"] = nsPerLevel(built, applied, levels);
        state.counters["apply again ns/level"] = nsPerLevel(applied, appliedAgain, levels);
        state.counters["drop ns/level"] = nsPerLevel(appliedAgain, droppedAt, levels);
    }
}

void FunctionChain(benchmark::State& state) { chain<velm::FunctionArrow>(state); }
BENCHMARK(FunctionChain)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

void KleisliChain(benchmark::State& state) { chain<velm::KleisliArrow<velm::ArrowMonadEffect<velm::FunctionArrow>>>(state); }
BENCHMARK(KleisliChain)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

void ShallowFunction(benchmark::State& state)
{
    using A = velm::Arrow<velm::FunctionArrow>;
    const auto sum = A::andThen(A::fanout(A::arr([](int x) { return x + 1; }), A::arr([](int x) { return 2 * x; })),
                                A::arr([](const std::pair<int, int>& p) { return p.first + p.second; }));
    int x = 0;
    for (auto _ : state) {
        x = sum(x) & 0xffff;
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(ShallowFunction);

} // namespace

BENCHMARK_MAIN();
