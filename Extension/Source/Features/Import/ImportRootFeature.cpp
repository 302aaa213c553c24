#include "Extension/Source/Features/Import/ImportRootFeature.hpp"

#include "Platform/Store/Reducer.hpp"

namespace zavro {

using platform::store::Effect;

Effect<ImportRootFeature::Action> ImportRootFeature::reduce(State& state,
                                                            const Action& action) const {
    using platform::store::combine;
    using platform::store::Scope;
    return combine(Scope(&State::form, &form::action, lessonForm),
                   Scope(&State::flow, &flow::action, importFlow),
                   [this](State& s, const Action& a) { return reduceOwn(s, a); })
        .reduce(state, action);
}

Effect<ImportRootFeature::Action> ImportRootFeature::reduceOwn(State&, const Action&) const {
    return Effect<Action>::none();
}

}  // namespace zavro
