// Velm: the signal-function library in one include.
//
// Signal functions (`SF`) turn a stream of input samples, taken at steps of varying
// length, into a stream of output samples. VelmSF.h says how they are represented and
// run, VelmComposition.h how they are combined, VelmReactimate.h how one is driven from
// the outside world. The topic headers after them hold events and their sources, the
// stateful signal functions, the switches, parallel composition and embedding.
#pragma once

#include "VelmBasic.h"
#include "VelmComposition.h"
#include "VelmDeferred.h"
#include "VelmDiagnostics.h"
#include "VelmEmbed.h"
#include "VelmEvent.h"
#include "VelmEventSources.h"
#include "VelmParallel.h"
#include "VelmReactimate.h"
#include "VelmSF.h"
#include "VelmSwitches.h"
