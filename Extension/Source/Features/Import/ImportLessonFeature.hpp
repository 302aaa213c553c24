#pragma once

// The lesson import form: what the popover's form tab shows and edits before
// an import, and how the form view's actions change it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Extension/Source/Dependencies/SafariClient.hpp"
#include "Extension/Source/Dependencies/TagsClient.hpp"
#include "Extension/Source/Models/ImportSource.hpp"
#include "Extension/Source/Models/LatestVersion.hpp"
#include "Extension/Source/Models/LessonImport.hpp"
#include "Extension/Source/Models/Level.hpp"
#include "Extension/Source/Models/Loadable.hpp"
#include "Extension/Source/Models/SubtitleData.hpp"
#include "Extension/Source/Models/UserData.hpp"
#include "Platform/Foundation/URL.hpp"
#include "Platform/Store/Dependencies.hpp"
#include "Platform/Store/Effect.hpp"
#include "Platform/Store/Shared.hpp"
#include "Platform/Store/Tracked.hpp"

namespace zavro {

struct ImportLessonFeature {
    struct State {
        // What the course field shows: the chosen course's title, or the text
        // the user is typing.
        struct CourseTextState {
            struct displaying {
                std::string text;
                bool operator==(const displaying&) const = default;
            };
            struct editing {
                std::string text;
                bool operator==(const editing&) const = default;
            };
            std::variant<displaying, editing> value;

            CourseTextState(displaying shown) : value(std::move(shown)) {}  // NOLINT
            CourseTextState(editing typed) : value(std::move(typed)) {}     // NOLINT

            bool isEditing() const { return std::holds_alternative<editing>(value); }
            // The text shown, whichever the case.
            const std::string& text() const {
                return std::visit(
                    [](const auto& shown) -> const std::string& { return shown.text; }, value);
            }

            bool operator==(const CourseTextState&) const = default;
        };

        // The form's own fields.
        platform::store::Tracked<std::string> title;
        platform::store::Tracked<std::string> urlContent;
        platform::store::Tracked<std::string> textContent;
        platform::store::Tracked<std::string> subtitlesContent;  // URL text of the chosen track
        // The page's key of the chosen subtitle track ("" while none is
        // chosen): several tracks may share one lesson language ("es" and
        // "es-MX"), so the language alone does not say which one.
        platform::store::Tracked<std::string> subtitleTrack;
        platform::store::Tracked<std::string> fileContent;  // URL text of a chosen file
        platform::store::Tracked<std::vector<std::string>> tags;
        platform::store::Tracked<ImportSource> source = ImportSource::url;
        platform::store::Tracked<Level> level = Level::beginner1;
        platform::store::Tracked<LessonImport::Course> course =
            LessonImport::Course{std::nullopt, LessonImport::quickImportsCourseTitle};
        platform::store::Tracked<CourseTextState> courseTextState =
            CourseTextState::displaying{LessonImport::quickImportsCourseTitle};
        platform::store::Tracked<std::optional<std::string>> image;
        platform::store::Tracked<std::optional<std::string>> lessonDescription;
        platform::store::Tracked<std::optional<std::string>> html;
        platform::store::Tracked<std::string> tagsQuery;  // the query tagsResults answer
        platform::store::Tracked<std::vector<std::string>> tagsResults;

        // Values the form reads and never writes; every holder of a key sees
        // the same value.
        platform::store::Shared<std::string> language{
            platform::store::UserDefaultsStorage{"appLanguage"}, ""};
        platform::store::Shared<std::vector<std::string>> languages{
            platform::store::InMemoryStorage{"appLanguages"}};
        platform::store::Shared<std::vector<LessonImport::Course>> courses{
            platform::store::InMemoryStorage{"appCourses"}};
        platform::store::Shared<std::optional<SubtitleData>> subtitles{
            platform::store::InMemoryStorage{"appSubtitles"}};
        platform::store::Shared<bool> autoOpenLesson{
            platform::store::UserDefaultsStorage{"appAutoOpenLesson"}, true};
        platform::store::Shared<Loadable<LatestVersion>> latestVersion{
            platform::store::InMemoryStorage{"appLatestVersion"}};
        platform::store::Shared<std::string> savedCourseName{
            platform::store::UserDefaultsStorage{"appCourseName"}, ""};
        platform::store::Shared<std::int64_t> savedCourseId{
            platform::store::UserDefaultsStorage{"appCourseId"}, 0};
        platform::store::Shared<std::int64_t> savedLevelRaw{
            platform::store::UserDefaultsStorage{"appLevel"}, 1};

