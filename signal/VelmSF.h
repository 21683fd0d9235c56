// VelmSF: what a signal function is and how it runs, one sample at a time.
//
// Samples. A sample of C++ type T travels as `Sample<T>`:
//   - a pair type std::pair<X, Y> travels as the pair of its component samples,
//     std::pair<Sample<X>, Sample<Y>>, so that pairs are built and taken apart without
//     reading any component (this is what lets `loop` feed a component back);
//   - every other type travels as one deferred cell, `Cell<T>` (VelmDeferred.h): a ready
//     value (inline, no allocation), a pending report (an error value, which stops the
//     program only when read) or a computation run by its first reader.
// `readySample`, `readSample`, `isSettled`, `computeSample`, `deferSample` and
// `failedSample` make and read samples of any type. The rule for every computation on
// samples: when its inputs are settled (ready or failed) it runs at once and keeps its
// value or its report; only an input that is still pending (inside a feedback loop)
// makes it a computation that runs when first read.
//
// Signal functions. `SF<A, B>` holds the initial transition `sfTF`, which computes
// sample 0 from the first input sample. After that a running signal function is a node,
// `SFNode<A, B>`, immutable and shared through `SFNodePtr<A, B>` (a Ref<const SFNode>,
// VelmRef.h). Its transition `sfTFStep(dt, x)` computes one later
// sample and returns a `StepResult`: the node for the next sample and the output sample.
// That node is a `Cell` as well: a node that has to read a pending input to choose its
// successor hands the successor back as a computation that the next step runs
// (`nextNode` does this for combinators); otherwise it is ready at once.
//
// Nodes come in three alternatives, examined by the combinators (tag order fixed):
//   SFConst (tag 0)  outputs its constant `sfCVal` for ever;
//   SFArr   (tag 1)  outputs its function `apply` of the input of the same sample;
//   SFTIVar (tag 2)  a general node; subclasses hold their state and step.
// A constant or pure node returns itself from every step (a new handle to `this`, so such
// a node owns no reference to itself and is freed when its last user drops it); create
// nodes only through makeRef or the factories below. A new general node derives from `SFTIVar` (mark it final) or is made from a
// callable with `sfTIVar`; its step should allocate at most its successor.
//
// User functions take and return plain values: `arr` reads the input sample and calls f
// with its value. `arrCells` is the variant whose function takes and returns samples, for
// functions that must not read a component (a fed-back one).
//
// Index: time types; samples; nodes and StepResult; SF; field readers and factories;
// elementary signal functions; stepping helpers for node writers; details.
#pragma once

#include "VelmDeferred.h"
#include "VelmDiagnostics.h"
#include "VelmRef.h"
#include "VelmStack.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace velm {

// A time or duration, seconds.
using Time = double;
// The length of one step, seconds.
using TimeStep = double;

// ---------------------------------------------------------------------------------------
// Samples

namespace detail {

template <class T>
struct SampleRep {
    using type = Cell<T>;
};

template <class X, class Y>
struct SampleRep<std::pair<X, Y>> {
    using type = std::pair<typename SampleRep<X>::type, typename SampleRep<Y>::type>;
};

template <class T>
inline constexpr bool isPair = false;
template <class X, class Y>
inline constexpr bool isPair<std::pair<X, Y>> = true;

template <class R>
inline constexpr bool isCell = false;
template <class T>
inline constexpr bool isCell<Cell<T>> = true;

template <class R>
inline constexpr bool isSampleRep = isCell<R>;
template <class X, class Y>
inline constexpr bool isSampleRep<std::pair<X, Y>> = isSampleRep<X> && isSampleRep<Y>;

template <class R>
struct ValueOfRep;
template <class T>
struct ValueOfRep<Cell<T>> {
    using type = T;
};
template <class X, class Y>
struct ValueOfRep<std::pair<X, Y>> {
    using type = std::pair<typename ValueOfRep<X>::type, typename ValueOfRep<Y>::type>;
};

} // namespace detail

// How a sample of type T travels: pairs as pairs of component samples, all else as a Cell.
template <class T>
using Sample = typename detail::SampleRep<T>::type;

// True for the types that are sample representations (Sample<T> for some T).
template <class R>
concept IsSample = detail::isSampleRep<R>;

// The value type of the sample representation R: SampleValue<Sample<T>> is T.
template <IsSample R>
using SampleValue = typename detail::ValueOfRep<R>::type;

