/*
 * Reduces the import form's actions into new state and effects. Choices made in the form change
 * its own fields at once, while the lesson language, the remembered preferences, the import and
 * log-out go to the parent as delegate actions, so the shared values are only read here. Opening
 * the popover empties the form and starts a page task, whose answers come back as actions that
 * fill in title and URL. Language and track choices, by the user or from arriving subtitles, all
 * go through chooseTrack, which keeps the track key and its file in step. Handlers that report
 * preferences must write the state first, because the report is built from it.
 */
#include "Extension/Source/Features/Import/ImportLessonFeature.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <utility>

#include "Extension/Source/Networking/ServiceHosts.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Text.hpp"
#include "Platform/Store/CasePath.hpp"

namespace zavro {

namespace foundation = platform::foundation;
using platform::store::Effect;
using platform::store::Overloaded;
using platform::store::Send;

using Feature = ImportLessonFeature;
using State = ImportLessonFeature::State;
using Action = ImportLessonFeature::Action;
using CourseTextState = ImportLessonFeature::State::CourseTextState;

namespace {

constexpr std::string_view importerPagePath = "/zavro-importer-safari-extension/";

// A course without an id, known by its title alone; the same value a new State starts with.
LessonImport::Course quickImportsCourse() {
    return {std::nullopt, LessonImport::quickImportsCourseTitle};
}

// The loaded values the language choice depends on, as a temporary.
UserData languageData(const State& state) {
    // Built anew for each call, so that the pop-up and the automatic track choice apply the same
    // matching rules of UserData to the same inputs.
    UserData data;
    data.languages = Loadable<std::vector<std::string>>::loaded{state.languages.get()};
    // While no subtitles are held, data.subtitles keeps its default value.
    if (auto tracks = state.subtitles.get()) {
        data.subtitles = Loadable<SubtitleData>::loaded{std::move(*tracks)};
    }
    // A fixed value, not the shared setting: the callers use this temporary for the language lists
    // only, so it must not be taken for the user's data as a whole.
    data.autoOpenLesson = true;
    return data;
}

// The languages the pop-up offers, in its order.
std::vector<OfferedLanguage> offeredLanguages(const State& state) {
    return languageData(state).offeredLanguages();
}

// Makes the page's track under `key` the chosen one, and its file the one
// the import sends; without such a track none is chosen.
void chooseTrack(State& state, const std::string& key) {
    // This local copy must live to the end of the function, because `file` points into its map.
    const auto subtitles = state.subtitles.get();
    const std::string* file = nullptr;
    if (subtitles) {
        const auto& tracks = subtitles->subtitles;
        if (const auto found = tracks.find(key); found != tracks.end()) file = &found->second;
    }
    // Key and file are written together. A key the page does not have, such as a plain language
    // code when no track carries it, empties both.
    state.subtitleTrack = file != nullptr ? key : std::string();
    state.subtitlesContent = file != nullptr ? *file : std::string();
}

// The reducer answers a delegate action with no effect of its own; it exists for the parent to act
// on.
Effect<Action> sendDelegate(Feature::Delegate delegate) {
    return Effect<Action>::send(Feature::delegate{std::move(delegate)});
}

// The form as a new lesson language leaves it: the track of the offered item
// (its code is the page's key where tracks are offered) is the chosen one,
// and the course goes back to "Quick Imports".
void showLanguage(State& state, const OfferedLanguage& language) {
    // With tracks "es" and "es-MX" offered, the item with code "es-MX" makes that key the chosen
    // one and its URL the subtitle content.
    chooseTrack(state, language.code);
    state.course = quickImportsCourse();
    state.courseTextState = CourseTextState::displaying{LessonImport::quickImportsCourseTitle};
}

// Makes a language the lesson language, as a pick in the language pop-up
// does: the form shows it, and the parent stores the language and loads its
// courses.
Effect<Action> selectLanguage(State& state, const OfferedLanguage& language) {
    showLanguage(state, language);
    // The service code is reported, not the page's key: a track "es-MX" that matches the lesson
    // language "es" reports "es". The shared language still reads as the old one here, since this
    // code never writes it.
    return sendDelegate(Feature::Delegate::languageChanged{language.serviceCode});
}

// The sign is tested before the cast to an unsigned type. With a count of 2, indexes 0 and 1 pass
// while -1 and 2 fail; with a count of 0 none passes.
bool inRange(int index, std::size_t count) {
    return index >= 0 && static_cast<std::size_t>(index) < count;
}

// A field that takes the action's value as it is, and nothing else happens.
template <class T, class Value>
Effect<Action> setting(platform::store::Tracked<T>& field, const Value& value) {
    field = value;
    return Effect<Action>::none();
}

// The client and the URL are taken by value, because the effect runs apart from the reducer call
// and must own what it uses.
Effect<Action> openURLEffect(SafariClient safari, foundation::URL url) {
    return Effect<Action>::run(
        [safari = std::move(safari), url = std::move(url)](Send<Action>) -> asio::awaitable<void> {
            co_await safari.openURL(url);
        });
}

// Whether the page is read once more: its title or URL is still empty, or
// the URL moved on while the title stayed that of the page before (a page
// that changes its address before its title).
bool needsSecondRead(const SafariClient::PageProperties& page, const std::string& previousTitle,
                     const std::string& previousURL) {
    // With "A" at /1 before, a read of "A" at /2 asks for a second read, while "B" at /2 or an
    // unchanged "A" at /1 does not.
    return page.title.empty() || page.url.empty() ||
           (page.url != previousURL && page.title == previousTitle);
}

// Reads the page at most twice. The previous title and URL must be those from before the form was
// emptied, or a stale title could not be recognised.
Effect<Action> pageTask(SafariClient safari, platform::concurrency::Clock clock,
                        std::string previousTitle, std::string previousURL) {
    return Effect<Action>::run(
        [safari = std::move(safari), clock = std::move(clock),
         previousTitle = std::move(previousTitle),
         previousURL = std::move(previousURL)](Send<Action> send) -> asio::awaitable<void> {
            co_await safari.dispatchMessageToActivePage();
            const auto first = co_await safari.getActivePageProperties();
            // Without page properties no action is sent, so the form keeps the values it has.
            if (!first) co_return;
            // Sent before the wait, so the form shows the first title and URL without the delay of
            // 300 ms.
            send(Feature::pagePropertiesReceived{first->title, first->url});
            if (!needsSecondRead(*first, previousTitle, previousURL)) co_return;

            try {
                co_await clock.sleep(Feature::pageRereadDelay);
            } catch (const std::exception&) {
                // A wait cut short counts as done.
            }
            const auto second = co_await safari.getActivePageProperties();
            if (!second) co_return;
            // Sent as it is, with no further check, and it replaces the first read's title and
            // URL.
            send(Feature::pagePropertiesReceived{second->title, second->url});
        });
}

// The query travels with its results because searches run side by side and may finish in another
// order than they began.
Effect<Action> tagSearch(TagsClient tags, std::string query) {
    return Effect<Action>::run([tags = std::move(tags), query = std::move(query)](
                                   Send<Action> send) -> asio::awaitable<void> {
        auto results = co_await tags.fetchTags(query);
        // A failed search sends nothing, so the earlier results and their query stay in the state.
        if (!results) co_return;
        send(Feature::_tagsLoaded{query, std::move(*results)});
    })
        .cancellable(Feature::CancelID::tagSearch);
}

}  // namespace

// --- State

Level State::savedLevel() const {
    // The stored number may name no level, in which case beginner 1 stands in.
    return Level::fromRawValue(savedLevelRaw.get()).value_or(Level::beginner1);
}

LessonImport::Course State::savedCourse() const {
    std::string name = savedCourseName.get();
    const std::int64_t id = savedCourseId.get();
    // A stored id of 0 means no id. Name and id are judged separately: the name "News" with id 0
    // gives a course titled "News" without id, and an empty name gives the "Quick Imports" title
    // with whatever id is stored.
    return {id == 0 ? std::nullopt : std::optional<std::int64_t>(id),
            name.empty() ? std::string(LessonImport::quickImportsCourseTitle) : std::move(name)};
}

void State::resetForm() {
    title = "";
    urlContent = "";
    textContent = "";
    subtitlesContent = "";
    subtitleTrack = "";
    fileContent = "";
    tags = std::vector<std::string>();
    tagsQuery = "";
    tagsResults = std::vector<std::string>();
    // Back to the URL source, which is offered for any page; subtitles may not be.
    source = ImportSource::url;
    image = std::nullopt;
    lessonDescription = std::nullopt;
    html = std::nullopt;
    level = savedLevel();
    course = savedCourse();
    // Must follow the assignment of the course, whose title it shows.
    courseTextState = CourseTextState::displaying{course->title};
}

// Collects the matching tracks, then tries three choices in turn: the track already chosen, the
// first of the current language, the first of all. Only the last changes the language, so only it
// returns an effect and resets the course.
Effect<Action> Feature::chooseSubtitlesLanguage(State& state) {
    const auto subtitles = state.subtitles.get();
    if (!subtitles) return Effect<Action>::none();
    // The tracks that match one of the user's languages, as the pop-up matches
    // them; a track of no language of theirs is never chosen.
    const UserData data = languageData(state);
    struct Track {
        std::string order;  // the key after canonical composition
        OfferedLanguage language;
    };
    std::vector<Track> tracks;
    for (const auto& [key, url] : subtitles->subtitles) {
        // The key stays as the page wrote it, since chooseTrack looks it up in the page's map; the
        // composed form serves for sorting only. The display name is left empty because nothing
        // here reads it.
        if (auto serviceCode = data.matchingLanguage(key)) {
            tracks.push_back({foundation::precomposedWithCanonicalMapping(key),
                              OfferedLanguage{key, std::move(*serviceCode), {}}});
        }
    }
    if (tracks.empty()) {
        // Nothing to send; a choice that the tracks still hold waits for the
        // user's languages, which may come after them.
        if (!subtitles->subtitles.contains(state.subtitleTrack)) state.subtitleTrack = "";
        // The content goes even where the key stays. With a chosen "ja" and no user languages yet,
        // "ja" is remembered without a file, and a later call that finds it matching "ja" as the
        // lesson language fills the file in again.
        state.subtitlesContent = "";
        return Effect<Action>::none();
    }
    const std::string current = state.language.get();
    // The user's choice stays while the tracks that arrive still hold it
    // (the page sent them again, the languages came, the popover opened
    // again on the page).
    const std::string chosen = state.subtitleTrack;
    // The service code is compared too: a chosen "es" does not hold once the lesson language is
    // "fr", and the search goes on to the French tracks.
    if (!chosen.empty() && std::any_of(tracks.begin(), tracks.end(), [&](const Track& t) {
            return t.language.code == chosen && t.language.serviceCode == current;
        })) {
        // Chosen again although the key is the same, because the file may have been emptied by a
        // reset or may have a new URL in the tracks that just arrived.
        chooseTrack(state, chosen);
        return Effect<Action>::none();
    }
    // In code-point order; the page's own order breaks ties.
    std::stable_sort(tracks.begin(), tracks.end(),
                     [](const Track& a, const Track& b) { return a.order < b.order; });
    // For the language "es" and tracks "fr", "es-MX" and "es", the sorted order is "es", "es-MX",
    // "fr", so "es" is taken; the course stays.
    const auto matchingCurrent = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) {
        return t.language.serviceCode == current;
    });
    if (matchingCurrent != tracks.end()) {
        chooseTrack(state, matchingCurrent->language.code);
        return Effect<Action>::none();
    }
    // The list is not empty here. With the language "de" and tracks "fr" and "es", "es" becomes
    // the lesson language and the course "Quick Imports".
    return selectLanguage(state, tracks.front().language);
}

