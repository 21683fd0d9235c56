// TaskTestSupport: what the task tests share. A task runs on the inputs 4, 5, 6, ... one
// step of a quarter second each, and its outputs and result are compared as text:
//
//   expectOutputs({{"return ends at once", described(returnValue<int, int>(5)), times(8, "Right 5")}});
#pragma once

#include "VelmTask.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tasktest {

using Text = std::string;
using Texts = std::vector<Text>;

// Every run here steps a quarter of a second.
inline constexpr velm::TimeStep dt = 0.25;

// Runs sf on the inputs, one step of dt each, and hands every output sample to `read`.
template <class A, class B, class Read>
void runOn(const velm::SF<A, B>& sf, const std::vector<A>& inputs, Read read)
{
    velm::StepResult<A, B> r = sf.sfTF(velm::readySample<A>(inputs.at(0)));
    read(r.output);
    for (std::size_t n = 1; n < inputs.size(); ++n) {
        r = r.node.get()->sfTFStep(dt, velm::readySample<A>(inputs[n]));
        read(r.output);
    }
}

// Every output of sf on the inputs, read.
template <class A, class B>
std::vector<B> outputsOf(const velm::SF<A, B>& sf, const std::vector<A>& inputs)
{
    std::vector<B> outputs;
    runOn(sf, inputs, [&](const velm::Sample<B>& out) { outputs.push_back(velm::readSample(out)); });
    return outputs;
}

// The inputs 4, 5, 6, ...: sample n has the input n + 4.
inline std::vector<int> inputs(int count = 8)
{
    std::vector<int> xs;
    for (int n = 0; n < count; ++n)
        xs.push_back(n + 4);
    return xs;
}

// n copies of text, then more.
inline Texts times(int n, const Text& text, Texts more = {})
{
    Texts all(static_cast<std::size_t>(n), text);
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// Outputs and results as text: "Left 7", "Right Just ()", "Right Right x".
inline Text text(int x) { return std::to_string(x); }
inline Text text(char c) { return Text(1, c); }
inline Text text(velm::Unit) { return "()"; }
template <class T>
Text text(const std::optional<T>& o);
template <class L, class R>
Text text(const velm::Choice<L, R>& c);

template <class T>
Text text(const std::optional<T>& o)
{
    return o ? "Just " + text(*o) : "Nothing";
}

template <class L, class R>
Text text(const velm::Choice<L, R>& c)
{
    if (c.index() == 0)
        return "Left " + text(std::get<0>(c).value.get());
    return "Right " + text(std::get<1>(c).value.get());
}

// runTask of the task, its outputs as text.
template <class C>
velm::SF<int, Text> described(const velm::Task<int, int, C>& task)
{
    return velm::andThen(velm::runTask(task), velm::arr([](const velm::Choice<int, C>& c) { return text(c); }));
}

// A task that ends after one sample with the input of its first sample, which it outputs.
inline velm::Task<int, int, int> snapAndWait()
{
    return velm::snapT<int, int>().bind(
        [](int x) { return velm::sleepT<int>(0.25, x).then(velm::returnValue<int, int>(x)); });
}

struct Case {
    const char* what;
    velm::SF<int, Text> sf;
    Texts expected;  // on the inputs 4, 5, 6, ..., 11
};

inline void expectOutputs(const std::vector<Case>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(outputsOf(c.sf, inputs()), c.expected) << c.what;
}

// The runs that several task test files share, compiled once in TaskTestSupport.cpp.
extern template velm::SF<int, Text> described(const velm::Task<int, int, int>&);
extern template velm::SF<int, Text> described(const velm::Task<int, int, velm::Unit>&);
extern template velm::SF<int, Text> described(const velm::Task<int, int, std::optional<velm::Unit>>&);
extern template velm::SF<int, Text> described(const velm::Task<int, int, std::optional<int>>&);
extern template velm::SF<int, Text> described(const velm::Task<int, int, velm::Choice<velm::Unit, char>>&);
extern template std::vector<Text> outputsOf(const velm::SF<int, Text>&, const std::vector<int>&);

} // namespace tasktest
