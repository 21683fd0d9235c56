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
// Sections: the window (what the common path reads), the thread's own stack, stack
// segments, the switch to a segment, onDeepStack.
//
// Window. The library recurses only on stacks whose bounds it knows: the thread's own
// stack (as pthread_getattr_np reports it: the size its creator asked for; for the main
// thread the stack limit; asked for at the thread's first library call) and its own
// segments. Each such stack has a StackUse: its bounds and its floor, below which the
// library's recursion goes on elsewhere. The thread keeps one window: the range
// [floor, top) of the stack it last ran library code on. A call whose frame lies in the
// window goes on there, after a subtraction and a compare. Any other frame takes the slow
// path, which finds the stack the frame is on and opens that stack's window, with the floor
// it has. So a fiber or coroutine that switches stacks with swapcontext (a fiber-aware
// lock or channel inside a user function, say) never recurses against another stack's
// floor, whichever fiber waits where and whichever is resumed next. A call from a stack
// the library does not know (a fiber's own stack) goes on on a segment at once.
//
// Budget. On the thread's own stack the library uses the top `stackBudget` bytes at most,
// and never the lower half of the stack, which stays for the user functions at the deepest
// level. The floor there only goes down, and stays down between calls: a call from
// anywhere above it runs on at once. A thread whose stack is mapped whole (any but the
// main thread) gets the whole budget at its first call. The main thread's stack is mapped
// on demand up to the stack limit, which the program may lower or raise while it runs, and
// a page mapped once stays mapped whatever the limit becomes. So there the floor goes down
// by at most `mappingStride` at a time, each time past the stack mapped so far: the
// library first reads the limit (getrlimit; the stack is asked for again when the limit
// has changed) and, when the new floor is within the budget of the stack that the limit
// now allows, maps the stack down to `belowFloor` under it (a frame of that size, written
// at its lowest byte). Once the whole budget that the limit allowed is mapped, it reads the
// limit no more (a limit raised later leaves the budget as it is). So a network stepped
// again and again, deep or not, reads the limit only while its recursion first goes down,
// and the library's recursion never reaches stack that the limit refuses. On a segment
// the library uses `stackBudget` of its `segmentSize`. So a deep network runs on a thread
// with a small stack (16 KB, or a pool's 256 KB threads) and under a small stack limit,
// set at the start or later.
//
// Segments. A thread keeps its segments for reuse in a pool: a call on a segment takes a
// free one and gives it back when it returns, so a segment that a waiting fiber's frames
// are on is never lent to another call. Each is mapped once with a guard page below it
// and unmapped when the thread ends, except those still lent out: a user function that
// calls std::exit deep in a network runs the rest of the program's exit on them. So a deep
// network stepped again and again maps no new stack and starts no thread. The switches use
// ucontext and tell AddressSanitizer and ThreadSanitizer about each change of stack. An
// exception never unwinds across a switch: it is caught on the segment and thrown again on
// the caller's side. So is the end of the thread that a user function begins deep down
// (pthread_exit, a cancellation acted on): its unwinding goes on through the caller's
// frames to the thread's start, the segments are given back, and the thread's joiner sees
// the value given to pthread_exit. The release queue and the block pool are the thread's
// own on every segment; only the window changes with the stack.
//
// Lines of calls. What a step keeps open while it runs (the settling scope of a feedback
// loop, the records of steps a switch has just taken) belongs to the line of calls it runs
// on: the thread's own stack with the segments its deep calls go on, or a stack of the
// caller's making (a fiber's) with the segments of its calls. Each stack the library knows
// points to its line's StepState. What the top of a step keeps open on a stack of the
// caller's making (looseState) goes with each call from there to a segment and comes back
// with it, and user functions run on segments only: so a fiber that waits inside a step,
// resumed in any order after others have stepped networks of their own, finds what its
// step opened and nothing of theirs.
#pragma once

#include "VelmRef.h"

#include <alloca.h>
#include <cxxabi.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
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

// An open record of the steps a switch has just taken (VelmSwitches.h).
class TakenSteps;

// What the steps going on on one line of calls (see the header comment) keep open.
struct StepState {
    // The computations registered since the outermost open settling scope of the line
    // began (SettleScope); null when none is open.
    std::vector<Ref<Settleable>>* settleList = nullptr;
    // The innermost open record of taken steps; null when none is open.
    const TakenSteps* takenSteps = nullptr;
};

