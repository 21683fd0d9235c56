// Our world beside the peer simulator Enki (Debian package libenki-dev), on the same work in
// one process: the same layouts, robots that steer by what they sense ahead, and the same
// number of steps of the same length.
//
//   Soccer/<sim>/dt_ms:D             the soccer field: ours the world simulation (no goals
//                                    or restarts) with the six demo players, Enki six
//                                    e-pucks steering on their front infrared sensors; the
//                                    eight goal posts and the ball in both
//   Crowd/<sim>/robots:R/dt_ms:D     R robots on one grid over the field and three balls;
//                                    ours read their range finders (never the sightings of
//                                    other robots or balls), the e-pucks their front
//                                    infrared sensors
//
// D is the time step in milliseconds (50 or 1). Enki's world is ours scaled so that a robot
// is as large against the field as ours: our robots are 0.5 m across in a field 10 m
// across, an e-puck is 7.4 cm across, so Enki's field is 148 cm across and every position
// is ours scaled by 14.8 cm per metre. Balls (0.3 m) and goal posts (0.5 m) scale alike.
//
// Both steering rules: drive forward at one robot diameter per second; while something is
// closer than one diameter ahead, spin left on the spot at half that wheel speed. Ours reads
// the front range finder (measured from the rim); an e-puck the nearer of its two front
// sensors (infrared sensors 0 and 7, distances from the sensor on the rim, 12 cm range,
// noisy). Enki's noise is seeded the same in every run.
//
// One benchmark iteration is one run: the world is built, started and stepped a fixed number
// of times; only the steps after the start are timed (manual time), so the building of the
// world does not count. Counters: steps_per_second (world steps per wall second),
// real_time_factor (simulated seconds per wall second at this time step), allocs_per_step
// (operator new calls per step, the library's included).
#include "KvHeadless.h"
#include "KvObjectTemplate.h"
#include "KvSimulator.h"
#include "KvSoccerWorld.h"
#include "Main.h"
#include "OrvekValtimor.h"

#include "AllocationCounter.h"

#include <benchmark/benchmark.h>
#include <enki/PhysicalEngine.h>
#include <enki/robots/e-puck/EPuck.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <variant>
#include <vector>

const bool benchsupport::countsLiveBytes = false;

