// VelmBasic: the primitive signal functions that carry state from one sample to the next.
//
//   startWith(b0, sf)      b0 at sample 0, then sf's outputs (the operator `-->`)
//   initially(b0)          b0 at sample 0, then the input
//   notYet<T>()            an event input passed on, except at sample 0 (NoEvent there)
//   pre<A>()               the input of the previous sample; sample 0 is an error value
//   iPre(a0)               the input of the previous sample; a0 at sample 0
//   preAux(p)              the node of both delays: outputs p, keeps the input for later
//   integral<V>()          the running rectangle-rule integral of the input (V a vector
//                          space; for double its node is `integralAux`)
//   derivative<V>()        (input - previous input) / time step
//   localTime<A>(), time<A>()   seconds since the signal function started
//   loopPre(c0, sf)        `loop` with a one-sample delay (first value c0) on the feedback
//   loopIntegral(sf)       `loop` with an integral on the feedback
//
// Each keeps its state only in the node its step returns. The delays store their input
// sample as it is and pass it on unread. The integral and the derivative compute an
// output at once when its inputs are settled (a stop kept as the output's pending report,
// so an error value still stops only where it is read) and when first read otherwise.
// The outputs of the delays and of the integral at a sample never depend on that sample's
// input: they can close a feedback loop, where the stored input is the fed-back value,
// still pending while the step runs.
//
// Sections: declarations; details.
#pragma once

#include "VelmComposition.h"
#include "VelmEvent.h"
#include "VelmSF.h"
#include "VelmVectorSpace.h"

#include <memory>
#include <tuple>
#include <utility>

namespace velm {

// ---------------------------------------------------------------------------------------
// Declarations

// Outputs b0 (a plain value or a sample) at sample 0 and the outputs of sf, started at
// sample 0 on the same input, from sample 1 on. sf's first output is never read, and sf
// is started only when its node is first needed (the operator `-->`).
template <class A, class B>
SF<A, B> startWith(Sample<B> b0, const SF<A, B>& sf);

// Outputs b0 (a plain value or a sample) at sample 0 whatever the input, then the input
// itself; from sample 1 on its node is the node of `identity`.
template <class T>
auto initially(T b0);

// The input event passed on unchanged, except at sample 0, where the output is NoEvent.
// One shared value per payload type.
template <class T>
const SF<Event<T>, Event<T>>& notYet();

// The input of the previous sample. The output of sample 0 is an error value that stops
// with "Velm.pre: Uninitialized pre operator." when read. One shared value per type.
template <class A>
const SF<A, A>& pre();

// The input of the previous sample; a0 (a plain value or a sample) at sample 0.
template <class T>
auto iPre(T a0);

// The node of the delays: outputs p (a plain value or a sample) at its step and continues
// with preAux of that step's input, stored unread. The time step is not used.
template <class T>
auto preAux(T p);

// The integral of the input over time, by the rectangle rule with the previous input:
// out(0) = zero, out(n) = out(n-1) ^+^ (dt(n) *^ in(n-1)). The time step is converted to
// V's scalar type by static_cast (exact for double, rounded once for float). One shared
// value per type; for double its node is `integralAux`.
template <IsVectorSpace V>
const SF<V, V>& integral();

// The node of the double-precision integral: acc is the running sum, p the previous input
// sample; a step with dt outputs acc + (p * dt) (acc read first, then p) and continues
// with that sum and the step's input.
inline SFNodePtr<double, double> integralAux(Sample<double> acc, Sample<double> p);

// (in(n) ^-^ in(n-1)) ^/ dt(n); zero at sample 0. A zero time step divides by zero as V's
// scalar type does. One shared value per type.
template <IsVectorSpace V>
const SF<V, V>& derivative();

// The time since the signal function started, seconds: 0.0 at sample 0, then the running
// sum of the time steps, added one at a time. The input is ignored and never read. One
// shared value per input type, whose node is one shared node.
template <class A>
const SF<A, Time>& localTime();

// The same value as localTime.
template <class A>
const SF<A, Time>& time();

// loop over sf with a one-sample delay on the feedback: sf receives (in(0), c0) at sample
// 0 and (in(n), c(n-1)) later, c(k) being the second component of its own output.
template <class A, class B, class C>
SF<A, B> loopPre(Sample<C> c0, const SF<std::pair<A, C>, std::pair<B, C>>& sf);

// loop over sf with an integral on the feedback: sf receives (in(n), C(n)), C being the
// integral of the second component of its own output.
template <class A, class B, IsVectorSpace C>
SF<A, B> loopIntegral(const SF<std::pair<A, C>, std::pair<B, C>>& sf);

// ---------------------------------------------------------------------------------------
// Details

namespace detail {

// f applied to the values of the samples xs, read from left to right.
template <class T, class F, class... Rs>
T applyToValues(const F& f, const Rs&... xs)
{
    // A braced initialiser reads the samples in order.
    const std::tuple<decltype(readSample(xs))...> values{readSample(xs)...};
    return std::apply(f, values);
}

// The cell of f applied to the values of the samples `in`: computed now (a stop of f or
// of a read kept as the cell's report) when every input is settled, else when first read.
template <class T, class F, class... Rs>
Cell<T> cellFrom(F f, const Rs&... in)
{
    if ((velm::isSettled(in) && ...))
        return Cell<T>::now([&] { return applyToValues<T>(f, in...); });
    return Cell<T>::later([f = std::move(f), in...] { return applyToValues<T>(f, in...); });
}

// The same as a sample of T (for a pair, a pair of component samples).
template <class T, class F, class... Rs>
Sample<T> sampleFrom(F f, const Rs&... in)
{
    if constexpr (!isPair<T>)
        return cellFrom<T>(std::move(f), in...);
    else if ((velm::isSettled(in) && ...))
        return computeSample<T>([&] { return applyToValues<T>(f, in...); });
    else
        return deferSample<T>([f = std::move(f), in...] { return applyToValues<T>(f, in...); });
}

// The node of pre, iPre and preAux.
template <class A>
class PreNode final : public SFTIVar<A, A> {
public:
    explicit PreNode(Sample<A> held) : held_(std::move(held)) {}

