// GfxCanvas: how a picture is reduced to drawing operations.
//
// `drawGraphic` walks a picture tree (GfxPicture.h) in drawing order and calls one `Canvas`
// operation per shape, with the brush or pen that is selected at that point already worked
// out. The window draws through a canvas over Xlib; a test can pass a canvas that records
// the calls and so check drawing order and brush and pen restoring without a display.
#pragma once

#include "GfxPicture.h"

#include <string>
#include <vector>

namespace gfx {

// A drawing surface: one operation per kind of shape, in the order they are drawn.
class Canvas {
public:
    virtual ~Canvas() = default;
    virtual void fillPolygon(const std::vector<GPoint>& points, const Brush& brush) = 0;
    virtual void drawPolyline(const std::vector<GPoint>& points, const Pen& pen) = 0;
    virtual void fillEllipse(GPoint corner1, GPoint corner2, const Brush& brush) = 0;
    // The text state is the window's own (white, font "9x15", no background).
    virtual void drawText(GPoint topLeft, const std::string& string) = 0;
};

// The brush and pen selected while drawing.
struct DrawState {
    Brush brush;
    Pen pen;
};

// The state a new window draws with: a white brush and a solid white pen of width 0.
DrawState initialDrawState();

// Draws the picture on the canvas, starting from the given state. Later operations cover
// earlier ones, so `overGraphics` elements are drawn from last to first.
void drawGraphic(const Graphic& picture, Canvas& canvas, const DrawState& state = initialDrawState());

} // namespace gfx
