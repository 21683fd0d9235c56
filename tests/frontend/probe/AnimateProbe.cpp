// A small program that runs `kv::animate`, for the end-to-end tests in KvAnimateTest.cpp.
//
//   kv_animate_probe run      a window "KvAnimate probe" filled green (from the first
//                             redraw); prints "started" at the first step and "closed" at
//                             the step that takes Closed, a step made slow on purpose
//                             (300 ms) so that a test sees the process wait for it
//   kv_animate_probe fail     the same, but the system signal function stops with
//                             "AnimateProbe.systemSF: Stopped on purpose." at 0.2 s
//   kv_animate_probe throw    the same, but it throws std::runtime_error("Thrown on
//                             purpose.") at 0.2 s
//   kv_animate_probe display  prints the name of the display that `animate` would open
//
// A failure that leaves `animate` (a display that cannot be opened) is reported as the
// program's top level reports it: on standard error, with status 1.
#include "KvAnimate.h"

#include "VelmBasic.h"
#include "VelmDiagnostics.h"

#include <chrono>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace {

// The step's local time (seconds) and whether it took Closed.
using ProbeOut = std::pair<velm::Time, bool>;

// How the system signal function ends at 0.2 s: not at all, with a Failure, or with
// another exception.
enum class Stop { None, Failure, Foreign };

velm::SF<kv::WindowInput, ProbeOut> probeSF(Stop stop)
{
    const auto time = velm::andThen(velm::localTime<kv::WindowInput>(), velm::arr([stop](velm::Time t) {
                                        if (stop == Stop::Failure && t >= 0.2)
                                            velm::usrErr("AnimateProbe", "systemSF", "Stopped on purpose.");
                                        if (stop == Stop::Foreign && t >= 0.2)
                                            throw std::runtime_error("Thrown on purpose.");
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
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "display") {
        std::cout << kv::detail::displayName() << std::endl;
        return 0;
    }
    const Stop stop = mode == "fail" ? Stop::Failure : mode == "throw" ? Stop::Foreign : Stop::None;
    return kv::runReportingStops([stop] {
        kv::animate<ProbeOut>(forceProbe, 20.0, "KvAnimate probe", 600, 600, probePicture, probeLines,
                              probeSF(stop));
    });
}
