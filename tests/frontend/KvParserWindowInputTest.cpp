// Tests of parseWinInput, runSim's window input step by step over a list of window events.
#include "KvParser.h"
#include "ParserTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kv;
using kvtest::at;
using kvtest::describe;
using kvtest::ev;
using kvtest::leftDown;
using kvtest::moveTo;
using kvtest::none;
using kvtest::run;
using kvtest::typed;

// Three steps with no events: every step keeps an empty line, has no command, and leaves the
// pointing-device state at initialPDState.
TEST(KvParserWindowInput, WithoutEventsTheInputStaysEmpty)
{
    for (const SimInput& in : run(parseWinInput(), {none, none, none})) {
        EXPECT_EQ(in.siCmdStr, "");
        EXPECT_FALSE(in.siCmd.occurs());
        EXPECT_EQ(in.siPDS, initialPDState);
    }
}

TEST(KvParserWindowInput, TypedCharactersMakeTheLineAndCommandsAtTheirStep)
{
    // Traced through the expected rows: the key event at step 3 and the pointer move at step 8
    // leave the line alone. The '.' at step 4 widens "se" to "select" and the 'x' at step 9 drops
    // the trailing 'w'. The '.' at step 11 widens "select a" to "select all", and that is the only
    // step with a command.
    const std::vector<SimInput> out =
        run(parseWinInput(), {typed('s'), none, typed('e'), ev(gfx::Key{65, true}), typed('.'), none, typed('w'), none,
                              ev(moveTo(360, 300)), typed('x'), typed('a'), typed('.'), none});
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"s", "-"},        {"s", "-"},        {"se", "-"},       {"se", "-"},         {"select", "-"},
        {"select", "-"},   {"select w", "-"}, {"select w", "-"}, {"select w", "-"},   {"select ", "-"},
        {"select a", "-"}, {"select all", "CmdSelect 0"},       {"select all", "-"},
    };
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].siCmdStr, expected[i].first) << "step " << i;
        EXPECT_EQ(describe(out[i].siCmd), expected[i].second) << "step " << i;
    }
    // The move at step 8 sets the pointer position, and the last step still holds it.
    EXPECT_EQ(out[8].siPDS.pdsPos, at(1, 0));
    EXPECT_EQ(out[12].siPDS.pdsPos, at(1, 0));
}

TEST(KvParserWindowInput, TheFirstEventShowsAtTheFirstStep)
{
    // There is no step of delay: the 'n' gives its line and command at step 0, and the command is
    // gone at step 1.
    const std::vector<SimInput> typedFirst = run(parseWinInput(), {typed('n'), none});
    EXPECT_EQ(typedFirst[0].siCmdStr, "n");
    EXPECT_EQ(describe(typedFirst[0].siCmd), "CmdSelectNext");
    EXPECT_FALSE(typedFirst[1].siCmd.occurs());

    // The left press shows in pdsLeft from step 0 and is kept at step 1 with no further events.
    const std::vector<SimInput> pressedFirst = run(parseWinInput(), {ev(leftDown(360, 240)), none});
    EXPECT_EQ(describe(pressedFirst[0].siPDS.pdsLeft), describe(at(1, 1)));
    EXPECT_EQ(describe(pressedFirst[1].siPDS.pdsLeft), describe(at(1, 1)));
}

TEST(KvParserWindowInput, EachUseRunsFromItsOwnStart)
{
    // This result is thrown away; only its effect on the run below matters.
    run(parseWinInput(), {typed('r'), typed('u'), typed('n')});
    // A second run starts in edit mode again: "n" selects rather than being ignored.
    const std::vector<SimInput> out = run(parseWinInput(), {typed('n')});
    EXPECT_EQ(describe(out[0].siCmd), "CmdSelectNext");
}

} // namespace
