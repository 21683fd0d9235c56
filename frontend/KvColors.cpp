/*
 * Implements the by-tag operations on Color. Table lookup goes through colorIndex over allColors,
 * which rejects any value outside Black to Purple before rgbs_ is indexed. Each list function
 * passes tags to stepColors, which steps from the first tag and converts every tag back through
 * colorFromTag; errors stop through usrErr.
 */
#include "KvColors.h"

#include "VelmDiagnostics.h"

#include <string>

namespace kv {

namespace {

constexpr const char* module = "KvColors";

// The colours with tags first, first + step, ... as long as they do not pass `last` (upwards
// for a step of 0 or more, downwards otherwise). `function` names the caller in its stops.
std::vector<Color> stepColors(int first, int step, int last, const char* function)
{
    std::vector<Color> colors;
    if (step >= 0) {
        // A zero step would never pass `last`, so it stops; when first > last the list is simply
        // empty.
        if (step == 0 && first <= last)
            velm::usrErr(module, function, "The step between the first two colours is zero.");
        for (int tag = first; tag <= last; tag += step)
            colors.push_back(colorFromTag(tag));
    } else {
        // For example, from Red (4) then Green (2) down to Black: step -2, tags 4, 2, 0.
        for (int tag = first; tag >= last; tag += step)
            colors.push_back(colorFromTag(tag));
    }
    return colors;
}

} // namespace

gfx::RGB ColorTable::operator[](Color c) const
{
    // Because allColors starts at Black, the index equals the tag.
    return rgbs_[static_cast<std::size_t>(colorIndex(allColors, c))];
}

Color colorFromTag(int tag)
{
    if (tag < 0 || tag >= colorCount)
        velm::usrErr(module, "colorFromTag", "Tag " + std::to_string(tag) + " is outside 0 to 49.");
    return static_cast<Color>(tag);
}

Color succColor(Color c)
{
    // Checked before adding 1, so colorFromTag never receives 50.
    if (c >= maxColor)
        velm::usrErr(module, "succColor", "There is no colour after Purple.");
    return colorFromTag(colorTag(c) + 1);
}

Color predColor(Color c)
{
    if (c <= minColor)
        velm::usrErr(module, "predColor", "There is no colour before Black.");
    return colorFromTag(colorTag(c) - 1);
}

std::vector<Color> colorsFrom(Color from) { return colorsFromTo(from, maxColor); }

std::vector<Color> colorsFromTo(Color from, Color to)
{
    return stepColors(colorTag(from), 1, colorTag(to), "colorsFromTo");
}

std::vector<Color> colorsFromThen(Color from, Color then)
{
    // When then == from the step is 0 and last is Purple, so stepColors stops with an error.
    const Color last = then >= from ? maxColor : minColor;
    return stepColors(colorTag(from), colorTag(then) - colorTag(from), colorTag(last), "colorsFromThen");
}

std::vector<Color> colorsFromThenTo(Color from, Color then, Color to)
{
    return stepColors(colorTag(from), colorTag(then) - colorTag(from), colorTag(to), "colorsFromThenTo");
}

std::vector<Color> colorRange(ColorBounds bounds) { return colorsFromTo(bounds.lower, bounds.upper); }

int colorIndex(ColorBounds bounds, Color c)
{
    if (!colorInRange(bounds, c))
        throw velm::Failure("Ix.Color.index: out of range\n");
    return colorTag(c) - colorTag(bounds.lower);
}

bool colorInRange(ColorBounds bounds, Color c) { return bounds.lower <= c && c <= bounds.upper; }

int colorRangeSize(ColorBounds bounds)
{
    // For example, Red to Red gives 4 - 4 + 1 = 1.
    return bounds.lower <= bounds.upper ? colorTag(bounds.upper) - colorTag(bounds.lower) + 1 : 0;
}

} // namespace kv
