// VelmDiagnostics: how the libraries stop the program.
//
// Every stop is a `velm::Failure` carrying the exact message. `usrErr` reports a misuse
// by the library's user, `intErr` a broken invariant of the library itself; neither
// returns. Only two places catch a Failure: the deferred cell (VelmDeferred.h), which
// keeps it as a pending report until somebody reads the value, and the program's top
// level, which prints it with `reportFailure` and ends with status 1.
#pragma once

#include <exception>
#include <iostream>
#include <string>
#include <string_view>

namespace velm {

// A stop of the program, with the message exactly as it is to be shown.
class Failure final : public std::exception {
public:
    explicit Failure(std::string message) : message_(std::move(message)) {}
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Stops with "<module>.<function>: <text>".
[[noreturn]] inline void usrErr(std::string_view module, std::string_view function, std::string_view text)
{
    std::string message;
    message.reserve(module.size() + function.size() + text.size() + 3);
    message.append(module).append(".").append(function).append(": ").append(text);
    throw Failure(std::move(message));
}

// Stops with "[internal error] <module>.<function>: <text>".
[[noreturn]] inline void intErr(std::string_view module, std::string_view function, std::string_view text)
{
    std::string message("[internal error] ");
    message.append(module).append(".").append(function).append(": ").append(text);
    throw Failure(std::move(message));
}

// Writes a stop as the program shows it: a new line, "Fail: ", the message and a newline.
// Returns the exit status of a stopped program, 1.
inline int reportFailure(const Failure& failure, std::ostream& out)
{
    out << "\nFail: " << failure.message() << '\n' << std::flush;
    return 1;
}

// The same on standard error.
inline int reportFailure(const Failure& failure) { return reportFailure(failure, std::cerr); }

} // namespace velm
