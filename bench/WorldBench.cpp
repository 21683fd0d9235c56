// Speed and memory of the world simulation, stepped as the window loop steps it
// (dt = 0.001 s unless noted, every output forced).
//
//   SoccerWorld/circling   the soccer field, six players driving in circles (their
//                          controllers are constants and never read their input)
//   SoccerWorld/reading    the same, every player steering by its front range finder, so
//                          that every robot's perception is computed at every step
//   SoccerWorld/integrating  the same with a state in every controller (an integral of
//                          the front reading), stepped in place as the world is
//   SoccerWorld/demo       the soccer field with the two demo teams, as the match runs it
//   CrowdWorld/R           R robots (reading players) on a grid over the field and three
//                          balls: steps per second and robot-steps per second
//   CrowdBouncers/R        the same grid at dt = 0.05 s with bouncers (demo::tolmarQuen),
//                          which read only their stuck flag; faster than real time when
//                          steps_per_second exceeds 20
//   SoccerWorldMemory      10^6 steps of the soccer world with reading players: peak
//                          resident memory after 10^5 and after 10^6 steps
//
// Counters: steps_per_second (world steps per second of one core), allocs_per_step,
// robot_steps_per_second; for the memory run peak_kib_1e5, peak_kib_1e6 and their difference.
#include "KvHeadless.h"
#include "KvSimulator.h"
#include "KvSoccerWorld.h"
#include "Main.h"
#include "OrvekValtimor.h"

#include "AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

const bool benchsupport::countsLiveBytes = false;

namespace {

using benchsupport::allocations;

using namespace kv;

constexpr velm::TimeStep dt = 0.001;

// Drives in a circle: wheel commands 0.5 and 1.0 m/s at every step.
const SimbotController circling = [](const SimbotProperties&) {
    return velm::constant<SimbotInput>(SimbotOutput{DMDiff{0.5, 1.0}, velm::NoEvent});
};

// Drives forward, turning left while something is within a metre ahead, else right.
const SimbotController reading = [](const SimbotProperties&) {
    return velm::arr([](const SimbotInput& si) {
        const bool blocked = orvek::HasRangeFinder<SimbotInput>::rfRange(si, 0.0) < 1.0;
        return SimbotOutput{DMTR{0.5, blocked ? 1.0 : -0.5}, velm::NoEvent};
    });
};

// Turns by the sine of the time integral of its front range reading (capped at 2 m): a
// controller with state, made of compositions and an integral, which step in place.
const SimbotController integrating = [](const SimbotProperties&) {
    const auto front = velm::arr([](const SimbotInput& si) {
        return std::min(orvek::HasRangeFinder<SimbotInput>::rfRange(si, 0.0), 2.0);
    });
    const auto steer = velm::arr([](const double& x) { return SimbotOutput{DMTR{0.5, std::sin(x)}, velm::NoEvent}; });
    return velm::andThen(velm::andThen(front, velm::integral<double>()), steer);
};

// Reverses at every stuck event: reads only its stuck flag.
const SimbotController bouncing = [](const SimbotProperties&) { return demo::tolmarQuen(1.0); };

// A world started and stepped one sample at a time, as reactimate steps it.
class Stepper {
public:
    explicit Stepper(const velm::SF<int, WorldOutput>& world, velm::TimeStep step = dt)
        : dt_(step), input_(velm::readySample(0)), node_(start(world))
    {
    }

    // As reactimate does: the node is handed over, so that it may step in place.
    void step()
    {
        velm::StepResult<int, WorldOutput> r = velm::stepHandedOver(std::move(node_).take(), dt_, input_);
        node_ = std::move(r.node);
        consume(r.output);
    }

private:
    velm::SFNodeCell<int, WorldOutput> start(const velm::SF<int, WorldOutput>& world) const
    {
        velm::StepResult<int, WorldOutput> r = world.sfTF(input_);
        consume(r.output);
        return std::move(r.node);
    }

    static void consume(const velm::Sample<WorldOutput>& out)
    {
        const WorldOutput value = velm::readSample(out);
        benchmark::DoNotOptimize(velm::force(value));
    }