namespace detail {

// Pairs that are kept whole when they become samples: those whose copy is more than a
// copy of plain bytes, so that a function taking the pair gets it without a copy.
template <class P>
inline constexpr bool keptWhole = !std::is_trivially_copyable_v<P>;

// The sample whose cells read the parts of `part`, which lives in `owner`.
template <class T>
Sample<T> viewsOf(const T& part, const Ref<const RefCounted>& owner)
{
    if constexpr (isPair<T>)
        return {viewsOf(part.first, owner), viewsOf(part.second, owner)};
    else
        return Cell<T>::viewOf(part, owner);
}

// True when every cell of `sample` reads the matching part of `value` in place.
template <class T>
bool readsInPlace(const Sample<T>& sample, const T& value)
{
    if constexpr (isPair<T>)
        return readsInPlace(sample.first, value.first) && readsInPlace(sample.second, value.second);
    else
        return sample.viewed() == &value;
}

// The first cell of a pair sample.
template <class R>
const auto& firstCell(const R& sample)
{
    if constexpr (isCell<R>)
        return sample;
    else
        return firstCell(sample.first);
}

} // namespace detail

// A ready sample holding `value`: inline without allocation, except that a pair that is
// not plain bytes is kept whole in one shared block (see keptWhole).
template <class T>
Sample<T> readySample(T value)
{
    if constexpr (!detail::isPair<T>) {
        return Cell<T>(std::move(value));
    } else if constexpr (detail::keptWhole<T>) {
        // The pair kept whole, its components' cells reading it in place.
        const Ref<const detail::SharedValue<T>> whole = makeRef<const detail::SharedValue<T>>(std::move(value));
        return detail::viewsOf<T>(whole->value, whole);
    } else {
        return {readySample<typename T::first_type>(std::move(value.first)),
                readySample<typename T::second_type>(std::move(value.second))};
    }
}

// The pair value that the pair sample `sample` reads in place, or null when its
// components live apart.
template <class T>
const T* wholePairOf(const Sample<T>& sample)
{
    const auto* whole = dynamic_cast<const detail::SharedValue<T>*>(detail::firstCell(sample).viewOwner());
    if (whole == nullptr || !detail::readsInPlace<T>(sample, whole->value))
        return nullptr;
    return &whole->value;
}

// The whole value of a sample, every component read (first component first); a pending
// report stops the program here. A cell's value is returned by reference.
template <IsSample R>
decltype(auto) readSample(const R& sample)
{
    if constexpr (detail::isCell<R>)
        return sample.get();
    else
        return SampleValue<R>{readSample(sample.first), readSample(sample.second)};
}

// True when every component of the sample is ready or a pending report: reading it
// computes nothing.
template <IsSample R>
bool isSettled(const R& sample)
{
    if constexpr (detail::isCell<R>)
        return sample.isReady() || sample.isFailed();
    else
        return isSettled(sample.first) && isSettled(sample.second);
}

// True when the sample b is known to hold the very values of the sample a, component by
// component (see Cell::sameAs): a computation on b gives what it gives on a.
template <IsSample R>
bool sameSample(const R& a, const R& b)
{
    if (&a == &b)
        return true;
    if constexpr (detail::isCell<R>)
        return a.sameAs(b);
    else
        return sameSample(a.first, b.first) && sameSample(a.second, b.second);
}

// The sample x, such that its copies are known to hold its very values (sameSample)
// whatever their types: see Cell::identified.
template <IsSample R>
R identifiedSample(const R& x)
{
    if constexpr (detail::isCell<R>)
        return x.identified();
    else
        return {identifiedSample(x.first), identifiedSample(x.second)};
}

// A sample every component of which stops the program with `report` when read.
template <class T>
Sample<T> failedSample(const Failure& report)
{
    if constexpr (detail::isPair<T>)
        return {failedSample<typename T::first_type>(report), failedSample<typename T::second_type>(report)};
    else
        return Cell<T>::failed(report);
}

// Runs f() now: its value as a ready sample, or the pending report if it stops.
template <class T, class F>
Sample<T> computeSample(F&& f)
{
    try {
        return readySample<T>(std::forward<F>(f)());
    } catch (const detail::ThreadEnd&) {
        detail::letThreadEnd();
    } catch (...) {
        const Failure report = velm::detail::failureOf(std::current_exception());
        return failedSample<T>(report);
    }
}

