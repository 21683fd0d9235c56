// ShorthandsTestSupport: what the tests of the shorthands and lifts share: a run that also
// reports the node after each sample, and three small functions of doubles.
//
//   const auto [outputs, tags] = run(velm::lift1(plusTen, doubled), {1.0, 2.0});
#pragma once

#include "VelmSF.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace shorthandstest {

// Runs sf on the inputs with time steps of 0.5 s; the output values and the tag of the
// node after each sample.
template <class A, class B>
std::pair<std::vector<B>, std::vector<velm::SFNodeTag>> run(const velm::SF<A, B>& sf, const std::vector<A>& inputs)
{
    std::vector<B> outputs;
    std::vector<velm::SFNodeTag> tags;
    velm::StepResult<A, B> r = sf.sfTF(velm::readySample<A>(inputs.at(0)));
    for (std::size_t i = 0;; ++i) {
        outputs.push_back(velm::readSample(r.output));
        tags.push_back(r.node.get()->tag());
        if (i + 1 == inputs.size())
            break;
        r = r.node.get()->sfTFStep(0.5, velm::readySample<A>(inputs[i + 1]));
    }
    return {outputs, tags};
}

template <class A, class B>
std::vector<B> outputsOf(const velm::SF<A, B>& sf, const std::vector<A>& inputs)
{
    return run(sf, inputs).first;
}

inline const auto plusTen = [](double x) { return x + 10.0; };
inline const auto twice = [](double x) { return 2.0 * x; };
inline const auto minus = [](double a, double b) { return a - b; };

} // namespace shorthandstest
