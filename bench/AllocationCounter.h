// AllocationCounter: counts the allocations of the benchmark program that includes it, and
// the heap bytes they hold. The signal library's nodes and deferred values come from its
// block pool (VelmRef.h), which reuses freed blocks without operator new: `allocations()`
// counts those too.
//
// It replaces the global operator new and delete, so a program includes it in exactly one
// source file (every benchmark program here is one file), and that file says whether live
// bytes are kept:
//
//   const bool benchsupport::countsLiveBytes = true;
#pragma once

#include "VelmRef.h"

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace benchsupport {

inline std::size_t heapAllocations = 0;  // calls of operator new so far
inline std::size_t liveBytes = 0;    // bytes allocated and not yet freed (usable sizes)

// Keeping liveBytes costs a malloc_usable_size at every allocation and free: a few per cent
// of a world step, so the programs that measure no heap bytes leave it off.
extern const bool countsLiveBytes;

inline void* countedNew(std::size_t size)
{
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    ++heapAllocations;
    if (countsLiveBytes)
        liveBytes += malloc_usable_size(p);
    return p;
}

// Allocations so far: calls of operator new and objects handed out by this thread's block
// pool (a block the pool takes from operator new is counted twice, once per thread and size).
inline std::size_t allocations() { return heapAllocations + velm::BlockPool::blocksHandedOut(); }

inline void countedDelete(void* p) noexcept
{
    if (p == nullptr)
        return;
    if (countsLiveBytes)
        liveBytes -= malloc_usable_size(p);
    std::free(p);
}

} // namespace benchsupport

void* operator new(std::size_t size) { return benchsupport::countedNew(size); }
void* operator new[](std::size_t size) { return benchsupport::countedNew(size); }
void operator delete(void* p) noexcept { benchsupport::countedDelete(p); }
void operator delete[](void* p) noexcept { benchsupport::countedDelete(p); }
void operator delete(void* p, std::size_t) noexcept { benchsupport::countedDelete(p); }
void operator delete[](void* p, std::size_t) noexcept { benchsupport::countedDelete(p); }