    StepResult<A, A> sfTFStep(TimeStep, const Sample<A>& x) const override
    {
        return {SFNodePtr<A, A>(makeRef<const PreNode>(x)), held_};
    }

    StepResult<A, A> sfTFStepInPlace(TimeStep, const Sample<A>& x) const override
    {
        Sample<A> previous = std::exchange(held_, x);
        return {SFNodePtr<A, A>(this), std::move(previous)};
    }

private:
    mutable Sample<A> held_;  // the previous input, unread; changed only by a step in place
};

// The node of the integral: the running sum and the previous input, both unread.
template <class V>
class IntegralNode final : public SFTIVar<V, V> {
public:
    IntegralNode(Sample<V> acc, Sample<V> previous) : acc_(std::move(acc)), previous_(std::move(previous)) {}

    StepResult<V, V> sfTFStep(TimeStep dt, const Sample<V>& x) const override
    {
        Sample<V> sum = next(dt);
        return {SFNodePtr<V, V>(makeRef<const IntegralNode>(sum, x)), sum};
    }

    StepResult<V, V> sfTFStepInPlace(TimeStep dt, const Sample<V>& x) const override
    {
        acc_ = next(dt);
        previous_ = x;
        return {SFNodePtr<V, V>(this), acc_};
    }

private:
    // The running sum after a step of dt.
    Sample<V> next(TimeStep dt) const
    {
        const ScalarOf<V> s = static_cast<ScalarOf<V>>(dt);
        return sampleFrom<V>([s](const V& acc, const V& p) { return addVectors(acc, scaleVector(s, p)); }, acc_,
                             previous_);
    }

    // Changed only by a step in place.
    mutable Sample<V> acc_;
    mutable Sample<V> previous_;
};

// The node of the derivative: the previous input, unread.
template <class V>
class DerivativeNode final : public SFTIVar<V, V> {
public:
    explicit DerivativeNode(Sample<V> previous) : previous_(std::move(previous)) {}

    StepResult<V, V> sfTFStep(TimeStep dt, const Sample<V>& x) const override
    {
        Sample<V> out = slope(dt, x);
        return {SFNodePtr<V, V>(makeRef<const DerivativeNode>(x)), std::move(out)};
    }

    StepResult<V, V> sfTFStepInPlace(TimeStep dt, const Sample<V>& x) const override
    {
        Sample<V> out = slope(dt, x);
        previous_ = x;
        return {SFNodePtr<V, V>(this), std::move(out)};
    }

private:
    // The output for the input x after a step of dt.
    Sample<V> slope(TimeStep dt, const Sample<V>& x) const
    {
        const ScalarOf<V> s = static_cast<ScalarOf<V>>(dt);
        return sampleFrom<V>([s](const V& a, const V& p) { return divideVector(subtractVectors(a, p), s); }, x,
                             previous_);
    }

