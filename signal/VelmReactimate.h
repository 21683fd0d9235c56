// VelmReactimate: the driver loop that runs a signal function against the outside world.
//
// reactimate(init, sense, actuate, sf) starts sf on init(), hands every output value to
// actuate, and steps sf once per sense() until actuate answers true:
//   init()                    -> A                                  the first input value
//   sense(false)              -> std::pair<TimeStep, std::optional<A>>
//                                a time step and perhaps a new input value; without one
//                                the previous input sample is used again
//   actuate(true, const B&)   -> bool                               true: stop
// The output sample is read in full before actuate is called with its value, so an
// output that is an error value stops the program there. The first output is actuated
// before sense first runs; after k calls of actuate, sense and the steps have run k - 1
// times. The loop holds only the current input sample, output sample and node, so it
// runs in constant space apart from what the signal function itself holds. It catches
// nothing: a stop in an action, a step or an output ends it. A reactimate run by a user
// function inside a feedback loop settles its network's pending computations at each of its
// own steps (SeparateSettling), so it holds only its current state there too.
#pragma once

#include "VelmSF.h"

#include <optional>
#include <utility>

namespace velm {

template <class Init, class Sense, class Actuate, class A, class B>
void reactimate(Init init, Sense sense, Actuate actuate, const SF<A, B>& sf)
{
    const SeparateSettling separate;
    Sample<A> input = readySample<A>(init());
    StepResult<A, B> start = sf.sfTF(input);
    SFNodeCell<A, B> node = std::move(start.node);
    Sample<B> output = std::move(start.output);
    for (;;) {
        const bool done = actuate(true, readSample(output));
        if (done)
            return;
        auto [dt, newInput] = sense(false);
        if (newInput)
            input = readySample<A>(std::move(*newInput));
        // The loop lets go of the current node with its step, so that a node owned by
        // nothing else steps in place.
        StepResult<A, B> next = stepHandedOver(std::move(node).take(), dt, input);
        node = std::move(next.node);
        output = std::move(next.output);
    }
}

} // namespace velm
