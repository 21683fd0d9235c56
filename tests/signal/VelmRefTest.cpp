// Handles and their objects: the process-wide values that are never counted.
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

    // Objects made afterwards are counted again, also after a make that stopped.
    EXPECT_THROW(velm::processWide([]() -> int { throw std::runtime_error("no value"); }), std::runtime_error);
    const SFNodePtr<int, int> counted = velm::sfConst<int>(3);
    EXPECT_FALSE(neverCounted(counted));
    EXPECT_EQ(counted->refCount(), 1u);
}

} // namespace
