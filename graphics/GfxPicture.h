// GfxPicture: the pictures that the graphics layer draws into a window.
//
// A picture (`Graphic`) is an immutable value: a tree of drawing nodes built with the
// constructors below (`polygon`, `ellipse`, `withBrush`, `overGraphics`, ...). Nothing is
// drawn when a picture is built; the window draws it later (GfxWindow.h), and tests can
// walk the tree or replay it on a recording canvas (GfxCanvas.h) without any display.
// Pictures share their subtrees, so copying one is cheap, and since no node ever changes a
// picture may be handed from one thread to another as it is.
//
// Coordinates are window pixels: origin at the top-left corner, y growing downwards.
// Colours are 8-bit RGB. Filled shapes use the current brush, lines the current pen;
// `withBrush` and `withPen` select one for a sub-picture and restore the previous one after.
#pragma once

#include "GfxPoint.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace gfx {

// A colour of three 8-bit components.
struct RGB {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const RGB&, const RGB&) = default;
};

// How a pen draws its lines. `Null` draws nothing; `InsideFrame` draws like `Solid`.
enum class PenStyle { Solid, Dash, Dot, DashDot, DashDotDot, Null, InsideFrame };

// The fill of polygons and ellipses.
struct Brush {
    RGB color;
    friend bool operator==(const Brush&, const Brush&) = default;
};

// The line of polylines: style, width in pixels (0 is the thinnest line the server draws;
// a negative width is drawn as 0) and colour.
struct Pen {
    PenStyle style = PenStyle::Solid;
    int width = 0;
    RGB color;
    friend bool operator==(const Pen&, const Pen&) = default;
};

class Graphic;

// The nodes of a picture tree, one per constructor below.
struct EmptyNode {};
struct OverNode { std::vector<Graphic> elements; };                // first element on top
struct TextNode { GPoint topLeft; std::string string; };           // one byte per character
struct PolygonNode { std::vector<GPoint> points; };                // filled with the brush
struct PolylineNode { std::vector<GPoint> points; };               // drawn with the pen
struct EllipseNode { GPoint corner1; GPoint corner2; };            // filled, inside the box
struct WithBrushNode;
struct WithPenNode;

using GraphicNode = std::variant<EmptyNode, OverNode, TextNode, PolygonNode, PolylineNode, EllipseNode,
                                 WithBrushNode, WithPenNode>;

// A picture: an immutable, shared tree of drawing nodes. A default-made picture is empty.
class Graphic {
public:
    Graphic() = default;
    explicit Graphic(GraphicNode node);

    // The root node of the tree.
    const GraphicNode& node() const;

private:
    std::shared_ptr<const GraphicNode> node_;   // null for the empty picture
};

struct WithBrushNode { Brush brush; Graphic picture; };
struct WithPenNode { Pen pen; Graphic picture; };

// The picture that draws nothing.
Graphic emptyGraphic();

// Draws the elements from last to first, so the first ends on top; an empty list draws nothing.
Graphic overGraphics(std::vector<Graphic> elements);

// The string with the top-left corner of its first character at the point, in the window's
// text state: white, font "9x15", no background.
Graphic text(GPoint topLeft, std::string string);

// The polygon through the points (any shape, self-intersections allowed), filled with the brush.
Graphic polygon(std::vector<GPoint> points);

// The connected segments through the points, drawn with the pen.
Graphic polyline(std::vector<GPoint> points);

// The filled ellipse inscribed in the box of the two opposite corners, in either order.
Graphic ellipse(GPoint corner1, GPoint corner2);

// Draws the picture with the brush selected, then restores the previous brush.
Graphic withBrush(Brush brush, Graphic picture);

// Draws the picture with the pen selected, then restores the previous pen.
Graphic withPen(Pen pen, Graphic picture);

// A brush of the colour.
Brush mkBrush(RGB color);

// A pen of the style, width (pixels) and colour.
Pen createPen(PenStyle style, int width, RGB color);

} // namespace gfx
