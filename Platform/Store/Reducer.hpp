#pragma once

// Reducer composition. A reducer is a feature (a type with
// `Effect<Action> reduce(State&, const Action&) const`) or a function object
// with that call signature. combine() runs several in order on the same state
// and action and merges their effects in that order; Scope runs a child
// feature on a part of the state for one action case.

#include <concepts>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Store/CasePath.hpp"
#include "Platform/Store/Effect.hpp"

namespace platform::store {

template <class Reducer, class State, class Action>
concept FeatureOf = requires(const Reducer& reducer, State& state, const Action& action) {
    { reducer.reduce(state, action) } -> std::convertible_to<Effect<Action>>;
};

template <class Reducer, class State, class Action>
concept ReducerOf = FeatureOf<Reducer, State, Action> || std::is_invocable_r_v < Effect<Action>,
const Reducer&, State&, const Action& > ;

template <class State, class Action, ReducerOf<State, Action> Reducer>
Effect<Action> runReducer(const Reducer& reducer, State& state, const Action& action) {
    if constexpr (requires { reducer.reduce(state, action); }) {
        return reducer.reduce(state, action);
    } else {
        return std::invoke(reducer, state, action);
    }
}

// Runs every reducer, in order, and merges their effects in that order.
template <class... Reducers>
class Combine {
  public:
    explicit Combine(Reducers... reducers) : reducers_(std::move(reducers)...) {}

    template <class State, class Action>
    Effect<Action> reduce(State& state, const Action& action) const {
        std::vector<Effect<Action>> effects;
        effects.reserve(sizeof...(Reducers));
        std::apply(
            [&](const auto&... reducer) {
                (effects.push_back(runReducer<State, Action>(reducer, state, action)), ...);
            },
            reducers_);
        return Effect<Action>::merge(std::move(effects));
    }

  private:
    std::tuple<Reducers...> reducers_;
};

template <class... Reducers>
Combine<Reducers...> combine(Reducers... reducers) {
    return Combine<Reducers...>(std::move(reducers)...);
}

// Runs `child` on the part of the state that `statePath` names (a member
// pointer, or a function from the parent state to a reference of the child
// state) for actions of the case that `casePath` names (see CasePath.hpp), and
// wraps what the child's effects send back into that case. Other actions pass
// it by.
template <class StatePath, class Case, class ChildAction, class Child>
class Scope {
  public:
    Scope(StatePath statePath, ChildAction Case::*casePath, Child child)
        : statePath_(std::move(statePath)), casePath_(casePath), child_(std::move(child)) {}

    template <class State, class Action>
    Effect<Action> reduce(State& state, const Action& action) const {
        const Case* found = extract<Case>(action);
        if (found == nullptr) {
            return Effect<Action>::none();
        }
        auto& childState = std::invoke(statePath_, state);
        Effect<ChildAction> effect = runReducer(child_, childState, found->*casePath_);
        return effect.template map<Action>([casePath = casePath_](ChildAction child) {
            return embed<Action>(casePath, std::move(child));
        });
    }

  private:
    StatePath statePath_;
    ChildAction Case::*casePath_;
    Child child_;
};

}  // namespace platform::store
