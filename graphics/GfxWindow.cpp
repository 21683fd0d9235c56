#include "GfxWindow.h"

#include "GfxXCanvas.h"
#include "VelmDiagnostics.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/time.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gfx {

namespace detail {

using Clock = std::chrono::steady_clock;

struct WindowState;

// One run of `runGraphicsEx`: the display connection and the list of its windows. Shared by
// the event loop, the action thread and every window of the run; it lives as long as any of
// them holds it, so a late action thread never meets a freed connection.
struct Connection {
    // Guards everything below and every X request made on `display`.
    std::mutex displayMutex;
    Display* display = nullptr;                 // null once the display is closed
    XFontStruct* font = nullptr;                // the text state's font, or null
    std::optional<XPalette> palette;
    Atom wmProtocols = 0;
    Atom wmDeleteWindow = 0;
    std::vector<std::shared_ptr<WindowState>> windows;   // the open windows
    bool windowDropped = false;                 // some window has been closed
    bool actionEnded = false;                   // the window action has returned or failed
};

// One window. The first group of members is guarded by the connection's display mutex; the
// second, which the action waits on, by the window's own mutex. Lock order: display first.
struct WindowState {
    std::shared_ptr<Connection> connection;

    // Guarded by connection->displayMutex.
    ::Window xWindow = 0;                       // 0 once the window is destroyed
    Pixmap backBuffer = 0;
    GC gc = nullptr;
    GSize size;
    Graphic picture;                            // the current picture
    std::optional<Clock::duration> tickPeriod;
    Clock::time_point nextTick;

    // Guarded by mutex.
    std::mutex mutex;
    std::condition_variable tickedOrGone;
    std::deque<GraphicsEvent> events;
    std::uint64_t ticks = 0;                    // ticks fired so far
    bool gone = false;                          // destroyed, or the display is closed
};

namespace {

// The connection of the window action running on this thread, if any.
thread_local std::shared_ptr<Connection> actionConnection;

// Longest sleep of the event loop: events that Xlib has read while the action made a
// request wait at most this long, as the socket no longer shows them.
constexpr int maxPollMilliseconds = 10;

int reportXError(Display* display, XErrorEvent* error)
{
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::cout << "Error: " << text << std::endl;
    return 0;
}

// Called by Xlib, on whichever thread noticed it, when the connection to the display is
// lost; Xlib would end the process if this returned, so it ends the process itself, as a
// stop: "\nFail: Lost the connection to X display <name>\n", status 1. Every X call of
// this layer is made under the display lock, so one thread at most gets here; should a
// second one ever come, it waits on `reporting` until the process has ended.
int reportLostConnection(Display* display)
{
    static std::mutex reporting;
    reporting.lock();
    std::cout.flush();
    std::fflush(stdout);
    velm::reportFailure(velm::Failure("Lost the connection to X display " + std::string(DisplayString(display))));
    std::_Exit(1);
}

void queueEvent(WindowState& window, GraphicsEvent event)
{
    std::lock_guard lock(window.mutex);
    window.events.push_back(std::move(event));
}

// Marks the window gone (after `event`, if any, is queued) and wakes its tick waiters.
void markGone(WindowState& window, std::optional<GraphicsEvent> event)
{
    {
        std::lock_guard lock(window.mutex);
        if (event)
            window.events.push_back(std::move(*event));
        window.gone = true;
    }
    window.tickedOrGone.notify_all();
}

// The following functions need the display lock and an open display.

Pixmap createBackBuffer(Display* display, ::Window xWindow, GSize size)
{
    return XCreatePixmap(display, xWindow, static_cast<unsigned>(size.width), static_cast<unsigned>(size.height),
                         static_cast<unsigned>(DefaultDepth(display, DefaultScreen(display))));
}

void copyBackBuffer(Display* display, const WindowState& window)
{
    XCopyArea(display, window.backBuffer, window.xWindow, window.gc, 0, 0, static_cast<unsigned>(window.size.width),
              static_cast<unsigned>(window.size.height), 0, 0);
}

// Draws the current picture on a black back buffer and copies that into the window.
void repaint(Connection& connection, WindowState& window)
{
    Display* display = connection.display;
    XSetForeground(display, window.gc, BlackPixel(display, DefaultScreen(display)));
    XFillRectangle(display, window.backBuffer, window.gc, 0, 0, static_cast<unsigned>(window.size.width),
                   static_cast<unsigned>(window.size.height));
    XCanvas canvas(display, window.backBuffer, window.gc, *connection.palette, connection.font);
    drawGraphic(window.picture, canvas);
    copyBackBuffer(display, window);
}

// Destroys the X window and its resources and drops it from the list.
void destroyWindow(Connection& connection, WindowState& window)
{
    Display* display = connection.display;
    XFreeGC(display, window.gc);
    XFreePixmap(display, window.backBuffer);
    XDestroyWindow(display, window.xWindow);
    XFlush(display);
    window.xWindow = 0;
    std::erase_if(connection.windows, [&](const auto& open) { return open.get() == &window; });
    connection.windowDropped = true;
}

void handleKey(WindowState& window, XKeyEvent& key)
{
    char text[32];
    KeySym keySym = NoSymbol;
    const int length = XLookupString(&key, text, sizeof text, &keySym, nullptr);
    const bool isDown = key.type == KeyPress;
    if (length == 0) {
        queueEvent(window, Key{static_cast<std::uint32_t>(keySym), isDown});
        return;
    }
    if (!isDown)
        return;
    for (int i = 0; i < length; ++i)
        queueEvent(window, Char{static_cast<unsigned char>(text[i])});
}

void handleResize(Connection& connection, WindowState& window, const XConfigureEvent& configure)
{
    const GSize size{configure.width, configure.height};
    if (size.width == window.size.width && size.height == window.size.height)
        return;
    XFreePixmap(connection.display, window.backBuffer);
    window.size = size;
    window.backBuffer = createBackBuffer(connection.display, window.xWindow, size);
    repaint(connection, window);
    queueEvent(window, Resize{});
}

void handleEvent(Connection& connection, XEvent& event)
{
    if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        return;
    }
    const auto found = std::ranges::find_if(
        connection.windows, [&](const auto& window) { return window->xWindow == event.xany.window; });
    if (found == connection.windows.end())
        return;
    const std::shared_ptr<WindowState> window = *found;
    switch (event.type) {
    case KeyPress:
    case KeyRelease: handleKey(*window, event.xkey); break;
    case ButtonPress:
    case ButtonRelease:
        if (event.xbutton.button == Button1 || event.xbutton.button == Button3)
            queueEvent(*window, Button{GPoint{event.xbutton.x, event.xbutton.y}, event.xbutton.button == Button1,
                                       event.type == ButtonPress});
        break;
    case MotionNotify: queueEvent(*window, MouseMove{GPoint{event.xmotion.x, event.xmotion.y}}); break;
    case ConfigureNotify: handleResize(connection, *window, event.xconfigure); break;
    case Expose:
        if (event.xexpose.count == 0)
            copyBackBuffer(connection.display, *window);
        break;
    case ClientMessage:
        if (event.xclient.message_type == connection.wmProtocols && event.xclient.format == 32 &&
            static_cast<Atom>(event.xclient.data.l[0]) == connection.wmDeleteWindow) {
            destroyWindow(connection, *window);
            markGone(*window, Closed{});
        }
        break;
    default: break;
    }
}

void fireDueTicks(Connection& connection, Clock::time_point now)
{
    for (const auto& window : connection.windows) {
        if (!window->tickPeriod || now < window->nextTick)
            continue;
        // A late loop fires once and starts the period afresh: missed ticks are not made up.
        window->nextTick = std::max(window->nextTick + *window->tickPeriod, now);
        {
            std::lock_guard lock(window->mutex);
            ++window->ticks;
        }
        window->tickedOrGone.notify_all();
    }
}

// Milliseconds until the next tick is due, at most maxPollMilliseconds.
int pollMilliseconds(const Connection& connection, Clock::time_point now)
{
    auto wait = std::chrono::milliseconds(maxPollMilliseconds);
    for (const auto& window : connection.windows)
        if (window->tickPeriod)
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(window->nextTick - now));
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
}

