// VelmComposition: the six ways of combining signal functions, and their node forms.
//
//   andThen(s1, s2)        s1, then s2 on s1's output (the operator `>>>`); node form cpAux
//   first<D>(s)            s on the first component of a pair, D passed through; fpAux<D>
//   second<D>(s)           s on the second component, D passed through; spAux<D>
//   parallelSplit(s1, s2)  s1 on the first component, s2 on the second (`***`); psAux
//   fanout(s1, s2)         s1 and s2 on the same input, outputs paired (`&&&`); pfoAux
//   loop(s)                s on (input, c), where c is the second component of s's own
//                          output of the same sample; outputs the first; loopAux
//
// The operation on SF computes sample 0 by starting the parts; the node form, applied to
// the parts' nodes, computes every later sample. Each node form looks at the alternatives
// of its parts and replaces a combination of constant and pure parts by one constant or
// pure node; every general node continues with its node form applied to the parts'
// successors, so the simplification happens again at every step (a right part of
// andThen that becomes constant cuts off the left part for good). A general combinator
// node holds each part as a node: it steps the general parts and uses the constant or
// function of the others; its step allocates only its successor, and nothing when its
// only owner hands it over (stepHandedOver) and it keeps its form: then it steps its
// parts likewise and updates itself in place.
//
// Pairs are built and taken apart without reading their components. In `loop` the
// fed-back component is a pending sample that reads the inner output of the same sample;
// the inner signal function must produce its step without reading it (put a delay in the
// feedback path). Reading it too early stops with "Velm.Cell: Circular read of a deferred
// value.". The outermost loop being stepped settles, once its step is complete, every
// computation left pending by the step (VelmDeferred.h, SettleScope), so a loop whose
// output nobody reads still holds only its current state.
//
// Starting, stepping and applying a network recurse once per level of nesting. Every node
// reaches its parts through SF::sfTF, stepNode and pureOutput, which go through onDeepStack
// (VelmStack.h), so a network nested to any depth, through any combinator, runs.
#pragma once

#include "VelmSF.h"

#include <memory>
#include <optional>
#include <tuple>
#include <utility>

