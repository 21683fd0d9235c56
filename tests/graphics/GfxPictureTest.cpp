// Picture values: each constructor builds the node a drawing walk reads back.
#include "GfxPicture.h"

#include <gtest/gtest.h>

namespace {

using namespace gfx;

// The red and blue colours used for the brush and the pen below.
constexpr RGB redColour{255, 0, 0};
constexpr RGB blueColour{0, 0, 255};

TEST(GfxPicture, EmptyPicturesHoldTheEmptyNode)
{
    EXPECT_TRUE(std::holds_alternative<EmptyNode>(emptyGraphic().node()));
    // A default-constructed Graphic holds EmptyNode, just as emptyGraphic() does.
    EXPECT_TRUE(std::holds_alternative<EmptyNode>(Graphic().node()));
}

TEST(GfxPicture, ShapesKeepTheirPointsAndText)
{
    const std::vector<GPoint> points{{0, 240}, {0, 210}, {30, 210}, {30, 240}};
    EXPECT_EQ(std::get<PolygonNode>(polygon(points).node()).points, points);
    EXPECT_EQ(std::get<PolylineNode>(polyline(points).node()).points, points);

    // The corners are stored exactly as given, even though the first one has the smaller x but the
    // larger y; nothing reorders them.
    const Graphic disc = ellipse({285, 315}, {315, 285});
    const auto& oval = std::get<EllipseNode>(disc.node());
    EXPECT_EQ(oval.corner1, (GPoint{285, 315}));
    EXPECT_EQ(oval.corner2, (GPoint{315, 285}));

    const Graphic three = text({296, 293}, "3");
    const auto& label = std::get<TextNode>(three.node());
    EXPECT_EQ(label.topLeft, (GPoint{296, 293}));
    EXPECT_EQ(label.string, "3");
}

// The node keeps list order; reversing for drawing happens only when the picture is drawn.
TEST(GfxPicture, OverGraphicsKeepsItsElementsInListOrder)
{
    const Graphic first = text({0, 0}, "first");
    const Graphic second = polygon({{1, 1}});
    const Graphic both = overGraphics({first, second});
    const auto& over = std::get<OverNode>(both.node());
    ASSERT_EQ(over.elements.size(), 2u);
    // Copies share the node itself.
    EXPECT_EQ(&over.elements[0].node(), &first.node());
    EXPECT_EQ(&over.elements[1].node(), &second.node());
    // An empty list still gives an OverNode, just one with no elements, not an EmptyNode.
    EXPECT_TRUE(std::get<OverNode>(overGraphics({}).node()).elements.empty());
}

// mkBrush(colour) must equal Brush{colour}, and createPen must keep its arguments in the order
// style, width, colour. Both wrappers share the wrapped picture's node.
TEST(GfxPicture, BrushesAndPensWrapTheirPicture)
{
    const Graphic shape = ellipse({0, 0}, {10, 10});
    const Graphic filled = withBrush(mkBrush(redColour), shape);
    const auto& brushed = std::get<WithBrushNode>(filled.node());
    EXPECT_EQ(brushed.brush, Brush{redColour});
    EXPECT_EQ(&brushed.picture.node(), &shape.node());

    const Graphic dashed = withPen(createPen(PenStyle::Dash, 2, blueColour), shape);
    const auto& penned = std::get<WithPenNode>(dashed.node());
    EXPECT_EQ(penned.pen, (Pen{PenStyle::Dash, 2, blueColour}));
    EXPECT_EQ(&penned.picture.node(), &shape.node());
}

} // namespace
