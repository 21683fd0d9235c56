// VelmRef: shared ownership of the signal-function library's immutable objects (nodes,
// deferred computations, initial transitions), for use by one thread at a time.
//
// An object that derives from `RefCounted` carries its own count of owners; `Ref<T>` is an
// owning handle to it. Compared with std::shared_ptr:
//   - the count is a plain integer, not an atomic one: a running network is stepped by
//     one thread at a time, so copying a handle costs an increment and nothing more.
//     The library's own shared values (`identity`, `sfNever`, ...) are the exception: every
//     thread copies handles to them, so they are made by `processWide` and never counted
//     (their handles neither write nor free them), and networks on different threads
//     share them without a race;
//   - an object knows its own count, so a node can hand out a handle to itself
//     (`Ref<const Node>(this)`) without enable_shared_from_this;
//   - releasing never recurses: when the last handle to an object goes while another
//     object is being destroyed, the object joins a queue that the outermost release
//     empties in a loop. Dropping a chain of a million nodes takes a million steps of that
//     loop, not a million nested destructor calls on the stack.
//   - objects are allocated from per-thread lists of free blocks of their size
//     (BlockPool), so that a step that drops a node and makes its successor reuses the
//     memory at once instead of asking malloc. Each list holds a bounded number of bytes,
//     so that a network made on one thread and dropped on another leaves no memory behind
//     on either. Sanitizer builds use malloc directly, so
//     that AddressSanitizer sees every use after free. An object whose type asks for a
//     wider alignment than the blocks have (a node holding an `alignas(64)` sample, say)
//     gets its memory from the aligned operator new instead.
// Make objects with `makeRef<T>(args...)`.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Sanitizer builds check rather than run fast: they use malloc directly, so that
// AddressSanitizer sees every use after free, and they leave inlining to the compiler (forced
// inlining of the hot paths, VELM_HOT_INLINE, would only make them slower to compile).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELM_SANITIZED 1
#endif
#endif
#ifndef VELM_SANITIZED
#define VELM_SANITIZED 0
#endif

#define VELM_BLOCK_POOL (!VELM_SANITIZED)
#if VELM_SANITIZED
#define VELM_HOT_INLINE
#else
#define VELM_HOT_INLINE __attribute__((always_inline))
#endif

namespace velm {

template <class T>
class Ref;

// Per-thread lists of free memory blocks, one list per size class of 16 bytes up to
// `largest` bytes; larger blocks come from operator new. A block freed on another thread
// than the one that allocated it joins that other thread's list. Each list holds at most
// `listedPerSize` bytes, and a block freed beyond that goes back to operator delete: so a
// thread that frees what others allocate (a worker that steps and drops the networks a
// builder thread makes) keeps no more than that per size, and the allocator hands the rest
// back to the thread that allocates. A thread's lists go back to operator delete when the
// thread ends.
//
// While a thread makes a process-wide value (see processWide), every block it allocates
// comes from operator new and stays listed for the rest of the run.
class BlockPool {
public:
    static constexpr std::size_t granule = 16;
    static constexpr std::size_t largest = 512;
    // Bytes that a thread's list of one size holds at most. A step that drops nodes and
    // makes their successors finds the blocks in the lists: the most that a benchmark's
    // step frees of one size is 80 KB (1,000 parallel integrals that make their successors
    // at every step). A network of delays, compositions and fan-outs has blocks of four or
    // five sizes.
    static constexpr std::size_t listedPerSize = 128 * 1024;

    // A block from this thread's list inline; the rest (operator new) out of line.
    VELM_HOT_INLINE static void* allocate(std::size_t size)
    {
        ++handedOut;
        if (VELM_BLOCK_POOL && size <= largest) {
            FreeBlock*& head = lists.heads[classOf(size)];
            if (head != nullptr) {
                FreeBlock* block = head;
                head = block->next;
                lists.room[classOf(size)] += roomFor(size);
                return block;
            }
        }
        return allocateNew(size);
    }

    // The block back into this thread's list while the list has room; otherwise (and
    // while the lists are set aside) to operator delete, out of line.
    static void deallocate(void* memory, std::size_t size) noexcept
    {
        if (VELM_BLOCK_POOL && size <= largest) {
            // The room is taken first and given back out of line when it was too little:
            // that compiles to one subtraction and a branch on its sign.
            if ((lists.room[classOf(size)] -= roomFor(size)) >= 0) {
                FreeBlock*& head = lists.heads[classOf(size)];
                if (head == nullptr)
                    keeper();  // a thread may free blocks that another one allocated
                head = new (memory) FreeBlock{head};
                return;
            }
            return deallocateUnlisted(memory, size);
        }
        deallocateOld(memory);
    }

