/*
 * Tests an identity list, in which each entry gets an integer key from the counter ilNextKey, and
 * the newest insertion stands first. Deleting an entry leaves the counter where it is, so a
 * deleted key is never handed out again. Mappings and filters keep each entry's key, the list
 * order and the counter. First-hit searches stop calling their function at the first match, while
 * all-hit searches return matches in list order. An insertion that would need a key past the ILKey
 * maximum fails with "No key left."
 */
#include "KvIdentityList.h"
#include "FailureMessage.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using kv::IL;
using kv::ILKey;
using Keys = std::vector<ILKey>;
using Strings = std::vector<std::string>;

using testsupport::messageOf;

// "a", "b", "c" inserted one by one into the empty list.
IL<std::string> grownByInsertions()
{
    // insertIL_ returns only the grown list, while insertIL returns a pair of the new key and the
    // list, so this loop can reassign il directly.
    IL<std::string> il = kv::emptyIL<std::string>();
    for (const char* s : {"a", "b", "c"})
        il = kv::insertIL_(std::string(s), il);
    return il;  // keys 2, 1, 0 holding "c", "b", "a"
}

TEST(KvIdentityList, EmptyListHasNoEntriesAndHandsOutKeyZero)
{
    const IL<int> il = kv::emptyIL<int>();
    EXPECT_EQ(il.ilNextKey, 0);
    EXPECT_TRUE(kv::ilKeys(il).empty());
    EXPECT_TRUE(kv::ilElems(il).empty());
    // Key 0 is absent here even though it is the next key to be handed out, so lookup depends on
    // the entries and not on the counter.
    EXPECT_FALSE(kv::lookupIL(0, il).has_value());
    EXPECT_EQ(kv::insertIL(7, il).first, 0);
}

TEST(KvIdentityList, InsertionsPutTheNewestEntryFirstAndLeaveTheirArgumentAlone)
{
    const IL<std::string> il0 = kv::emptyIL<std::string>();
    // il1 is checked again after il2 is built, which shows that insertIL returns a new list and
    // leaves its argument unchanged.
    const auto [k0, il1] = kv::insertIL(std::string("a"), il0);
    const auto [k1, il2] = kv::insertIL(std::string("b"), il1);
    EXPECT_EQ(k0, 0);
    EXPECT_EQ(k1, 1);
    EXPECT_EQ(il2.ilNextKey, 2);
    EXPECT_EQ(kv::ilKeys(il2), (Keys{1, 0}));
    EXPECT_EQ(kv::ilElems(il2), (Strings{"b", "a"}));
    EXPECT_EQ(kv::ilKeys(il1), (Keys{0}));
    EXPECT_EQ(il1.ilNextKey, 1);
}

TEST(KvIdentityList, ListToILGivesAscendingKeysAndInsertionsContinueAfterThem)
{
    // listToIL numbers the elements 0..n-1 in list order, so its keys ascend, unlike keys from
    // repeated insertion, which descend.
    const IL<std::string> il = kv::listToIL(Strings{"x", "y", "z"});
    EXPECT_EQ(il.ilNextKey, 3);
    EXPECT_EQ(kv::ilKeys(il), (Keys{0, 1, 2}));
    EXPECT_EQ(kv::ilElems(il), (Strings{"x", "y", "z"}));

    const auto [k, grown] = kv::insertIL(std::string("w"), il);
    EXPECT_EQ(k, 3);
    EXPECT_EQ(kv::ilKeys(grown), (Keys{3, 0, 1, 2}));

    // An empty input gives next key 0, the same as emptyIL.
    const IL<std::string> none = kv::listToIL(Strings{});
    EXPECT_EQ(none.ilNextKey, 0);
    EXPECT_TRUE(none.ilAssocs.empty());
}

TEST(KvIdentityList, DeleteRemovesTheKeyWhereverItStandsAndKeepsTheNextKey)
{
    const IL<std::string> descending = grownByInsertions();                              // 2, 1, 0
    const IL<std::string> ascending = kv::listToIL(Strings{"x", "y", "z"});               // 0, 1, 2
    const IL<std::string> mixed = kv::insertIL_(std::string("w"), ascending);             // 3, 0, 1, 2
    // The il member is a reference to the three lists above, which outlive the loop over cases.
    const struct {
        const char* what;
        const IL<std::string>& il;
        ILKey key;
        Keys keys;
        Strings elems;
    } cases[] = {
        {"newest of descending keys", descending, 2, {1, 0}, {"b", "a"}},
        {"middle of descending keys", descending, 1, {2, 0}, {"c", "a"}},
        {"oldest of descending keys", descending, 0, {2, 1}, {"c", "b"}},
        {"absent key", descending, 5, {2, 1, 0}, {"c", "b", "a"}},
        {"first of ascending keys", ascending, 0, {1, 2}, {"y", "z"}},
        // A walk that stopped at the first smaller key would keep these.
        {"last of ascending keys", ascending, 2, {0, 1}, {"x", "y"}},
        {"middle of ascending keys", ascending, 1, {0, 2}, {"x", "z"}},
        {"behind an inserted entry", mixed, 1, {3, 0, 2}, {"w", "x", "z"}},
    };
    for (const auto& c : cases) {
        const IL<std::string> got = kv::deleteIL(c.key, c.il);
        EXPECT_EQ(kv::ilKeys(got), c.keys) << c.what;
        EXPECT_EQ(kv::ilElems(got), c.elems) << c.what;
        // The counter stays the same even when the key is absent or is the newest one.
        EXPECT_EQ(got.ilNextKey, c.il.ilNextKey) << c.what;
    }
}

