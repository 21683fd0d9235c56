// End-to-end tests of the program: the soccer match started as its own process on a
// private X server, looked at and closed through a second X client, as a user would.
//
// The program's path comes from the build (VALTIMOR_PROGRAM); it is started with
// fork and exec, without a shell, its standard output and error going to files of the
// test's own, and killed at the end of each test if it is still running.
#include "SkipOrFail.h"
#include "XServerHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Xlib last: its macros (None, Bool, Status ...) must not reach the headers above.
#include <X11/Xlib.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using gfx::RGB;
using gfxtest::Snapshot;

const std::string title = "O R V E K / V A L T I M O R";

// Colours of the picture.
constexpr RGB outerWall{85, 107, 47};  // DarkOliveGreen
constexpr RGB team1Body{46, 139, 87};  // SeaGreen: kind-B robots with ids up to 9
constexpr RGB team2Body{218, 165, 32}; // Goldenrod: kind-B robots with larger ids
constexpr RGB ballBody{255, 165, 0};   // Orange
constexpr RGB white{255, 255, 255};    // text

// The pixel of a world point (metres): 60 pixels a metre, (0, 0) at the window's centre.
struct Pixel {
    double x;
    double y;
};
Pixel pixelOf(double x, double y) { return {(x + 5.0) * 60.0, (5.0 - y) * 60.0}; }

// One patch of a colour on the screen: its centre and size in pixels.
struct Patch {
    double x;
    double y;
    int pixels;
};

// The patches of `colour`: pixels of that colour grouped by 4 by 4 cells, neighbouring
// cells (diagonals included) joined, so that a label or nose drawn across a robot does not
// split it. Patches of fewer than `minPixels` pixels are left out.
std::vector<Patch> patchesOf(const Snapshot& shot, RGB colour, int minPixels = 20)
{
    constexpr int cell = 4;
    const int cw = (shot.width + cell - 1) / cell;
    const int ch = (shot.height + cell - 1) / cell;
    std::vector<int> count(static_cast<std::size_t>(cw * ch), 0);
    std::vector<double> sumX(count.size(), 0.0), sumY(count.size(), 0.0);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.at(x, y) == colour) {
                const auto c = static_cast<std::size_t>((y / cell) * cw + x / cell);
                ++count[c];
                sumX[c] += x;
                sumY[c] += y;
            }
    std::vector<bool> seen(count.size(), false);
    std::vector<Patch> patches;
    for (std::size_t start = 0; start < count.size(); ++start) {
        if (count[start] == 0 || seen[start])
            continue;
        Patch patch{0.0, 0.0, 0};
        std::vector<std::size_t> todo{start};
        seen[start] = true;
        while (!todo.empty()) {
            const std::size_t c = todo.back();
            todo.pop_back();
            patch.pixels += count[c];
            patch.x += sumX[c];
            patch.y += sumY[c];
            const int cx = static_cast<int>(c) % cw;
            const int cy = static_cast<int>(c) / cw;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = cx + dx;
                    const int ny = cy + dy;
                    if (nx < 0 || ny < 0 || nx >= cw || ny >= ch)
                        continue;
                    const auto n = static_cast<std::size_t>(ny * cw + nx);
                    if (count[n] > 0 && !seen[n]) {
                        seen[n] = true;
                        todo.push_back(n);
                    }
                }
        }
        if (patch.pixels >= minPixels)
            patches.push_back({patch.x / patch.pixels, patch.y / patch.pixels, patch.pixels});
    }
    return patches;
}

// The patch nearest to p, if one lies within `radius` pixels.
std::optional<Patch> patchNear(const std::vector<Patch>& patches, Pixel p, double radius)
{
    std::optional<Patch> nearest;
    for (const Patch& patch : patches) {
        const double d = std::hypot(patch.x - p.x, patch.y - p.y);
        if (d <= radius && (!nearest || d < std::hypot(nearest->x - p.x, nearest->y - p.y)))
            nearest = patch;
    }
    return nearest;
}

// True when some pixel of the box (x0, y0) to (x1, y1), ends excluded, has the colour.
bool anyPixel(const Snapshot& shot, int x0, int y0, int x1, int y1, RGB colour)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (shot.at(x, y) == colour)
                return true;
    return false;
}

