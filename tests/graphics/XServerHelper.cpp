/*
 * Starts a private Xvfb server and works a second Xlib client against it for window tests.
 * PrivateXServer scans display numbers 90 to 189, skipping any with a lock file or socket. For
 * each candidate it forks Xvfb with -displayfd pointing at a pipe, and accepts the server only
 * once it writes back the number it was asked for. The child is bound to the test process by a
 * parent-death signal, and stop or the destructor terminates and reaps it. XProbe opens its own
 * connection to the server's display name. It polls top-level windows for a mapped one with a
 * given title, reads its pixels into RGB triples, and sends synthetic events or requests, flushing
 * each at once.
 */
#include "XServerHelper.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <stdexcept>
#include <thread>

namespace gfxtest {

namespace {

// Display numbers tried are firstDisplay up to but not including firstDisplay + displayCount, so
// 90 through 189.
constexpr int firstDisplay = 90;
constexpr int displayCount = 100;
// Bounds the whole wait for one Xvfb's ready line, however many reads it takes.
constexpr std::chrono::seconds startTimeout(20);

bool exists(const std::string& path)
{
    // Any stat failure, not only a missing file, counts as the path being absent.
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// Reads what Xvfb writes on its -displayfd pipe once it accepts connections: the display
// number and a newline. Empty if it ended without (the number was taken) or took too long.
std::string readReadyLine(int fd)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    // The line may arrive in pieces, so reads are appended until the last byte is a newline.
    while (line.empty() || line.back() != '\n') {
        // Remaining time is recomputed each round, so many short reads still end at the one
        // deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        // poll gives 0 on timeout and -1 on error; both end the wait with an empty line.
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            return {};
        char buffer[16];
        const ssize_t count = read(fd, buffer, sizeof buffer);
        // Zero means every write end is closed: the parent closed its copy before reading, so this
        // happens once the child has exited.
        if (count <= 0)
            return {};
        line.append(buffer, static_cast<std::size_t>(count));
    }
    return line;
}

// Starts Xvfb on display `number`; returns its pid once it accepts connections, or -1.
pid_t startXvfb(int number, const std::vector<std::string>& extraArguments)
{
    // The child inherits the write end, and its descriptor number is passed as the -displayfd
    // argument so that Xvfb writes its ready line there.
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> arguments{"Xvfb", ":" + std::to_string(number), "-nolisten", "tcp", "-noreset",
                                       "-screen", "0", "800x700x24", "-displayfd", std::to_string(pipeFds[1])};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    // These pointers point into the strings of `arguments`, which must outlive execvp; they are
    // built before fork so the child only uses memory that is already prepared.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Taken before fork so the child can tell whether its parent has already gone.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal will ever come, so the child
        // gives up at once.
        if (getppid() != parent)
            _exit(1);
        // Xvfb's output goes to /dev/null so it never mixes into the test output.
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        close(pipeFds[0]);
        execvp("Xvfb", argv.data());
        // Reached only if exec fails; the parent then reads end of file, gets an empty line, and
        // reaps this child.
        _exit(127);
    }
    // Closed before the pid check so the descriptor is released on fork failure too, and so the
    // read end sees end of file when the child exits.
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        throw std::runtime_error("fork failed");
    }
    const std::string line = readReadyLine(pipeFds[0]);
    close(pipeFds[0]);
    // Exact match: for display 93 only "93\n" counts; an empty, partial or other line is a failed
    // start.
    if (line == std::to_string(number) + "\n")
        return pid;
    // Ends the server and reaps it so no zombie is left before the next number is tried.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Whether the window is mapped and shown: reading the pixels of a window before that is an
// X error, and Xlib's default handler ends the whole test process from the reading thread.
bool isViewable(Display* display, Window window)
{
    XWindowAttributes attributes{};
    // A nonzero status means the attributes were filled in; only then is map_state looked at.
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Index of the lowest set bit, e.g. mask 0xff00 gives 8; a zero mask gives 0 rather than the full
// bit width countr_zero would return.
int shiftOf(unsigned long mask) { return mask == 0 ? 0 : std::countr_zero(mask); }

std::uint8_t component(unsigned long pixel, unsigned long mask)
{
    // E.g. pixel 0x123456 with mask 0x00ff00: 0x003400 shifted right by 8 gives 0x34.
    return static_cast<std::uint8_t>((pixel & mask) >> shiftOf(mask));
}

} // namespace

PrivateXServer::PrivateXServer(const std::vector<std::string>& extraArguments)
{
    // Numbers are tried in order, and the first one that is free and starts is kept.
    for (int number = firstDisplay; number < firstDisplay + displayCount; ++number) {
        const std::string name = std::to_string(number);
        // A lock file or socket marks a display another server may hold, so it is skipped without
        // starting anything.
        if (exists("/tmp/.X" + name + "-lock") || exists("/tmp/.X11-unix/X" + name))
            continue;
        // startXvfb may throw on pipe or fork failure, which leaves this constructor with no
        // server.
        pid_ = startXvfb(number, extraArguments);
        if (pid_ > 0) {
            // Set only on success; the display name and a positive pid_ go together.
            displayName_ = ":" + name;
            return;
        }
    }
    // Reached when every number was skipped or its Xvfb did not report ready.
    throw std::runtime_error("no free display for Xvfb");
}

PrivateXServer::~PrivateXServer() { stop(); }

void PrivateXServer::stop()
{
    // pid_ is -1 before a successful start and after a stop, so repeated calls and the destructor
    // after stop do nothing.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

XProbe::XProbe(const std::string& displayName)
{
    // Called before the connection is opened so that it can be used from more than one thread.
    XInitThreads();
    display_ = XOpenDisplay(displayName.c_str());
    if (display_ == nullptr)
        throw std::runtime_error("probe cannot open " + displayName);
}

// display_ is never null here, since the constructor throws instead of leaving it so.
XProbe::~XProbe() { XCloseDisplay(display_); }

// Looks only at direct children of the root, fetching a fresh list on every pass, and keeps the
// first match in the order XQueryTree returns them.
unsigned long XProbe::findWindow(const std::string& title, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        // Its status is not checked; on failure children stays null and count 0, so the pass finds
        // nothing and the loop retries.
        XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            // A window without a name can succeed with a null name, which is skipped.
            if (XFetchName(display_, children[i], &name) && name != nullptr) {
                // A matching title that is not yet viewable does not count, so the loop keeps
                // polling until the window is mapped.
                if (title == name && isViewable(display_, children[i]))
                    found = children[i];
                XFree(name);
            }
        }
        if (children != nullptr)
            XFree(children);
        // Checked after a full pass, so even a zero timeout looks once.
        if (found != 0 || std::chrono::steady_clock::now() >= deadline)
            return found;
        // Polls every 10 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Snapshot XProbe::snapshot(unsigned long window)
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    // The size comes from the window attributes, so the image covers the whole window from its
    // origin.
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    Snapshot snapshot{attributes.width, attributes.height, {}};
    // A failed read gives an empty 0 by 0 snapshot, not the sized one built above.
    if (image == nullptr)
        return Snapshot{};
    // Computed in size_t so width times height cannot overflow int.
    snapshot.pixels.reserve(static_cast<std::size_t>(attributes.width) * static_cast<std::size_t>(attributes.height));
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x) {
            // y outer and x inner gives row-major order, matching Snapshot::at's y * width + x
            // index.
            const unsigned long pixel = XGetPixel(image, x, y);
            snapshot.pixels.push_back(gfx::RGB{component(pixel, image->red_mask), component(pixel, image->green_mask),
                                               component(pixel, image->blue_mask)});
        }
    // The pixels have been converted into the snapshot, so the image can be freed.
    XDestroyImage(image);
    return snapshot;
}

