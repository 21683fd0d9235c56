// XServerHelper: a private X server and a probe for the window tests.
//
// `PrivateXServer` starts an Xvfb of the test's own on a free display number from :90 on
// and stops it again; the kernel stops it too if the test process dies first, so nothing
// is left running. `XProbe` is a second client on that display, as a user and a window
// manager would be: it finds a window by its title, reads its pixels back, and sends it
// keys, pointer events, a new size and the window manager's close request.
//
// No Xlib header is included here (its macros clash with GoogleTest); window ids are X ids.
#pragma once

#include "GfxPicture.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

struct _XDisplay;   // Xlib's Display

namespace gfxtest {

// An Xvfb with one 800 by 700 screen of depth 24, no TCP listening.
class PrivateXServer {
public:
    // Starts it with the extra command-line arguments; throws std::runtime_error if no
    // display number from :90 to :189 can be had.
    explicit PrivateXServer(const std::vector<std::string>& extraArguments = {});
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // ":<number>"
    const std::string& displayName() const { return displayName_; }

    // Stops the server now, as one that goes away under its clients: they lose their
    // connections. Close the test's own connections to it first. Does nothing the second time.
    void stop();

private:
    pid_t pid_ = -1;
    std::string displayName_;
};

// What a window shows, pixel by pixel.
struct Snapshot {
    int width = 0;
    int height = 0;
    std::vector<gfx::RGB> pixels;   // row by row

    gfx::RGB at(int x, int y) const { return pixels.at(static_cast<std::size_t>(y * width + x)); }
};

// Keysyms the tests send (values from X's keysymdef.h).
inline constexpr unsigned long keysymA = 0x61;
inline constexpr unsigned long keysymZ = 0x7a;
inline constexpr unsigned long keysymReturn = 0xff0d;
inline constexpr unsigned long keysymLeft = 0xff51;

// A client connection of the test's own.
class XProbe {
public:
    // Connects; throws std::runtime_error if it cannot.
    explicit XProbe(const std::string& displayName);
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    // The top-level window with the title once it is shown (mapped), waiting for it up to
    // `timeout`; 0 if there is none.
    unsigned long findWindow(const std::string& title, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The window's pixels as the screen shows them.
    Snapshot snapshot(unsigned long window);
    // A press and a release of the key, with Shift held if `shift`.
    void sendKey(unsigned long window, unsigned long keysym, bool shift = false);
    // A press or release of pointer button `button` (1 left, 2 middle, 3 right) at (x, y).
    void sendButton(unsigned long window, unsigned button, bool down, int x, int y);
    // A pointer motion to (x, y).
    void sendMotion(unsigned long window, int x, int y);
    // The window manager's close request (WM_DELETE_WINDOW).
    void sendDeleteRequest(unsigned long window);
    // Gives the window a new size.
    void resize(unsigned long window, int width, int height);
    // Makes a request that the server rejects (BadWindow) and waits for the error.
    void causeProtocolError();

private:
    _XDisplay* display_;
};

} // namespace gfxtest
