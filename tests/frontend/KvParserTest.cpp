// Tests of the window input of runSim: the command-line recogniser key by key, the
// pointer state, parseWinInput step by step, and the event sources over it.
#include "KvParser.h"

#include "VelmEmbed.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kv;
using velm::Event;
using velm::NoEvent;

// Carriage return, the code the recogniser takes as Enter in the cases below.
constexpr unsigned char enter = 13;

// A command as text, every number to the last bit; "-" for none.
std::string describe(const std::optional<Command>& command)
{
    // An empty optional prints "-", which is also what an empty expectation describes as, so both
    // sides compare as text.
    if (!command)
        return "-";
    // Indexed by the variant index of Command, so the names must list its alternatives one for one
    // in the same order; an added alternative needs its name here.
    static const char* const names[] = {"CmdQuit",   "CmdRun",       "CmdCreateObst", "CmdCreateRobot", "CmdCreateBall",
                                        "CmdDelete", "CmdSelectNext", "CmdSelectPrev", "CmdSelect",      "CmdUnselectAll",
                                        "CmdTurnLeft", "CmdTurnRight", "CmdTurnTo",    "CmdSave",        "CmdLoad",
                                        "CmdResume", "CmdEdit",       "CmdFreeze"};
    // Only the payloads appended below are shown; the other commands describe as their bare name.
    std::string text = names[command->index()];
    // Room for the %.17g text: 17 significant digits with sign, point and exponent fit in 40
    // bytes.
    char number[40];
    if (const auto* c = std::get_if<CmdCreateObst>(&*command))
        text += " " + std::to_string(static_cast<int>(c->cmdClass));
    if (const auto* c = std::get_if<CmdCreateRobot>(&*command))
        text += " " + std::to_string(static_cast<int>(c->cmdClass));
    if (const auto* c = std::get_if<CmdSelect>(&*command))
        text += " " + std::to_string(static_cast<int>(c->cmdClass));
    if (const auto* c = std::get_if<CmdTurnTo>(&*command)) {
        // 17 significant digits read back as the same double, so two headings that differ only in
        // the last bit describe differently.
        std::snprintf(number, sizeof number, " %.17g", c->cmdHeading);
        text += number;
    }
    if (const auto* c = std::get_if<CmdSave>(&*command))
        text += " \"" + c->cmdFileName + "\"";
    if (const auto* c = std::get_if<CmdLoad>(&*command))
        text += " \"" + c->cmdFileName + "\"";
    return text;
}

// Unwraps an occurring event to its Command and reuses the optional overload.
std::string describe(const Event<Command>& e) { return e.occurs() ? describe(e.payload().get()) : "-"; }

// One key typed and what the recogniser shows after it, and the command it fires.
struct Key {
    // Unsigned, so code 160 and the other codes above 127 are stepped with their value.
    unsigned char c;
    std::string shown;
    // Empty when the key completes nothing.
    std::optional<Command> fired;
};

struct RecogniserCase {
    // Passed to SCOPED_TRACE so that a failure names its case.
    const char* what;
    std::vector<Key> keys;  // typed one after the other from the initial state
};

