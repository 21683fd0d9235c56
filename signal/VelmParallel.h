// VelmParallel: a whole collection of signal functions run side by side as one, and
// switches over such collections.
//
//   par<A>(rf, sfs)            every member steps on the input the routing function rf
//                              gives it; the output is the collection of their outputs
//   parB(sfs)                  par with every member on the same input (`broadcast`)
//   parAux<A>(rf, nodes)       the node of par, over running members
//   pSwitch(rf, sfs, e, k)     par until the detector e, fed (input, outputs), fires; then
//                              k(members suspended, payload) from that very sample on;
//                              dpSwitch from the next sample on; pSwitchB, dpSwitchB
//                              broadcast
//   rpSwitch<A>(rf, sfs)       input (a, event of a collection change): each change is
//                              applied once, at its own sample, to the running members
//                              (kept members run on without a seam); drpSwitch shows the
//                              changed collection from the next sample on; rpSwitchB,
//                              drpSwitchB broadcast
//   suspendCollection(ns, dt)  suspendSF applied to every member
//
// Collections. The operations work over any collection kind with an element map: a
// container type for which `CollectionTraits` gives the member type and `map(f, c)`, the
// collection of f applied to every member of c, in order and in the same places. The
// library does nothing else with a collection. std::vector is a collection kind here;
// another kind plugs in with a specialisation, for example a keyed list of one's own with
// a map of its elements that keeps their keys:
//
//   template <class E>
//   struct velm::CollectionTraits<Keyed<E>> {
//       using Element = E;
//       template <class F>
//       static auto map(F&& f, const Keyed<E>& list) { return mapElements(std::forward<F>(f), list); }
//   };
//
// Members are `SF<B, C>` before the first sample and `SFNodePtr<B, C>` afterwards; all
// derived collections (nodes, outputs) are of the members' collection kind.
//
// Routing. A routing function rf(a, members) receives the input sample of the whole
// (`const Sample<A>&`, unread: inside a loop it may still be pending) and the collection
// of members, and returns the collection of pairs (member input sample, member), each
// member placed unopened. It is called with SFs at the first sample and with nodes
// afterwards, so it is a generic lambda or a function object with a template call
// operator. The collection that runs on is the routed one: leaving out, repeating or
// reordering members changes it from then on. `broadcast` pairs every member with the
// same input.
//
// Members stepped once. When a parallel switch's event comes, the members' steps of that
// sample are kept while the replacement starts: a suspended member (or, at the first
// sample, a member itself) started on the same input takes its kept result instead of
// stepping again (see "Steps taken once" in VelmSwitches.h). To know its input again
// whatever its type, a parallel switch routes the input of the whole identified, and the
// replacement starts on that very sample: a member input that the routing passes on
// unchanged (broadcast, a component of a pair, an element of a list routed by the list
// switches) is recognised in every copy. A member input that a routing function of one's
// own computes anew is recognised only when it is plain bytes, equal byte for byte;
// otherwise the resumed member steps again, with the same result.
//
// Outputs. The output sample of the whole is one cell holding the collection of the
// members' output values: built at once when every member's output is settled (a member
// output that is an error value makes the collection that error value), else when first
// read. Each member's next node is kept as it comes, unread until the next step, so a
// member may hand back its next node deferred.
//
// Cost per step: the routing, one step per member, a new node of the whole, and a few
// collections (the nodes read, the routed pairs, the step results, the next nodes and
// the output values). parB over a std::vector whose members' nodes are ready steps them
// without the routing's collections; handed over by its only owner (stepHandedOver) it
// updates its node in place and makes only the members' output samples and the collection
// of output values.
#pragma once

#include "VelmEvent.h"
#include "VelmSF.h"
#include "VelmSwitches.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace velm {

// ---------------------------------------------------------------------------------------
// Collection kinds

// How the parallel operations see a collection type Coll: `Element`, its member type,
// and `map(f, c)`, the collection of the same kind and shape holding f(x) for every
// member x of c, in order. Specialise it for a collection kind.
template <class Coll>
struct CollectionTraits;

// std::vector is a collection kind.
template <class T, class Alloc>
struct CollectionTraits<std::vector<T, Alloc>> {
    using Element = T;

