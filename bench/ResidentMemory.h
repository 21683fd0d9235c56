// ResidentMemory: how much of this process's memory is resident, for the benchmarks that
// show memory staying flat over a long run.
#pragma once

#include <unistd.h>

#include <fstream>

namespace benchsupport {

// Resident memory of this process now, KiB.
inline double residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

} // namespace benchsupport
