/*
 * Turns each step's window event into a SimInput and exposes its parts as signal functions. Typed
 * characters drive a recogniser built from immutable Parser states. KeywordState narrows a list of
 * candidate rows by prefix. A row's action then picks the next state: a mode start, a second-word
 * table, an ArgumentState or a BearingState. The keyword tables and mode parsers are
 * function-local statics that refer to each other only through function pointers. Pointer events
 * fold into a PDState through pdsUpdate, and parseWinInput fans the character half and the pointer
 * half out over the same input before joining them.
 */
#include "KvParser.h"

#include "KvWorldGeometry.h"
#include "OrvekPhysicalDimensions.h"
#include "VelmBasic.h"
#include "VelmComposition.h"

#include <algorithm>
#include <cstddef>
#include <variant>

namespace kv {

namespace {

// ---------------------------------------------------------------------------------------
// Recogniser states

using TablePtr = std::shared_ptr<const KeywordTable>;

// A keyword not yet fully typed: the part still to come and its row in the table.
struct Candidate {
    // The part of the keyword still to type; empty means the keyword is complete.
    std::string rest;
    // Index into the shared table; it stays the same as the candidate is narrowed, so the row's
    // action can still be found.
    std::size_t row;
};

// Declared ahead because KeywordState's methods build new states before this function is defined.
Parser keywordState(std::string startText, TablePtr table, std::string shown, std::vector<Candidate> candidates);

// The start state of a keyword over a shared table: every row a candidate.
Parser keywordStart(const std::string& startText, const TablePtr& table);

// Recognises one word of `table` by prefix, with completion.
class KeywordState final : public Parser::State {
public:
    // startText is what a misfit falls back to ("" for a mode, "co " for a second word); shown is
    // the text displayed so far.
    KeywordState(std::string startText, TablePtr table, std::string shown, std::vector<Candidate> candidates)
        : startText_(std::move(startText)), table_(std::move(table)), shown_(std::move(shown)),
          candidates_(std::move(candidates))
    {
    }

    // Enter and "." are tested before ordinary typing, so neither can be typed as part of a
    // keyword.
    ParserStep step(unsigned char c) const override
    {
        if (c == enterChar)
            return enter();
        if (c == completeChar)
            return complete();
        return typed(static_cast<char>(c));
    }

private:
    // The row's action chooses both the result and the next state; it gets the shown text so it
    // can build on it.
    ParserStep fire(const Candidate& candidate, const std::string& shown) const
    {
        return (*table_)[candidate.row].action(shown);
    }

    // The first complete candidate fires; without one nothing changes.
    ParserStep enter() const
    {
        // A complete candidate can still be listed only when its keyword is also a prefix of
        // another row's keyword; otherwise typed would already have fired it. When several are
        // complete, table order decides.
        const auto complete = std::find_if(candidates_.begin(), candidates_.end(),
                                           [](const Candidate& k) { return k.rest.empty(); });
        if (complete != candidates_.end())
            return fire(*complete, shown_);
        // shared_from_this hands out this same state again, which works because states are made
        // only with make_shared.
        return {ParserResult(shown_, std::nullopt), Parser(shared_from_this())};
    }

    // A single candidate is completed and fires; several advance by their common prefix.
    ParserStep complete() const
    {
        // A lone candidate fires at once with its rest appended, even when that rest is already
        // empty.
        if (candidates_.size() == 1)
            return fire(candidates_.front(), shown_ + candidates_.front().rest);
        // The common prefix of all rests, folded from the right; none for an empty table.
        std::string prefix;
        // Starts from the last rest and narrows it with each earlier one. Example: after "select
        // s", the rests "imbota" and "imbotb" give "imbot", so "." shows "select simbot". A
        // complete candidate, with an empty rest, makes the prefix empty, and then "." changes
        // nothing.
        for (auto k = candidates_.rbegin(); k != candidates_.rend(); ++k)
            prefix = k == candidates_.rbegin() ? k->rest : commonPrefix(k->rest, prefix);
        std::vector<Candidate> advanced;
        advanced.reserve(candidates_.size());
        for (const Candidate& k : candidates_)
            advanced.push_back({k.rest.substr(prefix.size()), k.row});
        const std::string shown = shown_ + prefix;
        // startText_ is kept, so a later misfit still drops back to the same text as before the
        // completion.
        return {ParserResult(shown, std::nullopt), keywordState(startText_, table_, shown, std::move(advanced))};
    }

