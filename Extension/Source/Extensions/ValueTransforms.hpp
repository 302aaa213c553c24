#pragma once

#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

namespace zavro {

// Two small helpers for building values out of others.

// A copy of `value` changed by `mutation` (a function that changes its
// argument in place and may throw). When the mutation throws, the copy is
// discarded and the exception passes on; `value` itself never changes.
//
//   auto lesson = modified(request, [&](LessonImport& l) { l.language = code; });
template <class T, std::invocable<std::remove_cvref_t<T>&> Mutation>
std::remove_cvref_t<T> modified(T&& value, Mutation&& mutation) {
    std::remove_cvref_t<T> copy(std::forward<T>(value));
    std::invoke(std::forward<Mutation>(mutation), copy);
    return copy;
}

// `function` applied to `value`; what the function throws passes on.
//
//   auto url = applied(answer.lessonURL, &URL::parse);
template <class T, class Function>
requires std::invocable<Function, T&&>
decltype(auto) applied(T&& value, Function&& function) {
    return std::invoke(std::forward<Function>(function), std::forward<T>(value));
}

}  // namespace zavro
