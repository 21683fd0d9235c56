// VelmDeferred: the deferred cell, the libraries' value slot for samples that may not be
// computed yet.
//
// A `Cell<T>` holds one of three things:
//   - a ready value, stored inline (no heap allocation), or read in place inside another
//     shared object (`viewOf`: a component of a pair sample kept whole, VelmSF.h);
//   - a pending report: a Failure that stops the program when the cell is read, and never
//     if nothing reads it (an "error value");
//   - a pending computation, run once by the first reader and kept, so that every copy of
//     the cell sees the same result (its value or its report).
// Copies of a cell share its pending computation. Reading a computation while it is being
// computed (a feedback loop that reads its own fed-back value) stops the program with
// "Velm.Cell: Circular read of a deferred value.". An exception of another type than
// Failure thrown by a computation (a user function calling .at(), say) is kept as a
// Failure with the exception's text, or "Unknown exception." when it has none.
//
// Settling. Inside a feedback loop a computation has to wait for the fed-back value, so
// each step of a loop leaves pending computations behind. Were they left until somebody
// reads them, a running network whose output nobody reads would grow a chain of them,
// one per step. So the outermost feedback loop being stepped opens a `SettleScope`: every
// computation made by `later` while it is open is registered, and when the loop's step is
// complete (every fed-back value known) the scope settles them all: computes each, keeping
// its value or its report, which stays a pending report raised only where it is read.
// `lazy` makes a computation that is never settled this way, for work that only some
// readers need; it must not capture a pending value from an earlier step.
//
// Cells are used by one thread at a time; nothing here is synchronised.
#pragma once

#include "VelmDiagnostics.h"
#include "VelmRef.h"
#include "VelmStack.h"

#include <cstring>
#include <exception>
#include <optional>
#include <type_traits>
#include <new>
#include <utility>
#include <vector>

