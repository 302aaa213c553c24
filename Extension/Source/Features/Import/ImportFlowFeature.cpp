/*
 * Carries one lesson import from request to result, with importedLessonURL as the state that the
 * steps share. An import request sets it to loading and starts an effect, which calls the service
 * and reports back through _lessonImported; that action stores either the lesson's link or the
 * error. Opening or copying the link takes it out of the state and returns the flow to preparing,
 * ready for the next import. The effects that open or copy a link send no action back.
 */
#include "Extension/Source/Features/Import/ImportFlowFeature.hpp"

#include <exception>
#include <memory>
#include <utility>

#include "Extension/Source/Extensions/ValueTransforms.hpp"
#include "Extension/Source/Networking/ServiceHosts.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Store/CasePath.hpp"

namespace zavro {

namespace foundation = platform::foundation;
using platform::store::Effect;
using platform::store::Overloaded;
using platform::store::Send;

using Feature = ImportFlowFeature;
using State = ImportFlowFeature::State;
using Action = ImportFlowFeature::Action;

namespace {

// The outcome of an import answer or of its failure.
Feature::ImportResult outcomeOf(const ImportedLesson& answer) {
    // An answer counts as a success only if its link passes lessonURL; otherwise the import ends
    // as a failure with a fixed text, although the service did reply.
    if (auto url = Feature::lessonURL(answer.lessonURL)) return std::move(*url);
    return LessonImportError::custom(std::string(Feature::invalidLessonURLText));
}

// Needs a non-null error, as std::rethrow_exception requires one. The handlers run from specific
// to general because the first match wins, and a LessonImportError is passed on whole so that
// importFailurePresentation can still recognise its text.
Feature::ImportResult outcomeOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const LessonImportError& failure) {
        return failure;
    } catch (const foundation::Error& failure) {
        return LessonImportError::custom(failure.localizedDescription());
    } catch (const std::exception& failure) {
        return LessonImportError::custom(std::string(failure.what()));
    } catch (...) {
        // Something thrown that is no std::exception carries no text to show.
        return LessonImportError::custom(std::nullopt);
    }
}

Effect<Action> importEffect(ImportClient client, LessonImport lesson) {
    return Effect<Action>::run([client = std::move(client), lesson = std::move(lesson)](
                                   Send<Action> send) -> asio::awaitable<void> {
        // After the try block exactly one of these two is set, and the choice of outcome below
        // relies on that.
        std::optional<ImportedLesson> answer;
        std::exception_ptr failure;
        try {
            answer = co_await client.importLesson(lesson, ImportAction::safari, std::nullopt);
        } catch (...) {
            failure = std::current_exception();
        }
        // A cancelled import ends here and sends nothing.
        if (failure && platform::concurrency::isCancellation(failure)) {
            // This has to come before outcomeOf, which would turn the cancellation into an
            // ordinary failure and show it to the user.
            std::rethrow_exception(failure);
        }
        Feature::ImportResult outcome = answer ? outcomeOf(*answer) : outcomeOf(failure);
        send(Feature::_lessonImported{std::move(outcome)});
    }).cancellable(Feature::CancelID::lessonImport);
}

// The operation is a member function pointer, so one template serves both Safari and the
// pasteboard. The client and the URL move into the closure because the effect runs after reduce
// has returned.
template <class Client, class Operation>
Effect<Action> urlEffect(Client client, Operation operation, foundation::URL url) {
    return Effect<Action>::run([client = std::move(client), operation,
                                url = std::move(url)](Send<Action>) -> asio::awaitable<void> {
        co_await (client.*operation)(url);
    });
}

}  // namespace

std::optional<foundation::URL> Feature::lessonURL(const std::string& text) {
    auto url = foundation::URL::parse(text);
    if (!url || !url->isWebURL()) return std::nullopt;
    return url;
}

// Without a valid address the failure message still appears, but has no link, and
// importFailureHelpTapped then does nothing.
std::optional<foundation::URL> Feature::noCaptionsArticleURL() {
    foundation::URLComponents components;
    components.setScheme("https");
    components.setPercentEncodedHost(forumHost());
    components.setPath(noCaptionsArticlePath);
    auto url = components.url();
    if (!url || !url->isWebURL()) return std::nullopt;
    return url;
}