namespace detail {

// The components of the pending value `whole`, each read from it when first read.
template <class T>
Sample<T> split(const Cell<T>& whole)
{
    if constexpr (isPair<T>) {
        using X = typename T::first_type;
        using Y = typename T::second_type;
        return {split<X>(Cell<X>::later([whole] { return whole.get().first; })),
                split<Y>(Cell<Y>::later([whole] { return whole.get().second; }))};
    } else {
        return whole;
    }
}

} // namespace detail

// A pending sample: f() runs when a component is first read, once for all components.
template <class T, class F>
Sample<T> deferSample(F f)
{
    return detail::split<T>(Cell<T>::later(std::move(f)));
}

// ---------------------------------------------------------------------------------------
// Nodes and StepResult

// The alternatives of SFNode, in their fixed order.
enum class SFNodeTag : unsigned char { SFConst = 0, SFArr = 1, SFTIVar = 2 };

template <class A, class B>
class SFNode;
template <class A, class B>
class SFConst;
template <class A, class B>
class SFArr;
template <class A, class B>
class SFTIVar;

// A running signal function, shared and never changed.
template <class A, class B>
using SFNodePtr = Ref<const SFNode<A, B>>;

// A node that may still have to be built: ready, or built when the next step reads it.
template <class A, class B>
using SFNodeCell = Cell<SFNodePtr<A, B>>;

// What every transition returns.
template <class A, class B>
struct StepResult {
    SFNodeCell<A, B> node;  // the node that computes the next sample
    Sample<B> output;       // the output sample of this sample
};

// The common base of the three alternatives; only they derive from it.
template <class A, class B>
class SFNode : public RefCounted {
public:
    // Which alternative this node is.
    SFNodeTag tag() const { return tag_; }

    // The transition: computes the sample whose time step is dt and input sample x.
    virtual StepResult<A, B> sfTFStep(TimeStep dt, const Sample<A>& x) const = 0;

    // The same transition for a node that nothing but its caller owns, and that the caller
    // lets go of with this step (see stepHandedOver): such a node may update its state and
    // its parts in place and return itself as the next node, saving the allocation of a
    // successor. Only state declared `mutable` is updated, and only here.
    virtual StepResult<A, B> sfTFStepInPlace(TimeStep dt, const Sample<A>& x) const { return sfTFStep(dt, x); }

private:
    friend class SFConst<A, B>;
    friend class SFArr<A, B>;
    friend class SFTIVar<A, B>;
    explicit SFNode(SFNodeTag tag) : tag_(tag) {}

    SFNodeTag tag_;
};

// A constant node: outputs its constant at every sample and returns itself.
template <class A, class B>
class SFConst final : public SFNode<A, B> {
public:
    // Made through makeRef (see `sfConst`); the constant is stored unread.
    explicit SFConst(Sample<B> constant) : SFNode<A, B>(SFNodeTag::SFConst), constant_(std::move(constant)) {}

    StepResult<A, B> sfTFStep(TimeStep, const Sample<A>&) const override
    {
        return {SFNodePtr<A, B>(this), constant_};
    }

    // The constant output sample.
    const Sample<B>& sfCVal() const { return constant_; }

private:
    Sample<B> constant_;
};

// A pure node: outputs its function of the same sample's input and returns itself.
// Subclasses give the function; they are made through makeRef.
template <class A, class B>
class SFArr : public SFNode<A, B> {
public:
    StepResult<A, B> sfTFStep(TimeStep, const Sample<A>& x) const final
    {
        return {SFNodePtr<A, B>(this), apply(x)};
    }

    // The function: the output sample for the input sample x, without stepping anything.
    virtual Sample<B> apply(const Sample<A>& x) const = 0;

protected:
    SFArr() : SFNode<A, B>(SFNodeTag::SFArr) {}
};

// A general node: nothing is known about it beyond its transition.
template <class A, class B>
class SFTIVar : public SFNode<A, B> {
protected:
    SFTIVar() : SFNode<A, B>(SFNodeTag::SFTIVar) {}
};

// ---------------------------------------------------------------------------------------
// SF

namespace detail {
struct SFIdentity;
} // namespace detail

// A signal function before its first sample: its initial transition.
template <class A, class B>
class SF {
public:
    using Transition = std::function<StepResult<A, B>(const Sample<A>&)>;

    // The signal function whose sample 0 is `initialTransition` of the first input sample.
    explicit SF(Transition initialTransition) : sfTF_(makeRef<const Box>(std::move(initialTransition))) {}

    // The initial transition: starts the signal function on the input sample x.
    StepResult<A, B> sfTF(const Sample<A>& x) const
    {
        return onDeepStack([&] { return sfTF_->transition(x); });
    }

private:
    friend struct detail::SFIdentity;