    // A block for an object aligned wider than the lists' blocks (`granule` bytes, the
    // alignment of operator new), from the aligned operator new and back to it.
    static void* allocate(std::size_t size, std::align_val_t alignment)
    {
        ++handedOut;
        return keptIfProcessWide(::operator new(size, alignment));
    }

    static void deallocate(void* memory, std::align_val_t alignment) noexcept { ::operator delete(memory, alignment); }

    // The number of objects allocated on this thread so far, from the lists or not.
    static std::size_t blocksHandedOut() { return handedOut; }

    // Sets whether this thread makes a process-wide value; returns the former setting.
    // While it does, its lists are set aside, so that every block comes from operator new
    // and goes back to operator delete.
    static bool makeProcessWide(bool making) noexcept
    {
        const bool before = (detour & makingProcessWide) != 0;
        if (making != before) {
            detour ^= makingProcessWide;
            std::swap(lists, setAside);
        }
        return before;
    }

private:
    static constexpr std::size_t classes = largest / granule + 1;

    struct FreeBlock {
        FreeBlock* next;
    };

    struct Lists {
        FreeBlock* heads[classes];  // by size class
        // Bytes that each list may take yet; never below 0 between calls.
        std::ptrdiff_t room[classes];
    };

    // Lists with nothing in them, and `room` bytes of room in each.
    static constexpr Lists emptyLists(std::size_t room)
    {
        Lists empty{};
        for (std::ptrdiff_t& bytes : empty.room)
            bytes = static_cast<std::ptrdiff_t>(room);
        return empty;
    }

    // Why a thread's blocks bypass its lists (bits of `detour`).
    static constexpr unsigned char threadEnded = 1;
    static constexpr unsigned char makingProcessWide = 2;

    // A new block from operator new. A block that a list may take back has its class's size,
    // even while this thread bypasses its lists: another thread may free it into one of its own.
    [[gnu::noinline]] static void* allocateNew(std::size_t size)
    {
        if (!VELM_BLOCK_POOL || size > largest)
            return keptIfProcessWide(::operator new(size));
        if (detour == 0)
            keeper();  // the first block of this thread: arrange for the lists' return
        return keptIfProcessWide(::operator new(roundedUp(size)));
    }

    // `block`, listed for the rest of the run when it belongs to a process-wide value, so
    // that leak checkers find it reachable: nothing frees an object that is not counted,
    // not even one that the value's make() dropped.
    static void* keptIfProcessWide(void* block)
    {
        if ((detour & makingProcessWide) != 0) {
            static std::mutex guard;
            static auto& kept = *new std::vector<void*>;
            const std::scoped_lock lock(guard);
            kept.push_back(block);
        }
        return block;
    }

    // The counterpart of allocateNew for a block the lists do not take back.
    [[gnu::noinline]] static void deallocateOld(void* memory) noexcept { ::operator delete(memory); }

    // The same for a block that its list had no room for, giving back the room that
    // deallocate took.
    [[gnu::noinline]] static void deallocateUnlisted(void* memory, std::size_t size) noexcept
    {
        lists.room[classOf(size)] += roomFor(size);
        ::operator delete(memory);
    }

    // Gives the lists back to operator delete when the thread ends; later frees on the
    // thread (destructors of static objects) go straight to operator delete, and later
    // allocations come from operator new.
    struct Keeper {
        ~Keeper()
        {
            detour |= threadEnded;
            for (FreeBlock*& head : lists.heads) {
                while (head != nullptr)
                    ::operator delete(std::exchange(head, head->next));
            }
            lists = emptyLists(0);
        }
    };

    static constexpr std::size_t classOf(std::size_t size) { return (size + granule - 1) / granule; }
    static constexpr std::size_t roundedUp(std::size_t size) { return classOf(size) * granule; }
    static constexpr std::ptrdiff_t roomFor(std::size_t size) { return static_cast<std::ptrdiff_t>(roundedUp(size)); }
    static void keeper() { thread_local Keeper kept; }

