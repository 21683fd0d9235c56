// VelmListSwitches: parallel composition and parallel switches over lists, where the i-th
// signal function of a list runs on the i-th sample of an input list.
//
//   safeZip(name, xs, ys)   the pairs (x_i, y_i), one per element of ys; an x_i missing
//                           from a too-short xs is an error value
//   parZ(sfs)               par over the list sfs, member i on input element i
//   pSwitchZ(sfs, e, k)     pSwitch over the list with that routing; dpSwitchZ delayed
//   rpSwitchZ(sfs)          rpSwitch over the list, routed from the input list (the first
//                           component of its input); drpSwitchZ delayed
//
// All timing and switching is that of par, pSwitch, dpSwitch, rpSwitch and drpSwitch
// (VelmParallel.h); these only fix the routing. The input list travels as one cell: it is
// read when a member's input is read, not when the members are routed, and a member past
// the end of the input list receives an error value that stops the program with
// "VelmUtilities.<operation>: Input list too short." only if that input is read (a
// constant member never reads it). Extra input elements are ignored. Like every parallel
// composition, the output is one cell holding the whole list of member outputs, so reading
// it reads every member's output.
#pragma once

#include "VelmEvent.h"
#include "VelmParallel.h"
#include "VelmSF.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace velm {

// The pairs (x_i, y_i), one per element of ys in its order. When xs is shorter than ys,
// each missing x_i is an error value that stops the program with
// "VelmUtilities.<name>: Input list too short." when read. xs is read (as a whole) only
// when some x_i is read.
template <class X, class Y>
std::vector<std::pair<Sample<X>, Y>> safeZip(std::string_view name, const Cell<std::vector<X>>& xs,
                                             const std::vector<Y>& ys);

// safeZip of a list of plain values.
template <class X, class Y>
std::vector<std::pair<Sample<X>, Y>> safeZip(std::string_view name, const std::vector<X>& xs,
                                             const std::vector<Y>& ys);

// The signal functions of sfs side by side, the i-th on the i-th input element.
template <class A, class B>
SF<std::vector<A>, std::vector<B>> parZ(const std::vector<SF<A, B>>& sfs);

// parZ until the detector e, fed (input list, output list), fires; then k(members, payload)
// from that very sample on (see pSwitch). k: (const std::vector<SF<A, B>>&, const C&) ->
// SF<std::vector<A>, std::vector<B>>.
template <class A, class B, class C, class K>
SF<std::vector<A>, std::vector<B>> pSwitchZ(const std::vector<SF<A, B>>& sfs,
                                            const SF<std::pair<std::vector<A>, std::vector<B>>, Event<C>>& e, K k);

// pSwitchZ with the replacement shown from the sample after the event.
template <class A, class B, class C, class K>
SF<std::vector<A>, std::vector<B>> dpSwitchZ(const std::vector<SF<A, B>>& sfs,
                                             const SF<std::pair<std::vector<A>, std::vector<B>>, Event<C>>& e, K k);

// The input of rpSwitchZ and drpSwitchZ: the input list, and perhaps a change of the list
// of signal functions.
template <class A, class B>
using RPSwitchZInput = RPSwitchInput<std::vector<A>, std::vector<SF<A, B>>>;

// parZ whose list of signal functions is changed by each event of the input's second
// component, at the event's own sample (see rpSwitch).
template <class A, class B>
SF<RPSwitchZInput<A, B>, std::vector<B>> rpSwitchZ(const std::vector<SF<A, B>>& sfs);

// rpSwitchZ with each changed list shown from the sample after its event.
template <class A, class B>
SF<RPSwitchZInput<A, B>, std::vector<B>> drpSwitchZ(const std::vector<SF<A, B>>& sfs);

// ---------------------------------------------------------------------------------------
// Details