    struct Box final : RefCounted {
        explicit Box(Transition t) : transition(std::move(t)) {}
        Transition transition;
    };

    Ref<const Box> sfTF_;  // shared, so that copying an SF is cheap
};

namespace detail {

// What tells signal functions apart: copies of one share its initial transition, which
// lives as long as any of them.
struct SFIdentity {
    template <class A, class B>
    static const void* of(const SF<A, B>& s)
    {
        return s.sfTF_.get();
    }
};

} // namespace detail

// ---------------------------------------------------------------------------------------
// Field readers and node factories

// The constant of an SFConst node; any other node stops the program.
template <class A, class B>
Sample<B> sfCVal(const SFNodePtr<A, B>& node)
{
    if (node->tag() != SFNodeTag::SFConst)
        throw Failure("No match in record selector Velm.sfCVal: Missing field in record selection\n");
    return static_cast<const SFConst<A, B>&>(*node).sfCVal();
}

// The function (from input sample to output sample) of an SFArr node; any other node
// stops the program.
template <class A, class B>
std::function<Sample<B>(const Sample<A>&)> sfAFun(const SFNodePtr<A, B>& node)
{
    if (node->tag() != SFNodeTag::SFArr)
        throw Failure("No match in record selector Velm.sfAFun: Missing field in record selection\n");
    return [pure = staticRefCast<const SFArr<A, B>>(node)](const Sample<A>& x) { return pure->apply(x); };
}

namespace detail {

// A constant given either as a plain value or already as a sample.
template <class T>
struct ConstantOf {
    using type = T;
    static Sample<T> sample(T value) { return readySample<T>(std::move(value)); }
};
template <IsSample R>
struct ConstantOf<R> {
    using type = SampleValue<R>;
    static R sample(R value) { return value; }
};

// The parameter type of a callable with one non-template call operator, decayed.
template <class F>
struct ParameterOf : ParameterOf<decltype(&F::operator())> {};
template <class R, class P>
struct ParameterOf<R (*)(P)> {
    using type = std::decay_t<P>;
};
template <class C, class R, class P>
struct ParameterOf<R (C::*)(P) const> {
    using type = std::decay_t<P>;
};
template <class C, class R, class P>
struct ParameterOf<R (C::*)(P)> {
    using type = std::decay_t<P>;
};

// Marks a type argument left for deduction from the function's parameter.
struct Deduced;

template <class A, class F>
struct InputOfImpl {
    using type = A;
};
template <class F>
struct InputOfImpl<Deduced, F> {
    using type = typename ParameterOf<F>::type;
};
template <class A, class F>
using InputOf = typename InputOfImpl<A, F>::type;

template <class A, class F>
struct CellInputOfImpl {
    using type = A;
};
template <class F>
struct CellInputOfImpl<Deduced, F> {
    using type = SampleValue<typename ParameterOf<F>::type>;
};

template <class A, class B, class F>
class ArrOf;
template <class A, class B, class F>
class ArrCellsOf;
template <class A, class B, class F>
class TIVarOf;

// The signal function that runs the pure node `node` from its first sample on.
template <class A, class B>
SF<A, B> startingWith(SFNodePtr<A, B> node)
{
    return SF<A, B>([node](const Sample<A>& x) {
        return StepResult<A, B>{node, static_cast<const SFArr<A, B>&>(*node).apply(x)};
    });
}

} // namespace detail

// A new constant node that outputs `constant` (a plain value or a sample) for ever; A is
// its input type.
template <class A, class T>
SFNodePtr<A, typename detail::ConstantOf<T>::type> sfConst(T value)
{
    using B = typename detail::ConstantOf<T>::type;
    return makeRef<const SFConst<A, B>>(detail::ConstantOf<T>::sample(std::move(value)));
}

// A new pure node of the plain function f (A may be deduced from f's parameter).
template <class A = detail::Deduced, class F>
auto sfArr(F f)
{
    using In = detail::InputOf<A, F>;
    using Out = std::decay_t<std::invoke_result_t<const F&, const In&>>;
    return SFNodePtr<In, Out>(makeRef<const detail::ArrOf<In, Out, F>>(std::move(f)));
}

