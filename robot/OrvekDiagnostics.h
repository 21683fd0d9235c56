// OrvekDiagnostics: the robot library's error reporters.
//
// The simulator and the front end stop the program through these, with a message that
// names its source:
//   orvek::usrErr(module, function, text)  ->  "<module>.<function>: <text>"
//   orvek::intErr(module, function, text)  ->  "[internal error] <module>.<function>: <text>"
// They are the signal-function library's reporters under the robot library's name: the
// same forms and the same failure type, velm::Failure, which the program's top level
// prints (velm::reportFailure). Neither returns.
//
// Not part of the umbrella header Orvek: controllers do not report errors.
#pragma once

#include "VelmDiagnostics.h"

namespace orvek {

// Stops with "<module>.<function>: <text>".
using velm::usrErr;
// Stops with "[internal error] <module>.<function>: <text>".
using velm::intErr;

} // namespace orvek
