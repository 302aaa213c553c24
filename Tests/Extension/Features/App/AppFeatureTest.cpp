// The root feature: the session and the children connected, the languages
// and courses with the debounced course search, the version check, log-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Extension/Source/Features/App/AppFeature.hpp"
#include "Platform/Security/InMemoryKeychain.hpp"
#include "Tests/Extension/Features/App/AppFeatureTestSupport.hpp"
#include "Tests/Extension/Features/Import/ImportTestSupport.hpp"

namespace zavro::testing {
// A named namespace of its own: the file compiles in a batch with the other
// tests of its folder, whose helpers and aliases may have the same names.
namespace app_feature_test {

using namespace std::chrono_literals;
using AF = AppFeature;
using LS = AppFeature::LoadingState;
using Delegate = ImportLessonFeature::Delegate;
using Courses = std::vector<LessonImport::Course>;
using Codes = std::vector<std::string>;
using platform::store::SharedRegistry;
using CourseCalls = std::vector<ServiceStandIn::CourseCall>;
using Tokens = std::vector<ZavroClient::Token>;

// One track whose key and file name both come from `code`: "en" gives the key "en" and a file that
// ends in "en.vtt". The other members of the data keep their defaults.
SubtitleData oneTrack(std::string code) {
    SubtitleData data;
    data.subtitles[code] = "https://video.example/" + code + ".vtt";
    return data;
}

constexpr auto token = "5e1f-api-token";

// Writes the keychain entry and nothing else. The "appTokenRecord" that recordWrittenElsewhere
// looks for in the settings file does not come from here, so that helper has to run after the
// session was loaded.
void seedToken(SharedRegistry& registry) {
    registry.keychain()->write("appToken", token);
}
// Seeds run before the state is made, so the language is in the form and in the flow from the
// start, without an action that puts it there.
void seedFrench(SharedRegistry& registry) {
    registry.userDefaults()->setString("appLanguage", "fr");
}

// The lesson language, as every holder of its key sees it. (The expected
// states of the test store keep a copy per holder.)
void setLanguage(AF::State& state, const std::string& code) {
    state.importRoot.form.language = code;
    state.importRoot.flow.language = code;
}

// The remembered course as a language change or a log-out leaves it.
void forgetRememberedCourse(AF::State& state) {
    // "Quick Imports" with the id 0 stands for no chosen course. The settings hold a plain
    // integer, so a missing course id is stored as 0, as TheFormsSettingsAreStored shows with an
    // id of std::nullopt.
    state.importRoot.form.savedCourseName = "Quick Imports";
    state.importRoot.form.savedCourseId = 0;
}

// (Reset in place: GCC 12 warns of an uninitialized read when an empty
// optional of it is moved in.)
void clearSubtitles(AF::State& state) {
    state.importRoot.form.subtitles.withLock([](auto& subtitles) { subtitles.reset(); });
}

// The state change of a course request that starts for `language` and `query`.
auto courseRequestStarted(std::string language, std::optional<std::string> query) {
    // The query and the language are recorded when the request starts, not when it is answered.
    // They are what a later _fetchCourses is compared with: the same pair starts no second
    // request. The captures are copies, because the returned lambda outlives the parameters.
    return [language, query](AF::State& state) {
        state.lastCoursesFetchQuery = query;
        state.lastCoursesFetchLanguage = language;
        state.coursesLoadState = LS::loading;
    };
}

// The recorded query and language stay as they were at the start of the request. That is why a
// repeated search is still recognised after its answer has come.
auto coursesTaken(Courses courses) {
    return [courses](AF::State& state) {
        state.coursesLoadState = LS::loaded;
        state.importRoot.form.courses = courses;
    };
}

// The progress of the check is held twice: in the root's load state, which decides whether another
// check may start, and in the form's Loadable, which carries the version itself. Both have to move
// together in an expected state.
auto versionCheckStarted() {
    return [](AF::State& state) {
        state.latestVersionLoadState = LS::loading;
        state.importRoot.form.latestVersion = Loadable<LatestVersion>::loading{};
    };
}

auto versionTaken(std::string version) {
    return [version](AF::State& state) {
        state.latestVersionLoadState = LS::loaded;
        state.importRoot.form.latestVersion =
            Loadable<LatestVersion>::loaded{LatestVersion{version}};
    };
}

// Separates what comes from the settings from what comes from requests. The language is "fr" in
// both holders, but lastCoursesFetchLanguage is still empty, because making the state asks the
// service for nothing.
TEST(AppFeature, AFreshStateTakesWhatTheKeysAlreadyHold) {
    AppFixture fixture(seedFrench);
    const AF::State& state = fixture.store.state();
    EXPECT_EQ(state.languagesLoadState, LS::idle);
    EXPECT_EQ(state.coursesLoadState, LS::idle);
    EXPECT_EQ(state.latestVersionLoadState, LS::idle);
    EXPECT_EQ(state.courseSearchQuery, "");
    EXPECT_EQ(state.lastCoursesFetchQuery, std::nullopt);
    EXPECT_EQ(state.lastCoursesFetchLanguage, "");
    EXPECT_TRUE(state.session.session->isPreparing());
    EXPECT_TRUE(state.importRoot.flow.importedLessonURL->isPreparing());
    EXPECT_EQ(state.importRoot.form.language, "fr");
    EXPECT_EQ(state.importRoot.flow.language, "fr");
}

// One action leads to two, in this order: the saved session is loaded, then the version check
// starts. The check does not depend on a session, so the run without a token makes its one version
// call too.
TEST(AppFeature, AppDidLoadLoadsTheSavedSessionAndChecksTheVersion) {
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "with a stored token" : "without a stored token");
        AppFixture fixture(stored ? AppFixture::Seed(seedToken) : AppFixture::Seed());
        fixture.store.send(AF::appDidLoad{});
        // Without a stored token the lambda changes nothing, so that run also checks that loading
        // a missing token leaves the session as it was. storedToken is not listed for the other
        // run: it holds the keychain's value before the session loads.
        fixture.store.receive(sessionAction(SessionFeature::loadSavedSession{}), [&](auto& state) {
            if (stored) state.session.session = signedIn(token);
        });
        fixture.store.receive(AF::_checkLatestVersion{}, versionCheckStarted());
        fixture.store.receive(AF::_latestVersionLoaded{"2.0.1"}, versionTaken("2.0.1"));
        EXPECT_EQ(fixture.service->versionCalls, 1);
    }
}

// latestVersionLoadState is the guard. Three requests lead to three _checkLatestVersion actions,
// but just the first finds the state idle. The second finds it loading and the third finds it
// loaded, so both pass without a change and the service counts one call.
TEST(AppFeature, AVersionCheckRunningOrAnsweredIsNotStartedAgain) {
    AppFixture fixture;
    // Keeps the first call unanswered while the second request is sent. With no latency the answer
    // would come at once, and the case of a running check would not be covered.
    fixture.service->latency = 1s;
    fixture.store.send(AF::checkLatestVersionRequested{});
    fixture.store.receive(AF::_checkLatestVersion{}, versionCheckStarted());

    fixture.store.send(AF::checkLatestVersionRequested{});
    fixture.store.receive(AF::_checkLatestVersion{});
    fixture.store.advance(1s);
    fixture.store.receive(AF::_latestVersionLoaded{"2.0.1"}, versionTaken("2.0.1"));

    fixture.store.send(AF::checkLatestVersionRequested{});
    fixture.store.receive(AF::_checkLatestVersion{});
    EXPECT_EQ(fixture.service->versionCalls, 1);
}

// The service gives its answers in turn: an empty text, a failure, then "3.1". The empty text and
// the failure end alike, as _latestVersionLoaded with an empty version after the wait. With calls
// at 0 s, 5 s and 10 s, the third brings the version.
TEST(AppFeature, AnEmptyOrFailedVersionCheckIsAskedAgainEveryFiveSeconds) {
    AppFixture fixture;
    fixture.service->versionAnswers = {"", std::nullopt, "3.1"};
    // Both holders leave their loading state before the next _checkLatestVersion arrives. If the
    // load state stayed at loading, that action would be dropped like a request made during a
    // running check, and the retries would end.
    auto checkAgain = [](auto& state) {
        state.latestVersionLoadState = LS::idle;
        state.importRoot.form.latestVersion = Loadable<LatestVersion>::preparing{};
    };
    fixture.store.send(AF::checkLatestVersionRequested{});
    fixture.store.receive(AF::_checkLatestVersion{}, versionCheckStarted());

    // The empty answer keeps the form's version loading for the 5 s wait.
    fixture.store.advance(AF::retryDelay - 1ms);
    EXPECT_TRUE(fixture.store.state().importRoot.form.latestVersion->isLoading());
    fixture.store.advance(1ms);
    fixture.store.receive(AF::_latestVersionLoaded{""}, checkAgain);
    fixture.store.receive(AF::_checkLatestVersion{}, versionCheckStarted());
    // The second call was made as soon as the check was repeated. Its failure is already known to
    // the effect but held back for the next five seconds, so the count is two before the clock
    // moves on.
    EXPECT_EQ(fixture.service->versionCalls, 2);

    // The failed one likewise.
    fixture.store.advance(AF::retryDelay);
    fixture.store.receive(AF::_latestVersionLoaded{""}, checkAgain);
    fixture.store.receive(AF::_checkLatestVersion{}, versionCheckStarted());
    fixture.store.receive(AF::_latestVersionLoaded{"3.1"}, versionTaken("3.1"));
    EXPECT_EQ(fixture.service->versionCalls, 3);
}

// No language is saved. The languages and the courses are asked for together, and the languages'
// answer then puts the first code, "fr", in the empty place. Filling an empty language this way is
// not followed by a course request, so the service sees no course call.
TEST(AppFeature, AFirstLaunchChoosesTheFirstLanguageAndAsksForNoCourses) {
    AppFixture fixture;
    fixture.store.send(formDelegate(Delegate::viewWillAppear{}));
    fixture.store.receive(AF::_fetchLanguages{},
                          [](auto& state) { state.languagesLoadState = LS::loading; });
    // Arrives while the lesson language is still empty, so it records no query, sets no loading
    // state and reaches no service.
    fixture.store.receive(AF::_fetchCourses{std::nullopt});
    fixture.store.receive(AF::_languagesLoaded{{"fr", "de"}}, [](auto& state) {
        state.languagesLoadState = LS::loaded;
        state.importRoot.form.languages = Codes{"fr", "de"};
        setLanguage(state, "fr");
    });
    EXPECT_TRUE((fixture.service->languageCalls == Tokens{std::nullopt}));
    EXPECT_TRUE(fixture.service->courseCalls.empty());
}

