// KvAnimate: the main loop that runs a system signal function in a window.
//
// `animate` opens one window and drives the system signal function with the window's
// events. At every step it computes the output sample completely (`force`), writes the
// sample's console lines on standard output and, 20 times per second of accumulated step
// time at the frame rate 20.0, shows `render` of the sample in the window:
//
//     kv::animate<Out>(forceOut, 20.0, "O R V E K / V A L T I M O R", 600, 600,
//                      renderOut, consoleLinesOf, systemSF);
//
// The loop. Each step first waits until the millisecond clock reading changes, then takes
// the next window event: a held-back event at once, otherwise after the next window tick
// (every millisecond), reading the queue without blocking. A run of `MouseMove` events is
// handed on as its last one (each further read after another tick); the first other event
// after the run is held back for the next step. The step's input is that event as an
// `Event`, or `NoEvent`; its time step is the clock difference in seconds (0.001 when the
// clock went backwards). The first step has no time step and never redraws. The step that
// takes `Closed` is still computed, drawn if due and printed; then the loop ends.
//
// `animateOn` is that loop on any window (GfxWindowPort.h): the real window, or in tests a
// scripted one (GfxScriptedWindow.h), with the console lines going to any stream.
//
// Threads and the end of the process. `animate` hands its work to the graphics layer
// (GfxWindow.h) as the window action, which runs on a thread of its own while the calling
// thread runs the X event loop; the four cells of the loop (`AnimateCells`) belong to the
// action's thread alone. The layer returns once the window is gone, without waiting for
// the action. `animate` then waits up to `actionEndWait` for the action to end (after a
// close request it takes `Closed` within a step or two and ends), flushes standard output
// and ends the process itself with std::_Exit: status 0, or 1 if the action failed. So
// `animate` does not return after a run, and no static destructor runs while the action's
// thread may still be working: nothing is torn down under it.
//
// Errors. An exception inside the window action (from the system signal function, a
// controller inside it, `force`, `render`, `consoleText`, or a frame rate that is not
// positive) is a stop: it is written to standard error as "\nFail: <message>\n" when it
// happens (`reportStop`: a `velm::Failure` with its message, any other std::exception with
// its what(), anything else as "Unknown exception."); the loop stops, the window keeps its
// last picture until the user closes it, and the process then ends with status 1. A
// display that cannot be opened stops before the window action with "Unable to open X
// display <name>", which propagates out of `animate` for the program's top level to report
// the same way (`runReportingStops`). A connection to the display that is lost under a
// running loop ends the process at once (GfxWindow.h).
//
// Index: animate; the loop on a window (animateOn); stops; the loop's parts; details.
#pragma once

#include "GfxEvent.h"
#include "GfxPicture.h"
#include "GfxWindow.h"
#include "GfxWindowPort.h"
#include "OrvekDiagnostics.h"
#include "VelmComposition.h"
#include "VelmEvent.h"
#include "VelmEventSources.h"
#include "VelmReactimate.h"
#include "VelmSF.h"

#include <chrono>
#include <exception>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kv {

// The input sample of the system signal function: the window event taken at a step.
using WindowInput = velm::Event<gfx::GraphicsEvent>;

// ---------------------------------------------------------------------------------------
// animate

// Runs systemSF in a window of `width` by `height` pixels titled `title` on the display
// named by DISPLAY (":0.0" when unset), redrawing `frameRate` times per second of step
// time, until the window is closed; then ends the process (see the header comment).
// `force` computes a sample completely (its result is not used), `render` gives its
// picture and `consoleText` its console lines.
template <class Out>
void animate(std::function<Out(const Out&)> force, double frameRate, const std::string& title, int width, int height,
             std::function<gfx::Graphic(const Out&)> render,
             std::function<std::vector<std::string>(const Out&)> consoleText,
             velm::SF<velm::Event<gfx::GraphicsEvent>, Out> systemSF);

// How long `animate` waits, after the window is gone, for the window action to end.
inline constexpr std::chrono::milliseconds actionEndWait{2000};

// ---------------------------------------------------------------------------------------
// The loop on a window

// The window action's loop on an open window: steps systemSF from the window's events
// until a step takes `Closed`, then closes the window. Console lines go to `console`,
// which is flushed at every step. A failure stops the loop and propagates; the window is
// then left open with its last picture.
template <class Out>
void animateOn(gfx::WindowPort& window, std::function<Out(const Out&)> force, double frameRate,
               std::function<gfx::Graphic(const Out&)> render,
               std::function<std::vector<std::string>(const Out&)> consoleText,
               velm::SF<velm::Event<gfx::GraphicsEvent>, Out> systemSF, std::ostream& console = std::cout);

// The redraw period (seconds): 1.0 / frameRate. A frame rate that is not positive, or NaN,
// is passed on as it is, so that `repeatedly` rejects it ("Velm.repeatedly: Non-positive
// period."); 1.0 / 0.0 would be +inf, a period it takes.
inline velm::Time redrawPeriod(double frameRate) { return frameRate > 0.0 ? 1.0 / frameRate : frameRate; }