    // The candidates that go on with c; none drops the keyword, a single complete one fires.
    ParserStep typed(char c) const
    {
        // Only candidates whose next character is c survive, each shortened by one; complete
        // candidates cannot go on and are dropped.
        std::vector<Candidate> fitting;
        for (const Candidate& k : candidates_)
            if (!k.rest.empty() && k.rest.front() == c)
                fitting.push_back({k.rest.substr(1), k.row});
        if (fitting.empty())
            return {ParserResult(startText_, std::nullopt), keywordStart(startText_, table_)};
        const std::string shown = shown_ + c;
        // Fires only when c leaves exactly one candidate and finishes it. Example: "t" then "t"
        // leaves only "tt", which fires at once. A single incomplete candidate keeps waiting for
        // more characters or ".".
        if (fitting.size() == 1 && fitting.front().rest.empty())
            return fire(fitting.front(), shown);
        return {ParserResult(shown, std::nullopt), keywordState(startText_, table_, shown, std::move(fitting))};
    }

    // The fallback text restored on a misfit.
    std::string startText_;
    TablePtr table_;
    std::string shown_;
    std::vector<Candidate> candidates_;  // in table order; empty only for an empty table
};

Parser keywordState(std::string startText, TablePtr table, std::string shown, std::vector<Candidate> candidates)
{
    return Parser(std::make_shared<const KeywordState>(std::move(startText), std::move(table), std::move(shown),
                                                       std::move(candidates)));
}

Parser keywordStart(const std::string& startText, const TablePtr& table)
{
    // Every row starts as a candidate, with its full keyword as the rest and the display beginning
    // at startText.
    std::vector<Candidate> all;
    all.reserve(table->size());
    for (std::size_t row = 0; row < table->size(); ++row)
        all.push_back({(*table)[row].keyword, row});
    return keywordState(startText, table, startText, std::move(all));
}

// Reads free text up to Enter.
class ArgumentState final : public Parser::State {
public:
    // shown holds the keyword and a blank; argument holds only the text after the leading blanks.
    // The completion is shared by pointer across the new state made for each character.
    ArgumentState(std::string shown, std::string argument, std::shared_ptr<const Completion> completion)
        : shown_(std::move(shown)), argument_(std::move(argument)), completion_(std::move(completion))
    {
    }

    ParserStep step(unsigned char c) const override
    {
        // Enter hands both texts to the completion, which picks the result and the next state. An
        // Enter typed straight away gives an empty argument. "." has no special meaning here and
        // is appended like any other character.
        if (c == enterChar)
            return (*completion_)(shown_, argument_);
        const std::string shown = shown_ + static_cast<char>(c);
        // The argument never starts with a blank, so only a blank typed first is dropped.
        std::string argument = argument_;
        // Blanks are skipped only while the argument is still empty. Example: after "save", typing
        // " a b" shows "save  a b" and gives the argument "a b".
        if (!argument.empty() || !isArgumentBlank(c))
            argument += static_cast<char>(c);
        // Each character makes a new state; the current one is never changed.
        return {ParserResult(shown, std::nullopt),
                Parser(std::make_shared<const ArgumentState>(shown, std::move(argument), completion_))};
    }

private:
    std::string shown_;
    std::string argument_;
    std::shared_ptr<const Completion> completion_;
};

// How many digits a bearing may have.
constexpr int bearingDigits = 3;

// Declared ahead because BearingState restarts through it on a non-digit.
Parser firstBearingState(const std::string& keywordText);

// Reads up to three digits of a compass bearing after the keyword.
class BearingState final : public Parser::State {
public:
    // digitsAllowed counts the digits still accepted, the one about to be typed included; value is
    // the bearing read so far.
    BearingState(std::string keywordText, std::string shown, int digitsAllowed, int value)
        : keywordText_(std::move(keywordText)), shown_(std::move(shown)), digitsAllowed_(digitsAllowed), value_(value)
    {
    }

