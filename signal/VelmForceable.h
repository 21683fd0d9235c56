// VelmForceable: computing a value completely on request.
//
// `force(x)` computes every deferred part of x, so that an error value hidden inside it
// stops the program now rather than when the part is read later, and returns x itself.
// A type takes part by specialising `Forceable<T>` with a `static void force(const T&)`
// that forces its parts. Provided here: scalars, text, std::optional, std::vector (the
// elements from the last to the first), std::pair and std::tuple (the last component
// first) and the deferred cell (its value, then the value's own parts). Where several
// parts hold error values, the first one met, in that order, is the one that stops.
#pragma once

#include "VelmDeferred.h"

#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace velm {

template <class T, class = void>
struct Forceable;  // no default: a type states how it is forced

template <class T>
concept IsForceable = requires(const T& x) { Forceable<T>::force(x); };

// Computes every part of x and returns x itself.
template <IsForceable T>
const T& force(const T& x)
{
    Forceable<T>::force(x);
    return x;
}

// Characters, truth values, integers, reals and the unit value are complete when made.
template <class T>
struct Forceable<T, std::enable_if_t<std::is_arithmetic_v<T>>> {
    static void force(const T&) {}
};

template <>
struct Forceable<std::monostate> {
    static void force(const std::monostate&) {}
};

template <>
struct Forceable<std::string> {
    static void force(const std::string&) {}
};

template <class T>
struct Forceable<std::optional<T>> {
    static void force(const std::optional<T>& x)
    {
        if (x)
            velm::force(*x);
    }
};

template <class T>
struct Forceable<std::vector<T>> {
    static void force(const std::vector<T>& xs)
    {
        for (auto it = xs.rbegin(); it != xs.rend(); ++it)
            velm::force(*it);
    }
};

template <class... Ts>
struct Forceable<std::tuple<Ts...>> {
    static void force(const std::tuple<Ts...>& t) { lastFirst(t, std::index_sequence_for<Ts...>{}); }

private:
    template <std::size_t... I>
    static void lastFirst(const std::tuple<Ts...>& t, std::index_sequence<I...>)
    {
        constexpr std::size_t n = sizeof...(Ts);
        (velm::force(std::get<n - 1 - I>(t)), ...);
    }
};

template <class A, class B>
struct Forceable<std::pair<A, B>> {
    static void force(const std::pair<A, B>& p)
    {
        velm::force(p.second);
        velm::force(p.first);
    }
};

template <class T>
struct Forceable<Cell<T>> {
    static void force(const Cell<T>& cell) { velm::force(cell.get()); }
};

} // namespace velm
