/*
 * Builds picture trees: each constructor wraps one node in a `Graphic`, which holds it through a
 * shared pointer to a const node, so copies share the tree. The empty picture holds a null
 * pointer, and `node()` answers it with one static `EmptyNode`, so a caller always gets a node to
 * visit.
 */
#include "GfxPicture.h"

#include <utility>

namespace gfx {

Graphic::Graphic(GraphicNode node) : node_(std::make_shared<const GraphicNode>(std::move(node))) {}

const GraphicNode& Graphic::node() const
{
    // Never destroyed: a thread that outlives the end of `main` may still read it.
    static const GraphicNode* const empty = new GraphicNode(EmptyNode{});
    return node_ ? *node_ : *empty;
}

// A default-made picture, with no node allocated.
Graphic emptyGraphic() { return Graphic(); }

Graphic overGraphics(std::vector<Graphic> elements) { return Graphic(OverNode{std::move(elements)}); }

Graphic text(GPoint topLeft, std::string string) { return Graphic(TextNode{topLeft, std::move(string)}); }

Graphic polygon(std::vector<GPoint> points) { return Graphic(PolygonNode{std::move(points)}); }

Graphic polyline(std::vector<GPoint> points) { return Graphic(PolylineNode{std::move(points)}); }

Graphic ellipse(GPoint corner1, GPoint corner2) { return Graphic(EllipseNode{corner1, corner2}); }

Graphic withBrush(Brush brush, Graphic picture) { return Graphic(WithBrushNode{brush, std::move(picture)}); }

Graphic withPen(Pen pen, Graphic picture) { return Graphic(WithPenNode{pen, std::move(picture)}); }

Brush mkBrush(RGB color) { return Brush{color}; }

Pen createPen(PenStyle style, int width, RGB color) { return Pen{style, width, color}; }

} // namespace gfx