// The most stack the library uses on one stack (the thread's own or a segment) before its
// recursion moves on to the next segment, bytes.
inline constexpr std::uintptr_t stackBudget = std::uintptr_t{1} << 20;
// Usable size of a segment, bytes: the budget and a wide margin for whatever a single
// level (a user's function, say) needs. Only the pages touched take memory.
inline constexpr std::size_t segmentSize = std::size_t{8} << 20;

// How far the floor goes down at a time into the part of a growing stack not yet mapped,
// bytes; and the stack that the library's frames below a floor and a switch to a segment
// may take, mapped along with the floor.
inline constexpr std::uintptr_t mappingStride = std::uintptr_t{64} << 10;
inline constexpr std::uintptr_t belowFloor = std::uintptr_t{16} << 10;

[[gnu::always_inline]] inline std::uintptr_t currentFrame()
{
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

// ---------------------------------------------------------------------------------------
// The window

// The library's use of one stack whose bounds it knows: the thread's own or a segment.
struct StackUse {
    std::uintptr_t low = 0;    // the stack's addresses are [low, high)
    std::uintptr_t high = 0;
    std::uintptr_t floor = 0;  // a call whose frame is below it goes on elsewhere
    StepState* state = nullptr;  // of the line of calls the stack is on

    bool holds(std::uintptr_t frame) const { return low <= frame && frame < high; }
};

// The frames [floor, floor + room) for which a call goes on on the current stack; empty
// (room 0) before the thread's first library call, and after a call from a stack of the
// caller's making. The one value that the common path of onDeepStack reads.
struct StackWindow {
    std::uintptr_t floor = 0;
    std::uintptr_t room = 0;
};

constinit inline thread_local StackWindow window{};
// The use whose range the window shows; null while the window is empty.
constinit inline thread_local StackUse* windowUse = nullptr;

inline void openWindow(StackUse& use)
{
    window = {use.floor, use.high - use.floor};
    windowUse = &use;
}

inline void closeWindow()
{
    window = {};
    windowUse = nullptr;
}

// ---------------------------------------------------------------------------------------
// The thread's own stack

// The addresses of this thread's own stack as the system reports them; an empty range
// when it does not tell them.
struct StackRange {
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
};

inline StackRange askThreadStack()
{
    StackRange stack;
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

// The lowest floor on the thread's own stack: stackBudget below its top, and never below
// its middle, so that at least half of the stack stays for the user functions at the
// deepest level.
inline std::uintptr_t lowestFloorOf(const StackUse& stack)
{
    return stack.high - std::min(stackBudget, (stack.high - stack.low) / 2);
}

// Maps a growing stack down to `target` at least: a frame reaching down there, written at
// its lowest byte. The caller has made sure that the stack limit allows it.
[[gnu::noinline]] inline void mapStackDownTo(std::uintptr_t target)
{
    const std::uintptr_t here = currentFrame();
    if (target >= here)
        return;
    volatile char* const lowest = static_cast<char*>(alloca(here - target));
    *lowest = 0;
}

// This thread's own stack, asked for at its first library call. Its floor only goes down:
// the stack above it stays the library's to use, wherever the next call comes from.
struct OwnStack {
    StackUse use;
    bool asked = false;
    // The main thread's stack: mapped on demand, down to what the stack limit allows.
    bool grows = false;
    rlim_t limit = 0;                // the stack limit when the stack was last asked for
    std::uintptr_t mappedFloor = 0;  // the lowest floor with the stack mapped belowFloor under it
    StepState state;                 // of the line of calls that begins on this stack

    void ask()
    {
        asked = true;
        use.state = &state;
        grows = gettid() == getpid();
        if (grows)
            limit = currentLimit();
        const StackRange stack = askThreadStack();
        use.low = stack.low;
        use.high = stack.high;
        use.floor = stack.high;
        mappedFloor = stack.high;
    }

    static rlim_t currentLimit()
    {
        rlimit limit{};
        getrlimit(RLIMIT_STACK, &limit);
        return limit.rlim_cur;
    }

    // Asks for the stack again when the limit has changed since it was last asked for; when
    // the system no longer tells it, the library keeps to the stack it has mapped.
    void followLimit()
    {
        const rlim_t now = currentLimit();
        if (now == limit)
            return;
        limit = now;
        const StackRange stack = askThreadStack();
        use.low = stack.high == use.high ? stack.low : use.high;
    }

    // The next floor for a call at `frame` below the current one, or 0 when the call goes
    // on on a segment. Down to the stack already mapped it costs no system call, nor once the
    // whole budget that the limit last read allows is mapped.
    std::uintptr_t nextFloor(std::uintptr_t frame)
    {
        if (!grows) {
            const std::uintptr_t lowest = lowestFloorOf(use);
            return frame > lowest ? lowest : 0;
        }
        if (frame > mappedFloor)
            return mappedFloor;
        if (mappedFloor <= lowestFloorOf(use))
            return 0;
        followLimit();
        const std::uintptr_t lowest = lowestFloorOf(use);
        if (frame <= lowest)
            return 0;
        const std::uintptr_t next = frame - lowest > mappingStride ? frame - mappingStride : lowest;
        mapStackDownTo(std::max(next - belowFloor, use.low));
        mappedFloor = next;
        return next;
    }
};

// A plain value without a destructor, so that it can be read until the thread's very end.
constinit inline thread_local OwnStack ownStackOfThread{};

inline OwnStack& ownStack()
{
    if (!ownStackOfThread.asked) [[unlikely]]
        ownStackOfThread.ask();
    return ownStackOfThread;
}

// ---------------------------------------------------------------------------------------
// Stack segments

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
        use.low = reinterpret_cast<std::uintptr_t>(bottom());
        use.high = use.low + segmentSize;
    }
    StackSegment(const StackSegment&) = delete;
    StackSegment& operator=(const StackSegment&) = delete;
    ~StackSegment() { munmap(mapping_, guardSize() + segmentSize); }

    // The lowest usable address; the stack grows down from bottom() + segmentSize.
    void* bottom() const { return mapping_ + guardSize(); }

    StackUse use;
    StepState lineState;                // of the line that a call from a stack of the caller's making begins here
    bool lent = false;                  // taken from the pool for a call: library frames are on it
    StackSegment* nextFree = nullptr;   // the next in the pool's list of free segments

private:
    static std::size_t guardSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

    char* mapping_;
};

