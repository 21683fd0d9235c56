// KvColors: the fifty named colours of the system's pictures and their RGB values.
//
// Pictures name their colours (`Color::RoyalBlue`, ...) and turn them into RGB values
// through `colorTable`: `colorTable[c]`. Which colour each role of a picture takes (walls,
// robot bodies, balls ...) is said once, in KvColorBindings.h.
//
// `Color` is an enumeration whose tags run from 0 (`Black`) to 49 (`Purple`) in the order
// below. Equality and ordering are by tag (the built-in operators of the enum). The other
// operations of an enumeration are here too, each by tag: successor and predecessor, tag
// conversions, the lists from one colour on, and, with `ColorBounds`, the operations of a
// colour range used as an array index. The system itself only looks colours up in
// `colorTable`.
//
// Sections:
//   Color and its bounds
//   colorTable
//   enumeration operations
//   index operations over ColorBounds
//   details: the list the table is built from
#pragma once

#include "GfxPicture.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace kv {

// ---- Color ----

// The colour names in tag order 0 to 49. Any other value of the underlying byte is no
// colour: `colorTable` and the operations below stop on it instead of reading past the table.
enum class Color : std::uint8_t {
    Black, Blue, Green, Cyan, Red, Magenta, Yellow, White,
    DarkGrey, DimGrey, Grey, LightGrey, DarkSlateGrey, SlateGrey, LightSlateGrey,
    MidnightBlue, NavyBlue, CornflowerBlue, DarkSlateBlue, SlateBlue, LightSlateBlue, MediumBlue, RoyalBlue,
    DeepSkyBlue, SteelBlue, CadetBlue,
    DarkGreen, DarkOliveGreen, SeaGreen, MediumSeaGreen, LawnGreen, LimeGreen, ForestGreen, OliveDrab,
    DarkKhaki, Khaki, Goldenrod, DarkGoldenrod, SaddleBrown, Orange,
    Maroon, MediumVioletRed, VioletRed, Violet, Plum, Orchid, MediumOrchid, DarkOrchid, BlueViolet, Purple,
};

// The smallest colour, tag 0.
inline constexpr Color minColor = Color::Black;
// The largest colour, tag 49.
inline constexpr Color maxColor = Color::Purple;
// The number of colours.
inline constexpr int colorCount = 50;

// ---- colorTable ----

// The RGB value of every colour, an array indexed by `Color` from Black to Purple.
class ColorTable {
public:
    // Fills each slot from its (colour, RGB) pair, at compile time; a list that does not fill
    // every slot exactly once does not compile.
    consteval explicit ColorTable(const std::array<std::pair<Color, gfx::RGB>, colorCount>& pairs);

    // The RGB of c. A value outside Black to Purple stops with "Ix.Color.index: out of range\n".
    gfx::RGB operator[](Color c) const;

private:
    std::array<gfx::RGB, colorCount> rgbs_{};
};

// ---- Enumeration operations (by tag) ----

// The tag of c, 0 to 49 for a colour.
constexpr int colorTag(Color c) { return static_cast<int>(c); }
// The colour with the tag; a tag outside 0 to 49 stops with an error.
Color colorFromTag(int tag);
// The next colour; stops with an error at Purple.
Color succColor(Color c);
// The previous colour; stops with an error at Black.
Color predColor(Color c);
// from, from + 1, ..., Purple.
std::vector<Color> colorsFrom(Color from);
// from, from + 1, ..., to; empty if to < from.
std::vector<Color> colorsFromTo(Color from, Color to);
// from, then, then + (then - from), ... up to Purple if then >= from, else down to Black.
// Stops with an error when then == from (the list would never end).
std::vector<Color> colorsFromThen(Color from, Color then);
// As colorsFromThen, but up to (or down to) `to`. Stops with an error when then == from
// and to >= from (the list would never end); empty when the first colour is already past `to`.
std::vector<Color> colorsFromThenTo(Color from, Color then, Color to);

// ---- Index operations: a range of colours used as an array index ----

// The colours from `lower` to `upper`, both included.
struct ColorBounds {
    Color lower;
    Color upper;
};

// The bounds of the whole enumeration, the index range of `colorTable`.
inline constexpr ColorBounds allColors{minColor, maxColor};