namespace velm {

// ---------------------------------------------------------------------------------------
// Node forms

// Sequential composition of nodes.
template <class A, class B, class C>
SFNodePtr<A, C> cpAux(SFNodePtr<A, B> n1, SFNodePtr<B, C> n2);

// n on the first component of a pair, the second component (type D) passed through.
template <class D, class A, class B>
SFNodePtr<std::pair<A, D>, std::pair<B, D>> fpAux(const SFNodePtr<A, B>& n);

// n on the second component of a pair, the first component (type D) passed through.
template <class D, class A, class B>
SFNodePtr<std::pair<D, A>, std::pair<D, B>> spAux(const SFNodePtr<A, B>& n);

// n1 on the first component of a pair, n2 on the second.
template <class A1, class B1, class A2, class B2>
SFNodePtr<std::pair<A1, A2>, std::pair<B1, B2>> psAux(const SFNodePtr<A1, B1>& n1, const SFNodePtr<A2, B2>& n2);

// n1 and n2 on the same input, their outputs paired.
template <class A, class B1, class B2>
SFNodePtr<A, std::pair<B1, B2>> pfoAux(const SFNodePtr<A, B1>& n1, const SFNodePtr<A, B2>& n2);

// Feedback of the second component of n's output into the second component of its input.
template <class A, class B, class C>
SFNodePtr<A, B> loopAux(const SFNodePtr<std::pair<A, C>, std::pair<B, C>>& n);

// ---------------------------------------------------------------------------------------
// Operations on signal functions

// s1, then s2 on s1's output; both start at the same sample (the operator `>>>`).
template <class A, class B, class C>
SF<A, C> andThen(const SF<A, B>& s1, const SF<B, C>& s2);

// s on the first component of the input pair; the second (type D) is passed through.
template <class D, class A, class B>
SF<std::pair<A, D>, std::pair<B, D>> first(const SF<A, B>& s);

// s on the second component of the input pair; the first (type D) is passed through.
template <class D, class A, class B>
SF<std::pair<D, A>, std::pair<D, B>> second(const SF<A, B>& s);

// s1 on the first component, s2 on the second (the operator `***`).
template <class A1, class B1, class A2, class B2>
SF<std::pair<A1, A2>, std::pair<B1, B2>> parallelSplit(const SF<A1, B1>& s1, const SF<A2, B2>& s2);

// s1 and s2 on the same input, outputs paired (the operator `&&&`).
template <class A, class B1, class B2>
SF<A, std::pair<B1, B2>> fanout(const SF<A, B1>& s1, const SF<A, B2>& s2);

// s on (input, c), c being the second component of s's output of the same sample; the
// output is the first component.
template <class A, class B, class C>
SF<A, B> loop(const SF<std::pair<A, C>, std::pair<B, C>>& s);

// ---------------------------------------------------------------------------------------
// Details

namespace detail {

template <class A, class B>
const SFArr<A, B>& asArr(const SFNodePtr<A, B>& node)
{
    return static_cast<const SFArr<A, B>&>(*node);
}

template <class A, class B>
bool isGeneral(const SFNodePtr<A, B>& node)
{
    return node->tag() == SFNodeTag::SFTIVar;
}

// True when the next-node cell holds a general node, ready.
template <class A, class B>
bool readyGeneral(const SFNodeCell<A, B>& next)
{
    return next.isReady() && isGeneral(next.get());
}

// Makes the ready node `next` the part `part` of a node stepped in place; a part that
// stepped in place itself is already there.
template <class A, class B>
void keepPart(SFNodePtr<A, B>& part, SFNodeCell<A, B>&& next)
{
    if (next.get() != part)
        part = std::move(next).take();
}

// A new handle to `node`, as a handle to the node base class.
template <class A, class B>
SFNodePtr<A, B> handleOf(const SFNode<A, B>& node)
{
    return SFNodePtr<A, B>(&node);
}

// The next node of `self` when the parts' next nodes `next` (all ready) keep its form: when
// it steps `alone`, `self` with its `parts` updated in place; otherwise a new node of its
// class made of them.
template <bool alone, class Node, class... Parts, class... Nexts>
auto sameForm(const Node& self, [[maybe_unused]] std::tuple<Parts&...> parts, Nexts&&... next)
{
    if constexpr (alone) {
        std::apply([&](Parts&... part) { (keepPart(part, std::move(next)), ...); }, parts);
        return handleOf(self);
    } else {
        using Handle = decltype(handleOf(self));  // the handle type of Node's base class
        return Handle(makeRef<const Node>(std::move(next).take()...));
    }
}

// Sequential composition ----------------------------------------------------------------

// Two pure parts fused: x -> f2 (f1 x).
template <class A, class B, class C>
class ComposedArr final : public SFArr<A, C> {
public:
    ComposedArr(SFNodePtr<A, B> n1, SFNodePtr<B, C> n2) : n1_(std::move(n1)), n2_(std::move(n2)) {}

    Sample<C> apply(const Sample<A>& x) const override
    {
        return onDeepStack([&] { return asArr(n2_).apply(asArr(n1_).apply(x)); });
    }

private:
    SFNodePtr<A, B> n1_;  // pure
    SFNodePtr<B, C> n2_;  // pure
};

// At least one part general, the right part not constant.
template <class A, class B, class C>
class ComposedNode final : public SFTIVar<A, C> {
public:
    ComposedNode(SFNodePtr<A, B> n1, SFNodePtr<B, C> n2) : n1_(std::move(n1)), n2_(std::move(n2)) {}

    StepResult<A, C> sfTFStep(TimeStep dt, const Sample<A>& x) const override { return step<false>(dt, x); }
    StepResult<A, C> sfTFStepInPlace(TimeStep dt, const Sample<A>& x) const override { return step<true>(dt, x); }

private:
    // The step; in place when `alone`, the caller having handed this node over. When the
    // successor is a ComposedNode again it is made here, without going through cpAux.
    template <bool alone>
    StepResult<A, C> step(TimeStep dt, const Sample<A>& x) const
    {
        StepResult<A, B> r1 = stepNode(n1_, dt, x, alone);
        StepResult<B, C> r2 = stepNode(n2_, dt, r1.output, alone);
        if (staysComposed(r1.node, r2.node))
            return {sameForm<alone>(*this, std::tie(n1_, n2_), std::move(r1.node), std::move(r2.node)),
                    std::move(r2.output)};
        return {nextNode([](auto m1, auto m2) { return cpAux(std::move(m1), std::move(m2)); }, std::move(r1.node),
                         std::move(r2.node)),
                std::move(r2.output)};
    }