namespace detail {

// Stops the program for a missing input element of the list operation `name`.
[[noreturn]] inline void inputListTooShort(std::string_view name)
{
    usrErr("VelmUtilities", name, "Input list too short.");
}

// The routing function of the list operations: safeZip under the operation's name.
struct ZipRoute {
    std::string name;

    template <class X, class Members>
    auto operator()(const Cell<std::vector<X>>& xs, const Members& members) const
    {
        return safeZip(name, xs, members);
    }
};

} // namespace detail

// ---------------------------------------------------------------------------------------
// Definitions

template <class X, class Y>
std::vector<std::pair<Sample<X>, Y>> safeZip(std::string_view name, const Cell<std::vector<X>>& xs,
                                             const std::vector<Y>& ys)
{
    std::vector<std::pair<Sample<X>, Y>> pairs;
    pairs.reserve(ys.size());
    if (xs.isReady()) {
        const std::vector<X>& values = xs.get();
        // Elements that are not plain bytes are read in place where the list lives in a
        // shared object, so that copies of an element's sample are known to hold that very
        // element (see identifiedSample): a parallel switch's resumed members take again
        // the steps they have just taken on them.
        const Ref<const RefCounted> owner = std::is_trivially_copyable_v<X> ? nullptr : xs.valueOwner();
        const auto element = [&](std::size_t i) {
            return owner ? detail::viewsOf<X>(values[i], owner) : readySample<X>(values[i]);
        };
        for (std::size_t i = 0; i < ys.size(); ++i) {
            if (i < values.size())
                pairs.emplace_back(element(i), ys[i]);
            else
                pairs.emplace_back(computeSample<X>([name]() -> X { detail::inputListTooShort(name); }), ys[i]);
        }
        return pairs;
    }
    // A list still pending (or an error value): each element reads it when it is read.
    for (std::size_t i = 0; i < ys.size(); ++i) {
        auto element = [xs, i, name = std::string(name)]() -> X {
            const std::vector<X>& values = xs.get();
            if (i >= values.size())
                detail::inputListTooShort(name);
            return values[i];
        };
        pairs.emplace_back(deferSample<X>(std::move(element)), ys[i]);
    }
    return pairs;
}

template <class X, class Y>
std::vector<std::pair<Sample<X>, Y>> safeZip(std::string_view name, const std::vector<X>& xs,
                                             const std::vector<Y>& ys)
{
    return safeZip(name, Cell<std::vector<X>>(xs), ys);
}

template <class A, class B>
SF<std::vector<A>, std::vector<B>> parZ(const std::vector<SF<A, B>>& sfs)
{
    return par<std::vector<A>>(detail::ZipRoute{"parZ"}, sfs);
}

template <class A, class B, class C, class K>
SF<std::vector<A>, std::vector<B>> pSwitchZ(const std::vector<SF<A, B>>& sfs,
                                            const SF<std::pair<std::vector<A>, std::vector<B>>, Event<C>>& e, K k)
{
    return pSwitch(detail::ZipRoute{"pSwitchZ"}, sfs, e, std::move(k));
}

template <class A, class B, class C, class K>
SF<std::vector<A>, std::vector<B>> dpSwitchZ(const std::vector<SF<A, B>>& sfs,
                                             const SF<std::pair<std::vector<A>, std::vector<B>>, Event<C>>& e, K k)
{
    return dpSwitch(detail::ZipRoute{"dpSwitchZ"}, sfs, e, std::move(k));
}

template <class A, class B>
SF<RPSwitchZInput<A, B>, std::vector<B>> rpSwitchZ(const std::vector<SF<A, B>>& sfs)
{
    return rpSwitch<std::vector<A>>(detail::ZipRoute{"rpSwitchZ"}, sfs);
}

template <class A, class B>
SF<RPSwitchZInput<A, B>, std::vector<B>> drpSwitchZ(const std::vector<SF<A, B>>& sfs)
{
    return drpSwitch<std::vector<A>>(detail::ZipRoute{"drpSwitchZ"}, sfs);
}

} // namespace velm
