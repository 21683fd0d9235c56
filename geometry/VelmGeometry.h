// VelmGeometry: the whole vector and geometry library under one name.
//
// The interfaces VectorSpace and AffineSpace with all their operations, implementations
// and defaults, and the types Vector2, Vector3, Point2 and Point3 with all their operations.
// The robot interface library, the simulator and the front end include this header.
#pragma once

#include "VelmAffineSpace.h"
#include "VelmPoint2.h"
#include "VelmPoint3.h"
#include "VelmVector2.h"
#include "VelmVector3.h"
#include "VelmVectorSpace.h"