// A new pure node of f, which takes the input sample and returns the output sample
// (A may be deduced from f's parameter, a sample type).
template <class A = detail::Deduced, class F>
auto sfArrCells(F f)
{
    using In = typename detail::CellInputOfImpl<A, F>::type;
    using Out = SampleValue<std::decay_t<std::invoke_result_t<const F&, const Sample<In>&>>>;
    return SFNodePtr<In, Out>(makeRef<const detail::ArrCellsOf<In, Out, F>>(std::move(f)));
}

// A new general node whose transition is `transition(dt, x)`, returning StepResult<A, B>.
template <class A, class B, class F>
SFNodePtr<A, B> sfTIVar(F transition)
{
    return makeRef<const detail::TIVarOf<A, B, F>>(std::move(transition));
}

// ---------------------------------------------------------------------------------------
// Elementary signal functions

// The signal function whose every output sample is `constant` (plain value or sample),
// whatever its input of type A. Every start returns the same StepResult.
template <class A, class T>
auto constant(T value)
{
    using B = typename detail::ConstantOf<T>::type;
    const Sample<B> sample = detail::ConstantOf<T>::sample(std::move(value));
    const StepResult<A, B> result{sfConst<A>(sample), sample};
    return SF<A, B>([result](const Sample<A>&) { return result; });
}

// The signal function whose output sample is its input sample itself; one shared value
// per type, whose node is one shared pure node.
template <class A>
const SF<A, A>& identity();

// The signal function whose output at each sample is f of that sample's input value
// (A may be deduced from f's parameter). All samples use one pure node.
template <class A = detail::Deduced, class F>
auto arr(F f)
{
    return detail::startingWith(sfArr<A>(std::move(f)));
}

// `arr` for a function that takes the input sample and returns the output sample, so
// that it can pass a component on without reading it. It is called at every sample, even
// on a pending input; if it stops, its report becomes the output sample.
template <class A = detail::Deduced, class F>
auto arrCells(F f)
{
    return detail::startingWith(sfArrCells<A>(std::move(f)));
}

// The same as `arr`.
template <class A = detail::Deduced, class F>
auto pure(F f)
{
    return arr<A>(std::move(f));
}

// Starts the signal function of `routed` on the input sample paired with it.
template <class A, class B>
StepResult<A, B> startRouted(const std::pair<Sample<A>, SF<A, B>>& routed)
{
    return routed.second.sfTF(routed.first);
}

// ---------------------------------------------------------------------------------------
// Stepping helpers for node writers

namespace detail {

// The step of a constant or pure node: the node itself and its output for x.
template <class A, class B>
[[gnu::noinline]] StepResult<A, B> pureOutputStep(const SFNodePtr<A, B>& node, const Sample<A>& x)
{
    if (node->tag() == SFNodeTag::SFConst)
        return {node, static_cast<const SFConst<A, B>&>(*node).sfCVal()};
    return {node, static_cast<const SFArr<A, B>&>(*node).apply(x)};
}

} // namespace detail

// The step of `node` with dt on x. A constant or pure node is not stepped: its constant
// or function is used, which gives the same result without a call to its transition.
// The call of a general node's transition is inlined where stepNode is used: it is the
// hot path of every combinator.
template <class A, class B>
VELM_HOT_INLINE inline StepResult<A, B> stepNode(const SFNodePtr<A, B>& node, TimeStep dt, const Sample<A>& x)
{
    if (node->tag() != SFNodeTag::SFTIVar)
        return detail::pureOutputStep(node, x);
    return onDeepStack([&]() VELM_HOT_INLINE { return node->sfTFStep(dt, x); });
}

// stepNode for a part of a node stepped in place (`alone`): a part that its parent owns
// alone is stepped in place as well; otherwise the same as stepNode.
template <class A, class B>
VELM_HOT_INLINE inline StepResult<A, B> stepNode(const SFNodePtr<A, B>& node, TimeStep dt, const Sample<A>& x,
                                                        bool alone)
{
    if (!alone || node->tag() != SFNodeTag::SFTIVar || node->refCount() != 1)
        return stepNode(node, dt, x);
    return onDeepStack([&]() VELM_HOT_INLINE { return node->sfTFStepInPlace(dt, x); });
}

// stepNode for a node kept in `cell`, a part of a node stepped in place (`alone`): it steps
// in place only when nothing but this cell reaches it (copies of a cell that holds a
// computation share the node it computed).
template <class A, class B>
VELM_HOT_INLINE inline StepResult<A, B> stepNode(const SFNodeCell<A, B>& cell, TimeStep dt, const Sample<A>& x,
                                                        bool alone)
{
    return stepNode(cell.get(), dt, x, alone && cell.heldAlone());
}

