/*
 * Each drawing call turns picture coordinates into clamped 16-bit X values, sets the shared GC's
 * foreground (and, for polylines, the line style) and then makes one X request into the drawable.
 * XPalette caches the pixel value of each packed RGB key, so a colour is allocated from the
 * colormap at most once per palette. Callers hold the display lock, since every function here
 * makes X requests.
 */
#include "GfxXCanvas.h"

#include <algorithm>
#include <climits>
#include <span>

namespace gfx::detail {

namespace {

// On-off lengths in pixels of the dashed pen styles, starting at a polyline's first point.
constexpr char dashPattern[] = {8, 4};
constexpr char dotPattern[] = {2, 2};
constexpr char dashDotPattern[] = {8, 4, 2, 4};
constexpr char dashDotDotPattern[] = {8, 4, 2, 4, 2, 4};

// Solid, Null and InsideFrame give an empty span, which drawPolyline takes to mean a solid line.
std::span<const char> dashesOf(PenStyle style)
{
    switch (style) {
    case PenStyle::Dash: return dashPattern;
    case PenStyle::Dot: return dotPattern;
    case PenStyle::DashDot: return dashDotPattern;
    case PenStyle::DashDotDot: return dashDotDotPattern;
    case PenStyle::Solid:
    case PenStyle::Null:
    case PenStyle::InsideFrame: break;
    }
    return {};
}

std::vector<XPoint> toXPoints(const std::vector<GPoint>& points)
{
    std::vector<XPoint> xPoints;
    xPoints.reserve(points.size());
    for (const GPoint& point : points)
        xPoints.push_back(XPoint{toXCoordinate(point.x), toXCoordinate(point.y)});
    return xPoints;
}

// Xlib counts points in an int; a longer list is cut (it could not fit one request anyway).
int pointCount(const std::vector<XPoint>& points)
{
    // Clamped before the cast, so a size above INT_MAX becomes INT_MAX rather than a negative
    // count.
    return static_cast<int>(std::min<std::size_t>(points.size(), INT_MAX));
}

} // namespace

// Saturates instead of wrapping: 40000 becomes 32767 and -40000 becomes -32768.
short toXCoordinate(long long value) { return static_cast<short>(std::clamp<long long>(value, SHRT_MIN, SHRT_MAX)); }

unsigned short toXLength(long long value)
{
    return static_cast<unsigned short>(std::clamp<long long>(value, 0, USHRT_MAX));
}

unsigned long XPalette::pixel(RGB color)
{
    // Packs the components into one key: red 255, green 128, blue 0 gives 0xFF8000.
    const std::uint32_t key = (std::uint32_t{color.red} << 16) | (std::uint32_t{color.green} << 8) | color.blue;
    if (const auto found = pixels_.find(key); found != pixels_.end())
        return found->second;
    // X colour components are 16-bit: 255 × 257 = 65535.
    XColor xColor{};
    xColor.red = static_cast<unsigned short>(color.red * 257);
    xColor.green = static_cast<unsigned short>(color.green * 257);
    xColor.blue = static_cast<unsigned short>(color.blue * 257);
    const int screen = DefaultScreen(display_);
    // The black fallback is cached too, so a full colormap is not asked again for the same colour.
    const unsigned long pixel =
        XAllocColor(display_, DefaultColormap(display_, screen), &xColor) ? xColor.pixel : BlackPixel(display_, screen);
    pixels_.emplace(key, pixel);
    return pixel;
}

XFontStruct* loadTextFont(Display* display)
{
    if (XFontStruct* font = XLoadQueryFont(display, "9x15"))
        return font;
    return XLoadQueryFont(display, "fixed");
}

void XCanvas::fillPolygon(const std::vector<GPoint>& points, const Brush& brush)
{
    std::vector<XPoint> xPoints = toXPoints(points);
    if (xPoints.empty())
        return;
    XSetForeground(display_, gc_, palette_->pixel(brush.color));
    // Complex lets the server fill concave or self-intersecting outlines. An empty list makes no
    // request.
    XFillPolygon(display_, drawable_, gc_, xPoints.data(), pointCount(xPoints), Complex, CoordModeOrigin);
}

void XCanvas::drawPolyline(const std::vector<GPoint>& points, const Pen& pen)
{
    std::vector<XPoint> xPoints = toXPoints(points);
    if (xPoints.empty() || pen.style == PenStyle::Null)
        return;
    // The line attributes are set on every call because other operations change the same GC.
    // Dashes are set only for dashed styles, and a width outside 0 to 65535 is clamped.
    const std::span<const char> dashes = dashesOf(pen.style);
    XSetForeground(display_, gc_, palette_->pixel(pen.color));
    XSetLineAttributes(display_, gc_, std::clamp(pen.width, 0, int{USHRT_MAX}),
                       dashes.empty() ? LineSolid : LineOnOffDash, CapButt, JoinMiter);
    if (!dashes.empty())
        XSetDashes(display_, gc_, 0, dashes.data(), static_cast<int>(dashes.size()));
    XDrawLines(display_, drawable_, gc_, xPoints.data(), pointCount(xPoints), CoordModeOrigin);
}

void XCanvas::fillEllipse(GPoint corner1, GPoint corner2, const Brush& brush)
{
    const int left = std::min(corner1.x, corner2.x);
    const int top = std::min(corner1.y, corner2.y);
    // In long long: the difference of two ints may not fit an int.
    const long long width = static_cast<long long>(std::max(corner1.x, corner2.x)) - left;
    const long long height = static_cast<long long>(std::max(corner1.y, corner2.y)) - top;
    XSetForeground(display_, gc_, palette_->pixel(brush.color));
    // Angles are in 1/64 degree, so 0 to 360 × 64 is the whole ellipse. For example, corners (10,
    // 20) and (4, 5) give left 4, top 5, width 6, height 15.
    XFillArc(display_, drawable_, gc_, toXCoordinate(left), toXCoordinate(top), toXLength(width),
             toXLength(height), 0, 360 * 64);
}

void XCanvas::drawText(GPoint topLeft, const std::string& string)
{
    // Without a font, or with an empty string, nothing is drawn and the GC is left unchanged.
    if (font_ == nullptr || string.empty())
        return;
    // Text is always white and ignores any pen or brush colour.
    XSetForeground(display_, gc_, WhitePixel(display_, DefaultScreen(display_)));
    XSetFont(display_, gc_, font_->fid);
    // X places text by its baseline; the text state places it by its top-left corner.
    const long long baseline = static_cast<long long>(topLeft.y) + font_->ascent;
    // With an ascent of 12, a top edge at y = 10 puts the baseline at 22.
    XDrawString(display_, drawable_, gc_, toXCoordinate(topLeft.x), toXCoordinate(baseline), string.data(),
                static_cast<int>(std::min<std::size_t>(string.size(), INT_MAX)));
}

} // namespace gfx::detail
