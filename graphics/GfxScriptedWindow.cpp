/*
 * Records each window call in `calls_` and answers it from scripted state: a first-in-first-out
 * event queue, events waiting for a tick number, and a queue of clock readings. Each
 * `getWindowTick` advances the tick count and appends the events due at it behind those already
 * queued, so later `maybeGetWindowEvent` calls hand them out after the earlier ones.
 */
#include "GfxScriptedWindow.h"

#include <utility>

namespace gfx {

ScriptedWindow& ScriptedWindow::queueEvent(GraphicsEvent event)
{
    queue_.push_back(std::move(event));
    return *this;
}

ScriptedWindow& ScriptedWindow::queueEventAtTick(std::uint64_t tick, GraphicsEvent event)
{
    eventsAtTick_.emplace(tick, std::move(event));
    return *this;
}

ScriptedWindow& ScriptedWindow::setClockReadings(std::vector<TimeMs> readings)
{
    // Replaces any readings not yet handed out, rather than adding to them.
    readings_.assign(readings.begin(), readings.end());
    return *this;
}

void ScriptedWindow::getWindowTick()
{
    ++ticks_;
    const auto [first, last] = eventsAtTick_.equal_range(ticks_);
    for (auto entry = first; entry != last; ++entry)
        queue_.push_back(entry->second);
    eventsAtTick_.erase(first, last);
    calls_.push_back(Call{CallKind::Tick, std::nullopt, 0});
}

std::optional<GraphicsEvent> ScriptedWindow::maybeGetWindowEvent()
{
    std::optional<GraphicsEvent> event;
    if (!queue_.empty()) {
        event = std::move(queue_.front());
        queue_.pop_front();
    }
    calls_.push_back(Call{CallKind::Event, event, 0});
    return event;
}

void ScriptedWindow::setGraphic(Graphic picture)
{
    pictures_.push_back(std::move(picture));
    calls_.push_back(Call{CallKind::Picture, std::nullopt, 0});
}

TimeMs ScriptedWindow::getTime()
{
    // With readings {1000, 1001} the calls return 1000, 1001, 1002, 1003; with none they return 0,
    // 1, 2.
    TimeMs reading = lastReading_ ? *lastReading_ + 1 : 0;
    if (!readings_.empty()) {
        reading = readings_.front();
        readings_.pop_front();
    }
    lastReading_ = reading;
    calls_.push_back(Call{CallKind::Time, std::nullopt, reading});
    return reading;
}

void ScriptedWindow::closeWindow()
{
    closed_ = true;
    calls_.push_back(Call{CallKind::Close, std::nullopt, 0});
}

} // namespace gfx
