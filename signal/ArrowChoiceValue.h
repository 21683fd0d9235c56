// ArrowChoiceValue: the two-way choice, the value by which `ArrowChoice` routes.
//
// A `Choice<L, R>` is either `Left` of an L (tag 0) or `Right` of an R (tag 1); it is a
// std::variant of the two, so `index()` is the tag. The one value of each alternative is a
// deferred cell (VelmDeferred.h), as the payload of an event is: asking which alternative
// a choice is never computes its value, so a choice can carry an error value or a value
// still pending in a feedback loop and be routed without reading it.
//
//   Choice<int, std::string> c = Left(3);           // tag 0, value 3
//   Choice<int, int> d = Right(Cell<int>::later(f)); // tag 1, value computed when read
//   if (c.index() == 0) use(std::get<0>(c).value.get());
#pragma once

#include "VelmDeferred.h"

#include <concepts>
#include <utility>
#include <variant>

namespace velm {

// The first alternative of a two-way choice, holding one value of type T.
template <class T>
struct Left {
    // `Left(x)` of a plain value is a `Left<X>`.
    explicit Left(T x) : value(std::move(x)) {}
    // A value that may still be pending or an error value; not read here. `Left(cell)` of
    // a `Cell<T>` is a `Left<T>`.
    explicit Left(Cell<T> x) : value(std::move(x)) {}

    // The value, unread until somebody reads it.
    Cell<T> value;

    // Equal when the values are (both are read).
    friend bool operator==(const Left& a, const Left& b)
        requires std::equality_comparable<T>
    {
        return a.value.get() == b.value.get();
    }
};

// The second alternative of a two-way choice, holding one value of type T.
template <class T>
struct Right {
    explicit Right(T x) : value(std::move(x)) {}
    explicit Right(Cell<T> x) : value(std::move(x)) {}

    // The value, unread until somebody reads it.
    Cell<T> value;

    friend bool operator==(const Right& a, const Right& b)
        requires std::equality_comparable<T>
    {
        return a.value.get() == b.value.get();
    }
};

// `Left` L (tag 0) or `Right` R (tag 1).
template <class L, class R>
using Choice = std::variant<Left<L>, Right<R>>;

} // namespace velm