// The top-level windows on the display titled `name`.
int windowsTitled(const std::string& displayName, const std::string& name)
{
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr)
        return -1;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    int titled = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count; ++i) {
            char* windowName = nullptr;
            if (XFetchName(display, children[i], &windowName) != 0 && windowName != nullptr) {
                titled += name == windowName ? 1 : 0;
                XFree(windowName);
            }
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return titled;
}

// Waits up to `timeout` until the window is mapped and viewable (its pixels can be read).
bool waitViewable(const std::string& displayName, unsigned long window, std::chrono::milliseconds timeout)
{
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool viewable = false;
    for (;;) {
        XWindowAttributes attributes;
        viewable = XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
        if (viewable || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(10ms);
    }
    XCloseDisplay(display);
    return viewable;
}

// A file of the test's own, removed at the end.
class TempFile {
public:
    TempFile()
    {
        char name[] = "/tmp/valtimor-e2e-XXXXXX";
        fd_ = mkstemp(name);
        path_ = name;
    }
    ~TempFile()
    {
        if (fd_ >= 0)
            close(fd_);
        unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    std::string contents() const
    {
        std::ifstream in(path_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    int fd_ = -1;
    std::string path_;
};

// The program's path; empty when the tree does not build it.
const std::string programPath = VALTIMOR_PROGRAM;

// Why the program cannot be run, or nothing when it can.
std::optional<std::string> programMissing()
{
    if (programPath.empty())
        return "the program is not built in this tree";
    if (access(programPath.c_str(), X_OK) != 0)
        return "no program at " + programPath;
    return std::nullopt;
}

// Ends the test when there is no program to run: a skip, or a failure under CI.
#define REQUIRE_PROGRAM()                                                                  \
    if (const std::optional<std::string> missing = programMissing())                       \
    SKIP_OR_FAIL(*missing)

// The program as a child process with DISPLAY set to `display`.
class Program {
public:
    explicit Program(const std::string& display)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind("DISPLAY=", 0) != 0)
                env.emplace_back(*e);
        env.push_back("DISPLAY=" + display);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = programPath;
        char* argv[] = {path.data(), nullptr};

        pid_ = fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec; the program dies with us.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(out_.fd(), STDOUT_FILENO);
            dup2(err_.fd(), STDERR_FILENO);
            execve(argv[0], argv, envp.data());
            _exit(127);
        }
    }
    ~Program()
    {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0; }

    // The wait status once the program has ended, waiting for it up to `timeout`; none
    // if it is still running then.
    std::optional<int> waitFor(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!status_) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = status;
            else if (std::chrono::steady_clock::now() >= deadline)
                break;
            else
                std::this_thread::sleep_for(10ms);
        }
        return status_;
    }

    std::string standardError() const { return err_.contents(); }

private:
    TempFile out_;
    TempFile err_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// A private X server with the program running on it and its window found.
class ProgramEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_PROGRAM();
        server.emplace();
        program.emplace(server->displayName());
        ASSERT_TRUE(program->started());
        probe.emplace(server->displayName());
        window = probe->findWindow(title);
        ASSERT_NE(window, 0UL) << "no window titled \"" << title << "\"";
        ASSERT_TRUE(waitViewable(server->displayName(), window, 10s)) << "the window is not shown";
    }

    // The window's pixels now.
    Snapshot snapshot() { return probe->snapshot(window); }

    // The first snapshot that shows the walls: the first picture has been drawn.
    Snapshot firstPicture()
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        Snapshot shot = snapshot();
        while (!(shot.width > 5 && shot.at(5, 300) == outerWall) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            shot = snapshot();
        }
        return shot;
    }

    // Made in this order, ended in the reverse one: the program before its server.
    std::optional<gfxtest::PrivateXServer> server;
    std::optional<Program> program;
    std::optional<gfxtest::XProbe> probe;
    unsigned long window = 0;
};

TEST_F(ProgramEndToEnd, OpensOneWindowOfSixHundredBySixHundred)
{
    EXPECT_EQ(windowsTitled(server->displayName(), title), 1);
    const Snapshot shot = snapshot();
    EXPECT_EQ(shot.width, 600);
    EXPECT_EQ(shot.height, 600);
}

