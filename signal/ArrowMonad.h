// ArrowMonad: an arrow that takes nothing, used as an effectful computation.
//
// For an arrow kind K that implements ArrowApply, an `ArrowMonad<K, B>` holds one arrow
// from the unit value (std::monostate) to B; run it by running that arrow. Its effect kind
// `ArrowMonadEffect<K>` implements the sequencing interface (ArrowSequencing.h):
//   return x   arr of the function that yields x without reading its input
//   m >>= k    m >>> (arr (x -> (k x, unit)) >>> app)
//   >>, fail   the interface's defaults: m >> n is m >>= (ignore the result, then n);
//              fail stops the program with its text when the computation runs
#pragma once

#include "ArrowInterfaces.h"
#include "ArrowSequencing.h"

#include <type_traits>
#include <utility>
#include <variant>

namespace velm {

// A computation yielding a B, made of an arrow of kind K from the unit value to B.
template <class K, class B>
class ArrowMonad {
public:
    using value_type = B;
    using ArrowType = typename K::template Of<std::monostate, B>;

    explicit ArrowMonad(ArrowType arrow) : arrow_(std::move(arrow)) {}

    // The arrow from the unit value to the result.
    const ArrowType& arrow() const { return arrow_; }

private:
    ArrowType arrow_;
};

// The effect kind of ArrowMonad over the arrow kind K.
template <class K>
struct ArrowMonadEffect {
    template <class T>
    using Of = ArrowMonad<K, T>;
};

template <IsArrowApply K>
struct SequencingInstance<ArrowMonadEffect<K>> {
    template <class T>
    static ArrowMonad<K, T> returnValue(T x)
    {
        return ArrowMonad<K, T>(
            Arrow<K>::arr(onSamples<std::monostate>([x](const Sample<std::monostate>&) { return readySample<T>(x); })));
    }

    template <class T, class F>
    static auto bind(const ArrowMonad<K, T>& m, F k)
    {
        using Next = std::invoke_result_t<const F&, const T&>;
        using Thunk = typename Next::ArrowType;
        using A = Arrow<K>;
        const auto withUnit = A::template arr<T>([k](const T& x) { return std::pair<Thunk, std::monostate>{k(x).arrow(), {}}; });
        return Next(A::andThen(m.arrow(), A::andThen(withUnit, ArrowApply<K>::template app<std::monostate, typename Next::value_type>())));
    }
};

} // namespace velm
