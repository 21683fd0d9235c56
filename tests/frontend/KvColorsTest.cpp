// The colour table and the enumeration operations of `Color`.
#include "KvColors.h"

#include "RenderTestSupport.h"
#include "VelmDiagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kv::Color;
using kv::ColorBounds;

// Compared as the whole message, trailing newline included.
const std::string outOfRange = "Ix.Color.index: out of range\n";

// The message of the failure that `run` stops with.
template <class F>
std::string failureMessage(F&& run)
{
    try {
        run();
    } catch (const velm::Failure& failure) {
        return failure.message();
    }
    return "(no failure)";
}

// A value of the underlying byte that is no colour.
Color noColor(int tag) { return static_cast<Color>(tag); }

TEST(KvColors, TableGivesTheRgbOfEachColourByTag)
{
    const struct {
        Color color;
        int tag;
        gfx::RGB rgb;
    } cases[] = {
        {Color::Black, 0, {0, 0, 0}},
        {Color::Red, 4, {255, 0, 0}},
        {Color::SlateGrey, 13, {112, 128, 144}},
        {Color::RoyalBlue, 22, {65, 105, 225}},
        {Color::DarkOliveGreen, 27, {85, 107, 47}},
        {Color::Orange, 39, {255, 165, 0}},
        {Color::Purple, 49, {160, 32, 240}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kv::colorTable[c.color], c.rgb) << c.tag;
        EXPECT_EQ(kv::colorTag(c.color), c.tag);
        EXPECT_EQ(kv::colorFromTag(c.tag), c.color);
        // Over allColors a colour's index equals its tag; Purple, for example, is 49.
        EXPECT_EQ(kv::colorIndex(kv::allColors, c.color), c.tag);
    }
}

TEST(KvColors, EveryColourHasItsOwnSlotAndNoValueBeyondPurpleIsLookedUp)
{
    // Each slot holds the RGB of its own pair in the list the table is built from.
    for (const auto& [color, rgb] : kv::detail::colorList)
        EXPECT_EQ(kv::colorTable[color], rgb) << kv::colorTag(color);
    // Tags 50, 77 and 255 all fit in a byte but lie beyond Purple, so each lookup must fail rather
    // than read past the table.
    for (int tag : {50, 77, 255})
        EXPECT_EQ(failureMessage([&] { kv::colorTable[noColor(tag)]; }), outOfRange) << tag;
}

TEST(KvColors, SuccessorPredecessorAndTagsStopAtTheEnds)
{
    EXPECT_EQ(kv::succColor(Color::Black), Color::Blue);
    EXPECT_EQ(kv::succColor(Color::BlueViolet), Color::Purple);
    EXPECT_EQ(kv::predColor(Color::Purple), Color::BlueViolet);
    EXPECT_EQ(kv::predColor(Color::Blue), Color::Black);
    EXPECT_LT(Color::Black, Color::Purple);
    EXPECT_EQ(kv::minColor, Color::Black);
    EXPECT_EQ(kv::maxColor, Color::Purple);

    const std::string noSuccessor = "KvColors.succColor: There is no colour after Purple.";
    EXPECT_EQ(failureMessage([] { kv::succColor(Color::Purple); }), noSuccessor);
    // A value beyond Purple has no successor either and gets the same message as Purple.
    EXPECT_EQ(failureMessage([] { kv::succColor(noColor(60)); }), noSuccessor);
    EXPECT_EQ(failureMessage([] { kv::predColor(Color::Black); }),
              "KvColors.predColor: There is no colour before Black.");
    EXPECT_EQ(failureMessage([] { kv::colorFromTag(50); }), "KvColors.colorFromTag: Tag 50 is outside 0 to 49.");
    EXPECT_EQ(failureMessage([] { kv::colorFromTag(-1); }), "KvColors.colorFromTag: Tag -1 is outside 0 to 49.");
}

// The tags of the colours.
std::vector<int> tags(const std::vector<Color>& colors)
{
    std::vector<int> result;
    for (Color c : colors)
        result.push_back(kv::colorTag(c));
    return result;
}

std::vector<int> tagsFromTo(int first, int last)
{
    std::vector<int> result;
    for (int tag = first; tag <= last; ++tag)
        result.push_back(tag);
    return result;
}