// In the bearing cases the expected headings match 90° minus the bearing, in radians, brought into
// the range from −π to just below π: 045 gives π/4; a lone 9 gives 81°; no digits and 360 give
// π/2; 999 gives 90 − 999 = −909°, plus 3·360 = 171°, about 2.9845. The fixed turns tn, te, ts and
// tw give π/2, 0, −π/2 and −π.
const std::vector<RecogniserCase> recogniserCases = {
    {"a keyword fires at its last key; then an ignored key, then a fresh one",
     {{'q', "q", {}}, {'u', "qu", {}}, {'i', "qui", {}}, {'t', "quit", CmdQuit{}}, {'x', "", {}},
      {'n', "n", CmdSelectNext{}}}},
    {"a dot completes a unique keyword", {{'q', "q", {}}, {'.', "quit", CmdQuit{}}}},
    {"a dot without a common prefix changes nothing; the second word starts after a blank",
     {{'c', "c", {}}, {'.', "c", {}}, {'o', "co", {}}, {'z', "co ", {}}, {'b', "co b", {}},
      {'.', "co block", CmdCreateObst{ClsBlock}}}},
    {"a dot over rests without a common prefix", {{'s', "s", {}}, {'.', "s", {}}}},
    {"a dot advances by the common prefix of several candidates",
     {{'s', "s", {}}, {'e', "se", {}}, {'l', "sel", {}}, {'.', "select", {}}, {'w', "select w", {}},
      {'a', "select wa", {}}, {'l', "select wal", {}}, {'l', "select wall", CmdSelect{ClsWall}}}},
    {"a dot advances the second word to its common prefix",
     {{'s', "s", {}}, {'e', "se", {}}, {'l', "sel", {}}, {'e', "sele", {}}, {'c', "selec", {}},
      {'t', "select", {}}, {'s', "select s", {}}, {'.', "select simbot", {}},
      {'b', "select simbotb", CmdSelect{ClsSimbotB}}}},
    {"save keeps inner blanks in the text and drops leading ones from the name",
     {{'s', "s", {}}, {'a', "sa", {}}, {'v', "sav", {}}, {'e', "save", {}}, {' ', "save  ", {}},
      {'a', "save  a", {}}, {enter, "save  a", CmdSave{"a"}}}},
    {"save keeps trailing blanks, dots and other codes in the name",
     {{'s', "s", {}}, {'.', "s", {}}, {'a', "sa", {}}, {'.', "save", {}}, {'\t', "save \t", {}},
      {160, "save \t\xa0", {}}, {'x', "save \t\xa0x", {}}, {'.', "save \t\xa0x.", {}}, {' ', "save \t\xa0x. ", {}},
      {enter, "save \t\xa0x. ", CmdSave{"x. "}}}},
    {"open with an empty name",
     {{'o', "o", {}}, {'p', "op", {}}, {'e', "ope", {}}, {'n', "open", {}}, {enter, "open ", CmdLoad{""}}}},
    {"save directly followed by Enter", {{'s', "s", {}}, {'a', "sa", {}}, {'.', "save", {}}, {enter, "save ", CmdSave{""}}}},
    {"a bearing fires at its third digit",
     {{'t', "t", {}}, {'t', "tt", {}}, {'0', "tt 0", {}}, {'4', "tt 04", {}},
      {'5', "tt 045", CmdTurnTo{0.7853981633974483}}}},
    {"Enter ends a short bearing",
     {{'t', "t", {}}, {'t', "tt", {}}, {'9', "tt 9", {}}, {enter, "tt 9", CmdTurnTo{1.413716694115407}}}},
    {"Enter without digits turns north", {{'t', "t", {}}, {'t', "tt", {}}, {enter, "tt ", CmdTurnTo{1.5707963267948966}}}},
    {"a non-digit drops the digits typed",
     {{'t', "t", {}}, {'t', "tt", {}}, {'1', "tt 1", {}}, {'x', "tt", {}}, {'2', "tt 2", {}}, {'.', "tt", {}},
      {'3', "tt 3", {}}, {'6', "tt 36", {}}, {'0', "tt 360", CmdTurnTo{1.5707963267948966}}}},
    {"the largest bearing",
     {{'t', "t", {}}, {'t', "tt", {}}, {'9', "tt 9", {}}, {'9', "tt 99", {}}, {'9', "tt 999", CmdTurnTo{2.9845130209103035}}}},
    {"the four fixed turns",
     {{'t', "t", {}}, {'n', "tn", CmdTurnTo{1.5707963267948966}}, {'t', "t", {}}, {'e', "te", CmdTurnTo{0.0}},
      {'t', "t", {}}, {'s', "ts", CmdTurnTo{-1.5707963267948966}}, {'t', "t", {}}, {'w', "tw", CmdTurnTo{-3.141592653589793}}}},
    {"Enter on an incomplete keyword changes nothing",
     {{enter, "", {}}, {'d', "d", {}}, {enter, "d", {}}, {'e', "de", {}}}},
    {"a key that fits nothing drops the partial keyword", {{'q', "q", {}}, {'x', "", {}}, {'q', "q", {}}}},
    {"a partial second word goes back to the second-word start",
     {{'c', "c", {}}, {'o', "co", {}}, {'b', "co b", {}}, {'x', "co ", {}}, {'e', "co e", {}}, {enter, "co e", {}},
      {'w', "co ew", {}}, {'.', "co ewwall", CmdCreateObst{ClsEWWall}}}},
    {"no case folding", {{'Q', "", {}}, {'Q', "", {}}, {'q', "q", {}}}},
    {"robots and the other edit commands",
     {{'c', "c", {}}, {'r', "cr", {}}, {'b', "cr b", CmdCreateRobot{ClsSimbotB}}, {'c', "c", {}},
      {'b', "cb", CmdCreateBall{}}, {'p', "p", CmdSelectPrev{}}, {'u', "u", CmdUnselectAll{}}, {'t', "t", {}},
      {'l', "tl", CmdTurnLeft{}}, {'t', "t", {}}, {'r', "tr", CmdTurnRight{}}, {'d', "d", {}},
      {'.', "delete", CmdDelete{}}, {'s', "s", {}}, {'e', "se", {}}, {'.', "select", {}}, {'o', "select o", {}},
      {'.', "select obst", CmdSelect{ClsInanimate}}}},
    {"the modes: run, freeze, resume, edit",
     {{'r', "r", {}},      {'u', "ru", {}},        {'n', "run", CmdRun{}},     {'q', "", {}},
      {'f', "f", CmdFreeze{}}, {'f', "", {}},      {'r', "r", CmdResume{}},    {'e', "e", {}},
      {'d', "ed", {}},     {'i', "edi", {}},       {'t', "edit", CmdEdit{}},   {'f', "", {}},
      {'q', "q", {}}}},
    {"edit from frozen mode",
     {{'r', "r", {}}, {'.', "run", CmdRun{}}, {'f', "f", CmdFreeze{}}, {'e', "e", {}}, {'.', "edit", CmdEdit{}},
      {'r', "r", {}}, {'u', "ru", {}}}},
    {"quit stays in edit mode", {{'q', "q", {}}, {'.', "quit", CmdQuit{}}, {'r', "r", {}}, {'.', "run", CmdRun{}}}},
};

