// VelmBasic: the primitive signal functions that carry state from one sample to the next.
//
//   initially(b0)          outputs b0 at sample 0, then its input
//   notYet<T>()            an event input passed on, except at sample 0 (NoEvent there)
//
// Each keeps its state only in the node its step returns.
#pragma once

#include "VelmEvent.h"
#include "VelmSF.h"

namespace velm {

// Outputs b0 (a plain value or a sample) at sample 0 whatever the input, then the input
// itself; from sample 1 on its node is the node of `identity`.
template <class T>
auto initially(T b0);

// The input event passed on unchanged, except at sample 0, where the output is NoEvent.
// One shared value per payload type.
template <class T>
const SF<Event<T>, Event<T>>& notYet();

// ---------------------------------------------------------------------------------------
// Details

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
    static const SF<Event<T>, Event<T>> shared = initially(Event<T>(NoEvent));
    return shared;
}

} // namespace velm