    ParserStep step(unsigned char c) const override
    {
        // Enter with no digits typed turns to bearing 0, since the value starts at 0.
        if (c == enterChar)
            return turnTo(shown_, value_);
        // Any non-digit, "." included, discards the digits and restarts the bearing. The result
        // shows keywordText without the blank; the blank comes back with the next digit.
        if (c < '0' || c > '9')
            return {ParserResult(keywordText_, std::nullopt), firstBearingState(keywordText_)};
        const std::string shown = shown_ + static_cast<char>(c);
        // At most three digits: the value stays within 0 to 999.
        const int value = 10 * value_ + (c - '0');
        // The last allowed digit fires at once without Enter. Example: "tt" then "2", "7", "0"
        // shows "tt 270" with value (2*10+7)*10+0 = 270, and turns.
        if (digitsAllowed_ > 1)
            return {ParserResult(shown, std::nullopt),
                    Parser(std::make_shared<const BearingState>(keywordText_, shown, digitsAllowed_ - 1, value))};
        return turnTo(shown, value);
    }

private:
    // Every bearing, typed or from Enter, returns to edit mode.
    static ParserStep turnTo(const std::string& shown, int bearing)
    {
        return {ParserResult(shown, Command(CmdTurnTo{orvek::bearingToHeading(static_cast<double>(bearing))})),
                editModeParser()};
    }

