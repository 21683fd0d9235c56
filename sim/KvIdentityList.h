// KvIdentityList: the keyed collection of the world simulation.
//
// An `IL<E>` holds elements under integer keys handed out by a growing counter. Every
// robot and ball of a world has a key that identifies it for the whole run: the world
// lists the robot objects and the ball objects of each sample in ILs under these keys,
// so that each finds its own object among them. An IL is a value: every operation
// returns a new IL and leaves its argument alone.
//
//   emptyIL, insertIL, insertIL_, listToIL          making
//   ilKeys, ilElems, lookupIL, findIL, mapFindIL,
//   findAllIL, mapFindAllIL                         reading
//   deleteIL, mapIL, mapElemsIL, filterIL,
//   mapFilterIL                                     changing
//
// Invariants: the keys of `ilAssocs` are distinct and below `ilNextKey`; a key once handed
// out is never handed out again by the IL or its descendants. List order matters: every
// operation walks the entries from the front. `listToIL` gives ascending keys 0..n-1;
// insertions put the new entry in front, so an IL grown by insertions alone lists its
// newest entry first.
//
// Functions and predicates "on pairs" are called as f(key, element).
#pragma once

#include "OrvekDiagnostics.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace kv {

// The key of an entry.
using ILKey = std::int32_t;

template <class E>
struct IL {
    ILKey ilNextKey = 0;                          // the key the next insertion hands out
    std::vector<std::pair<ILKey, E>> ilAssocs;    // the entries, in list order
};

namespace detail {

// The key after k; stops when the key range is used up, since wrapping round would hand
// out a key again (and overflow a signed integer).
inline ILKey keyAfter(ILKey k, const char* function)
{
    if (k == std::numeric_limits<ILKey>::max())
        orvek::usrErr("KvIdentityList", function, "No key left.");
    return k + 1;
}

// The number of keys for n elements; stops when n keys do not fit the key type.
inline ILKey keyCount(std::size_t n, const char* function)
{
    if (n > static_cast<std::size_t>(std::numeric_limits<ILKey>::max()))
        orvek::usrErr("KvIdentityList", function, "No key left.");
    return static_cast<ILKey>(n);
}

template <class F, class... Args>
using OptionalValue = typename std::remove_cvref_t<std::invoke_result_t<F&, Args...>>::value_type;

} // namespace detail

// No entries; the first key handed out is 0.
template <class E>
IL<E> emptyIL()
{
    return {};
}

// (k, il') where k is il's next key and il' has (k, a) in front of il's entries.
// Stops with "KvIdentityList.insertIL: No key left." when every key has been handed out.
template <class E>
std::pair<ILKey, IL<E>> insertIL(E a, const IL<E>& il)
{
    const ILKey k = il.ilNextKey;
    IL<E> result{detail::keyAfter(k, "insertIL"), {}};
    result.ilAssocs.reserve(il.ilAssocs.size() + 1);
    result.ilAssocs.emplace_back(k, std::move(a));
    result.ilAssocs.insert(result.ilAssocs.end(), il.ilAssocs.begin(), il.ilAssocs.end());
    return {k, std::move(result)};
}

// The IL of `insertIL` alone.
template <class E>
IL<E> insertIL_(E a, const IL<E>& il)
{
    return insertIL(std::move(a), il).second;
}

// The elements under keys 0, 1, ..., n-1 in list order; next key n.
template <class E>
IL<E> listToIL(std::vector<E> xs)
{
    IL<E> result{detail::keyCount(xs.size(), "listToIL"), {}};
    result.ilAssocs.reserve(xs.size());
    ILKey k = 0;
    for (E& x : xs)
        result.ilAssocs.emplace_back(k++, std::move(x));
    return result;
}

// The keys, in list order.
template <class E>
std::vector<ILKey> ilKeys(const IL<E>& il)
{
    std::vector<ILKey> keys;
    keys.reserve(il.ilAssocs.size());
    for (const auto& entry : il.ilAssocs)
        keys.push_back(entry.first);
    return keys;
}

// The elements, in list order.
template <class E>
std::vector<E> ilElems(const IL<E>& il)
{
    std::vector<E> elems;
    elems.reserve(il.ilAssocs.size());
    for (const auto& entry : il.ilAssocs)
        elems.push_back(entry.second);
    return elems;
}