// Traced from the completion cases: a dot extends the text to the common prefix of the keywords it
// starts, so "sel" becomes "select" but "s", shared by select and save, stays. In the file-name
// cases the name drops leading blanks, tab and code 160 too, and keeps the rest, so "save \t\xa0x.
// " saves "x. ".
TEST(KvParserRecogniser, ShowsTheLineAndFiresCommandsKeyByKey)
{
    for (const RecogniserCase& c : recogniserCases) {
        SCOPED_TRACE(c.what);
        // Each case restarts in edit mode, so a case that switches mode affects no other.
        Parser parser = editModeParser();
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            const Key& key = c.keys[i];
            SCOPED_TRACE("key " + std::to_string(i) + " code " + std::to_string(key.c));
            // step returns the result and the next parser rather than changing parser.
            auto [result, next] = parser.step(key.c);
            EXPECT_EQ(result.first, key.shown);
            EXPECT_EQ(describe(result.second), describe(key.fired));
            // Without this the next key would be stepped from the same state again.
            parser = next;
        }
    }
}

TEST(KvParserRecogniser, StatesAreValuesThatCanBeSteppedAgain)
{
    // Stepping afterS with a, then e, then a again gives "sa" both times, so a step leaves its
    // parser unchanged.
    const Parser afterS = editModeParser().step('s').second;
    EXPECT_EQ(afterS.step('a').first.first, "sa");
    EXPECT_EQ(afterS.step('e').first.first, "se");
    EXPECT_EQ(afterS.step('a').first.first, "sa");
}

