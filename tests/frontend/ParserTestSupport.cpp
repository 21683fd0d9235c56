/*
 * Turns parser commands and pointer positions into text for test assertions, and builds the window
 * inputs the parser tests feed in. A command becomes the name of its alternative, picked by the
 * variant index, followed by its payload. That payload is a class as an integer, a heading with
 * seventeen significant digits, or a file name in quotes. Pointer helpers wrap pixel coordinates
 * into button and move events, and `typed` wraps a character through `ev`.
 */
#include "ParserTestSupport.h"

#include <cstdio>
#include <variant>

namespace kvtest {

using namespace kv;

std::string describe(const std::optional<Command>& command)
{
    if (!command)
        return "-";
    // The text is chosen by `command->index()`, so this table must list the names in the same
    // order as the alternatives of Command.
    static const char* const names[] = {"CmdQuit",   "CmdRun",       "CmdCreateObst", "CmdCreateRobot", "CmdCreateBall",
                                        "CmdDelete", "CmdSelectNext", "CmdSelectPrev", "CmdSelect",      "CmdUnselectAll",
                                        "CmdTurnLeft", "CmdTurnRight", "CmdTurnTo",    "CmdSave",        "CmdLoad",
                                        "CmdResume", "CmdEdit",       "CmdFreeze"};
    std::string text = names[command->index()];
    char number[40];
    if (const auto* c = std::get_if<CmdCreateObst>(&*command))
        text += " " + std::to_string(static_cast<int>(c->cmdClass));
    if (const auto* c = std::get_if<CmdCreateRobot>(&*command))
        text += " " + std::to_string(static_cast<int>(c->cmdClass));
    if (const auto* c = std::get_if<CmdSelect>(&*command))
        text += " " + std::to_string(static_cast<int>(c->cmdClass));
    if (const auto* c = std::get_if<CmdTurnTo>(&*command)) {
        // Seventeen significant digits read back to the same double, so 0.1 prints as
        // 0.10000000000000001 and headings that differ in the last bit print differently.
        std::snprintf(number, sizeof number, " %.17g", c->cmdHeading);
        text += number;
    }
    if (const auto* c = std::get_if<CmdSave>(&*command))
        text += " \"" + c->cmdFileName + "\"";
    if (const auto* c = std::get_if<CmdLoad>(&*command))
        text += " \"" + c->cmdFileName + "\"";
    return text;
}

// An event that does not occur reads "-", the same as an absent command.
std::string describe(const velm::Event<Command>& e) { return e.occurs() ? describe(e.payload().get()) : "-"; }

std::string describe(const std::optional<Position2>& p)
{
    // std::to_string prints a double with six decimals, so the point (1.5, -2) reads "(1.500000,
    // -2.000000)".
    return p ? "(" + std::to_string(velm::point2X(*p)) + ", " + std::to_string(velm::point2Y(*p)) + ")" : "none";
}

Position2 at(double x, double y) { return Position2(x, y); }
// The first flag picks the left button and the second tells down from up, as the four helpers
// below show.
gfx::GraphicsEvent leftDown(int x, int y) { return gfx::Button{{x, y}, true, true}; }
gfx::GraphicsEvent leftUp(int x, int y) { return gfx::Button{{x, y}, true, false}; }
gfx::GraphicsEvent rightDown(int x, int y) { return gfx::Button{{x, y}, false, true}; }
gfx::GraphicsEvent rightUp(int x, int y) { return gfx::Button{{x, y}, false, false}; }
gfx::GraphicsEvent moveTo(int x, int y) { return gfx::MouseMove{{x, y}}; }

WindowInput ev(gfx::GraphicsEvent e) { return WindowInput(e); }
// The cast keeps a char above 127 from becoming a negative code.
WindowInput typed(char c) { return ev(gfx::Char{static_cast<unsigned char>(c)}); }

} // namespace kvtest
