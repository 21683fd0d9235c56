#include "KvRenderObject.h"

#include "KvColorBindings.h"
#include "KvWorldGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <variant>

namespace kv {

namespace {

using gfx::Graphic;

// Distance from a simbot's centre to the centre of its nose disc and to the corners of the
// kind-B triangle, metres.
constexpr double noseDistance = 0.25;
// Radius of the nose disc, metres.
constexpr double noseRadius = 1.0 / 12.0;
// Robots with an id up to this take their kind's first body colour, others the alternative.
constexpr RobotId idLimit = 9;
// The label moves left by this many hundredths of a pixel per character, the total rounded
// down to whole pixels (4 for one character, 8 for two, 13 for three).
constexpr int labelShiftPerCharacter = 445;
// The label moves up by this many pixels.
constexpr int labelRise = 7;
// Width of the selection outline, pixels.
constexpr int bboxPenWidth = 2;

// The colours of a simbot kind.
struct SimbotColors {
    Color body;      // id up to idLimit
    Color altBody;   // larger id
    Color nose;
};

constexpr SimbotColors simbotColors(SimbotKind kind)
{
    return kind == SimbotKind::A ? SimbotColors{simbotAColor, simbotAAltColor, simbotANoseColor}
                                 : SimbotColors{simbotBColor, simbotBAltColor, simbotBNoseColor};
}

constexpr Color obstacleColor(ObstacleKind kind)
{
    switch (kind) {
    case ObstacleKind::Block:
        return blockColor;
    case ObstacleKind::NSWall:
        return nsWallColor;
    case ObstacleKind::EWWall:
        return ewWallColor;
    }
    return blockColor;
}

// The pixel of the world point (x, y), metres.
GPoint pixel(double x, double y) { return position2ToGPoint(Position2(x, y)); }

gfx::Brush brushOf(Color c) { return gfx::mkBrush(colorTable[c]); }

// a - b for b >= 0, held at the smallest int instead of overflowing: a point far outside the
// world maps to that end of the pixel range, and its label must not wrap around.
int minusSaturated(int a, int b)
{
    const std::int64_t difference = std::int64_t{a} - b;
    return static_cast<int>(std::max<std::int64_t>(difference, std::numeric_limits<int>::min()));
}

// The four corners of the box from ll to ur, as (X1, Y1), (X1, Y2), (X2, Y2), (X2, Y1).
std::vector<GPoint> rectCorners(const Position2& ll, const Position2& ur)
{
    const GPoint p1 = position2ToGPoint(ll);
    const GPoint p2 = position2ToGPoint(ur);
    return {{p1.x, p1.y}, {p1.x, p2.y}, {p2.x, p2.y}, {p2.x, p1.y}};
}

// The rectangle from ll to ur filled in c.
Graphic fillRect(Color c, const Position2& ll, const Position2& ur)
{
    return gfx::withBrush(brushOf(c), gfx::polygon(rectCorners(ll, ur)));
}

// The disc of radius r (metres) about p filled in c; each edge of its box is rounded by itself.
Graphic fillDisc(Color c, const Position2& p, double r)
{
    const double x = velm::point2X(p);
    const double y = velm::point2Y(p);
    return gfx::withBrush(brushOf(c), gfx::ellipse(pixel(x - r, y - r), pixel(x + r, y + r)));
}

// The text about p: shifted left by 4.45 pixels per character and up by 7.
Graphic drawLabel(const Position2& p, const std::string& s)
{
    const GPoint g = position2ToGPoint(p);
    const int shift = static_cast<int>((labelShiftPerCharacter * static_cast<std::int64_t>(s.size())) / 100);
    return gfx::text({minusSaturated(g.x, shift), minusSaturated(g.y, labelRise)}, s);
}

// The dashed red outline of the box from ll to ur.
Graphic drawBBox(const Position2& ll, const Position2& ur)
{
    std::vector<GPoint> outline = rectCorners(ll, ur);
    outline.push_back(outline.front());
    return gfx::withPen(gfx::createPen(gfx::PenStyle::Dash, bboxPenWidth, colorTable[bboxColor]),
                        gfx::polyline(std::move(outline)));
}

// The world point at `distance` metres from p in the direction `angle` (radians): the
// products first, then the sums.
Position2 pointAt(const Position2& p, double angle, double distance)
{
    return Position2(velm::point2X(p) + distance * std::cos(angle), velm::point2Y(p) + distance * std::sin(angle));
}

// The body of a simbot in colour c: a disc for kind A, for kind B the triangle with its tip
// at the nose point.
template <SimbotKind K>
Graphic simbotBody(const ObjSimbot<K>& o, Color c, [[maybe_unused]] const Position2& nose)
{
    if constexpr (K == SimbotKind::A) {
        return fillDisc(c, o.objPos, simbotARadius);
    } else {
        const double hPlus = o.objHdng + simbotBTriangleAngle;
        const double hMinus = o.objHdng - simbotBTriangleAngle;
        const Position2 vPlus = pointAt(o.objPos, hPlus, noseDistance);
        const Position2 vMinus = pointAt(o.objPos, hMinus, noseDistance);
        return gfx::withBrush(brushOf(c), gfx::polygon({position2ToGPoint(vPlus), position2ToGPoint(nose),
                                                        position2ToGPoint(vMinus)}));
    }
}

// The parts of an object's picture, first drawn first, without the selection outline.
struct ObjectParts {
    template <ObstacleKind K>
    std::vector<Graphic> operator()(const ObjObstacle<K>& o) const
    {
        return {fillRect(obstacleColor(K), o.objBBox.bbLL, o.objBBox.bbUR)};
    }

    template <SimbotKind K>
    std::vector<Graphic> operator()(const ObjSimbot<K>& o) const
    {
        const SimbotColors colors = simbotColors(K);
        const Color body = o.objRId <= idLimit ? colors.body : colors.altBody;
        const Position2 nose = pointAt(o.objPos, o.objHdng, noseDistance);
        return {simbotBody(o, body, nose), fillDisc(colors.nose, nose, noseRadius),
                drawLabel(o.objPos, std::to_string(o.objRId))};
    }

    std::vector<Graphic> operator()(const ObjBall& o) const { return {fillDisc(ballColor, o.objPos, ballRadius)}; }
};

} // namespace

Graphic renderObject(const Object& o)
{
    std::vector<Graphic> parts = std::visit(ObjectParts{}, o);
    if (objSel(o)) {
        const BBox box = objBBox(o);
        parts.push_back(drawBBox(box.bbLL, box.bbUR));
    }
    // overGraphics puts its first element on top: the part drawn last goes first.
    std::reverse(parts.begin(), parts.end());
    return gfx::overGraphics(std::move(parts));
}

Graphic renderObjects(const std::vector<Object>& objs)
{
    std::vector<Graphic> pictures;
    pictures.reserve(objs.size());
    for (const Object& o : objs)
        pictures.push_back(renderObject(o));
    return gfx::overGraphics(std::move(pictures));
}

} // namespace kv