// Worked out from importedLessonURL on each call, so it cannot disagree with the stored outcome;
// there is no presentation unless the import failed.
std::optional<ImportFailurePresentation> State::importFailurePresentation() const {
    const Loadable<foundation::URL>& outcome = importedLessonURL;
    const SharedError error = outcome.failedError();
    if (!error) return std::nullopt;
    const auto* failure = dynamic_cast<const LessonImportError*>(error.get());
    // The match is by text, not by kind of error: a custom error with the same description gets
    // the help link too.
    if (failure != nullptr &&
        failure->errorDescription() == LessonImportError::noYouTubeCaptionsText) {
        return ImportFailurePresentation{std::string(noCaptionsMessage),
                                         std::string(noCaptionsLinkTitle), noCaptionsArticleURL()};
    }
    return ImportFailurePresentation{error->localizedDescription(), std::nullopt, std::nullopt};
}

Effect<Action> Feature::reduce(State& state, const Action& action) const {
    using URLLoadable = Loadable<foundation::URL>;
    // Returns a copy, so a caller can keep the URL after setting importedLessonURL to something
    // else.
    const auto loadedURL = [&state]() -> std::optional<foundation::URL> {
        const URLLoadable& outcome = state.importedLessonURL;
        if (const auto* url = outcome.loadedValue()) return *url;
        return std::nullopt;
    };
    return std::visit(
        Overloaded{
            [&](const importRequested& request) {
                // Read here, on the main thread, and sent with the lesson.
                std::string language = state.language.get();
                // Checked before the state changes: with loading already set and no effect
                // started, no _lessonImported would come to end it.
                if (language.empty()) return Effect<Action>::none();
                state.importedLessonURL = URLLoadable::loading{};
                return importEffect(importClient.get(),
                                    modified(request.lesson, [&](LessonImport& lesson) {
                                        lesson.language = std::move(language);
                                    }));
            },
            [&](const _lessonImported& imported) {
                state.importedLessonURL = std::visit(
                    Overloaded{
                        [](const foundation::URL& url) {
                            return URLLoadable(URLLoadable::loaded{url});
                        },
                        [](const LessonImportError& error) {
                            return URLLoadable(URLLoadable::failed{makeSharedError(error)});
                        },
                    },
                    imported.result);
                return Effect<Action>::none();
            },
            [&](const importSuccessViewDidAppear&) {
                // Once the lesson has been opened the state is preparing, so a second appearance
                // finds no URL and does not open it again. The dismiss flag stays true until
                // importSuccessPopoverDismissed clears it.
                if (!state.autoOpenLesson.get() || !loadedURL()) return Effect<Action>::none();
                state.shouldDismissPopover = true;
                return Effect<Action>::send(openLessonButtonTapped{});
            },
            [&](const importSuccessPopoverDismissed&) {
                state.shouldDismissPopover = false;
                return Effect<Action>::none();
            },
            [&](const tryAgainButtonTapped&) {
                // Clears the failure without sending anything: the lesson is not kept here, so a
                // new attempt needs another importRequested.
                state.importedLessonURL = URLLoadable::preparing{};
                return Effect<Action>::none();
            },
            [&](const openLessonButtonTapped&) {
                // The URL must be read before the state goes back to preparing, which discards it.
                // A repeated tap then finds none and does nothing.
                auto url = loadedURL();
                if (!url) return Effect<Action>::none();
                state.importedLessonURL = URLLoadable::preparing{};
                return urlEffect(safariClient.get(), &SafariClient::openURL, std::move(*url));
            },
            [&](const copyLessonURLButtonTapped&) {
                auto url = loadedURL();
                if (!url) return Effect<Action>::none();
                state.importedLessonURL = URLLoadable::preparing{};
                return urlEffect(pasteboardClient.get(), &PasteboardClient::copyURL,
                                 std::move(*url));
            },
            [&](const importAnotherButtonTapped&) {
                state.importedLessonURL = URLLoadable::preparing{};
                return Effect<Action>::none();
            },
            [&](const importFailureHelpTapped&) {
                // Only the missing captions failure can carry a link. The state is left as it is,
                // so the message remains while the article opens.
                auto presentation = state.importFailurePresentation();
                if (!presentation || !presentation->linkURL) return Effect<Action>::none();
                return urlEffect(safariClient.get(), &SafariClient::openURL,
                                 std::move(*presentation->linkURL));
            },
        },
        action);
}

}  // namespace zavro
