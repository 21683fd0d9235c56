// KvHeadless: running a signal function without a window or a clock.
//
// Tests and benchmarks step a world the way the window loop does, through `reactimate`,
// but feed a fixed time step and a constant input, and look at every output sample:
//
//   kv::runFixedStep(world, input, 0.001, 1000, [](std::size_t n, const auto& out) { ... });
//   std::vector<kv::WorldSample> samples = kv::runWorld(kv::simWorldCore<int>(ts, cA, cB), 0.05, 10);
//
// Sample 0 has no time step; each of the samples after it has time step dt. Every output
// is forced completely (velm::force) before it is handed on, as the window loop forces
// its output, so an error value anywhere in it stops the run there.
#pragma once

#include "KvSimulator.h"
#include "VelmForceable.h"
#include "VelmReactimate.h"
#include "VelmSF.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kv {

// Runs sf for `samples` samples (none when 0) on the input a at every sample, with time
// step dt (seconds) after the first; calls onSample(n, output) with the forced output of
// sample n, n = 0, 1, ...
template <class A, class B, class OnSample>
void runFixedStep(const velm::SF<A, B>& sf, A a, velm::TimeStep dt, std::size_t samples, OnSample onSample)
{
    if (samples == 0)
        return;
    std::size_t n = 0;
    velm::reactimate([&a] { return a; },
                     [dt](bool) { return std::pair<velm::TimeStep, std::optional<A>>(dt, std::nullopt); },
                     [&](bool, const B& out) {
                         onSample(n, velm::force(out));
                         return ++n == samples;
                     },
                     sf);
}

// What a world outputs at one sample, taken apart.
struct WorldSample {
    std::vector<Object> objects;                            // robots, balls, obstacles
    std::optional<std::vector<std::string>> consoleLines;  // none when the event does not occur
};

// The world output as a WorldSample.
inline WorldSample worldSample(const WorldOutput& out)
{
    std::optional<std::vector<std::string>> lines;
    if (out.second.occurs())
        lines = out.second.payload().get();
    return {out.first, std::move(lines)};
}

// The first `samples` samples of a world (simWorldCore), with time step dt.
template <class A>
std::vector<WorldSample> runWorld(const velm::SF<A, WorldOutput>& world, velm::TimeStep dt, std::size_t samples)
{
    std::vector<WorldSample> run;
    run.reserve(samples);
    runFixedStep(world, A{}, dt, samples, [&run](std::size_t, const WorldOutput& out) { run.push_back(worldSample(out)); });
    return run;
}

} // namespace kv
