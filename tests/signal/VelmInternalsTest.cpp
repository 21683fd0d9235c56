/*
 * Tests the text that show and showsPrec write for events and their payloads. An occurrence is
 * written as "Event" and its payload, and it is parenthesized from precedence 10 on; NoEvent never
 * is. Negative numbers take parentheses from precedence 7. Each case table holds a description,
 * the text produced and the expected text, and a loop compares them. Further tests check that
 * writing an event reads its payload, so a failed payload throws, and that streaming writes the
 * top-level text.
 */
#include "VelmInternals.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using velm::Cell;
using velm::Event;
using velm::Failure;
using velm::NoEvent;
using velm::show;
using velm::showsPrec;

// text is computed when the case array is built, so a throwing show stops the whole test rather
// than failing one case.
struct TextCase {
    const char* what;
    std::string text;
    const char* expected;
};

TEST(VelmInternals, EventTextFollowsItsPrecedence)
{
    const Event<int> none = NoEvent;
    const auto three = Event(3);
    // In the three-level case at precedence 11, each nested Event is parenthesized, and so is the
    // payload -1, giving four pairs of parentheses.
    const TextCase cases[] = {
        {"an occurrence at top level", show(three), "Event 3"},
        {"a nested occurrence", show(Event<Event<int>>(three)), "Event (Event 3)"},
        {"NoEvent at top level", show(none), "NoEvent"},
        {"NoEvent never takes parentheses", showsPrec(11, none), "NoEvent"},
        {"an occurrence at precedence 9", showsPrec(9, three), "Event 3"},
        {"an occurrence at precedence 10", showsPrec(10, three), "(Event 3)"},
        {"a nested NoEvent", show(Event<Event<int>>(none)), "Event NoEvent"},
        {"three levels at precedence 11", showsPrec(11, Event<Event<Event<int>>>(Event<Event<int>>(Event(-1)))),
         "(Event (Event (Event (-1))))"},
        {"a list of events", show(std::vector{three, none}), "[Event 3,NoEvent]"},
        {"an empty list", show(std::vector<Event<int>>{}), "[]"},
        {"a pair of events", show(std::pair(none, three)), "(NoEvent,Event 3)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.what;
}

TEST(VelmInternals, PayloadTexts)
{
    // Whole reals keep their point and reals are written in their shortest form. Quotes and
    // backslashes are escaped. The control character is written with three digits, so the "2"
    // after it reads as a separate character.
    const TextCase cases[] = {
        {"a negative integer", show(Event(-3)), "Event (-3)"},
        {"a negative integer at top level", show(-3), "-3"},
        {"a negative integer at precedence 6", showsPrec(6, -3), "-3"},
        {"a negative integer at precedence 7", showsPrec(7, -3), "(-3)"},
        {"the smallest long", show(Event(-9223372036854775807L - 1)), "Event (-9223372036854775808)"},
        {"a real", show(Event(1.5)), "Event 1.5"},
        {"a whole real keeps its point", show(Event(3.0)), "Event 3.0"},
        {"a negative zero", show(Event(-0.0)), "Event (-0.0)"},
        {"a real in its shortest form", show(0.1), "0.1"},
        {"a large real", show(1e100), "1e+100"},
        {"a truth value", show(Event(true)), "Event True"},
        {"a character", show(Event('x')), "Event 'x'"},
        {"a quote character", show('\''), "'\\''"},
        {"a string", show(Event(std::string("a\"b\\c"))), "Event \"a\\\"b\\\\c\""},
        {"control characters", show(std::string("\n\t\x01" "2")), "\"\\n\\t\\0012\""},
        {"a pair inside an event", show(Event(std::pair(1, -2))), "Event (1,-2)"},
        {"a list inside an event", show(Event(std::vector{1, -2})), "Event [1,-2]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.what;
}

TEST(VelmInternals, WritingAnEventReadsItsPayload)
{
    // The event is an occurrence whose payload cell has failed, so the throw can only come from
    // reading the payload.
    const Event<int> bad(Cell<int>::failed(Failure("bad payload")));
    try {
        (void)show(bad);
        // Reached only when show returned instead of throwing.
        ADD_FAILURE() << "no stop";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message(), "bad payload");
    }
}

TEST(VelmInternals, StreamsWriteTheTopLevelText)
{
    std::ostringstream out;
    // The stream writes at top level, so the outer event stays bare while its nested payload is
    // parenthesized.
    out << Event<Event<int>>(Event(3)) << ' ' << Event<int>(NoEvent);
    EXPECT_EQ(out.str(), "Event (Event 3) NoEvent");
}

} // namespace