    // This thread's lists, and while it makes a process-wide value the ones set aside
    // (empty and without room, so that blocks bypass them); defined below.
    static thread_local Lists lists;
    static thread_local Lists setAside;
    static inline thread_local unsigned char detour = 0;
    static inline thread_local std::size_t handedOut = 0;
};

// Constant-initialised, so that a thread reads them without a check that they are made.
constinit inline thread_local BlockPool::Lists BlockPool::lists = emptyLists(listedPerSize);
constinit inline thread_local BlockPool::Lists BlockPool::setAside = emptyLists(0);

static_assert(BlockPool::granule % __STDCPP_DEFAULT_NEW_ALIGNMENT__ == 0,
              "the lists' blocks have the alignment of operator new");

namespace detail {

// The count of an object that is never counted (see processWide): its top bit is set, and
// its handles leave it alone, so that threads share it without writing to it.
inline constexpr std::uintptr_t uncounted = std::uintptr_t{1} << (sizeof(std::uintptr_t) * 8 - 1);

// The count of an object made on this thread: 1, the handle that makeRef returns; never
// counted while the thread makes a process-wide value.
inline thread_local std::uintptr_t newObjectCount = 1;

} // namespace detail

// The base of every object owned through Ref.
class RefCounted {
public:
    static void* operator new(std::size_t size) { return BlockPool::allocate(size); }
    static void* operator new(std::size_t size, std::align_val_t alignment)
    {
        return BlockPool::allocate(size, alignment);
    }
    static void operator delete(void* memory, std::size_t size) noexcept { BlockPool::deallocate(memory, size); }
    static void operator delete(void* memory, std::align_val_t alignment) noexcept
    {
        BlockPool::deallocate(memory, alignment);
    }

    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;
    virtual ~RefCounted() = default;

    // The number of handles that own this object; for an object of a process-wide value,
    // which is not counted, a number above any count.
    std::size_t refCount() const noexcept { return refs_; }

private:
    template <class T>
    friend class Ref;
    friend void destroyLater(const RefCounted* object) noexcept;
    friend const RefCounted* nextToDestroy() noexcept;

    // False for an object that is never counted. It tests the count's top byte in memory,
    // so that a handle's release stays one compare and one decrement in place (testing the
    // whole count would load it into a register and store it back: about 2% more
    // instructions per step of a network of general nodes).
    bool counted() const noexcept
    {
        constexpr std::size_t top = std::endian::native == std::endian::little ? sizeof(refs_) - 1 : 0;
        return (reinterpret_cast<const unsigned char*>(&refs_)[top] & 0x80) == 0;
    }

    // The number of owners; once there are none and the object waits in the release
    // queue, the address of the object queued before it.
    mutable std::uintptr_t refs_ = detail::newObjectCount;
};

namespace detail {

// True while this thread runs a destructor started by a release.
inline thread_local bool releasing = false;

// The objects whose last owner went while `releasing`, linked through their count fields,
// to be destroyed by the outermost release. Plain thread-local values without destructors,
// so that releases still work while the program ends.
inline thread_local const RefCounted* releaseQueue = nullptr;

} // namespace detail

// Puts `object`, which has no owner left, into this thread's release queue.
inline void destroyLater(const RefCounted* object) noexcept
{
    object->refs_ = reinterpret_cast<std::uintptr_t>(detail::releaseQueue);
    detail::releaseQueue = object;
}

// Takes the next object out of this thread's release queue; null when it is empty.
inline const RefCounted* nextToDestroy() noexcept
{
    const RefCounted* next = detail::releaseQueue;
    if (next != nullptr)
        detail::releaseQueue = reinterpret_cast<const RefCounted*>(next->refs_);
    return next;
}

namespace detail {

// Destroys `object`, whose last owner has gone, and whatever that frees in turn, in a loop.
// Kept out of line, so that releasing a handle inlines.
[[gnu::noinline]] inline void destroy(const RefCounted* object) noexcept
{
    if (releasing) {
        destroyLater(object);
        return;
    }
    releasing = true;
    delete object;
    while (const RefCounted* next = nextToDestroy())
        delete next;
    releasing = false;
}

} // namespace detail

// An owning handle to a RefCounted object (T may be const); empty when default-made.
template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}

    // A new owner of `object` (which may already have owners, e.g. `this` in a member).
    explicit Ref(T* object) noexcept : object_(object) { retain(); }

    Ref(const Ref& other) noexcept : object_(other.object_) { retain(); }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}

    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& other) noexcept : object_(other.get())
    {
        retain();
    }

    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(Ref<U>&& other) noexcept : object_(other.release())
    {
    }

    VELM_HOT_INLINE ~Ref() { reset(); }

    Ref& operator=(Ref other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }

    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    // Gives up ownership without releasing; the caller takes it over.
    T* release() noexcept { return std::exchange(object_, nullptr); }

    VELM_HOT_INLINE void reset() noexcept
    {
        if (object_ != nullptr && object_->counted() && --object_->refs_ == 0)
            detail::destroy(object_);
        object_ = nullptr;
    }

    friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.object_ == b.object_; }

