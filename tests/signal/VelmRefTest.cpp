// Handles and their objects: memory for over-aligned samples, the process-wide values that
// are never counted, and the memory of networks that pass from one thread to another.
#include "Velm.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using velm::Cell;
using velm::Sample;
using velm::SF;
using velm::SFNodePtr;
using velm::StepResult;

// A sample type aligned wider than operator new's blocks (16 bytes).
struct alignas(64) Wide {
    double value;
    friend bool operator==(const Wide&, const Wide&) = default;
};

// Where a value lives, and the value read there.
struct Placed {
    std::uintptr_t address;
    Wide value;
};

template <class T>
std::uintptr_t addressOf(const T* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

TEST(VelmRef, OverAlignedSamplesGetMemoryOfTheirAlignment)
{
    struct Case {
        const char* what;
        std::function<Placed()> place;
        Wide expected;
    };
    const Case cases[] = {
        {"iPre's node, holding the previous sample",
         [] {
             const auto start = velm::iPre(Wide{1.0}).sfTF(Wide{2.0});
             const SFNodePtr<Wide, Wide> node = start.node.get();
             return Placed{addressOf(node.get()), node->sfTFStep(0.1, Wide{3.0}).output.get()};
         },
         Wide{2.0}},
        {"iPre's node stepped in place",
         [] {
             const auto start = velm::iPre(Wide{1.0}).sfTF(Wide{2.0});
             const auto next = velm::stepHandedOver(start.node.get(), 0.1, Wide{3.0});
             const SFNodePtr<Wide, Wide> node = next.node.get();
             return Placed{addressOf(node.get()), node->sfTFStep(0.1, Wide{4.0}).output.get()};
         },
         Wide{3.0}},
        {"a constant node",
         [] {
             const SFNodePtr<int, Wide> node = velm::sfConst<int>(Wide{4.0});
             return Placed{addressOf(node.get()), velm::sfCVal(node).get()};
         },
         Wide{4.0}},
        {"a deferred value, computed when read",
         [] {
             const auto cell = Cell<Wide>::lazy([] { return Wide{5.0}; });
             return Placed{addressOf(&cell.get()), cell.get()};
         },
         Wide{5.0}},
        {"a pair kept whole in one block",
         [] {
             const auto pair = velm::readySample<std::pair<Wide, std::string>>({Wide{6.0}, "kept whole"});
             return Placed{addressOf(&pair.first.get()), pair.first.get()};
         },
         Wide{6.0}},
        {"a shared value",
         [] {
             const auto shared = velm::makeShared<Wide>(Wide{7.0});
             return Placed{addressOf(&*shared), *shared};
         },
         Wide{7.0}},
    };
    for (const Case& c : cases) {
        const Placed placed = c.place();
        EXPECT_EQ(placed.address % alignof(Wide), 0u) << c.what;
        EXPECT_EQ(placed.value, c.expected) << c.what;
    }
}

// True when handles to node leave its count alone.
template <class A, class B>
bool neverCounted(const SFNodePtr<A, B>& node)
{
    const std::size_t before = node->refCount();
    const std::vector<SFNodePtr<A, B>> copies(3, node);
    (void)node->sfTFStep(0.1, A{});  // returns a new handle to itself
    return node->refCount() == before;
}

// A process-wide value as the library keeps them, made while another one is made.
const SFNodePtr<int, int>& inner()
{
    static const SFNodePtr<int, int>& shared = velm::processWide([] { return velm::sfConst<int>(1); });
    return shared;
}

TEST(VelmRef, ProcessWideValuesAreNeverCounted)
{
    EXPECT_TRUE(neverCounted(velm::identity<int>().sfTF(1).node.get())) << "identity";
    EXPECT_TRUE(neverCounted(velm::sfNever<int, int>())) << "sfNever";

    // Every object made while the value is made is left uncounted, also after a nested one.
    static const auto& outer = velm::processWide([] { return std::pair(inner(), velm::sfConst<int>(2)); });
    EXPECT_TRUE(neverCounted(outer.first)) << "the inner value";
    EXPECT_TRUE(neverCounted(outer.second)) << "the outer value, made after the inner one";

    // A part that a make drops is never freed; it stays listed, so that the leak checker of
    // the sanitizer build finds it reachable when the program ends.
    static const bool& made = velm::processWide([] { return velm::sfConst<int>(4).get() != nullptr; });
    EXPECT_TRUE(made);

    // Objects made afterwards are counted again, also after a make that stopped.
    EXPECT_THROW(velm::processWide([]() -> int { throw std::runtime_error("no value"); }), std::runtime_error);
    const SFNodePtr<int, int> counted = velm::sfConst<int>(3);
    EXPECT_FALSE(neverCounted(counted));
    EXPECT_EQ(counted->refCount(), 1u);
}

// Resident memory of this process, bytes.
std::size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

constexpr std::size_t megabyte = std::size_t{1} << 20;

// Started networks on their way from one thread to another, at most `capacity` at a time.
// An empty node ends the run.
class HandOver {
public:
    void put(SFNodePtr<double, double> node)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return waiting_.size() < capacity; });
        waiting_.push_back(std::move(node));
        changed_.notify_all();
    }

    SFNodePtr<double, double> take()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !waiting_.empty(); });
        SFNodePtr<double, double> node = std::move(waiting_.front());
        waiting_.pop_front();
        changed_.notify_all();
        return node;
    }

