// GfxXCanvas: the canvas that draws with Xlib (used inside the library only).
//
// `XCanvas` draws the operations of a picture walk (GfxCanvas.h) into an X drawable; the
// window draws its back buffer through it. `XPalette` turns RGB colours into pixel values
// of a display, remembering each one; `loadTextFont` picks the font of the text state.
// Whoever uses these holds the display lock: they make X requests.
#pragma once

#include "GfxCanvas.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <unordered_map>

namespace gfx::detail {

// The pixel values of RGB colours on one display's default colormap.
class XPalette {
public:
    explicit XPalette(Display* display) : display_(display) {}

    // The pixel value nearest to the colour (black if the colormap has no room).
    unsigned long pixel(RGB color);

private:
    Display* display_;
    std::unordered_map<std::uint32_t, unsigned long> pixels_;   // by 0xRRGGBB
};

// The font of the text state: "9x15", else the server's "fixed", else none (a server always
// has "fixed"; without a font, text is not drawn). Free it with XFreeFont.
XFontStruct* loadTextFont(Display* display);

// Draws into `drawable` with `gc`, whose state it changes freely.
class XCanvas final : public Canvas {
public:
    XCanvas(Display* display, Drawable drawable, GC gc, XPalette& palette, const XFontStruct* font)
        : display_(display), drawable_(drawable), gc_(gc), palette_(&palette), font_(font)
    {
    }

    void fillPolygon(const std::vector<GPoint>& points, const Brush& brush) override;
    void drawPolyline(const std::vector<GPoint>& points, const Pen& pen) override;
    void fillEllipse(GPoint corner1, GPoint corner2, const Brush& brush) override;
    void drawText(GPoint topLeft, const std::string& string) override;

private:
    Display* display_;
    Drawable drawable_;
    GC gc_;
    XPalette* palette_;
    const XFontStruct* font_;
};

// X coordinates are 16-bit: a pixel coordinate is clamped into that range, and so is a
// length (0 to 65535), rather than wrapped around.
short toXCoordinate(long long value);
unsigned short toXLength(long long value);

} // namespace gfx::detail