private:
    template <class U, class... Args>
    friend Ref<U> makeRef(Args&&... args);

    // The handle of a new object, which counts it already (see RefCounted::refs_).
    static Ref adopt(T* object) noexcept
    {
        Ref ref;
        ref.object_ = object;
        return ref;
    }

    VELM_HOT_INLINE void retain() const noexcept
    {
        if (object_ != nullptr && object_->counted())
            ++object_->refs_;
    }

    T* object_ = nullptr;
};

// A new T made from args, owned by the returned handle; never counted while this thread
// makes a process-wide value. The only way objects are made (processWide relies on it).
template <class T, class... Args>
VELM_HOT_INLINE inline Ref<T> makeRef(Args&&... args)
{
    return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

// An immutable value shared by handles (a function, a table), owned like a node.
template <class T>
class Shared {
public:
    explicit Shared(T value) : box_(makeRef<const Box>(std::move(value))) {}

    const T& operator*() const noexcept { return box_->value; }
    const T* operator->() const noexcept { return &box_->value; }

private:
    struct Box final : RefCounted {
        explicit Box(T v) : value(std::move(v)) {}
        T value;
    };

    Ref<const Box> box_;
};

// A new shared value made from args.
template <class T, class... Args>
Shared<T> makeShared(Args&&... args)
{
    return Shared<T>(T(std::forward<Args>(args)...));
}

// An immutable function shared by handles, owned like a node (a std::function inside
// Shared would take a second block for the callable). Made from any callable, as a
// std::function is.
template <class Signature>
class SharedFunction;

template <class R, class... Args>
class SharedFunction<R(Args...)> {
public:
    // The shared function that calls f.
    template <class F>
        requires(!std::is_same_v<F, SharedFunction> && std::is_invocable_r_v<R, const F&, Args...>)
    SharedFunction(F f) : body_(makeRef<const BodyOf<F>>(std::move(f)))
    {
    }

    R operator()(Args... args) const { return body_->call(std::forward<Args>(args)...); }

private:
    struct Body : RefCounted {
        virtual R call(Args... args) const = 0;
    };

    // The callable in the same block as the count of its owners.
    template <class F>
    struct BodyOf final : Body {
        explicit BodyOf(F f) : f(std::move(f)) {}
        R call(Args... args) const override { return f(std::forward<Args>(args)...); }
        F f;
    };

    Ref<const Body> body_;
};

// The value make() returns, made for every thread and for the whole run of the program:
// every object that makeRef makes on this thread while make() runs is never counted and
// never freed, so that threads copy handles to it at once without a race. For the library's shared values,
// each kept in a function-local static, which the value outlives (a thread still running
// while the program ends may use it):
//   static const SF<A, A>& shared = processWide([] { return ...; });
// make() leaves nothing to be computed later: a deferred value that a thread reads first
// would be written by that thread.
template <class F>
const std::decay_t<std::invoke_result_t<F&>>& processWide(F make)
{
    using T = std::decay_t<std::invoke_result_t<F&>>;
    struct Making {
        bool before = BlockPool::makeProcessWide(true);
        std::uintptr_t count = std::exchange(detail::newObjectCount, detail::uncounted);
        ~Making()
        {
            BlockPool::makeProcessWide(before);
            detail::newObjectCount = count;
        }
    } making;
    return *new T(make());
}

// The handle `ref` seen as a handle to T, a class derived from its own.
template <class T, class U>
Ref<T> staticRefCast(const Ref<U>& ref) noexcept
{
    return Ref<T>(static_cast<T*>(ref.get()));
}

} // namespace velm