    // True when cpAux would make a ComposedNode of these next nodes, both ready.
    static bool staysComposed(const SFNodeCell<A, B>& m1, const SFNodeCell<B, C>& m2)
    {
        if (!m1.isReady() || !m2.isReady())
            return false;
        const SFNodeTag t2 = m2.get()->tag();
        return t2 != SFNodeTag::SFConst && (t2 == SFNodeTag::SFTIVar || m1.get()->tag() == SFNodeTag::SFTIVar);
    }

    // Changed only by a step in place.
    mutable SFNodePtr<A, B> n1_;
    mutable SFNodePtr<B, C> n2_;
};

// first and second -------------------------------------------------------------------------

// Which component of a pair the part works on; the other is passed through.
struct OnFirst {
    template <class X, class D>
    using Pair = std::pair<X, D>;

    template <class P>
    static const auto& worked(const P& p)
    {
        return p.first;
    }

    template <class Out, class P, class Y>
    static Sample<Out> rebuild(const P& p, Y y)
    {
        return {std::move(y), p.second};
    }
};

struct OnSecond {
    template <class X, class D>
    using Pair = std::pair<D, X>;

    template <class P>
    static const auto& worked(const P& p)
    {
        return p.second;
    }

    template <class Out, class P, class Y>
    static Sample<Out> rebuild(const P& p, Y y)
    {
        return {p.first, std::move(y)};
    }
};

template <class Side, class D, class A, class B>
SFNodePtr<typename Side::template Pair<A, D>, typename Side::template Pair<B, D>> sideAux(const SFNodePtr<A, B>& n);

// The part constant or pure.
template <class Side, class D, class A, class B>
class SideArr final : public SFArr<typename Side::template Pair<A, D>, typename Side::template Pair<B, D>> {
public:
    using In = typename Side::template Pair<A, D>;
    using Out = typename Side::template Pair<B, D>;

    explicit SideArr(SFNodePtr<A, B> n) : n_(std::move(n)) {}

    Sample<Out> apply(const Sample<In>& p) const override
    {
        return Side::template rebuild<Out>(p, pureOutput(*n_, Side::worked(p)));
    }

private:
    SFNodePtr<A, B> n_;  // constant or pure
};

// The part general.
template <class Side, class D, class A, class B>
class SideNode final : public SFTIVar<typename Side::template Pair<A, D>, typename Side::template Pair<B, D>> {
public:
    using In = typename Side::template Pair<A, D>;
    using Out = typename Side::template Pair<B, D>;

    explicit SideNode(SFNodePtr<A, B> n) : n_(std::move(n)) {}

    StepResult<In, Out> sfTFStep(TimeStep dt, const Sample<In>& p) const override { return step<false>(dt, p); }
    StepResult<In, Out> sfTFStepInPlace(TimeStep dt, const Sample<In>& p) const override { return step<true>(dt, p); }

private:
    // The step; in place when `alone`, the caller having handed this node over.
    template <bool alone>
    StepResult<In, Out> step(TimeStep dt, const Sample<In>& p) const
    {
        StepResult<A, B> r = stepNode(n_, dt, Side::worked(p), alone);
        // Each return builds the output in place: a hot path, where a move more shows.
        if (readyGeneral(r.node))  // sideAux would make a SideNode again
            return {sameForm<alone>(*this, std::tie(n_), std::move(r.node)),
                    Side::template rebuild<Out>(p, std::move(r.output))};
        return {nextNode([](const auto& m) { return sideAux<Side, D>(m); }, r.node),
                Side::template rebuild<Out>(p, std::move(r.output))};
    }

    mutable SFNodePtr<A, B> n_;  // changed only by a step in place
};

template <class Side, class D, class A, class B>
SFNodePtr<typename Side::template Pair<A, D>, typename Side::template Pair<B, D>> sideAux(const SFNodePtr<A, B>& n)
{
    if (isGeneral(n))
        return makeRef<const SideNode<Side, D, A, B>>(n);
    return makeRef<const SideArr<Side, D, A, B>>(n);
}

// Parallel split and fan-out ---------------------------------------------------------------

// How the input reaches the two parts: components of a pair (***) or the same input (&&&).
template <class A1, class A2>
struct SplitRoute {
    using In = std::pair<A1, A2>;
    using In1 = A1;
    using In2 = A2;
    static const Sample<A1>& in1(const Sample<In>& p) { return p.first; }
    static const Sample<A2>& in2(const Sample<In>& p) { return p.second; }
};

template <class A>
struct FanoutRoute {
    using In = A;
    using In1 = A;
    using In2 = A;
    static const Sample<A>& in1(const Sample<A>& x) { return x; }
    static const Sample<A>& in2(const Sample<A>& x) { return x; }
};

template <class Route, class B1, class B2>
SFNodePtr<typename Route::In, std::pair<B1, B2>> pairAux(SFNodePtr<typename Route::In1, B1> n1,
                                                         SFNodePtr<typename Route::In2, B2> n2);

// Both parts constant or pure, not both constant.
template <class Route, class B1, class B2>
class PairArr final : public SFArr<typename Route::In, std::pair<B1, B2>> {
public:
    using In = typename Route::In;

