// RenderTestSupport: looking at pictures in the front-end tests.
//
// `pictureText` writes a picture tree as one line, so a test can state a whole picture:
//     over[text(296,293)"3", brush(186,85,211){ellipse(310,305 320,295)}, ...]
// `drawnShapes` lists what a drawing walk does, in drawing order, and `showOnXvfb` draws a
// picture in a 600 by 600 window on a private X server and reads the window's pixels back.
#pragma once

#include "GfxPicture.h"
#include "XServerHelper.h"

#include <ostream>
#include <string>
#include <vector>

namespace gfx {
// GoogleTest prints pixels and colours with these.
void PrintTo(const GPoint& p, std::ostream* out);
void PrintTo(const RGB& c, std::ostream* out);
} // namespace gfx

namespace kvtest {

// The picture tree as text: empty, over[...], text(x,y)"s", polygon(x,y x,y ...),
// polyline(...), ellipse(x,y x,y), brush(r,g,b){...}, pen(style,width,r,g,b){...}.
std::string pictureText(const gfx::Graphic& picture);

// One line per shape drawn, in drawing order: "polygon 0,240 ... in r,g,b",
// "ellipse x,y x,y in r,g,b", "polyline ... pen style,width,r,g,b" or "text x,y s".
std::vector<std::string> drawnShapes(const gfx::Graphic& picture);

// The pixels of a 600 by 600 window showing the picture, drawn on an Xvfb of the test's own.
gfxtest::Snapshot showOnXvfb(const gfx::Graphic& picture);

} // namespace kvtest
