// KvParser: the window input of `runSim`, parsed into a command line, editor commands and
// the pointer state.
//
// `parseWinInput` turns the window event of each step into a `SimInput`: the typed
// characters go through the command-line recogniser, which shows the line typed so far
// and hands out a `Command` (KvCommand.h) when one is complete; pointer buttons and motion
// make the pointer state `PDState`, in world metres. Code behind it reads the input through
// the event sources at the end of this header:
//
//   auto system = velm::andThen(kv::parseWinInput(), kv::cmdString());
//
// The recogniser. A `Parser` is one immutable state; `step(c)` gives, for one typed
// character, the `ParserResult` (the whole line to show, and the command if one fired) and
// the next state. Keywords are recognised by prefix from a table; "." completes as far as
// the candidates agree; a character that fits no candidate drops the keyword typed so far;
// Enter (13) ends a file-name argument or a bearing. There is no erase key and no case
// folding. Three mode tables (edit, run, frozen) hold the first words; "co", "cr" and
// "select" take a second word from a table of their own; "save" and "open" read a file
// name up to Enter; "tt" reads a compass bearing of up to three digits.
//
// Sections: the recogniser; the window input; the event sources; details.
#pragma once

#include "GfxEvent.h"
#include "KvCommand.h"
#include "VelmEvent.h"
#include "VelmEventSources.h"
#include "VelmForceable.h"
#include "VelmSF.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kv {

// A 2-D vector of metres (the drag vector).
using Vector2 = velm::Vector2<double>;

// ---------------------------------------------------------------------------------------
// The recogniser

// Character codes with a meaning of their own; every other code is an ordinary character.
inline constexpr unsigned char enterChar = 13;     // ends an argument or a bearing
inline constexpr unsigned char completeChar = 46;  // "." completes a keyword

// The result of one typed character: the whole command-line text to show after it, and
// the command it completed, if any.
using ParserResult = std::pair<std::string, std::optional<Command>>;

class Parser;
// One step of the recogniser: the result and the next state.
using ParserStep = std::pair<ParserResult, Parser>;

// One state of the recogniser. Immutable; copies share the state.
class Parser {
public:
    // What a state does with one character. States are made with std::make_shared only, so
    // that one can hand itself out as the next state.
    class State : public std::enable_shared_from_this<State> {
    public:
        virtual ~State() = default;
        virtual ParserStep step(unsigned char c) const = 0;
    };

    explicit Parser(std::shared_ptr<const State> state) : state_(std::move(state)) {}

    // The result of the character c and the state after it.
    ParserStep step(unsigned char c) const;

private:
    std::shared_ptr<const State> state_;
};

// What a complete keyword does, given the text shown with the keyword complete.
using KeywordAction = std::function<ParserStep(const std::string& shown)>;

// One keyword of a table and its action.
struct KeywordRow {
    std::string keyword;
    KeywordAction action;
};

// A keyword table, rows in the order candidates are tried.
using KeywordTable = std::vector<KeywordRow>;

// What Enter does in an argument state, given the shown text and the argument.
using Completion = std::function<ParserStep(const std::string& shown, const std::string& argument)>;

// The start state of a keyword: shows startText; every row of the table is a candidate.
Parser keywordParser(const std::string& startText, const KeywordTable& table);

// The state that reads a free-text argument after keywordText: shows keywordText and one
// blank; leading blanks are not part of the argument; Enter calls the completion.
Parser argumentReader(const std::string& keywordText, Completion completion);

// The action of "tt": shows keywordText and goes on to read up to three bearing digits.
ParserStep bearingReader(const std::string& keywordText);

// The longest common prefix of a and b.
std::string commonPrefix(const std::string& a, const std::string& b);

// The blanks that an argument drops at its start: codes 9 to 13, 32 and 160.
bool isArgumentBlank(unsigned char c);

// The start states of the three modes (empty text); editModeParser is the initial state.
const Parser& editModeParser();
const Parser& runModeParser();
const Parser& frozenModeParser();