    template <class F>
    static auto map(F&& f, const std::vector<T, Alloc>& xs)
    {
        std::vector<std::decay_t<std::invoke_result_t<F&, const T&>>> ys;
        ys.reserve(xs.size());
        for (const T& x : xs)
            ys.push_back(f(x));
        return ys;
    }
};

// A type with an element map.
template <class Coll>
concept MappableCollection = requires { typename CollectionTraits<Coll>::Element; };

// The member type of a collection.
template <MappableCollection Coll>
using ElementOf = typename CollectionTraits<Coll>::Element;

// f applied to every member of c: a collection of the same kind and shape.
template <MappableCollection Coll, class F>
auto mapCollection(F&& f, const Coll& c)
{
    return CollectionTraits<Coll>::map(std::forward<F>(f), c);
}

// The collection of the kind of Coll, in its shape, holding members of type X.
template <MappableCollection Coll, class X>
using CollectionOf =
    decltype(mapCollection(std::declval<X (&)(const ElementOf<Coll>&)>(), std::declval<const Coll&>()));

// ---------------------------------------------------------------------------------------
// Member types

namespace detail {

template <class M>
struct MemberSignature;
template <class B, class C>
struct MemberSignature<SF<B, C>> {
    using In = B;
    using Out = C;
};
template <class B, class C>
struct MemberSignature<SFNodePtr<B, C>> {
    using In = B;
    using Out = C;
};

} // namespace detail

// The member input type of a collection of SFs or nodes.
template <MappableCollection Coll>
using MemberIn = typename detail::MemberSignature<ElementOf<Coll>>::In;

// The member output type of a collection of SFs or nodes.
template <MappableCollection Coll>
using MemberOut = typename detail::MemberSignature<ElementOf<Coll>>::Out;

// The output of a parallel composition over Coll: the collection of member outputs.
template <MappableCollection Coll>
using ParOutputs = CollectionOf<Coll, MemberOut<Coll>>;

// The collection of SFs of the kind and member types of Coll.
template <MappableCollection Coll>
using ParMembers = CollectionOf<Coll, SF<MemberIn<Coll>, MemberOut<Coll>>>;

// The payload of the events of rpSwitch and its relatives: a function that changes the
// collection of members (keeps, drops and reorders them and adds new ones).
template <MappableCollection SFs>
using CollectionChange = std::function<SFs(const SFs&)>;

// The input of a recurring parallel switch over SFs whose whole input is A.
template <class A, MappableCollection SFs>
using RPSwitchInput = std::pair<A, Event<CollectionChange<SFs>>>;

// ---------------------------------------------------------------------------------------
// Operations

// Every member paired with the same input a.
template <class In, MappableCollection Coll>
auto broadcast(const In& a, const Coll& members);

// `broadcast` as a routing function.
struct Broadcast {
    template <class In, MappableCollection Coll>
    auto operator()(const In& a, const Coll& members) const
    {
        return broadcast(a, members);
    }
};

// The members of sfs side by side, each on the input rf routes to it; A is the input
// type of the whole.
template <class A, class Route, MappableCollection SFs>
SF<A, ParOutputs<SFs>> par(Route rf, const SFs& sfs);

// par with every member on the input of the whole.
template <MappableCollection SFs>
SF<MemberIn<SFs>, ParOutputs<SFs>> parB(const SFs& sfs);

// The node of par over the running members `nodes` (always a general node).
template <class A, class Route, MappableCollection Nodes>
SFNodePtr<A, ParOutputs<Nodes>> parAux(Route rf, const Nodes& nodes);

// par until the detector e, fed (input, member outputs) of the same sample, fires; then
// k(members, payload) from that sample on, started on its input. k receives sfs itself at
// the first sample and afterwards the members as they were before the event's step, each
// with that step pending (suspendCollection). k: (const SFs&, const D&) -> SF<A, outputs>.
template <class Route, MappableCollection SFs, class A, class D, class K>
SF<A, ParOutputs<SFs>> pSwitch(Route rf, const SFs& sfs, const SF<std::pair<A, ParOutputs<SFs>>, Event<D>>& e, K k);

// pSwitch with the replacement shown from the sample after the event.
template <class Route, MappableCollection SFs, class A, class D, class K>
SF<A, ParOutputs<SFs>> dpSwitch(Route rf, const SFs& sfs, const SF<std::pair<A, ParOutputs<SFs>>, Event<D>>& e, K k);

