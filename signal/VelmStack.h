// VelmStack: deep recursion without running out of stack, on the caller's own thread.
//
// Starting, stepping and reading a network recurse once per level of nesting: a chain of a
// million composed nodes would need far more than a thread's 8 MB of stack. Every place
// where the library recurses into a part goes through `onDeepStack(f)`, which calls f
// right here while the current stack has room to spare. Past that it switches to a stack
// segment, calls f there and switches back: the recursion goes on on the same thread, so
// user functions see the caller's thread and its thread_local values, and f runs as from a
// plain call: its result or exception comes back to the caller, and what it left in force
// on the thread (the floating-point rounding mode and exception flags, the signal mask)
// stays in force.
//
// Budget. On the thread's own stack the library uses the top `stackBudget` bytes at most,
// and never the lower half of the stack, which stays for the user functions at the deepest
// level; wherever it is entered it may use `entryBudget` below the entry. The thread's
// stack is the one pthread_getattr_np reports (the size its creator asked for; for the main
// thread the stack limit), asked for once per thread, when the recursion first gets that
// deep. On a segment the library uses `stackBudget` of its `segmentSize`. So a deep network
// runs on a thread with a small stack (a pool's 256 KB threads, say) and under a small stack
// limit.
//
// Segments. A thread keeps its segments for reuse, one per nesting level (the first is
// entered from the thread's own stack, the second from the first, ...), each mapped once
// with a guard page below it and unmapped when the thread ends, except those it still runs
// on: a user function that calls std::exit deep in a network runs the rest of the program's
// exit on them. So a deep network stepped again and again maps no new stack and starts no
// thread. The switches use ucontext and tell AddressSanitizer and ThreadSanitizer about
// each change of stack. An exception never unwinds across a switch: it is caught on the
// segment and thrown again on the caller's side. So is the end of the thread that a user
// function begins deep down (pthread_exit, a cancellation acted on): its unwinding goes on
// through the caller's frames to the thread's start, the segments are no longer in use,
// and the thread's joiner sees the value given to pthread_exit. The thread-local state of
// the library (settling scope, release queue, block pool) is the thread's own on every
// segment; only `stackFloor` and `innermostSegment` change with the stack.
#pragma once

#include "VelmRef.h"

#include <cxxabi.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VELM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELM_ASAN 1
#endif
#endif
#ifndef VELM_ASAN
#define VELM_ASAN 0
#endif

#if defined(__SANITIZE_THREAD__)
#define VELM_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELM_TSAN 1
#endif
#endif
#ifndef VELM_TSAN
#define VELM_TSAN 0
#endif

#if VELM_ASAN
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#endif
#if VELM_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace velm {

namespace detail {

// What the C library throws to end a thread from inside a call (pthread_exit, a
// cancellation acted on): an unwinding that runs the destructors of every frame up to the
// thread's start, which then ends with the value given to pthread_exit (kept by the C
// library) or as cancelled. It is not an exception of the function it leaves: a handler
// that turns exceptions into reports lets it through, with
// `catch (const ThreadEnd&) { letThreadEnd(); }` before its `catch (...)`; a handler that
// ends without throwing it again would abort the program.
using ThreadEnd = abi::__forced_unwind;

// True once a function called by the library began the end of this thread: from then on
// the library runs no pending computation of its own accord (SettleScope), for one could
// end the thread again while it is being unwound, which aborts the program.
inline thread_local bool threadEnding = false;

// Notes the end of the thread and lets it go on; called in a handler of a ThreadEnd.
[[noreturn]] inline void letThreadEnd()
{
    threadEnding = true;
    throw;
}

// A pending computation that a settling scope settles (VelmDeferred.h).
class Settleable;

// The computations registered since the outermost open settling scope began on this
// thread; null when none is open.
inline thread_local std::vector<Ref<Settleable>>* settleList = nullptr;

// The most stack the library uses on one stack (the thread's own or a segment) before its
// recursion moves on to the next segment, bytes.
inline constexpr std::uintptr_t stackBudget = std::uintptr_t{1} << 20;
// Usable size of a segment, bytes: the budget and a wide margin for whatever a single
// level (a user's function, say) needs. Only the pages touched take memory.
inline constexpr std::size_t segmentSize = std::size_t{8} << 20;

// The stack the library uses below the frame where it is entered before it looks at the
// thread's stack, bytes: a quarter of a small thread's 64 KB.
inline constexpr std::uintptr_t entryBudget = std::uintptr_t{16} << 10;

// The value of stackFloor while no frame of the library is on this thread's stacks.
inline constexpr std::uintptr_t outsideLibrary = std::numeric_limits<std::uintptr_t>::max();

// How deep the library's recursion may go on the stack this thread runs on now: a call
// whose frame is at or below this address goes on on the next segment, or first lowers
// the floor on the thread's own stack (lowerFloorOnThreadsStack).
inline thread_local std::uintptr_t stackFloor = outsideLibrary;

[[gnu::always_inline]] inline std::uintptr_t currentFrame()
{
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

// The addresses of this thread's own stack, [low, high); an empty range when the system
// does not tell them.
struct ThreadStack {
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
};

inline ThreadStack askThreadStack()
{
    ThreadStack stack;
    // For the main thread this reads /proc/self/maps; the caller's errno is kept.
    const int callersErrno = errno;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* low = nullptr;
        std::size_t size = 0;
        if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
            stack.low = reinterpret_cast<std::uintptr_t>(low);
            stack.high = stack.low + size;
        }
        pthread_attr_destroy(&attributes);
    }
    errno = callersErrno;
    return stack;
}

