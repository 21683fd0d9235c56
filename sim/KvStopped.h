// KvStopped: what a process of the simulator becomes once one of its steps stops.
//
// The simulator's nodes (a robot's motion, the robot, ball and world processes) catch the
// report of a step that stops and give, from then on, a node whose every output is that
// report:
//
//   catch (const velm::Failure& report) { return detail::stopped<A, B>(report); }
//
// Internal to the simulator's sources.
#pragma once

#include "VelmDiagnostics.h"
#include "VelmSF.h"

namespace kv::detail {

// From a stop on: this sample's output and every later one is the stop's report.
template <class A, class B>
velm::StepResult<A, B> stopped(const velm::Failure& report)
{
    const velm::Sample<B> failed = velm::failedSample<B>(report);
    return {velm::sfConst<A>(failed), failed};
}

} // namespace kv::detail