// True once this thread's SegmentPool is gone (the thread is ending): later deep calls,
// from destructors of other thread_local objects, map a segment for each call. A plain
// value without a destructor, so that it can be read until the very end.
constinit inline thread_local bool segmentsReleased = false;

// At the end of a thread, LeakSanitizer scans the stack the thread runs on: the segments
// lent out (with the thread's own frames, when it ends deep in a network, or those of a
// fiber waiting there) and, when the thread ends away from it, the thread's own stack are
// shown to it as well, so that what the frames there hold is not taken for leaked.
inline void showStacksInUseToLeakChecker([[maybe_unused]] const std::vector<StackSegment*>& segments)
{
#if VELM_ASAN
    bool anyLent = false;
    for (const StackSegment* segment : segments) {
        if (segment->lent) {
            __lsan_register_root_region(segment->bottom(), segmentSize);
            anyLent = true;
        }
    }
    const StackRange stack = askThreadStack();
    const std::uintptr_t frame = currentFrame();
    const bool onOwnStack = stack.low <= frame && frame < stack.high;
    if (anyLent && !onOwnStack && stack.high != stack.low)
        __lsan_register_root_region(reinterpret_cast<const void*>(stack.low), stack.high - stack.low);
#endif
}

// This thread's segments, each mapped at its first use and kept for reuse until the
// thread ends.
class SegmentPool {
public:
    SegmentPool() = default;
    SegmentPool(const SegmentPool&) = delete;
    SegmentPool& operator=(const SegmentPool&) = delete;

    // The segments lent out stay mapped until the process is gone.
    ~SegmentPool()
    {
        segmentsReleased = true;
        showStacksInUseToLeakChecker(all_);
        for (StackSegment* segment : all_) {
            if (!segment->lent)
                delete segment;
        }
    }

    // A free segment, the one given back last (its pages are the most likely to be resident).
    StackSegment& take()
    {
        if (firstFree_ == nullptr) {
            auto made = std::make_unique<StackSegment>();
            all_.push_back(made.get());
            firstFree_ = made.release();
        }
        StackSegment& segment = *std::exchange(firstFree_, firstFree_->nextFree);
        segment.lent = true;
        return segment;
    }