// The step of `node` for a driver that lets go of its handle with this call and keeps the
// returned next node instead. When that handle was the only owner, the node steps in place
// (sfTFStepInPlace): the next node is often the same object, updated.
template <class A, class B>
StepResult<A, B> stepHandedOver(SFNodePtr<A, B> node, TimeStep dt, const Sample<A>& x)
{
    return stepNode(node, dt, x, true);
}

// The node `form(parts...)` built from the parts' next nodes: at once when every part's
// node is ready, otherwise when the next step reads it.
template <class Form, class... Nodes>
auto nextNode(Form form, const Cell<Nodes>&... parts) -> Cell<std::invoke_result_t<Form&, const Nodes&...>>
{
    using Node = std::invoke_result_t<Form&, const Nodes&...>;
    if ((parts.isReady() && ...))
        return Cell<Node>(form(parts.get()...));
    return Cell<Node>::later([form = std::move(form), parts...]() mutable { return form(parts.get()...); });
}

// The same on parts handed over: a ready part's node is moved into the form.
template <class Form, class... Nodes>
auto nextNode(Form form, Cell<Nodes>&&... parts) -> Cell<std::invoke_result_t<Form&, Nodes&&...>>
{
    using Node = std::invoke_result_t<Form&, Nodes&&...>;
    if ((parts.isReady() && ...))
        return Cell<Node>(form(std::move(parts).take()...));
    return Cell<Node>::later([form = std::move(form), ... parts = std::move(parts)]() mutable {
        return form(Nodes(parts.get())...);
    });
}

// ---------------------------------------------------------------------------------------
// Details

namespace detail {

template <class A, class B, class F>
class ArrOf final : public SFArr<A, B> {
public:
    explicit ArrOf(F f) : f_(std::move(f)) {}

    Sample<B> apply(const Sample<A>& x) const override
    {
        if (isSettled(x))
            return computeSample<B>([&] { return call(x); });
        return deferred(x);
    }

private:
    // Out of line, so that the common path above needs fewer registers.
    [[gnu::noinline]] Sample<B> deferred(const Sample<A>& x) const
    {
        return deferSample<B>([self = Ref<const ArrOf>(this), x] { return self->call(x); });
    }

    // f of the input's value; a pair kept whole is passed as it is, not copied.
    B call(const Sample<A>& x) const
    {
        if constexpr (isPair<A>) {
            if (const A* whole = wholePairOf<A>(x))
                return f_(*whole);
        }
        return f_(readSample(x));
    }

    F f_;
};

template <class A, class B, class F>
class ArrCellsOf final : public SFArr<A, B> {
public:
    explicit ArrCellsOf(F f) : f_(std::move(f)) {}

    Sample<B> apply(const Sample<A>& x) const override
    {
        try {
            return f_(x);
        } catch (const ThreadEnd&) {
            letThreadEnd();
        } catch (...) {
            const Failure report = velm::detail::failureOf(std::current_exception());
            return failedSample<B>(report);
        }
    }

private:
    F f_;
};

template <class A, class B, class F>
class TIVarOf final : public SFTIVar<A, B> {
public:
    explicit TIVarOf(F transition) : transition_(std::move(transition)) {}

    StepResult<A, B> sfTFStep(TimeStep dt, const Sample<A>& x) const override { return transition_(dt, x); }

private:
    F transition_;
};

// The node of `identity`: passes the input sample itself on.
template <class A>
class IdentityArr final : public SFArr<A, A> {
public:
    Sample<A> apply(const Sample<A>& x) const override { return x; }
};

// The output of a constant or pure node for the input sample x. A pure node's function may
// apply parts of its own, nested to any depth, so it runs through onDeepStack.
template <class A, class B>
Sample<B> pureOutput(const SFNode<A, B>& node, const Sample<A>& x)
{
    if (node.tag() == SFNodeTag::SFConst)
        return static_cast<const SFConst<A, B>&>(node).sfCVal();
    return onDeepStack([&]() VELM_HOT_INLINE { return static_cast<const SFArr<A, B>&>(node).apply(x); });
}

} // namespace detail

template <class A>
const SF<A, A>& identity()
{
    static const SF<A, A>& shared = processWide([] {
        const SFNodePtr<A, A> node = makeRef<const detail::IdentityArr<A>>();
        const auto transition = [node](const Sample<A>& x) { return StepResult<A, A>{node, x}; };
        return SF<A, A>(transition);
    });
    return shared;
}

} // namespace velm
