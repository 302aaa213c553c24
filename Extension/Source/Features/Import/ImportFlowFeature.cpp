#include "Extension/Source/Features/Import/ImportFlowFeature.hpp"

namespace zavro {

using platform::store::Effect;

std::optional<ImportFailurePresentation> ImportFlowFeature::State::importFailurePresentation()
    const {
    return std::nullopt;
}

std::optional<platform::foundation::URL> ImportFlowFeature::noCaptionsArticleURL() {
    return std::nullopt;
}

std::optional<platform::foundation::URL> ImportFlowFeature::lessonURL(const std::string&) {
    return std::nullopt;
}

Effect<ImportFlowFeature::Action> ImportFlowFeature::reduce(State&, const Action&) const {
    return Effect<Action>::none();
}

}  // namespace zavro
