// Time and memory of networks that one thread makes and another one runs.
//
//   HandedToWorker/200000   a builder thread (the benchmark's own) makes and starts 200,000
//                           small networks and hands each to a worker thread, which steps it
//                           three times and drops it
//   SteppedOnBuilder/200000 the same networks stepped and dropped on the builder thread
// A network is ten delays in a chain beside one more delay, summed (about 30 objects).
// Counters: us/network (wall time per network), resident memory before the first network
// and after the last, and their difference.
#include "Velm.h"

#include "ResidentMemory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {

using benchsupport::residentKiB;

using velm::SF;
using velm::SFNodePtr;
using velm::StepResult;
using Node = SFNodePtr<double, double>;

constexpr velm::TimeStep dt = 0.01;

SF<double, double> network()
{
    SF<double, double> chain = velm::iPre(0.0);
    for (int n = 1; n < 10; ++n)
        chain = velm::andThen(chain, velm::iPre(0.0));
    return velm::andThen(velm::fanout(chain, velm::iPre(0.0)),
                         velm::arr([](const std::pair<double, double>& p) { return p.first + p.second; }));
}

// Started networks on their way from the builder to the worker, at most 64 at a time; an
// empty node ends the run.
class HandOver {
public:
    void put(Node node)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return waiting_.size() < 64; });
        waiting_.push_back(std::move(node));
        changed_.notify_all();
    }

    Node take()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !waiting_.empty(); });
        Node node = std::move(waiting_.front());
        waiting_.pop_front();
        changed_.notify_all();
        return node;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Node> waiting_;
};

// Steps a started network three times, dropping each node with its step; returns the last output.
double runToEnd(Node node)
{
    StepResult<double, double> r = velm::stepHandedOver(std::move(node), dt, 2.0);
    r = velm::stepHandedOver(std::move(r.node).take(), dt, 3.0);
    r = velm::stepHandedOver(std::move(r.node).take(), dt, 4.0);
    return r.output.get();
}

Node started() { return network().sfTF(1.0).node.get(); }

// Runs `run(networks)`, timed, and reports the counters.
template <class Run>
void measure(benchmark::State& state, Run run)
{
    const auto networks = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        const double before = residentKiB();
        const auto start = std::chrono::steady_clock::now();
        run(networks);
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        const double after = residentKiB();
        state.counters["us/network"] = took.count() / static_cast<double>(networks);
        state.counters["rss KiB before"] = before;
        state.counters["rss KiB after"] = after;
        state.counters["rss growth KiB"] = after - before;
    }
}

void HandedToWorker(benchmark::State& state)
{
    measure(state, [](std::size_t networks) {
        HandOver handOver;
        double sum = 0.0;
        std::thread worker([&] {
            while (Node node = handOver.take())
                sum += runToEnd(std::move(node));
        });
        for (std::size_t n = 0; n < networks; ++n)
            handOver.put(started());
        handOver.put(nullptr);
        worker.join();
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(HandedToWorker)->Arg(200000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void SteppedOnBuilder(benchmark::State& state)
{
    measure(state, [](std::size_t networks) {
        double sum = 0.0;
        for (std::size_t n = 0; n < networks; ++n)
            sum += runToEnd(started());
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(SteppedOnBuilder)->Arg(200000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