// pSwitch with every member on the input of the whole.
template <MappableCollection SFs, class D, class K>
SF<MemberIn<SFs>, ParOutputs<SFs>> pSwitchB(const SFs& sfs,
                                           const SF<std::pair<MemberIn<SFs>, ParOutputs<SFs>>, Event<D>>& e, K k);

// dpSwitch with every member on the input of the whole.
template <MappableCollection SFs, class D, class K>
SF<MemberIn<SFs>, ParOutputs<SFs>> dpSwitchB(const SFs& sfs,
                                            const SF<std::pair<MemberIn<SFs>, ParOutputs<SFs>>, Event<D>>& e, K k);

// The members of sfs side by side, routed by rf from the first input component; an event
// in the second component, the first sample included, applies its change to the members
// at that sample: kept members continue without a seam, added ones start, and the new
// collection's outputs are that sample's output. Each event is applied once.
template <class A, class Route, MappableCollection SFs>
SF<RPSwitchInput<A, SFs>, ParOutputs<SFs>> rpSwitch(Route rf, const SFs& sfs);

// rpSwitch with each changed collection shown from the sample after its event.
template <class A, class Route, MappableCollection SFs>
SF<RPSwitchInput<A, SFs>, ParOutputs<SFs>> drpSwitch(Route rf, const SFs& sfs);

// rpSwitch with every member on the first input component.
template <MappableCollection SFs>
SF<RPSwitchInput<MemberIn<SFs>, SFs>, ParOutputs<SFs>> rpSwitchB(const SFs& sfs);

// drpSwitch with every member on the first input component.
template <MappableCollection SFs>
SF<RPSwitchInput<MemberIn<SFs>, SFs>, ParOutputs<SFs>> drpSwitchB(const SFs& sfs);

// Every node suspended with the time step dt (seconds): suspendSF member by member.
template <MappableCollection Nodes>
ParMembers<Nodes> suspendCollection(const Nodes& nodes, TimeStep dt);

// ---------------------------------------------------------------------------------------
// Details