namespace velm {

namespace detail {

// Stops the program for a read of a value that is still being computed: a feedback loop
// that reads its own fed-back value before producing it.
[[noreturn]] inline void circularRead() { usrErr("Velm", "Cell", "Circular read of a deferred value."); }

// The failure that an exception thrown by a computation stands for.
inline Failure failureOf(std::exception_ptr thrown)
{
    try {
        std::rethrow_exception(std::move(thrown));
    } catch (const Failure& failure) {
        return failure;
    } catch (const std::exception& exception) {
        return Failure(exception.what());
    } catch (...) {
        return Failure("Unknown exception.");
    }
}

// A value kept in a block of its own, read in place by the cells that share it.
template <class T>
struct SharedValue final : RefCounted {
    explicit SharedValue(T v) : value(std::move(v)) {}
    T value;
};

// A pending computation as the settling scope sees it.
class Settleable : public RefCounted {
public:
    // Computes the value if nobody has yet, keeping a stop as the pending report.
    virtual void settle() = 0;
};

// The shared state of a pending computation or a pending report.
template <class T>
class Thunk : public Settleable {
public:
    Thunk() = default;
    explicit Thunk(Failure report) : state_(State::Failed), failure_(std::move(report)) {}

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
            // A chain of computations reading each other may be deep.
            value_.emplace(onDeepStack([this] { return compute(); }));
            state_ = State::Ready;
        } catch (const ThreadEnd&) {
            // The computation stays running: the thread ends, and nothing runs it again.
            letThreadEnd();
        } catch (...) {
            failure_.emplace(failureOf(std::current_exception()));
            state_ = State::Failed;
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

    void settle() override
    {
        if (state_ == State::Waiting) {
            try {
                read();
            } catch (const Failure&) {
                // kept as the pending report
            }
        }
    }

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

// While open, registers every computation made by Cell::later on its line of calls (the
// thread's, or a fiber's: VelmStack.h); the outermost scope of the line settles them when
// it closes (see the header comment). Inner scopes do nothing: only the outermost loop's
// step knows every fed-back value.
class SettleScope {
public:
    SettleScope() : line_(detail::stepStateHere()), outermost_(line_.settleList == nullptr)
    {
        if (outermost_)
            line_.settleList = &registered_;
    }
    SettleScope(const SettleScope&) = delete;
    SettleScope& operator=(const SettleScope&) = delete;

    // Settles what was registered: each computation in turn, including those made while
    // settling. A computation that ends the thread ends it from here, the scope closed; and
    // a scope that closes while the thread ends settles nothing, for a computation could end
    // the thread a second time.
    ~SettleScope() noexcept(false)
    {
        if (!outermost_)
            return;
        try {
            if (!detail::threadEnding)
                settleAll();
        } catch (...) {
            // The end of the thread, or a lack of memory: the scope closes all the same.
            line_.settleList = nullptr;
            throw;
        }
        line_.settleList = nullptr;
    }

private:
    void settleAll()
    {
        for (std::size_t i = 0; i < registered_.size(); ++i) {
            Ref<detail::Settleable> next = std::move(registered_[i]);
            next->settle();
        }
    }

    detail::StepState& line_;
    bool outermost_;
    std::vector<Ref<detail::Settleable>> registered_;
};

// While open, the computations made on its line of calls settle apart from any loop being
// stepped around: for a driver that runs a network of its own from plain values (reactimate,
// embed), perhaps inside a user function that an outer loop's step calls. The outer step
// would otherwise keep every computation of the whole run until it settles; now the run's
// own loops settle theirs at each of their steps, and the run holds only its current state.
class SeparateSettling {
public:
    SeparateSettling() : line_(detail::stepStateHere()), outer_(std::exchange(line_.settleList, nullptr)) {}
    SeparateSettling(const SeparateSettling&) = delete;
    SeparateSettling& operator=(const SeparateSettling&) = delete;
    ~SeparateSettling() { line_.settleList = outer_; }

private:
    detail::StepState& line_;
    std::vector<Ref<detail::Settleable>>* outer_;
};

template <class T>
class Cell {
public:
    using value_type = T;

    // A ready value.
    Cell(T value) : kind_(Kind::Value), value_(std::move(value)) {}

    // A ready value that lives in `owner` (a part of a larger value, say), read in place.
    static Cell viewOf(const T& value, Ref<const RefCounted> owner)
    {
        return Cell(View{&value, std::move(owner)});
    }

    // Copies, moves, the destructor and get test for a ready value first and leave the other
    // kinds to functions kept out of line, so that the common case inlines where cells are
    // passed on.
    // GCC 12 warns in these, inlined into the copy, move or destruction of a std::optional
    // that holds no cell, that kind_ may be read uninitialized; those never run them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    Cell(const Cell& other) : kind_(other.kind_)
    {
        if (kind_ == Kind::Value)
            new (&value_) T(other.value_);
        else
            copyIndirect(other);
    }

    VELM_HOT_INLINE Cell(Cell&& other) noexcept(std::is_nothrow_move_constructible_v<T>) : kind_(other.kind_)
    {
        if (kind_ == Kind::Value)
            new (&value_) T(std::move(other.value_));
        else
            moveIndirect(std::move(other));
    }

    Cell& operator=(const Cell& other)
    {
        if (this != &other)
            *this = Cell(other);
        return *this;
    }

    Cell& operator=(Cell&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
    {
        if (this != &other) {
            this->~Cell();
            new (this) Cell(std::move(other));
        }
        return *this;
    }

    VELM_HOT_INLINE ~Cell()
    {
        if (kind_ == Kind::Value)
            value_.~T();
        else
            destroyIndirect();
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

    // A pending report: reading the cell throws `report`.
    static Cell failed(Failure report)
    {
        return Cell(makeRef<detail::Thunk<T>>(std::move(report)));
    }

    // A pending computation: `f()` runs when the cell is first read, or when the open
    // settling scope closes.
    template <class F>
    static Cell later(F f)
    {
        Cell cell = lazy(std::move(f));
        if (std::vector<Ref<detail::Settleable>>* const registered = detail::stepStateHere().settleList)
            registered->push_back(cell.thunk_);
        return cell;
    }

    // A pending computation that only a read runs.
    template <class F>
    static Cell lazy(F f)
    {
        static_assert(std::is_convertible_v<std::invoke_result_t<F&>, T>);
        return Cell(Ref<detail::Thunk<T>>(makeRef<detail::ThunkOf<T, F>>(std::move(f))));
    }

    // Runs `f()` now: a ready value, or the pending report if f stops.
    template <class F>
    static Cell now(F&& f)
    {
        try {
            return Cell(std::forward<F>(f)());
        } catch (const detail::ThreadEnd&) {
            detail::letThreadEnd();
        } catch (...) {
            return failed(detail::failureOf(std::current_exception()));
        }
    }

    // The value; computes it on the first read, throws a pending report.
    const T& get() const
    {
        if (kind_ == Kind::Value)
            return value_;
        return getIndirect();
    }

    // The value, moved out of a cell that is given up and holds it inline, else copied.
    VELM_HOT_INLINE T take() &&
    {
        if (kind_ == Kind::Value)
            return std::move(value_);
        return get();
    }

    // True when the value can be read without computing anything and without stopping.
    bool isReady() const { return kind_ != Kind::Thunk || thunk_->ready(); }

    // True when reading the cell is known to stop the program.
    bool isFailed() const { return kind_ == Kind::Thunk && thunk_->failed(); }

    // True when no other cell holds what this one holds: a value of its own, or a
    // computation that no copy of this cell shares. What such a cell holds is reached
    // through it alone.
    bool heldAlone() const { return kind_ == Kind::Value || (kind_ == Kind::Thunk && thunk_->refCount() == 1); }

    // This cell, such that its copies are known to hold its very value (sameAs) whatever
    // the value's type: a value of its own that is not plain bytes is copied once into a
    // shared block and read there in place; every other cell is returned as it is.
    Cell identified() const
    {
        if constexpr (!std::is_trivially_copyable_v<T>) {
            if (kind_ == Kind::Value) {
                const Ref<const detail::SharedValue<T>> block = makeRef<const detail::SharedValue<T>>(value_);
                return viewOf(block->value, block);
            }
        }
        return *this;
    }

    // The shared object in which this cell's value lives (the block it reads in place, or
    // its computation), which a cell reading a part of the value in place may keep; null for
    // a value of its own.
    Ref<const RefCounted> valueOwner() const
    {
        switch (kind_) {
        case Kind::Value:
            break;
        case Kind::View:
            return view_.owner;
        case Kind::Thunk:
            return thunk_;
        }
        return nullptr;
    }

    // True when `other` is known to hold the very value of this cell: it is this cell, or it
    // shares its pending computation or the value it reads in place, or both hold a value
    // of plain bytes, equal byte for byte. False says nothing.
    bool sameAs(const Cell& other) const
    {
        if (this == &other)
            return true;
        if (kind_ != other.kind_)
            return false;
        switch (kind_) {
        case Kind::Value:
            if constexpr (std::is_trivially_copyable_v<T>)
                return std::memcmp(&value_, &other.value_, sizeof(T)) == 0;
            else
                return false;
        case Kind::View:
            return view_.value == other.view_.value;
        case Kind::Thunk:
            return thunk_ == other.thunk_;
        }
        return false;
    }

    // The owner of a ready value read in place (see viewOf), or null.
    const RefCounted* viewOwner() const { return kind_ == Kind::View ? view_.owner.get() : nullptr; }

    // The address of a ready value read in place, or null.
    const T* viewed() const { return kind_ == Kind::View ? view_.value : nullptr; }

private:
    struct View {
        const T* value;
        Ref<const RefCounted> owner;
    };

    [[gnu::noinline]] void copyIndirect(const Cell& other)
    {
        if (kind_ == Kind::View)
            new (&view_) View(other.view_);
        else
            new (&thunk_) Ref<detail::Thunk<T>>(other.thunk_);
    }

    [[gnu::noinline]] void moveIndirect(Cell&& other) noexcept
    {
        if (kind_ == Kind::View)
            new (&view_) View(std::move(other.view_));
        else
            new (&thunk_) Ref<detail::Thunk<T>>(std::move(other.thunk_));
    }

    [[gnu::noinline]] void destroyIndirect() noexcept
    {
        if (kind_ == Kind::View)
            view_.~View();
        else
            thunk_.~Ref();
    }

    [[gnu::noinline]] const T& getIndirect() const
    {
        if (kind_ == Kind::View)
            return *view_.value;
        return thunk_->read();
    }

    explicit Cell(Ref<detail::Thunk<T>> thunk) : kind_(Kind::Thunk), thunk_(std::move(thunk)) {}
    explicit Cell(View view) : kind_(Kind::View), view_(std::move(view)) {}

    enum class Kind : unsigned char { Value, View, Thunk };
    Kind kind_;  // which member of the union is live
    union {
        T value_;                      // a ready value
        View view_;                    // a ready value in another object
        Ref<detail::Thunk<T>> thunk_;  // a pending report or computation
    };
};

} // namespace velm
