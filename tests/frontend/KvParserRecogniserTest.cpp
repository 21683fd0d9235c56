// Tests of the command-line recogniser of runSim's window input, key by key: keywords,
// completion, arguments and bearings, and the keyword tables.
#include "KvParser.h"
#include "ParserTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kv;
using kvtest::describe;
using kvtest::enter;

// One key typed and what the recogniser shows after it, and the command it fires.
struct Key {
    // The code handed to Parser::step; unsigned, so codes above 127 such as 160 keep their value.
    unsigned char c;
    const char* shown;  // the whole line after the key
    // Empty when the key completes nothing; compared through describe so that both sides print on
    // failure.
    std::optional<Command> fired;
};

// One scenario typed from a fresh edit-mode parser.
struct RecogniserCase {
    // Passed to SCOPED_TRACE so that a failure names its case.
    const char* what;
    std::vector<Key> keys;  // typed one after the other from the initial state
};

// The cases by topic, each table built by a function of its own: GCC 12 takes minutes and
// gigabytes to compile one long braced list of these rows, and little for a few short ones.

// Keywords typed key by key: a keyword fires at its last key, a key that fits nothing drops it.
std::vector<RecogniserCase> keywordCases()
{
    // After "quit" fires, "x" fits no keyword and the line empties, while "n" is the only edit
    // keyword starting with n and fires at once. In the last case "co" is already complete, so the
    // wrong "x" falls back to "co " rather than to the empty line, and the dot then completes "ew"
    // to "ewwall".
    return {
        {"a keyword fires at its last key; then an ignored key, then a fresh one",
         {{'q', "q", {}}, {'u', "qu", {}}, {'i', "qui", {}}, {'t', "quit", CmdQuit{}}, {'x', "", {}},
          {'n', "n", CmdSelectNext{}}}},
        {"Enter on an incomplete keyword changes nothing",
         {{enter, "", {}}, {'d', "d", {}}, {enter, "d", {}}, {'e', "de", {}}}},
        {"a key that fits nothing drops the partial keyword", {{'q', "q", {}}, {'x', "", {}}, {'q', "q", {}}}},
        {"a partial second word goes back to the second-word start",
         {{'c', "c", {}}, {'o', "co", {}}, {'b', "co b", {}}, {'x', "co ", {}}, {'e', "co e", {}}, {enter, "co e", {}},
          {'w', "co ew", {}}, {'.', "co ewwall", CmdCreateObst{ClsEWWall}}}},
        {"no case folding", {{'Q', "", {}}, {'Q', "", {}}, {'q', "q", {}}}},
    };
}

// Completion with ".": a unique keyword completes, several advance by their common prefix.
std::vector<RecogniserCase> completionCases()
{
    // The candidates are the keywords starting with the typed text: "s" matches select and save,
    // whose common prefix "s" adds nothing; "sel" matches only select; "select s" matches simbota
    // and simbotb, so the dot stops at "simbot" and the last letter picks. A first word completed
    // by a dot shows no blank until the next key.
    return {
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
    };
}

// File names after "save" and "open", ended by Enter.
std::vector<RecogniserCase> fileNameCases()
{
    // After save or open, every key but Enter joins the text, tab and code 160 included, and a dot
    // no longer completes. The name drops the leading tab and code 160 as it drops a leading
    // blank, so "save \t\xa0x. " gives "x. ". Enter right after the keyword shows the separating
    // blank and fires an empty name.
    return {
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
    };
}

// Bearings after "tt" and the four fixed turns.
std::vector<RecogniserCase> bearingCases()
{
    // The expected headings match 90° minus the bearing, in radians, brought into the range from
    // −π to just below π: 045 gives 45°, π/4; a lone 9 gives 81°; no digits and 360 both give π/2;
    // 999 gives 90 − 999 = −909°, plus 3·360 = 171°, about 2.9845. A non-digit, the dot included,
    // returns to "tt" without the blank.
    return {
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
    };
}

