/*
 * Compiles the two instantiations that WorldRun.h declares extern, so test files link to these
 * single copies.
 */
#include "WorldRun.h"

// Each signature must match its extern declaration exactly, or the test files using it would not
// link.
template velm::SF<int, kv::WorldOutput> kv::simWorldCore<int>(const std::vector<kv::ObjectTemplate>&,
                                                              const kv::SimbotController&, const kv::SimbotController&);
template std::vector<kv::WorldSample> kv::runWorld<int>(const velm::SF<int, kv::WorldOutput>&, velm::TimeStep,
                                                        std::size_t);
