// SignalRun: runs a signal function sample by sample and collects its outputs, read as soon
// as each step is taken (as a running system reads them). The time step between samples is
// either one TimeStep or a function giving the step before sample n (n >= 1).
//
//   outputsOf(sf, std::vector<int>{1, 2, 3}, 0.1)                      plain values
//   outputsOfSamples(sf, samples, [](std::size_t n) { return 1.0 * n; })  input samples
//   firstStop(sf, samples, 0.05)                                        where it stops
//   firstStop(sf, samples, 0.05, Stepping::HandedOver)                  the same, in place
//   outputsUnder(Driver::Reactimate, sf, std::vector<int>{1, 2, 3}, 0.1)  under a driver
#pragma once

#include "VelmEmbed.h"
#include "VelmReactimate.h"
#include "VelmSF.h"

#include <concepts>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

namespace detail {

template <class Step>
velm::TimeStep stepBefore(const Step& step, std::size_t n)
{
    if constexpr (std::invocable<const Step&, std::size_t>)
        return step(n);
    else
        return step;
}

} // namespace detail

// Runs sf on the input samples and reads every output. No inputs, no outputs.
template <class A, class B, class Step>
std::vector<B> outputsOfSamples(const velm::SF<A, B>& sf, const std::vector<velm::Sample<A>>& inputs, const Step& step)
{
    std::vector<B> outputs;
    if (inputs.empty())
        return outputs;
    velm::StepResult<A, B> r = sf.sfTF(inputs[0]);
    outputs.push_back(velm::readSample(r.output));
    for (std::size_t n = 1; n < inputs.size(); ++n) {
        r = r.node.get()->sfTFStep(detail::stepBefore(step, n), inputs[n]);
        outputs.push_back(velm::readSample(r.output));
    }
    return outputs;
}

// The same on plain input values, each made a ready sample.
template <class A, class B, class Step>
std::vector<B> outputsOf(const velm::SF<A, B>& sf, const std::vector<A>& inputs, const Step& step)
{
    std::vector<velm::Sample<A>> samples;
    samples.reserve(inputs.size());
    for (const A& x : inputs)
        samples.push_back(velm::readySample<A>(x));
    return outputsOfSamples(sf, samples, step);
}

// How a run steps its node: keeping it (sfTFStep, the node stays as it was), or handing it
// over at every step as a driver loop does, so that a node nothing else owns steps in place.
enum class Stepping { Kept, HandedOver };

// The step after r, taken `how`.
template <class A, class B>
velm::StepResult<A, B> nextStep(velm::StepResult<A, B>& r, Stepping how, velm::TimeStep dt, const velm::Sample<A>& x)
{
    if (how == Stepping::HandedOver)
        return velm::stepHandedOver(std::move(r.node).take(), dt, x);
    return r.node.get()->sfTFStep(dt, x);
}

// Where a run first stops (in a step or in the read of its output), and with what report.
struct Stop {
    std::size_t sample;
    std::string report;
    friend bool operator==(const Stop&, const Stop&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Stop& s)
{
    return out << "sample " << s.sample << ": " << s.report;
}

// Runs sf on the input samples, reading every output, up to its first stop. A run that
// never stops gives {inputs.size(), "no stop"}.
template <class A, class B, class Step>
Stop firstStop(const velm::SF<A, B>& sf, const std::vector<velm::Sample<A>>& inputs, const Step& step,
               Stepping how = Stepping::Kept)
{
    std::size_t n = 0;
    try {
        velm::StepResult<A, B> r = sf.sfTF(inputs.at(0));
        velm::readSample(r.output);
        for (n = 1; n < inputs.size(); ++n) {
            r = nextStep(r, how, detail::stepBefore(step, n), inputs[n]);
            velm::readSample(r.output);
        }
    } catch (const velm::Failure& f) {
        return {n, f.message()};
    }
    return {n, "no stop"};
}

// The ways a network is driven: kept handles (sfTFStep, each node stays as it was), handed
// over at every step (stepHandedOver), reactimate, and embed over the recorded inputs.
enum class Driver { Kept, HandedOver, Reactimate, Embed };

inline std::ostream& operator<<(std::ostream& out, Driver d)
{
    constexpr const char* names[] = {"kept handles", "handed over", "reactimate", "embed"};
    return out << names[static_cast<int>(d)];
}

// Runs sf under `driver` on the plain input values, one time step dt between samples, and
// reads every output.
template <class A, class B>
std::vector<B> outputsUnder(Driver driver, const velm::SF<A, B>& sf, const std::vector<A>& inputs, velm::TimeStep dt)
{
    std::vector<B> outputs;
    switch (driver) {
    case Driver::Kept:
    case Driver::HandedOver: {
        const Stepping how = driver == Driver::Kept ? Stepping::Kept : Stepping::HandedOver;
        velm::StepResult<A, B> r = sf.sfTF(velm::readySample<A>(inputs.at(0)));
        outputs.push_back(velm::readSample(r.output));
        for (std::size_t n = 1; n < inputs.size(); ++n) {
            r = nextStep(r, how, dt, velm::readySample<A>(inputs[n]));
            outputs.push_back(velm::readSample(r.output));
        }
        break;
    }
    case Driver::Reactimate: {
        std::size_t next = 1;
        velm::reactimate([&] { return inputs.at(0); },
                         [&](bool) { return std::pair(dt, std::optional<A>(inputs[next++])); },
                         [&](bool, const B& b) {
                             outputs.push_back(b);
                             return outputs.size() == inputs.size();
                         },
                         sf);
        break;
    }
    case Driver::Embed: {
        velm::RecordedInput<A> recorded{inputs.at(0), {}};
        for (std::size_t n = 1; n < inputs.size(); ++n)
            recorded.second.emplace_back(dt, inputs[n]);
        for (const velm::Sample<B>& out : velm::embed(sf, recorded))
            outputs.push_back(velm::readSample(out));
        break;
    }
    }
    return outputs;
}

} // namespace testsupport