namespace {

using benchsupport::allocations;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------
// Layouts, in our world's coordinates (metres, the field from -5 to 5)

// Steps of one run: enough that the start is negligible, few enough that a 1,000-robot
// run of ours takes seconds.
std::size_t stepsOfRun(std::size_t robots) { return std::max<std::size_t>(20, 20000 / std::max<std::size_t>(robots, 1)); }

// R robots of alternating kinds on a grid over the field (closer than their diameter when
// R is large), facing alternately east and west, and three balls near the centre.
std::vector<kv::ObjectTemplate> crowd(int r)
{
    std::vector<kv::ObjectTemplate> ts;
    int columns = 1;
    while (columns * columns < r)
        ++columns;
    const double spacing = 9.0 / static_cast<double>(columns);
    for (int i = 0; i < r; ++i) {
        const kv::Position2 p(-4.5 + spacing * (0.5 + static_cast<double>(i % columns)),
                              -4.5 + spacing * (0.5 + static_cast<double>(i / columns)));
        const kv::Heading h = i % 2 == 0 ? 0.0 : orvek::pi;
        if (i % 2 == 0)
            ts.push_back(kv::OTSimbotA{i + 1, p, h});
        else
            ts.push_back(kv::OTSimbotB{i + 1, p, h});
    }
    for (double x : {-1.0, 0.0, 1.0})
        ts.push_back(kv::OTBall{kv::Position2(x, 0.1)});
    return ts;
}

// What one run measured.
struct Measure {
    double seconds = 0.0;       // wall time of the timed steps
    std::size_t steps = 0;      // timed steps
    std::size_t allocations = 0;  // operator new calls during them
};

// Runs `run` once per iteration (it returns what it measured) and reports the counters.
template <class Run>
void measure(benchmark::State& state, double dt, Run run)
{
    Measure total;
    for (auto _ : state) {
        const Measure m = run();
        state.SetIterationTime(m.seconds);
        total.seconds += m.seconds;
        total.steps += m.steps;
        total.allocations += m.allocations;
    }
    const double steps = static_cast<double>(total.steps);
    state.counters["steps_per_second"] = steps / total.seconds;
    state.counters["real_time_factor"] = steps * dt / total.seconds;
    state.counters["allocs_per_step"] = static_cast<double>(total.allocations) / steps;
}

// The time step of the benchmark argument `index`, given in milliseconds.
double timeStep(const benchmark::State& state, int index) { return static_cast<double>(state.range(index)) / 1000.0; }

// ---------------------------------------------------------------------------------------
// Our world

// One robot diameter, metres.
constexpr double ourDiameter = kv::simbotADiam;

// Forward at one diameter per second; spins left while the front finder reads less than
// one diameter.
const kv::SimbotController rangeReader = [](const kv::SimbotProperties&) {
    return velm::arr([](const kv::SimbotInput& si) {
        const bool blocked = orvek::rfRange(si, 0.0) < ourDiameter;
        const kv::DriveMode dm = blocked ? kv::DriveMode(kv::DMDiff{-0.5 * ourDiameter, 0.5 * ourDiameter})
                                         : kv::DriveMode(kv::DMDiff{ourDiameter, ourDiameter});
        return kv::SimbotOutput{dm, velm::NoEvent};
    });
};

// The six demo players, by robot id, as the soccer game hands them out.
const kv::SimbotController demoPlayers = [](const kv::SimbotProperties& p) {
    static const kv::Teams teams{demo::team1(), demo::team2()};
    return kv::controllerForRobot(teams, p);
};

// Builds and starts the world, steps it `steps` times at dt and times those steps.
Measure runOurs(const velm::SF<int, kv::WorldOutput>& world, double dt, std::size_t steps)
{
    Measure m;
    Clock::time_point start;
    std::size_t allocationsAtStart = 0;
    kv::runFixedStep(world, 0, dt, steps + 1, [&](std::size_t n, const kv::WorldOutput& out) {
        benchmark::DoNotOptimize(out);
        if (n == 0) {
            allocationsAtStart = allocations();
            start = Clock::now();
        } else if (n == steps) {
            m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            m.allocations = allocations() - allocationsAtStart;
        }
    });
    m.steps = steps;
    return m;
}

void SoccerOurs(benchmark::State& state)
{
    const double dt = timeStep(state, 0);
    measure(state, dt, [dt] {
        return runOurs(kv::simWorldCore<int>(kv::soccerWorld(), demoPlayers, demoPlayers), dt, stepsOfRun(6));
    });
}

void CrowdOurs(benchmark::State& state)
{
    const int r = static_cast<int>(state.range(0));
    const double dt = timeStep(state, 1);
    const std::vector<kv::ObjectTemplate> templates = crowd(r);
    measure(state, dt, [&] {
        return runOurs(kv::simWorldCore<int>(templates, rangeReader, rangeReader), dt,
                       stepsOfRun(static_cast<std::size_t>(r)));
    });
}

// ---------------------------------------------------------------------------------------
// Enki

constexpr double ePuckDiameter = 7.4;                     // cm
constexpr double enkiScale = ePuckDiameter / ourDiameter;  // cm of Enki per metre of ours
constexpr double enkiField = 10.0 * enkiScale;             // cm across
constexpr double enkiHeight = 10.0;                        // of balls and posts, cm: seen by the sensors
constexpr double ballMass = 20.0;                          // an e-puck weighs 152

Enki::Point enkiPoint(const kv::Position2& p)
{
    return Enki::Point((velm::point2X(p) + 5.0) * enkiScale, (velm::point2Y(p) + 5.0) * enkiScale);
}

// Enki's copy of a layout: an e-puck for every robot, a movable cylinder for every ball, a
// fixed square for every block. The world owns its objects.
struct EnkiWorld {
    Enki::World world{enkiField, enkiField};
    std::vector<Enki::EPuck*> robots;

