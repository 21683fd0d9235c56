// VelmDeferred: the deferred cell, the libraries' value slot for samples that may not be
// computed yet.
//
// A `Cell<T>` holds one of three things:
//   - a ready value, stored inline (no heap allocation);
//   - a pending report: a Failure that stops the program when the cell is read, and never
//     if nothing reads it (an "error value");
//   - a pending computation, run once by the first reader and kept, so that every copy of
//     the cell sees the same result (its value or its report).
// Copies of a cell share its pending computation. Reading a computation while it is being
// computed (a feedback loop that reads its own fed-back value) stops the program with
// "Velm.Cell: Circular read of a deferred value.".
//
// Cells are used by one thread at a time; nothing here is synchronised.
#pragma once

#include "VelmDiagnostics.h"

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace velm {

namespace detail {

// Stops the program for a read of a value that is still being computed: a feedback loop
// that reads its own fed-back value before producing it.
[[noreturn]] inline void circularRead() { usrErr("Velm", "Cell", "Circular read of a deferred value."); }

// The shared state of a pending computation or a pending report.
template <class T>
class Thunk {
public:
    Thunk() = default;
    explicit Thunk(Failure report) : state_(State::Failed), failure_(std::move(report)) {}
    Thunk(const Thunk&) = delete;
    Thunk& operator=(const Thunk&) = delete;
    virtual ~Thunk() = default;

    // The value, computed on the first call; throws the kept Failure of a failed computation.
    const T& read()
    {
        switch (state_) {
        case State::Ready:
            return *value_;
        case State::Failed:
            throw *failure_;
        case State::Running:
            circularRead();
        case State::Waiting:
            break;
        }
        state_ = State::Running;
        try {
            value_.emplace(compute());
            state_ = State::Ready;
        } catch (const Failure& failure) {
            failure_.emplace(failure);
            state_ = State::Failed;
        } catch (...) {
            state_ = State::Waiting;
            throw;
        }
        // The computation is done for good: drop what it captured, so that chains of
        // computations do not keep each other alive.
        release();
        if (state_ == State::Failed)
            throw *failure_;
        return *value_;
    }

    bool ready() const { return state_ == State::Ready; }
    bool failed() const { return state_ == State::Failed; }

private:
    virtual T compute() { intErr("Velm", "Cell", "No computation."); }
    virtual void release() {}

    enum class State : unsigned char { Waiting, Running, Ready, Failed };
    State state_ = State::Waiting;
    std::optional<T> value_;
    std::optional<Failure> failure_;
};

template <class T, class F>
class ThunkOf final : public Thunk<T> {
public:
    explicit ThunkOf(F f) : f_(std::move(f)) {}

private:
    T compute() override { return (*f_)(); }
    void release() override { f_.reset(); }

    std::optional<F> f_;
};

} // namespace detail

template <class T>
class Cell {
public:
    using value_type = T;

    // A ready value.
    Cell(T value) : state_(std::in_place_index<0>, std::move(value)) {}

    // A pending report: reading the cell throws `report`.
    static Cell failed(Failure report)
    {
        return Cell(std::make_shared<detail::Thunk<T>>(std::move(report)));
    }

    // A pending computation: `f()` runs when the cell is first read.
    template <class F>
    static Cell later(F f)
    {
        static_assert(std::is_convertible_v<std::invoke_result_t<F&>, T>);
        return Cell(std::make_shared<detail::ThunkOf<T, F>>(std::move(f)));
    }

    // Runs `f()` now: a ready value, or the pending report if f stops.
    template <class F>
    static Cell now(F&& f)
    {
        try {
            return Cell(std::forward<F>(f)());
        } catch (const Failure& failure) {
            return failed(failure);
        }
    }

    // The value; computes it on the first read, throws a pending report.
    const T& get() const
    {
        if (state_.index() == 0)
            return std::get<0>(state_);
        return std::get<1>(state_)->read();
    }

    // True when the value can be read without computing anything and without stopping.
    bool isReady() const { return state_.index() == 0 || std::get<1>(state_)->ready(); }

    // True when reading the cell is known to stop the program.
    bool isFailed() const { return state_.index() == 1 && std::get<1>(state_)->failed(); }

private:
    explicit Cell(std::shared_ptr<detail::Thunk<T>> thunk) : state_(std::in_place_index<1>, std::move(thunk)) {}

    std::variant<T, std::shared_ptr<detail::Thunk<T>>> state_;
};

} // namespace velm
