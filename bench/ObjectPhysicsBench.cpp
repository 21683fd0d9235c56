// Time and allocations of the object physics.
//
//   Hit*                 one call of hit: boxes apart (the common case in a world), a ball
//                        against a block side, a ball against a ball
//   SonarEcho            one call of sonarEcho
//   SonarEchoFixedWall   one call of sonarEchoFixedWall
//   SimbotDynamicsStep   one step of one simbotDynamics, turning, output read as the world
//                        reads it; with a bump every 20th step in the second variant;
//                        the hand-written node (the world's) and the composed network
//                        that the tests keep as its reference (tests/sim/ComposedNetworks.h)
//   BallDynamicsStep     one step of one ballDynamics, an impulse every 20th step; the
//                        node and the composed network
// The step benchmarks also report allocations per step and the growth of the live heap
// over their run (zero when no state accumulates).
#include "KvObjectPhysics.h"

#include "AllocationCounter.h"
#include "ComposedNetworks.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <utility>
#include <vector>

const bool benchsupport::countsLiveBytes = true;

namespace {

using benchsupport::allocations;
using benchsupport::liveBytes;

using kv::Object;
using kv::Position2;
using kv::Velocity2;
using velm::Event;
using velm::NoEvent;
using velm::SF;
using velm::StepResult;

constexpr velm::TimeStep dt = 0.05;

Object ballAt(double x, double y, double vx, double vy) { return kv::ball(false, Position2(x, y), Velocity2(vx, vy)); }

void hitBench(benchmark::State& state, const Object& o1, const Object& o2)
{
    for (auto _ : state) {
        Event<Velocity2> e = kv::hit(o1, o2);
        benchmark::DoNotOptimize(e);
    }
}

void HitApart(benchmark::State& state)
{
    hitBench(state, ballAt(-2.0, 0.0, 1.0, 0.0), kv::block(false, Position2(0.0, 0.0)));
}
void HitBallBlockSide(benchmark::State& state)
{
    hitBench(state, ballAt(-0.36, 0.0, 1.0, 0.0), kv::block(false, Position2(0.0, 0.0)));
}
void HitBallBall(benchmark::State& state) { hitBench(state, ballAt(0.0, 0.0, 1.0, 0.5), ballAt(0.2, 0.1, 0.0, 0.0)); }
BENCHMARK(HitApart);
BENCHMARK(HitBallBlockSide);
BENCHMARK(HitBallBall);

void SonarEcho(benchmark::State& state)
{
    const Object target = ballAt(1.5, -0.7, 0.0, 0.0);
    const Position2 p(0.2, 0.3);
    double h = 0.4;
    for (auto _ : state) {
        benchmark::DoNotOptimize(h);
        auto echo = kv::sonarEcho(p, h, 0.25, target);
        benchmark::DoNotOptimize(echo);
    }
}
BENCHMARK(SonarEcho);

void SonarEchoFixedWall(benchmark::State& state)
{
    const Position2 p(0.2, 0.3);
    double h = 0.4;
    for (auto _ : state) {
        benchmark::DoNotOptimize(h);
        double d = kv::sonarEchoFixedWall(p, 0.25, h);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(SonarEchoFixedWall);

// Steps sf for the benchmark's iterations, input i being inputOf(i), reading every output
// completely; reports allocations per step and the live-heap growth between the end of the
// first tenth of the run and its end.
template <class A, class B, class InputOf>
void stepBench(benchmark::State& state, const SF<A, B>& sf, InputOf inputOf)
{
    StepResult<A, B> r = sf.sfTF(velm::readySample<A>(inputOf(0)));
    velm::force(velm::readSample(r.output));
    const std::size_t before = allocations();
    const std::size_t tenth = static_cast<std::size_t>(state.max_iterations / 10);
    std::size_t liveAtTenth = 0;
    std::size_t i = 1;
    for (auto _ : state) {
        r = r.node.get()->sfTFStep(dt, velm::readySample<A>(inputOf(i)));
        velm::force(velm::readSample(r.output));
        if (i == tenth)
            liveAtTenth = liveBytes;
        ++i;
    }
    const double steps = static_cast<double>(state.iterations());
    state.counters["allocs/step"] = static_cast<double>(allocations() - before) / steps;
    state.counters["growth bytes"] = static_cast<double>(liveBytes) - static_cast<double>(liveAtTenth);
}

using Dynamics = SF<kv::SimbotDynamicsInput, kv::SimbotMotion> (*)(kv::Distance, kv::Acceleration, kv::Speed,
                                                                   const Position2&, kv::Heading, kv::Speed);

void SimbotDynamicsStep(benchmark::State& state, Dynamics dynamics)
{
    const bool bumps = state.range(0) != 0;
    const auto sf = dynamics(0.5, 0.2, 1.0, Position2(0.0, 0.0), 0.0, 0.0);
    const Event<velm::Unit> bump{velm::Unit{}};
    stepBench(state, sf, [&](std::size_t i) {
        return kv::SimbotDynamicsInput({0.4, 1.0}, bumps && i % 20 == 0 ? bump : Event<velm::Unit>(NoEvent));
    });
}
BENCHMARK_CAPTURE(SimbotDynamicsStep, handWritten, kv::simbotDynamics)->Arg(0)->Arg(1)->Iterations(200000);
BENCHMARK_CAPTURE(SimbotDynamicsStep, composed, composed::simbotDynamics)->Arg(0)->Arg(1)->Iterations(200000);

using BallDynamics = SF<Event<Velocity2>, std::pair<Position2, Velocity2>> (*)(double, double, const Position2&,
                                                                                const Velocity2&);

void BallDynamicsStep(benchmark::State& state, BallDynamics dynamics)
{
    const auto sf = dynamics(0.4, 0.1, Position2(0.0, 0.0), Velocity2(0.0, 0.0));
    stepBench(state, sf, [](std::size_t i) {
        return i % 20 == 0 ? Event<Velocity2>(Velocity2(1.0, -0.5)) : Event<Velocity2>(NoEvent);
    });
}
BENCHMARK_CAPTURE(BallDynamicsStep, handWritten, kv::ballDynamics)->Iterations(200000);
BENCHMARK_CAPTURE(BallDynamicsStep, composed, composed::ballDynamics)->Iterations(200000);

} // namespace

BENCHMARK_MAIN();