    mutable Sample<V> previous_;  // changed only by a step in place
};

} // namespace detail

template <class A, class B>
SF<A, B> startWith(Sample<B> b0, const SF<A, B>& sf)
{
    return SF<A, B>([b0 = std::move(b0), sf](const Sample<A>& x) {
        SFNodeCell<A, B> node = SFNodeCell<A, B>::later([sf, x] { return sf.sfTF(x).node.get(); });
        return StepResult<A, B>{std::move(node), b0};
    });
}

template <class T>
auto initially(T b0)
{
    using A = typename detail::ConstantOf<T>::type;
    // Starting `identity` on b0 gives exactly the one result every start returns: the
    // identity node, and b0 as the output.
    const StepResult<A, A> result = identity<A>().sfTF(detail::ConstantOf<T>::sample(std::move(b0)));
    return SF<A, A>([result](const Sample<A>&) { return result; });
}

template <class T>
const SF<Event<T>, Event<T>>& notYet()
{
    static const SF<Event<T>, Event<T>>& shared = processWide([] { return initially(Event<T>(NoEvent)); });
    return shared;
}

template <class T>
auto preAux(T p)
{
    using A = typename detail::ConstantOf<T>::type;
    return SFNodePtr<A, A>(makeRef<const detail::PreNode<A>>(detail::ConstantOf<T>::sample(std::move(p))));
}

template <class A>
const SF<A, A>& pre()
{
    static const SF<A, A>& shared = processWide([] {
        const Sample<A> uninitialized =
            computeSample<A>([]() -> A { usrErr("Velm", "pre", "Uninitialized pre operator."); });
        return SF<A, A>([uninitialized](const Sample<A>& x) { return StepResult<A, A>{preAux(x), uninitialized}; });
    });
    return shared;
}

template <class T>
auto iPre(T a0)
{
    using A = typename detail::ConstantOf<T>::type;
    return SF<A, A>([first = detail::ConstantOf<T>::sample(std::move(a0))](const Sample<A>& x) {
        return StepResult<A, A>{preAux(x), first};
    });
}

template <IsVectorSpace V>
const SF<V, V>& integral()
{
    static const SF<V, V>& shared = processWide([] {
        return SF<V, V>([](const Sample<V>& x) {
            const Sample<V> zero = readySample<V>(zeroVector<V>());
            return StepResult<V, V>{SFNodePtr<V, V>(makeRef<const detail::IntegralNode<V>>(zero, x)), zero};
        });
    });
    return shared;
}

inline SFNodePtr<double, double> integralAux(Sample<double> acc, Sample<double> p)
{
    return makeRef<const detail::IntegralNode<double>>(std::move(acc), std::move(p));
}

template <IsVectorSpace V>
const SF<V, V>& derivative()
{
    static const SF<V, V>& shared = processWide([] {
        return SF<V, V>([](const Sample<V>& x) {
            return StepResult<V, V>{SFNodePtr<V, V>(makeRef<const detail::DerivativeNode<V>>(x)),
                                    readySample<V>(zeroVector<V>())};
        });
    });
    return shared;
}

template <class A>
const SF<A, Time>& localTime()
{
    // A constant 1.0 fed into an integral: each step adds 1.0 * dt to the running sum.
    static const SF<A, Time>& shared = processWide([] {
        const StepResult<A, Time> start{cpAux(sfConst<A>(1.0), integralAux(0.0, 1.0)), 0.0};
        return SF<A, Time>([start](const Sample<A>&) { return start; });
    });
    return shared;
}

template <class A>
const SF<A, Time>& time()
{
    return localTime<A>();
}

template <class A, class B, class C>
SF<A, B> loopPre(Sample<C> c0, const SF<std::pair<A, C>, std::pair<B, C>>& sf)
{
    return loop(andThen(second<A>(iPre(std::move(c0))), sf));
}

template <class A, class B, IsVectorSpace C>
SF<A, B> loopIntegral(const SF<std::pair<A, C>, std::pair<B, C>>& sf)
{
    return loop(andThen(second<A>(integral<C>()), sf));
}

} // namespace velm
