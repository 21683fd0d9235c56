// VelmInternals: the text form of events.
//
// `show(x)` writes a value as text; `showsPrec(d, x)` writes it for a context of
// precedence d (0 at top level), putting parentheses around it where the context binds
// tighter than the value's own form:
//
//   show(Event(3))                          "Event 3"
//   show(Event<Event<int>>(Event(3)))       "Event (Event 3)"
//   show(Event(-3))                         "Event (-3)"
//   showsPrec(11, Event<int>(NoEvent))      "NoEvent"
//   show(std::vector{Event(1), Event<int>()})   "[Event 1,NoEvent]"
//
// An event is written "NoEvent", or "Event " and its payload at precedence 10, the whole
// in parentheses when d is 10 or more. Payloads may be integers and reals (a negative
// number in parentheses when d is more than 6), truth values ("True", "False"), characters
// and strings (quoted, with C-style escapes), pairs "(a,b)", vectors "[a,b]" and events.
// Writing an event reads its payload, so a payload that is an error value stops here.
// Another payload type takes part by specialising `Show<T>`.
#pragma once

#include "VelmEvent.h"

#include <charconv>
#include <concepts>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velm {

// How a type is written: `static void showsPrec(int d, const T& x, std::string& out)`
// appends the text of x for a context of precedence d.
template <class T>
struct Show;

template <class T>
concept Showable = requires(int d, const T& x, std::string& out) { Show<T>::showsPrec(d, x, out); };

// The text of x for a context of precedence d.
template <Showable T>
std::string showsPrec(int d, const T& x)
{
    std::string out;
    Show<T>::showsPrec(d, x, out);
    return out;
}

// The text of x at top level.
template <Showable T>
std::string show(const T& x)
{
    return showsPrec(0, x);
}

// Writes the text of an event at top level.
template <Showable T>
std::ostream& operator<<(std::ostream& out, const Event<T>& e)
{
    return out << show(e);
}

template <Showable T>
struct Show<Event<T>> {
    static void showsPrec(int d, const Event<T>& e, std::string& out)
    {
        if (!e.occurs()) {
            out += "NoEvent";
            return;
        }
        const bool parenthesised = d >= 10;
        if (parenthesised)
            out += '(';
        out += "Event ";
        Show<T>::showsPrec(10, e.payload().get(), out);
        if (parenthesised)
            out += ')';
    }
};

template <>
struct Show<NoEventTag> {
    static void showsPrec(int, const NoEventTag&, std::string& out) { out += "NoEvent"; }
};

namespace detail {

// Appends a number's text, in parentheses when it is negative and d is more than 6.
inline void showNumber(int d, std::string_view text, std::string& out)
{
    const bool parenthesised = d > 6 && text.front() == '-';
    if (parenthesised)
        out += '(';
    out += text;
    if (parenthesised)
        out += ')';
}

// Appends c as it is written inside `quote` marks.
inline void showEscaped(char c, char quote, std::string& out)
{
    const auto byte = static_cast<unsigned char>(c);
    if (c == quote || c == '\\') {
        out += '\\';
        out += c;
    } else if (c == '\n') {
        out += "\\n";
    } else if (c == '\t') {
        out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
        // Three octal digits, so that a following digit cannot join the escape.
        out += '\\';
        out += static_cast<char>('0' + (byte >> 6));
        out += static_cast<char>('0' + ((byte >> 3) & 7));
        out += static_cast<char>('0' + (byte & 7));
    } else {
        out += c;
    }
}

template <class T>
concept PlainInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>;

} // namespace detail

template <detail::PlainInteger T>
struct Show<T> {
    static void showsPrec(int d, T x, std::string& out)
    {
        char text[24];
        const auto end = std::to_chars(text, text + sizeof text, x).ptr;
        detail::showNumber(d, std::string_view(text, end - text), out);
    }
};

// Reals in their shortest form that reads back to the same value, always with a point or
// an exponent ("3.0", "0.1", "1e+100"), so that they never read as integers.
template <std::floating_point T>
struct Show<T> {
    static void showsPrec(int d, T x, std::string& out)
    {
        char text[64];
        const auto end = std::to_chars(text, text + sizeof text, x).ptr;
        std::string number(text, end);
        if (number.find_first_not_of("-0123456789") == std::string::npos)
            number += ".0";
        detail::showNumber(d, number, out);
    }
};

template <>
struct Show<bool> {
    static void showsPrec(int, bool x, std::string& out) { out += x ? "True" : "False"; }
};

template <>
struct Show<char> {
    static void showsPrec(int, char c, std::string& out)
    {
        out += '\'';
        detail::showEscaped(c, '\'', out);
        out += '\'';
    }
};

template <>
struct Show<std::string> {
    static void showsPrec(int, const std::string& s, std::string& out)
    {
        out += '"';
        for (char c : s)
            detail::showEscaped(c, '"', out);
        out += '"';
    }
};

template <Showable A, Showable B>
struct Show<std::pair<A, B>> {
    static void showsPrec(int, const std::pair<A, B>& p, std::string& out)
    {
        out += '(';
        Show<A>::showsPrec(0, p.first, out);
        out += ',';
        Show<B>::showsPrec(0, p.second, out);
        out += ')';
    }
};

template <Showable T>
struct Show<std::vector<T>> {
    static void showsPrec(int, const std::vector<T>& xs, std::string& out)
    {
        out += '[';
        for (std::size_t i = 0; i < xs.size(); ++i) {
            if (i > 0)
                out += ',';
            Show<T>::showsPrec(0, xs[i], out);
        }
        out += ']';
    }
};

} // namespace velm