TEST(KvParserRecogniser, AKeywordParserOfAnyTableWaitsForEnterOnAPrefixKeyword)
{
    // A table where one keyword is a prefix of another: the shorter one waits for Enter.
    const KeywordTable table = {
        {"ab", [](const std::string& s) { return ParserStep(ParserResult(s, Command(CmdQuit{})), editModeParser()); }},
        {"abc", [](const std::string& s) { return ParserStep(ParserResult(s, Command(CmdRun{})), editModeParser()); }},
    };
    // The prompt comes before the typed text, and a row's action receives the whole line: the
    // lambda hands s back unchanged and the shown line is "> ab".
    const Parser start = keywordParser("> ", table);
    const auto [a, afterA] = start.step('a');
    EXPECT_EQ(a.first, "> a");
    const auto [ab, afterAB] = afterA.step('b');
    EXPECT_EQ(ab.first, "> ab");
    // No command yet: "abc" still extends "ab", so only Enter or the next key decides.
    EXPECT_FALSE(ab.second);
    const auto [entered, unused] = afterAB.step(enter);
    EXPECT_EQ(entered.first, "> ab");
    EXPECT_EQ(describe(entered.second), "CmdQuit");
    // afterAB is stepped again from the same state, relying on the value behaviour tested above.
    const auto [abc, unused2] = afterAB.step('c');
    EXPECT_EQ(describe(abc.second), "CmdRun");
    const auto [dropped, unused3] = afterAB.step('x');
    // A key that fits neither keyword drops back to the bare prompt.
    EXPECT_EQ(dropped.first, "> ");
}

TEST(KvParserRecogniser, AnEmptyTableIgnoresEveryKey)
{
    // With no rows there is no candidate, so no key adds text or fires a command.
    Parser parser = keywordParser("> ", KeywordTable{});
    for (unsigned char c : std::vector<unsigned char>{'.', enter, 'a', '.'}) {
        auto [result, next] = parser.step(c);
        EXPECT_EQ(result.first, "> ") << "code " << int(c);
        EXPECT_FALSE(result.second) << "code " << int(c);
        parser = next;
    }
}

TEST(KvParserRecogniser, CommonPrefix)
{
    struct Row {
        std::string a, b, prefix;
    };
    // The prefix stops at the first differing character or at the end of the shorter string, in
    // either argument order; an empty argument gives an empty prefix.
    for (const Row& r : std::vector<Row>{{"", "", ""}, {"elect", "ave", ""}, {"all", "", ""}, {"nswall", "nsx", "ns"},
                                         {"simbota", "simbotb", "simbot"}, {"ab", "abc", "ab"}, {"abc", "ab", "ab"}})
        EXPECT_EQ(commonPrefix(r.a, r.b), r.prefix) << r.a << " / " << r.b;
}

TEST(KvParserRecogniser, TablesHoldTheirKeywordsInOrder)
{
    const auto keywords = [](const KeywordTable& t) {
        std::vector<std::string> k;
        for (const KeywordRow& row : t)
            k.push_back(row.keyword);
        return k;
    };
    // The order of the rows is pinned as well as their keywords.
    EXPECT_EQ(keywords(editModeTable()),
              (std::vector<std::string>{"quit", "run", "co", "cr", "cb", "delete", "n", "p", "select", "u", "tl", "tr",
                                        "tn", "te", "ts", "tw", "tt", "save", "open"}));
    EXPECT_EQ(keywords(selectTable()), (std::vector<std::string>{"all", "obst", "block", "wall", "nswall", "ewwall",
                                                                 "robot", "simbota", "simbotb"}));
    EXPECT_EQ(keywords(runModeTable()), (std::vector<std::string>{"f", "edit"}));
    EXPECT_EQ(keywords(frozenModeTable()), (std::vector<std::string>{"r", "edit"}));
}

// ---------------------------------------------------------------------------------------
// Pointer state

Position2 at(double x, double y) { return Position2(x, y); }
// In gfx::Button the first flag picks the left button and the second a press, as the expected
// states of the pointer cases below bear out.
gfx::GraphicsEvent leftDown(int x, int y) { return gfx::Button{{x, y}, true, true}; }
gfx::GraphicsEvent leftUp(int x, int y) { return gfx::Button{{x, y}, true, false}; }
gfx::GraphicsEvent rightDown(int x, int y) { return gfx::Button{{x, y}, false, true}; }
gfx::GraphicsEvent rightUp(int x, int y) { return gfx::Button{{x, y}, false, false}; }
// A move carries only the new pixel, no button.
gfx::GraphicsEvent moveTo(int x, int y) { return gfx::MouseMove{{x, y}}; }

std::string describe(const std::optional<Position2>& p)
{
    // An empty position prints "none", so a press that is missing or left over shows in the
    // failure text.
    return p ? "(" + std::to_string(velm::point2X(*p)) + ", " + std::to_string(velm::point2Y(*p)) + ")" : "none";
}

