// GfxWindow: windows on an X display, their events, ticks and pictures.
//
// A program hands its windowed work to `runGraphicsEx` as the window action:
//
//     gfx::runGraphicsEx(":0", [] {
//         gfx::Window window = gfx::openWindowEx("Title", std::nullopt, {600, 600},
//                                                gfx::RedrawMode::DoubleBuffered,
//                                                std::chrono::milliseconds(1));
//         window.setGraphic(gfx::text({10, 10}, "Hello"));
//         while (true) {
//             window.getWindowTick();
//             if (auto event = window.maybeGetWindowEvent();
//                 event && std::holds_alternative<gfx::Closed>(*event))
//                 break;
//         }
//         window.closeWindow();
//     });
//
// Threads. `runGraphicsEx` opens the display and runs the action on a thread of its own,
// while the calling thread runs the X event loop: it queues each window's events, repaints
// exposed windows, and fires each window's tick. The two threads share the display
// connection, each window's event queue, tick and current picture; every operation here
// locks what it touches and no lock is held while waiting for a tick or an event.
//
// End. When the window manager asks to close a window, the layer destroys it and queues
// `Closed`. Once no window is left (after one has been closed, or after the action has ended),
// the layer flushes standard output, closes the display and returns, without waiting for the
// action thread; so an action that closes its last window cannot open another one after.
// That thread is detached: it owns shared references to everything of the layer it may
// still touch, and once the display is closed every window operation of it stops touching
// X (`getWindowTick` returns at once, `setGraphic` only keeps the picture), so it can
// neither use a closed connection nor freed memory, whether it ends soon after or the
// process ends first.
//
// Errors. A display that cannot be opened stops with the failure "Unable to open X display "
// followed by the name, before the action starts. A `velm::Failure` that escapes the action
// is written to standard error ("\nFail: <message>\n"); the windows stay until closed. Each
// X protocol error is written to standard output as "Error: " and the X error text, and the
// program goes on. A lost connection to the display (the X server went away) ends the
// process at once: standard output is flushed, "\nFail: Lost the connection to X display
// <name>\n" is written to standard error, and the status is 1.
//
// Text is drawn in the font "9x15" (Debian package xfonts-base); a server without it draws
// in its "fixed" font instead.
#pragma once

#include "GfxEvent.h"
#include "GfxPicture.h"
#include "GfxWindowPort.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace gfx {

namespace detail {
struct WindowState;
}

// How a window draws a new picture: off-screen first, then copied into the window in one go.
enum class RedrawMode { DoubleBuffered };

// A window size in pixels. Sizes are drawn as at least 1 and at most 32767.
struct GSize {
    int width = 0;
    int height = 0;
};

// A window opened by `openWindowEx`. Copies share the one window. All operations may be
// called from any thread; after the window is gone they do nothing (`getWindowTick` returns
// at once, so that nobody waits forever for a tick of a destroyed window) except that queued
// events, `Closed` last, can still be taken.
class Window final : public WindowPort {
public:
    void getWindowTick() override;
    std::optional<GraphicsEvent> maybeGetWindowEvent() override;
    // Draws the picture into the back buffer and copies that into the window; when this
    // returns the display server has done it.
    void setGraphic(Graphic picture) override;
    TimeMs getTime() override;
    void closeWindow() override;

private:
    friend Window openWindowEx(const std::string&, std::optional<GPoint>, GSize, RedrawMode,
                               std::optional<std::chrono::milliseconds>);
    explicit Window(std::shared_ptr<detail::WindowState> state) : state_(std::move(state)) {}

    std::shared_ptr<detail::WindowState> state_;
};

// Opens the display `displayName`, runs `action` on a thread of its own and the X event loop
// on the calling thread, and returns once no window is left (see the header comment).
// Failure: "Unable to open X display <displayName>".
void runGraphicsEx(const std::string& displayName, std::function<void()> action);

// Opens a window with the title and size, at `position` (top-left corner on the screen) or
// where the window manager puts it, with ticks every `tickPeriod` (none: no ticks; periods
// under 1 ms count as 1 ms). Its drawing state is initialDrawState() (GfxCanvas.h) with text
// in white "9x15"; its background is black. To be called from the window action of a
// running `runGraphicsEx`; elsewhere it stops with "GfxWindow.openWindowEx: No open display."
Window openWindowEx(const std::string& title, std::optional<GPoint> position, GSize size, RedrawMode mode,
                    std::optional<std::chrono::milliseconds> tickPeriod);

// The wall clock: seconds × 1000 + microseconds ÷ 1000 (integer division).
TimeMs getTime();

} // namespace gfx
