// ComposedNetworks: the robot's and the ball's signal functions composed from the signal
// library, combinator by combinator as the model draws them. The simulator runs one
// hand-written node for each; the tests run both and require the same samples, bit for
// bit (KvObjectPhysicsStepTest.cpp, KvSimulatorNodesTest.cpp and others).
//
//   simbotDynamics   drSwitch over simbotCore, in a loop that turns a bump into a restart
//   simbotCore       the motion between restarts: a loop over the speed, with the heading
//                    integrator and the position integral
//   headingIntegrator  the integral of the rotation rate, restarted at each wrap
//   ballDynamics     a loop over the velocity through friction and impulseIntegral
//   simbotProcess    the controller, the wheel-speed switch, simbotDynamics and the stuck
//                    detector in a loop over the delayed state
//   driveModeChange, wheelSpeeds, stuckDetector   its parts
//   ballProcess      iPre, ballDynamics and the ball object
#pragma once

#include "KvSimulator.h"

#include "VelmSwitches.h"

#include <optional>
#include <utility>

namespace composed {

using namespace kv;

// The library's names both files of the networks are written with.
using velm::andThen;
using velm::arr;
using velm::Event;
using velm::Sample;
using velm::SF;

using Impulse = Event<Velocity2>;

// ---- Motion ----

velm::SF<SimbotDynamicsInput, SimbotMotion> simbotDynamics(Distance d, Acceleration accMax, Speed wsMax,
                                                            const Position2& p0, Heading h0, Speed v0);

velm::SF<WheelSpeeds, SimbotMotion> simbotCore(Distance d, Acceleration accMax, Speed wsMax, const Position2& pS,
                                               Heading hS, Speed vS);

velm::SF<AngularSpeed, Heading> headingIntegrator(Heading hT);

velm::SF<velm::Event<Velocity2>, std::pair<Position2, Velocity2>> ballDynamics(double c1, double c2,
                                                                               const Position2& p0,
                                                                               const Velocity2& u0);

// ---- One robot, one ball ----

velm::SF<RobotInput, SimbotProcessOutput> simbotProcess(RobotId rid, const Position2& p0, Heading h0, const SS& ss,
                                                       const SimbotController& controller);

// The wheel commands of one drive mode, (left, right) in m/s.
using WheelConversion = velm::SF<DriveMode, WheelSpeeds>;

// The conversion that takes over when the drive mode changes constructor from `previous`
// to `current`, or none when both have the same constructor. The differential conversion
// given another mode stops with "KvSimulator:581|lambda" when its output is read, the
// translational/rotational one with "KvSimulator:587|lambda".
std::optional<WheelConversion> driveModeChange(Distance hd, const DriveMode& previous, const DriveMode& current);

// The recurring switch over wheel conversions, started with the brake conversion.
velm::SF<velm::RSwitchInput<DriveMode, WheelSpeeds>, WheelSpeeds> wheelSpeeds();

// On (bump, speed): the stuck flag.
velm::SF<std::pair<Bump, Speed>, bool> stuckDetector();

velm::SF<velm::Event<Velocity2>, Object> ballProcess(const Position2& p0);

} // namespace composed
