/*
 * Gives tests three views of a picture: its tree as one line of text, the shapes a drawing walk
 * hands to a canvas, and the pixels it shows in a real window. `pictureText` visits each node with
 * NodeText, which calls back into `pictureText` for grouped and styled children. `drawnShapes`
 * runs `drawGraphic` over a ListingCanvas that records one line per drawing call. `showOnXvfb`
 * opens a window on a private X server from a graphics action, sets the picture there and
 * snapshots it. It then waits for that action to end before its locals go away. The PrintTo
 * overloads let GoogleTest print points and colours in failure messages.
 */
#include "RenderTestSupport.h"

#include "GfxCanvas.h"
#include "GfxWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <sstream>

namespace gfx {

void PrintTo(const GPoint& p, std::ostream* out) { *out << "(" << p.x << ", " << p.y << ")"; }

// Each component is converted to int, so it prints as a number even when its type is a character
// type.
void PrintTo(const RGB& c, std::ostream* out)
{
    *out << "(" << int{c.red} << ", " << int{c.green} << ", " << int{c.blue} << ")";
}

} // namespace gfx

namespace kvtest {

namespace {

using namespace gfx;
using namespace std::chrono_literals;

const char* styleName(PenStyle style)
{
    switch (style) {
    case PenStyle::Solid: return "Solid";
    case PenStyle::Dash: return "Dash";
    case PenStyle::Dot: return "Dot";
    case PenStyle::DashDot: return "DashDot";
    case PenStyle::DashDotDot: return "DashDotDot";
    case PenStyle::Null: return "Null";
    case PenStyle::InsideFrame: return "InsideFrame";
    }
    // Reached only for a value that matches none of the named enumerators, such as an integer cast
    // to PenStyle.
    return "?";
}

std::string pointText(GPoint p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

std::string pointsText(const std::vector<GPoint>& points)
{
    std::string text;
    // A space goes only between points, so {(0,240), (10,5)} gives "0,240 10,5".
    for (const GPoint& p : points)
        text += (text.empty() ? "" : " ") + pointText(p);
    return text;
}

std::string rgbText(RGB c)
{
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

std::string penText(const Pen& pen)
{
    return std::string(styleName(pen.style)) + "," + std::to_string(pen.width) + "," + rgbText(pen.color);
}

// Has one overload per node kind for std::visit. A styled node writes its style and then its child
// in braces, recursing through pictureText.
struct NodeText {
    std::string operator()(const EmptyNode&) const { return "empty"; }
    std::string operator()(const OverNode& over) const
    {
        std::string text = "over[";
        for (std::size_t i = 0; i < over.elements.size(); ++i)
            text += (i == 0 ? "" : ", ") + pictureText(over.elements[i]);
        return text + "]";
    }
    std::string operator()(const TextNode& node) const
    {
        return "text(" + pointText(node.topLeft) + ")\"" + node.string + "\"";
    }
    std::string operator()(const PolygonNode& node) const { return "polygon(" + pointsText(node.points) + ")"; }
    std::string operator()(const PolylineNode& node) const { return "polyline(" + pointsText(node.points) + ")"; }
    std::string operator()(const EllipseNode& node) const
    {
        return "ellipse(" + pointText(node.corner1) + " " + pointText(node.corner2) + ")";
    }
    std::string operator()(const WithBrushNode& node) const
    {
        return "brush(" + rgbText(node.brush.color) + "){" + pictureText(node.picture) + "}";
    }
    std::string operator()(const WithPenNode& node) const
    {
        return "pen(" + penText(node.pen) + "){" + pictureText(node.picture) + "}";
    }
};

// Records each drawing call as a line of text instead of drawing, so `shapes` keeps the exact
// order in which the walk drew.
class ListingCanvas final : public Canvas {
public:
    void fillPolygon(const std::vector<GPoint>& points, const Brush& brush) override
    {
        shapes.push_back("polygon " + pointsText(points) + " in " + rgbText(brush.color));
    }
    void drawPolyline(const std::vector<GPoint>& points, const Pen& pen) override
    {
        shapes.push_back("polyline " + pointsText(points) + " pen " + penText(pen));
    }
    void fillEllipse(GPoint corner1, GPoint corner2, const Brush& brush) override
    {
        shapes.push_back("ellipse " + pointText(corner1) + " " + pointText(corner2) + " in " + rgbText(brush.color));
    }
    void drawText(GPoint topLeft, const std::string& string) override
    {
        shapes.push_back("text " + pointText(topLeft) + " " + string);
    }

    std::vector<std::string> shapes;
};

} // namespace

std::string pictureText(const Graphic& picture) { return std::visit(NodeText{}, picture.node()); }

std::vector<std::string> drawnShapes(const Graphic& picture)
{
    ListingCanvas canvas;
    // The walk calls the canvas methods in drawing order, and each call appends one line.
    drawGraphic(picture, canvas);
    return canvas.shapes;
}

gfxtest::Snapshot showOnXvfb(const Graphic& picture)
{
    constexpr const char* title = "front-end picture";
    // The server and the probe are built before the action starts, and they are destroyed only
    // after the wait below.
    gfxtest::PrivateXServer server;
    gfxtest::XProbe probe(server.displayName());
    gfxtest::Snapshot shown;

    // The action thread is detached by the layer: wait until it has ended before the
    // server, the probe and `shown` go away.
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> actionEnded = ended->get_future();
    // The action captures by reference so it can write `shown` directly. It captures `ended` by
    // value, so the promise stays alive for as long as the action does.
    runGraphicsEx(server.displayName(), [&, ended] {
        // Sets the promise from a destructor, so the future becomes ready even when the action
        // leaves by an exception.
        struct SignalEnd {
            std::shared_ptr<std::promise<void>> ended;
            ~SignalEnd() { ended->set_value(); }
        } signalEnd{ended};
        Window window = openWindowEx(title, std::nullopt, GSize{600, 600}, RedrawMode::DoubleBuffered, 1ms);
        // The probe finds the X window by the title just passed to openWindowEx.
        const unsigned long xWindow = probe.findWindow(title);
        window.setGraphic(picture);
        shown = probe.snapshot(xWindow);
        window.closeWindow();
    });
    // The wait is bounded at 20 s. A timeout records a failure with this message but does not stop
    // the function.
    EXPECT_EQ(actionEnded.wait_for(20s), std::future_status::ready) << "the window action did not end";
    return shown;
}

} // namespace kvtest