namespace detail {

// The collection types of one parallel composition, from its collection of SFs or nodes.
template <MappableCollection Coll>
struct ParTypes {
    using In = MemberIn<Coll>;
    using Out = MemberOut<Coll>;
    using SFs = ParMembers<Coll>;
    using Nodes = CollectionOf<Coll, SFNodePtr<In, Out>>;
    using NodeCells = CollectionOf<Coll, SFNodeCell<In, Out>>;
    using Results = CollectionOf<Coll, StepResult<In, Out>>;
    using Outputs = ParOutputs<Coll>;
};

// One step of all members, taken apart: their next nodes (unread) and the output sample.
template <class Types>
struct MemberStep {
    typename Types::NodeCells cells;
    Sample<typename Types::Outputs> outputs;
};

// The members' next nodes, and the collection of their outputs: built now when every
// output is settled, else when first read.
template <class Types>
MemberStep<Types> takeApart(const typename Types::Results& results)
{
    using In = typename Types::In;
    using Out = typename Types::Out;
    using Outputs = typename Types::Outputs;
    bool settled = true;
    auto cells = mapCollection(
        [&settled](const StepResult<In, Out>& r) {
            settled = settled && velm::isSettled(r.output);
            return r.node;
        },
        results);
    const auto value = [](const Sample<Out>& out) -> Out { return readSample(out); };
    if (settled)
        return {std::move(cells), computeSample<Outputs>([&] {
                    return mapCollection([&](const StepResult<In, Out>& r) { return value(r.output); }, results);
                })};
    auto outputs = mapCollection([](const StepResult<In, Out>& r) { return r.output; }, results);
    return {std::move(cells),
            Cell<Outputs>::later([value, outputs = std::move(outputs)] { return mapCollection(value, outputs); })};
}

template <class Types, class Results>
const typename Types::Results& checkedResults(const Results& results)
{
    static_assert(std::is_same_v<Results, typename Types::Results>,
                  "a routing function returns the collection of (input sample, member) pairs of its members' kind");
    return results;
}

// The results of starting the routed members: sample 0.
template <class Types, class Routed>
typename Types::Results startRouted(const Routed& routed)
{
    using In = typename Types::In;
    const auto start = [](const auto& pair) { return pair.second.sfTF(Sample<In>(pair.first)); };
    return checkedResults<Types>(mapCollection(start, routed));
}

// The results of stepping the routed members with dt.
template <class Types, class Routed>
typename Types::Results stepRouted(const Routed& routed, TimeStep dt)
{
    using In = typename Types::In;
    using Out = typename Types::Out;
    const auto step = [dt](const auto& pair) { return stepNode<In, Out>(pair.second, dt, pair.first); };
    return checkedResults<Types>(mapCollection(step, routed));
}

// Routes and starts the members: sample 0.
template <class Types, class Route, class Input>
MemberStep<Types> startMembers(const Route& rf, const Input& a, const typename Types::SFs& sfs)
{
    return takeApart<Types>(startRouted<Types>(rf(a, sfs)));
}

// Routes and steps the members with dt.
template <class Types, class Route, class Input>
MemberStep<Types> stepMembers(const Route& rf, const Input& a, const typename Types::Nodes& nodes, TimeStep dt)
{
    return takeApart<Types>(stepRouted<Types>(rf(a, nodes), dt));
}

// start() with the members' steps kept meanwhile (see TakenSteps, VelmSwitches.h): the step
// with dt (0 for starts) of every routed member on its routed input, whose result is the
// matching element of `results`. partOf(member) tells the member apart.
template <class Types, class Routed, class PartOf, class Start>
auto startReusingMembers(const Routed& routed, const typename Types::Results& results, TimeStep dt, PartOf partOf,
                         Start start)
{
    using In = typename Types::In;
    using Out = typename Types::Out;
    // The collection kind offers nothing but its map: walk the members with it, keeping
    // copies that outlive the walk.
    std::vector<const void*> parts;
    std::vector<Sample<In>> inputs;
    (void)mapCollection([&](const auto& pair) {
        parts.push_back(partOf(pair.second));
        inputs.push_back(Sample<In>(pair.first));
        return 0;
    }, routed);
    std::vector<StepResult<In, Out>> taken;
    (void)mapCollection([&taken](const StepResult<In, Out>& r) {
        taken.push_back(r);
        return 0;
    }, results);
    std::vector<typename TakenStepsOf<In, Out>::Step> steps;
    steps.reserve(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i)
        steps.push_back({parts[i], dt, &inputs[i], &taken[i]});
    const TakenStepsOf<In, Out> record(std::move(steps));
    return onDeepStack(start);  // on a segment from a stack of the caller's making, as startReusing
}

// The routing of a recurring switch (below): rf on the first component of the input pair.
template <class Route>
struct RouteFirst;

// The input of the whole that the routing function rf receives, identified (see
// identifiedSample): then every member input that rf passes on unchanged is known again
// wherever a copy of it reaches the member. A recurring switch identifies only the first
// component, the one its routing passes on.
template <class Route, class Input>
Input identifiedForRouting(const Route&, const Input& a)
{
    return identifiedSample(a);
}

template <class Route, class Input>
Input identifiedForRouting(const RouteFirst<Route>& rf, const Input& a)
{
    return {identifiedForRouting(rf.rf, a.first), a.second};
}

// The members' nodes, each read now (at the step that needs them). A member whose node is
// an error value runs on as the constant of that report, so that it stops only a reader of
// the member's output.
template <class Types>
typename Types::Nodes readNodes(const typename Types::NodeCells& cells)
{
    using In = typename Types::In;
    using Out = typename Types::Out;
    return mapCollection(
        [](const SFNodeCell<In, Out>& c) -> SFNodePtr<In, Out> {
            try {
                return c.get();
            } catch (const Failure& report) {
                return sfConst<In>(failedSample<Out>(report));
            }
        },
        cells);
}

// The output sample of members whose output samples are `outs`, in order: what takeApart
// gives for them.
template <class Out>
Sample<std::vector<Out>> outputsOf(const std::vector<Sample<Out>>& outs)
{
    const auto value = [](const Sample<Out>& out) -> Out { return readSample(out); };
    bool settled = true;
    for (const Sample<Out>& out : outs)
        settled = settled && velm::isSettled(out);
    if (settled)
        return computeSample<std::vector<Out>>([&] { return mapCollection(value, outs); });
    return Cell<std::vector<Out>>::later([value, outs] { return mapCollection(value, outs); });
}

// True when every cell holds its node, ready.
template <class Cells>
bool allReady(const Cells& cells)
{
    for (const auto& cell : cells) {
        if (!cell.isReady())
            return false;
    }
    return true;
}

// parAux's node.
//
// A broadcast over a std::vector whose members' nodes are all ready steps them straight
// from its cells, with the same result as routing them: no collections of nodes, routed
// pairs and step results in between.
template <class A, class Route, class Types>
class ParNode final : public SFTIVar<A, typename Types::Outputs> {
public:
    using In = typename Types::In;
    using Out = typename Types::Out;
    using Outputs = typename Types::Outputs;

