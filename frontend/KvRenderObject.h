// KvRenderObject: the pictures of world objects.
//
// `renderObject` draws one object (KvObject.h) in its role's colour (KvColorBindings.h):
// blocks and wall pieces as filled rectangles of their bounding box, kind-A simbots as discs
// and kind-B simbots as triangles pointing along their heading, each with a small nose disc
// at the front and its id as a white text label about its centre, balls as discs. A selected
// object gets a dashed red outline of its bounding box on top. `renderObjects` draws a list,
// the first object on top.
//
// World points become pixels by `position2ToGPoint` (KvWorldGeometry.h), rounding half to
// even; a derived point (a corner, a nose, a vertex) is computed in metres first and then
// mapped, so each coordinate is rounded by itself.
#pragma once

#include "GfxPicture.h"
#include "KvObject.h"

#include <vector>

namespace kv {

// The picture of the object. Reads only its selection flag, bounding box and, by kind, its
// position, heading and robot id.
gfx::Graphic renderObject(const Object& o);

// `overGraphics` of the objects' pictures in list order: the first object ends on top.
gfx::Graphic renderObjects(const std::vector<Object>& objs);

} // namespace kv