// ---------------------------------------------------------------------------------------
// Stops

// Writes the exception `stop` as the program shows a stop, "\nFail: <message>\n", and
// flushes `out`: a `velm::Failure` with its message, another std::exception with its
// what(), anything else with "Unknown exception.". Returns the status of a stopped
// program, 1.
int reportStop(const std::exception_ptr& stop, std::ostream& out = std::cerr);

// Runs `action` and returns the program's status: 0, or 1 after `reportStop` on `out` of
// whatever exception escapes it.
int runReportingStops(const std::function<void()>& action, std::ostream& out = std::cerr);

// ---------------------------------------------------------------------------------------
// The loop's parts

// A cell that the init action sets before anything reads it. Reading it unset stops with
// "[internal error] KvAnimate.mkInitAndGetTimeInput: Init procedure not called.".
template <class T>
class InitCell {
public:
    const T& get() const
    {
        if (!value_)
            orvek::intErr("KvAnimate", "mkInitAndGetTimeInput", "Init procedure not called.");
        return *value_;
    }
    void set(T value) { value_ = std::move(value); }

private:
    std::optional<T> value_;
};

// The loop's four cells, made in this order when the window is open; only the window
// action's thread touches them.
struct AnimateCells {
    InitCell<gfx::TimeMs> lastTime;                          // the last clock reading, ms
    InitCell<std::optional<gfx::GraphicsEvent>> lastEvent;   // the event the previous step took
    std::optional<gfx::GraphicsEvent> heldEvent;             // one held-back event
    bool windowClosed = false;                               // a step after the first took Closed
};

// The init and sense actions of `reactimate` over the cells.
struct InitAndSense {
    // Reads the clock, takes the first event; the first input sample.
    std::function<WindowInput()> init;
    // Waits for a new clock reading, takes the next event; (time step in seconds, new input).
    std::function<std::pair<velm::TimeStep, std::optional<WindowInput>>(bool)> sense;
};

// The init and sense actions on the window over the cells, which must outlive them.
InitAndSense mkInitAndGetTimeInput(gfx::WindowPort& window, AnimateCells& cells);

// The next window event or none: the held-back one at once, else the next event after a
// tick, a run of MouseMove collapsed to its last one (the event after it is held back).
std::optional<gfx::GraphicsEvent> nextWindowEvent(gfx::WindowPort& window,
                                                  std::optional<gfx::GraphicsEvent>& heldEvent);

// Writes each line and a newline, in order.
void putLines(const std::vector<std::string>& lines, std::ostream& out = std::cout);

// Runs `action` until `holds` is true of its result and returns that result. A busy wait:
// no sleep, no limit.
template <class Action, class Predicate>
auto pollUntil(Action action, Predicate holds)
{
    for (;;) {
        auto result = action();
        if (holds(result))
            return result;
    }
}

// ---------------------------------------------------------------------------------------
// Details

namespace detail {

// The display name: DISPLAY, or ":0.0" when it is unset.
std::string displayName();

// Runs `windowAction` under the graphics layer on displayName(), reporting any stop that
// escapes it; once the layer's run is over, waits up to actionEndWait for the action to
// end, flushes standard output and ends the process: status 1 if the action failed, else 0.
// A display that cannot be opened propagates as the layer's Failure.
[[noreturn]] void runAnimation(std::function<void()> windowAction);

} // namespace detail

template <class Out>
void animateOn(gfx::WindowPort& window, std::function<Out(const Out&)> force, double frameRate,
               std::function<gfx::Graphic(const Out&)> render,
               std::function<std::vector<std::string>(const Out&)> consoleText,
               velm::SF<velm::Event<gfx::GraphicsEvent>, Out> systemSF, std::ostream& console)
{
    AnimateCells cells;
    InitAndSense actions = mkInitAndGetTimeInput(window, cells);
    const auto driven =
        velm::fanout(velm::repeatedly<WindowInput>(redrawPeriod(frameRate), velm::Unit{}), systemSF);
    const auto actuate = [&](bool, const std::pair<velm::Event<velm::Unit>, Out>& output) {
        const auto& [redraw, sample] = output;
        force(sample);
        if (redraw.occurs())
            window.setGraphic(render(sample));
        putLines(consoleText(sample), console);
        console.flush();
        return cells.windowClosed;
    };
    velm::reactimate(actions.init, actions.sense, actuate, driven);
    window.closeWindow();
}

template <class Out>
void animate(std::function<Out(const Out&)> force, double frameRate, const std::string& title, int width, int height,
             std::function<gfx::Graphic(const Out&)> render,
             std::function<std::vector<std::string>(const Out&)> consoleText,
             velm::SF<velm::Event<gfx::GraphicsEvent>, Out> systemSF)
{
    detail::runAnimation([=] {
        gfx::Window window = gfx::openWindowEx(title, std::nullopt, gfx::GSize{width, height},
                                               gfx::RedrawMode::DoubleBuffered, std::chrono::milliseconds(1));
        animateOn(window, force, frameRate, render, consoleText, systemSF);
    });
}

} // namespace kv