    ParNode(Shared<Route> rf, typename Types::NodeCells cells)
        : rf_(std::move(rf)), cells_(std::move(cells))
    {
    }

    StepResult<A, Outputs> sfTFStep(TimeStep dt, const Sample<A>& a) const override { return step<false>(dt, a); }
    StepResult<A, Outputs> sfTFStepInPlace(TimeStep dt, const Sample<A>& a) const override { return step<true>(dt, a); }

private:
    static constexpr bool broadcastsVector = std::is_same_v<Route, Broadcast> && std::is_same_v<A, In> &&
                                             std::is_same_v<typename Types::NodeCells, std::vector<SFNodeCell<In, Out>>>;

    // The step; in place when `alone`, the caller having handed this node over. The routing
    // function receives the members, so routed members are never stepped in place.
    template <bool alone>
    StepResult<A, Outputs> step(TimeStep dt, const Sample<A>& a) const
    {
        if constexpr (broadcastsVector) {
            if (allReady(cells_))
                return stepBroadcast<alone>(dt, a);
        }
        MemberStep<Types> step = stepMembers<Types>(*rf_, a, readNodes<Types>(cells_), dt);
        return {SFNodePtr<A, Outputs>(makeRef<const ParNode>(rf_, std::move(step.cells))), std::move(step.outputs)};
    }

    // Every member stepped on a, straight from its cell; when `alone`, the members that this
    // node alone owns step in place and their next nodes replace them in the cells.
    template <bool alone>
    StepResult<A, Outputs> stepBroadcast(TimeStep dt, const Sample<A>& a) const
    {
        typename Types::NodeCells next;
        if constexpr (!alone)
            next.reserve(cells_.size());
        std::vector<Sample<Out>> outs;
        outs.reserve(cells_.size());
        for (SFNodeCell<In, Out>& cell : cells_) {
            StepResult<In, Out> r = stepNode(cell, dt, a, alone);
            if constexpr (alone)
                cell = std::move(r.node);
            else
                next.push_back(std::move(r.node));
            outs.push_back(std::move(r.output));
        }
        if constexpr (alone)
            return {SFNodePtr<A, Outputs>(this), outputsOf<Out>(outs)};
        else
            return {SFNodePtr<A, Outputs>(makeRef<const ParNode>(rf_, std::move(next))), outputsOf<Out>(outs)};
    }

    Shared<Route> rf_;
    mutable typename Types::NodeCells cells_;  // changed only by a step in place
};

// Parallel switches ------------------------------------------------------------------------

template <bool Delayed, class A, class Route, class Types, class D, class K>
SFNodePtr<A, typename Types::Outputs> pswAux(Shared<Route> rf, Shared<K> k,
                                             typename Types::NodeCells cells,
                                             const SFNodePtr<std::pair<A, typename Types::Outputs>, Event<D>>& m);

// The switch's node over the members' and the detector's next nodes, once the detector's
// node is built.
template <bool Delayed, class A, class Route, class Types, class D, class K>
auto parSwitchStays(Shared<Route> rf, Shared<K> k, typename Types::NodeCells cells,
                    SFNodeCell<std::pair<A, typename Types::Outputs>, Event<D>> m)
{
    using Detected = std::pair<A, typename Types::Outputs>;
    return [rf = std::move(rf), k = std::move(k), cells = std::move(cells), m = std::move(m)]() mutable {
        auto form = [rf = std::move(rf), k = std::move(k), cells = std::move(cells)](
                        const SFNodePtr<Detected, Event<D>>& m2) mutable {
            return pswAux<Delayed, A, Route, Types, D, K>(std::move(rf), std::move(k), std::move(cells), m2);
        };
        return nextNode(std::move(form), m);
    };
}

// The parallel switch node: steps the members, then the detector on (input, outputs).
template <bool Delayed, class A, class Route, class Types, class D, class K>
class ParSwitchNode final : public SFTIVar<A, typename Types::Outputs> {
public:
    using Outputs = typename Types::Outputs;
    using Detected = std::pair<A, Outputs>;