// The lowest floor on this thread's own stack: stackBudget below its top, and never below
// its middle, so that at least half of the stack stays for the user functions at the
// deepest level.
inline std::uintptr_t lowestFloorOf(const ThreadStack& stack)
{
    return std::max(stack.high - stackBudget, stack.low + (stack.high - stack.low) / 2);
}

// Lowers the floor to the lowest floor of the thread's stack when `frame` is on that stack
// above it; true when the recursion may then go on here. The stack is asked for once per
// thread.
[[gnu::noinline]] inline bool lowerFloorOnThreadsStack(std::uintptr_t frame)
{
    thread_local const ThreadStack stack = askThreadStack();
    if (frame < stack.low || frame >= stack.high)
        return false;  // a stack of the caller's own making, or the system does not tell
    const std::uintptr_t lowest = lowestFloorOf(stack);
    if (lowest >= stackFloor || frame <= lowest)
        return false;
    stackFloor = lowest;
    return true;
}

// The error of a failed system call on the way to a segment.
inline std::system_error segmentError(const char* what)
{
    return std::system_error(errno, std::generic_category(), what);
}

// A stack of segmentSize bytes with an inaccessible guard page below it, so that an
// overflow faults instead of writing over other memory.
class StackSegment {
public:
    StackSegment()
    {
        void* memory =
            mmap(nullptr, guardSize() + segmentSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED)
            throw segmentError("Velm: cannot map a stack segment for a deep network");
        mapping_ = static_cast<char*>(memory);
        if (mprotect(mapping_, guardSize(), PROT_NONE) != 0) {
            const std::system_error error = segmentError("Velm: cannot protect a stack segment for a deep network");
            munmap(mapping_, guardSize() + segmentSize);
            throw error;
        }
    }
    StackSegment(const StackSegment&) = delete;
    StackSegment& operator=(const StackSegment&) = delete;
    ~StackSegment() { munmap(mapping_, guardSize() + segmentSize); }

    // The lowest usable address; the stack grows down from bottom() + segmentSize.
    void* bottom() const { return mapping_ + guardSize(); }

    // The segment of the next nesting level, once it has been used; owned by the thread's
    // SegmentChain.
    StackSegment* deeper = nullptr;

private:
    static std::size_t guardSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

    char* mapping_;
};

// This thread's segments, outermost first, kept for reuse until the thread ends.
struct SegmentChain {
    SegmentChain() = default;
    SegmentChain(const SegmentChain&) = delete;
    SegmentChain& operator=(const SegmentChain&) = delete;
    ~SegmentChain();

    StackSegment* outermost = nullptr;
};

// The segment this thread runs on now; null on the thread's own stack.
inline thread_local StackSegment* innermostSegment = nullptr;
// True once this thread's SegmentChain is gone (the thread is ending): later deep calls,
// from destructors of other thread_local objects, map a segment for each call. A plain
// value without a destructor, so that it can be read until the very end.
inline thread_local bool segmentsReleased = false;

// At the end of a thread that runs on a segment, LeakSanitizer scans that segment as the
// thread's stack: the thread's own stack and the other segments in use are shown to it as
// well, so that what the frames there hold is not taken for leaked.
inline void showStacksInUseToLeakChecker([[maybe_unused]] StackSegment* outermost)
{
#if VELM_ASAN
    const ThreadStack stack = askThreadStack();
    if (stack.high != stack.low)
        __lsan_register_root_region(reinterpret_cast<const void*>(stack.low), stack.high - stack.low);
    for (const StackSegment* segment = outermost; segment != innermostSegment->deeper; segment = segment->deeper)
        __lsan_register_root_region(segment->bottom(), segmentSize);
#endif
}

