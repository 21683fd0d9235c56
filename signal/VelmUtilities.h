// VelmUtilities: the signal-function library's utilities in one include.
//
//   VelmShorthands.h     joining plain functions to arrows (^>>, >>^, ^<<, <<^), and
//                        lifting functions of up to five arguments into arrows
//   VelmDerived.h        signal functions built from the core ones: samplers (snap,
//                        snapAfter, sample), recur, provided, delayed holds and
//                        accumulators, count, impulseIntegral, fby
//   VelmListSwitches.h   parallel switches over lists (parZ and the rest), to come
#pragma once

#include "VelmDerived.h"
#include "VelmShorthands.h"
// #include "VelmListSwitches.h" once the list-based parallel switches are in.