// The other edit commands and the modes.
std::vector<RecogniserCase> commandAndModeCases()
{
    // Each mode has its own table: after run only f and edit are known, so q is dropped; after
    // freeze only r and edit, so f is dropped; r resumes into run mode, where "edit" leads back to
    // edit mode, in which f is unknown again. Edit from frozen mode is proved by "r" not firing a
    // resume, and quit by "run" still firing.
    return {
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
}

// Each case starts from a fresh editModeParser and carries the returned parser to the next key,
// checking the shown line and the fired command after every key.
TEST(KvParserRecogniser, ShowsTheLineAndFiresCommandsKeyByKey)
{
    const std::vector<RecogniserCase> topics[] = {keywordCases(), completionCases(), fileNameCases(), bearingCases(),
                                                  commandAndModeCases()};
    for (const std::vector<RecogniserCase>& cases : topics) {
        for (const RecogniserCase& c : cases) {
            SCOPED_TRACE(c.what);
            Parser parser = editModeParser();
            for (std::size_t i = 0; i < c.keys.size(); ++i) {
                const Key& key = c.keys[i];
                SCOPED_TRACE("key " + std::to_string(i) + " code " + std::to_string(key.c));
                // step yields the shown line with an optional command, and the parser for the next
                // key; the parser it is called on stays as it was.
                auto [result, next] = parser.step(key.c);
                EXPECT_EQ(result.first, key.shown);
                EXPECT_EQ(describe(result.second), describe(key.fired));
                // Without this the next key would be stepped from the same state again.
                parser = next;
            }
        }
    }
}

// Stepping afterS with a, then e, then a again gives "sa" both times, so a step leaves its parser
// unchanged.
TEST(KvParserRecogniser, StatesAreValuesThatCanBeSteppedAgain)
{
    const Parser afterS = editModeParser().step('s').second;
    EXPECT_EQ(afterS.step('a').first.first, "sa");
    EXPECT_EQ(afterS.step('e').first.first, "se");
    EXPECT_EQ(afterS.step('a').first.first, "sa");
}

// keywordParser puts its prompt before the typed text, and a row's action receives that whole
// line: the lambda hands s back unchanged and the shown line is "> ab".
TEST(KvParserRecogniser, AKeywordParserOfAnyTableWaitsForEnterOnAPrefixKeyword)
{
    // A table where one keyword is a prefix of another: the shorter one waits for Enter.
    const KeywordTable table = {
        {"ab", [](const std::string& s) { return ParserStep(ParserResult(s, Command(CmdQuit{})), editModeParser()); }},
        {"abc", [](const std::string& s) { return ParserStep(ParserResult(s, Command(CmdRun{})), editModeParser()); }},
    };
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
    // afterAB is stepped three times from the same state, relying on the value behaviour tested
    // above.
    const auto [abc, unused2] = afterAB.step('c');
    EXPECT_EQ(describe(abc.second), "CmdRun");
    const auto [dropped, unused3] = afterAB.step('x');
    // A key that fits neither keyword drops back to the bare prompt.
    EXPECT_EQ(dropped.first, "> ");
}

// With no rows there is no candidate, so neither a dot, Enter nor a letter adds text or fires a
// command; the prompt alone stays.
TEST(KvParserRecogniser, AnEmptyTableIgnoresEveryKey)
{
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

// The order of the rows is pinned here; reordering a table fails this test even if the same
// keywords stay.
TEST(KvParserRecogniser, TablesHoldTheirKeywordsInOrder)
{
    const auto keywords = [](const KeywordTable& t) {
        std::vector<std::string> k;
        for (const KeywordRow& row : t)
            k.push_back(row.keyword);
        return k;
    };
    // Every first word of edit mode, including the ones that lead to a second word (co, cr,
    // select), to a bearing (tt) or to a file name (save, open).
    EXPECT_EQ(keywords(editModeTable()),
              (std::vector<std::string>{"quit", "run", "co", "cr", "cb", "delete", "n", "p", "select", "u", "tl", "tr",
                                        "tn", "te", "ts", "tw", "tt", "save", "open"}));
    // The second words after select; obst selects ClsInanimate, as a recogniser case shows.
    EXPECT_EQ(keywords(selectTable()), (std::vector<std::string>{"all", "obst", "block", "wall", "nswall", "ewwall",
                                                                 "robot", "simbota", "simbotb"}));
    // Run mode and frozen mode each know one switch key and edit.
    EXPECT_EQ(keywords(runModeTable()), (std::vector<std::string>{"f", "edit"}));
    EXPECT_EQ(keywords(frozenModeTable()), (std::vector<std::string>{"r", "edit"}));
}


} // namespace
