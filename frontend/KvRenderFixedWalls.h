// KvRenderFixedWalls: the picture of the four fixed outer walls that close the world.
//
// Four bands 12 pixels wide along the edges of the 600 by 600 window, in the outer-wall
// colour (KvColorBindings.h): north and south across the full width, east and west between
// them. The picture does not depend on the world, so every frame draws the same one; the
// window pictures draw it first, under everything else.
#pragma once

#include "GfxPicture.h"

namespace kv {

// The fixed walls: `withBrush` of the outer-wall colour over `overGraphics` of the filled
// north, east, south and west polygons. Built once; every call returns a copy sharing it,
// and it is never destroyed, so a window thread may keep drawing it until the process ends.
gfx::Graphic fixedWalls();

} // namespace kv