    explicit EnkiWorld(const std::vector<kv::ObjectTemplate>& templates)
    {
        world.setRandomSeed(1);
        for (const kv::ObjectTemplate& t : templates) {
            if (std::holds_alternative<kv::OTSimbotA>(t) || std::holds_alternative<kv::OTSimbotB>(t)) {
                auto* e = new Enki::EPuck;
                e->pos = enkiPoint(kv::otPos(t));
                e->angle = kv::otHdng(t);
                robots.push_back(e);
                add(e);
            } else if (std::holds_alternative<kv::OTBall>(t)) {
                add(shaped(t, [](Enki::PhysicalObject& o) {
                    o.setCylindric(0.5 * kv::ballDiam * enkiScale, enkiHeight, ballMass);
                }));
            } else if (std::holds_alternative<kv::OTBlock>(t)) {
                add(shaped(t, [](Enki::PhysicalObject& o) {
                    const double side = kv::blockSide * enkiScale;
                    o.setRectangular(side, side, enkiHeight, -1.0);  // a negative mass: fixed
                }));
            }
        }
    }

    // Forward at one diameter per second; spins left while the nearer front sensor reads
    // less than one diameter.
    void steer()
    {
        for (Enki::EPuck* e : robots) {
            const double front = std::min(e->infraredSensor0.getDist(), e->infraredSensor7.getDist());
            const bool blocked = front < ePuckDiameter;
            e->leftSpeed = blocked ? -0.5 * ePuckDiameter : ePuckDiameter;
            e->rightSpeed = blocked ? 0.5 * ePuckDiameter : ePuckDiameter;
        }
    }

private:
    template <class Shape>
    static Enki::PhysicalObject* shaped(const kv::ObjectTemplate& t, Shape shape)
    {
        auto* o = new Enki::PhysicalObject;
        shape(*o);
        o->pos = enkiPoint(kv::otPos(t));
        return o;
    }

    void add(Enki::PhysicalObject* o) { world.addObject(o); }
};

// Builds the world, starts it with one step, then steers and steps it `steps` times at dt
// and times those steps.
Measure runEnki(const std::vector<kv::ObjectTemplate>& templates, double dt, std::size_t steps)
{
    EnkiWorld w(templates);
    w.world.step(dt);
    Measure m;
    const std::size_t allocationsAtStart = allocations();
    const Clock::time_point start = Clock::now();
    for (std::size_t n = 0; n < steps; ++n) {
        w.steer();
        w.world.step(dt);
    }
    m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    m.allocations = allocations() - allocationsAtStart;
    m.steps = steps;
    benchmark::DoNotOptimize(w.robots.front()->pos);
    return m;
}

void SoccerEnki(benchmark::State& state)
{
    const double dt = timeStep(state, 0);
    measure(state, dt, [dt] { return runEnki(kv::soccerWorld(), dt, stepsOfRun(6)); });
}

void CrowdEnki(benchmark::State& state)
{
    const int r = static_cast<int>(state.range(0));
    const double dt = timeStep(state, 1);
    const std::vector<kv::ObjectTemplate> templates = crowd(r);
    measure(state, dt, [&] { return runEnki(templates, dt, stepsOfRun(static_cast<std::size_t>(r))); });
}

// ---------------------------------------------------------------------------------------
// Registration: every case for both simulators, one after the other

void soccerCases(benchmark::internal::Benchmark* b)
{
    b->ArgName("dt_ms")->Arg(50)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void crowdCases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"robots", "dt_ms"})
        ->ArgsProduct({{60, 600, 1000}, {50, 1}})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK(SoccerOurs)->Name("Soccer/ours")->Apply(soccerCases);
BENCHMARK(SoccerEnki)->Name("Soccer/enki")->Apply(soccerCases);
BENCHMARK(CrowdOurs)->Name("Crowd/ours")->Apply(crowdCases);
BENCHMARK(CrowdEnki)->Name("Crowd/enki")->Apply(crowdCases);

} // namespace

BENCHMARK_MAIN();
