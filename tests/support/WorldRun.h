// WorldRun: the headless world run of the tests, compiled once. The tests of the simulator
// and of the front end run `simWorldCore<int>` through `runWorld`; this header declares
// those two instantiations so that each test file uses the one compiled in WorldRun.cpp
// (the library valtimor_test_world) instead of instantiating them again.
//
//   std::vector<kv::WorldSample> run = kv::runWorld(kv::simWorldCore<int>(templates, cA, cB), 0.05, 10);
#pragma once

#include "KvHeadless.h"
#include "KvSimulator.h"

#include <cstddef>
#include <vector>

extern template velm::SF<int, kv::WorldOutput> kv::simWorldCore<int>(const std::vector<kv::ObjectTemplate>&,
                                                                     const kv::SimbotController&,
                                                                     const kv::SimbotController&);
extern template std::vector<kv::WorldSample> kv::runWorld<int>(const velm::SF<int, kv::WorldOutput>&, velm::TimeStep,
                                                               std::size_t);
