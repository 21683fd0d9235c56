// Arrow: composable computations with an input and an output, independent of what they
// are, in one include.
//
//   ArrowInterfaces.h   the interfaces Arrow, ArrowZero, ArrowPlus, ArrowChoice, ArrowApply,
//                       ArrowLoop with their defaults; returnA, precededBy (`<<<`), leftApp
//   ArrowChoiceValue.h  the two-way choice Choice<L, R>: Left (tag 0) or Right (tag 1)
//   ArrowSequencing.h   the sequencing interface of effect types (return, >>=, >>, fail)
//                       and its extensions with mzero/mplus and mfix
//   ArrowSF.h           signal functions: Arrow and ArrowLoop
//   ArrowFunction.h     plain functions: Arrow, ArrowChoice, ArrowApply, ArrowLoop
//   ArrowKleisli.h      Kleisli computations over any effect type with sequencing
//   ArrowMonad.h        an ArrowApply arrow from the unit value as an effect type
#pragma once

#include "ArrowChoiceValue.h"
#include "ArrowFunction.h"
#include "ArrowInterfaces.h"
#include "ArrowKleisli.h"
#include "ArrowMonad.h"
#include "ArrowSF.h"
#include "ArrowSequencing.h"
