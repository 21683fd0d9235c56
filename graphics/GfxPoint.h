// GfxPoint: the window pixel, on its own so that code without a window (the world's
// metre-pixel mapping) can name pixels without depending on the rest of the layer.
#pragma once

namespace gfx {

// A window pixel: x to the right, y downwards, (0, 0) at the top-left corner.
struct GPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const GPoint&, const GPoint&) = default;
};

} // namespace gfx