void XProbe::sendKey(unsigned long window, unsigned long keysym, bool shift)
{
    // Both events carry the same fields, a press followed by a release.
    for (const int type : {KeyPress, KeyRelease}) {
        XEvent event{};
        event.xkey.type = type;
        event.xkey.display = display_;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(display_);
        event.xkey.time = CurrentTime;
        event.xkey.x = 1;
        event.xkey.y = 1;
        event.xkey.same_screen = True;
        // The keysym is mapped to a keycode through this connection's keyboard map; the state
        // carries Shift only.
        event.xkey.keycode = XKeysymToKeycode(display_, keysym);
        event.xkey.state = shift ? ShiftMask : 0;
        XSendEvent(display_, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }
    // One flush after both events sends them together without waiting for the server.
    XFlush(display_);
}

// Sends one event per call, so a click needs a call with down true and one with down false.
void XProbe::sendButton(unsigned long window, unsigned button, bool down, int x, int y)
{
    XEvent event{};
    event.xbutton.type = down ? ButtonPress : ButtonRelease;
    event.xbutton.display = display_;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow(display_);
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.button = button;
    event.xbutton.same_screen = True;
    XSendEvent(display_, window, True, down ? ButtonPressMask : ButtonReleaseMask, &event);
    XFlush(display_);
}

void XProbe::sendMotion(unsigned long window, int x, int y)
{
    XEvent event{};
    event.xmotion.type = MotionNotify;
    event.xmotion.display = display_;
    event.xmotion.window = window;
    event.xmotion.root = DefaultRootWindow(display_);
    event.xmotion.x = x;
    event.xmotion.y = y;
    event.xmotion.same_screen = True;
    // With propagate True the event goes to clients selecting pointer motion on the window, or up
    // its ancestors if none do.
    XSendEvent(display_, window, True, PointerMotionMask, &event);
    XFlush(display_);
}

// Builds the ClientMessage a window manager sends: type WM_PROTOCOLS, format 32, with the
// WM_DELETE_WINDOW atom and a time in the data.
void XProbe::sendDeleteRequest(unsigned long window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    // Passing False creates the atom if the server does not have it yet.
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // An empty event mask with propagate False sends the event to the client that created the
    // window.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

void XProbe::resize(unsigned long window, int width, int height)
{
    XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // XSync returns only after the server has handled the resize, so a following snapshot sees the
    // new size.
    XSync(display_, False);
}

void XProbe::causeProtocolError()
{
    // An id of this client's range that names no window.
    XMapWindow(display_, XAllocID(display_));
    // Waits for the server's reply, so the BadWindow error reaches this connection's error handler
    // before returning.
    XSync(display_, False);
}

} // namespace gfxtest
