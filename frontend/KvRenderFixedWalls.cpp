#include "KvRenderFixedWalls.h"

#include "KvColorBindings.h"
#include "KvWorldGeometry.h"

namespace kv {

namespace {

// The pixel of a world point given by its coordinates in metres.
GPoint corner(double x, double y) { return position2ToGPoint(Position2(x, y)); }

gfx::Graphic buildFixedWalls()
{
    // Corners on the world's edges (+-5 m) and the walls' inner faces (+-4.8 m); a corner
    // that two walls share is named once.
    const GPoint pN1 = corner(worldXMin, worldNorthWall);       // (0, 12)
    const GPoint pN2 = corner(worldXMin, worldYMax);            // (0, 0)
    const GPoint pN3 = corner(worldXMax, worldYMax);            // (600, 0)
    const GPoint pE1 = corner(worldEastWall, worldSouthWall);   // (588, 588)
    const GPoint pE2 = corner(worldEastWall, worldNorthWall);   // (588, 12)
    const GPoint pE3 = corner(worldXMax, worldNorthWall);       // (600, 12)
    const GPoint pS1 = corner(worldXMin, worldYMin);            // (0, 600)
    const GPoint pS3 = corner(worldXMax, worldSouthWall);       // (600, 588)
    const GPoint pS4 = corner(worldXMax, worldYMin);            // (600, 600)
    const GPoint pW1 = corner(worldXMin, worldSouthWall);       // (0, 588)
    const GPoint pW3 = corner(worldWestWall, worldNorthWall);   // (12, 12)
    const GPoint pW4 = corner(worldWestWall, worldSouthWall);   // (12, 588)

    const gfx::Graphic north = gfx::polygon({pN1, pN2, pN3, pE3});
    const gfx::Graphic east = gfx::polygon({pE1, pE2, pE3, pS3});
    const gfx::Graphic south = gfx::polygon({pS1, pW1, pS3, pS4});
    const gfx::Graphic west = gfx::polygon({pW1, pN1, pW3, pW4});
    return gfx::withBrush(gfx::mkBrush(colorTable[outerWallColor]), gfx::overGraphics({north, east, south, west}));
}

} // namespace

gfx::Graphic fixedWalls()
{
    // Never destroyed: a window thread that outlives `main` may still copy or draw it.
    static const gfx::Graphic* const walls = new gfx::Graphic(buildFixedWalls());
    return *walls;
}

} // namespace kv