// The segments from the outermost down to the one this thread runs on are in use: when the
// thread ends from there (std::exit called deep in a network runs the thread's thread_local
// destructors on the segment), they stay mapped until the process is gone.
inline SegmentChain::~SegmentChain()
{
    segmentsReleased = true;
    if (innermostSegment != nullptr)
        showStacksInUseToLeakChecker(outermost);
    StackSegment*& firstUnused = innermostSegment != nullptr ? innermostSegment->deeper : outermost;
    while (firstUnused != nullptr)
        delete std::exchange(firstUnused, firstUnused->deeper);
}

// The segment of the nesting level below the current one, mapped at its first use.
inline StackSegment& nextSegment()
{
    thread_local SegmentChain chain;
    StackSegment*& next = innermostSegment != nullptr ? innermostSegment->deeper : chain.outermost;
    if (next == nullptr)
        next = new StackSegment();
    return *next;
}

// What the sanitizers are told about a call on a segment: the caller's stack is left for
// the segment, and later the segment is left for good. Each note is inlined into the
// function that makes the switch: ThreadSanitizer keeps a shadow stack per fiber, and a
// note in a function of its own would return on the other fiber's shadow stack.
// (AddressSanitizer still prints a warning about swapcontext once per process; these notes
// are what it asks for.)
class SanitizerSwitch {
public:
    // On the caller's stack, just before the switch to `segment`.
    [[gnu::always_inline]] void entering(const StackSegment& segment)
    {
#if VELM_ASAN
        __sanitizer_start_switch_fiber(&callerFakeStack_, segment.bottom(), segmentSize);
#endif
#if VELM_TSAN
        callerFiber_ = __tsan_get_current_fiber();
        segmentFiber_ = __tsan_create_fiber(0);
        __tsan_switch_to_fiber(segmentFiber_, 0);
#endif
        (void)segment;
    }

    // First thing on the segment.
    [[gnu::always_inline]] void entered()
    {
#if VELM_ASAN
        __sanitizer_finish_switch_fiber(nullptr, &callerBottom_, &callerSize_);
#endif
    }

    // Last thing on the segment: its frames are abandoned.
    [[gnu::always_inline]] void leaving()
    {
#if VELM_ASAN
        __sanitizer_start_switch_fiber(nullptr, callerBottom_, callerSize_);
#endif
#if VELM_TSAN
        __tsan_switch_to_fiber(callerFiber_, 0);
#endif
    }

    // Back on the caller's stack.
    [[gnu::always_inline]] void left()
    {
#if VELM_ASAN
        __sanitizer_finish_switch_fiber(callerFakeStack_, nullptr, nullptr);
#endif
#if VELM_TSAN
        __tsan_destroy_fiber(segmentFiber_);
#endif
    }

private:
#if VELM_ASAN
    void* callerFakeStack_ = nullptr;
    const void* callerBottom_ = nullptr;
    std::size_t callerSize_ = 0;
#endif
#if VELM_TSAN
    void* callerFiber_ = nullptr;
    void* segmentFiber_ = nullptr;
#endif
};

// One call on a segment: the job to run there, the two contexts, the floating-point
// environment the job left and the sanitizers' notes. It lives on the caller's stack for
// the length of the call.
struct SegmentCall {
    void (*run)(void* job);  // runs the job; throws only a ThreadEnd
    void* job;
    bool endsThread = false;  // the job began the end of the thread
    ucontext_t caller{};
    ucontext_t callee{};
    std::fenv_t floatingPoint{};
    SanitizerSwitch sanitizers{};
};

// The call that the segment being entered is to run; read first thing on the segment.
inline thread_local SegmentCall* startingCall = nullptr;

// Leaves the segment for good and resumes the caller.
[[noreturn]] inline void resumeCaller(SegmentCall& call)
{
    // setcontext restores the signal mask and the floating-point environment saved with the
    // caller's context. What the job left in force stays: the mask in force now becomes the
    // saved one, and the environment is set again on the caller's side.
    pthread_sigmask(SIG_BLOCK, nullptr, &call.caller.uc_sigmask);
    std::fegetenv(&call.floatingPoint);
    call.sanitizers.leaving();
    setcontext(&call.caller);
    std::terminate();  // setcontext returns only for an unusable context
}