    PairArr(SFNodePtr<typename Route::In1, B1> n1, SFNodePtr<typename Route::In2, B2> n2)
        : n1_(std::move(n1)), n2_(std::move(n2))
    {
    }

    Sample<std::pair<B1, B2>> apply(const Sample<In>& x) const override
    {
        return {pureOutput(*n1_, Route::in1(x)), pureOutput(*n2_, Route::in2(x))};
    }

private:
    SFNodePtr<typename Route::In1, B1> n1_;
    SFNodePtr<typename Route::In2, B2> n2_;
};

// At least one part general.
template <class Route, class B1, class B2>
class PairNode final : public SFTIVar<typename Route::In, std::pair<B1, B2>> {
public:
    using In = typename Route::In;

    PairNode(SFNodePtr<typename Route::In1, B1> n1, SFNodePtr<typename Route::In2, B2> n2)
        : n1_(std::move(n1)), n2_(std::move(n2))
    {
    }

    StepResult<In, std::pair<B1, B2>> sfTFStep(TimeStep dt, const Sample<In>& x) const override
    {
        return step<false>(dt, x);
    }

    StepResult<In, std::pair<B1, B2>> sfTFStepInPlace(TimeStep dt, const Sample<In>& x) const override
    {
        return step<true>(dt, x);
    }

private:
    // The step; in place when `alone`, the caller having handed this node over. When the
    // successor is a PairNode again it is made here, without going through pairAux.
    template <bool alone>
    StepResult<In, std::pair<B1, B2>> step(TimeStep dt, const Sample<In>& x) const
    {
        StepResult<typename Route::In1, B1> r1 = stepNode(n1_, dt, Route::in1(x), alone);
        StepResult<typename Route::In2, B2> r2 = stepNode(n2_, dt, Route::in2(x), alone);
        // pairAux makes a PairNode again when a part is general. Each return builds the
        // output in place: a hot path, where a move more shows.
        if (r1.node.isReady() && r2.node.isReady() && (isGeneral(r1.node.get()) || isGeneral(r2.node.get())))
            return {sameForm<alone>(*this, std::tie(n1_, n2_), std::move(r1.node), std::move(r2.node)),
                    {std::move(r1.output), std::move(r2.output)}};
        return {nextNode([](auto m1, auto m2) { return pairAux<Route, B1, B2>(std::move(m1), std::move(m2)); },
                         std::move(r1.node), std::move(r2.node)),
                {std::move(r1.output), std::move(r2.output)}};
    }

    // Changed only by a step in place.
    mutable SFNodePtr<typename Route::In1, B1> n1_;
    mutable SFNodePtr<typename Route::In2, B2> n2_;
};

template <class Route, class B1, class B2>
SFNodePtr<typename Route::In, std::pair<B1, B2>> pairAux(SFNodePtr<typename Route::In1, B1> n1,
                                                         SFNodePtr<typename Route::In2, B2> n2)
{
    using In = typename Route::In;
    if (n1->tag() == SFNodeTag::SFConst && n2->tag() == SFNodeTag::SFConst)
        return sfConst<In>(Sample<std::pair<B1, B2>>{sfCVal(n1), sfCVal(n2)});
    if (isGeneral(n1) || isGeneral(n2))
        return makeRef<const PairNode<Route, B1, B2>>(std::move(n1), std::move(n2));
    return makeRef<const PairArr<Route, B1, B2>>(std::move(n1), std::move(n2));
}

// Feedback ---------------------------------------------------------------------------------

// The fed-back sample of one step: pending until `fill` hands it the inner output's
// component; reading it before that is a circular read.
template <class C>
class Feedback {
public:
    Feedback() : slot_(makeRef<Slot>()) {}

    // The fed-back sample, each component read from the filled slot.
    Sample<C> sample() const
    {
        return component<C>([](const Sample<C>& whole) -> const Sample<C>& { return whole; });
    }

