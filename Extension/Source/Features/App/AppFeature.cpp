#include "Extension/Source/Features/App/AppFeature.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "Platform/Foundation/Text.hpp"

namespace zavro {

namespace {

using Action = AppFeature::Action;
using CancelID = AppFeature::CancelID;
using LoadingState = AppFeature::LoadingState;
using platform::concurrency::Clock;
using platform::store::Effect;
using platform::store::Overloaded;
using platform::store::Send;
using Form = ImportLessonFeature;
using Flow = ImportFlowFeature;

// The token of a signed-in session, none otherwise.
ZavroClient::Token sessionToken(const AppFeature::State& state) {
    if (const Session* session = state.session.session->loadedValue()) return session->token;
    return std::nullopt;
}

// The search text of a course search: trimmed, and none when it is empty.
std::optional<std::string> searchText(const std::string& text) {
    std::string trimmed = platform::foundation::trimmingWhitespaceAndNewlines(text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// (Reset in place: GCC 12 warns of an uninitialized read when an empty
// optional of it is moved in.)
void clearSubtitles(ImportLessonFeature::State& form) {
    form.subtitles.withLock([](std::optional<SubtitleData>& subtitles) { subtitles.reset(); });
}

// Forgets the last course request, so that the next one is sent whatever it
// asks for.
void forgetLastCoursesFetch(AppFeature::State& state) {
    state.lastCoursesFetchQuery = std::nullopt;
    state.lastCoursesFetchLanguage = "";
}

// The remembered course goes back to "Quick Imports" (as the course field
// stores it), so that no later opening of the form brings back a course of
// another language and sends it with this one.
void forgetRememberedCourse(ImportLessonFeature::State& form) {
    form.savedCourseName = std::string(LessonImport::quickImportsCourseTitle);
    form.savedCourseId = 0;
}

// Makes `code` the lesson language: the course list is emptied and asked for
// again in it. When it replaces another language, the remembered course is
// forgotten; the first language after none keeps it (a log-out, which empties
// the language, has forgotten it already).
Effect<AppFeature::Action> changeLanguage(AppFeature::State& state, const std::string& code) {
    auto& form = state.importRoot.form;
    const std::string previous = form.language;
    form.language = code;
    if (!previous.empty() && previous != code) forgetRememberedCourse(form);
    form.courses = std::vector<LessonImport::Course>{};
    state.coursesLoadState = LoadingState::idle;
    state.courseSearchQuery = "";
    forgetLastCoursesFetch(state);
    // A search typed for the earlier language must not replace the new
    // language's courses.
    return Effect<Action>::merge(Effect<Action>::cancel(CancelID::coursesQueryDebounce),
                                 Effect<Action>::send(AppFeature::_fetchCourses{std::nullopt}));
}

// What belonged to the user whose session ends (a log-out, or another
// user's sign-in over it) goes. The remembered course goes with the language:
// it is a course of that language, in the library of a user who may not be
// the next, and the next user's first language would otherwise keep it. The
// level and auto-open stay.
Effect<AppFeature::Action> endUsersWork(AppFeature::State& state) {
    auto& form = state.importRoot.form;
    form.language = "";
    forgetRememberedCourse(form);
    form.course = LessonImport::Course{std::nullopt, LessonImport::quickImportsCourseTitle};
    form.courseTextState =
        Form::State::CourseTextState::displaying{LessonImport::quickImportsCourseTitle};
    form.languages = std::vector<std::string>{};
    form.courses = std::vector<LessonImport::Course>{};
    clearSubtitles(form);
    form.subtitleTrack = "";
    state.importRoot.flow.importedLessonURL = Loadable<platform::foundation::URL>{};
    state.importRoot.flow.shouldDismissPopover = false;
    state.languagesLoadState = LoadingState::idle;
    state.coursesLoadState = LoadingState::idle;
    state.courseSearchQuery = "";
    forgetLastCoursesFetch(state);
    // What runs for that user would fill the form again, ask the service
    // without a token (or with the next user's) every 5 s, or show the next
    // user the outcome of this user's import or this user's tags.
    return Effect<Action>::merge(Effect<Action>::cancel(CancelID::languagesFetch),
                                 Effect<Action>::cancel(CancelID::coursesFetch),
                                 Effect<Action>::cancel(CancelID::coursesQueryDebounce),
                                 Effect<Action>::cancel(Flow::CancelID::lessonImport),
                                 Effect<Action>::cancel(Form::CancelID::tagSearch));
}

// Whether the page's token is another user's than the session's: the loaded
// session's token, or without one, the token the settings record for the
// keychain (an earlier launch's user, whose keychain read may have gone
// unanswered in this one). A session logged out records none.
bool signsInAnotherUser(const AppFeature::State& state, const std::string& token) {
    if (const Session* session = state.session.session->loadedValue()) {
        return session->token != token;
    }
    return state.session.storedToken.recordNamesAnotherValueThan(token);
}

asio::awaitable<void> sendNow(Action action, Send<Action> send) {
    send(std::move(action));
    co_return;
}

// `action`, sent from a task: it comes in a later turn of the main thread.
Effect<Action> nextTurn(Action action) {
    return Effect<Action>::run([action = std::move(action)](Send<Action> send) {
        return sendNow(action, std::move(send));
    });
}

asio::awaitable<void> runDebounce(Clock clock, std::optional<std::string> query,
                                  Send<Action> send) {
    co_await clock.sleep(AppFeature::courseSearchDebounce);
    send(AppFeature::_fetchCourses{std::move(query)});
}

// A service call that is tried again after a failure: `call()` asks the
// service, and `loaded` turns its answer into the action to send, or into
// none when the answer counts as a failure. After a failure (a thrown error,
// or no action) `failed` is sent, when there is one, and `retry` follows
// AppFeature::retryDelay later. Make it cancellable under its own CancelID
// that log-out cancels, unless it may outlive the session.
template <class Call, class Loaded>
asio::awaitable<void> runServiceCall(Clock clock, Call call, Loaded loaded,
                                     std::optional<Action> failed, Action retry,
                                     Send<Action> send) {
    // (Awaited into a local first: see the store's guide on g++ 12.)
    std::optional<Action> answer;
    try {
        auto value = co_await call();
        answer = loaded(std::move(value));
    } catch (...) {
        answer.reset();
    }
    if (answer) {
        send(std::move(*answer));
        co_return;
    }
    if (failed) send(std::move(*failed));
    co_await clock.sleep(AppFeature::retryDelay);
    send(std::move(retry));
}

template <class Call, class Loaded>
Effect<Action> serviceCall(Clock clock, Call call, Loaded loaded, std::optional<Action> failed,
                           Action retry) {
    return Effect<Action>::run([clock = std::move(clock), call = std::move(call),
                                loaded = std::move(loaded), failed = std::move(failed),
                                retry = std::move(retry)](Send<Action> send) {
        return runServiceCall(clock, call, loaded, failed, retry, std::move(send));
    });
}

}  // namespace

Effect<Action> AppFeature::reduce(State& state, const Action& action) const {
    using platform::store::combine;
    using platform::store::Scope;
    return combine(Scope(&State::session, &session::action, SessionFeature()),
                   Scope(&State::importRoot, &importRoot::action, ImportRootFeature()),
                   [this](State& s, const Action& a) { return own(s, a); })
        .reduce(state, action);
}

Effect<Action> AppFeature::own(State& state, const Action& action) const {
    auto& form = state.importRoot.form;

    // A gesture of the user's (the form appearing as the popover opens, an
    // import, a change of a setting) goes no further when another launch has
    // ended the session meanwhile (its log-out or another user's sign-in is
    // recorded): this launch signs out as after a log-out instead, so that it
    // neither sends the ended session's token nor writes its settings.
    auto endedElsewhere = [&]() -> bool {
        return state.session.session->isLoaded() &&
               state.session.storedToken.forgetKeychainValueIfEndedElsewhere();
    };
    auto signOutEndedSession = [] {
        return Effect<Action>::send(session{SessionFeature::endedElsewhere{}});
    };

    // The form's delegate actions, after the form and the import root have
    // handled them.
    auto formDelegate = [&](const Form::Delegate& delegate) -> Effect<Action> {
        // (A log-out too: the ended session's log-out would remove the next
        // user's token.)
        const bool gesture = !platform::store::is<Form::Delegate::courseQueryChanged>(delegate);
        if (gesture && endedElsewhere()) return signOutEndedSession();
        return std::visit(
            Overloaded{
                [&](const Form::Delegate::languageChanged& changed) {
                    return changeLanguage(state, changed.code);
                },
                [&](const Form::Delegate::autoOpenLessonChanged& changed) {
                    form.autoOpenLesson = changed.isOn;
                    return Effect<Action>::none();
                },
                [&](const Form::Delegate::importRequested& requested) {
                    return Effect<Action>::send(importRoot{
                        ImportRootFeature::flow{Flow::importRequested{requested.lesson}}});
                },
                [&](const Form::Delegate::preferencesChanged& changed) {
                    form.savedCourseName = changed.courseName;
                    form.savedCourseId = changed.courseId.value_or(0);
                    form.savedLevelRaw = static_cast<std::int64_t>(changed.level.rawValue());
                    return Effect<Action>::none();
                },
                [&](const Form::Delegate::courseQueryChanged& changed) {
                    std::string trimmed =
                        platform::foundation::trimmingWhitespaceAndNewlines(changed.query);
                    if (platform::foundation::graphemeClusters(trimmed).size() < 2) trimmed.clear();
                    state.courseSearchQuery = trimmed;
                    state.coursesLoadState = LoadingState::idle;
                    std::optional<std::string> query;
                    if (!trimmed.empty()) query = std::move(trimmed);
                    return Effect<Action>::run(
                               [clock = clock.get(), query = std::move(query)](Send<Action> send) {
                                   return runDebounce(clock, query, std::move(send));
                               })
                        .cancellable(CancelID::coursesQueryDebounce, true);
                },
                [&](const Form::Delegate::logOutRequested&) {
                    return Effect<Action>::send(session{SessionFeature::logOut{}});
                },
                [&](const Form::Delegate::viewWillAppear&) {
                    form.languages = std::vector<std::string>{};
                    clearSubtitles(form);
                    state.languagesLoadState = LoadingState::idle;
                    state.courseSearchQuery = "";
                    forgetLastCoursesFetch(state);
                    return Effect<Action>::merge(
                        Effect<Action>::cancel(CancelID::coursesQueryDebounce),
                        Effect<Action>::send(_fetchLanguages{}),
                        Effect<Action>::send(_fetchCourses{std::nullopt}));
                },
            },
            delegate);
    };

    return std::visit(
        Overloaded{
            [&](const session& a) {
                if (!platform::store::is<SessionFeature::logOut>(a.action) &&
                    !platform::store::is<SessionFeature::endedElsewhere>(a.action)) {
                    return Effect<Action>::none();
                }
                // The session is signed out already; the rest of what belonged
                // to the user goes now.
                return endUsersWork(state);
            },
            [&](const importRoot& a) {
                if (const auto* delegate =
                        platform::store::extract(a.action, &ImportRootFeature::delegate::value)) {
                    if (const auto* received =
                            std::get_if<ImportRootFeature::Delegate::apiTokenReceived>(delegate)) {
                        auto signIn = Effect<Action>::send(
                            session{SessionFeature::loggedIn{received->token}});
                        if (!signsInAnotherUser(state, received->token)) return signIn;
                        // Another user signed in on the page: the session before
                        // ends as a log-out ends it, but for the keychain, whose
                        // one store of the new token replaces the old. The form
                        // then stands as at an opening, for the new user, whether
                        // the popover shows it or not.
                        return Effect<Action>::merge(endUsersWork(state), std::move(signIn),
                                                     nextTurn(_openFormForNewUser{}));
                    }
                    return Effect<Action>::none();
                }
                if (const auto* flow =
                        platform::store::extract(a.action, &ImportRootFeature::flow::action)) {
                    if (platform::store::is<Flow::openLessonButtonTapped>(*flow) ||
                        platform::store::is<Flow::copyLessonURLButtonTapped>(*flow)) {
                        form.resetForm();
                    }
                    return Effect<Action>::none();
                }
                if (const auto* delegate = platform::store::extract(
                        a.action, &ImportRootFeature::form::action, &Form::delegate::value)) {
                    return formDelegate(*delegate);
                }
                return Effect<Action>::none();
            },
            [&](const appDidLoad&) {
                return Effect<Action>::merge(
                    Effect<Action>::send(session{SessionFeature::loadSavedSession{}}),
                    Effect<Action>::send(_checkLatestVersion{}));
            },
            [&](const checkLatestVersionRequested&) {
                return Effect<Action>::send(_checkLatestVersion{});
            },
            [&](const _fetchLanguages&) {
                if (state.languagesLoadState != LoadingState::idle) return Effect<Action>::none();
                state.languagesLoadState = LoadingState::loading;
                return serviceCall(
                           clock.get(),
                           [client = zavroClient.get(), token = sessionToken(state)] {
                               return client.fetchLanguages(token);
                           },
                           [](std::vector<std::string> codes) -> std::optional<Action> {
                               return _languagesLoaded{std::move(codes)};
                           },
                           _languagesFetchFailed{}, _fetchLanguages{})
                    // One at a time: a chain still waiting to retry (the form
                    // appeared again during an outage) gives way to this one.
                    .cancellable(CancelID::languagesFetch, true);
            },
            [&](const _fetchCourses& a) {
                const std::string language = form.language;
                if (language.empty()) return Effect<Action>::none();
                if (a.query == state.lastCoursesFetchQuery.get() &&
                    language == state.lastCoursesFetchLanguage.get()) {
                    return Effect<Action>::none();
                }
                state.lastCoursesFetchQuery = a.query;
                state.lastCoursesFetchLanguage = language;
                state.coursesLoadState = LoadingState::loading;
                return serviceCall(
                           clock.get(),
                           [client = zavroClient.get(), language, query = a.query,
                            token = sessionToken(state)] {
                               return client.fetchCourses(language, query, token);
                           },
                           [language, query = a.query](
                               std::vector<LessonImport::Course> courses) -> std::optional<Action> {
                               return _coursesLoaded{std::move(courses), language, query};
                           },
                           _coursesFetchFailed{language, a.query}, _fetchCourses{a.query})
                    .cancellable(CancelID::coursesFetch, true);
            },
            [&](const _coursesFetchFailed&) {
                state.coursesLoadState = LoadingState::idle;
                forgetLastCoursesFetch(state);
                return Effect<Action>::none();
            },
            [&](const _checkLatestVersion&) {
                if (state.latestVersionLoadState != LoadingState::idle)
                    return Effect<Action>::none();
                state.latestVersionLoadState = LoadingState::loading;
                form.latestVersion = Loadable<LatestVersion>::loading{};
                // An empty answer counts as a failed check: the root starts a
                // new one once it hears of the empty version.
                return serviceCall(
                    clock.get(),
                    [client = zavroClient.get()] { return client.checkLatestVersion(); },
                    [](std::string version) -> std::optional<Action> {
                        if (version.empty()) return std::nullopt;
                        return _latestVersionLoaded{std::move(version)};
                    },
                    std::nullopt, _latestVersionLoaded{""});
            },
            [&](const _languagesLoaded& a) {
                state.languagesLoadState = LoadingState::loaded;
                form.languages = a.codes;
                // The first language becomes the lesson language on a first
                // launch; its courses come with the form's next appearance.
                // A saved language that is none of the user's (another user
                // signed in, or the user's languages changed) gives way to
                // the first as a pick in the pop-up would, so that the
                // pop-up, the course list and the import agree.
                Effect<Action> chosen = Effect<Action>::none();
                if (!a.codes.empty()) {
                    std::string saved;
                    form.language.withLock([&](std::string& language) {
                        if (language.empty()) language = a.codes.front();
                        else saved = language;
                    });
                    if (!saved.empty() &&
                        std::find(a.codes.begin(), a.codes.end(), saved) == a.codes.end()) {
                        Form::showLanguageChosen(form, a.codes.front());
                        chosen = changeLanguage(state, a.codes.front());
                    }
                }
                // The page's subtitles that came first can now be matched.
                // Their pick goes first: the courses are then asked for in
                // its language only, and the request for the first code finds
                // them asked for already.
                return Effect<Action>::merge(
                    Form::chooseSubtitlesLanguage(form).map<Action>([](Form::Action picked) {
                        return importRoot{ImportRootFeature::form{std::move(picked)}};
                    }),
                    std::move(chosen));
            },
            [&](const _coursesLoaded& a) {
                const std::optional<std::string> answered =
                    a.query ? searchText(*a.query) : std::nullopt;
                std::optional<std::string> current;
                if (!state.courseSearchQuery->empty()) current = state.courseSearchQuery.get();
                // An answer that no longer fits the form is dropped.
                if (a.language != form.language.get() || answered != current) {
                    return Effect<Action>::none();
                }
                state.coursesLoadState = LoadingState::loaded;
                form.courses = a.courses;
                return Effect<Action>::none();
            },
            [&](const _latestVersionLoaded& a) {
                if (a.version.empty()) {
                    state.latestVersionLoadState = LoadingState::idle;
                    form.latestVersion = Loadable<LatestVersion>::preparing{};
                    return Effect<Action>::send(_checkLatestVersion{});
                }
                state.latestVersionLoadState = LoadingState::loaded;
                form.latestVersion = Loadable<LatestVersion>::loaded{LatestVersion{a.version}};
                return Effect<Action>::none();
            },
            [&](const _languagesFetchFailed&) {
                state.languagesLoadState = LoadingState::idle;
                return Effect<Action>::none();
            },
            [&](const _openFormForNewUser& a) {
                // A popover open on another tab turns to the form once it
                // sees the new session, and that opens the form. Its turn was
                // queued on the main thread in the update that signed the
                // user in, but joins the queue only when that update's turn
                // ends: a task's send may come before it, never one that this
                // later turn starts. A second opening would read the page and
                // ask for the languages twice.
                if (!a.afterPopover) return nextTurn(_openFormForNewUser{true});
                // The user's end left the languages idle; only an opening asks
                // for them again. A log-out meanwhile leaves nobody to open
                // the form for.
                if (state.languagesLoadState != LoadingState::idle ||
                    !state.session.session->isLoaded()) {
                    return Effect<Action>::none();
                }
                return Effect<Action>::send(
                    importRoot{ImportRootFeature::form{Form::viewWillAppear{}}});
            },
        },
        action);
}

}  // namespace zavro