// The state is prepared with leftovers of an earlier opening: other languages, a subtitle track, a
// search text and the request made for it. The appearance has to clear them before its two
// requests start. The saved language "fr" is among the new languages, so it stays and its courses
// are asked for.
TEST(AppFeature, EachAppearanceReloadsTheLanguagesAndTheCoursesOfTheLessonLanguage) {
    AppFixture fixture(
        [](SharedRegistry& registry) {
            seedToken(registry);
            seedFrench(registry);
        },
        [](AF::State& state) {
            state.importRoot.form.languages = Codes{"it"};
            state.importRoot.form.subtitles = oneTrack("en");
            state.languagesLoadState = LS::loaded;
            state.courseSearchQuery = "no";
            state.lastCoursesFetchQuery = "no";
            state.lastCoursesFetchLanguage = "fr";
        });
    fixture.store.send(sessionAction(SessionFeature::loadSavedSession{}),
                       [](auto& state) { state.session.session = signedIn(token); });

    // The reset happens in the step of the appearance itself, ahead of both fetch actions. With
    // the last query and language cleared, the course request that follows cannot be taken for a
    // repeat, whatever was asked for before.
    fixture.store.send(formDelegate(Delegate::viewWillAppear{}), [](auto& state) {
        state.importRoot.form.languages = Codes{};
        clearSubtitles(state);
        state.languagesLoadState = LS::idle;
        state.courseSearchQuery = "";
        state.lastCoursesFetchQuery = std::nullopt;
        state.lastCoursesFetchLanguage = "";
    });
    fixture.store.receive(AF::_fetchLanguages{},
                          [](auto& state) { state.languagesLoadState = LS::loading; });
    fixture.store.receive(AF::_fetchCourses{std::nullopt},
                          courseRequestStarted("fr", std::nullopt));
    fixture.store.receive(AF::_languagesLoaded{{"fr", "de"}}, [](auto& state) {
        state.languagesLoadState = LS::loaded;
        state.importRoot.form.languages = Codes{"fr", "de"};
    });
    fixture.store.receive(AF::_coursesLoaded{fixture.service->courses, "fr", std::nullopt},
                          coursesTaken(fixture.service->courses));
    EXPECT_TRUE((fixture.service->languageCalls == Tokens{token}));
    // The session was loaded before the appearance, so the request carries its token; the first
    // launch above sends std::nullopt instead. The second pair of parentheses is needed because
    // the macro would otherwise split its argument at the commas inside the braces.
    EXPECT_TRUE((fixture.service->courseCalls == CourseCalls{{"fr", std::nullopt, token}}));
}

// A language change clears the record of the last request, even when the language is the same.
// Without that the second round would ask for "fr" without a search text again, match the record
// and be dropped, and the list just emptied would stay empty.
TEST(AppFeature, ChoosingTheSameLanguageTwiceAsksForItsCoursesBothTimes) {
    AppFixture fixture;
    auto languageChosen = [](auto& state) {
        setLanguage(state, "fr");
        state.importRoot.form.courses = Courses{};
        state.coursesLoadState = LS::idle;
        state.courseSearchQuery = "";
        state.lastCoursesFetchQuery = std::nullopt;
        state.lastCoursesFetchLanguage = "";
    };
    for (int time = 0; time < 2; ++time) {
        fixture.store.send(formDelegate(Delegate::languageChanged{"fr"}), languageChosen);
        fixture.store.receive(AF::_fetchCourses{std::nullopt},
                              courseRequestStarted("fr", std::nullopt));
        fixture.store.receive(AF::_coursesLoaded{fixture.service->courses, "fr", std::nullopt},
                              coursesTaken(fixture.service->courses));
    }
    EXPECT_EQ(fixture.service->courseCalls.size(), 2u);
}

// Typing "No" starts the wait, and typing again 200 ms later starts it anew, so no request for
// "No" goes out. The text is trimmed before it is stored: " Nov\n" becomes "Nov", and that is what
// the request and its recorded query carry.
TEST(AppFeature, TheCourseSearchWaitsForAPauseInTyping) {
    AppFixture fixture(seedFrench);
    fixture.store.send(formDelegate(Delegate::courseQueryChanged{"No"}),
                       [](auto& state) { state.courseSearchQuery = "No"; });
    fixture.store.advance(200ms);
    fixture.store.send(formDelegate(Delegate::courseQueryChanged{" Nov\n"}),
                       [](auto& state) { state.courseSearchQuery = "Nov"; });
    fixture.store.advance(AF::courseSearchDebounce - 1ms);
    fixture.store.advance(1ms);
    fixture.store.receive(AF::_fetchCourses{"Nov"}, courseRequestStarted("fr", "Nov"));
    fixture.store.receive(AF::_coursesLoaded{fixture.service->courses, "fr", "Nov"},
                          coursesTaken(fixture.service->courses));

    // The same search again, after the answer: no second request.
    fixture.store.send(formDelegate(Delegate::courseQueryChanged{"Nov"}),
                       [](auto& state) { state.coursesLoadState = LS::idle; });
    // The wait ends in _fetchCourses again, but the record still says "Nov" for "fr". The action
    // therefore changes nothing, and the service keeps its single call.
    fixture.store.advance(AF::courseSearchDebounce);
    fixture.store.receive(AF::_fetchCourses{"Nov"});
    EXPECT_TRUE((fixture.service->courseCalls == CourseCalls{{"fr", "Nov", std::nullopt}}));
}