    ParSwitchNode(Shared<Route> rf, Shared<K> k, typename Types::NodeCells cells,
                  SFNodePtr<Detected, Event<D>> m)
        : rf_(std::move(rf)), k_(std::move(k)), cells_(std::move(cells)), m_(std::move(m))
    {
    }

    StepResult<A, Outputs> sfTFStep(TimeStep dt, const Sample<A>& input) const override
    {
        // At an event the members' steps are kept for the replacement, which starts on this
        // very input: routed identified, each member input is known again when a copy of it
        // reaches a resumed member.
        const Sample<A> a = identifiedForRouting(*rf_, input);
        typename Types::Nodes nodes = readNodes<Types>(cells_);
        const auto routed = (*rf_)(a, nodes);
        const typename Types::Results results = stepRouted<Types>(routed, dt);
        MemberStep<Types> step = takeApart<Types>(results);
        StepResult<Detected, Event<D>> d = stepNode(m_, dt, Sample<Detected>{a, step.outputs});
        // The continuation receives the members as they were before this step.
        if (const D* payload = firedNow<A>(d.output, a)) {
            const auto partOf = [](const auto& node) -> const void* { return node.get(); };
            StepResult<A, Outputs> started = startReusingMembers<Types>(
                routed, results, dt, partOf, [&] { return (*k_)(suspendCollection(nodes, dt), *payload).sfTF(a); });
            return shownAtEvent<Delayed>(std::move(started), std::move(step.outputs));
        }
        auto replace = [k = k_, nodes = std::move(nodes), dt](const D& payload) -> SF<A, Outputs> {
            return (*k)(suspendCollection(nodes, dt), payload);
        };
        return switchOn<Delayed, A, Outputs>(
            d.output, std::move(step.outputs), a, std::move(replace),
            parSwitchStays<Delayed, A, Route, Types, D, K>(rf_, k_, std::move(step.cells), std::move(d.node)));
    }

private:
    Shared<Route> rf_;
    Shared<K> k_;
    typename Types::NodeCells cells_;
    SFNodePtr<Detected, Event<D>> m_;
};

template <bool Delayed, class A, class Route, class Types, class D, class K>
SFNodePtr<A, typename Types::Outputs> pswAux(Shared<Route> rf, Shared<K> k,
                                             typename Types::NodeCells cells,
                                             const SFNodePtr<std::pair<A, typename Types::Outputs>, Event<D>>& m)
{
    using Detected = std::pair<A, typename Types::Outputs>;
    // A detector that can never fire leaves plain parallel composition.
    if (m->tag() == SFNodeTag::SFConst) {
        const Cell<Event<D>>& e = static_cast<const SFConst<Detected, Event<D>>&>(*m).sfCVal();
        if (e.isReady() && !e.get().occurs())
            return makeRef<const ParNode<A, Route, Types>>(std::move(rf), std::move(cells));
    }
    using Node = ParSwitchNode<Delayed, A, Route, Types, D, K>;
    return makeRef<const Node>(std::move(rf), std::move(k), std::move(cells), m);
}

template <bool Delayed, class A, class Route, class SFs, class D, class K>
SF<A, ParOutputs<SFs>> pSwitchOf(Shared<Route> rf, const SFs& sfs,
                                 const SF<std::pair<A, ParOutputs<SFs>>, Event<D>>& e, K k)
{
    using Types = ParTypes<SFs>;
    using Outputs = ParOutputs<SFs>;
    using Detected = std::pair<A, Outputs>;
    static_assert(std::is_same_v<SFs, typename Types::SFs>, "the members are signal functions");
    static_assert(std::is_convertible_v<std::invoke_result_t<const K&, const SFs&, const D&>, SF<A, Outputs>>,
                  "the continuation takes the members and the payload and returns the replacement SF");
    auto shared = makeShared<K>(std::move(k));
    return SF<A, Outputs>([rf = std::move(rf), sfs, e, k = std::move(shared)](const Sample<A>& input) {
        const Sample<A> a = identifiedForRouting(*rf, input);
        const auto routed = (*rf)(a, sfs);
        const typename Types::Results results = startRouted<Types>(routed);
        MemberStep<Types> step = takeApart<Types>(results);
        StepResult<Detected, Event<D>> d = e.sfTF(Sample<Detected>{a, step.outputs});
        if (const D* payload = firedNow<A>(d.output, a)) {
            const auto partOf = [](const auto& sf) { return SFIdentity::of(sf); };
            const auto remembered = [](const auto& sf) { return rememberedStart(sf); };
            StepResult<A, Outputs> started = startReusingMembers<Types>(
                routed, results, 0.0, partOf, [&] { return (*k)(mapCollection(remembered, sfs), *payload).sfTF(a); });
            return shownAtEvent<Delayed>(std::move(started), std::move(step.outputs));
        }
        auto replace = [k, sfs](const D& payload) -> SF<A, Outputs> { return (*k)(sfs, payload); };
        return switchOn<Delayed, A, Outputs>(
            d.output, std::move(step.outputs), a, std::move(replace),
            parSwitchStays<Delayed, A, Route, Types, D, K>(rf, k, std::move(step.cells), std::move(d.node)));
    });
}

// Recurring parallel switches ----------------------------------------------------------------

// The routing of a recurring switch: rf on the first component of the input pair.
template <class Route>
struct RouteFirst {
    Route rf;