    void giveBack(StackSegment& segment) noexcept
    {
        segment.lent = false;
        segment.nextFree = std::exchange(firstFree_, &segment);
    }

    // The use of the segment lent out that holds `frame`; null when there is none.
    StackUse* useHolding(std::uintptr_t frame)
    {
        for (StackSegment* segment : all_) {
            if (segment->lent && segment->use.holds(frame))
                return &segment->use;
        }
        return nullptr;
    }

private:
    std::vector<StackSegment*> all_;
    StackSegment* firstFree_ = nullptr;
};

inline SegmentPool& segmentPool()
{
    thread_local SegmentPool pool;
    return pool;
}

// The use of the known stack that `frame` is on: the window's, the thread's own, or a
// segment lent out; null for a stack of the caller's making (or when the system does not
// tell the thread's own).
inline StackUse* useHolding(std::uintptr_t frame)
{
    if (windowUse != nullptr && windowUse->holds(frame))
        return windowUse;
    if (ownStack().use.holds(frame))
        return &ownStackOfThread.use;
    return segmentsReleased ? nullptr : segmentPool().useHolding(frame);
}

// A segment taken from the pool for the length of a call.
class SegmentLoan {
public:
    explicit SegmentLoan(SegmentPool& pool) : pool_(pool), segment_(pool.take()) {}
    SegmentLoan(const SegmentLoan&) = delete;
    SegmentLoan& operator=(const SegmentLoan&) = delete;
    ~SegmentLoan() { pool_.giveBack(segment_); }

    StackSegment& segment() const { return segment_; }

private:
    SegmentPool& pool_;
    StackSegment& segment_;
};

// ---------------------------------------------------------------------------------------
// The switch to a segment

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
    StackSegment* segment;
    bool endsThread = false;  // the job began the end of the thread
    ucontext_t caller{};
    ucontext_t callee{};
    std::fenv_t floatingPoint{};
    SanitizerSwitch sanitizers{};
};

// The call that the segment being entered is to run; read first thing on the segment.
inline thread_local SegmentCall* startingCall = nullptr;

// The line of calls on stacks of the caller's making: what the top of a step stepped from
// there (a node's step called directly, from a fiber's own stack, say) keeps open. It holds
// the line that runs there now. A call from there on to a segment takes it along, leaving
// it empty, and brings it back when it returns: every user function runs on a segment (a
// switch calls its continuation through onDeepStack too), so a fiber that waits leaves it
// empty for the next, and finds its own where it left it.
constinit inline thread_local StepState looseState{};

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

