// VelmUtilities: the signal-function library's utilities in one include.
//
//   VelmShorthands.h     joining plain functions to arrows (^>>, >>^, ^<<, <<^), and
//                        lifting functions of up to five arguments into arrows
//   VelmDerived.h        signal functions built from the core ones: samplers (snap,
//                        snapAfter, sample), recur, provided, delayed holds and
//                        accumulators, count, impulseIntegral, fby
//   VelmListSwitches.h   parallel composition and switches over lists, member i on
//                        input element i (safeZip, parZ, pSwitchZ, dpSwitchZ, rpSwitchZ,
//                        drpSwitchZ)
#pragma once

#include "VelmDerived.h"
#include "VelmListSwitches.h"
#include "VelmShorthands.h"
