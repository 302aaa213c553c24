#pragma once

// The root feature of the popover. Its state holds everything the extension
// shows: the session, the import root (the lesson form and the import flow)
// and the root's own bookkeeping of its three service calls: the user's
// languages, the user's courses with the course search, and the published
// extension version.
//
// The update function runs the session child, then the import root child,
// then the root's own step, which connects the children (the page's token to
// the session, the form's import request to the flow, the form's log-out to
// the session; another user's token ends the session before as a log-out
// does, then signs in and opens the form afresh), keeps the form's shared
// settings, loads the languages and courses through the service with a
// debounced course search, and checks the published version. A failed
// service call is never shown: it is tried again 5 s later.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Extension/Source/Dependencies/SafariClient.hpp"
#include "Extension/Source/Dependencies/ZavroClient.hpp"
#include "Extension/Source/Features/Import/ImportRootFeature.hpp"
#include "Extension/Source/Features/Session/SessionFeature.hpp"
#include "Extension/Source/Models/LessonImport.hpp"
#include "Platform/Store/Store.hpp"

namespace zavro {

struct AppFeature {
    enum class LoadingState {
        // Nothing runs and no answer was taken, or the last request failed.
        idle,
        // A request was started and its answer has not been taken.
        loading,
        // An answer was taken.
        loaded,
    };

    struct State {
        SessionFeature::State session;
        ImportRootFeature::State importRoot;
        platform::store::Tracked<LoadingState> languagesLoadState = LoadingState::idle;
        platform::store::Tracked<LoadingState> coursesLoadState = LoadingState::idle;
        platform::store::Tracked<LoadingState> latestVersionLoadState = LoadingState::idle;
        // What the user typed in the course field, trimmed; "" when shorter
        // than 2 characters.
        platform::store::Tracked<std::string> courseSearchQuery;
        // The last course request that started (none: without search text),
        // and its language ("" once forgotten), so that it is not sent twice.
        platform::store::Tracked<std::optional<std::string>> lastCoursesFetchQuery;
        platform::store::Tracked<std::string> lastCoursesFetchLanguage;

        bool operator==(const State&) const = default;
    };

    struct session {
        SessionFeature::Action action;
        bool operator==(const session&) const = default;
    };
    struct importRoot {
        ImportRootFeature::Action action;
        bool operator==(const importRoot&) const = default;
    };
    struct appDidLoad {
        bool operator==(const appDidLoad&) const = default;
    };
    struct checkLatestVersionRequested {
        bool operator==(const checkLatestVersionRequested&) const = default;
    };
    struct _fetchLanguages {
        bool operator==(const _fetchLanguages&) const = default;
    };
    struct _fetchCourses {
        std::optional<std::string> query;
        bool operator==(const _fetchCourses&) const = default;
    };
    struct _coursesFetchFailed {
        std::string language;
        std::optional<std::string> query;
        bool operator==(const _coursesFetchFailed&) const = default;
    };
    struct _checkLatestVersion {
        bool operator==(const _checkLatestVersion&) const = default;
    };
    struct _languagesLoaded {
        std::vector<std::string> codes;
        bool operator==(const _languagesLoaded&) const = default;
    };
    struct _coursesLoaded {
        std::vector<LessonImport::Course> courses;
        std::string language;
        std::optional<std::string> query;
        bool operator==(const _coursesLoaded&) const = default;
    };
    struct _latestVersionLoaded {
        std::string version;
        bool operator==(const _latestVersionLoaded&) const = default;
    };
    // The languages request failed: nothing runs for the languages until its
    // retry.
    struct _languagesFetchFailed {
        bool operator==(const _languagesFetchFailed&) const = default;
    };
    // Another user signed in: the form opens for them, unless the popover
    // has opened it meanwhile (it shows the form in place of another tab).
    // Sent from a task, and once more from another, so that what the
    // popover queued in the update that signed them in comes first.
    struct _openFormForNewUser {
        bool afterPopover = false;
        bool operator==(const _openFormForNewUser&) const = default;
    };
    struct Action : std::variant<session, importRoot, appDidLoad, checkLatestVersionRequested,
                                 _fetchLanguages, _fetchCourses, _coursesFetchFailed,
                                 _checkLatestVersion, _languagesLoaded, _coursesLoaded,
                                 _latestVersionLoaded, _languagesFetchFailed, _openFormForNewUser> {
        using variant::variant;
    };

    // The running effects that can be stopped: a log-out (or another user's
    // sign-in) stops all three.
    enum class CancelID {
        // The course request, with its 5 s wait before a retry.
        coursesFetch,
        // The 0.3 s wait after a change of the course search text.
        coursesQueryDebounce,
        // The languages request, with its 5 s wait before a retry.
        languagesFetch,
    };

    // The pause in typing after which the course search asks the service.
    static constexpr std::chrono::milliseconds courseSearchDebounce{300};
    // How long after its failure a service call is tried again.
    static constexpr std::chrono::seconds retryDelay{5};
    // The longest wait within one piece of the popover's work: the course
    // search's pause, the form's second read of the page, Safari's time
    // limit for a page. (The retry's wait is none: it follows a failure.) A
    // host that waits for the popover to go quiet waits longer than this.
    static constexpr std::chrono::milliseconds longestWorkWait =
        std::max({courseSearchDebounce, ImportLessonFeature::pageRereadDelay,
                  std::chrono::milliseconds(SafariClient::pageTimeout)});

    platform::store::Dependency<ZavroClientKey> zavroClient;
    platform::store::Dependency<platform::store::ContinuousClockKey> clock;

    platform::store::Effect<Action> reduce(State& state, const Action& action) const;

  private:
    platform::store::Effect<Action> own(State& state, const Action& action) const;
};

}  // namespace zavro