// The keyword tables.
const KeywordTable& editModeTable();        // the 19 first words of edit mode
const KeywordTable& runModeTable();         // "f", "edit"
const KeywordTable& frozenModeTable();      // "r", "edit"
const KeywordTable& createObstacleTable();  // after "co": "block", "nswall", "ewwall"
const KeywordTable& createRobotTable();     // after "cr": "a", "b"
const KeywordTable& selectTable();          // after "select": "all" ... "simbotb"

// ---------------------------------------------------------------------------------------
// The window input

// The pointer state; positions are world points, metres (the top-left corner of the pixel).
struct PDState {
    Position2 pdsPos;                       // the pointer position of the latest button or motion event
    Position2 pdsDragStartPos;              // where the current or latest drag started
    Vector2 pdsDragVec;                     // pointer position minus drag start, as of the latest update
    std::optional<Position2> pdsLeft;       // the press position while the left button is held
    std::optional<Position2> pdsRight;      // the press position while the right button is held
    std::optional<Position2> pdsDrag;       // the start position while a drag is in progress
    friend bool operator==(const PDState&, const PDState&) = default;
};

// The pointer state before any pointer event: all positions and the vector (0, 0), no
// button held, no drag.
inline const PDState initialPDState{Position2(0.0, 0.0), Position2(0.0, 0.0), Vector2(0.0, 0.0),
                                    std::nullopt,        std::nullopt,        std::nullopt};

// The parsed window input of one step.
struct SimInput {
    std::string siCmdStr;        // the command-line text: the shown text of the latest character
    velm::Event<Command> siCmd;  // occurs at the step whose character completes a command
    PDState siPDS;               // the pointer state after the latest window event
};

// The window event of a step, or NoEvent.
using WindowInput = velm::Event<gfx::GraphicsEvent>;

// The window events of each step as a SimInput; one shared value, each use runs from its
// own first sample.
const velm::SF<WindowInput, SimInput>& parseWinInput();

// The pointer state after the window event e: buttons set and clear their fields, motion
// while a button is held drags from that button's press position (the left button first),
// releasing the last held button ends the drag. Other events leave s as it is.
PDState pdsUpdate(const PDState& s, const gfx::GraphicsEvent& e);

// ---------------------------------------------------------------------------------------
// The event sources over a SimInput

// siCmd, except at the first sample, where it never occurs.
const velm::SF<SimInput, velm::Event<Command>>& command();
// siCmdStr.
const velm::SF<SimInput, std::string>& cmdString();
// The pointer position.
const velm::SF<SimInput, Position2>& ptrPos();
// The left press position, at a step where the left button is held and was not before.
const velm::SF<SimInput, velm::Event<Position2>>& lbpPos();
// Occurs exactly when lbpPos does.
const velm::SF<SimInput, velm::Event<velm::Unit>>& lbp();
// True while the left button is held.
const velm::SF<SimInput, bool>& lbDown();
// The right press position, at a step where the right button is held and was not before.
const velm::SF<SimInput, velm::Event<Position2>>& rbpPos();
// Occurs exactly when rbpPos does.
const velm::SF<SimInput, velm::Event<velm::Unit>>& rbp();
// True while the right button is held.
const velm::SF<SimInput, bool>& rbDown();
// At a step where a drag is in progress and was not before; never at the first sample.
const velm::SF<SimInput, velm::Event<velm::Unit>>& dragStart();
// Where the current or latest drag started.
const velm::SF<SimInput, Position2>& dragStartPos();
// The drag vector.
const velm::SF<SimInput, Vector2>& dragVec();
// At a step where no drag is in progress and one was before, carrying that step's drag vector.
const velm::SF<SimInput, velm::Event<Vector2>>& dragStop();
// True while a drag is in progress.
const velm::SF<SimInput, bool>& dragging();

} // namespace kv

// A pointer state is complete when made.
template <>
struct velm::Forceable<kv::PDState> {
    static void force(const kv::PDState&) {}
};

// A window input is computed completely with its command event.
template <>
struct velm::Forceable<kv::SimInput> {
    static void force(const kv::SimInput& in) { velm::force(in.siCmd); }
};