TEST_F(ProgramEndToEnd, ThePictureShowsWallsRobotsBallAndScores)
{
    const Snapshot shot = firstPicture();
    ASSERT_EQ(shot.width, 600);
    ASSERT_EQ(shot.height, 600);

    // The outer walls: a band 12 pixels wide along every edge; the field inside is black.
    struct Point {
        const char* what;
        int x;
        int y;
        RGB colour;
    };
    const Point points[] = {
        {"north wall", 300, 6, outerWall}, {"south wall", 300, 594, outerWall}, {"west wall", 6, 150, outerWall},
        {"east wall", 594, 450, outerWall}, {"field", 100, 500, RGB{0, 0, 0}},
    };
    for (const Point& p : points)
        EXPECT_EQ(shot.at(p.x, p.y), p.colour) << p.what;

    // Three robots of each team near their start positions, one ball at the centre.
    EXPECT_EQ(patchesOf(shot, team1Body).size(), 3U);
    EXPECT_EQ(patchesOf(shot, team2Body).size(), 3U);
    const std::vector<Patch> balls = patchesOf(shot, ballBody);
    ASSERT_EQ(balls.size(), 1U);
    EXPECT_TRUE(patchNear(balls, pixelOf(0.0, 0.0), 6.0));
    struct Start {
        const char* what;
        RGB colour;
        double x;
        double y;
    };
    const Start starts[] = {
        {"robot 2", team1Body, -2.0, 3.0}, {"robot 3", team1Body, -2.0, -3.0},
        {"robot 12", team2Body, 2.0, -3.0}, {"robot 13", team2Body, 2.0, 3.0},
    };
    for (const Start& s : starts)
        EXPECT_TRUE(patchNear(patchesOf(shot, s.colour), pixelOf(s.x, s.y), 30.0)) << s.what;

    // The scores "0" in white over the north wall: team 1's at the left, team 2's at the right.
    EXPECT_TRUE(anyPixel(shot, 0, 0, 12, 15, white)) << "team 1's score";
    EXPECT_TRUE(anyPixel(shot, 580, 0, 592, 15, white)) << "team 2's score";
    EXPECT_FALSE(anyPixel(shot, 100, 0, 500, 12, white)) << "nothing else on the north wall";
}

TEST_F(ProgramEndToEnd, ADrivenRobotIsDrawnElsewhereTwoSecondsLater)
{
    // Robot 2 drives straight east from (-2, 3) from the kick-off on.
    const Pixel start = pixelOf(-2.0, 3.0);
    const std::optional<Patch> before = patchNear(patchesOf(firstPicture(), team1Body), start, 30.0);
    ASSERT_TRUE(before);
    std::this_thread::sleep_for(2s);
    const std::vector<Patch> later = patchesOf(snapshot(), team1Body);
    EXPECT_EQ(later.size(), 3U) << "team 1's robots";
    EXPECT_FALSE(patchNear(later, {before->x, before->y}, 10.0)) << "still at (" << before->x << ", " << before->y << ")";
    // The other robots of team 1 are more than 150 pixels further south, so a patch on
    // robot 2's row east of its start is robot 2.
    const auto eastOnItsRow = [&](const Patch& p) { return p.x > before->x + 10.0 && std::abs(p.y - before->y) < 40.0; };
    EXPECT_TRUE(std::any_of(later.begin(), later.end(), eastOnItsRow))
        << "no robot east of (" << before->x << ", " << before->y << ")";
}

TEST_F(ProgramEndToEnd, ACloseRequestEndsItWithStatusZero)
{
    firstPicture();
    probe->sendDeleteRequest(window);
    const std::optional<int> status = program->waitFor(2s);
    ASSERT_TRUE(status) << "still running two seconds after the close request";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0) << program->standardError();
}

TEST_F(ProgramEndToEnd, AServerThatGoesAwayEndsItWithOneFailLineAndStatusOne)
{
    firstPicture();
    const std::string display = server->displayName();
    // The test's own connection goes first: on a lost connection Xlib would end the test.
    probe.reset();
    server->stop();
    const std::optional<int> status = program->waitFor(10s);
    ASSERT_TRUE(status) << "still running ten seconds after the server went away";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_EQ(program->standardError(), "\nFail: Lost the connection to X display " + display + "\n");
}

TEST(ProgramWithoutDisplay, ReportsTheDisplayAndEndsWithStatusOne)
{
    // Display numbers from :90 on belong to the tests' servers; nothing listens on this one.
    REQUIRE_PROGRAM();
    const std::string display = ":4711";
    Program program(display);
    ASSERT_TRUE(program.started());
    const std::optional<int> status = program.waitFor(10s);
    ASSERT_TRUE(status) << "still running";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_EQ(program.standardError(), "\nFail: Unable to open X display " + display + "\n");
}

} // namespace