// il without the (first) entry of key k, wherever it stands in the list; the next key is
// kept. Without such an entry, il's entries unchanged.
template <class E>
IL<E> deleteIL(ILKey k, const IL<E>& il)
{
    IL<E> result = il;
    const auto hit = std::find_if(result.ilAssocs.begin(), result.ilAssocs.end(),
                                  [k](const auto& entry) { return entry.first == k; });
    if (hit != result.ilAssocs.end())
        result.ilAssocs.erase(hit);
    return result;
}

// Each element e under key k replaced by f(k, e); keys, order and next key kept.
template <class E, class F>
auto mapIL(F f, const IL<E>& il)
{
    using B = std::invoke_result_t<F&, ILKey, const E&>;
    IL<B> result{il.ilNextKey, {}};
    result.ilAssocs.reserve(il.ilAssocs.size());
    for (const auto& [k, e] : il.ilAssocs)
        result.ilAssocs.emplace_back(k, f(k, e));
    return result;
}

// Each element e replaced by g(e); keys, order and next key kept.
template <class E, class G>
auto mapElemsIL(G g, const IL<E>& il)
{
    using B = std::invoke_result_t<G&, const E&>;
    IL<B> result{il.ilNextKey, {}};
    result.ilAssocs.reserve(il.ilAssocs.size());
    for (const auto& [k, e] : il.ilAssocs)
        result.ilAssocs.emplace_back(k, g(e));
    return result;
}

// The entries (k, e) with p(k, e), in order and under their keys; next key kept.
template <class E, class P>
IL<E> filterIL(P p, const IL<E>& il)
{
    IL<E> result{il.ilNextKey, {}};
    for (const auto& [k, e] : il.ilAssocs)
        if (p(k, e))
            result.ilAssocs.emplace_back(k, e);
    return result;
}

// (k, b) for each entry (k, e) whose f(k, e) gives a value b (an std::optional); entries
// where f gives nothing are dropped; next key kept.
template <class E, class F>
auto mapFilterIL(F f, const IL<E>& il)
{
    using B = detail::OptionalValue<F, ILKey, const E&>;
    IL<B> result{il.ilNextKey, {}};
    for (const auto& [k, e] : il.ilAssocs)
        if (std::optional<B> b = f(k, e))
            result.ilAssocs.emplace_back(k, std::move(*b));
    return result;
}

// The element of the first entry whose key is k, or nothing.
template <class E>
std::optional<E> lookupIL(ILKey k, const IL<E>& il)
{
    for (const auto& entry : il.ilAssocs)
        if (entry.first == k)
            return entry.second;
    return std::nullopt;
}

// The element of the first entry (k, e) with p(k, e), or nothing; later entries are not
// looked at.
template <class E, class P>
std::optional<E> findIL(P p, const IL<E>& il)
{
    for (const auto& [k, e] : il.ilAssocs)
        if (p(k, e))
            return e;
    return std::nullopt;
}

// The first value that f(k, e) gives, walking the entries in order, or nothing; later
// entries are not looked at.
template <class E, class F>
auto mapFindIL(F f, const IL<E>& il)
{
    using B = detail::OptionalValue<F, ILKey, const E&>;
    for (const auto& [k, e] : il.ilAssocs)
        if (std::optional<B> b = f(k, e))
            return b;
    return std::optional<B>();
}

// The elements of all entries (k, e) with p(k, e), in list order.
template <class E, class P>
std::vector<E> findAllIL(P p, const IL<E>& il)
{
    std::vector<E> found;
    for (const auto& [k, e] : il.ilAssocs)
        if (p(k, e))
            found.push_back(e);
    return found;
}

// All values that f(k, e) gives, in list order.
template <class E, class F>
auto mapFindAllIL(F f, const IL<E>& il)
{
    using B = detail::OptionalValue<F, ILKey, const E&>;
    std::vector<B> found;
    for (const auto& [k, e] : il.ilAssocs)
        if (std::optional<B> b = f(k, e))
            found.push_back(std::move(*b));
    return found;
}

} // namespace kv
