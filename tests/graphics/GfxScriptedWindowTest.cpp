// The scripted window plays back its events and clock readings as a real window would
// hand them out, and records what the driving code did.
#include "GfxScriptedWindow.h"

#include <gtest/gtest.h>

namespace {

using namespace gfx;
using Kind = ScriptedWindow::CallKind;

// An event queued without a tick can be taken at once. An event queued at tick 2 is held back
// until the second getWindowTick, and events at the same tick come out in the order they were
// queued. ticks() counts the getWindowTick calls.
TEST(GfxScriptedWindow, EventsQueuedAtATickArriveWhenThatTickFires)
{
    ScriptedWindow window;
    window.queueEvent(Char{'a'}).queueEventAtTick(2, MouseMove{{5, 6}}).queueEventAtTick(2, Closed{});

    EXPECT_EQ(window.maybeGetWindowEvent(), GraphicsEvent(Char{'a'}));
    EXPECT_EQ(window.maybeGetWindowEvent(), std::nullopt);
    window.getWindowTick();
    EXPECT_EQ(window.maybeGetWindowEvent(), std::nullopt);
    window.getWindowTick();
    EXPECT_EQ(window.maybeGetWindowEvent(), GraphicsEvent(MouseMove{{5, 6}}));
    EXPECT_EQ(window.maybeGetWindowEvent(), GraphicsEvent(Closed{}));
    EXPECT_EQ(window.ticks(), 2u);
}

// Readings are handed out in order even when they go backwards, here 999 after 1000. After the
// last reading the clock counts on by 1 from it, so 999 is followed by 1000 and 1001. A clock with
// no readings starts at 0.
TEST(GfxScriptedWindow, ClockPlaysItsReadingsThenCountsOnByOneMillisecond)
{
    ScriptedWindow window;
    window.setClockReadings({1000, 999});
    EXPECT_EQ(window.getTime(), 1000);
    EXPECT_EQ(window.getTime(), 999);
    EXPECT_EQ(window.getTime(), 1000);
    EXPECT_EQ(window.getTime(), 1001);

    ScriptedWindow unscripted;
    EXPECT_EQ(unscripted.getTime(), 0);
    EXPECT_EQ(unscripted.getTime(), 1);
}

// Only the five calls from the driving code are recorded, not the queueEventAtTick or
// setClockReadings set-up. The Time call records the reading it gave (7). The Event call records
// Resize, which had become available after tick 1. setGraphic also stores its picture in
// pictures().
TEST(GfxScriptedWindow, RecordsEveryCallInOrder)
{
    ScriptedWindow window;
    window.queueEventAtTick(1, Resize{}).setClockReadings({7});
    window.getTime();
    window.getWindowTick();
    window.maybeGetWindowEvent();
    window.setGraphic(text({0, 0}, "x"));
    window.closeWindow();

    const std::vector<ScriptedWindow::Call>& calls = window.calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].kind, Kind::Time);
    EXPECT_EQ(calls[0].time, 7);
    EXPECT_EQ(calls[1].kind, Kind::Tick);
    EXPECT_EQ(calls[2].kind, Kind::Event);
    EXPECT_EQ(calls[2].event, GraphicsEvent(Resize{}));
    EXPECT_EQ(calls[3].kind, Kind::Picture);
    EXPECT_EQ(calls[4].kind, Kind::Close);
    ASSERT_EQ(window.pictures().size(), 1u);
    EXPECT_EQ(std::get<TextNode>(window.pictures()[0].node()).string, "x");
    EXPECT_TRUE(window.isClosed());
}

} // namespace
