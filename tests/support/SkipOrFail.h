// SkipOrFail: what a test does when something it needs is missing (an X server, the
// program, a display that must be absent).
//
//   if (programPath.empty())
//       SKIP_OR_FAIL("the program is not built");
//
// Elsewhere the test is skipped with the reason; under CI (the environment variable CI is
// "true") it fails with it, so that no test passes there by not running.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace testsupport {

// True when the environment variable CI is "true".
inline bool runsUnderCI()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

} // namespace testsupport

// Ends the test (or its SetUp) for `reason`: a failure under CI, a skip elsewhere.
#define SKIP_OR_FAIL(reason)                                                                \
    do {                                                                                    \
        if (::testsupport::runsUnderCI())                                                   \
            GTEST_FAIL() << "CI=true, and the test cannot run: " << (reason);               \
        GTEST_SKIP() << (reason);                                                           \
    } while (false)