// The colours within the bounds, in tag order.
std::vector<Color> colorRange(ColorBounds bounds);
// The position of c within the bounds: its tag minus the lower bound's tag. A colour outside
// the bounds stops with "Ix.Color.index: out of range\n".
int colorIndex(ColorBounds bounds, Color c);
// Whether c lies within the bounds.
bool colorInRange(ColorBounds bounds, Color c);
// The number of colours within the bounds, 0 when upper < lower.
int colorRangeSize(ColorBounds bounds);

// ---- Details ----

namespace detail {

// The colours with their RGB values, in tag order; `colorTable` is built from this list.
inline constexpr std::array<std::pair<Color, gfx::RGB>, colorCount> colorList{{
    {Color::Black, {0, 0, 0}},
    {Color::Blue, {0, 0, 255}},
    {Color::Green, {0, 255, 0}},
    {Color::Cyan, {0, 255, 255}},
    {Color::Red, {255, 0, 0}},
    {Color::Magenta, {255, 0, 255}},
    {Color::Yellow, {255, 255, 0}},
    {Color::White, {255, 255, 255}},
    {Color::DarkGrey, {64, 64, 64}},
    {Color::DimGrey, {105, 105, 105}},
    {Color::Grey, {190, 190, 190}},
    {Color::LightGrey, {211, 211, 211}},
    {Color::DarkSlateGrey, {47, 79, 79}},
    {Color::SlateGrey, {112, 128, 144}},
    {Color::LightSlateGrey, {119, 136, 153}},
    {Color::MidnightBlue, {25, 25, 112}},
    {Color::NavyBlue, {0, 0, 128}},
    {Color::CornflowerBlue, {100, 149, 237}},
    {Color::DarkSlateBlue, {72, 61, 139}},
    {Color::SlateBlue, {106, 90, 205}},
    {Color::LightSlateBlue, {132, 112, 255}},
    {Color::MediumBlue, {0, 0, 205}},
    {Color::RoyalBlue, {65, 105, 225}},
    {Color::DeepSkyBlue, {0, 191, 255}},
    {Color::SteelBlue, {70, 130, 180}},
    {Color::CadetBlue, {95, 158, 160}},
    {Color::DarkGreen, {0, 100, 0}},
    {Color::DarkOliveGreen, {85, 107, 47}},
    {Color::SeaGreen, {46, 139, 87}},
    {Color::MediumSeaGreen, {60, 179, 113}},
    {Color::LawnGreen, {124, 252, 0}},
    {Color::LimeGreen, {50, 205, 50}},
    {Color::ForestGreen, {34, 139, 34}},
    {Color::OliveDrab, {107, 142, 35}},
    {Color::DarkKhaki, {189, 183, 107}},
    {Color::Khaki, {240, 230, 140}},
    {Color::Goldenrod, {218, 165, 32}},
    {Color::DarkGoldenrod, {184, 134, 11}},
    {Color::SaddleBrown, {139, 69, 19}},
    {Color::Orange, {255, 165, 0}},
    {Color::Maroon, {176, 48, 96}},
    {Color::MediumVioletRed, {199, 21, 133}},
    {Color::VioletRed, {208, 32, 144}},
    {Color::Violet, {238, 130, 238}},
    {Color::Plum, {221, 160, 221}},
    {Color::Orchid, {218, 112, 214}},
    {Color::MediumOrchid, {186, 85, 211}},
    {Color::DarkOrchid, {153, 50, 204}},
    {Color::BlueViolet, {138, 43, 226}},
    {Color::Purple, {160, 32, 240}},
}};

} // namespace detail

consteval ColorTable::ColorTable(const std::array<std::pair<Color, gfx::RGB>, colorCount>& pairs)
{
    std::array<bool, colorCount> filled{};
    for (const auto& [color, rgb] : pairs) {
        const int tag = colorTag(color);
        if (tag >= colorCount || filled[static_cast<std::size_t>(tag)])
            throw "a colour that is no colour, or a colour given twice";
        filled[static_cast<std::size_t>(tag)] = true;
        rgbs_[static_cast<std::size_t>(tag)] = rgb;
    }
}

// The RGB value of every colour, built once at compile time from `detail::colorList`.
inline constexpr ColorTable colorTable{detail::colorList};

} // namespace kv
