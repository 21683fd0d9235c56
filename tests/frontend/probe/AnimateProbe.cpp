// A small program that runs `kv::animate`, for the end-to-end tests in KvAnimateTest.cpp.
//
//   kv_animate_probe run    a window "KvAnimate probe" filled green (from the first redraw);
//                           prints "started" at the first step and "closed" at the step
//                           that takes Closed, a step made slow on purpose (300 ms) so
//                           that a test sees the process wait for it
//   kv_animate_probe fail   the same, but the system signal function stops with
//                           "AnimateProbe.systemSF: Stopped on purpose." at 0.2 s
//
// A failure that leaves `animate` (a display that cannot be opened) is reported as the
// program's top level reports it: on standard error, with status 1.
#include "KvAnimate.h"

#include "VelmBasic.h"
#include "VelmDiagnostics.h"

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace {

// The step's local time (seconds) and whether it took Closed.
using ProbeOut = std::pair<velm::Time, bool>;

velm::SF<kv::WindowInput, ProbeOut> probeSF(bool fails)
{
    const auto time = velm::andThen(velm::localTime<kv::WindowInput>(), velm::arr([fails](velm::Time t) {
                                        if (fails && t >= 0.2)
                                            velm::usrErr("AnimateProbe", "systemSF", "Stopped on purpose.");
                                        return t;
                                    }));
    const auto closed = velm::arr([](const kv::WindowInput& in) {
        return in.occurs() && std::holds_alternative<gfx::Closed>(in.payload().get());
    });
    return velm::fanout(time, closed);
}

std::vector<std::string> probeLines(const ProbeOut& out)
{
    if (out.first == 0.0)
        return {"started"};
    if (out.second)
        return {"closed"};
    return {};
}

ProbeOut forceProbe(const ProbeOut& out)
{
    if (out.second)
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return out;
}

gfx::Graphic probePicture(const ProbeOut&)
{
    return gfx::withBrush(gfx::mkBrush(gfx::RGB{0, 255, 0}), gfx::polygon({{0, 0}, {600, 0}, {600, 600}, {0, 600}}));
}

} // namespace

int main(int argc, char** argv)
{
    const bool fails = argc > 1 && std::string(argv[1]) == "fail";
    try {
        kv::animate<ProbeOut>(forceProbe, 20.0, "KvAnimate probe", 600, 600,
                              probePicture, probeLines, probeSF(fails));
    } catch (const velm::Failure& failure) {
        return velm::reportFailure(failure);
    }
    return 0;
}
