#include "KvAnimate.h"

#include "VelmDiagnostics.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <variant>

namespace kv {

namespace {

bool isMouseMove(const gfx::GraphicsEvent& event) { return std::holds_alternative<gfx::MouseMove>(event); }

bool isClosed(const std::optional<gfx::GraphicsEvent>& event)
{
    return event && std::holds_alternative<gfx::Closed>(*event);
}

WindowInput toInput(const std::optional<gfx::GraphicsEvent>& event)
{
    return event ? WindowInput(*event) : WindowInput(velm::NoEvent);
}

// The time step between two clock readings (ms) in seconds; 0.001 unless `now` is later.
// The difference is taken in unsigned arithmetic, where it is exact for any two readings
// with now > previous (a signed difference could overflow).
velm::TimeStep timeStep(gfx::TimeMs previous, gfx::TimeMs now)
{
    if (now <= previous)
        return 0.001;
    const std::uint64_t difference = static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(previous);
    return static_cast<double>(difference) / 1000.0;
}

// How the window action ended, handed from its thread to the one that runs the layer.
class ActionEnd {
public:
    void finish(bool failed)
    {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
            failed_ = failed;
        }
        endedSignal_.notify_all();
    }

    // Waits up to `timeout` for the end; true if the action ended with a failure.
    bool waitForFailure(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        endedSignal_.wait_for(lock, timeout, [this] { return ended_; });
        return failed_;
    }

private:
    std::mutex mutex_;
    std::condition_variable endedSignal_;
    bool ended_ = false;
    bool failed_ = false;
};

} // namespace

InitAndSense mkInitAndGetTimeInput(gfx::WindowPort& window, AnimateCells& cells)
{
    auto init = [&window, &cells] {
        cells.lastTime.set(window.getTime());
        std::optional<gfx::GraphicsEvent> event = nextWindowEvent(window, cells.heldEvent);
        cells.lastEvent.set(event);
        return toInput(event);
    };
    auto sense = [&window, &cells](bool) {
        const gfx::TimeMs previous = cells.lastTime.get();
        const gfx::TimeMs now =
            pollUntil([&window] { return window.getTime(); }, [previous](gfx::TimeMs t) { return t != previous; });
        cells.lastTime.set(now);
        std::optional<gfx::GraphicsEvent> event = nextWindowEvent(window, cells.heldEvent);
        const bool previousTookNone = !cells.lastEvent.get().has_value();
        cells.lastEvent.set(event);
        const velm::TimeStep dt = timeStep(previous, now);
        if (previousTookNone && !event)   // the input sample kept is NoEvent
            return std::pair<velm::TimeStep, std::optional<WindowInput>>(dt, std::nullopt);
        if (isClosed(event))
            cells.windowClosed = true;
        return std::pair<velm::TimeStep, std::optional<WindowInput>>(dt, toInput(event));
    };
    return InitAndSense{init, sense};
}

std::optional<gfx::GraphicsEvent> nextWindowEvent(gfx::WindowPort& window,
                                                  std::optional<gfx::GraphicsEvent>& heldEvent)
{
    if (heldEvent)
        return std::exchange(heldEvent, std::nullopt);
    window.getWindowTick();
    std::optional<gfx::GraphicsEvent> candidate = window.maybeGetWindowEvent();
    if (!candidate || !isMouseMove(*candidate))
        return candidate;
    for (;;) {
        window.getWindowTick();
        std::optional<gfx::GraphicsEvent> next = window.maybeGetWindowEvent();
        if (!next)
            return candidate;
        if (!isMouseMove(*next)) {
            heldEvent = std::move(next);
            return candidate;
        }
        candidate = std::move(next);
    }
}

int reportStop(const std::exception_ptr& stop, std::ostream& out)
{
    try {
        std::rethrow_exception(stop);
    } catch (const velm::Failure& failure) {
        return velm::reportFailure(failure, out);
    } catch (const std::exception& exception) {
        return velm::reportFailure(velm::Failure(exception.what()), out);
    } catch (...) {
        return velm::reportFailure(velm::Failure("Unknown exception."), out);
    }
}

int runReportingStops(const std::function<void()>& action, std::ostream& out)
{
    try {
        action();
        return 0;
    } catch (...) {
        return reportStop(std::current_exception(), out);
    }
}

void putLines(const std::vector<std::string>& lines, std::ostream& out)
{
    for (const std::string& line : lines)
        out << line << '\n';
}

namespace detail {

std::string displayName()
{
    const char* name = std::getenv("DISPLAY");
    return name != nullptr ? std::string(name) : std::string(":0.0");
}

void runAnimation(std::function<void()> windowAction)
{
    auto end = std::make_shared<ActionEnd>();
    gfx::runGraphicsEx(displayName(), [end, windowAction = std::move(windowAction)] {
        // Reported here rather than by the layer, so that the report is written before
        // the end is signalled and the process cannot end without it.
        end->finish(runReportingStops(windowAction) != 0);
    });
    const bool failed = end->waitForFailure(actionEndWait);
    std::cout.flush();
    std::fflush(nullptr);
    // Not exit(): the action's thread may still be running, and static destructors must
    // not run under it.
    std::_Exit(failed ? 1 : 0);
}

} // namespace detail

} // namespace kv