    template <class Whole, class Members>
    auto operator()(const Whole& input, const Members& members) const
    {
        return rf(input.first, members);
    }
};

// The detectors of a recurring switch: the event component of the input, passed on
// unread; the later phases' detector ignores it at its own first sample.
template <class A, class SFs>
struct ChangeDetectors {
    using Change = CollectionChange<SFs>;
    using Detected = std::pair<RPSwitchInput<A, SFs>, ParOutputs<SFs>>;

    static SFNodePtr<Detected, Event<Change>> passNode()
    {
        static const SFNodePtr<Detected, Event<Change>>& shared = processWide(
            [] { return sfArrCells<Detected>([](const Sample<Detected>& x) { return x.first.second; }); });
        return shared;
    }

    static const SF<Detected, Event<Change>>& first()
    {
        static const SF<Detected, Event<Change>>& shared = processWide([] {
            return SF<Detected, Event<Change>>([](const Sample<Detected>& x) {
                return StepResult<Detected, Event<Change>>{passNode(), x.first.second};
            });
        });
        return shared;
    }

    static const SF<Detected, Event<Change>>& later()
    {
        static const SF<Detected, Event<Change>>& shared = processWide([] {
            return SF<Detected, Event<Change>>([](const Sample<Detected>&) {
                return StepResult<Detected, Event<Change>>{passNode(), Cell<Event<Change>>(Event<Change>(NoEvent))};
            });
        });
        return shared;
    }
};

// The continuation of a recurring parallel switch: the next phase over the changed members.
template <bool Delayed, class A, class Route, class SFs>
struct ParPhase {
    Shared<RouteFirst<Route>> rf;

    SF<RPSwitchInput<A, SFs>, ParOutputs<SFs>> operator()(const SFs& members, const CollectionChange<SFs>& change) const
    {
        return pSwitchOf<Delayed>(rf, change(members), ChangeDetectors<A, SFs>::later(), *this);
    }
};

template <bool Delayed, class A, class Route, class SFs>
SF<RPSwitchInput<A, SFs>, ParOutputs<SFs>> rpSwitchOf(Route rf, const SFs& sfs)
{
    auto first = makeShared<RouteFirst<Route>>(RouteFirst<Route>{std::move(rf)});
    ParPhase<Delayed, A, Route, SFs> phase{first};
    return pSwitchOf<Delayed>(std::move(first), sfs, ChangeDetectors<A, SFs>::first(), std::move(phase));
}

} // namespace detail

// ---------------------------------------------------------------------------------------
// Definitions

template <class In, MappableCollection Coll>
auto broadcast(const In& a, const Coll& members)
{
    return mapCollection([&a](const ElementOf<Coll>& m) { return std::pair<In, ElementOf<Coll>>(a, m); }, members);
}

