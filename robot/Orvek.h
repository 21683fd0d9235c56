// Orvek: everything a robot controller is written with, in one include.
//
// A controller is a signal function from the robot's input samples to its output records,
// written against the capability interfaces rather than a particular robot. This header
// brings together:
//   - the signal-function library (namespace velm): signal functions, the arrow
//     combinators and interfaces (Arrow.h), delays, integration and local time, events,
//     their sources and their text form, switches and parallel collections, the driver
//     loop reactimate, embedding, the shorthands and derived signal functions
//     (VelmUtilities.h), tasks (VelmTask.h), forcing, mergeable records (MergeableRecord, MR, mrMake,
//     mrMerge, mrFinalize) and the small helpers such as fDivMod;
//   - the vector and geometry library (namespace velm): Vector2, Point2, Vector3, Point3
//     and the VectorSpace and AffineSpace operations;
//   - the robot interface library (namespace orvek): angle, heading and bearing arithmetic
//     and the units (OrvekPhysicalDimensions), the capability interfaces and BatteryStatus
//     (OrvekRobotIO).
// The robot library's error reporters (OrvekDiagnostics.h) are not part of it: controllers
// do not report errors. A program that runs controllers in the simulator also includes the
// simulator's entry header, which brings the simbot records.
#pragma once

#include "Arrow.h"
#include "OrvekPhysicalDimensions.h"
#include "OrvekRobotIO.h"
#include "Velm.h"
#include "VelmBasic.h"
#include "VelmEvent.h"
#include "VelmForceable.h"
#include "VelmGeometry.h"
#include "VelmInternals.h"
#include "VelmMergeableRecord.h"
#include "VelmMiscellany.h"
#include "VelmTask.h"
#include "VelmUtilities.h"