    // Hands over the inner output's second component.
    void fill(Sample<C> c) const { slot_->value = std::move(c); }

private:
    template <class T, class Get>
    Sample<T> component(Get get) const
    {
        if constexpr (isPair<T>) {
            using X = typename T::first_type;
            using Y = typename T::second_type;
            return {component<X>([get](const Sample<C>& whole) -> const Sample<X>& { return get(whole).first; }),
                    component<Y>([get](const Sample<C>& whole) -> const Sample<Y>& { return get(whole).second; })};
        } else {
            return Cell<T>::later([slot = slot_, get]() -> T {
                if (!slot->value.has_value())
                    circularRead();
                return get(*slot->value).get();
            });
        }
    }

    struct Slot final : RefCounted {
        std::optional<Sample<C>> value;
    };

    Ref<Slot> slot_;
};

// The inner part pure: x -> b where (b, c) = f (x, c).
template <class A, class B, class C>
class LoopArr final : public SFArr<A, B> {
public:
    explicit LoopArr(SFNodePtr<std::pair<A, C>, std::pair<B, C>> n) : n_(std::move(n)) {}

    Sample<B> apply(const Sample<A>& x) const override
    {
        const SettleScope settling;
        const Feedback<C> feedback;
        Sample<std::pair<B, C>> out = pureOutput(*n_, Sample<std::pair<A, C>>{x, feedback.sample()});
        feedback.fill(std::move(out.second));
        return std::move(out.first);
    }

private:
    SFNodePtr<std::pair<A, C>, std::pair<B, C>> n_;  // pure
};

// The inner part general.
template <class A, class B, class C>
class LoopNode final : public SFTIVar<A, B> {
public:
    explicit LoopNode(SFNodePtr<std::pair<A, C>, std::pair<B, C>> n) : n_(std::move(n)) {}

    StepResult<A, B> sfTFStep(TimeStep dt, const Sample<A>& x) const override { return step<false>(dt, x); }
    StepResult<A, B> sfTFStepInPlace(TimeStep dt, const Sample<A>& x) const override { return step<true>(dt, x); }

private:
    // The step; in place when `alone`, the caller having handed this node over.
    template <bool alone>
    StepResult<A, B> step(TimeStep dt, const Sample<A>& x) const
    {
        const SettleScope settling;
        const Feedback<C> feedback;
        StepResult<std::pair<A, C>, std::pair<B, C>> r = stepNode(n_, dt, {x, feedback.sample()}, alone);
        feedback.fill(std::move(r.output.second));
        if (readyGeneral(r.node))  // loopAux would make a LoopNode again
            return {sameForm<alone>(*this, std::tie(n_), std::move(r.node)), std::move(r.output.first)};
        return {nextNode([](const auto& m) { return loopAux(m); }, r.node), std::move(r.output.first)};
    }

