// Windows on a real X server: every test starts a private Xvfb and looks at the window the
// way a user would, through a second client (XServerHelper.h).
#include "GfxWindow.h"

#include "VelmDiagnostics.h"
#include "XServerHelper.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

namespace {

using namespace gfx;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr RGB black{0, 0, 0};
constexpr RGB white{255, 255, 255};
constexpr RGB red{255, 0, 0};
constexpr RGB green{0, 255, 0};
constexpr RGB blue{0, 0, 255};
constexpr RGB yellow{255, 255, 0};

constexpr const char* title = "O R V E K / V A L T I M O R";

template <class F>
std::string failureMessage(F&& run)
{
    try {
        run();
    } catch (const velm::Failure& failure) {
        return failure.message();
    }
    return "(no failure)";
}

// Runs `action` as the window action on the display; returns once the run has returned and
// the action has ended.
void runLayer(const std::string& display, std::function<void()> action)
{
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> endedFuture = ended->get_future();
    runGraphicsEx(display, [ended, action = std::move(action)] {
        struct SignalEnd {
            std::shared_ptr<std::promise<void>> ended;
            ~SignalEnd() { ended->set_value(); }
        } signalEnd{ended};
        action();
    });
    EXPECT_EQ(endedFuture.wait_for(20s), std::future_status::ready) << "the window action did not end";
}

// Takes events tick by tick until there are at least `count` or 10 seconds have passed.
std::vector<GraphicsEvent> takeEvents(Window& window, std::size_t count)
{
    std::vector<GraphicsEvent> events;
    const Clock::time_point deadline = Clock::now() + 10s;
    while (events.size() < count && Clock::now() < deadline) {
        window.getWindowTick();
        while (std::optional<GraphicsEvent> event = window.maybeGetWindowEvent())
            events.push_back(*event);
    }
    return events;
}

// Asks to close the window as a window manager does; returns the events taken up to `Closed`.
std::vector<GraphicsEvent> closeByRequest(gfxtest::XProbe& probe, Window& window, unsigned long xWindow)
{
    probe.sendDeleteRequest(xWindow);
    std::vector<GraphicsEvent> events;
    const Clock::time_point deadline = Clock::now() + 10s;
    while ((events.empty() || events.back() != GraphicsEvent(Closed{})) && Clock::now() < deadline)
        for (GraphicsEvent event : takeEvents(window, 1))
            events.push_back(event);
    return events;
}

// The smallest box around the pixels of the colour inside [x0, x1) × [y0, y1).
struct Box {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;   // right and bottom inclusive
    bool empty() const { return left > right; }
};

Box boxOf(const gfxtest::Snapshot& snapshot, RGB colour, int x0, int y0, int x1, int y1)
{
    Box box;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (snapshot.at(x, y) == colour)
                box = Box{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
    return box;
}

// Snapshots the window until `shows` holds of the snapshot or 10 seconds have passed.
template <class Predicate>
gfxtest::Snapshot snapshotWhen(gfxtest::XProbe& probe, unsigned long xWindow, Predicate shows)
{
    const Clock::time_point deadline = Clock::now() + 10s;
    gfxtest::Snapshot snapshot = probe.snapshot(xWindow);
    while (!shows(snapshot) && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        snapshot = probe.snapshot(xWindow);
    }
    return snapshot;
}

const Graphic redSquare = withBrush(mkBrush(red), polygon({{50, 50}, {150, 50}, {150, 150}, {50, 150}}));

class GfxWindow : public testing::Test {
protected:
    // A 600 by 600 window as the animation loop opens it.
    static Window open(std::optional<std::chrono::milliseconds> tickPeriod = 1ms)
    {
        return openWindowEx(title, std::nullopt, GSize{600, 600}, RedrawMode::DoubleBuffered, tickPeriod);
    }

    gfxtest::PrivateXServer server;
    gfxtest::XProbe probe{server.displayName()};
};

struct PixelCase {
    const char* what;
    int x;
    int y;
    RGB colour;
};

TEST_F(GfxWindow, ShowsItsPictureAndReplacesItByTheNextOne)
{
    gfxtest::Snapshot shown;
    gfxtest::Snapshot replaced;
    runLayer(server.displayName(), [&] {
        Window window = open();
        const unsigned long xWindow = probe.findWindow(title);
        window.setGraphic(overGraphics({
            withBrush(mkBrush(yellow), ellipse({130, 130}, {170, 170})),   // first, so on top of the square
            redSquare,
            withBrush(mkBrush(green), ellipse({300, 150}, {200, 50})),     // corners right-bottom, left-top
            withPen(createPen(PenStyle::Dash, 2, blue), polyline({{100, 300}, {400, 300}})),
            polygon({{450, 50}, {550, 50}, {550, 150}, {450, 150}}),         // the window's own brush
            text({100, 400}, "HHHH"),
        }));
        shown = probe.snapshot(xWindow);
        window.setGraphic(redSquare);
        replaced = probe.snapshot(xWindow);
        closeByRequest(probe, window, xWindow);
    });

    ASSERT_EQ(shown.width, 600);
    ASSERT_EQ(shown.height, 600);
    const PixelCase cases[] = {
        {"inside the polygon", 100, 100, red},
        {"left of the polygon", 49, 100, black},
        {"below the polygon", 100, 151, black},
        {"the first element over the polygon", 145, 145, yellow},
        {"the ellipse's centre", 250, 100, green},
        {"the ellipse's rightmost pixel", 298, 100, green},
        {"a corner of the ellipse's box, outside the ellipse", 205, 55, black},
        {"a polygon with the window's brush", 500, 100, white},
        {"the background", 300, 500, black},
    };
    for (const PixelCase& c : cases)
        EXPECT_EQ(shown.at(c.x, c.y), c.colour) << c.what;

    // Dashes of 8 pixels and gaps of 4 from the first point on; the line is 2 pixels wide.
    for (int dash = 100; dash < 396; dash += 12) {
        EXPECT_EQ(shown.at(dash + 4, 300), blue) << "dash at " << dash;
        EXPECT_EQ(shown.at(dash + 4, 299), blue) << "dash at " << dash;
        EXPECT_EQ(shown.at(dash + 10, 300), black) << "gap after " << dash;
        EXPECT_EQ(shown.at(dash + 4, 302), black) << "below the dash at " << dash;
    }

    // "HHHH" in the 9 by 15 font, white, with its top-left corner at (100, 400).
    const Box textBox = boxOf(shown, white, 80, 380, 160, 440);
    ASSERT_FALSE(textBox.empty());
    EXPECT_GE(textBox.left, 100);
    EXPECT_GE(textBox.top, 400);
    EXPECT_LT(textBox.right, 136);
    EXPECT_GE(textBox.right, 127);   // the fourth letter starts at 127
    EXPECT_LT(textBox.bottom, 415);

    EXPECT_EQ(replaced.at(100, 100), red);
    EXPECT_EQ(replaced.at(250, 100), black);
    EXPECT_TRUE(boxOf(replaced, white, 80, 380, 160, 440).empty());
}

TEST_F(GfxWindow, CloseRequestDestroysTheWindowQueuesClosedAndEndsTheRunWithoutWaitingForTheAction)
{
    std::promise<void> runReturned;
    std::shared_future<void> runHasReturned = runReturned.get_future().share();
    std::promise<void> actionEnded;
    std::future<void> actionHasEnded = actionEnded.get_future();
    std::vector<GraphicsEvent> events;
    bool runReturnedFirst = false;

    runGraphicsEx(server.displayName(), [&] {
        Window window = open();
        events = closeByRequest(probe, window, probe.findWindow(title));
        // The window is gone: these return at once and change nothing.
        window.getWindowTick();
        window.setGraphic(redSquare);
        window.closeWindow();
        runReturnedFirst = runHasReturned.wait_for(20s) == std::future_status::ready;
        actionEnded.set_value();
    });
    runReturned.set_value();

    ASSERT_EQ(actionHasEnded.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(runReturnedFirst);
    EXPECT_EQ(events, std::vector<GraphicsEvent>{Closed{}});
    EXPECT_EQ(probe.findWindow(title, 0ms), 0u);
}

TEST_F(GfxWindow, TypedKeysArriveAsCharsAndOtherKeysAsKeyPressesAndReleases)
{
    std::vector<GraphicsEvent> events;
    runLayer(server.displayName(), [&] {
        Window window = open();
        const unsigned long xWindow = probe.findWindow(title);
        probe.sendKey(xWindow, gfxtest::keysymA);
        probe.sendKey(xWindow, gfxtest::keysymZ, true);
        probe.sendKey(xWindow, gfxtest::keysymReturn);
        probe.sendKey(xWindow, gfxtest::keysymLeft);
        events = takeEvents(window, 5);
        closeByRequest(probe, window, xWindow);
    });
    const auto left = static_cast<std::uint32_t>(gfxtest::keysymLeft);
    EXPECT_EQ(events, (std::vector<GraphicsEvent>{Char{'a'}, Char{'Z'}, Char{13}, Key{left, true}, Key{left, false}}));
}

TEST_F(GfxWindow, LeftAndRightButtonsAndMotionArriveWithTheirPixels)
{
    std::vector<GraphicsEvent> events;
    runLayer(server.displayName(), [&] {
        Window window = open();
        const unsigned long xWindow = probe.findWindow(title);
        probe.sendButton(xWindow, 1, true, 10, 20);
        probe.sendButton(xWindow, 2, true, 11, 21);   // the middle button gives nothing
        probe.sendMotion(xWindow, 30, 40);
        probe.sendButton(xWindow, 3, true, 50, 60);
        probe.sendButton(xWindow, 3, false, 51, 61);
        probe.sendButton(xWindow, 1, false, 70, 80);
        events = takeEvents(window, 5);
        closeByRequest(probe, window, xWindow);
    });
    EXPECT_EQ(events, (std::vector<GraphicsEvent>{Button{{10, 20}, true, true}, MouseMove{{30, 40}},
                                                  Button{{50, 60}, false, true}, Button{{51, 61}, false, false},
                                                  Button{{70, 80}, true, false}}));
}

TEST_F(GfxWindow, ResizeIsQueuedAndThePictureStaysShown)
{
    std::vector<GraphicsEvent> events;
    gfxtest::Snapshot resized;
    runLayer(server.displayName(), [&] {
        Window window = open();
        const unsigned long xWindow = probe.findWindow(title);
        window.setGraphic(redSquare);
        probe.resize(xWindow, 700, 650);
        events = takeEvents(window, 1);
        resized = snapshotWhen(probe, xWindow, [](const gfxtest::Snapshot& s) {
            return s.width == 700 && s.height == 650 && s.at(100, 100) == red;
        });
        closeByRequest(probe, window, xWindow);
    });
    EXPECT_EQ(events, std::vector<GraphicsEvent>{Resize{}});
    ASSERT_EQ(resized.width, 700);
    ASSERT_EQ(resized.height, 650);
    EXPECT_EQ(resized.at(100, 100), red);
    EXPECT_EQ(resized.at(650, 620), black);
}

TEST_F(GfxWindow, TickThatNobodyWaitsForIsLost)
{
    // Ticks every 500 ms. After waiting for one tick, the action sleeps through the next,
    // so its following wait must last until the tick after that, about 250 ms later; a
    // kept tick would end the wait at once.
    std::chrono::milliseconds waited{0};
    runLayer(server.displayName(), [&] {
        Window window = open(500ms);
        window.getWindowTick();
        std::this_thread::sleep_for(750ms);
        const Clock::time_point start = Clock::now();
        window.getWindowTick();
        waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        closeByRequest(probe, window, probe.findWindow(title));
    });
    EXPECT_GE(waited, 100ms);
}

TEST_F(GfxWindow, ProtocolErrorIsWrittenToStandardOutputAndTheProgramGoesOn)
{
    gfxtest::Snapshot shown;
    testing::internal::CaptureStdout();
    runLayer(server.displayName(), [&] {
        Window window = open();
        const unsigned long xWindow = probe.findWindow(title);
        probe.causeProtocolError();
        window.setGraphic(redSquare);
        shown = probe.snapshot(xWindow);
        closeByRequest(probe, window, xWindow);
    });
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Error: BadWindow (invalid Window parameter)\n"), std::string::npos) << output;
    EXPECT_EQ(shown.at(100, 100), red);
}

TEST_F(GfxWindow, FailureOfTheActionIsReportedAndTheWindowKeepsItsPictureUntilClosed)
{
    std::promise<void> failing;
    std::future<void> isFailing = failing.get_future();
    gfxtest::Snapshot afterFailure;
    std::thread user([&] {
        // A user who looks at the window after the action has failed, then closes it.
        gfxtest::XProbe eyes(server.displayName());
        const unsigned long xWindow = eyes.findWindow(title);
        isFailing.wait_for(20s);
        std::this_thread::sleep_for(200ms);   // time for the failure to be reported
        afterFailure = eyes.snapshot(xWindow);
        eyes.sendDeleteRequest(xWindow);
    });
    testing::internal::CaptureStderr();
    runLayer(server.displayName(), [&] {
        Window window = open();
        window.setGraphic(redSquare);
        failing.set_value();
        velm::usrErr("GfxTest", "action", "Broken.");
    });
    const std::string errors = testing::internal::GetCapturedStderr();
    user.join();
    EXPECT_EQ(errors, "\nFail: GfxTest.action: Broken.\n");
    EXPECT_EQ(afterFailure.at(100, 100), red);
}

TEST_F(GfxWindow, RunEndsWhenTheActionClosesItsLastWindow)
{
    std::optional<GraphicsEvent> afterClose = Char{'x'};
    runLayer(server.displayName(), [&] {
        Window window = open();
        window.closeWindow();
        window.getWindowTick();   // returns at once: the window has no more ticks
        afterClose = window.maybeGetWindowEvent();
    });
    EXPECT_EQ(afterClose, std::nullopt);   // only the window manager's close queues Closed
    EXPECT_EQ(probe.findWindow(title, 0ms), 0u);
}

TEST_F(GfxWindow, RunEndsWhenTheActionEndsWithoutAWindow)
{
    bool ran = false;
    runLayer(server.displayName(), [&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(GfxWindowFontFallback, TextUsesTheFixedFontWhenTheServerLacks9x15)
{
    // A server whose only fonts are its built-in ones: "fixed" (6 by 13) but no "9x15".
    gfxtest::PrivateXServer server({"-fp", "built-ins"});
    gfxtest::XProbe probe(server.displayName());
    gfxtest::Snapshot shown;
    runLayer(server.displayName(), [&] {
        Window window = openWindowEx(title, std::nullopt, GSize{600, 600}, RedrawMode::DoubleBuffered, 1ms);
        const unsigned long xWindow = probe.findWindow(title);
        window.setGraphic(text({100, 400}, "HHHH"));
        shown = probe.snapshot(xWindow);
        closeByRequest(probe, window, xWindow);
    });
    const Box textBox = boxOf(shown, white, 80, 380, 160, 440);
    ASSERT_FALSE(textBox.empty());
    EXPECT_GE(textBox.left, 100);
    EXPECT_GE(textBox.top, 400);
    EXPECT_LT(textBox.right, 124);
    EXPECT_LT(textBox.bottom, 413);
}

TEST(GfxWindowWithoutDisplay, DisplayThatCannotBeOpenedStopsBeforeTheAction)
{
    bool ran = false;
    EXPECT_EQ(failureMessage([&] { runGraphicsEx(":4999", [&] { ran = true; }); }),
              "Unable to open X display :4999");
    EXPECT_FALSE(ran);
}

TEST(GfxWindowWithoutDisplay, OpeningAWindowOutsideAWindowActionStops)
{
    EXPECT_EQ(failureMessage([] { openWindowEx("x", std::nullopt, GSize{10, 10}, RedrawMode::DoubleBuffered, {}); }),
              "GfxWindow.openWindowEx: No open display.");
}

} // namespace