// One event and the whole pointer state after it.
struct PointerStep {
    gfx::GraphicsEvent event;
    // The whole state expected after the event; a field the event leaves alone repeats its earlier
    // value.
    PDState after;
};

struct PointerCase {
    const char* what;
    // Applied in order from initialPDState, each state feeding the next event.
    std::vector<PointerStep> steps;
};

// Pixels at 60 per metre from the top-left corner: (300, 300) is (0, 0), (360, 240) is (1, 1).
const std::vector<PointerCase> pointerCases = {
    {"a press does not drag; a move drags from the press; the release ends the drag",
     {{leftDown(300, 300), {at(0, 0), at(0, 0), Vector2(0, 0), at(0, 0), {}, {}}},
      {moveTo(360, 300), {at(1, 0), at(0, 0), Vector2(1, 0), at(0, 0), {}, at(0, 0)}},
      {leftUp(420, 300), {at(2, 0), at(0, 0), Vector2(1, 0), {}, {}, {}}}}},
    {"a move without a button only moves the pointer; a release without a press clears nothing more",
     {{moveTo(360, 240), {at(1, 1), at(0, 0), Vector2(0, 0), {}, {}, {}}},
      {rightUp(420, 300), {at(2, 0), at(0, 0), Vector2(0, 0), {}, {}, {}}}}},
    {"the left button has priority while both are held",
     {{leftDown(300, 300), {at(0, 0), at(0, 0), Vector2(0, 0), at(0, 0), {}, {}}},
      {rightDown(360, 240), {at(1, 1), at(0, 0), Vector2(0, 0), at(0, 0), at(1, 1), {}}},
      {moveTo(420, 300), {at(2, 0), at(0, 0), Vector2(2, 0), at(0, 0), at(1, 1), at(0, 0)}}}},
    {"releasing the left button keeps the drag at its anchor until the next move re-anchors it at the right press",
     {{leftDown(300, 300), {at(0, 0), at(0, 0), Vector2(0, 0), at(0, 0), {}, {}}},
      {moveTo(360, 300), {at(1, 0), at(0, 0), Vector2(1, 0), at(0, 0), {}, at(0, 0)}},
      {rightDown(360, 240), {at(1, 1), at(0, 0), Vector2(1, 1), at(0, 0), at(1, 1), at(0, 0)}},
      {leftUp(420, 240), {at(2, 1), at(0, 0), Vector2(2, 1), {}, at(1, 1), at(0, 0)}},
      {moveTo(480, 180), {at(3, 2), at(1, 1), Vector2(2, 1), {}, at(1, 1), at(1, 1)}},
      {rightUp(540, 180), {at(4, 2), at(1, 1), Vector2(2, 1), {}, {}, {}}}}},
    {"a right drag",
     {{rightDown(360, 240), {at(1, 1), at(0, 0), Vector2(0, 0), {}, at(1, 1), {}}},
      {moveTo(300, 300), {at(0, 0), at(1, 1), Vector2(-1, -1), {}, at(1, 1), at(1, 1)}},
      {leftDown(240, 300), {at(-1, 0), at(1, 1), Vector2(-2, -1), at(-1, 0), at(1, 1), at(1, 1)}},
      {rightUp(240, 360), {at(-1, -1), at(1, 1), Vector2(-2, -2), at(-1, 0), {}, at(1, 1)}}}},
    {"keys, characters, resizes and closing leave the state alone",
     {{leftDown(360, 240), {at(1, 1), at(0, 0), Vector2(0, 0), at(1, 1), {}, {}}},
      {gfx::Char{'a'}, {at(1, 1), at(0, 0), Vector2(0, 0), at(1, 1), {}, {}}},
      {gfx::Key{65, true}, {at(1, 1), at(0, 0), Vector2(0, 0), at(1, 1), {}, {}}},
      {gfx::Resize{}, {at(1, 1), at(0, 0), Vector2(0, 0), at(1, 1), {}, {}}},
      {gfx::Closed{}, {at(1, 1), at(0, 0), Vector2(0, 0), at(1, 1), {}, {}}}}},
};

