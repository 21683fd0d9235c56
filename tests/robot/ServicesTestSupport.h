// ServicesTestSupport: how the tests of what Orvek.h offers drive a signal function: the
// way a program drives one, by reactimate with a fixed time step, every output forced.
//
//   EXPECT_EQ(drive(velm::iPre(0), {5, 6, 7}), (std::vector<int>{0, 5, 6}));
#pragma once

#include "Orvek.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace servicestest {

// The forced outputs of sf on the inputs, one sample per input, time step dt after the first.
template <class A, class B>
std::vector<B> drive(const velm::SF<A, B>& sf, const std::vector<A>& inputs, double dt = 0.25)
{
    std::vector<B> outputs;
    std::size_t next = 1;
    velm::reactimate([&] { return inputs.at(0); },
                     [&](bool) { return std::pair<velm::TimeStep, std::optional<A>>(dt, inputs.at(next++)); },
                     [&](bool, const B& b) {
                         outputs.push_back(velm::force(b));
                         return outputs.size() == inputs.size();
                     },
                     sf);
    return outputs;
}

// n samples of a signal function whose input is not looked at.
template <class B>
std::vector<B> driveBlind(const velm::SF<int, B>& sf, std::size_t n, double dt = 0.25)
{
    return drive(sf, std::vector<int>(n, 0), dt);
}

inline velm::Event<int> ev(int x) { return velm::Event<int>(x); }
inline const velm::Event<int> none = velm::NoEvent;

// Adds k to its input.
inline velm::SF<int, int> plus(int k)
{
    return velm::arr([k](int x) { return x + k; });
}

} // namespace servicestest
