// FailureMessage: the tests' way of checking a stop's exact message.
//
//   EXPECT_EQ(testsupport::messageOf([] { velm::normalize(zero); }), "normalize: zero vector");
#pragma once

#include "VelmDiagnostics.h"

#include <string>

namespace testsupport {

// The message of the velm::Failure that action() stops with, or "<no failure>" when it
// ends normally.
std::string messageOf(auto&& action)
{
    try {
        action();
    } catch (const velm::Failure& failure) {
        return failure.message();
    }
    return "<no failure>";
}

} // namespace testsupport
