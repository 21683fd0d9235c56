// Handles and their objects: memory for over-aligned samples, and the process-wide values
// that are never counted.
#include "Velm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using velm::Cell;
using velm::Sample;
using velm::SFNodePtr;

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

} // namespace