// Characters are counted as a reader sees them, not as bytes or code points. The letter with its
// combining accent takes three bytes and two code points but counts as one, so it gives no query.
// A blank inside the text stays and counts: " a b " becomes "a b", three characters.
TEST(AppFeature, ASearchTextIsTrimmedAndNeedsTwoCharacters) {
    const struct {
        const char* typed;
        const char* query;  // "" for none
    } cases[] = {
        {"a", ""},
        {" a \n", ""},
        {"e\xCC\x81", ""},                         // e and a combining acute accent: one character
        {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", ""},  // a flag: one character
        {"\t\xC3\xA9t\xC3\xA9\r\n", "\xC3\xA9t\xC3\xA9"},
        {" a b ", "a b"},
        {"\u00A0xy\u2028", "xy"},  // no-break space and line separator are trimmed too
    };
    for (const auto& [typed, query] : cases) {
        SCOPED_TRACE(typed);
        AppFixture fixture;
        // A lambda cannot capture a structured binding before C++20, so the state change below
        // reads this copy and not `query`. As a std::string it also tells by empty() whether a
        // query is expected.
        const std::string expected = query;
        fixture.store.send(formDelegate(Delegate::courseQueryChanged{typed}),
                           [&](auto& state) { state.courseSearchQuery = expected; });
        fixture.store.advance(AF::courseSearchDebounce);
        // Without a lesson language no request starts.
        fixture.store.receive(
            AF::_fetchCourses{expected.empty() ? std::nullopt : std::optional(expected)});
    }
}

// An answer is taken when its language is the lesson language and its query, once trimmed, equals
// the current search text. A missing query and a blank one both count as no search text. The
// answers are sent by hand here, so that they can differ from the request that is running.
TEST(AppFeature, CourseAnswersThatNoLongerFitTheFormAreDropped) {
    AppFixture fixture(seedFrench);
    fixture.service->latency = 1s;
    fixture.store.send(formDelegate(Delegate::courseQueryChanged{"No"}),
                       [](auto& state) { state.courseSearchQuery = "No"; });
    fixture.store.advance(AF::courseSearchDebounce);
    fixture.store.receive(AF::_fetchCourses{"No"}, courseRequestStarted("fr", "No"));

    // Differs from the courses the service gives, so a wrongly accepted answer would show up as a
    // change of the form's list.
    const Courses other{{3, "Other"}};
    fixture.store.send(AF::_coursesLoaded{other, "de", "No"});          // another language
    fixture.store.send(AF::_coursesLoaded{other, "fr", std::nullopt});  // no search text
    fixture.store.send(AF::_coursesLoaded{other, "fr", "Nov"});         // another search text
    // A search text that differs by a blank at its start fits.
    fixture.store.send(AF::_coursesLoaded{other, "fr", " No"}, coursesTaken(other));

    // The request for "No" is still running: taking the answer sent by hand did not cancel it. Its
    // own answer comes after the second of latency and replaces the list.
    fixture.store.advance(1s);
    fixture.store.receive(AF::_coursesLoaded{fixture.service->courses, "fr", "No"},
                          coursesTaken(fixture.service->courses));

    // Without a search text, an answer for one is dropped and one for a blank
    // text fits.
    fixture.store.send(formDelegate(Delegate::courseQueryChanged{""}), [](auto& state) {
        // Emptying the search text changes what answers fit at once, before the wait is over. From
        // here on the answer for "No" is stale and the one for two blanks fits.
        state.courseSearchQuery = "";
        state.coursesLoadState = LS::idle;
    });
    fixture.store.send(AF::_coursesLoaded{other, "fr", "No"});
    fixture.store.send(AF::_coursesLoaded{other, "fr", "  "}, coursesTaken(other));
    fixture.store.advance(AF::courseSearchDebounce);
    // The recorded query is "No" and the new one is none, so this is no repeat and a request
    // starts.
    fixture.store.receive(AF::_fetchCourses{std::nullopt},
                          courseRequestStarted("fr", std::nullopt));
    fixture.store.advance(1s);
    fixture.store.receive(AF::_coursesLoaded{fixture.service->courses, "fr", std::nullopt},
                          coursesTaken(fixture.service->courses));
}

// The language was "fr" already and nothing had been loaded, so the change sent first shows no
// difference in the state; it serves to start the request. The retry sends the same _fetchCourses
// again, 5 s after the failure and not a millisecond sooner.
TEST(AppFeature, AFailedCourseRequestForgetsItAtOnceAndIsSentAgainFiveSecondsLater) {
    AppFixture fixture(seedFrench);
    fixture.service->coursesFail = true;
    fixture.store.send(formDelegate(Delegate::languageChanged{"fr"}));
    fixture.store.receive(AF::_fetchCourses{std::nullopt},
                          courseRequestStarted("fr", std::nullopt));
    // Forgetting the query and the language is what lets the retry through. Left on record, they
    // would make the same request for "fr" look as if it had been made already, like the repeated
    // "Nov" search.
    fixture.store.receive(AF::_coursesFetchFailed{"fr", std::nullopt}, [](auto& state) {
        state.coursesLoadState = LS::idle;
        state.lastCoursesFetchQuery = std::nullopt;
        state.lastCoursesFetchLanguage = "";
    });

    fixture.service->coursesFail = false;
    fixture.store.advance(AF::retryDelay - 1ms);
    EXPECT_EQ(fixture.service->courseCalls.size(), 1u);
    fixture.store.advance(1ms);
    fixture.store.receive(AF::_fetchCourses{std::nullopt},
                          courseRequestStarted("fr", std::nullopt));
    fixture.store.receive(AF::_coursesLoaded{fixture.service->courses, "fr", std::nullopt},
                          coursesTaken(fixture.service->courses));
    EXPECT_EQ(fixture.service->courseCalls.size(), 2u);
}

// The state is idle during the wait, so a new request could start then; once the retry has set it
// to loading, another _fetchLanguages passes without effect. The two calls counted at the end are
// the failed one and the retry.
TEST(AppFeature, AFailedLanguagesRequestIsIdleAtOnceAndRetriedFiveSecondsLater) {
    AppFixture fixture;
    fixture.service->languagesFail = true;
    fixture.store.send(AF::_fetchLanguages{},
                       [](auto& state) { state.languagesLoadState = LS::loading; });
    fixture.store.receive(AF::_languagesFetchFailed{},
                          [](auto& state) { state.languagesLoadState = LS::idle; });

    fixture.service->languagesFail = false;
    // Holds the retry's answer back for a second, which leaves room to send _fetchLanguages while
    // the request is running.
    fixture.service->latency = 1s;
    fixture.store.advance(AF::retryDelay);
    fixture.store.receive(AF::_fetchLanguages{},
                          [](auto& state) { state.languagesLoadState = LS::loading; });
    // Asked again while the retry's request runs: nothing new starts.
    fixture.store.send(AF::_fetchLanguages{});
    fixture.store.advance(1s);
    fixture.store.receive(AF::_languagesLoaded{{"fr", "de"}}, [](auto& state) {
        state.languagesLoadState = LS::loaded;
        state.importRoot.form.languages = Codes{"fr", "de"};
        setLanguage(state, "fr");
    });
    EXPECT_EQ(fixture.service->languageCalls.size(), 2u);
}

// What a log-out changes, from a state where everything is filled in.
struct FilledIn {
    // Level 4 and auto-open off are the settings that have to outlive the log-out; the token, the
    // language and the course are those that must go. They are written before the state is made,
    // so the state's shared values start with them.
    static void seed(SharedRegistry& registry) {
        seedToken(registry);
        seedFrench(registry);
        registry.userDefaults()->setBoolean("appAutoOpenLesson", false);
        registry.userDefaults()->setString("appCourseName", "News");
        registry.userDefaults()->setInteger("appCourseId", 7);
        registry.userDefaults()->setInteger("appLevel", 4);
    }
    // Gives a value to the fields that loggedOut resets and that the seeds do not fill. When a
    // log-out comes to clear another field, fill it here as well: resetting a field that is empty
    // already proves nothing. The session is not set here, so the tests load it from the seeded
    // token first.
    static void prepare(AF::State& state) {
        state.importRoot.form.course = LessonImport::Course{7, "News"};
        state.importRoot.form.courseTextState =
            ImportLessonFeature::State::CourseTextState::displaying{"News"};
        state.importRoot.form.languages = Codes{"fr", "de"};
        state.importRoot.form.courses = Courses{{7, "News"}};
        state.importRoot.form.subtitles = oneTrack("fr");
        state.importRoot.form.subtitleTrack = "fr";
        state.importRoot.form.latestVersion =
            Loadable<LatestVersion>::loaded{LatestVersion{"2.0.1"}};
        state.importRoot.flow.importedLessonURL = Loadable<platform::foundation::URL>::loaded{
            *platform::foundation::URL::parse("https://www.zavro.com/lesson/1/")};
        state.importRoot.flow.shouldDismissPopover = true;
        state.languagesLoadState = LS::loaded;
        state.coursesLoadState = LS::loaded;
        state.latestVersionLoadState = LS::loaded;
        state.courseSearchQuery = "Ne";
        state.lastCoursesFetchQuery = "Ne";
        state.lastCoursesFetchLanguage = "fr";
    }
    // The expected state after a log-out from seed and prepare. What it does not name has to stay:
    // the latest version and its load state, the auto-open choice and the level. It also serves
    // for a session that another launch ended.
    static void loggedOut(AF::State& state) {
        state.session.session = Loadable<Session>::preparing{};
        state.session.storedToken = "";
        setLanguage(state, "");
        forgetRememberedCourse(state);
        state.importRoot.form.course =
            LessonImport::Course{std::nullopt, LessonImport::quickImportsCourseTitle};
        state.importRoot.form.courseTextState =
            ImportLessonFeature::State::CourseTextState::displaying{
                LessonImport::quickImportsCourseTitle};
        state.importRoot.form.languages = Codes{};
        state.importRoot.form.courses = Courses{};
        clearSubtitles(state);
        state.importRoot.form.subtitleTrack = "";
        state.importRoot.flow.importedLessonURL = Loadable<platform::foundation::URL>::preparing{};
        state.importRoot.flow.shouldDismissPopover = false;
        state.languagesLoadState = LS::idle;
        state.coursesLoadState = LS::idle;
        state.courseSearchQuery = "";
        state.lastCoursesFetchQuery = std::nullopt;
        state.lastCoursesFetchLanguage = "";
    }
};

// The remembered course goes with the user's data: it belongs to the language
// the log-out empties.
TEST(AppFeature, LogOutClearsTheUsersDataAndCourseAndKeepsTheLevelAutoOpenAndVersion) {
    AppFixture fixture(FilledIn::seed, FilledIn::prepare);
    fixture.store.send(sessionAction(SessionFeature::loadSavedSession{}),
                       [](auto& state) { state.session.session = signedIn(token); });

    // The form's request changes nothing by itself. The reset belongs to SessionFeature::logOut,
    // so a log-out that is sent without the form, as in later tests, clears the same things.
    fixture.store.send(formDelegate(Delegate::logOutRequested{}));
    fixture.store.receive(sessionAction(SessionFeature::logOut{}), FilledIn::loggedOut);

    const auto& form = fixture.store.state().importRoot.form;
    EXPECT_EQ(fixture.store.state().latestVersionLoadState, LS::loaded);
    EXPECT_TRUE(form.latestVersion->isLoaded());
    EXPECT_EQ(form.autoOpenLesson, false);
    // These values are read from the settings and not from the state, so they show that the reset
    // was stored and will hold for the next launch.
    EXPECT_EQ(fixture.registry->userDefaults()->string("appCourseName"), "Quick Imports");
    EXPECT_EQ(fixture.registry->userDefaults()->integer("appCourseId"), 0);
    EXPECT_EQ(form.savedLevelRaw, 4);
    EXPECT_TRUE(fixture.registry->keychain()->read("appToken").value == "");
}

// Another launch, running at the same time, writes the record into the
// settings file as its log-out or sign-in would.
void recordWrittenElsewhere(const SharedRegistry& registry, const std::string& record) {
    // Changes the file behind the registry's back, as a second process would. The settings have to
    // contain the record already, and in exactly this spelling with one blank after the colon. The
    // new record goes in as it is, so it must not contain a quotation mark.
    const std::filesystem::path path = registry.userDefaults()->path();
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string key = "\"appTokenRecord\": \"";
    const auto start = text.find(key);
    // A fatal assertion returns from this helper but not from the test that called it. It keeps
    // the code below from computing positions from npos.
    ASSERT_NE(start, std::string::npos) << text;
    const auto end = text.find('"', start + key.size());
    // Replaces the old value between its quotation marks. The key is 19 characters long, so with
    // the key at 40 and the closing mark at 69, the ten characters from 59 on give way to the new
    // record. The lengths need not be equal.
    text.replace(start + key.size(), end - start - key.size(), record);
    // The temporary stream is closed at the end of this statement, so the new text is in the file
    // before the next gesture reads it.
    std::ofstream(path) << text;
}

// Another launch ended the session (its log-out, whose removal the keychain
// refused; another user's sign-in): the next gesture of the user's here signs
// this launch out as a log-out would, instead of doing what it asked, and
// leaves the keychain and the record to the other launch.
TEST(AppFeature, AGestureAfterAnotherLaunchEndedTheSessionSignsOutAsAfterALogOut) {
    // The gestures ask for values that differ from the seeded ones: level 6 instead of 4, "de"
    // instead of "fr", auto-open on instead of off. A gesture that was carried out in spite of the
    // ended session would therefore leave a trace in the settings checked below.
    LessonImport lesson = LessonImport::emptyLesson();
    lesson.title = "A page";
    const struct {
        const char* name;
        Delegate gesture;
        std::string record;
    } cases[] = {
        {"the form appearing", Delegate::viewWillAppear{}, "none"},
        {"an import", Delegate::importRequested{lesson}, "none"},
        {"a change of the level", Delegate::preferencesChanged{"News", 7, Level::advanced2}, "sha256:0b"},
        {"a change of the language", Delegate::languageChanged{"de"}, "sha256:0b"},
        {"a change of auto-open", Delegate::autoOpenLessonChanged{true}, "sha256:0b"},
        {"a log-out", Delegate::logOutRequested{}, "sha256:0b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture fixture(FilledIn::seed, FilledIn::prepare);
        fixture.store.send(sessionAction(SessionFeature::loadSavedSession{}),
                           [](auto& state) { state.session.session = signedIn(token); });
        // Has to come after the session was loaded. This launch then still holds the session of
        // the earlier record, and the difference between the two is what the next gesture notices.
        recordWrittenElsewhere(*fixture.registry, c.record);

        // The stored token is forgotten at once, in memory only.
        fixture.store.send(formDelegate(c.gesture), [](auto& state) { state.session.storedToken = ""; });
        fixture.store.receive(sessionAction(SessionFeature::endedElsewhere{}), FilledIn::loggedOut);

        // The state's storedToken is empty by now while the keychain still gives the old token, so
        // the forgetting did not reach the keychain.
        EXPECT_EQ(fixture.registry->keychain()->read("appToken").value, token) << "not asked";
        EXPECT_EQ(fixture.registry->userDefaults()->asStored().string("appTokenRecord"), c.record);
        EXPECT_EQ(fixture.registry->userDefaults()->asStored().integer("appLevel"), 4) << "the gesture went no further";
        EXPECT_EQ(fixture.registry->userDefaults()->asStored().boolean("appAutoOpenLesson"), false);
    }
}

// A log-out stops what runs for the signed-out user: the languages request,
// the course request, their waits before a retry and the course search's
// wait. The version check goes on.
TEST(AppFeature, LogOutStopsTheRequestsAndTheSearchButNotTheVersionCheck) {
    // Three requests with a second of latency run at the log-out, together with the wait of the
    // search for "Nov". Of their answers just the version's arrives. The calls counted at the end
    // were made before the log-out, and both carry the token.
    AppFixture fixture([](SharedRegistry& registry) {
        seedToken(registry);
        seedFrench(registry);
    });
    fixture.service->latency = 1s;
    fixture.store.send(sessionAction(SessionFeature::loadSavedSession{}),
                       [](auto& state) { state.session.session = signedIn(token); });
    fixture.store.send(AF::checkLatestVersionRequested{});
    fixture.store.receive(AF::_checkLatestVersion{}, versionCheckStarted());
    fixture.store.send(formDelegate(Delegate::viewWillAppear{}));
    fixture.store.receive(AF::_fetchLanguages{},
                          [](auto& state) { state.languagesLoadState = LS::loading; });
    fixture.store.receive(AF::_fetchCourses{std::nullopt},
                          courseRequestStarted("fr", std::nullopt));
    fixture.store.send(formDelegate(Delegate::courseQueryChanged{"Nov"}), [](auto& state) {
        state.courseSearchQuery = "Nov";
        state.coursesLoadState = LS::idle;
    });

    fixture.store.send(formDelegate(Delegate::logOutRequested{}));
    // coursesLoadState is missing from this list because typing the search text had already set it
    // to idle. The form's language list and course list are missing because neither had been
    // answered yet.
    fixture.store.receive(sessionAction(SessionFeature::logOut{}), [](auto& state) {
        state.session.session = Loadable<Session>::preparing{};
        state.session.storedToken = "";
        setLanguage(state, "");
        forgetRememberedCourse(state);
        state.languagesLoadState = LS::idle;
        state.courseSearchQuery = "";
        state.lastCoursesFetchQuery = std::nullopt;
        state.lastCoursesFetchLanguage = "";
    });

    fixture.store.advance(1s);
    fixture.store.receive(AF::_latestVersionLoaded{"2.0.1"}, versionTaken("2.0.1"));
    // Longer than the course search's wait and six times the retry delay of five seconds, so a
    // wait that had survived the log-out would have ended and made another call by now.
    fixture.store.advance(30s);
    EXPECT_TRUE((fixture.service->languageCalls == Tokens{token}));
    EXPECT_TRUE((fixture.service->courseCalls == CourseCalls{{"fr", std::nullopt, token}}));
}

// Both requests fail at once, which leaves two waits of five seconds. The log-out comes after two
// of them, three seconds before the retries are due, and the counts of one call each show that
// neither retry was sent.
TEST(AppFeature, LogOutStopsTheWaitsBeforeARetry) {
    AppFixture fixture(seedFrench);
    fixture.service->languagesFail = true;
    fixture.service->coursesFail = true;
    fixture.store.send(AF::_fetchLanguages{},
                       [](auto& state) { state.languagesLoadState = LS::loading; });
    fixture.store.receive(AF::_languagesFetchFailed{},
                          [](auto& state) { state.languagesLoadState = LS::idle; });
    fixture.store.send(AF::_fetchCourses{"No"}, courseRequestStarted("fr", "No"));
    fixture.store.receive(AF::_coursesFetchFailed{"fr", "No"}, [](auto& state) {
        state.coursesLoadState = LS::idle;
        state.lastCoursesFetchQuery = std::nullopt;
        state.lastCoursesFetchLanguage = "";
    });
    fixture.store.advance(2s);

    // No session was loaded here, so there is none to reset. The log-out still empties the
    // language and the remembered course, and it still ends the waits. The load states were idle
    // since the failures.
    fixture.store.send(sessionAction(SessionFeature::logOut{}), [](auto& state) {
        setLanguage(state, "");
        forgetRememberedCourse(state);
    });
    fixture.store.advance(30s);
    EXPECT_EQ(fixture.service->languageCalls.size(), 1u);
    EXPECT_EQ(fixture.service->courseCalls.size(), 1u);
}

// The saved session loads, and an import of a text starts; it stays under
// way until its answer is due.
void signInAndStartAnImport(AppFixture& fixture) {
    // The fixture has to be seeded with the token and with a lesson language: without a language
    // the flow drops the import and its URL never turns to loading. The clock is not moved here,
    // so the caller decides how much of the import's time has passed before the next step.
    fixture.store.send(sessionAction(SessionFeature::loadSavedSession{}),
                       [](auto& state) { state.session.session = signedIn(token); });
    LessonImport lesson = LessonImport::emptyLesson();
    lesson.textContent = "Bonjour";
    fixture.store.send(
        AF::importRoot{ImportRootFeature::flow{ImportFlowFeature::importRequested{lesson}}},
        [](auto& state) {
            state.importRoot.flow.importedLessonURL =
                Loadable<platform::foundation::URL>::loading{};
        });
}

// A log-out stops a running import like the rest of the user's work: the
// popover of whoever signs in next stays on the form, also when the import
// answers although its task was cancelled.
TEST(AppFeature, LogOutStopsARunningImportSoThatTheNextUserSeesTheForm) {
    for (const bool answersAnyway : {false, true}) {
        SCOPED_TRACE(answersAnyway ? "the import answers anyway" : "the import stops");
        // Declared before the fixture and so destroyed after it. The fixture's dependencies take
        // it by reference, and the test asks it for its calls.
        ImportDouble imports;
        imports.answer("https://www.zavro.com/lesson/fr/42/", 2s, answersAnyway);
        AppFixture fixture(
            [](SharedRegistry& registry) {
                seedToken(registry);
                seedFrench(registry);
            },
            {},
            [&imports](platform::store::DependencyValues& values) {
                // The double waits on the clock from the store's own dependencies. Its two seconds
                // therefore pass with store.advance and not in real time.
                values.set<ImportClientKey>(
                    imports.client(values.get<platform::store::ContinuousClockKey>()));
            });
        signInAndStartAnImport(fixture);
        fixture.store.advance(1s);
        // Makes sure that an import is under way. Without a call the remaining checks would hold
        // for a log-out that stopped nothing.
        ASSERT_EQ(imports.calls().size(), 1u);

        // The import's URL goes back to preparing in the same step as the session. It is the
        // outcome the flow shows, so whoever signs in next starts without it. An answer that
        // arrives in spite of the cancelled task must not set it again, which the second round
        // checks.
        fixture.store.send(sessionAction(SessionFeature::logOut{}), [](auto& state) {
            state.session.session = Loadable<Session>::preparing{};
            state.session.storedToken = "";
            setLanguage(state, "");
            forgetRememberedCourse(state);
            state.importRoot.flow.importedLessonURL =
                Loadable<platform::foundation::URL>::preparing{};
        });
        fixture.store.send(sessionAction(SessionFeature::loggedIn{"next-user-token"}),
                           [](auto& state) {
                               state.session.session = signedIn("next-user-token");
                               state.session.storedToken = "next-user-token";
                           });
        // The import's answer was due a second later: nothing arrives.
        fixture.store.advance(10s);
        EXPECT_TRUE(fixture.store.state().importRoot.flow.importedLessonURL->isPreparing());
    }
}

// A tag search under way at log-out stops with the rest of the user's work:
// its answer, due after the next user signed in, never reaches that user's
// form, also when the search answers although its task was cancelled.
TEST(AppFeature, LogOutStopsTheTagSearchesSoThatTheNextUserSeesNoneOfTheTags) {
    // The search is due two seconds after it is asked and the log-out comes while it is pending.
    // In the second round the double answers although it was cancelled, so that cancelling alone
    // is not enough: the late answer has to be ignored as well.
    for (const bool answersAnyway : {false, true}) {
        SCOPED_TRACE(answersAnyway ? "the search answers anyway" : "the search stops");
        TagsDouble tags;
        tags.script("pr", std::vector<std::string>{"private-tag-of-user-A"}, 2s, answersAnyway);
        AppFixture fixture(seedToken, {}, [&tags](platform::store::DependencyValues& values) {
            values.set<TagsClientKey>(tags.client(values.get<platform::store::ContinuousClockKey>()));
        });
        fixture.store.send(sessionAction(SessionFeature::loadSavedSession{}),
                           [](auto& state) { state.session.session = signedIn(token); });
        fixture.store.send(
            AF::importRoot{ImportRootFeature::form{ImportLessonFeature::tagsQueryChanged{"pr"}}});
        fixture.store.advance(1s);
        ASSERT_EQ(tags.queries(), std::vector<std::string>{"pr"});

        // Just the token was seeded, so the language was empty before and does not appear here,
        // unlike at the log-out during an import.
        fixture.store.send(sessionAction(SessionFeature::logOut{}), [](auto& state) {
            state.session.session = Loadable<Session>::preparing{};
            state.session.storedToken = "";
            forgetRememberedCourse(state);
        });
        fixture.store.send(sessionAction(SessionFeature::loggedIn{"next-user-token"}),
                           [](auto& state) {
                               state.session.session = signedIn("next-user-token");
                               state.session.storedToken = "next-user-token";
                           });
        // The answer was due a second later: nothing arrives.
        fixture.store.advance(10s);
        EXPECT_TRUE(fixture.store.state().importRoot.form.tagsResults->empty());
    }
}

// A course search typed before a language change or an appearance must not
// fire afterwards: it would cancel the new course request and its answer
// would be lost.
TEST(AppFeature, ALanguageChangeOrAnAppearanceStopsAPendingCourseSearch) {
    {
        SCOPED_TRACE("language change");
        AppFixture fixture(seedFrench);
        fixture.store.send(formDelegate(Delegate::courseQueryChanged{"No"}),
                           [](auto& state) { state.courseSearchQuery = "No"; });
        fixture.store.advance(100ms);
        fixture.store.send(formDelegate(Delegate::languageChanged{"de"}), [](auto& state) {
            setLanguage(state, "de");
            state.courseSearchQuery = "";
            // From "fr" to "de" is a change to another language, which resets the remembered
            // course. Its id is 0 already, because no course was seeded, so the name is the one
            // part that changes.
            state.importRoot.form.savedCourseName = "Quick Imports";
        });
        fixture.store.receive(AF::_fetchCourses{std::nullopt},
                              courseRequestStarted("de", std::nullopt));
        fixture.store.receive(AF::_coursesLoaded{fixture.service->courses, "de", std::nullopt},
                              coursesTaken(fixture.service->courses));
        fixture.store.advance(1s);
        EXPECT_EQ(fixture.service->courseCalls.size(), 1u);
    }
    {
        SCOPED_TRACE("appearance");
        AppFixture fixture(seedFrench);
        fixture.store.send(formDelegate(Delegate::courseQueryChanged{"No"}),
                           [](auto& state) { state.courseSearchQuery = "No"; });
        fixture.store.advance(100ms);
        // The search text goes and with it the wait that began 100 ms ago. The lesson language
        // stays "fr", so the one course call counted below is the request without a search text.
        fixture.store.send(formDelegate(Delegate::viewWillAppear{}),
                           [](auto& state) { state.courseSearchQuery = ""; });
        fixture.store.receive(AF::_fetchLanguages{},
                              [](auto& state) { state.languagesLoadState = LS::loading; });
        fixture.store.receive(AF::_fetchCourses{std::nullopt},
                              courseRequestStarted("fr", std::nullopt));
        fixture.store.receive(AF::_languagesLoaded{{"fr", "de"}}, [](auto& state) {
            state.languagesLoadState = LS::loaded;
            state.importRoot.form.languages = Codes{"fr", "de"};
        });
        fixture.store.receive(AF::_coursesLoaded{fixture.service->courses, "fr", std::nullopt},
                              coursesTaken(fixture.service->courses));
        fixture.store.advance(1s);
        EXPECT_EQ(fixture.service->courseCalls.size(), 1u);
    }
}

// The seeded course id 7 must not survive a choice without an id: std::nullopt is stored as 0. The
// level is stored by its raw value, which is 6 for advanced2.
TEST(AppFeature, TheFormsSettingsAreStored) {
    AppFixture fixture(
        [](SharedRegistry& registry) { registry.userDefaults()->setInteger("appCourseId", 7); });
    fixture.store.send(
        formDelegate(Delegate::preferencesChanged{"Quick Imports", std::nullopt, Level::advanced2}),
        [](auto& state) {
            state.importRoot.form.savedCourseName = "Quick Imports";
            state.importRoot.form.savedCourseId = 0;
            state.importRoot.form.savedLevelRaw = 6;
        });
    EXPECT_EQ(fixture.registry->userDefaults()->integer("appCourseId"), 0);
    EXPECT_EQ(fixture.registry->userDefaults()->integer("appLevel"), 6);

    // Two holders share the auto-open key, the form and the flow, so the expected state has to
    // change both. The form sends the choice, and the flow sees it without an action of its own.
    fixture.store.send(formDelegate(Delegate::autoOpenLessonChanged{false}), [](auto& state) {
        state.importRoot.form.autoOpenLesson = false;
        state.importRoot.flow.autoOpenLesson = false;
    });
    EXPECT_EQ(fixture.store.state().importRoot.flow.autoOpenLesson, false);
}

TEST(AppFeature, ThePagesTokenSignsInAndTheFormsImportGoesToTheFlow) {
    AppFixture fixture;
    // Nobody was signed in and no earlier user is recorded, so the page's token changes nothing at
    // first and goes straight on to loggedIn. That action sets the session and the stored token
    // together.
    fixture.store.send(AF::importRoot{
        ImportRootFeature::delegate{ImportRootFeature::Delegate::apiTokenReceived{token}}});
    fixture.store.receive(sessionAction(SessionFeature::loggedIn{token}), [](auto& state) {
        state.session.session = signedIn(token);
        state.session.storedToken = token;
    });

    // Without a lesson language the flow drops the request.
    LessonImport lesson = LessonImport::emptyLesson();
    lesson.title = "A page";
    // The form's delegate action is handed on to the flow with the same lesson. Both steps expect
    // no change: the language is still empty, so the flow starts no import.
    fixture.store.send(formDelegate(Delegate::importRequested{lesson}));
    fixture.store.receive(
        AF::importRoot{ImportRootFeature::flow{ImportFlowFeature::importRequested{lesson}}});
}

// The reset has two sides: what came from the old page is emptied, while the level and the course
// are taken again from the settings. Here the raw level 3 gives intermediate1, and the id 7 with
// "News" gives both the course and its text.
TEST(AppFeature, OpeningOrCopyingTheLessonResetsTheForm) {
    const ImportFlowFeature::Action actions[] = {ImportFlowFeature::openLessonButtonTapped{},
                                                 ImportFlowFeature::copyLessonURLButtonTapped{}};
    for (const auto& action : actions) {
        AppFixture fixture(
            [](SharedRegistry& registry) {
                registry.userDefaults()->setString("appCourseName", "News");
                registry.userDefaults()->setInteger("appCourseId", 7);
                registry.userDefaults()->setInteger("appLevel", 3);
            },
            [](AF::State& state) {
                state.importRoot.form.title = "Old page";
                state.importRoot.form.urlContent = "https://example.com/old";
                state.importRoot.form.tags = Codes{"news"};
                state.importRoot.form.html = "<p>old</p>";
            });
        // Also when the flow has no lesson to open or copy.
        fixture.store.send(AF::importRoot{ImportRootFeature::flow{action}}, [](auto& state) {
            auto& form = state.importRoot.form;
            form.title = "";
            form.urlContent = "";
            form.tags = Codes{};
            form.html = std::nullopt;
            form.level = Level::intermediate1;
            form.course = LessonImport::Course{7, "News"};
            form.courseTextState = ImportLessonFeature::State::CourseTextState::displaying{"News"};
        });
    }
}

// --- A page's subtitle tracks and the lesson language

AF::Action pageSubtitles(SubtitleData data) {
    // Brings the tracks in by the way a page's message takes, through the import root. What the
    // form does with them, such as asking for another language, then shows up as actions of its
    // own.
    return AF::importRoot{ImportRootFeature::safariMessageReceived{
        SafariExtensionMessage{SafariExtensionMessage::subtitles{std::move(data)}}}};
}

// Maps a track's key to the address of its file; the other three members are left without a value.
// A std::map is ordered by key, so "es-419" comes before "fr-CA" in whatever order a test lists
// them.
SubtitleData pageTracks(std::map<std::string, std::string> tracks) {
    return SubtitleData{std::move(tracks), std::nullopt, std::nullopt, std::nullopt};
}

void seedSpanishWithACourse(SharedRegistry& registry) {
    registry.userDefaults()->setString("appLanguage", "es");
    registry.userDefaults()->setString("appCourseName", "Noticias");
    registry.userDefaults()->setInteger("appCourseId", 101);
}

// The form as a language pick in the pop-up leaves it, and the root's
// change of the language that follows.
auto pickedTrack(std::string key, std::string file) {
    // The track, its file and the course change here, but not the lesson language. A pick sends
    // languageChanged for that, and languageStored describes the step. Two empty strings stand for
    // a pick without a track, as when the page has no subtitles.
    return [key, file](AF::State& state) {
        auto& form = state.importRoot.form;
        form.subtitleTrack = key;
        form.subtitlesContent = file;
        form.course = LessonImport::Course{std::nullopt, LessonImport::quickImportsCourseTitle};
        form.courseTextState = ImportLessonFeature::State::CourseTextState::displaying{
            LessonImport::quickImportsCourseTitle};
    };
}
auto languageStored(std::string code) {
    // The course list belongs to the language before, so it is emptied, and the record of the last
    // request goes with it. The remembered course is left out on purpose: it is forgotten just
    // when one language replaces another, and the callers add that part where it applies.
    return [code](AF::State& state) {
        setLanguage(state, code);
        state.importRoot.form.courses = Courses{};
        state.coursesLoadState = LS::idle;
        state.courseSearchQuery = "";
        state.lastCoursesFetchQuery = std::nullopt;
        state.lastCoursesFetchLanguage = "";
    };
}

// Tracks of another language of the user's: the language, the course and the
// course list follow as when the user picks it, so the import never takes the
// old language's course to the new language.
TEST(AppFeature, PageSubtitlesOfAnotherLanguageChangeItAsAPickInThePopUpDoes) {
    // The lesson language is "es" with the course 101, and the page offers a single track,
    // "fr-CA". It fits the user's "fr", so the lesson language becomes "fr" while the track keeps
    // its full key.
    AppFixture fixture(seedSpanishWithACourse, [](AF::State& state) {
        state.importRoot.form.languages = Codes{"es", "fr"};
        state.importRoot.form.course = LessonImport::Course{101, "Noticias"};
        state.importRoot.form.courses = Courses{{101, "Noticias"}};
        state.importRoot.form.title = "Une vidéo";
        state.languagesLoadState = LS::loaded;
        state.coursesLoadState = LS::loaded;
        state.lastCoursesFetchLanguage = "es";
    });
    const SubtitleData data = pageTracks({{"fr-CA", "https://v/fr.vtt"}});
    fixture.store.send(pageSubtitles(data), [&](AF::State& state) {
        state.importRoot.form.subtitles = data;
        state.importRoot.form.source = ImportSource::subtitles;
        pickedTrack("fr-CA", "https://v/fr.vtt")(state);
    });
    // The language follows one action after the track. In between, the form has the French track
    // with the Spanish language, but its course is "Quick Imports" already, so the course 101 is
    // at no point paired with "fr".
    fixture.store.receive(formDelegate(Delegate::languageChanged{"fr"}), [](AF::State& state) {
        languageStored("fr")(state);
        forgetRememberedCourse(state);
    });
    fixture.store.receive(AF::_fetchCourses{std::nullopt},
                          courseRequestStarted("fr", std::nullopt));
    fixture.store.receive(AF::_coursesLoaded{fixture.service->courses, "fr", std::nullopt},
                          coursesTaken(fixture.service->courses));

    // Checks what an import would take along, and then the settings. The course must be gone from
    // both, or the next opening would bring the Spanish course back under the new language.
    const LessonImport lesson = fixture.store.state().importRoot.form.makeLessonImport();
    EXPECT_EQ(lesson.language, "fr");
    EXPECT_EQ(lesson.course.id, std::nullopt);
    EXPECT_EQ(lesson.subtitlesContent, "https://v/fr.vtt");
    EXPECT_EQ(fixture.registry->userDefaults()->string("appLanguage"), "fr");
    EXPECT_EQ(fixture.registry->userDefaults()->integer("appCourseId"), 0);
}

// Each opening of the popover empties the languages and asks for them again;
// subtitles that came first are matched once the languages are there.
TEST(AppFeature, SubtitlesThatCameBeforeTheLanguagesAreMatchedWhenTheyArrive) {
    // With no languages known, the tracks are just kept with the source set to subtitles, and the
    // language stays "de". The languages' answer then does the matching. No track fits "de", so a
    // track of another of the user's languages takes its place.
    AppFixture fixture([](SharedRegistry& registry) {
        registry.userDefaults()->setString("appLanguage", "de");
    });
    const SubtitleData data =
        pageTracks({{"fr-CA", "https://v/fr.vtt"}, {"es-419", "https://v/es.vtt"}});
    fixture.store.send(pageSubtitles(data), [&](AF::State& state) {
        state.importRoot.form.subtitles = data;
        state.importRoot.form.source = ImportSource::subtitles;
    });
    EXPECT_EQ(fixture.store.state().importRoot.form.language.get(), "de");

    fixture.store.send(AF::_languagesLoaded{{"fr", "es", "de"}}, [&](AF::State& state) {
        state.languagesLoadState = LS::loaded;
        state.importRoot.form.languages = Codes{"fr", "es", "de"};
        // Both tracks fit a language of the user's. The one picked is "es-419", the first by key,
        // although "fr" stands before "es" in the list of languages.
        pickedTrack("es-419", "https://v/es.vtt")(state);
    });
    fixture.store.receive(formDelegate(Delegate::languageChanged{"es"}), [](AF::State& state) {
        languageStored("es")(state);
        forgetRememberedCourse(state);
    });
    fixture.store.receive(AF::_fetchCourses{std::nullopt},
                          courseRequestStarted("es", std::nullopt));
    fixture.store.receive(AF::_coursesLoaded{fixture.service->courses, "es", std::nullopt},
                          coursesTaken(fixture.service->courses));

    // The same languages again: the language has its track now.
    fixture.store.send(AF::_languagesLoaded{{"fr", "es", "de"}});
}

// At an opening the page's tracks may come before the user's languages: a
// track the user chose stays chosen, and the languages' answer finds it
// again, without a language change or a course request.
TEST(AppFeature, AChosenTrackWaitsForTheLanguagesThatComeAfterTheTracks) {
    AppFixture fixture([](SharedRegistry& registry) {
        registry.userDefaults()->setString("appLanguage", "es");
    }, [](AF::State& state) { state.importRoot.form.subtitleTrack = "es-MX"; });
    // Both tracks fit "es", and one of them has exactly that key. The user's earlier choice,
    // "es-MX", still wins over it, and its file becomes the form's content once the languages are
    // known. Until then the choice is kept, although no language is there to match it with.
    const SubtitleData data =
        pageTracks({{"es", "https://v/es.vtt"}, {"es-MX", "https://v/es-MX.vtt"}});
    fixture.store.send(pageSubtitles(data), [&](AF::State& state) {
        state.importRoot.form.subtitles = data;
        state.importRoot.form.source = ImportSource::subtitles;
    });
    fixture.store.send(AF::_languagesLoaded{{"fr", "es"}}, [&](AF::State& state) {
        state.languagesLoadState = LS::loaded;
        state.importRoot.form.languages = Codes{"fr", "es"};
        state.importRoot.form.subtitlesContent = "https://v/es-MX.vtt";
    });
    EXPECT_TRUE(fixture.service->courseCalls.empty());
}

// A key of no language of the user's, however long, is kept nowhere: the
// saved language and the settings file stay as they were.
TEST(AppFeature, AHugeTrackKeyChangesNeitherTheLanguageNorTheSettings) {
    // The tracks themselves are held in the form's subtitles like those of another page. What must
    // not happen is that the key becomes a language: the pop-up offers none for it, and the saved
    // "fr" stays.
    AppFixture fixture(seedFrench, [](AF::State& state) {
        state.importRoot.form.languages = Codes{"fr", "es"};
        state.languagesLoadState = LS::loaded;
    });
    const auto settings = fixture.registry->userDefaults()->path();
    // Taken after the fixture has written its seeds. The key is 20 << 20 characters long, about 21
    // million, so if it got into the settings the size of the file would show it at once.
    const auto sizeBefore = std::filesystem::file_size(settings);
    const SubtitleData data = pageTracks({{std::string(20 << 20, 'x'), "https://v/x.vtt"}});
    fixture.store.send(pageSubtitles(data), [&](AF::State& state) {
        state.importRoot.form.subtitles = data;
        state.importRoot.form.source = ImportSource::subtitles;
    });
    fixture.store.send(AF::_languagesLoaded{{"fr", "es"}});
    EXPECT_EQ(fixture.registry->userDefaults()->string("appLanguage"), "fr");
    EXPECT_EQ(std::filesystem::file_size(settings), sizeBefore);
    EXPECT_TRUE(fixture.store.state().importRoot.form.languageOptions().empty());
}

// --- The lesson language among the user's, and the remembered course

void rememberSpanishCourse(SharedRegistry& registry, const std::string& language) {
    // The language is a parameter and the course is not, so a test can save a language that the
    // user no longer has, or none, next to the same remembered course 101.
    registry.userDefaults()->setString("appLanguage", language);
    registry.userDefaults()->setString("appCourseName", "Noticias");
    registry.userDefaults()->setInteger("appCourseId", 101);
    registry.userDefaults()->setInteger("appLevel", 3);
}

// Whether the pop-up, the course list and the import agree on the language.
void expectAgreeing(const AppFixture& fixture, const std::string& language) {
    const auto& form = fixture.store.state().importRoot.form;
    const auto options = form.languageOptions();
    EXPECT_TRUE(std::any_of(options.begin(), options.end(),
                            [&](const LanguageOption& o) { return o.first == language; }))
        << "the pop-up offers no " << language;
    // back() on an empty list is undefined, so a missing course call has to end the helper here.
    // It is the last call that counts: earlier ones may have been made for a language that was
    // replaced since.
    ASSERT_FALSE(fixture.service->courseCalls.empty());
    EXPECT_EQ(fixture.service->courseCalls.back().language, language);
    const LessonImport lesson = form.makeLessonImport();
    EXPECT_EQ(lesson.language, language);
    EXPECT_EQ(lesson.course, (LessonImport::Course{std::nullopt, "Quick Imports"}));
}

// Once the user's languages are known, the lesson language is one of them: a
// saved language that is none of them (another user signed in, or the user's
// languages changed) gives way to their first, and the course and the course
// list follow as after a pick in the pop-up. The level stays.
TEST(AppFeature, ASavedLanguageThatIsNoneOfTheUsersGivesWayToTheFirstAsAPickDoes) {
    // Traced by case: "es" is not among fr and de, so "fr" takes over; "pt" gives way to "de";
    // "de" stays although it is not the first. An empty list means that the languages are unknown,
    // and nothing can be called missing from it, so "es" stays too.
    const struct {
        std::string saved;
        Codes codes;
        std::optional<std::string> chosen;  // none: the saved language stays
    } cases[] = {
        {"es", {"fr", "de"}, "fr"},
        {"pt", {"de"}, "de"},
        {"de", {"fr", "de"}, std::nullopt},
        {"es", {}, std::nullopt},  // the languages are not known
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved + " among " + std::to_string(c.codes.size()) + " languages");
        AppFixture fixture(
            [&](SharedRegistry& registry) { rememberSpanishCourse(registry, c.saved); },
            [&](AF::State& state) {
                auto& form = state.importRoot.form;
                form.level = Level::intermediate1;
                form.course = LessonImport::Course{101, "Noticias"};
                form.courseTextState =
                    ImportLessonFeature::State::CourseTextState::displaying{"Noticias"};
                form.courses = Courses{{101, "Noticias"}};
                state.coursesLoadState = LS::loaded;
                state.lastCoursesFetchLanguage = c.saved;
            });
        fixture.store.send(AF::_languagesLoaded{c.codes}, [&](AF::State& state) {
            state.languagesLoadState = LS::loaded;
            state.importRoot.form.languages = c.codes;
            // The saved language stays. The load state and the list of languages are then the sole
            // changes, and the course 101, its text and the course list have to be left alone.
            if (!c.chosen) return;
            // Here the course, the language and the remembered course change in the one step of
            // the languages' answer. A pick in the pop-up needs a languageChanged action in
            // between; this replacement goes straight on to _fetchCourses.
            pickedTrack("", "")(state);
            languageStored(*c.chosen)(state);
            forgetRememberedCourse(state);
        });
        if (c.chosen) {
            fixture.store.receive(AF::_fetchCourses{std::nullopt},
                                  courseRequestStarted(*c.chosen, std::nullopt));
            fixture.store.receive(
                AF::_coursesLoaded{fixture.service->courses, *c.chosen, std::nullopt},
                coursesTaken(fixture.service->courses));
            expectAgreeing(fixture, *c.chosen);
        } else {
            EXPECT_TRUE(fixture.service->courseCalls.empty());
            EXPECT_EQ(fixture.store.state().importRoot.form.savedCourseId, 101);
        }
        EXPECT_EQ(fixture.registry->userDefaults()->integer("appLevel"), 3);
    }
}

// The first language replaces the missing one before a page's tracks choose
// among the user's languages, as they do after a pick.
TEST(AppFeature, AfterAMissingSavedLanguageThePagesTracksStillChoose) {
    // The saved "es" is not among fr and de, and the page has a German track. Two rules apply to
    // the one answer: "fr" replaces the missing language, and the track then moves it on to "de".
    AppFixture fixture([](SharedRegistry& registry) { rememberSpanishCourse(registry, "es"); });
    const SubtitleData data = pageTracks({{"de", "https://v/de.vtt"}});
    fixture.store.send(pageSubtitles(data), [&](AF::State& state) {
        state.importRoot.form.subtitles = data;
        state.importRoot.form.source = ImportSource::subtitles;
    });
    // The state after the answer mixes both rules: the German track is chosen already, while the
    // lesson language is "fr" until languageChanged arrives.
    fixture.store.send(AF::_languagesLoaded{{"fr", "de"}}, [&](AF::State& state) {
        state.languagesLoadState = LS::loaded;
        state.importRoot.form.languages = Codes{"fr", "de"};
        pickedTrack("de", "https://v/de.vtt")(state);
        languageStored("fr")(state);
        // Forgotten in the change from "es" to "fr". The step from "fr" to "de" finds nothing left
        // to forget, so its expected change is languageStored alone.
        forgetRememberedCourse(state);
    });
    // The tracks' pick comes first, so only its courses are asked for.
    fixture.store.receive(formDelegate(Delegate::languageChanged{"de"}), languageStored("de"));
    fixture.store.receive(AF::_fetchCourses{std::nullopt},
                          courseRequestStarted("de", std::nullopt));
    // The request that belongs to the first replacement. By now the language is "de" and its
    // courses have been asked for without a search text, so this one is a repeat and starts
    // nothing.
    fixture.store.receive(AF::_fetchCourses{std::nullopt});
    fixture.store.receive(AF::_coursesLoaded{fixture.service->courses, "de", std::nullopt},
                          coursesTaken(fixture.service->courses));
    expectAgreeing(fixture, "de");
    EXPECT_EQ(fixture.service->courseCalls.size(), 1u);
    EXPECT_EQ(fixture.store.state().importRoot.form.subtitlesContent, "https://v/de.vtt");
}

// A change from one language to another forgets the remembered course, so that
// no later opening brings back a course of the other language; the first
// language after none, or the same one again, keeps it. The level stays.
TEST(AppFeature, OnlyAChangeToAnotherLanguageForgetsTheRememberedCourse) {
    // An empty `from` is the state after a log-out or before the first choice. The remembered
    // course is then not known to belong to another language, so it stays. In all three cases the
    // course list is asked for again, whether the course was forgotten or not.
    const struct {
        std::string from;
        std::string to;
        bool forgets;
    } cases[] = {
        {"fr", "es", true},
        {"", "es", false},
        {"es", "es", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("from \"" + c.from + "\" to " + c.to);
        AppFixture fixture(
            [&](SharedRegistry& registry) { rememberSpanishCourse(registry, c.from); });
        fixture.store.send(formDelegate(Delegate::languageChanged{c.to}), [&](AF::State& state) {
            languageStored(c.to)(state);
            if (c.forgets) forgetRememberedCourse(state);
        });
        fixture.store.receive(AF::_fetchCourses{std::nullopt},
                              courseRequestStarted(c.to, std::nullopt));
        fixture.store.receive(AF::_coursesLoaded{fixture.service->courses, c.to, std::nullopt},
                              coursesTaken(fixture.service->courses));
        EXPECT_EQ(fixture.registry->userDefaults()->integer("appCourseId"), c.forgets ? 0 : 101);
        EXPECT_EQ(fixture.registry->userDefaults()->integer("appLevel"), 3);
    }
}

// A French course chosen, Spanish picked in the pop-up, the popover opened
// again: the form shows "Quick Imports", and the import names no course of
// the French library.
TEST(AppFeature, AfterALanguagePickTheNextOpeningBringsBackNoCourseOfTheOldLanguage) {
    using CourseText = ImportLessonFeature::State::CourseTextState;
    SafariDouble safari;
    AppFixture fixture(
        [](SharedRegistry& registry) { registry.userDefaults()->setString("appLanguage", "fr"); },
        [](AF::State& state) {
            state.importRoot.form.languages = Codes{"es", "fr"};
            state.importRoot.form.courses = Courses{{201, "Actualités"}};
            state.languagesLoadState = LS::loaded;
            state.coursesLoadState = LS::loaded;
            state.lastCoursesFetchLanguage = "fr";
        },
        [&safari](platform::store::DependencyValues& values) {
            values.set<SafariClientKey>(safari.client());
        });
    fixture.service->languages = Codes{"es", "fr"};
    // Wraps an action of the form for the root. The steps below then begin at the form, as a
    // user's do, and the delegate actions that the root acts on have to come from the form.
    const auto formAction = [](ImportLessonFeature::Action action) {
        return AF::importRoot{ImportRootFeature::form{std::move(action)}};
    };

    // The index counts in the form's course list, which holds one course. The choice shows in the
    // form at once; remembering it takes the preferencesChanged action that follows.
    fixture.store.send(formAction(ImportLessonFeature::courseSelected{0}), [](auto& state) {
        state.importRoot.form.course = LessonImport::Course{201, "Actualités"};
        state.importRoot.form.courseTextState = CourseText::displaying{"Actualités"};
    });
    // The choice also empties the search text, which starts the search's wait. The language pick
    // below comes before the clock moves and ends that wait, so no course request for the empty
    // text appears.
    fixture.store.receive(formDelegate(Delegate::courseQueryChanged{""}),
                          [](auto& state) { state.coursesLoadState = LS::idle; });
    fixture.store.receive(
        formDelegate(Delegate::preferencesChanged{"Actualités", 201, Level::beginner1}),
        [](auto& state) {
            // The level sent along is beginner1, the one in force already, so the name and the id
            // are the two settings that change.
            state.importRoot.form.savedCourseName = "Actualités";
            state.importRoot.form.savedCourseId = 201;
        });

    // "Spanish" after "French" in the pop-up.
    fixture.store.send(formAction(ImportLessonFeature::languageSelected{1}),
                       pickedTrack("", ""));
    fixture.store.receive(formDelegate(Delegate::languageChanged{"es"}), [](AF::State& state) {
        languageStored("es")(state);
        forgetRememberedCourse(state);
    });
    fixture.store.receive(AF::_fetchCourses{std::nullopt},
                          courseRequestStarted("es", std::nullopt));
    fixture.store.receive(AF::_coursesLoaded{fixture.service->courses, "es", std::nullopt},
                          coursesTaken(fixture.service->courses));

    fixture.store.send(formAction(ImportLessonFeature::viewWillAppear{}));
    // The course list and its load state stay through the opening. Clearing the last request is
    // what makes the next _fetchCourses count as new, although it asks for "es" without a search
    // text just as the one before did.
    fixture.store.receive(formDelegate(Delegate::viewWillAppear{}), [](auto& state) {
        state.importRoot.form.languages = Codes{};
        state.languagesLoadState = LS::idle;
        state.lastCoursesFetchQuery = std::nullopt;
        state.lastCoursesFetchLanguage = "";
    });
    fixture.store.receive(AF::_fetchLanguages{},
                          [](auto& state) { state.languagesLoadState = LS::loading; });
    fixture.store.receive(AF::_fetchCourses{std::nullopt},
                          courseRequestStarted("es", std::nullopt));
    fixture.store.receive(AF::_languagesLoaded{{"es", "fr"}}, [](auto& state) {
        state.languagesLoadState = LS::loaded;
        state.importRoot.form.languages = Codes{"es", "fr"};
    });
    fixture.store.receive(AF::_coursesLoaded{fixture.service->courses, "es", std::nullopt},
                          coursesTaken(fixture.service->courses));

    const auto& form = fixture.store.state().importRoot.form;
    // The form has rebuilt its course from the settings at this opening. The French course 201 was
    // remembered there until the language pick, so "Quick Imports" here shows that the pick had
    // cleared it.
    EXPECT_EQ(form.courseTextState, CourseText::displaying{"Quick Imports"});
    const LessonImport lesson = form.makeLessonImport();
    EXPECT_EQ(lesson.language, "es");
    EXPECT_EQ(lesson.course, (LessonImport::Course{std::nullopt, "Quick Imports"}));
    // A course without an id leaves its key out of the dictionary altogether, so nothing in the
    // import names a course.
    EXPECT_EQ(lesson.asDictionary(ImportAction::safari).count("collection"), 0u);
}

// A French course chosen, then a log-out, and someone signs in: the same user
// (whose first language is Spanish) or another whose languages are others.
// The first language fills the emptied one, and the next opening shows
// "Quick Imports": the import names no course of the French library. The
// auto-open choice stays.
TEST(AppFeature, AfterALogOutTheNextSignInGetsItsFirstLanguageWithQuickImports) {
    using CourseText = ImportLessonFeature::State::CourseTextState;
    // The same user has "fr" as the second language, yet gets "es": the log-out leaves no trace of
    // the language used before. The other user has no "fr" at all. Both go through the same steps
    // and differ just in the codes the service gives.
    const struct {
        const char* who;
        Codes codes;
    } cases[] = {
        {"the same user", {"es", "fr"}},
        {"another user", {"en", "pt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        SafariDouble safari;
        AppFixture fixture(
            [](SharedRegistry& registry) {
                seedToken(registry);
                seedFrench(registry);
                registry.userDefaults()->setString("appCourseName", "Actualités");
                registry.userDefaults()->setInteger("appCourseId", 201);
                registry.userDefaults()->setBoolean("appAutoOpenLesson", false);
            },
            [](AF::State& state) {
                auto& form = state.importRoot.form;
                form.course = LessonImport::Course{201, "Actualités"};
                form.courseTextState = CourseText::displaying{"Actualités"};
                form.languages = Codes{"es", "fr"};
                form.courses = Courses{{201, "Actualités"}};
                state.languagesLoadState = LS::loaded;
                state.coursesLoadState = LS::loaded;
                state.lastCoursesFetchLanguage = "fr";
            },
            [&safari](platform::store::DependencyValues& values) {
                values.set<SafariClientKey>(safari.client());
            });
        fixture.store.send(sessionAction(SessionFeature::loadSavedSession{}),
                           [](auto& state) { state.session.session = signedIn(token); });

        fixture.store.send(sessionAction(SessionFeature::logOut{}), [](AF::State& state) {
            auto& form = state.importRoot.form;
            state.session.session = Loadable<Session>::preparing{};
            state.session.storedToken = "";
            setLanguage(state, "");
            forgetRememberedCourse(state);
            form.course = LessonImport::Course{std::nullopt, "Quick Imports"};
            form.courseTextState = CourseText::displaying{"Quick Imports"};
            form.languages = Codes{};
            form.courses = Courses{};
            state.languagesLoadState = LS::idle;
            state.coursesLoadState = LS::idle;
            state.lastCoursesFetchLanguage = "";
        });
        // Signing in sets the session and the stored token and asks for nothing. The languages are
        // fetched when the form appears, which is why the service's list can still be changed
        // below.
        fixture.store.send(sessionAction(SessionFeature::loggedIn{"next-token"}), [](auto& state) {
            state.session.session = signedIn("next-token");
            state.session.storedToken = "next-token";
        });

        fixture.service->languages = c.codes;
        fixture.store.send(
            AF::importRoot{ImportRootFeature::form{ImportLessonFeature::viewWillAppear{}}});
        fixture.store.receive(formDelegate(Delegate::viewWillAppear{}));
        fixture.store.receive(AF::_fetchLanguages{},
                              [](auto& state) { state.languagesLoadState = LS::loading; });
        // The language is empty after the log-out, so no course request starts. Filling it a step
        // later does not start one either.
        fixture.store.receive(AF::_fetchCourses{std::nullopt});
        fixture.store.receive(AF::_languagesLoaded{c.codes}, [&](AF::State& state) {
            state.languagesLoadState = LS::loaded;
            state.importRoot.form.languages = c.codes;
            setLanguage(state, c.codes.front());
        });

        const auto& form = fixture.store.state().importRoot.form;
        EXPECT_EQ(form.courseTextState, CourseText::displaying{"Quick Imports"});
        const LessonImport lesson = form.makeLessonImport();
        EXPECT_EQ(lesson.language, c.codes.front());
        EXPECT_EQ(lesson.asDictionary(ImportAction::safari).count("collection"), 0u);
        EXPECT_EQ(fixture.registry->userDefaults()->integer("appCourseId"), 0);
        EXPECT_EQ(fixture.registry->userDefaults()->boolean("appAutoOpenLesson"), false);
        EXPECT_TRUE((fixture.service->languageCalls == Tokens{"next-token"}));
    }
}

// --- Another user's token while a session is loaded, or recorded

constexpr auto otherToken = "other-user-token";
// For the runs in which no session is loaded. There `token` is the one an earlier launch recorded,
// and this is the one the page sends.
constexpr auto newToken = "new-user-token";

platform::security::InMemoryKeychain& keychainOf(SharedRegistry& registry) {
    // The fixture's registry is expected to hold the in-memory keychain, which can count writes
    // and be made unavailable. Casting to a reference throws std::bad_cast if it holds another
    // kind, so a wrong setup ends the test instead of passing a null pointer on.
    return dynamic_cast<platform::security::InMemoryKeychain&>(*registry.keychain());
}

// The state a sign-in over another user's session leaves before the new
// session starts: what a log-out leaves, with the keychain untouched.
void endedForAnotherUser(AF::State& state) {
    // loggedOut empties the session and the stored token, and the next two lines put the old ones
    // back. Both are replaced in one go by the loggedIn action that follows, so the state is not
    // signed out in between.
    FilledIn::loggedOut(state);
    state.session.session = signedIn(token);
    state.session.storedToken = token;
}

// The session of the user before ends as a log-out ends it: the import under
// way and the course search's wait stop, the outcome view and the remembered
// course go. Then the new user signs in with one store of the token (no
// removal first), and the form opens for them: reset, the page read again,
// their languages asked for.
TEST(AppFeature, AnotherUsersTokenEndsTheSessionAsALogOutThenSignsInAndOpensTheForm) {
    // By time: the import starts at 0 s and is due at 2 s, the search text is typed at 0 s, the
    // token comes at 0.1 s, and the languages are answered a second later. The advance of 10 s at
    // the end passes what was due for the user before.
    SafariDouble safari;
    ImportDouble imports;
    imports.answer("https://www.zavro.com/lesson/fr/42/", 2s);
    AppFixture fixture(FilledIn::seed, FilledIn::prepare,
                       [&](platform::store::DependencyValues& values) {
                           values.set<SafariClientKey>(safari.client());
                           values.set<ImportClientKey>(
                               imports.client(values.get<platform::store::ContinuousClockKey>()));
                       });
    fixture.service->languages = Codes{"en", "pt"};
    fixture.service->latency = 1s;
    signInAndStartAnImport(fixture);
    fixture.store.send(formDelegate(Delegate::courseQueryChanged{"Nov"}), [](auto& state) {
        state.courseSearchQuery = "Nov";
        state.coursesLoadState = LS::idle;
    });
    fixture.store.advance(100ms);
    // Taken just before the new token arrives. One more write at the end means that the new token
    // replaced the old one directly; a removal first would have made it two.
    const int keychainWrites = keychainOf(*fixture.registry).writeCount();

    fixture.store.send(AF::importRoot{ImportRootFeature::delegate{
                           ImportRootFeature::Delegate::apiTokenReceived{otherToken}}},
                       endedForAnotherUser);
    fixture.store.receive(sessionAction(SessionFeature::loggedIn{otherToken}), [](auto& state) {
        state.session.session = signedIn(otherToken);
        state.session.storedToken = otherToken;
    });
    fixture.store.receive(AF::_openFormForNewUser{});
    // The action comes twice, first with its default and then with true. The form's viewWillAppear
    // follows the second one, which is also the one that the next test sends by itself.
    fixture.store.receive(AF::_openFormForNewUser{true});
    // The level comes back from the settings, where the seeded 4 outlived the end of the session.
    // The remembered course was cleared there, so the form keeps "Quick Imports".
    fixture.store.receive(
        AF::importRoot{ImportRootFeature::form{ImportLessonFeature::viewWillAppear{}}},
        [](AF::State& state) { state.importRoot.form.level = Level::fromRawValue(4).value(); });
    fixture.store.receive(formDelegate(Delegate::viewWillAppear{}));
    fixture.store.receive(AF::_fetchLanguages{},
                          [](auto& state) { state.languagesLoadState = LS::loading; });
    fixture.store.receive(AF::_fetchCourses{std::nullopt});
    fixture.store.advance(1s);
    fixture.store.receive(AF::_languagesLoaded{{"en", "pt"}}, [](AF::State& state) {
        state.languagesLoadState = LS::loaded;
        state.importRoot.form.languages = Codes{"en", "pt"};
        setLanguage(state, "en");
    });
    // The import was due a second later, the course search sooner: neither
    // arrives.
    fixture.store.advance(10s);

    EXPECT_TRUE((fixture.service->languageCalls == Tokens{otherToken}));
    EXPECT_TRUE(fixture.service->courseCalls.empty());
    // The page is read once, for the single opening of the form. A second opening would add to
    // these calls and to the languages calls above.
    EXPECT_EQ(safari.calls(), (std::vector<std::string>{"dispatch", "read"}));
    EXPECT_EQ(keychainOf(*fixture.registry).writeCount(), keychainWrites + 1);
    EXPECT_EQ(fixture.registry->keychain()->read("appToken").value, otherToken);
    EXPECT_EQ(fixture.registry->userDefaults()->integer("appCourseId"), 0);
}

// A popover open on another tab turns to the form when the new user signs
// in, and that opening comes before the root's own: the new user's languages
// were asked for then (answered or not), and the root does not open the form
// a second time, which would read the page and ask for them again. Nor does
// it after a log-out that came first: nobody is signed in to ask for them.
TEST(AppFeature, TheNewUsersFormOpensOnceWhenThePopoverOpenedItFirst) {
    // The first two cases have a session and fail because the languages were asked for already. In
    // the third the languages are idle, which alone would let the form open, but there is no
    // session to ask for. Each case therefore rests on one of the two conditions.
    const struct {
        const char* name;
        LS languages;
        bool signedIn;
    } cases[] = {
        {"languages asked for", LS::loading, true},
        {"languages answered", LS::loaded, true},
        {"signed out since", LS::idle, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SafariDouble safari;
        AppFixture fixture({},
                           [&](AF::State& state) {
                               state.languagesLoadState = c.languages;
                               if (c.signedIn) state.session.session = signedIn(token);
                           },
                           [&](platform::store::DependencyValues& values) {
                               values.set<SafariClientKey>(safari.client());
                           });
        fixture.store.send(AF::_openFormForNewUser{true});
        EXPECT_TRUE(fixture.service->languageCalls.empty());
        EXPECT_TRUE(safari.calls().empty());
    }
}

// The same token again is written again and changes nothing else: the form,
// its course and the import under way stay.
TEST(AppFeature, TheSameTokenAgainKeepsTheFormAndTheImportUnderWay) {
    // The token equals the one of the loaded session, so nothing is ended. The import started
    // before it has to arrive at its usual time, 2 s after its start.
    ImportDouble imports;
    imports.answer("https://www.zavro.com/lesson/fr/42/", 2s);
    AppFixture fixture(FilledIn::seed, FilledIn::prepare,
                       [&](platform::store::DependencyValues& values) {
                           values.set<ImportClientKey>(
                               imports.client(values.get<platform::store::ContinuousClockKey>()));
                       });
    signInAndStartAnImport(fixture);
    const int keychainWrites = keychainOf(*fixture.registry).writeCount();

    fixture.store.send(AF::importRoot{
        ImportRootFeature::delegate{ImportRootFeature::Delegate::apiTokenReceived{token}}});
    // No state change is expected: the session and the stored token hold this value already. The
    // write to the keychain happens all the same, which the count at the end shows.
    fixture.store.receive(sessionAction(SessionFeature::loggedIn{token}));
    fixture.store.advance(2s);
    fixture.store.receive(
        AF::importRoot{ImportRootFeature::flow{ImportFlowFeature::_lessonImported{
            *platform::foundation::URL::parse("https://www.zavro.com/lesson/fr/42/")}}},
        [](auto& state) {
            state.importRoot.flow.importedLessonURL = Loadable<platform::foundation::URL>::loaded{
                *platform::foundation::URL::parse("https://www.zavro.com/lesson/fr/42/")};
        });
    EXPECT_EQ(keychainOf(*fixture.registry).writeCount(), keychainWrites + 1);
}

// No session loaded (the keychain's read went unanswered, or the popover never
// read it): the settings' record tells whose settings these are. Only a
// record of another user's token ends that user's settings first; a record
// of the same token, of a log-out, or none signs in as usual.
TEST(AppFeature, WithoutASessionTheRecordedTokenDecidesWhetherAnotherUserSignsIn) {
    // The seeded language and course belong to whoever the record names. Of the four cases, a
    // non-empty record that differs from the new token is the one that clears them; an empty
    // record, a missing one and an equal one leave them to the user who signs in.
    const struct {
        const char* name;
        std::optional<std::string> recorded;  // none: no record
        bool anotherUser;
    } cases[] = {
        {"a record of another user's token", std::string(token), true},
        {"a record of the same token", std::string(newToken), false},
        {"a record of a log-out", std::string(""), false},
        {"no record", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SafariDouble safari;
        AppFixture fixture(
            [&](SharedRegistry& registry) {
                seedFrench(registry);
                registry.userDefaults()->setString("appCourseName", "News");
                registry.userDefaults()->setInteger("appCourseId", 7);
                // Replacing the token through a keychain box leaves the settings' record behind as
                // an earlier launch would. The second registry shares the settings and the
                // keychain with the fixture's own, but none of the values that one holds in
                // memory.
                if (c.recorded) {
                    // An earlier launch's write, through a registry of its own.
                    SharedRegistry(registry.userDefaults(), registry.keychain())
                        .keychainBox("appToken")
                        ->replace(*c.recorded);
                }
                // Has to follow the write above, which still needs the keychain. From here on the
                // token cannot be read, so the record in the settings is what is left to tell
                // whose they are.
                keychainOf(registry).setUnavailable(true);
            },
            {},
            [&safari](platform::store::DependencyValues& values) {
                values.set<SafariClientKey>(safari.client());
            });
        // The read goes unanswered: nobody is signed in.
        fixture.store.send(sessionAction(SessionFeature::loadSavedSession{}));

        fixture.store.send(AF::importRoot{ImportRootFeature::delegate{
                               ImportRootFeature::Delegate::apiTokenReceived{newToken}}},
                           [&](AF::State& state) {
                               // With the same user, or none on record, the page's token changes
                               // nothing until loggedIn. For another user the language and the
                               // remembered course go first. There is no session in this list,
                               // because none was loaded.
                               if (!c.anotherUser) return;
                               setLanguage(state, "");
                               forgetRememberedCourse(state);
                           });
        fixture.store.receive(sessionAction(SessionFeature::loggedIn{newToken}), [](auto& state) {
            state.session.session = signedIn(newToken);
            state.session.storedToken = newToken;
        });
        if (c.anotherUser) {
            // The form opens for another user even though no session had been loaded. In the other
            // cases loggedIn is the last action, and the form stays as it is.
            fixture.store.receive(AF::_openFormForNewUser{});
            fixture.store.receive(AF::_openFormForNewUser{true});
            fixture.store.receive(
                AF::importRoot{ImportRootFeature::form{ImportLessonFeature::viewWillAppear{}}});
            fixture.store.receive(formDelegate(Delegate::viewWillAppear{}));
            fixture.store.receive(AF::_fetchLanguages{},
                                  [](auto& state) { state.languagesLoadState = LS::loading; });
            fixture.store.receive(AF::_fetchCourses{std::nullopt});
            fixture.store.receive(AF::_languagesLoaded{{"fr", "de"}}, [](AF::State& state) {
                state.languagesLoadState = LS::loaded;
                state.importRoot.form.languages = Codes{"fr", "de"};
                setLanguage(state, "fr");
            });
            EXPECT_TRUE((fixture.service->languageCalls == Tokens{newToken}));
        } else {
            // The course saved before the sign-in is still there, so signing in as usual did not
            // touch the settings.
            EXPECT_EQ(fixture.registry->userDefaults()->integer("appCourseId"), 7);
        }
    }
}

}  // namespace app_feature_test
}  // namespace zavro::testing