        // Empties the form for a new page and applies the remembered level
        // and course; the chosen track is forgotten.
        void resetForm();

        // Whether there is a title and a lesson language.
        bool canImport() const;
        // The language pop-up's choices: (service code, display name), in
        // display order.
        std::vector<LanguageOption> languageOptions() const;
        // The index into languageOptions() of the item the pop-up shows
        // selected: where tracks are offered the chosen track's, else the
        // first of the lesson language; none without a match.
        std::optional<std::size_t> selectedLanguageOption() const;
        // The source pop-up's choices: URL, text, and subtitles when the page
        // reported any.
        std::vector<ImportSource> availableSources() const;
        // The import the import button requests, from the fields as they are.
        LessonImport makeLessonImport() const;

        // The remembered level, or beginner 1.
        Level savedLevel() const;
        // The remembered course, or "Quick Imports" without id.
        LessonImport::Course savedCourse() const;

        bool operator==(const State&) const = default;
    };

    // The view's actions and the effects' results.
    struct titleChanged {
        std::string title;
        bool operator==(const titleChanged&) const = default;
    };
    struct urlChanged {
        std::string url;
        bool operator==(const urlChanged&) const = default;
    };
    struct textContentChanged {
        std::string text;
        bool operator==(const textContentChanged&) const = default;
    };
    struct filePathChanged {
        std::string path;
        bool operator==(const filePathChanged&) const = default;
    };
    struct tagsChanged {
        std::vector<std::string> tags;
        bool operator==(const tagsChanged&) const = default;
    };
    struct tagsQueryChanged {
        std::string query;
        bool operator==(const tagsQueryChanged&) const = default;
    };
    // Another track of the lesson language changes the track only; another
    // language also changes the course.
    struct languageSelected {
        int index;  // into languageOptions()
        bool operator==(const languageSelected&) const = default;
    };
    struct courseSelected {
        int index;  // into the shared courses
        bool operator==(const courseSelected&) const = default;
    };
    struct courseEditingBegan {
        std::string text;
        bool operator==(const courseEditingBegan&) const = default;
    };
    struct courseTextChanged {
        std::string text;
        bool operator==(const courseTextChanged&) const = default;
    };
    struct levelSelected {
        int index;  // 0 to 5
        bool operator==(const levelSelected&) const = default;
    };
    struct sourceSelected {
        int index;  // into availableSources()
        bool operator==(const sourceSelected&) const = default;
    };
    struct autoOpenLessonToggled {
        bool isOn;
        bool operator==(const autoOpenLessonToggled&) const = default;
    };
    struct pagePropertiesReceived {
        std::string title;
        std::string url;
        bool operator==(const pagePropertiesReceived&) const = default;
    };
    struct _tagsLoaded {
        std::string query;
        std::vector<std::string> results;
        bool operator==(const _tagsLoaded&) const = default;
    };

    // What the form reports to its parent.
    struct DelegateCase {
        struct languageChanged {
            std::string code;
            bool operator==(const languageChanged&) const = default;
        };
        struct autoOpenLessonChanged {
            bool isOn;
            bool operator==(const autoOpenLessonChanged&) const = default;
        };
        struct importRequested {
            LessonImport lesson;
            bool operator==(const importRequested&) const = default;
        };
        struct preferencesChanged {
            std::string courseName;
            std::optional<std::int64_t> courseId;
            Level level;
            bool operator==(const preferencesChanged&) const = default;
        };
        struct courseQueryChanged {
            std::string query;
            bool operator==(const courseQueryChanged&) const = default;
        };
        struct logOutRequested {
            bool operator==(const logOutRequested&) const = default;
        };
        struct viewWillAppear {
            bool operator==(const viewWillAppear&) const = default;
        };
    };
    struct Delegate
        : std::variant<DelegateCase::languageChanged, DelegateCase::autoOpenLessonChanged,
                       DelegateCase::importRequested, DelegateCase::preferencesChanged,
                       DelegateCase::courseQueryChanged, DelegateCase::logOutRequested,
                       DelegateCase::viewWillAppear> {
        using variant::variant;
        using languageChanged = DelegateCase::languageChanged;
        using autoOpenLessonChanged = DelegateCase::autoOpenLessonChanged;
        using importRequested = DelegateCase::importRequested;
        using preferencesChanged = DelegateCase::preferencesChanged;
        using courseQueryChanged = DelegateCase::courseQueryChanged;
        using logOutRequested = DelegateCase::logOutRequested;
        using viewWillAppear = DelegateCase::viewWillAppear;
    };

