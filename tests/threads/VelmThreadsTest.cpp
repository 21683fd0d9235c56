// Networks on several threads at once. Each thread builds and runs networks of its own;
// what they have in common are the library's process-wide shared values (`identity`, the
// event sources' `sfNever`, `pre`'s error value, `merge`'s conflict, ...), which every
// thread copies handles to at every step. Run under ThreadSanitizer (tools/test's
// build-tsan), a count that such a copy writes shows up as a data race.
#include "VelmDerived.h"
#include "VelmInternals.h"
#include "VelmTask.h"

#include "Velm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using velm::Event;
using velm::NoEvent;
using velm::SF;
using velm::Sample;
using velm::StepResult;

// The outputs of a run, one text per sample.
using Trace = std::vector<std::string>;

// True when reading the sample would stop, told without reading it: a stop's unwinding
// takes a lock, and a lock taken between two threads' accesses hides their race.
template <class R>
bool stops(const R& sample)
{
    if constexpr (velm::detail::isCell<R>)
        return sample.isFailed();
    else
        return stops(sample.first) || stops(sample.second);
}

// The text of an output sample, or "stop" for one that stops when read.
template <class B>
std::string textOf(const Sample<B>& output)
{
    return stops(output) ? "stop" : velm::show(velm::readSample(output));
}

// Runs sf on the inputs 0, 1, 2, ... with time steps of 0.1 s.
template <class B>
Trace traceOf(const SF<int, B>& sf, int samples)
{
    Trace trace;
    StepResult<int, B> r = sf.sfTF(0);
    trace.push_back(textOf<B>(r.output));
    for (int n = 1; n < samples; ++n) {
        r = r.node.get()->sfTFStep(0.1, n);
        trace.push_back(textOf<B>(r.output));
    }
    return trace;
}

// An event with payload n at every third sample.
Event<int> everyThird(int n) { return n % 3 == 1 ? Event<int>(n) : Event<int>(NoEvent); }

using Members = std::vector<SF<int, int>>;
using MembersInput = velm::RPSwitchInput<int, Members>;

// A network that uses one or more shared values, built afresh by each run.
struct Network {
    const char* what;
    std::function<Trace(int samples)> run;
};

const Network networks[] = {
    {"identity >>> iPre 0",
     [](int samples) { return traceOf(velm::andThen(velm::identity<int>(), velm::iPre(0)), samples); }},
    {"fby (pre)", [](int samples) { return traceOf(velm::fby<int, int>(-1, velm::identity<int>()), samples); }},
    {"integral &&& derivative",
     [](int samples) {
         const auto x = velm::arr([](int n) { return 0.5 * n; });
         return traceOf(velm::andThen(x, velm::fanout(velm::integral<double>(), velm::derivative<double>())), samples);
     }},
    {"localTime", [](int samples) { return traceOf(velm::localTime<int>(), samples); }},
    {"impulseIntegral",
     [](int samples) {
         const auto in = velm::arr([](int n) {
             return std::pair<double, Event<double>>(1.0, velm::fmap([](int k) { return 0.5 * k; }, everyThird(n)));
         });
         return traceOf(velm::andThen(in, velm::impulseIntegral<double>()), samples);
     }},
    {"notYet &&& once &&& hold",
     [](int samples) {
         const auto events = velm::arr(everyThird);
         return traceOf(velm::andThen(events, velm::fanout(velm::fanout(velm::notYet<int>(), velm::once<int>()),
                                                           velm::hold(0))),
                        samples);
     }},
    {"never &&& now &&& after",
     [](int samples) {
         return traceOf(velm::fanout(velm::never<int, int>(), velm::fanout(velm::now<int>(1), velm::after<int>(0.25, 2))),
                        samples);
     }},
    {"edge *** edgeJust",
     [](int samples) {
         const auto in = velm::arr([](int n) {
             return std::pair<bool, std::optional<int>>(n % 4 < 2, n % 3 == 0 ? std::optional<int>(n) : std::nullopt);
         });
         const auto rising = velm::andThen(velm::edge(), velm::arr([](const Event<velm::Unit>& e) { return isEvent(e); }));
         return traceOf(velm::andThen(in, velm::parallelSplit(rising, velm::edgeJust<int>())), samples);
     }},
    {"snap &&& snapAfter",
     [](int samples) { return traceOf(velm::fanout(velm::snap<int>(), velm::snapAfter<int>(0.3)), samples); }},
    {"merge of simultaneous events",
     [](int samples) {
         // The conflict's payload stops when read (see stops), so it is not read here.
         const auto merged = [](int n) { return isEvent(velm::merge(everyThird(n), everyThird(n + 3))); };
         return traceOf(velm::arr(merged), samples);
     }},
    {"rpSwitchB adding a member",
     [](int samples) {
         const velm::CollectionChange<Members> adding = [](const Members& ms) {
             Members changed = ms;
             changed.push_back(velm::iPre(100));
             return changed;
         };
         const auto in = velm::arr([adding](int n) {
             return MembersInput(n, n % 5 == 2 ? Event(adding) : Event<velm::CollectionChange<Members>>(NoEvent));
         });
         return traceOf(velm::andThen(in, velm::rpSwitchB(Members{velm::identity<int>()})), samples);
     }},
    {"runTask_ of sleepT", [](int samples) { return traceOf(velm::runTask_(velm::sleepT<int>(0.25, 7)), samples); }},
    {"8,000 delays, deeper than a thread's stack budget: each thread's own stack segments",
     [](int samples) {
         SF<int, int> chain = velm::identity<int>();
         for (int level = 1; level < 8000; ++level)
             chain = velm::andThen(chain, velm::iPre(level % 7));
         return traceOf(chain, std::min(samples, 5));
     }},
};

// Under the sanitizers a run costs far more; a few rounds still overlap the threads.
#if VELM_SANITIZED
constexpr int rounds = 10;
#else
constexpr int rounds = 200;
#endif
constexpr int samples = 30;
constexpr std::size_t threads = 4;

TEST(VelmThreads, SeparateNetworksRunOnSeparateThreadsAtOnce)
{
    std::vector<Trace> expected;
    for (const Network& network : networks)
        expected.push_back(network.run(samples));

    // mismatches[t][i]: the rounds in which thread t's run of network i gave other outputs.
    std::vector<std::vector<int>> mismatches(threads, std::vector<int>(std::size(networks), 0));
    std::latch start(threads);
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < rounds; ++round) {
                for (std::size_t i = 0; i < std::size(networks); ++i)
                    mismatches[t][i] += networks[i].run(samples) != expected[i];
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();

    for (std::size_t t = 0; t < threads; ++t) {
        for (std::size_t i = 0; i < std::size(networks); ++i)
            EXPECT_EQ(mismatches[t][i], 0) << networks[i].what << " on thread " << t;
    }
}

} // namespace