void closeDisplay(Connection& connection)
{
    for (const auto& window : connection.windows)
        markGone(*window, std::nullopt);
    connection.windows.clear();
    if (connection.font != nullptr)
        XFreeFont(connection.display, connection.font);
    connection.font = nullptr;
    connection.palette.reset();
    XCloseDisplay(connection.display);
    connection.display = nullptr;
}

bool loopIsOver(const Connection& connection)
{
    return connection.windows.empty() && (connection.windowDropped || connection.actionEnded);
}

// The event loop: sleeps until the display has input or a tick is due, then handles every
// pending event and fires the due ticks, with the display lock held only for that part.
void runEventLoop(Connection& connection, int displayFd)
{
    int waitMilliseconds = 0;
    while (true) {
        pollfd input{displayFd, POLLIN, 0};
        poll(&input, 1, waitMilliseconds);

        std::lock_guard lock(connection.displayMutex);
        while (XPending(connection.display) > 0) {
            XEvent event;
            XNextEvent(connection.display, &event);
            handleEvent(connection, event);
        }
        XFlush(connection.display);   // the repaints of Expose and Resize
        const Clock::time_point now = Clock::now();
        fireDueTicks(connection, now);
        if (loopIsOver(connection)) {
            closeDisplay(connection);
            return;
        }
        waitMilliseconds = pollMilliseconds(connection, now);
    }
}

void runAction(const std::shared_ptr<Connection>& connection, const std::function<void()>& action)
{
    actionConnection = connection;
    try {
        action();
    } catch (const velm::Failure& failure) {
        velm::reportFailure(failure);
    }
    {
        std::lock_guard lock(connection->displayMutex);
        connection->actionEnded = true;
    }
    actionConnection.reset();
}