void expectState(const PDState& actual, const PDState& expected)
{
    // Field by field, so that a failure names the field that differs; the optional positions
    // compare as describe text.
    EXPECT_EQ(actual.pdsPos, expected.pdsPos);
    EXPECT_EQ(actual.pdsDragStartPos, expected.pdsDragStartPos);
    EXPECT_EQ(actual.pdsDragVec, expected.pdsDragVec);
    EXPECT_EQ(describe(actual.pdsLeft), describe(expected.pdsLeft));
    EXPECT_EQ(describe(actual.pdsRight), describe(expected.pdsRight));
    EXPECT_EQ(describe(actual.pdsDrag), describe(expected.pdsDrag));
}

// In the right-drag case the left press at (-1, 0) during the drag only stretches the vector to
// (-2, -1), and the right release keeps the anchor at (1, 1) because the left button is still
// held.
TEST(KvParserPointer, PdsUpdateFollowsButtonsAndMotion)
{
    for (const PointerCase& c : pointerCases) {
        SCOPED_TRACE(c.what);
        PDState s = initialPDState;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("event " + std::to_string(i));
            // The state is replaced by the returned one, so an ignored event must come back
            // unchanged.
            s = pdsUpdate(s, c.steps[i].event);
            expectState(s, c.steps[i].after);
        }
    }
}

TEST(KvParserPointer, PositionsAreTheWorldPointsOfThePixelCorners)
{
    // (12, 588) is 288 pixels left of and below the pixel (300, 300), and 288 / 60 = 4.8 metres
    // each way.
    const PDState s = pdsUpdate(initialPDState, moveTo(12, 588));
    EXPECT_EQ(velm::point2X(s.pdsPos), -4.8);
    // y differs from -4.8 in the last bit while x does not, so the exact comparison pins the
    // floating-point steps of the conversion.
    EXPECT_EQ(velm::point2Y(s.pdsPos), -4.800000000000001);
}

// ---------------------------------------------------------------------------------------
// parseWinInput and the event sources, run over a list of window inputs

// The outputs of sf at the samples of the inputs, one sample per input, 0.05 s apart.
template <class A, class B>
std::vector<B> run(const velm::SF<A, B>& sf, const std::vector<A>& inputs)
{
    // The first input is the sample at time 0 and each further one comes 0.05 s after the one
    // before; inputs must not be empty, since front() is read.
    velm::RecordedInput<A> recorded{inputs.front(), {}};
    for (std::size_t i = 1; i < inputs.size(); ++i)
        recorded.second.push_back({0.05, inputs[i]});
    std::vector<B> outputs;
    // One sample per recorded input, so outputs line up index for index with inputs.
    for (const auto& sample : velm::embed(sf, recorded))
        outputs.push_back(velm::readSample(sample));
    return outputs;
}

WindowInput ev(gfx::GraphicsEvent e) { return WindowInput(e); }
// A sample at which the window sent nothing.
const WindowInput none = NoEvent;
// Cast through unsigned char so that a char above 127 keeps its code.
WindowInput typed(char c) { return ev(gfx::Char{static_cast<unsigned char>(c)}); }

TEST(KvParserWindowInput, WithoutEventsTheInputStaysEmpty)
{
    // With no event, every sample has an empty line, no command and the initial pointer state.
    for (const SimInput& in : run(parseWinInput(), {none, none, none})) {
        EXPECT_EQ(in.siCmdStr, "");
        EXPECT_FALSE(in.siCmd.occurs());
        EXPECT_EQ(in.siPDS, initialPDState);
    }
}

TEST(KvParserWindowInput, TypedCharactersMakeTheLineAndCommandsAtTheirStep)
{
    // The key event at step 3 is not a character and leaves "se"; the move at step 8 leaves the
    // line; "x" cannot follow "select w", so the line falls back to "select "; "a" and the dot
    // complete "all", which fires at step 11 only.
    const std::vector<SimInput> out =
        run(parseWinInput(), {typed('s'), none, typed('e'), ev(gfx::Key{65, true}), typed('.'), none, typed('w'), none,
                              ev(moveTo(360, 300)), typed('x'), typed('a'), typed('.'), none});
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"s", "-"},        {"s", "-"},        {"se", "-"},       {"se", "-"},         {"select", "-"},
        {"select", "-"},   {"select w", "-"}, {"select w", "-"}, {"select w", "-"},   {"select ", "-"},
        {"select a", "-"}, {"select all", "CmdSelect 0"},       {"select all", "-"},
    };
    // Stops before indexing if run gave a different number of samples.
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].siCmdStr, expected[i].first) << "step " << i;
        EXPECT_EQ(describe(out[i].siCmd), expected[i].second) << "step " << i;
    }
    // The move at step 8 puts the pointer at (1, 0), and the characters after it leave it there
    // through step 12.
    EXPECT_EQ(out[8].siPDS.pdsPos, at(1, 0));
    EXPECT_EQ(out[12].siPDS.pdsPos, at(1, 0));
}