// Where a segment's context begins: opens the segment's window, runs the call and resumes
// the caller. It never returns (makecontext's successor context is left empty).
inline void segmentEntry()
{
    SegmentCall& call = *startingCall;
    call.sanitizers.entered();
    StackUse& use = call.segment->use;
    use.floor = currentFrame() - stackBudget;
    openWindow(use);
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

// Runs `run(job)` on `segment` and comes back; the window is then `back`'s again (the use
// of the stack the call was made on), or empty without one.
inline void callOn(StackSegment& segment, void (*run)(void*), void* job, StackUse* back)
{
    // A call from a known stack goes on with that stack's line; one from a stack of the
    // caller's making takes what the loose line holds with it, and brings it back.
    if (back != nullptr) {
        segment.use.state = back->state;
    } else {
        segment.lineState = std::exchange(looseState, StepState{});
        segment.use.state = &segment.lineState;
    }
    SegmentCall call{run, job, &segment};
    if (getcontext(&call.callee) != 0)
        throw segmentError("Velm: cannot make a context for a deep network");
    call.callee.uc_stack.ss_sp = segment.bottom();
    call.callee.uc_stack.ss_size = segmentSize;
    call.callee.uc_link = nullptr;
    makecontext(&call.callee, &segmentEntry, 0);

    startingCall = &call;
    call.sanitizers.entering(segment);
    if (swapcontext(&call.caller, &call.callee) != 0)
        std::terminate();  // as setcontext: only for an unusable context
    std::fesetenv(&call.floatingPoint);
    call.sanitizers.left();
    if (back != nullptr) {
        openWindow(*back);
    } else {
        closeWindow();
        looseState = segment.lineState;
    }
    if (call.endsThread) {
        // The unwinding goes on from here as the C library began it, through the caller's
        // frames to the thread's start.
        throw;
    }
}

// Runs `run(job)` on a free segment of this thread.
[[gnu::noinline]] inline void runOnSegment(void (*run)(void*), void* job, StackUse* back)
{
    if (segmentsReleased) {
        StackSegment temporary;
        callOn(temporary, run, job, back);
    } else {
        const SegmentLoan loan(segmentPool());
        callOn(loan.segment(), run, job, back);
    }
}

// The slow path reaches the caller's closure through a pointer and one call function per
// closure type, so that what lies behind it is made once per result type, not once per
// closure: most closures share the few result types of stepping and reading.
template <class R>
using ClosureCall = R (*)(void*);

template <class F>
std::invoke_result_t<F&> callClosure(void* f)
{
    return (*static_cast<F*>(f))();
}

template <class F>
void* closureAddress(F& f)
{
    return const_cast<void*>(static_cast<const void*>(std::addressof(f)));
}

// The call of a closure on a segment, and its result or exception.
template <class R>
struct SegmentJob {
    ClosureCall<R> call;
    void* f;
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> result;
    std::exception_ptr thrown;

    // Keeps the result or exception; lets only the end of the thread through.
    static void run(void* self)
    {
        auto& job = *static_cast<SegmentJob*>(self);
        try {
            if constexpr (std::is_void_v<R>) {
                job.call(job.f);
                job.result.emplace(true);
            } else {
                job.result.emplace(job.call(job.f));
            }
        } catch (const ThreadEnd&) {
            letThreadEnd();
        } catch (...) {
            job.thrown = std::current_exception();
        }
    }
};

// call(f) on a free segment of this thread, with its result or exception; the window is
// then `back`'s (see callOn).
template <class R>
R onSegment(ClosureCall<R> call, void* f, StackUse* back)
{
    SegmentJob<R> job{call, f, std::nullopt, nullptr};
    runOnSegment(&SegmentJob<R>::run, &job, back);
    if (job.thrown)
        std::rethrow_exception(job.thrown);
    if constexpr (!std::is_void_v<R>)
        return std::move(*job.result);
}

// The slow path of onDeepStack, for a frame outside the window: the floor of the current
// stack reached, a frame on another stack than the window's (a fiber resumed, or started
// while another waits), or the thread's first call. Kept out of line, so that the common
// path inlines.
template <class R>
[[gnu::noinline]] R offWindow(ClosureCall<R> call, void* f)
{
    const std::uintptr_t frame = currentFrame();
    StackUse* const use = useHolding(frame);
    if (use == nullptr)
        return onSegment(call, f, nullptr);
    openWindow(*use);
    if (frame >= use->floor)
        return call(f);
    if (use == &ownStackOfThread.use) {
        if (const std::uintptr_t next = ownStackOfThread.nextFloor(frame); next != 0) {
            use->floor = next;
            openWindow(*use);
            return call(f);
        }
    }
    return onSegment(call, f, use);
}

// The state of the line of calls that the caller runs on (see the header comment). Out of
// line: a function that reads its frame address keeps a frame pointer, a cost that every
// function making a pending computation would otherwise pay on all its paths.
[[gnu::noinline]] inline StepState& stepStateHere()
{
    const std::uintptr_t frame = currentFrame();
    if (frame - window.floor < window.room) [[likely]]
        return *windowUse->state;
    StackUse* const use = useHolding(frame);
    if (use == nullptr)
        return looseState;
    openWindow(*use);
    return *use->state;
}

} // namespace detail

// f() on this stack, or on one of this thread's stack segments once the library has used
// its budget of the current stack.
template <class F>
[[gnu::always_inline]] inline std::invoke_result_t<F&> onDeepStack(F&& f)
{
    using Closure = std::remove_reference_t<F>;
    if (detail::currentFrame() - detail::window.floor < detail::window.room) [[likely]]
        return f();
    // A closure passed as a temporary is moved here first (an lvalue is referred to), so
    // that only this path takes its address and the common path keeps it in registers.
    F closure = std::forward<F>(f);
    return detail::offWindow(&detail::callClosure<Closure>, detail::closureAddress(closure));
}

} // namespace velm
