// Drawing walks: order of `overGraphics`, and brushes and pens selected and restored.
#include "GfxCanvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace gfx;

constexpr RGB white{255, 255, 255};
constexpr RGB red{255, 0, 0};
constexpr RGB green{0, 255, 0};
constexpr RGB blue{0, 0, 255};

// One drawing operation as a canvas received it.
struct Drawn {
    // A text operation stores its own string here, so its text stands in for the shape name.
    std::string shape;            // "polygon", "polyline", "ellipse" or the text itself
    GPoint at;                    // first point, first corner or top-left corner
    // Fills record only a brush and polylines only a pen; text records neither.
    std::optional<Brush> brush;
    std::optional<Pen> pen;
    friend bool operator==(const Drawn&, const Drawn&) = default;
};

// Appends one Drawn per call, in call order, so `drawn` shows the exact order in which drawGraphic
// issues calls. points.at(0) throws std::out_of_range on an empty point list.
class RecordingCanvas final : public Canvas {
public:
    void fillPolygon(const std::vector<GPoint>& points, const Brush& brush) override
    {
        drawn.push_back({"polygon", points.at(0), brush, std::nullopt});
    }
    void drawPolyline(const std::vector<GPoint>& points, const Pen& pen) override
    {
        drawn.push_back({"polyline", points.at(0), std::nullopt, pen});
    }
    // The second corner is not recorded; only corner1 is compared.
    void fillEllipse(GPoint corner1, GPoint, const Brush& brush) override
    {
        drawn.push_back({"ellipse", corner1, brush, std::nullopt});
    }
    void drawText(GPoint topLeft, const std::string& string) override
    {
        drawn.push_back({string, topLeft, std::nullopt, std::nullopt});
    }

    std::vector<Drawn> drawn;
};

// Uses a fresh canvas for each call, so records never carry over from one picture to the next.
std::vector<Drawn> draw(const Graphic& picture)
{
    RecordingCanvas canvas;
    drawGraphic(picture, canvas);
    return canvas.drawn;
}

// A polygon drawn without withBrush must show the white brush of the initial state.
TEST(GfxCanvas, NewWindowStateIsWhiteBrushAndSolidWhitePenOfWidthZero)
{
    const DrawState state = initialDrawState();
    EXPECT_EQ(state.brush, Brush{white});
    EXPECT_EQ(state.pen, (Pen{PenStyle::Solid, 0, white}));
    EXPECT_EQ(draw(polygon({{1, 2}})), (std::vector<Drawn>{{"polygon", {1, 2}, Brush{white}, std::nullopt}}));
}

// Drawing runs in reverse list order: the outer list runs bottom, middle group, top. Inside the
// nested group, emptyGraphic comes first and adds nothing. Empty lists and empty pictures draw
// nothing at all.
TEST(GfxCanvas, OverGraphicsDrawsTheLastElementFirstSoTheFirstEndsOnTop)
{
    const Graphic picture = overGraphics({text({1, 1}, "top"), overGraphics({text({2, 2}, "middle"), emptyGraphic()}),
                                          text({3, 3}, "bottom")});
    const std::vector<Drawn> drawn = draw(picture);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].shape, "bottom");
    EXPECT_EQ(drawn[1].shape, "middle");
    EXPECT_EQ(drawn[2].shape, "top");
    EXPECT_TRUE(draw(overGraphics({})).empty());
    EXPECT_TRUE(draw(emptyGraphic()).empty());
}

// Leaving each withBrush must restore the brush that was selected before it: red after the inner
// green, and the initial white after the outer red.
TEST(GfxCanvas, WithBrushSelectsItsBrushOnlyForItsPicture)
{
    // Drawn in this order: the green ellipse, the red polygon, the plain polygon.
    const Graphic picture = overGraphics({
        polygon({{0, 0}}),
        withBrush(mkBrush(red), overGraphics({polygon({{1, 1}}), withBrush(mkBrush(green), ellipse({2, 2}, {3, 3}))})),
    });
    EXPECT_EQ(draw(picture), (std::vector<Drawn>{
                                 {"ellipse", {2, 2}, Brush{green}, std::nullopt},
                                 {"polygon", {1, 1}, Brush{red}, std::nullopt},      // red again after green
                                 {"polygon", {0, 0}, Brush{white}, std::nullopt},    // the window's brush again
                             }));
}

// The ellipse inside both withPen scopes is still filled with the initial white brush, so
// selecting a pen leaves the brush alone. Leaving each scope restores the enclosing pen.
TEST(GfxCanvas, WithPenSelectsItsPenOnlyForItsPictureAndLeavesTheBrush)
{
    const Pen dashed = createPen(PenStyle::Dash, 2, red);
    const Pen thick = createPen(PenStyle::Solid, 5, blue);
    const Graphic picture = overGraphics({
        polyline({{0, 0}}),
        withPen(dashed, overGraphics({polyline({{1, 1}}), withPen(thick, polyline({{2, 2}})), ellipse({3, 3}, {4, 4})})),
    });
    EXPECT_EQ(draw(picture), (std::vector<Drawn>{
                                 {"ellipse", {3, 3}, Brush{white}, std::nullopt},
                                 {"polyline", {2, 2}, std::nullopt, thick},
                                 {"polyline", {1, 1}, std::nullopt, dashed},
                                 {"polyline", {0, 0}, std::nullopt, initialDrawState().pen},
                             }));
}

} // namespace