void Feature::showLanguageChosen(State& state, const std::string& code) {
    // The code serves as both track key and service code. No effect is returned, as the parent
    // made this choice and needs no report of it.
    showLanguage(state, OfferedLanguage{code, code, {}});
}

// Only title and language count; the URL, text and file fields may be empty.
bool State::canImport() const {
    return !title->empty() && !language.get().empty();
}

// Keeps the order and length of offeredLanguages, because selectedLanguageOption and the
// languageSelected action index that same list. Filtering or sorting here alone would make a pick
// select another language.
std::vector<LanguageOption> State::languageOptions() const {
    std::vector<LanguageOption> options;
    auto offered = offeredLanguages(*this);
    options.reserve(offered.size());
    for (auto& language : offered) {
        options.emplace_back(std::move(language.serviceCode), std::move(language.name));
    }
    return options;
}

std::optional<std::size_t> State::selectedLanguageOption() const {
    const std::string current = language.get();
    if (current.empty()) return std::nullopt;
    const auto offered = offeredLanguages(*this);
    const auto at = [&](auto found) -> std::optional<std::size_t> {
        if (found == offered.end()) return std::nullopt;
        return static_cast<std::size_t>(found - offered.begin());
    };
    const std::string chosen = subtitleTrack;
    // The chosen track is tried first, since several items can share a service code. With "es" and
    // "es-MX" offered for "es", a chosen "es-MX" gives index 1, where the language alone would
    // give 0.
    if (!chosen.empty() && subtitles.get()) {
        const auto track =
            std::find_if(offered.begin(), offered.end(), [&](const OfferedLanguage& o) {
                return o.code == chosen && o.serviceCode == current;
            });
        if (track != offered.end()) return at(track);
    }
    return at(std::find_if(offered.begin(), offered.end(),
                           [&](const OfferedLanguage& o) { return o.serviceCode == current; }));
}

