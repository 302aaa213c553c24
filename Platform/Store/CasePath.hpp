#pragma once

// Case accessors for actions. An action is a std::variant of one struct per
// case (or a struct deriving from one, so that it can nest a Delegate type);
// a case that carries a child feature's action holds it in a member:
//
//   struct form { ImportLessonFeature::Action action; };
//
// The member pointer `&form::action` is that case's path: extract() finds the
// child action in a parent action, embed() wraps a child action into one.
// Scope and child stores route with these paths.

#include <type_traits>
#include <utility>
#include <variant>

namespace platform::store {

namespace detail {

template <class... Cases>
const std::variant<Cases...>& asVariant(const std::variant<Cases...>& value) {
    return value;
}

template <class Action>
using VariantOf = std::remove_cvref_t<decltype(asVariant(std::declval<const Action&>()))>;

template <class Case, class Variant>
struct HoldsCase;

template <class Case, class... Cases>
struct HoldsCase<Case, std::variant<Cases...>>
    : std::bool_constant<(std::is_same_v<Case, Cases> || ...)> {};

}  // namespace detail

// Whether `Action` (a variant or a type deriving from one) has the case `Case`.
template <class Action, class Case>
concept HasCase = detail::HoldsCase<Case, detail::VariantOf<Action>>::value;

// The case `Case` of `action`, or nullptr when it holds another case.
template <class Case, class Action>
const Case* extract(const Action& action) requires HasCase<Action, Case> {
    return std::get_if<Case>(&detail::asVariant(action));
}

template <class Case, class Action>
bool is(const Action& action) requires HasCase<Action, Case> {
    return extract<Case>(action) != nullptr;
}

// Wraps a case value into the action type.
template <class Action, class Case>
Action embed(Case&& value) requires HasCase<Action, std::remove_cvref_t<Case>> {
    return Action(std::in_place_type<std::remove_cvref_t<Case>>, std::forward<Case>(value));
}

// A case path: a pointer to the member of a case struct that holds a child
// action. Following one or several case paths extracts a nested child action,
// or nullptr when any level holds another case:
//
//   extract(appAction, &AppFeature::importRoot::action, &ImportRootFeature::form::action)
template <class Action, class Case, class Child, class... Rest>
auto extract(const Action& action, Child Case::*path, Rest... rest) requires HasCase<Action, Case> {
    const Case* found = extract<Case>(action);
    if constexpr (sizeof...(Rest) == 0) {
        return found ? &(found->*path) : static_cast<const Child*>(nullptr);
    } else {
        using Leaf =
            std::remove_pointer_t<decltype(extract(std::declval<const Child&>(), rest...))>;
        return found ? extract(found->*path, rest...) : static_cast<Leaf*>(nullptr);
    }
}

// Wraps `child` into `Action` through the case path: Action{Case{child}}.
template <class Action, class Case, class Child>
Action embed(Child Case::*path, Child child) requires HasCase<Action, Case> {
    if constexpr (std::is_default_constructible_v<Case>) {
        Case value{};
        value.*path = std::move(child);
        return embed<Action>(std::move(value));
    } else {
        // A case struct whose only member is the child action.
        (void)path;
        return embed<Action>(Case{std::move(child)});
    }
}

// Builds a visitor out of lambdas, one per case: std::visit(Overloaded{...}, action).
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace platform::store