    mutable SFNodePtr<std::pair<A, C>, std::pair<B, C>> n_;  // changed only by a step in place
};

} // namespace detail

// ---------------------------------------------------------------------------------------
// Node forms: the simplification tables

template <class A, class B, class C>
SFNodePtr<A, C> cpAux(SFNodePtr<A, B> n1, SFNodePtr<B, C> n2)
{
    // A constant right part makes the whole constant; the left part is dropped unexamined.
    if (n2->tag() == SFNodeTag::SFConst)
        return sfConst<A>(sfCVal(n2));
    if (n2->tag() == SFNodeTag::SFArr) {
        if (n1->tag() == SFNodeTag::SFConst)
            return sfConst<A>(detail::asArr(n2).apply(sfCVal(n1)));
        if (n1->tag() == SFNodeTag::SFArr)
            return makeRef<const detail::ComposedArr<A, B, C>>(std::move(n1), std::move(n2));
    }
    return makeRef<const detail::ComposedNode<A, B, C>>(std::move(n1), std::move(n2));
}

template <class D, class A, class B>
SFNodePtr<std::pair<A, D>, std::pair<B, D>> fpAux(const SFNodePtr<A, B>& n)
{
    return detail::sideAux<detail::OnFirst, D>(n);
}

template <class D, class A, class B>
SFNodePtr<std::pair<D, A>, std::pair<D, B>> spAux(const SFNodePtr<A, B>& n)
{
    return detail::sideAux<detail::OnSecond, D>(n);
}

template <class A1, class B1, class A2, class B2>
SFNodePtr<std::pair<A1, A2>, std::pair<B1, B2>> psAux(const SFNodePtr<A1, B1>& n1, const SFNodePtr<A2, B2>& n2)
{
    return detail::pairAux<detail::SplitRoute<A1, A2>, B1, B2>(n1, n2);
}

template <class A, class B1, class B2>
SFNodePtr<A, std::pair<B1, B2>> pfoAux(const SFNodePtr<A, B1>& n1, const SFNodePtr<A, B2>& n2)
{
    return detail::pairAux<detail::FanoutRoute<A>, B1, B2>(n1, n2);
}

template <class A, class B, class C>
SFNodePtr<A, B> loopAux(const SFNodePtr<std::pair<A, C>, std::pair<B, C>>& n)
{
    switch (n->tag()) {
    case SFNodeTag::SFConst:
        return sfConst<A>(sfCVal(n).first);
    case SFNodeTag::SFArr:
        return makeRef<const detail::LoopArr<A, B, C>>(n);
    case SFNodeTag::SFTIVar:
        break;
    }
    return makeRef<const detail::LoopNode<A, B, C>>(n);
}

// ---------------------------------------------------------------------------------------
// Operations on signal functions

template <class A, class B, class C>
SF<A, C> andThen(const SF<A, B>& s1, const SF<B, C>& s2)
{
    return SF<A, C>([s1, s2](const Sample<A>& x) {
        StepResult<A, B> r1 = s1.sfTF(x);
        StepResult<B, C> r2 = s2.sfTF(r1.output);
        return StepResult<A, C>{nextNode([](const auto& n1, const auto& n2) { return cpAux(n1, n2); }, r1.node, r2.node),
                                std::move(r2.output)};
    });
}

template <class D, class A, class B>
SF<std::pair<A, D>, std::pair<B, D>> first(const SF<A, B>& s)
{
    using In = std::pair<A, D>;
    using Out = std::pair<B, D>;
    return SF<In, Out>([s](const Sample<In>& p) {
        StepResult<A, B> r = s.sfTF(p.first);
        return StepResult<In, Out>{nextNode([](const auto& n) { return fpAux<D>(n); }, r.node),
                                   {std::move(r.output), p.second}};
    });
}

template <class D, class A, class B>
SF<std::pair<D, A>, std::pair<D, B>> second(const SF<A, B>& s)
{
    using In = std::pair<D, A>;
    using Out = std::pair<D, B>;
    return SF<In, Out>([s](const Sample<In>& p) {
        StepResult<A, B> r = s.sfTF(p.second);
        return StepResult<In, Out>{nextNode([](const auto& n) { return spAux<D>(n); }, r.node),
                                   {p.first, std::move(r.output)}};
    });
}

template <class A1, class B1, class A2, class B2>
SF<std::pair<A1, A2>, std::pair<B1, B2>> parallelSplit(const SF<A1, B1>& s1, const SF<A2, B2>& s2)
{
    using In = std::pair<A1, A2>;
    using Out = std::pair<B1, B2>;
    return SF<In, Out>([s1, s2](const Sample<In>& p) {
        StepResult<A1, B1> r1 = s1.sfTF(p.first);
        StepResult<A2, B2> r2 = s2.sfTF(p.second);
        return StepResult<In, Out>{nextNode([](const auto& n1, const auto& n2) { return psAux(n1, n2); }, r1.node, r2.node),
                                   {std::move(r1.output), std::move(r2.output)}};
    });
}

template <class A, class B1, class B2>
SF<A, std::pair<B1, B2>> fanout(const SF<A, B1>& s1, const SF<A, B2>& s2)
{
    using Out = std::pair<B1, B2>;
    return SF<A, Out>([s1, s2](const Sample<A>& x) {
        StepResult<A, B1> r1 = s1.sfTF(x);
        StepResult<A, B2> r2 = s2.sfTF(x);
        return StepResult<A, Out>{nextNode([](const auto& n1, const auto& n2) { return pfoAux(n1, n2); }, r1.node, r2.node),
                                  {std::move(r1.output), std::move(r2.output)}};
    });
}

template <class A, class B, class C>
SF<A, B> loop(const SF<std::pair<A, C>, std::pair<B, C>>& s)
{
    return SF<A, B>([s](const Sample<A>& x) {
        const SettleScope settling;
        const detail::Feedback<C> feedback;
        StepResult<std::pair<A, C>, std::pair<B, C>> r = s.sfTF({x, feedback.sample()});
        feedback.fill(std::move(r.output.second));
        return StepResult<A, B>{nextNode([](const auto& n) { return loopAux(n); }, r.node), std::move(r.output.first)};
    });
}

} // namespace velm
