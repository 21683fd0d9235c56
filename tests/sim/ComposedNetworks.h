// ComposedNetworks: the motion models composed from the signal library, combinator by
// combinator as the model draws them. The simulator runs one hand-written node for each;
// the tests run both and require the same samples, bit for bit
// (KvObjectPhysicsStepTest.cpp), and bench/ObjectPhysicsBench.cpp times both.
//
//   simbotDynamics   drSwitch over simbotCore, in a loop that turns a bump into a restart
//   simbotCore       the motion between restarts: a loop over the speed, with the heading
//                    integrator and the position integral
//   headingIntegrator  the integral of the rotation rate, restarted at each wrap
//   ballDynamics     a loop over the velocity through friction and impulseIntegral
#pragma once

#include "KvObjectPhysics.h"

#include <utility>

namespace composed {

using namespace kv;

// ---- Motion ----

velm::SF<SimbotDynamicsInput, SimbotMotion> simbotDynamics(Distance d, Acceleration accMax, Speed wsMax,
                                                            const Position2& p0, Heading h0, Speed v0);

velm::SF<WheelSpeeds, SimbotMotion> simbotCore(Distance d, Acceleration accMax, Speed wsMax, const Position2& pS,
                                               Heading hS, Speed vS);

velm::SF<AngularSpeed, Heading> headingIntegrator(Heading hT);

velm::SF<velm::Event<Velocity2>, std::pair<Position2, Velocity2>> ballDynamics(double c1, double c2,
                                                                               const Position2& p0,
                                                                               const Velocity2& u0);

} // namespace composed
