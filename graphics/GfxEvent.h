// GfxEvent: the events a window hands to its program.
//
// `GraphicsEvent` is the window event of the graphics layer; it is not the signal-function
// `Event` (an occurrence in a signal), which may carry a `GraphicsEvent` as its value. The
// window queues its events first in, first out; `maybeGetWindowEvent` (GfxWindowPort.h)
// takes them one at a time.
//
// What the window turns into events:
// - a key press that types text: one `Char` per byte of the text, in the ISO 8859-1 code of
//   the font (Return gives 13); the release of such a key gives nothing;
// - a press or release of a key that types nothing (Shift, arrows, F1, ...): `Key`;
// - a press or release of the left or right pointer button: `Button` (other buttons and the
//   wheel give nothing);
// - pointer motion inside the window: `MouseMove`;
// - a change of the window's size: `Resize`;
// - the window manager's close request: `Closed`, after the window has been destroyed.
#pragma once

#include "GfxPicture.h"

#include <cstdint>
#include <variant>

namespace gfx {

// A typed character, its code unsigned (13 for Return).
struct Char {
    unsigned char ch = 0;
    friend bool operator==(const Char&, const Char&) = default;
};

// A key that types nothing went down or up; `key` is its X keysym.
struct Key {
    std::uint32_t key = 0;
    bool isDown = false;
    friend bool operator==(const Key&, const Key&) = default;
};

// The left (`isLeft`) or right pointer button went down or up at the pixel `pt`.
struct Button {
    GPoint pt;
    bool isLeft = false;
    bool isDown = false;
    friend bool operator==(const Button&, const Button&) = default;
};

// The pointer moved to the pixel `pt`.
struct MouseMove {
    GPoint pt;
    friend bool operator==(const MouseMove&, const MouseMove&) = default;
};

// The window changed its size.
struct Resize {
    friend bool operator==(const Resize&, const Resize&) = default;
};

// The window was closed by the window manager and no longer exists.
struct Closed {
    friend bool operator==(const Closed&, const Closed&) = default;
};

// A window event (`GraphicsEvent.Event`).
using GraphicsEvent = std::variant<Char, Key, Button, MouseMove, Resize, Closed>;

} // namespace gfx