TEST(KvParserWindowInput, TheFirstEventShowsAtTheFirstStep)
{
    // Unlike the event sources, parseWinInput applies the first sample's event at once: the
    // command fires at step 0 and not again at step 1.
    const std::vector<SimInput> typedFirst = run(parseWinInput(), {typed('n'), none});
    EXPECT_EQ(typedFirst[0].siCmdStr, "n");
    EXPECT_EQ(describe(typedFirst[0].siCmd), "CmdSelectNext");
    EXPECT_FALSE(typedFirst[1].siCmd.occurs());

    // The press held at step 0 stays in the state at step 1, when no event arrives.
    const std::vector<SimInput> pressedFirst = run(parseWinInput(), {ev(leftDown(360, 240)), none});
    EXPECT_EQ(describe(pressedFirst[0].siPDS.pdsLeft), describe(at(1, 1)));
    EXPECT_EQ(describe(pressedFirst[1].siPDS.pdsLeft), describe(at(1, 1)));
}

TEST(KvParserWindowInput, EachUseRunsFromItsOwnStart)
{
    // The result is dropped; this run only leaves the recogniser in run mode, which a later use
    // must not see.
    run(parseWinInput(), {typed('r'), typed('u'), typed('n')});
    // A second run starts in edit mode again: "n" selects rather than being ignored.
    const std::vector<SimInput> out = run(parseWinInput(), {typed('n')});
    // In run mode 'n' would fit no keyword and fire nothing.
    EXPECT_EQ(describe(out[0].siCmd), "CmdSelectNext");
}

// The sources fed through parseWinInput.
template <class B>
std::vector<B> source(const velm::SF<SimInput, B>& sf, const std::vector<WindowInput>& inputs)
{
    // Feeds the SimInput that parseWinInput builds into sf, one output per input.
    return run(velm::andThen(parseWinInput(), sf), inputs);
}

// An absent event prints "-", so a list of texts shows at which samples an event occurred.
std::string describe(const Event<Position2>& e) { return e.occurs() ? describe(e.payload().get()) : "-"; }
std::string describe(const Event<velm::Unit>& e) { return e.occurs() ? "()" : "-"; }
std::string describe(const Event<Vector2>& e)
{
    if (!e.occurs())
        return "-";
    const Vector2 v = e.payload().get();
    // Six decimals from std::to_string, so (1, 0) reads <1.000000, 0.000000>.
    return "<" + std::to_string(velm::vector2X(v)) + ", " + std::to_string(velm::vector2Y(v)) + ">";
}

template <class E>
std::vector<std::string> describeAll(const std::vector<E>& es)
{
    std::vector<std::string> d;
    for (const E& e : es)
        d.push_back(describe(e));
    return d;
}

using Texts = std::vector<std::string>;