    velm::TimeStep dt_;
    velm::Sample<int> input_;
    velm::SFNodeCell<int, WorldOutput> node_;
};

// Steps the world once per benchmark iteration and reports the rates.
void runSteps(benchmark::State& state, const velm::SF<int, WorldOutput>& world, std::size_t robots,
              velm::TimeStep step = dt)
{
    Stepper stepper(world, step);
    const std::size_t before = allocations();
    for (auto _ : state)
        stepper.step();
    const double steps = static_cast<double>(state.iterations());
    state.counters["steps_per_second"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
    state.counters["allocs_per_step"] = static_cast<double>(allocations() - before) / steps;
    state.counters["robot_steps_per_second"] =
        benchmark::Counter(steps * static_cast<double>(robots), benchmark::Counter::kIsRate);
}

void SoccerWorld(benchmark::State& state, const SimbotController& players)
{
    runSteps(state, simWorldCore<int>(soccerWorld(), players, players), 6);
}
BENCHMARK_CAPTURE(SoccerWorld, circling, circling);
BENCHMARK_CAPTURE(SoccerWorld, reading, reading);
BENCHMARK_CAPTURE(SoccerWorld, integrating, integrating);

// The match's world: kind-B robots driven by the demo teams, by robot id.
void SoccerWorldDemo(benchmark::State& state)
{
    const Teams teams{demo::team1(), demo::team2()};
    const SimbotController byId = [teams](const SimbotProperties& sp) { return controllerForRobot(teams, sp); };
    runSteps(state, simWorldCore<int>(soccerWorld(), byId, byId), 6);
}
BENCHMARK(SoccerWorldDemo)->Name("SoccerWorld/demo");

// R robots of alternating kinds on a grid over the field (closer than their diameter
// when R is large), facing alternately east and west, and three balls.
std::vector<ObjectTemplate> crowd(int r)
{
    std::vector<ObjectTemplate> ts;
    int columns = 1;
    while (columns * columns < r)
        ++columns;
    const double spacing = 9.0 / static_cast<double>(columns);
    for (int i = 0; i < r; ++i) {
        const Position2 p(-4.5 + spacing * (0.5 + static_cast<double>(i % columns)),
                          -4.5 + spacing * (0.5 + static_cast<double>(i / columns)));
        const Heading h = i % 2 == 0 ? 0.0 : orvek::pi;
        if (i % 2 == 0)
            ts.push_back(OTSimbotA{i + 1, p, h});
        else
            ts.push_back(OTSimbotB{i + 1, p, h});
    }
    for (double x : {-1.0, 0.0, 1.0})
        ts.push_back(OTBall{Position2(x, 0.1)});
    return ts;
}

void CrowdWorld(benchmark::State& state)
{
    const int r = static_cast<int>(state.range(0));
    runSteps(state, simWorldCore<int>(crowd(r), reading, reading), static_cast<std::size_t>(r));
}
BENCHMARK(CrowdWorld)->Arg(6)->Arg(60)->Arg(600)->Unit(benchmark::kMicrosecond);

void CrowdBouncers(benchmark::State& state)
{
    const int r = static_cast<int>(state.range(0));
    runSteps(state, simWorldCore<int>(crowd(r), bouncing, bouncing), static_cast<std::size_t>(r), 0.05);
}
BENCHMARK(CrowdBouncers)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Peak resident set size since the last reset, KiB (VmHWM of /proc/self/status).
double peakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6));
    return 0.0;
}

void SoccerWorldMemory(benchmark::State& state)
{
    for (auto _ : state) {
        // Start the peak afresh (a write of 5 to clear_refs resets VmHWM), so that the
        // benchmarks run before do not count.
        std::ofstream("/proc/self/clear_refs") << "5";
        Stepper stepper(simWorldCore<int>(soccerWorld(), reading, reading));
        for (int n = 1; n < 100000; ++n)
            stepper.step();
        const double at1e5 = peakKiB();
        for (int n = 100000; n < 1000000; ++n)
            stepper.step();
        const double at1e6 = peakKiB();
        state.counters["peak_kib_1e5"] = at1e5;
        state.counters["peak_kib_1e6"] = at1e6;
        state.counters["peak_growth_kib"] = at1e6 - at1e5;
    }
}
BENCHMARK(SoccerWorldMemory)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
