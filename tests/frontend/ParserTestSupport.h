// ParserTestSupport: what the tests of the window input (KvParser.h) share: commands and
// pointer positions as text, pointer events by pixel, and a run of a signal function over
// a list of window inputs.
//
//   EXPECT_EQ(describe(parser.step('n').first.second), "CmdSelectNext");
//   run(parseWinInput(), {typed('s'), none, ev(leftDown(300, 300))})
#pragma once

#include "KvParser.h"
#include "VelmEmbed.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kvtest {

// The Enter key.
inline constexpr unsigned char enter = 13;

// A command as text, every number to the last bit; "-" for none.
std::string describe(const std::optional<kv::Command>& command);
std::string describe(const velm::Event<kv::Command>& e);

// A pointer position as text with six decimals; "none" for none.
std::string describe(const std::optional<kv::Position2>& p);

// The world point (x, y), metres.
kv::Position2 at(double x, double y);

// Pointer events at the pixel (x, y).
gfx::GraphicsEvent leftDown(int x, int y);
gfx::GraphicsEvent leftUp(int x, int y);
gfx::GraphicsEvent rightDown(int x, int y);
gfx::GraphicsEvent rightUp(int x, int y);
gfx::GraphicsEvent moveTo(int x, int y);

// Window inputs: an event, no event, a typed character.
kv::WindowInput ev(gfx::GraphicsEvent e);
inline const kv::WindowInput none = velm::NoEvent;
kv::WindowInput typed(char c);

// The outputs of sf at the samples of the inputs, one sample per input, 0.05 s apart.
template <class A, class B>
std::vector<B> run(const velm::SF<A, B>& sf, const std::vector<A>& inputs)
{
    velm::RecordedInput<A> recorded{inputs.front(), {}};
    for (std::size_t i = 1; i < inputs.size(); ++i)
        recorded.second.push_back({0.05, inputs[i]});
    std::vector<B> outputs;
    for (const auto& sample : velm::embed(sf, recorded))
        outputs.push_back(velm::readSample(sample));
    return outputs;
}

} // namespace kvtest