TEST(KvParserSources, PressDragAndReleaseOfTheLeftButton)
{
    // The press at sample 1 fires lbpPos and lbp once while lbDown stays true until the release;
    // the move at sample 2 starts the drag, and the release at (2, 0) stops it with the vector (1,
    // 0) of the move.
    const std::vector<WindowInput> in = {none, ev(leftDown(300, 300)), ev(moveTo(360, 300)), none, ev(leftUp(420, 300)), none};
    EXPECT_EQ(describeAll(source(lbpPos(), in)), (Texts{"-", "(0.000000, 0.000000)", "-", "-", "-", "-"}));
    EXPECT_EQ(describeAll(source(lbp(), in)), (Texts{"-", "()", "-", "-", "-", "-"}));
    EXPECT_EQ(source(lbDown(), in), (std::vector<bool>{false, true, true, true, false, false}));
    EXPECT_EQ(describeAll(source(dragStart(), in)), (Texts{"-", "-", "()", "-", "-", "-"}));
    EXPECT_EQ(source(dragging(), in), (std::vector<bool>{false, false, true, true, false, false}));
    EXPECT_EQ(describeAll(source(dragStop(), in)), (Texts{"-", "-", "-", "-", "<1.000000, 0.000000>", "-"}));
    EXPECT_EQ(source(ptrPos(), in), (std::vector<Position2>{at(0, 0), at(0, 0), at(1, 0), at(1, 0), at(2, 0), at(2, 0)}));
    EXPECT_EQ(source(dragStartPos(), in).back(), at(0, 0));
    EXPECT_EQ(source(dragVec(), in).back(), Vector2(1, 0));
    EXPECT_EQ(describeAll(source(rbpPos(), in)), (Texts(6, "-")));
    EXPECT_EQ(source(rbDown(), in), (std::vector<bool>(6, false)));
}

TEST(KvParserSources, ARightPressDuringALeftDragLeavesTheDragGoing)
{
    const std::vector<WindowInput> in = {none, ev(leftDown(300, 300)), ev(moveTo(360, 300)), ev(rightDown(360, 240)),
                                      ev(rightUp(360, 240)), ev(leftUp(420, 300))};
    EXPECT_EQ(describeAll(source(rbpPos(), in)), (Texts{"-", "-", "-", "(1.000000, 1.000000)", "-", "-"}));
    EXPECT_EQ(describeAll(source(rbp(), in)), (Texts{"-", "-", "-", "()", "-", "-"}));
    EXPECT_EQ(source(rbDown(), in), (std::vector<bool>{false, false, false, true, false, false}));
    // dragging stays true through the right release at sample 4 because the left button is still
    // held.
    EXPECT_EQ(source(dragging(), in), (std::vector<bool>{false, false, true, true, true, false}));
    // The vector of the release step: the right release set it, the left one leaves it.
    EXPECT_EQ(describeAll(source(dragStop(), in)), (Texts{"-", "-", "-", "-", "-", "<1.000000, 1.000000>"}));
}

TEST(KvParserSources, NothingFiresAtTheFirstSample)
{
    // A button already held and a drag already going at the first sample give no event,
    // and neither does a command completed by the first event.
    EXPECT_EQ(describeAll(source(lbpPos(), {ev(leftDown(300, 300)), none})), (Texts{"-", "-"}));
    EXPECT_EQ(describeAll(source(rbp(), {ev(rightDown(300, 300)), none})), (Texts{"-", "-"}));
    // The first 'n' fires at sample 0 and is held back by the source; the second fires at sample
    // 1.
    EXPECT_EQ(describeAll(source(command(), {typed('n'), typed('n')})), (Texts{"-", "CmdSelectNext"}));
    EXPECT_EQ(describeAll(source(dragStop(), {ev(leftUp(300, 300)), none})), (Texts{"-", "-"}));
    // cmdString is a value at every sample, not an event, so it shows "n" at the first sample too.
    EXPECT_EQ(source(cmdString(), {typed('n'), none}), (Texts{"n", "n"}));
}

TEST(KvParserSources, APressWhileTheButtonIsHeldGivesNoEvent)
{
    const std::vector<WindowInput> in = {none, ev(leftDown(300, 300)), ev(leftDown(360, 300))};
    // The second press comes while the left button is already held, so only the first one fires.
    EXPECT_EQ(describeAll(source(lbpPos(), in)), (Texts{"-", "(0.000000, 0.000000)", "-"}));
}

TEST(KvParserSources, WithoutPointerEventsThePositionsAreTheOrigin)
{
    const std::vector<WindowInput> in = {none, typed('q'), none};
    // A typed key moves nothing, so every position and vector stays at the origin.
    EXPECT_EQ(source(ptrPos(), in), (std::vector<Position2>(3, at(0, 0))));
    EXPECT_EQ(source(dragStartPos(), in), (std::vector<Position2>(3, at(0, 0))));
    EXPECT_EQ(source(dragVec(), in), (std::vector<Vector2>(3, Vector2(0, 0))));
    EXPECT_EQ(describeAll(source(dragStart(), in)), (Texts(3, "-")));
}

} // namespace
