#include "Extension/Source/Features/Import/ImportLessonFeature.hpp"

namespace zavro {

using platform::store::Effect;

void ImportLessonFeature::State::resetForm() {}

bool ImportLessonFeature::State::canImport() const {
    return !title->empty() && !language.get().empty();
}

std::vector<LanguageOption> ImportLessonFeature::State::languageOptions() const {
    return {};
}

std::vector<ImportSource> ImportLessonFeature::State::availableSources() const {
    return {ImportSource::url, ImportSource::text};
}

LessonImport ImportLessonFeature::State::makeLessonImport() const {
    return LessonImport::emptyLesson();
}

Level ImportLessonFeature::State::savedLevel() const {
    return Level::beginner1;
}

LessonImport::Course ImportLessonFeature::State::savedCourse() const {
    return {};
}

const platform::foundation::URL& ImportLessonFeature::logFileURL() {
    static const auto url = platform::foundation::URL::fileURL("/tmp/Zavro.log");
    return url;
}

std::optional<platform::foundation::URL> ImportLessonFeature::importerPageURL() {
    return std::nullopt;
}

Effect<ImportLessonFeature::Action> ImportLessonFeature::reduce(State&, const Action&) const {
    return Effect<Action>::none();
}

Effect<ImportLessonFeature::Action> ImportLessonFeature::preferencesChangedEffect(const State&) {
    return Effect<Action>::none();
}

}  // namespace zavro
