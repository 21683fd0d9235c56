#include "GfxCanvas.h"


namespace gfx {

namespace {

constexpr RGB white{255, 255, 255};

// Visits one node; `state` is the brush and pen selected for it. Selecting a brush or pen
// passes a changed copy down, so the caller's state is what remains afterwards: that is
// the restore of `withBrush` and `withPen`.
struct NodeDrawer {
    Canvas& canvas;
    const DrawState& state;

    void operator()(const EmptyNode&) const {}
    void operator()(const OverNode& over) const
    {
        // Last first, so that the first element ends on top. (Not std::views::reverse:
        // Clang 14 cannot compile libstdc++ 12's views over this vector.)
        for (auto element = over.elements.rbegin(); element != over.elements.rend(); ++element)
            drawGraphic(*element, canvas, state);
    }
    void operator()(const TextNode& node) const { canvas.drawText(node.topLeft, node.string); }
    void operator()(const PolygonNode& node) const { canvas.fillPolygon(node.points, state.brush); }
    void operator()(const PolylineNode& node) const { canvas.drawPolyline(node.points, state.pen); }
    void operator()(const EllipseNode& node) const { canvas.fillEllipse(node.corner1, node.corner2, state.brush); }
    void operator()(const WithBrushNode& node) const
    {
        drawGraphic(node.picture, canvas, DrawState{node.brush, state.pen});
    }
    void operator()(const WithPenNode& node) const
    {
        drawGraphic(node.picture, canvas, DrawState{state.brush, node.pen});
    }
};

} // namespace

DrawState initialDrawState() { return DrawState{mkBrush(white), createPen(PenStyle::Solid, 0, white)}; }

void drawGraphic(const Graphic& picture, Canvas& canvas, const DrawState& state)
{
    std::visit(NodeDrawer{canvas, state}, picture.node());
}

} // namespace gfx