    std::string keywordText_;
    std::string shown_;
    int digitsAllowed_;
    int value_;
};

Parser firstBearingState(const std::string& keywordText)
{
    // Starts with the full allowance of digits and a value of 0.
    return Parser(std::make_shared<const BearingState>(keywordText, keywordText + " ", bearingDigits, 0));
}

// ---------------------------------------------------------------------------------------
// Actions of the tables

using ModeParser = const Parser& (*)();
using TableOf = const TablePtr& (*)();

// Fires the command and goes on in the mode.
KeywordAction commandAction(Command command, ModeParser mode)
{
    // The mode is a function pointer, called only when the keyword fires. Calling it while a table
    // is built could re-enter a static initializer still running, because editModeParser builds
    // itself from editModeTablePtr.
    return [command = std::move(command), mode](const std::string& shown) {
        return ParserStep(ParserResult(shown, command), mode());
    };
}

// Goes on to the second word from the table.
KeywordAction secondWordAction(TableOf table)
{
    return [table](const std::string& shown) {
        // The second word's start text ends in a blank, so a misfit there drops back to "co " and
        // not to the mode's start.
        return ParserStep(ParserResult(shown, std::nullopt), keywordStart(shown + " ", table()));
    };
}

// Reads a file name; Enter fires the command made of it, back in edit mode.
template <class FileCommand>
KeywordAction argumentAction()
{
    // argumentReader adds the blank after the keyword. Example: "save", then "a.kv" and Enter,
    // shows "save a.kv" and fires CmdSave with "a.kv".
    return [](const std::string& shown) {
        return ParserStep(ParserResult(shown, std::nullopt),
                          argumentReader(shown, [](const std::string& text, const std::string& argument) {
                              return ParserStep(ParserResult(text, Command(FileCommand{argument})), editModeParser());
                          }));
    };
}

// A turn to the heading of a fixed compass bearing (degrees), back in edit mode.
KeywordAction turnToAction(double bearing)
{
    // The heading is computed once, when the table is built.
    return commandAction(CmdTurnTo{orvek::bearingToHeading(bearing)}, editModeParser);
}

// The tables, shared by every state that uses them.
const TablePtr& editModeTablePtr();
// Declared ahead because the edit table names these by pointer before they are defined.
const TablePtr& createObstacleTablePtr();
const TablePtr& createRobotTablePtr();
const TablePtr& selectTablePtr();

const TablePtr& editModeTablePtr()
{
    // Built on the first call only. Row order is the order candidates are tried, and so the order
    // Enter uses among complete ones.
    static const TablePtr table = std::make_shared<const KeywordTable>(KeywordTable{
        {"quit", commandAction(CmdQuit{}, editModeParser)},
        {"run", commandAction(CmdRun{}, runModeParser)},
        {"co", secondWordAction(createObstacleTablePtr)},
        {"cr", secondWordAction(createRobotTablePtr)},
        {"cb", commandAction(CmdCreateBall{}, editModeParser)},
        {"delete", commandAction(CmdDelete{}, editModeParser)},
        {"n", commandAction(CmdSelectNext{}, editModeParser)},
        {"p", commandAction(CmdSelectPrev{}, editModeParser)},
        {"select", secondWordAction(selectTablePtr)},
        {"u", commandAction(CmdUnselectAll{}, editModeParser)},
        {"tl", commandAction(CmdTurnLeft{}, editModeParser)},
        {"tr", commandAction(CmdTurnRight{}, editModeParser)},
        {"tn", turnToAction(0.0)},
        {"te", turnToAction(90.0)},
        {"ts", turnToAction(180.0)},
        {"tw", turnToAction(270.0)},
        {"tt", bearingReader},
        {"save", argumentAction<CmdSave>()},
        {"open", argumentAction<CmdLoad>()},
    });
    return table;
}

const TablePtr& createObstacleTablePtr()
{
    static const TablePtr table = std::make_shared<const KeywordTable>(KeywordTable{
        {"block", commandAction(CmdCreateObst{ClsBlock}, editModeParser)},
        {"nswall", commandAction(CmdCreateObst{ClsNSWall}, editModeParser)},
        {"ewwall", commandAction(CmdCreateObst{ClsEWWall}, editModeParser)},
    });
    return table;
}

const TablePtr& createRobotTablePtr()
{
    static const TablePtr table = std::make_shared<const KeywordTable>(KeywordTable{
        {"a", commandAction(CmdCreateRobot{ClsSimbotA}, editModeParser)},
        {"b", commandAction(CmdCreateRobot{ClsSimbotB}, editModeParser)},
    });
    return table;
}

const TablePtr& selectTablePtr()
{
    static const TablePtr table = std::make_shared<const KeywordTable>(KeywordTable{
        {"all", commandAction(CmdSelect{ClsObj}, editModeParser)},
        {"obst", commandAction(CmdSelect{ClsInanimate}, editModeParser)},
        {"block", commandAction(CmdSelect{ClsBlock}, editModeParser)},
        {"wall", commandAction(CmdSelect{ClsWall}, editModeParser)},
        {"nswall", commandAction(CmdSelect{ClsNSWall}, editModeParser)},
        {"ewwall", commandAction(CmdSelect{ClsEWWall}, editModeParser)},
        {"robot", commandAction(CmdSelect{ClsRobot}, editModeParser)},
        {"simbota", commandAction(CmdSelect{ClsSimbotA}, editModeParser)},
        {"simbotb", commandAction(CmdSelect{ClsSimbotB}, editModeParser)},
    });
    return table;
}

// Reached only through runModeParser and runModeTable, so it needs no declaration ahead.
const TablePtr& runModeTablePtr()
{
    static const TablePtr table = std::make_shared<const KeywordTable>(KeywordTable{
        {"f", commandAction(CmdFreeze{}, frozenModeParser)},
        {"edit", commandAction(CmdEdit{}, editModeParser)},
    });
    return table;
}

const TablePtr& frozenModeTablePtr()
{
    static const TablePtr table = std::make_shared<const KeywordTable>(KeywordTable{
        {"r", commandAction(CmdResume{}, runModeParser)},
        {"edit", commandAction(CmdEdit{}, editModeParser)},
    });
    return table;
}

// ---------------------------------------------------------------------------------------
// Window input

// The typed character of a Char event.
velm::Event<unsigned char> typedChar(const WindowInput& e)
{
    // Non-Char events and steps without an event give NoEvent, so they never step the recogniser.
    if (e.occurs())
        if (const auto* typed = std::get_if<gfx::Char>(&e.payload().get()))
            return velm::Event<unsigned char>(typed->ch);
    return velm::NoEvent;
}

// The recogniser as a state machine over typed characters: every character gives a result.
std::pair<Parser, std::optional<ParserResult>> recognise(const Parser& parser, unsigned char c)
{
    // Swaps the step into the (state, output) order the accumulator takes; the output is always
    // present, since every character yields a result.
    auto [result, next] = parser.step(c);
    return {std::move(next), std::move(result)};
}

// The difference of two world points as a vector: (p.x - d.x, p.y - d.y).
Vector2 minus(const Position2& p, const Position2& d)
{
    return Vector2(velm::point2X(p) - velm::point2X(d), velm::point2Y(p) - velm::point2Y(d));
}

// The pointer state after a button event at the world point p.
PDState buttonUpdate(const PDState& s, const gfx::Button& b, const Position2& p)
{
    // Each button event moves pdsPos. A press records its position but starts no drag; only motion
    // does that.
    PDState next = s;
    next.pdsPos = p;
    std::optional<Position2>& own = b.isLeft ? next.pdsLeft : next.pdsRight;
    const std::optional<Position2>& other = b.isLeft ? s.pdsRight : s.pdsLeft;
    if (b.isDown) {
        own = p;
    } else {
        own = std::nullopt;
        // On release the drag survives only while the other button is still held.
        next.pdsDrag = other ? s.pdsDrag : std::nullopt;
    }
    // Any button event during a drag updates the vector from the drag start. Example: a drag from
    // (1, 1) with the right button pressed at (3, 2) gives the vector (2, 1).
    if (next.pdsDrag)
        next.pdsDragVec = minus(p, *next.pdsDrag);
    return next;
}

// The pointer state after a move to the world point p.
PDState moveUpdate(const PDState& s, const Position2& p)
{
    PDState next = s;
    next.pdsPos = p;
    // The drag start is re-read on each move from the held button's press position, the left
    // button first. Example: left pressed at (1, 1), then a move to (4, 3), gives the start (1, 1)
    // and the vector (3, 2). A move with no button held clears the drag and leaves the vector as
    // it was.
    next.pdsDrag = s.pdsLeft ? s.pdsLeft : s.pdsRight;
    if (next.pdsDrag) {
        next.pdsDragStartPos = *next.pdsDrag;
        next.pdsDragVec = minus(p, *next.pdsDrag);
    }
    return next;
}

// The optional field of the pointer state that `field` names.
template <std::optional<Position2> PDState::*field>
std::optional<Position2> pdsField(const SimInput& in)
{
    // The field is a template argument, so each field gets its own instantiation and therefore its
    // own static signal function in pressPos and press.
    return in.siPDS.*field;
}

// A unit value where a drag begins: the previous state held none, the current one holds one.
std::optional<velm::Unit> dragBegins(const std::optional<Position2>& previous, const std::optional<Position2>& current)
{
    if (!previous && current)
        return velm::Unit{};
    return std::nullopt;
}

// A unit value where a drag ends: the previous state held one, the current one holds none.
std::optional<velm::Unit> dragEnds(const std::optional<Position2>& previous, const std::optional<Position2>& current)
{
    if (previous && !current)
        return velm::Unit{};
    return std::nullopt;
}

// A press event of the button whose field `field` names, and the unit event with it.
template <std::optional<Position2> PDState::*field>
const velm::SF<SimInput, velm::Event<Position2>>& pressPos()
{
    // Built once per field; the edge turns a newly present press position into a press event.
    static const velm::SF<SimInput, velm::Event<Position2>> shared =
        velm::andThen(velm::arr<SimInput>(pdsField<field>), velm::edgeJust<Position2>());
    return shared;
}

template <std::optional<Position2> PDState::*field>
const velm::SF<SimInput, velm::Event<velm::Unit>>& press()
{
    static const velm::SF<SimInput, velm::Event<velm::Unit>> shared = velm::andThen(
        pressPos<field>(), velm::arr<velm::Event<Position2>>([](const velm::Event<Position2>& e) {
            // Keeps the occurrence and drops the position, so lbp and rbp occur exactly when their
            // position events do.
            return velm::tag(e, velm::Unit{});
        }));
    return shared;
}

// A plain field of the input.
template <class F>
auto fieldSource(F field)
{
    return velm::arr<SimInput>(std::move(field));
}

} // namespace

// ---------------------------------------------------------------------------------------
// The recogniser

ParserStep Parser::step(unsigned char c) const { return state_->step(c); }

Parser keywordParser(const std::string& startText, const KeywordTable& table)
{
    // The table is copied into a new shared one, so the caller's table need not outlive the
    // parser.
    return keywordStart(startText, std::make_shared<const KeywordTable>(table));
}

Parser argumentReader(const std::string& keywordText, Completion completion)
{
    // The argument starts empty and the display starts with the keyword and one blank.
    return Parser(std::make_shared<const ArgumentState>(keywordText + " ", std::string(),
                                                        std::make_shared<const Completion>(std::move(completion))));
}

ParserStep bearingReader(const std::string& keywordText)
{
    // The first result shows keywordText without the blank; the next state shows it with one.
    return {ParserResult(keywordText, std::nullopt), firstBearingState(keywordText)};
}

std::string commonPrefix(const std::string& a, const std::string& b)
{
    // The four-iterator mismatch stops at the shorter string's end. Example: "imbota" and "imbotb"
    // give "imbot"; anything paired with "" gives "".
    const auto [endA, endB] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return std::string(a.begin(), endA);
}

// Code 13 is also enterChar, but ArgumentState checks Enter first, so 13 never reaches this test
// there.
bool isArgumentBlank(unsigned char c) { return (c >= 9 && c <= 13) || c == 32 || c == 160; }

const Parser& editModeParser()
{
    // Built once. The table it reads stores only the pointer to this function, so building the
    // table never calls back into this initializer.
    static const Parser parser = keywordStart("", editModeTablePtr());
    return parser;
}

const Parser& runModeParser()
{
    static const Parser parser = keywordStart("", runModeTablePtr());
    return parser;
}

const Parser& frozenModeParser()
{
    static const Parser parser = keywordStart("", frozenModeTablePtr());
    return parser;
}

// The public accessors dereference the same shared tables the states use.
const KeywordTable& editModeTable() { return *editModeTablePtr(); }
const KeywordTable& runModeTable() { return *runModeTablePtr(); }
const KeywordTable& frozenModeTable() { return *frozenModeTablePtr(); }
const KeywordTable& createObstacleTable() { return *createObstacleTablePtr(); }
const KeywordTable& createRobotTable() { return *createRobotTablePtr(); }
const KeywordTable& selectTable() { return *selectTablePtr(); }

// ---------------------------------------------------------------------------------------
// The window input

PDState pdsUpdate(const PDState& s, const gfx::GraphicsEvent& e)
{
    // Buttons and motion update the state; every other event leaves s unchanged.
    if (const auto* button = std::get_if<gfx::Button>(&e))
        return buttonUpdate(s, *button, gPointToPosition2(button->pt));
    if (const auto* move = std::get_if<gfx::MouseMove>(&e))
        return moveUpdate(s, gPointToPosition2(move->pt));
    return s;
}

const velm::SF<WindowInput, SimInput>& parseWinInput()
{
    using Results = velm::Event<ParserResult>;
    using Commands = std::pair<std::string, velm::Event<Command>>;
    // Built once by a lambda called on the spot; callers share the result.
    static const velm::SF<WindowInput, SimInput> shared = [] {
        // Maps each result event to its text; the hold below keeps the latest text between
        // characters and starts as "".
        const auto shownTexts = velm::arr<Results>([](const Results& r) {
            return velm::fmap([](const ParserResult& x) { return x.first; }, r);
        });
        // Occurs only when the result carries a command; most characters carry none.
        const auto commands = velm::arr<Results>([](const Results& r) -> velm::Event<Command> {
            if (r.occurs() && r.payload().get().second)
                return velm::Event<Command>(*r.payload().get().second);
            return velm::NoEvent;
        });
        // The typed character is fed to the recogniser, which starts in edit mode. The text and
        // the command are then split off as a pair.
        const auto commandHalf =
            velm::andThen(velm::arr<WindowInput>(typedChar),
                          velm::andThen(velm::accumFilter<unsigned char>(recognise, editModeParser()),
                                        velm::fanout(velm::andThen(shownTexts, velm::hold(std::string())), commands)));
        // Pointer events fold from initialPDState, and the hold gives every step a state, even
        // steps with no pointer event.
        const auto pointerHalf =
            velm::andThen(velm::accumBy<gfx::GraphicsEvent>(pdsUpdate, initialPDState), velm::hold(initialPDState));
        // Both halves see the same window input; their outputs become the three fields of
        // SimInput.
        return velm::andThen(velm::fanout(commandHalf, pointerHalf),
                             velm::arr<std::pair<Commands, PDState>>([](const std::pair<Commands, PDState>& in) {
                                 return SimInput{in.first.first, in.first.second, in.second};
                             }));
    }();
    return shared;
}

// ---------------------------------------------------------------------------------------
// The event sources

const velm::SF<SimInput, velm::Event<Command>>& command()
{
    static const velm::SF<SimInput, velm::Event<Command>> shared =
        velm::andThen(fieldSource([](const SimInput& in) { return in.siCmd; }), velm::notYet<Command>());
    return shared;
}

const velm::SF<SimInput, std::string>& cmdString()
{
    static const velm::SF<SimInput, std::string> shared = fieldSource([](const SimInput& in) { return in.siCmdStr; });
    return shared;
}

const velm::SF<SimInput, Position2>& ptrPos()
{
    static const velm::SF<SimInput, Position2> shared = fieldSource([](const SimInput& in) { return in.siPDS.pdsPos; });
    return shared;
}

const velm::SF<SimInput, velm::Event<Position2>>& lbpPos() { return pressPos<&PDState::pdsLeft>(); }
const velm::SF<SimInput, velm::Event<velm::Unit>>& lbp() { return press<&PDState::pdsLeft>(); }

const velm::SF<SimInput, bool>& lbDown()
{
    static const velm::SF<SimInput, bool> shared =
        fieldSource([](const SimInput& in) { return in.siPDS.pdsLeft.has_value(); });
    return shared;
}

const velm::SF<SimInput, velm::Event<Position2>>& rbpPos() { return pressPos<&PDState::pdsRight>(); }
const velm::SF<SimInput, velm::Event<velm::Unit>>& rbp() { return press<&PDState::pdsRight>(); }

const velm::SF<SimInput, bool>& rbDown()
{
    static const velm::SF<SimInput, bool> shared =
        fieldSource([](const SimInput& in) { return in.siPDS.pdsRight.has_value(); });
    return shared;
}

const velm::SF<SimInput, velm::Event<velm::Unit>>& dragStart()
{
    // Before the first sample a drag counts as in progress, so none starts there.
    static const velm::SF<SimInput, velm::Event<velm::Unit>> shared =
        velm::andThen(velm::arr<SimInput>(pdsField<&PDState::pdsDrag>),
                      velm::edgeBy(dragBegins, std::optional<Position2>(Position2(0.0, 0.0))));
    return shared;
}

const velm::SF<SimInput, Position2>& dragStartPos()
{
    static const velm::SF<SimInput, Position2> shared =
        fieldSource([](const SimInput& in) { return in.siPDS.pdsDragStartPos; });
    return shared;
}

const velm::SF<SimInput, Vector2>& dragVec()
{
    static const velm::SF<SimInput, Vector2> shared =
        fieldSource([](const SimInput& in) { return in.siPDS.pdsDragVec; });
    return shared;
}

const velm::SF<SimInput, velm::Event<Vector2>>& dragStop()
{
    // Before the first sample no drag counts as in progress, so none ends there.
    using Stop = std::pair<velm::Event<velm::Unit>, Vector2>;
    // Pairs the drag-end edge with the same step's drag vector. Because a release that ends the
    // drag does not recompute the vector, the event carries the vector from the last update before
    // the release.
    static const velm::SF<SimInput, velm::Event<Vector2>> shared = velm::andThen(
        velm::fanout(velm::andThen(velm::arr<SimInput>(pdsField<&PDState::pdsDrag>),
                                   velm::edgeBy(dragEnds, std::optional<Position2>())),
                     dragVec()),
        velm::arr<Stop>([](const Stop& stop) { return velm::tag(stop.first, stop.second); }));
    return shared;
}

const velm::SF<SimInput, bool>& dragging()
{
    static const velm::SF<SimInput, bool> shared =
        fieldSource([](const SimInput& in) { return in.siPDS.pdsDrag.has_value(); });
    return shared;
}

} // namespace kv
