// GfxScriptedWindow: a window that plays a script, for tests of code that drives a window.
//
// `ScriptedWindow` implements the window interface of the animation loop (GfxWindowPort.h)
// without a display. A test scripts the events (queued from the start, or queued when a
// given tick fires) and the clock readings, runs the code under test on it, and then reads
// back what that code did: every call in order, the pictures it set, whether it closed the
// window. Ticks never wait: each `getWindowTick` fires the next tick at once.
//
//     gfx::ScriptedWindow window;
//     window.queueEvent(gfx::Char{'n'}).queueEventAtTick(3, gfx::Closed{});
//     window.setClockReadings({1000, 1001, 1003});
//     runLoopOn(window);
//     EXPECT_EQ(window.pictures().size(), 1u);
//
// It is meant for one thread: the code under test runs on the test's thread.
#pragma once

#include "GfxWindowPort.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace gfx {

class ScriptedWindow final : public WindowPort {
public:
    // The kinds of window calls.
    enum class CallKind { Tick, Event, Picture, Time, Close };

    // One call made on the window.
    struct Call {
        CallKind kind = CallKind::Tick;
        std::optional<GraphicsEvent> event;    // Event: what was handed out (none when the queue was empty)
        TimeMs time = 0;                       // Time: the reading handed out
    };

    // Queues the event now, after the ones queued before.
    ScriptedWindow& queueEvent(GraphicsEvent event);
    // Queues the event when tick number `tick` fires (the first `getWindowTick` fires tick 1),
    // after the events queued at that tick before it.
    ScriptedWindow& queueEventAtTick(std::uint64_t tick, GraphicsEvent event);
    // The readings `getTime` hands out, in order; after the last one (or from the start, if
    // there is none, counting from 0) each reading is one millisecond later than the previous.
    ScriptedWindow& setClockReadings(std::vector<TimeMs> readings);

    void getWindowTick() override;
    std::optional<GraphicsEvent> maybeGetWindowEvent() override;
    void setGraphic(Graphic picture) override;
    TimeMs getTime() override;
    void closeWindow() override;

    // Every call made so far, in order.
    const std::vector<Call>& calls() const { return calls_; }
    // The pictures set so far, in order.
    const std::vector<Graphic>& pictures() const { return pictures_; }
    // The number of ticks fired so far.
    std::uint64_t ticks() const { return ticks_; }
    // Whether `closeWindow` has been called.
    bool isClosed() const { return closed_; }

private:
    std::deque<GraphicsEvent> queue_;
    std::multimap<std::uint64_t, GraphicsEvent> eventsAtTick_;   // in the order queued per tick
    std::deque<TimeMs> readings_;
    std::optional<TimeMs> lastReading_;
    std::vector<Call> calls_;
    std::vector<Graphic> pictures_;
    std::uint64_t ticks_ = 0;
    bool closed_ = false;
};

} // namespace gfx
