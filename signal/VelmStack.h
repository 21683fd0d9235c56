// VelmStack: deep recursion without running out of stack.
//
// Starting, stepping and reading a network recurse once per level of nesting: a chain of a
// million composed nodes would need far more than a thread's 8 MB of stack. Every place
// where the library recurses into a part goes through `onDeepStack(f)`, which calls f
// right here while this thread has used less than `stackBudget` bytes of stack since it
// entered the library, and otherwise calls f on a fresh thread with a stack of its own,
// waiting for it. The two threads never run at once, so the network is still used by one
// thread at a time; the fresh thread sees the calling thread's settling scope, and a
// result or an exception comes back to the caller.
#pragma once

#include "VelmRef.h"

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace velm {

namespace detail {

// A pending computation that a settling scope settles (VelmDeferred.h).
class Settleable;

// The computations registered since the outermost open settling scope began on this
// thread; null when none is open.
inline thread_local std::vector<Ref<Settleable>>* settleList = nullptr;

// Stack a thread may use inside the library before the recursion moves on, bytes.
inline constexpr std::uintptr_t stackBudget = std::uintptr_t{1} << 20;
// Stack of a thread that carries the recursion on, bytes: the budget and a wide margin
// for whatever a single level (a user's function, say) needs.
inline constexpr std::size_t carrierStackSize = std::size_t{8} << 20;

// The frame at which this thread entered the library; zero outside it.
inline thread_local std::uintptr_t stackBase = 0;

[[gnu::always_inline]] inline std::uintptr_t currentFrame()
{
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

// Runs `run(arg)` on a new thread with a stack of carrierStackSize bytes and waits for it.
inline void runOnCarrier(void* (*run)(void*), void* arg)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, carrierStackSize);
    pthread_t carrier;
    const int error = pthread_create(&carrier, &attributes, run, arg);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        throw std::system_error(error, std::generic_category(), "Velm: cannot start a thread for a deep network");
    pthread_join(carrier, nullptr);
}

// The call of f on a carrier thread: what it needs of the calling thread, and its result or
// exception.
template <class F>
struct CarrierJob {
    using R = std::invoke_result_t<F&>;

    F* f;
    std::vector<Ref<Settleable>>* settling;  // the carried-on thread's settling scope
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> result;
    std::exception_ptr thrown;

    static void* run(void* self)
    {
        auto& job = *static_cast<CarrierJob*>(self);
        settleList = job.settling;
        stackBase = currentFrame();
        try {
            if constexpr (std::is_void_v<R>) {
                (*job.f)();
                job.result.emplace(true);
            } else {
                job.result.emplace((*job.f)());
            }
        } catch (...) {
            job.thrown = std::current_exception();
        }
        return nullptr;
    }
};

// Restores stackBase to zero when the outermost library frame of this thread returns.
struct StackEntry {
    StackEntry() { stackBase = currentFrame(); }
    StackEntry(const StackEntry&) = delete;
    StackEntry& operator=(const StackEntry&) = delete;
    ~StackEntry() { stackBase = 0; }
};

// The rare paths of onDeepStack, kept out of line so that its common path inlines.
template <class F>
[[gnu::noinline]] std::invoke_result_t<F&> enterLibrary(F& f)
{
    const StackEntry entry;
    return f();
}

template <class F>
[[gnu::noinline]] std::invoke_result_t<F&> carryOn(F& f)
{
    CarrierJob<F> job{&f, settleList, std::nullopt, nullptr};
    runOnCarrier(&CarrierJob<F>::run, &job);
    if (job.thrown)
        std::rethrow_exception(job.thrown);
    if constexpr (!std::is_void_v<std::invoke_result_t<F&>>)
        return std::move(*job.result);
}

} // namespace detail

// f() on this stack, or on a carrier thread once this thread has used its budget.
template <class F>
[[gnu::always_inline]] inline std::invoke_result_t<F&> onDeepStack(F&& f)
{
    if (detail::stackBase == 0)
        return detail::enterLibrary(f);
    if (detail::stackBase - detail::currentFrame() < detail::stackBudget)
        return f();
    return detail::carryOn(f);
}

} // namespace velm