private:
    static constexpr std::size_t capacity = 16;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<SFNodePtr<double, double>> waiting_;
};

// Ten delays in a chain beside one more delay, summed: started at 1 and stepped at 2, 3, 4,
// it gives 0 (the chain's 0 and the delay's 0), then 1, 2, 3 (the delay's previous input).
SF<double, double> handedNetwork()
{
    SF<double, double> chain = velm::iPre(0.0);
    for (int n = 1; n < 10; ++n)
        chain = velm::andThen(chain, velm::iPre(0.0));
    return velm::andThen(velm::fanout(chain, velm::iPre(0.0)),
                         velm::arr([](const std::pair<double, double>& p) { return p.first + p.second; }));
}

// A builder thread (this one) makes and starts networks and hands each to a worker thread,
// which steps it three times and drops it: the nodes are made on one thread and freed on
// the other, and memory stays flat. Under the sanitizers freed memory is held back on
// purpose (to catch uses after free), so there only the outputs are checked, on fewer
// networks.
TEST(VelmRef, NetworksHandedToAnotherThreadRunInFlatMemory)
{
    constexpr int networks = VELM_SANITIZED ? 10000 : 100000;
    constexpr int warmUp = networks / 10;

    HandOver handOver;
    int wrongOutputs = 0;
    std::thread worker([&] {
        while (SFNodePtr<double, double> node = handOver.take()) {
            StepResult<double, double> r = velm::stepHandedOver(std::move(node), 0.1, 2.0);
            r = velm::stepHandedOver(std::move(r.node).take(), 0.1, 3.0);
            r = velm::stepHandedOver(std::move(r.node).take(), 0.1, 4.0);
            wrongOutputs += r.output.get() != 3.0;
        }
    });
    std::size_t afterWarmUp = 0;
    for (int n = 0; n < networks; ++n) {
        if (n == warmUp)
            afterWarmUp = residentBytes();
        StepResult<double, double> start = handedNetwork().sfTF(1.0);
        EXPECT_EQ(start.output.get(), 0.0);
        handOver.put(std::move(start.node).take());
    }
    handOver.put(nullptr);
    worker.join();

    EXPECT_EQ(wrongOutputs, 0);
    // Kept memory shows as about 1.5 kB per network, over 100 MB in all.
    if (!VELM_SANITIZED) {
        EXPECT_LT(residentBytes(), afterWarmUp + 4 * megabyte);
    }
}

// Makes and drops objects of `Bytes` bytes (a count and a table pointer of 16 bytes among
// them), twice as many as the list of their size keeps.
template <std::size_t Bytes>
void fillList()
{
    using Filler = std::array<unsigned char, Bytes - 16>;
    std::vector<velm::Shared<Filler>> objects;
    for (std::size_t n = 0; n < 2 * velm::BlockPool::listedPerSize / Bytes; ++n)
        objects.push_back(velm::makeShared<Filler>());
}

// Threads one after another, each filling the lists of three sizes and then ending: the
// lists of a thread that ends go back to the allocator, so memory stays flat. (Sized down
// and unchecked under the sanitizers, which hold freed memory back.)
TEST(VelmRef, ThreadsThatEndGiveTheirBlocksBack)
{
    constexpr int threads = VELM_SANITIZED ? 4 : 100;
    const auto fillListsAndEnd = [] {
        std::thread([] {
            fillList<128>();
            fillList<256>();
            fillList<512>();
        }).join();
    };

    fillListsAndEnd();
    const std::size_t before = residentBytes();
    for (int n = 0; n < threads; ++n)
        fillListsAndEnd();
    // Lists kept after their threads end would add over a third of a megabyte per thread.
    if (!VELM_SANITIZED) {
        EXPECT_LT(residentBytes(), before + 8 * megabyte);
    }
}

// A thread's lists go back when the thread ends, but its thread_local objects made before
// them end later and may still make objects (say, a node handed to another thread). Their
// blocks have the size of their class: another thread may free one into its list, and the
// next object of that class to take it must fit.
struct LateMaker {
    bool armed = false;
    ~LateMaker()
    {
        if (armed)
            lateBlock = velm::BlockPool::allocate(40);  // of the class of 48 bytes
    }
    static inline void* lateBlock = nullptr;
};

TEST(VelmRef, ObjectsMadeAfterTheirThreadsListsWentBackFitTheirClass)
{
    if (!VELM_BLOCK_POOL)
        GTEST_SKIP() << "sanitizer builds take every block from malloc";
    std::thread([] {
        thread_local LateMaker maker;  // made before the lists' keeper, so it ends after it
        maker.armed = true;
        velm::BlockPool::deallocate(velm::BlockPool::allocate(40), 40);
    }).join();
    void* const block = LateMaker::lateBlock;
    ASSERT_NE(block, nullptr);
    EXPECT_GE(malloc_usable_size(block), 48U);
    // Freed here it joins this thread's list, and the next block of 48 bytes is that one.
    velm::BlockPool::deallocate(block, 40);
    void* const reused = velm::BlockPool::allocate(48);
    EXPECT_EQ(reused, block);
    std::memset(reused, 0xA5, 48);
    velm::BlockPool::deallocate(reused, 48);
}

} // namespace
