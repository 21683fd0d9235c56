// KvCommand: the editor commands that the command line of `runSim` produces.
//
// A `Command` is what the command-line recogniser (KvParser.h) hands out when a typed
// command is complete, in the `siCmd` field of the window input. The names state editor
// operations on a world (create, delete, select and turn objects, save and load, run and
// freeze); nothing in this system carries them out: the world simulation ignores its
// input, so a command changes neither the world nor the picture.
//
//   Command quit = CmdQuit{};
//   Command block = CmdCreateObst{ClsBlock};
//   Command save = CmdSave{"field.txt"};
//
// The module holds the type and its constructors only: no operation, comparison or text
// form. Commands are immutable values.
#pragma once

#include "KvObject.h"

#include <string>
#include <variant>

namespace kv {

// Quit ("quit").
struct CmdQuit {};
// Run the simulation ("run").
struct CmdRun {};
// Create an obstacle of class cmdClass: ClsBlock, ClsNSWall or ClsEWWall ("co ...").
struct CmdCreateObst {
    ObjClass cmdClass = ClsBlock;
};
// Create a robot of class cmdClass: ClsSimbotA or ClsSimbotB ("cr ...").
struct CmdCreateRobot {
    ObjClass cmdClass = ClsSimbotA;
};
// Create a ball ("cb").
struct CmdCreateBall {};
// Delete ("delete").
struct CmdDelete {};
// Select the next object ("n").
struct CmdSelectNext {};
// Select the previous object ("p").
struct CmdSelectPrev {};
// Select the objects of class cmdClass, any class but ClsAnimate and ClsBall ("select ...").
struct CmdSelect {
    ObjClass cmdClass = ClsObj;
};
// Unselect all ("u").
struct CmdUnselectAll {};
// Turn left ("tl").
struct CmdTurnLeft {};
// Turn right ("tr").
struct CmdTurnRight {};
// Turn to cmdHeading, radians counter-clockwise from +x in [-pi, pi) ("tn", "te", "ts",
// "tw", "tt ...").
struct CmdTurnTo {
    Heading cmdHeading = 0.0;
};
// Save to the file named cmdFileName, possibly empty; no file is opened ("save ...").
struct CmdSave {
    std::string cmdFileName;
};
// Load from the file named cmdFileName, possibly empty; no file is opened ("open ...").
struct CmdLoad {
    std::string cmdFileName;
};
// Resume ("r" when frozen).
struct CmdResume {};
// Back to editing ("edit" when running or frozen).
struct CmdEdit {};
// Freeze ("f" when running).
struct CmdFreeze {};

// An editor command; the alternatives in this order (tags 0 to 17).
using Command = std::variant<CmdQuit, CmdRun, CmdCreateObst, CmdCreateRobot, CmdCreateBall, CmdDelete, CmdSelectNext,
                             CmdSelectPrev, CmdSelect, CmdUnselectAll, CmdTurnLeft, CmdTurnRight, CmdTurnTo, CmdSave,
                             CmdLoad, CmdResume, CmdEdit, CmdFreeze>;

} // namespace kv

// A command is complete when made; forcing reads nothing.
template <>
struct velm::Forceable<kv::Command> {
    static void force(const kv::Command&) {}
};