    struct delegate {
        Delegate value;
        bool operator==(const delegate&) const = default;
    };
    struct courseEditingEnded {
        bool operator==(const courseEditingEnded&) const = default;
    };
    struct importButtonTapped {
        bool operator==(const importButtonTapped&) const = default;
    };
    struct logOutButtonTapped {
        bool operator==(const logOutButtonTapped&) const = default;
    };
    struct upgradeButtonTapped {
        bool operator==(const upgradeButtonTapped&) const = default;
    };
    struct versionButtonTapped {
        bool operator==(const versionButtonTapped&) const = default;
    };
    struct viewDidLoad {
        bool operator==(const viewDidLoad&) const = default;
    };
    struct viewWillAppear {
        bool operator==(const viewWillAppear&) const = default;
    };

    struct Action
        : std::variant<titleChanged, urlChanged, textContentChanged, filePathChanged, tagsChanged,
                       tagsQueryChanged, languageSelected, courseSelected, courseEditingBegan,
                       courseTextChanged, levelSelected, sourceSelected, autoOpenLessonToggled,
                       pagePropertiesReceived, _tagsLoaded, delegate, courseEditingEnded,
                       importButtonTapped, logOutButtonTapped, upgradeButtonTapped,
                       versionButtonTapped, viewDidLoad, viewWillAppear> {
        using variant::variant;
        using Delegate = ImportLessonFeature::Delegate;
    };

    enum class CancelID {
        // Every tag search under way: none cancels another; log-out cancels
        // them all, so that no user's tags reach the next user's form.
        tagSearch,
    };

    // How long the page task waits before it reads the page a second time.
    static constexpr std::chrono::milliseconds pageRereadDelay{300};

    // The log file's URL ("Zavro.log" in the temporary directory), made on
    // first use; the version button opens it.
    static const platform::foundation::URL& logFileURL();
    // The service's importer page on the web host; none (and a log line)
    // when the host does not make a URL.
    static std::optional<platform::foundation::URL> importerPageURL();

    platform::store::Dependency<SafariClientKey> safariClient;
    platform::store::Dependency<TagsClientKey> tagsClient;
    platform::store::Dependency<platform::store::ContinuousClockKey> clock;

    platform::store::Effect<Action> reduce(State& state, const Action& action) const;

    // Chooses the track and the lesson language for the page's subtitles
    // that the form holds, among their tracks that match one of the user's
    // languages (as the language pop-up matches them): the chosen track while
    // they hold it under the lesson language, else the first in code-point
    // order of the current language's tracks, else the first track in
    // code-point order, picked as the user would pick it in the pop-up. The
    // subtitle content becomes the chosen track's; without a matching track
    // the content is emptied, the language stays and a chosen track stays
    // only while the tracks hold it. Nothing happens while the form holds no
    // subtitles.
    static platform::store::Effect<Action> chooseSubtitlesLanguage(State& state);

    // Shows a lesson language that the parent chose for the user as a pick
    // in the language pop-up leaves the form: the track under that code
    // becomes the chosen one (none without one) and the course
    // "Quick Imports". The parent stores the language itself.
    static void showLanguageChosen(State& state, const std::string& code);

    // Reports the course and level as the state now holds them.
    static platform::store::Effect<Action> preferencesChangedEffect(const State& state);
};

}  // namespace zavro
