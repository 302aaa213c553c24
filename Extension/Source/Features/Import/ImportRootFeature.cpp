#include "Extension/Source/Features/Import/ImportRootFeature.hpp"

#include <algorithm>
#include <utility>

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Text.hpp"
#include "Platform/Store/CasePath.hpp"
#include "Platform/Store/Reducer.hpp"

namespace zavro {

using platform::store::Effect;
using platform::store::Overloaded;
using platform::store::Send;

using Feature = ImportRootFeature;
using State = ImportRootFeature::State;
using Action = ImportRootFeature::Action;

namespace {

// Writes the name of a message that was not acted on; the name is an argument
// of the line, never its format.
Effect<Action> logIgnored(std::string name) {
    return Effect<Action>::run([name = std::move(name)](Send<Action>) -> asio::awaitable<void> {
        platform::foundation::writeLog("Ignored safari message: {}", name);
        co_return;
    });
}

// The page's subtitles: the form holds them and their title, image and
// description, and the lesson language follows them when one of the user's
// languages has a track.
Effect<Action> applySubtitles(ImportLessonFeature::State& form, const SubtitleData& data) {
    if (data.subtitles.empty()) return Effect<Action>::none();
    form.subtitles.withLock([&](std::optional<SubtitleData>& subtitles) { subtitles = data; });
    form.source = ImportSource::subtitles;
    if (data.title) form.title = *data.title;
    if (data.image) form.image = data.image;
    if (data.description) form.lessonDescription = data.description;
    return ImportLessonFeature::chooseSubtitlesLanguage(form).map<Action>(
        [](ImportLessonFeature::Action action) { return Feature::form{std::move(action)}; });
}

}  // namespace

Effect<Action> Feature::reduce(State& state, const Action& action) const {
    using platform::store::combine;
    using platform::store::Scope;
    // The children run through references to this feature's own, so that an
    // action copies none of their dependencies.
    const auto formStep = [this](ImportLessonFeature::State& s,
                                 const ImportLessonFeature::Action& a) {
        return lessonForm.reduce(s, a);
    };
    const auto flowStep = [this](ImportFlowFeature::State& s, const ImportFlowFeature::Action& a) {
        return importFlow.reduce(s, a);
    };
    return combine(Scope(&State::form, &form::action, formStep),
                   Scope(&State::flow, &flow::action, flowStep),
                   [this](State& s, const Action& a) { return reduceOwn(s, a); })
        .reduce(state, action);
}

Effect<Action> Feature::reduceOwn(State& state, const Action& action) const {
    const auto received = [&](const SafariExtensionMessage& message) {
        return std::visit(
            Overloaded{
                [&](const SafariExtensionMessage::selection& selection) {
                    state.form.textContent = selection.text;
                    return Effect<Action>::none();
                },
                [&](const SafariExtensionMessage::html& html) {
                    state.form.html = html.pageHTML;
                    return Effect<Action>::none();
                },
                [&](const SafariExtensionMessage::subtitles& subtitles) {
                    return applySubtitles(state.form, subtitles.data);
                },
                [&](const SafariExtensionMessage::apiToken& token) {
                    // An empty token signs nobody in.
                    if (token.token.empty()) return logIgnored(std::string(apiTokenMessageName));
                    return Effect<Action>::send(delegate{Delegate::apiTokenReceived{token.token}});
                },
                [&](const SafariExtensionMessage::subtitlesFailed&) {
                    state.form.subtitles.withLock(
                        [](std::optional<SubtitleData>& subtitles) { subtitles = std::nullopt; });
                    return Effect<Action>::none();
                },
            },
            message.value);
    };
    return std::visit(
        Overloaded{
            [](const form&) { return Effect<Action>::none(); },
            [](const flow&) { return Effect<Action>::none(); },
            [&](const safariMessageReceived& message) { return received(message.message); },
            [](const safariMessageIgnored& ignored) { return logIgnored(ignored.name); },
            [](const delegate&) { return Effect<Action>::none(); },
        },
        action);
}

}  // namespace zavro