// Where a segment's context begins: runs the call and resumes the caller. It never returns
// (makecontext's successor context is left empty).
inline void segmentEntry()
{
    SegmentCall& call = *startingCall;
    call.sanitizers.entered();
    stackFloor = currentFrame() - stackBudget;
    try {
        call.run(call.job);
    } catch (const ThreadEnd&) {
        // The unwinding has run the destructors of the job's frames; past this frame the
        // segment's stack ends. The caller goes on with it from inside this handler, which
        // is left for good and never ends (the end of a handler that does not throw the
        // ThreadEnd again aborts the program): it stays the exception being handled, and
        // callOn throws it again on the caller's stack.
        call.endsThread = true;
        resumeCaller(call);
    }
    resumeCaller(call);
}

// Runs `run(job)` on `segment` and comes back; the thread's stack state is the caller's
// again afterwards.
inline void callOn(StackSegment& segment, void (*run)(void*), void* job)
{
    SegmentCall call{run, job};
    if (getcontext(&call.callee) != 0)
        throw segmentError("Velm: cannot make a context for a deep network");
    call.callee.uc_stack.ss_sp = segment.bottom();
    call.callee.uc_stack.ss_size = segmentSize;
    call.callee.uc_link = nullptr;
    makecontext(&call.callee, &segmentEntry, 0);

    const std::uintptr_t callerFloor = stackFloor;
    StackSegment* const callerSegment = std::exchange(innermostSegment, &segment);
    startingCall = &call;
    call.sanitizers.entering(segment);
    if (swapcontext(&call.caller, &call.callee) != 0)
        std::terminate();  // as setcontext: only for an unusable context
    std::fesetenv(&call.floatingPoint);
    call.sanitizers.left();
    stackFloor = callerFloor;
    innermostSegment = callerSegment;
    if (call.endsThread) {
        // The unwinding goes on from here as the C library began it, through the caller's
        // frames to the thread's start.
        throw;
    }
}

// Runs `run(job)` on the segment of the next nesting level.
[[gnu::noinline]] inline void runOnSegment(void (*run)(void*), void* job)
{
    if (segmentsReleased) {
        StackSegment temporary;
        callOn(temporary, run, job);
    } else {
        callOn(nextSegment(), run, job);
    }
}

// The call of f on a segment, and its result or exception.
template <class F>
struct SegmentJob {
    using R = std::invoke_result_t<F&>;

    F* f;
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> result;
    std::exception_ptr thrown;

    // Keeps f's result or exception; lets only the end of the thread through.
    static void run(void* self)
    {
        auto& job = *static_cast<SegmentJob*>(self);
        try {
            if constexpr (std::is_void_v<R>) {
                (*job.f)();
                job.result.emplace(true);
            } else {
                job.result.emplace((*job.f)());
            }
        } catch (const ThreadEnd&) {
            letThreadEnd();
        } catch (...) {
            job.thrown = std::current_exception();
        }
    }
};

// Sets this thread's floor for the outermost library frame and lifts it when that frame
// returns.
struct LibraryEntry {
    [[gnu::always_inline]] LibraryEntry() { stackFloor = currentFrame() - entryBudget; }
    LibraryEntry(const LibraryEntry&) = delete;
    LibraryEntry& operator=(const LibraryEntry&) = delete;
    [[gnu::always_inline]] ~LibraryEntry() { stackFloor = outsideLibrary; }
};

// The rare paths of onDeepStack, kept out of line so that its common path inlines: the
// library entered from outside, and the floor of the current stack reached.
template <class F>
[[gnu::noinline]] std::invoke_result_t<F&> enterLibrary(F& f)
{
    const LibraryEntry entry;
    return f();
}

template <class F>
[[gnu::noinline]] std::invoke_result_t<F&> carryOn(F& f)
{
    if (innermostSegment == nullptr && lowerFloorOnThreadsStack(currentFrame()))
        return f();
    SegmentJob<F> job{&f, std::nullopt, nullptr};
    runOnSegment(&SegmentJob<F>::run, &job);
    if (job.thrown)
        std::rethrow_exception(job.thrown);
    if constexpr (!std::is_void_v<std::invoke_result_t<F&>>)
        return std::move(*job.result);
}

} // namespace detail

// f() on this stack, or on one of this thread's stack segments once the library has used
// its budget of the current stack.
template <class F>
[[gnu::always_inline]] inline std::invoke_result_t<F&> onDeepStack(F&& f)
{
    if (detail::currentFrame() > detail::stackFloor) [[likely]]
        return f();
    if (detail::stackFloor == detail::outsideLibrary)
        return detail::enterLibrary(f);
    return detail::carryOn(f);
}

} // namespace velm