// The connection's Display while it is open; null once it is closed or the window is gone.
Display* openDisplayOf(const WindowState& window)
{
    return window.xWindow == 0 ? nullptr : window.connection->display;
}

} // namespace

} // namespace detail

void runGraphicsEx(const std::string& displayName, std::function<void()> action)
{
    XInitThreads();
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr)
        throw velm::Failure("Unable to open X display " + displayName);
    XSetErrorHandler(detail::reportXError);
    XSetIOErrorHandler(detail::reportLostConnection);

    auto connection = std::make_shared<detail::Connection>();
    connection->display = display;
    connection->font = detail::loadTextFont(display);
    connection->palette.emplace(display);
    connection->wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    connection->wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const int displayFd = ConnectionNumber(display);

    std::thread(detail::runAction, connection, std::move(action)).detach();
    detail::runEventLoop(*connection, displayFd);
    // Console lines written so far must not be lost when the program ends after this.
    std::cout.flush();
    std::fflush(stdout);
}

Window openWindowEx(const std::string& title, std::optional<GPoint> position, GSize size, RedrawMode,
                    std::optional<std::chrono::milliseconds> tickPeriod)
{
    const std::shared_ptr<detail::Connection> connection = detail::actionConnection;
    if (connection == nullptr)
        velm::usrErr("GfxWindow", "openWindowEx", "No open display.");
    std::lock_guard lock(connection->displayMutex);
    Display* display = connection->display;
    if (display == nullptr)
        velm::usrErr("GfxWindow", "openWindowEx", "No open display.");

    auto window = std::make_shared<detail::WindowState>();
    window->connection = connection;
    window->size = GSize{std::clamp(size.width, 1, 32767), std::clamp(size.height, 1, 32767)};
    const int screen = DefaultScreen(display);
    const GPoint place = position.value_or(GPoint{0, 0});
    window->xWindow = XCreateSimpleWindow(display, RootWindow(display, screen), detail::toXCoordinate(place.x),
                                          detail::toXCoordinate(place.y), static_cast<unsigned>(window->size.width),
                                          static_cast<unsigned>(window->size.height), 0, BlackPixel(display, screen),
                                          BlackPixel(display, screen));
    XStoreName(display, window->xWindow, title.c_str());
    XSizeHints hints{};
    hints.flags = PSize | (position ? USPosition : 0);
    hints.x = place.x;
    hints.y = place.y;
    hints.width = window->size.width;
    hints.height = window->size.height;
    XSetWMNormalHints(display, window->xWindow, &hints);
    XSetWMProtocols(display, window->xWindow, &connection->wmDeleteWindow, 1);
    XSelectInput(display, window->xWindow,
                 ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                     PointerMotionMask | StructureNotifyMask);
    window->backBuffer = detail::createBackBuffer(display, window->xWindow, window->size);
    window->gc = XCreateGC(display, window->backBuffer, 0, nullptr);
    if (tickPeriod) {
        window->tickPeriod = std::max<detail::Clock::duration>(*tickPeriod, std::chrono::milliseconds(1));
        window->nextTick = detail::Clock::now() + *window->tickPeriod;
    }
    detail::repaint(*connection, *window);
    XMapWindow(display, window->xWindow);
    XSync(display, False);
    connection->windows.push_back(window);
    return Window(window);
}

void Window::getWindowTick()
{
    detail::WindowState& window = *state_;
    std::unique_lock lock(window.mutex);
    const std::uint64_t seen = window.ticks;
    window.tickedOrGone.wait(lock, [&] { return window.ticks != seen || window.gone; });
}

std::optional<GraphicsEvent> Window::maybeGetWindowEvent()
{
    detail::WindowState& window = *state_;
    std::lock_guard lock(window.mutex);
    if (window.events.empty())
        return std::nullopt;
    GraphicsEvent event = std::move(window.events.front());
    window.events.pop_front();
    return event;
}

void Window::setGraphic(Graphic picture)
{
    detail::WindowState& window = *state_;
    std::lock_guard lock(window.connection->displayMutex);
    window.picture = std::move(picture);
    if (Display* display = detail::openDisplayOf(window)) {
        detail::repaint(*window.connection, window);
        XSync(display, False);
    }
}

TimeMs Window::getTime() { return gfx::getTime(); }

void Window::closeWindow()
{
    detail::WindowState& window = *state_;
    {
        std::lock_guard lock(window.connection->displayMutex);
        if (detail::openDisplayOf(window) == nullptr)
            return;
        detail::destroyWindow(*window.connection, window);
    }
    detail::markGone(window, std::nullopt);
}

TimeMs getTime()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return static_cast<TimeMs>(now.tv_sec) * 1000 + static_cast<TimeMs>(now.tv_usec) / 1000;
}

} // namespace gfx
