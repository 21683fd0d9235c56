// GfxWindowPort: the window as the animation loop sees it.
//
// The loop needs five things of its window: wait for the next tick, take the next event,
// show a picture, read the clock and close the window. They sit behind this one interface
// so that the loop runs on a real X window (`gfx::Window`, GfxWindow.h) or, in tests, on a
// scripted window that plays back a fixed list of events and clock readings
// (`gfx::ScriptedWindow`, GfxScriptedWindow.h).
#pragma once

#include "GfxEvent.h"
#include "GfxPicture.h"

#include <cstdint>
#include <optional>

namespace gfx {

// A wall-clock reading in milliseconds since 1970-01-01 00:00 UTC.
using TimeMs = std::int64_t;

// The window operations of the animation loop.
class WindowPort {
public:
    virtual ~WindowPort() = default;

    // Blocks until the window's next tick; a tick that nobody waits for is lost.
    virtual void getWindowTick() = 0;
    // Never blocks: removes and returns the oldest queued event, or none.
    virtual std::optional<GraphicsEvent> maybeGetWindowEvent() = 0;
    // Makes the picture the window's current one and shows it.
    virtual void setGraphic(Graphic picture) = 0;
    // The wall clock in milliseconds.
    virtual TimeMs getTime() = 0;
    // Destroys the window.
    virtual void closeWindow() = 0;

protected:
    WindowPort() = default;
    WindowPort(const WindowPort&) = default;
    WindowPort& operator=(const WindowPort&) = default;
};

} // namespace gfx