TEST(KvIdentityList, ADeletedKeyIsNeverHandedOutAgain)
{
    // Key 2 was the newest key, and next key stays 3, so the new entry gets key 3 and not the
    // freed key 2.
    const IL<std::string> il = kv::deleteIL(2, grownByInsertions());
    const auto [k, grown] = kv::insertIL(std::string("d"), il);
    EXPECT_EQ(k, 3);
    EXPECT_EQ(kv::ilKeys(grown), (Keys{3, 1, 0}));
}

TEST(KvIdentityList, MappingsAndFiltersKeepKeysOrderAndNextKey)
{
    // Next key 4 with key 3 already deleted, so a mapping that recounted keys would show.
    const IL<int> il = kv::deleteIL(3, kv::insertIL_(40, kv::listToIL(std::vector<int>{10, 11, 12})));
    // listToIL gives keys 0..2 with next key 3, inserting 40 takes key 3 and moves the counter to
    // 4, and deleting key 3 leaves keys 0..2 with next key still 4.
    ASSERT_EQ(kv::ilKeys(il), (Keys{0, 1, 2}));
    ASSERT_EQ(il.ilNextKey, 4);

    const IL<std::string> mapped = kv::mapIL([](ILKey k, int e) { return std::to_string(k) + ":" + std::to_string(e); }, il);
    EXPECT_EQ(kv::ilElems(mapped), (Strings{"0:10", "1:11", "2:12"}));
    EXPECT_EQ(kv::ilKeys(mapped), (Keys{0, 1, 2}));
    EXPECT_EQ(mapped.ilNextKey, 4);

    // mapElemsIL passes only the element, so 10, 11 and 12 become 5.0, 5.5 and 6.0 under the same
    // keys.
    const IL<double> halves = kv::mapElemsIL([](int e) { return e / 2.0; }, il);
    EXPECT_EQ(kv::ilElems(halves), (std::vector<double>{5.0, 5.5, 6.0}));
    EXPECT_EQ(halves.ilNextKey, 4);

    // Of 10, 11 and 12, only 11 is odd, so key 1 is the only key left.
    const IL<int> odd = kv::filterIL([](ILKey, int e) { return e % 2 == 1; }, il);
    EXPECT_EQ(kv::ilKeys(odd), (Keys{1}));
    EXPECT_EQ(odd.ilNextKey, 4);

    const IL<std::string> skipOne = kv::mapFilterIL(
        [](ILKey k, int e) { return k == 1 ? std::nullopt : std::optional<std::string>(std::to_string(e)); }, il);
    EXPECT_EQ(kv::ilKeys(skipOne), (Keys{0, 2}));
    EXPECT_EQ(kv::ilElems(skipOne), (Strings{"10", "12"}));
    EXPECT_EQ(skipOne.ilNextKey, 4);
}

TEST(KvIdentityList, FirstHitSearchesStopThereAndAllHitSearchesKeepListOrder)
{
    const IL<int> il = kv::listToIL(std::vector<int>{5, 8, 6, 9});
    // calls counts predicate invocations: 5 fails and 8 matches, so a search that stops at the
    // first hit makes exactly 2 calls.
    int calls = 0;
    const auto even = [&calls](ILKey, int e) {
        ++calls;
        return e % 2 == 0;
    };
    EXPECT_EQ(kv::findIL(even, il), std::optional<int>(8));
    EXPECT_EQ(calls, 2);

    calls = 0;
    const auto keyOfEven = [&calls](ILKey k, int e) {
        ++calls;
        return e % 2 == 0 ? std::optional<ILKey>(k) : std::nullopt;
    };
    EXPECT_EQ(kv::mapFindIL(keyOfEven, il), std::optional<ILKey>(1));
    EXPECT_EQ(calls, 2);

    EXPECT_EQ(kv::lookupIL(2, il), std::optional<int>(6));
    EXPECT_FALSE(kv::lookupIL(4, il).has_value());
    EXPECT_FALSE(kv::findIL([](ILKey, int e) { return e > 100; }, il).has_value());
    EXPECT_FALSE(kv::mapFindIL([](ILKey, int) { return std::optional<int>(); }, il).has_value());

    // The same predicates, run over every entry, give the elements 8 then 6 and the keys 1 then 2,
    // matching list order.
    EXPECT_EQ(kv::findAllIL(even, il), (std::vector<int>{8, 6}));
    EXPECT_EQ(kv::mapFindAllIL(keyOfEven, il), (Keys{1, 2}));
}

TEST(KvIdentityList, RunningOutOfKeysStopsInsteadOfReusingOne)
{
    // The list is built directly with the counter at the ILKey maximum and no entries, since no
    // key is left to hand out.
    const IL<int> full{std::numeric_limits<ILKey>::max(), {}};
    // Both insertion forms report under the name insertIL.
    EXPECT_EQ(messageOf([&] { (void)kv::insertIL(1, full); }), "KvIdentityList.insertIL: No key left.");
    EXPECT_EQ(messageOf([&] { (void)kv::insertIL_(1, full); }), "KvIdentityList.insertIL: No key left.");
    // One key below the end still works and hands out the last key.
    const IL<int> almost{std::numeric_limits<ILKey>::max() - 1, {}};
    EXPECT_EQ(kv::insertIL(1, almost).first, std::numeric_limits<ILKey>::max() - 1);
    // listToIL of more elements than keys (too large to build in a test).
    const std::size_t tooMany = static_cast<std::size_t>(std::numeric_limits<ILKey>::max()) + 1;
    EXPECT_EQ(messageOf([&] { (void)kv::detail::keyCount(tooMany, "listToIL"); }),
              "KvIdentityList.listToIL: No key left.");
    // keyCount is called directly. One element fewer than the limit returns the maximum itself,
    // which then serves as the next key.
    EXPECT_EQ(kv::detail::keyCount(tooMany - 1, "listToIL"), std::numeric_limits<ILKey>::max());
}

} // namespace