template <class A, class Route, MappableCollection SFs>
SF<A, ParOutputs<SFs>> par(Route rf, const SFs& sfs)
{
    using Types = detail::ParTypes<SFs>;
    using Outputs = ParOutputs<SFs>;
    static_assert(std::is_same_v<SFs, typename Types::SFs>, "the members are signal functions");
    return SF<A, Outputs>([rf = makeShared<Route>(std::move(rf)), sfs](const Sample<A>& a) {
        detail::MemberStep<Types> step = detail::startMembers<Types>(*rf, a, sfs);
        return StepResult<A, Outputs>{
            SFNodePtr<A, Outputs>(makeRef<const detail::ParNode<A, Route, Types>>(rf, std::move(step.cells))),
            std::move(step.outputs)};
    });
}

template <MappableCollection SFs>
SF<MemberIn<SFs>, ParOutputs<SFs>> parB(const SFs& sfs)
{
    return par<MemberIn<SFs>>(Broadcast{}, sfs);
}

template <class A, class Route, MappableCollection Nodes>
SFNodePtr<A, ParOutputs<Nodes>> parAux(Route rf, const Nodes& nodes)
{
    using Types = detail::ParTypes<Nodes>;
    static_assert(std::is_same_v<Nodes, typename Types::Nodes>, "the members are running nodes");
    using Cell = SFNodeCell<typename Types::In, typename Types::Out>;
    auto cells = mapCollection([](const auto& n) { return Cell(n); }, nodes);
    return makeRef<const detail::ParNode<A, Route, Types>>(makeShared<Route>(std::move(rf)),
                                                              std::move(cells));
}

template <class Route, MappableCollection SFs, class A, class D, class K>
SF<A, ParOutputs<SFs>> pSwitch(Route rf, const SFs& sfs, const SF<std::pair<A, ParOutputs<SFs>>, Event<D>>& e, K k)
{
    return detail::pSwitchOf<false>(makeShared<Route>(std::move(rf)), sfs, e, std::move(k));
}

template <class Route, MappableCollection SFs, class A, class D, class K>
SF<A, ParOutputs<SFs>> dpSwitch(Route rf, const SFs& sfs, const SF<std::pair<A, ParOutputs<SFs>>, Event<D>>& e, K k)
{
    return detail::pSwitchOf<true>(makeShared<Route>(std::move(rf)), sfs, e, std::move(k));
}

template <MappableCollection SFs, class D, class K>
SF<MemberIn<SFs>, ParOutputs<SFs>> pSwitchB(const SFs& sfs,
                                           const SF<std::pair<MemberIn<SFs>, ParOutputs<SFs>>, Event<D>>& e, K k)
{
    return pSwitch(Broadcast{}, sfs, e, std::move(k));
}

template <MappableCollection SFs, class D, class K>
SF<MemberIn<SFs>, ParOutputs<SFs>> dpSwitchB(const SFs& sfs,
                                            const SF<std::pair<MemberIn<SFs>, ParOutputs<SFs>>, Event<D>>& e, K k)
{
    return dpSwitch(Broadcast{}, sfs, e, std::move(k));
}

template <class A, class Route, MappableCollection SFs>
SF<RPSwitchInput<A, SFs>, ParOutputs<SFs>> rpSwitch(Route rf, const SFs& sfs)
{
    return detail::rpSwitchOf<false, A>(std::move(rf), sfs);
}

template <class A, class Route, MappableCollection SFs>
SF<RPSwitchInput<A, SFs>, ParOutputs<SFs>> drpSwitch(Route rf, const SFs& sfs)
{
    return detail::rpSwitchOf<true, A>(std::move(rf), sfs);
}

template <MappableCollection SFs>
SF<RPSwitchInput<MemberIn<SFs>, SFs>, ParOutputs<SFs>> rpSwitchB(const SFs& sfs)
{
    return rpSwitch<MemberIn<SFs>>(Broadcast{}, sfs);
}

template <MappableCollection SFs>
SF<RPSwitchInput<MemberIn<SFs>, SFs>, ParOutputs<SFs>> drpSwitchB(const SFs& sfs)
{
    return drpSwitch<MemberIn<SFs>>(Broadcast{}, sfs);
}

template <MappableCollection Nodes>
ParMembers<Nodes> suspendCollection(const Nodes& nodes, TimeStep dt)
{
    return mapCollection([dt](const auto& n) { return suspendSF(n, dt); }, nodes);
}

} // namespace velm