TEST(KvColors, ListsRunByTagAndStepByTheDistanceOfTheFirstTwo)
{
    const struct {
        const char* what;
        std::vector<Color> colors;
        std::vector<int> expected;
    } cases[] = {
        {"from BlueViolet", kv::colorsFrom(Color::BlueViolet), {48, 49}},
        {"from Purple", kv::colorsFrom(Color::Purple), {49}},
        {"from Black", kv::colorsFrom(Color::Black), tagsFromTo(0, 49)},
        {"Black to Red", kv::colorsFromTo(Color::Black, Color::Red), {0, 1, 2, 3, 4}},
        {"Red to Red", kv::colorsFromTo(Color::Red, Color::Red), {4}},
        {"Red to Black is empty", kv::colorsFromTo(Color::Red, Color::Black), {}},
        {"Black, Red, ... up to Purple", kv::colorsFromThen(Color::Black, Color::Red),
         {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48}},
        {"Purple, Orchid, ... down to Black", kv::colorsFromThen(Color::Purple, Color::Orchid),
         {49, 45, 41, 37, 33, 29, 25, 21, 17, 13, 9, 5, 1}},
        {"Red, Black, ... down to Black", kv::colorsFromThen(Color::Red, Color::Black), {4, 0}},
        {"Black, Blue, ... to Red", kv::colorsFromThenTo(Color::Black, Color::Blue, Color::Red), {0, 1, 2, 3, 4}},
        {"Black, Green, ... to Magenta", kv::colorsFromThenTo(Color::Black, Color::Green, Color::Magenta), {0, 2, 4}},
        {"Purple, Orchid, ... to Orchid", kv::colorsFromThenTo(Color::Purple, Color::Orchid, Color::Orchid), {49, 45}},
        {"going up from past the last is empty", kv::colorsFromThenTo(Color::Red, Color::Yellow, Color::Blue), {}},
        {"going down from below the last is empty", kv::colorsFromThenTo(Color::Blue, Color::Black, Color::Red), {}},
        {"zero step from past the last is empty", kv::colorsFromThenTo(Color::Red, Color::Red, Color::Blue), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tags(c.colors), c.expected) << c.what;
}

TEST(KvColors, AZeroStepThatWouldNeverEndStops)
{
    const std::string fromThen = "KvColors.colorsFromThen: The step between the first two colours is zero.";
    const std::string fromThenTo = "KvColors.colorsFromThenTo: The step between the first two colours is zero.";
    EXPECT_EQ(failureMessage([] { kv::colorsFromThen(Color::Red, Color::Red); }), fromThen);
    EXPECT_EQ(failureMessage([] { kv::colorsFromThen(Color::Purple, Color::Purple); }), fromThen);
    // A zero step fails even when the first colour equals the last, where the list would otherwise
    // hold that colour forever.
    EXPECT_EQ(failureMessage([] { kv::colorsFromThenTo(Color::Red, Color::Red, Color::Red); }), fromThenTo);
    EXPECT_EQ(failureMessage([] { kv::colorsFromThenTo(Color::Red, Color::Red, Color::Purple); }), fromThenTo);
}

TEST(KvColors, IndexOperationsWithinBounds)
{
    // The size is 25 - 15 + 1 = 11, and an index counts from the lower bound, so RoyalBlue's tag
    // 22 gives index 7.
    const ColorBounds blues{Color::MidnightBlue, Color::CadetBlue};   // tags 15 to 25
    EXPECT_EQ(tags(kv::colorRange(blues)), tagsFromTo(15, 25));
    EXPECT_EQ(kv::colorRangeSize(blues), 11);
    EXPECT_EQ(kv::colorIndex(blues, Color::MidnightBlue), 0);
    EXPECT_EQ(kv::colorIndex(blues, Color::RoyalBlue), 7);
    EXPECT_EQ(kv::colorIndex(kv::allColors, Color::RoyalBlue), 22);
    EXPECT_TRUE(kv::colorInRange(blues, Color::CadetBlue));
    EXPECT_FALSE(kv::colorInRange(blues, Color::DarkGreen));        // just above
    EXPECT_FALSE(kv::colorInRange(blues, Color::LightSlateGrey));   // just below
    // A colour outside the bounds fails with the same out-of-range message that the table uses.
    EXPECT_EQ(failureMessage([&] { kv::colorIndex(blues, Color::DarkGreen); }), outOfRange);
    EXPECT_EQ(failureMessage([&] { kv::colorIndex(blues, Color::LightSlateGrey); }), outOfRange);

    EXPECT_EQ(kv::colorRangeSize(kv::allColors), 50);
    EXPECT_EQ(kv::colorRangeSize({Color::Red, Color::Red}), 1);
    const ColorBounds upsideDown{Color::Red, Color::Black};
    // Bounds whose upper end lies below the lower end give size 0, an empty range, and contain no
    // colour.
    EXPECT_EQ(kv::colorRangeSize(upsideDown), 0);
    EXPECT_TRUE(kv::colorRange(upsideDown).empty());
    EXPECT_FALSE(kv::colorInRange(upsideDown, Color::Blue));
}

} // namespace