// Subtitles come last, so the indexes of URL and text are the same with and without them.
std::vector<ImportSource> State::availableSources() const {
    std::vector<ImportSource> sources{ImportSource::url, ImportSource::text};
    if (subtitles.get()) sources.push_back(ImportSource::subtitles);
    return sources;
}

// Passes the contents of every source along with the selected one, so nothing is dropped by
// switching sources before the import.
LessonImport State::makeLessonImport() const {
    LessonImport lesson(source, textContent, urlContent, fileContent, language.get(), html, title,
                        level.get(), course);
    lesson.subtitlesContent = subtitlesContent;
    lesson.image = image;
    lesson.description = lessonDescription;
    lesson.tags = tags;
    return lesson;
}

// --- Feature

const foundation::URL& Feature::logFileURL() {
    return foundation::logFileURL();
}

std::optional<foundation::URL> Feature::importerPageURL() {
    return webPageURL(importerPagePath);
}

// Reads the course and level at the time of the call, so call it after assigning them.
Effect<Action> Feature::preferencesChangedEffect(const State& state) {
    const LessonImport::Course& course = state.course;
    return sendDelegate(Delegate::preferencesChanged{course.title, course.id, state.level});
}

// Each alternative of Action has its own handler, and all return Effect<Action>, as std::visit
// requires one result type. An alternative without a handler does not compile.
Effect<Action> Feature::reduce(State& state, const Action& action) const {
    return std::visit(
        Overloaded{
            [&](const titleChanged& changed) { return setting(state.title, changed.title); },
            [&](const urlChanged& changed) { return setting(state.urlContent, changed.url); },
            [&](const textContentChanged& changed) {
                return setting(state.textContent, changed.text);
            },
            [&](const filePathChanged& changed) {
                return setting(state.fileContent, changed.path);
            },
            [&](const tagsChanged& changed) { return setting(state.tags, changed.tags); },
            [&](const tagsQueryChanged& changed) {
                // An empty query starts no search and leaves the last results in place.
                if (changed.query.empty()) return Effect<Action>::none();
                return tagSearch(tagsClient.get(), changed.query);
            },
            [&](const languageSelected& selected) {
                const auto offered = offeredLanguages(state);
                // The offered list is computed at the time of the pick, so an index that no longer
                // fits it is ignored.
                if (!inRange(selected.index, offered.size())) return Effect<Action>::none();
                const OfferedLanguage& picked = offered[static_cast<std::size_t>(selected.index)];
                // Among the page's tracks, one of the lesson language changes
                // the track only: the course, its list and the remembered
                // course belong to the language, which stays.
                const std::string current = state.language.get();
                // Without tracks, picking the current language again does not stop here: it goes
                // through selectLanguage and resets the course.
                if (state.subtitles.get() && !current.empty() && picked.serviceCode == current) {
                    chooseTrack(state, picked.code);
                    return Effect<Action>::none();
                }
                return selectLanguage(state, picked);
            },
            [&](const courseSelected& selected) {
                const auto courses = state.courses.get();
                // An index outside the list leaves the course as it was; the two reports below are
                // sent either way.
                if (inRange(selected.index, courses.size())) {
                    const auto& chosen = courses[static_cast<std::size_t>(selected.index)];
                    state.course = chosen;
                    state.courseTextState = CourseTextState::displaying{chosen.title};
                }
                return Effect<Action>::merge(sendDelegate(Delegate::courseQueryChanged{""}),
                                             preferencesChangedEffect(state));
            },
            [&](const courseEditingBegan& began) {
                state.courseTextState = CourseTextState::editing{began.text};
                return Effect<Action>::none();
            },
            [&](const courseTextChanged& changed) {
                const std::string& text = changed.text;
                state.courseTextState = CourseTextState::editing{text};
                // Text equal to the chosen title keeps the course with its id: with course 7
                // titled "News", retyping "News" looks nothing up and reports nothing.
                if (text == state.course->title) return Effect<Action>::none();
                if (text.empty()) {
                    // An emptied field is a passing state, so no preferences are reported; if
                    // editing ends with it still empty, "Quick Imports" takes its place and is
                    // reported then.
                    state.course = LessonImport::Course{std::nullopt, ""};
                    return sendDelegate(Delegate::courseQueryChanged{""});
                }
                const auto courses = state.courses.get();
                const auto listed =
                    std::find_if(courses.begin(), courses.end(),
                                 [&](const LessonImport::Course& c) { return c.title == text; });
                // An exact title match takes the listed course with its id, anything else becomes
                // a course without id. Typing towards a listed "News" gives "New" without id, then
                // the listed course at the last letter.
                state.course =
                    listed != courses.end() ? *listed : LessonImport::Course{std::nullopt, text};
                return Effect<Action>::merge(sendDelegate(Delegate::courseQueryChanged{text}),
                                             preferencesChangedEffect(state));
            },
            [&](const courseEditingEnded&) {
                if (!state.course->title.empty()) {
                    // The field returns to the chosen course's title. Preferences were already
                    // reported when that course was set, so none are sent here.
                    state.courseTextState = CourseTextState::displaying{state.course->title};
                    return Effect<Action>::none();
                }
                state.course = quickImportsCourse();
                state.courseTextState =
                    CourseTextState::displaying{LessonImport::quickImportsCourseTitle};
                return Effect<Action>::merge(sendDelegate(Delegate::courseQueryChanged{""}),
                                             preferencesChangedEffect(state));
            },
            [&](const levelSelected& selected) {
                state.level = Level::fromIndex(selected.index).value_or(Level::beginner1);
                return preferencesChangedEffect(state);
            },
            [&](const sourceSelected& selected) {
                const auto sources = state.availableSources();
                if (inRange(selected.index, sources.size())) {
                    state.source = sources[static_cast<std::size_t>(selected.index)];
                }
                return Effect<Action>::none();
            },
            [&](const autoOpenLessonToggled& toggled) {
                // The toggle changes nothing in the form; the shared value is the parent's to
                // store.
                return sendDelegate(Delegate::autoOpenLessonChanged{toggled.isOn});
            },
            [&](const pagePropertiesReceived& page) {
                state.title = page.title;
                state.urlContent = page.url;
                return Effect<Action>::none();
            },
            [&](const _tagsLoaded& loaded) {
                state.tagsQuery = loaded.query;
                state.tagsResults = loaded.results;
                return Effect<Action>::none();
            },
            [&](const delegate&) { return Effect<Action>::none(); },
            [&](const importButtonTapped&) {
                // The lesson is a snapshot of the fields at the tap, so later edits do not reach
                // it.
                return sendDelegate(Delegate::importRequested{state.makeLessonImport()});
            },
            [&](const logOutButtonTapped&) { return sendDelegate(Delegate::logOutRequested{}); },
            [&](const upgradeButtonTapped&) {
                auto page = importerPageURL();
                if (!page) return Effect<Action>::none();
                return openURLEffect(safariClient.get(), std::move(*page));
            },
            [&](const versionButtonTapped&) {
                return openURLEffect(safariClient.get(), logFileURL());
            },
            [&](const viewDidLoad&) {
                // Applies only the remembered level and course; the other fields are left to the
                // reset when the view appears.
                state.level = state.savedLevel();
                state.course = state.savedCourse();
                state.courseTextState = CourseTextState::displaying{state.course->title};
                return Effect<Action>::none();
            },
            [&](const viewWillAppear&) {
                // Both must be copied before resetForm empties them, as the page task compares the
                // new page with them.
                std::string previousTitle = state.title;
                std::string previousURL = state.urlContent;
                // The chosen track outlives the opening: the page's tracks
                // arrive again after it, and the choice stays while they
                // hold it.
                std::string chosenTrack = state.subtitleTrack;
                state.resetForm();
                // Only the key is put back. The subtitle content stays empty until
                // chooseSubtitlesLanguage finds the key among the tracks again.
                state.subtitleTrack = std::move(chosenTrack);
                return Effect<Action>::merge(
                    sendDelegate(Delegate::viewWillAppear{}),
                    pageTask(safariClient.get(), clock.get(), std::move(previousTitle),
                             std::move(previousURL)));
            },
        },
        action);
}

}  // namespace zavro
