// The lesson form driven through the test store, every client a double.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Extension/Source/Extensions/LocalizedLanguageName.hpp"
#include "Extension/Source/Features/Import/ImportLessonFeature.hpp"
#include "Extension/Source/Networking/ServiceHosts.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Store/Observation.hpp"
#include "Tests/Extension/Features/Import/ImportTestSupport.hpp"
#include "Tests/Support/TestStore.hpp"

namespace zavro {
// A named namespace of its own: the file compiles in a batch with the other
// tests of its folder, whose helpers and aliases may have the same names.
namespace import_lesson_feature_test {

using namespace std::chrono_literals;
using testing::Doubles;
using testing::TestStore;
using testing::url;
using Form = ImportLessonFeature;
using State = Form::State;
using Delegate = Form::Delegate;
using Course = LessonImport::Course;
using CourseText = State::CourseTextState;
using Page = SafariClient::PageProperties;
using Strings = std::vector<std::string>;

// Wraps a report to the parent as an action of the form, so the tests can name it in receive(). It
// can also be sent into the form, as the simple edits test does, where it changes nothing and sets
// nothing off.
Form::Action reported(Delegate delegate) {
    return Form::delegate{std::move(delegate)};
}

// The report that asks for course and level to be remembered. An empty id stands for a course
// known by title alone, and the level is the one the form holds when the report is sent, beginner1
// in tests that never set one.
Form::Action preferences(std::string name, std::optional<std::int64_t> id, Level level) {
    return reported(Delegate::preferencesChanged{std::move(name), id, level});
}

// The course the form falls back to: it has a title but no id. It is compared as a whole, so a
// course of the same title with an id, such as {8, "Quick Imports"}, is a different course.
const Course quickImports{std::nullopt, "Quick Imports"};

class LessonForm : public ::testing::Test {
  protected:
    // Each test gets a fresh fixture and so fresh doubles. The stores are locals of the test
    // bodies, so they are gone before the doubles they use.
    Doubles doubles;

    // A store over a fresh form state that `seed` prepares (shared values
    // included) in the store's own context.
    std::unique_ptr<TestStore<Form>> makeStore(std::function<void(State&)> seed = {}) {
        // The seed is captured by value, so the closure does not depend on the parameter of
        // makeStore(). With no seed the store starts from a default State.
        return std::make_unique<TestStore<Form>>(
            [seed] {
                State state;
                if (seed) seed(state);
                return state;
            },
            doubles.prepare());
    }
};

// --- Appearance and the page task

// The chosen track stays: the page's tracks come again after the opening.
TEST_F(LessonForm, ViewWillAppearResetsTheFormAndReportsBeforeThePageAnswers) {
    // Title and URL both differ from the seeded "Alt" at /a, so this one answer is enough and no
    // second read is due. One scripted page is therefore all the test needs.
    doubles.safari.scriptPage(Page{"Ein Artikel", "https://www.zeit.de/b"});
    auto store = makeStore([](State& s) {
        s.title = "Alt";
        s.urlContent = "https://www.zeit.de/a";
        s.textContent = "Auswahl";
        s.subtitlesContent = "https://v/de.vtt";
        // The closure passed to send() below names no change for this field, so "de-AT" has to
        // survive. The track's address in subtitlesContent is emptied all the same, and
        // resetForm() called directly empties both.
        s.subtitleTrack = "de-AT";
        s.fileContent = "file:///tmp/a.txt";
        s.tags = Strings{"x"};
        s.source = ImportSource::text;
        s.image = "https://i/1.jpg";
        s.lessonDescription = "d";
        s.html = "<p>";
        s.tagsQuery = "q";
        s.tagsResults = Strings{"quiz"};
        s.courseTextState = CourseText::editing{"Reis"};
        s.savedCourseName = "Deutsch";
        s.savedCourseId = 12;
        s.savedLevelRaw = 3;
    });
    // The remembered values decide what the form falls back to: raw level 3 becomes intermediate1,
    // and name and id become the course {12, "Deutsch"}. The course field also leaves its editing
    // state with the text "Reis" and displays that course.
    store->send(Form::viewWillAppear{}, [](State& s) {
        s.title = "";
        s.urlContent = "";
        s.textContent = "";
        s.subtitlesContent = "";
        s.fileContent = "";
        s.tags = Strings{};
        s.source = ImportSource::url;
        s.image = std::nullopt;
        s.lessonDescription = std::nullopt;
        s.html = std::nullopt;
        s.tagsQuery = "";
        s.tagsResults = Strings{};
        s.level = Level::intermediate1;
        s.course = Course{12, "Deutsch"};
        s.courseTextState = CourseText::displaying{"Deutsch"};
    });
    // The report has to be taken before the page's answer, because the parent hears of the
    // appearance first. Swapping these two receives would describe another order of events.
    store->receive(reported(Delegate::viewWillAppear{}));
    store->receive(Form::pagePropertiesReceived{"Ein Artikel", "https://www.zeit.de/b"},
                   [](State& s) {
                       s.title = "Ein Artikel";
                       s.urlContent = "https://www.zeit.de/b";
                   });
    // One second is well past the 300 milliseconds of a second read, so the single "read" in the
    // call list shows that none was scheduled.
    store->advance(1s);
    EXPECT_EQ(doubles.safari.calls(), (Strings{"dispatch", "read"}));
}

// One row of the reread table: what the first read returns, and whether a second read must follow.
// The state before the appearance is the same for all rows, which makes title and URL comparable
// with "Alt" and /a.
struct RereadCase {
    const char* name;
    Page first;
    bool rereads;
};

// The form showed "Alt" at https://www.zeit.de/a before it appeared again.
const RereadCase rereadCases[] = {
    {"an empty title", {"", "https://www.zeit.de/b"}, true},
    {"an empty URL", {"Neu", ""}, true},
    {"a new URL under the previous title", {"Alt", "https://www.zeit.de/b"}, true},
    {"a new URL and a new title", {"Neu", "https://www.zeit.de/b"}, false},
    {"the previous URL and title", {"Alt", "https://www.zeit.de/a"}, false},
    {"the previous URL and a new title", {"Neu", "https://www.zeit.de/a"}, false},
};

TEST_F(LessonForm, ThePageIsReadASecondTime300MillisecondsLaterOnlyByTheRules) {
    for (const auto& c : rereadCases) {
        SCOPED_TRACE(c.name);
        // Doubles and store are made anew for each row. A scripted page left over from a row
        // without a second read would otherwise answer the next row's first read, and the read
        // counts would add up.
        Doubles own;
        own.safari.scriptPage(c.first);
        // Scripted for the rows without a second read too: a read made by mistake there would
        // count as a second read instead of finding no scripted answer.
        own.safari.scriptPage(Page{"Fertig", "https://www.zeit.de/c"});
        TestStore<Form> store(
            [] {
                State s;
                s.title = "Alt";
                s.urlContent = "https://www.zeit.de/a";
                return s;
            },
            own.prepare());
        // Title and URL are emptied here, before the page answers, yet the rules compare the
        // answer with what the form showed earlier. The form therefore has to take the old values
        // before the reset. For instance, "Alt" at /b is read again because the title equals the
        // old one while the URL does not.
        store.send(Form::viewWillAppear{}, [](State& s) {
            s.title = "";
            s.urlContent = "";
        });
        store.receive(reported(Delegate::viewWillAppear{}));
        store.receive(Form::pagePropertiesReceived{c.first.title, c.first.url}, [&](State& s) {
            s.title = c.first.title;
            s.urlContent = c.first.url;
        });
        // Checks both sides of the limit: 299 milliseconds after the first answer there is still
        // one read, and the next millisecond makes the second one due.
        store.advance(Form::pageRereadDelay - 1ms);
        EXPECT_EQ(own.safari.reads(), 1);
        store.advance(1ms);
        if (c.rereads) {
            store.receive(Form::pagePropertiesReceived{"Fertig", "https://www.zeit.de/c"},
                          [](State& s) {
                              s.title = "Fertig";
                              s.urlContent = "https://www.zeit.de/c";
                          });
            EXPECT_EQ(own.safari.reads(), 2);
        } else {
            // Waits far beyond the delay, so a second read that is merely late would be caught as
            // well.
            store.advance(10s);
            EXPECT_EQ(own.safari.reads(), 1);
        }
    }
}

TEST_F(LessonForm, NoPageAtTheFirstReadGivesNothingAndNoSecondRead) {
    // No page is not the same as a page with an empty title. An empty title leads to a second
    // read, while a missing page ends the task, so the page scripted next is never asked for and
    // no pagePropertiesReceived arrives.
    doubles.safari.scriptPage(std::nullopt);
    doubles.safari.scriptPage(Page{"Später", "https://www.zeit.de/c"});
    auto store = makeStore();
    store->send(Form::viewWillAppear{});
    store->receive(reported(Delegate::viewWillAppear{}));
    store->advance(10s);
    EXPECT_EQ(doubles.safari.calls(), (Strings{"dispatch", "read"}));
}

TEST_F(LessonForm, NoPageAtTheSecondReadLeavesTheFirstAnswer) {
    // The empty title is what makes the second read happen. That read finds no page and sends no
    // action, so the URL from the first answer stays in the form.
    doubles.safari.scriptPage(Page{"", "https://www.zeit.de/b"});
    doubles.safari.scriptPage(std::nullopt);
    auto store = makeStore();
    store->send(Form::viewWillAppear{});
    store->receive(reported(Delegate::viewWillAppear{}));
    store->receive(Form::pagePropertiesReceived{"", "https://www.zeit.de/b"},
                   [](State& s) { s.urlContent = "https://www.zeit.de/b"; });
    store->advance(Form::pageRereadDelay);
    EXPECT_EQ(doubles.safari.reads(), 2);
}

TEST_F(LessonForm, AWaitCutShortCountsAsDoneAndThePageIsReadAgain) {
    doubles.safari.scriptPage(Page{"", "https://www.zeit.de/b"});
    doubles.safari.scriptPage(Page{"Fertig", "https://www.zeit.de/b"});
    auto store = makeStore();
    store->send(Form::viewWillAppear{});
    store->receive(reported(Delegate::viewWillAppear{}));
    store->receive(Form::pagePropertiesReceived{"", "https://www.zeit.de/b"},
                   [](State& s) { s.urlContent = "https://www.zeit.de/b"; });
    // Cancelled during its wait: the task reads the page at once, but what it
    // sends after its cancellation is dropped.
    store->store().cancelAllEffects();
    // The clock has not moved since the first answer, so the second read counted below comes from
    // the cancelled wait returning early and not from the delay running out.
    platform::concurrency::drainMain();
    EXPECT_EQ(doubles.safari.reads(), 2);
    store->advance(1s);
}

// Loading the view restores the same remembered values as an appearance but leaves the rest of the
// form alone: the title stays, the page is not read and nothing is reported. Raw levels count from
// 1, so 6 is advanced2.
TEST_F(LessonForm, ViewDidLoadAppliesTheRememberedLevelAndCourseOnly) {
    auto store = makeStore([](State& s) {
        s.title = "bleibt";
        s.savedCourseName = "Reisen";
        s.savedCourseId = 44;
        s.savedLevelRaw = 6;
    });
    store->send(Form::viewDidLoad{}, [](State& s) {
        s.level = Level::advanced2;
        s.course = Course{44, "Reisen"};
        s.courseTextState = CourseText::displaying{"Reisen"};
    });
}

// --- Tag search

TEST_F(LessonForm, AnEmptyTagQueryChangesNothingAndSearchesNothing) {
    auto store = makeStore([](State& s) {
        s.tagsQuery = "gr";
        s.tagsResults = Strings{"grammar"};
    });
    // No change is expected: the old query "gr" and its results stay, rather than being cleared
    // along with the field.
    store->send(Form::tagsQueryChanged{""});
    EXPECT_TRUE(doubles.tags.queries().empty());
}

TEST_F(LessonForm, TagAnswersApplyInArrivalOrderSoTheLastOneWins) {
    // The later query is given the shorter delay so that the answers cross: "gr" arrives at 100
    // milliseconds and "g" at 200. Both requests run to their end, since typing on does not cancel
    // the earlier one.
    doubles.tags.script("g", Strings{"grammar", "greetings"}, 200ms);
    doubles.tags.script("gr", Strings{"grammar"}, 100ms);
    auto store = makeStore();
    // Sending a query changes no state. Query and results are written together when the answer
    // arrives, so the two fields match each other even when an older answer comes last.
    store->send(Form::tagsQueryChanged{"g"});
    store->send(Form::tagsQueryChanged{"gr"});
    store->advance(100ms);
    store->receive(Form::_tagsLoaded{"gr", {"grammar"}}, [](State& s) {
        s.tagsQuery = "gr";
        s.tagsResults = Strings{"grammar"};
    });
    store->advance(100ms);
    store->receive(Form::_tagsLoaded{"g", {"grammar", "greetings"}}, [](State& s) {
        s.tagsQuery = "g";
        s.tagsResults = Strings{"grammar", "greetings"};
    });
    EXPECT_EQ(doubles.tags.queries(), (Strings{"g", "gr"}));
}

TEST_F(LessonForm, AnEmptyTagListIsAppliedAndNoAnswerSendsNothing) {
    // An empty list is an answer and replaces the old results. The nullopt scripted for "down" is
    // no answer, so no _tagsLoaded follows and the state keeps "zz" with its empty results.
    doubles.tags.script("zz", Strings{});
    doubles.tags.script("down", std::nullopt);
    auto store = makeStore([](State& s) {
        s.tagsQuery = "gr";
        s.tagsResults = Strings{"grammar"};
    });
    store->send(Form::tagsQueryChanged{"zz"});
    store->receive(Form::_tagsLoaded{"zz", {}}, [](State& s) {
        s.tagsQuery = "zz";
        s.tagsResults = Strings{};
    });
    store->send(Form::tagsQueryChanged{"down"});
    EXPECT_EQ(doubles.tags.queries(), (Strings{"zz", "down"}));
}

// --- Course field

const std::vector<Course> listedCourses = {{1, "Deutsch"}, {2, "Reisen"}, {3, "Reisen"}};

// Ids 2 and 3 share the title "Reisen", which lets the tests tell a choice by index from a search
// by title. It writes a shared value, so it has to run where the state's own context is in force,
// as inside a store's seed.
void withCourses(State& s) {
    s.courses = listedCourses;
}

TEST_F(LessonForm, ACourseFromTheListIsChosenAndReported) {
    auto store = makeStore(withCourses);
    // Index 1 is the second listed course, so the id becomes 2. Picking from the list also reports
    // an empty course query, followed by the course and level to remember.
    store->send(Form::courseSelected{1}, [](State& s) {
        s.course = Course{2, "Reisen"};
        s.courseTextState = CourseText::displaying{"Reisen"};
    });
    store->receive(reported(Delegate::courseQueryChanged{""}));
    store->receive(preferences("Reisen", 2, Level::beginner1));
}

TEST_F(LessonForm, AnIndexOutsideTheCourseListStillSendsBothReports) {
    // The list holds three courses, so 3 is the first index past its end and -1 lies before its
    // start. Neither changes the course nor ends the editing of "Mei", and the second report
    // carries the course the form already had.
    for (const int index : {3, -1}) {
        SCOPED_TRACE(index);
        Doubles own;
        TestStore<Form> store(
            [] {
                State s;
                withCourses(s);
                s.course = Course{9, "Mein Kurs"};
                s.courseTextState = CourseText::editing{"Mei"};
                return s;
            },
            own.prepare());
        store.send(Form::courseSelected{index});
        store.receive(reported(Delegate::courseQueryChanged{""}));
        store.receive(preferences("Mein Kurs", 9, Level::beginner1));
    }
}

TEST_F(LessonForm, EditingTheCourseFieldFollowsItsStates) {
    auto store = makeStore(withCourses);
    // Beginning to edit changes the state of the text field alone. The course remains Quick
    // Imports until the text really differs from its title.
    store->send(Form::courseEditingBegan{"Quick Imports"},
                [](State& s) { s.courseTextState = CourseText::editing{"Quick Imports"}; });
    // The current title again: editing, nothing reported.
    store->send(Form::courseTextChanged{"Quick Imports"});
    // A listed title takes the first listed course of that title.
    store->send(Form::courseTextChanged{"Reisen"}, [](State& s) {
        s.courseTextState = CourseText::editing{"Reisen"};
        s.course = Course{2, "Reisen"};
    });
    store->receive(reported(Delegate::courseQueryChanged{"Reisen"}));
    store->receive(preferences("Reisen", 2, Level::beginner1));
    // A title nobody has: a course by that title, without id.
    store->send(Form::courseTextChanged{"Reisen 2"}, [](State& s) {
        s.courseTextState = CourseText::editing{"Reisen 2"};
        s.course = Course{std::nullopt, "Reisen 2"};
    });
    store->receive(reported(Delegate::courseQueryChanged{"Reisen 2"}));
    store->receive(preferences("Reisen 2", std::nullopt, Level::beginner1));
    // With a title in the field, the end of editing just turns the text from editing to
    // displaying. Course and preferences were already reported with the last change of the text,
    // so nothing is sent again.
    store->send(Form::courseEditingEnded{},
                [](State& s) { s.courseTextState = CourseText::displaying{"Reisen 2"}; });
}

TEST_F(LessonForm, AnEmptiedCourseFieldBecomesQuickImportsWhenEditingEnds) {
    auto store = makeStore([](State& s) {
        withCourses(s);
        s.course = Course{1, "Deutsch"};
        s.level = Level::beginner2;
    });
    // Emptying the field reports the query but asks for no preferences, so a course without a name
    // is never passed on to be remembered. The course has an empty title until editing ends.
    store->send(Form::courseTextChanged{""}, [](State& s) {
        s.courseTextState = CourseText::editing{""};
        s.course = Course{std::nullopt, ""};
    });
    store->receive(reported(Delegate::courseQueryChanged{""}));
    // The end of editing is the point where the empty title is replaced. Both reports are sent
    // now, and the preferences carry the level beginner2 that the form already held.
    store->send(Form::courseEditingEnded{}, [](State& s) {
        s.course = quickImports;
        s.courseTextState = CourseText::displaying{"Quick Imports"};
    });
    store->receive(reported(Delegate::courseQueryChanged{""}));
    store->receive(preferences("Quick Imports", std::nullopt, Level::beginner2));
}

// --- Language

// The user's service codes, and subtitle tracks under the page's codes.
void withLanguagesAndTracks(State& s) {
    // Four tracks meet three user languages: "nb" belongs to "no", "en-GB" to "en", and "fr" has
    // no counterpart. That gives three options, with valid indices 0 to 2.
    s.languages = Strings{"de", "no", "en"};
    s.subtitles = SubtitleData{{{"de", "https://v/de.vtt"},
                                {"en-GB", "https://v/en-GB.vtt"},
                                {"fr", "https://v/fr.vtt"},
                                {"nb", "https://v/nb.vtt"}},
                               std::nullopt,
                               std::nullopt,
                               std::nullopt};
    // The form's course and the remembered course start out equal, so a test can see the first go
    // back to Quick Imports while the second stays as it was.
    s.course = Course{5, "Mein Kurs"};
    s.courseTextState = CourseText::displaying{"Mein Kurs"};
    s.savedCourseName = "Mein Kurs";
    s.savedCourseId = 5;
}

// Looks an option up by its service code, so the tests need not assume an order of the options.
// ADD_FAILURE() marks the test as failed but lets it go on, so -1 is returned, an index the form
// ignores.
int optionIndex(const State& state, const std::string& code) {
    const auto options = state.languageOptions();
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].first == code) return static_cast<int>(i);
    }
    ADD_FAILURE() << "no option " << code;
    return -1;
}

// The index of the pop-up's item of the page's track under `key`.
int optionIndexOfTrack(const State& state, const std::string& key) {
    const auto options = state.languageOptions();
    const std::string name = localizedLanguageName(key);
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].second == name) return static_cast<int>(i);
    }
    ADD_FAILURE() << "no option for the track " << key;
    return -1;
}

TEST_F(LessonForm, TheLanguageOptionsAreTheTracksTheUserHasUnderServiceCodes) {
    auto store = makeStore(withLanguagesAndTracks);
    Strings codes;
    for (const auto& option : store->state().languageOptions()) codes.push_back(option.first);
    // The codes are sorted because the test is about which options exist and not about their order
    // in the pop-up.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (Strings{"de", "en", "no"})) << "fr is not the user's";
}

TEST_F(LessonForm, ALanguagePickChoosesTheTrackOfItsItem) {
    struct Case {
        const char* code;
        const char* key;
        const char* track;
    };
    // "no" is the service's code for the page's "nb"; "en" matches "en-GB".
    for (const Case c :
         {Case{"de", "de", "https://v/de.vtt"}, Case{"no", "nb", "https://v/nb.vtt"},
          Case{"en", "en-GB", "https://v/en-GB.vtt"}}) {
        SCOPED_TRACE(c.code);
        Doubles own;
        TestStore<Form> store(
            [] {
                State s;
                withLanguagesAndTracks(s);
                return s;
            },
            own.prepare());
        const int index = optionIndex(store.state(), c.code);
        // The course goes back to Quick Imports, but nothing asks to remember
        // it: the remembered course stays.
        store.send(Form::languageSelected{index}, [&](State& s) {
            // The state keeps the page's key, "nb" for the item "no", because that is what finds
            // the track again. The report below carries the service code instead. The form does
            // not write its language here; the change is handed on through the report.
            s.subtitleTrack = c.key;
            s.subtitlesContent = c.track;
            s.course = quickImports;
            s.courseTextState = CourseText::displaying{"Quick Imports"};
        });
        store.receive(reported(Delegate::languageChanged{c.code}));
        EXPECT_EQ(store.state().savedCourseName.get(), "Mein Kurs");
    }
}

// Two tracks of one language ("no" is the service's code for the page's
// "nb"): each item chooses its own track.
TEST_F(LessonForm, EachTrackOfOneLanguageIsChosenByItsOwnItem) {
    auto store = makeStore([](State& s) {
        s.language = "no";
        s.languages = Strings{"no"};
        s.subtitles = SubtitleData{{{"nb", "https://v/nb.vtt"}, {"no", "https://v/no.vtt"}},
                                   std::nullopt,
                                   std::nullopt,
                                   std::nullopt};
    });
    const auto options = store->state().languageOptions();
    // An ASSERT, unlike the EXPECTs around it, ends the test at once: with one item missing, the
    // picks below would have nothing meaningful to choose from.
    ASSERT_EQ(options.size(), 2u);
    // The return to "nb" shows that a choice can be undone. The lesson language is already "no",
    // so these picks switch the track, leave the course alone and report nothing.
    for (const char* key : {"nb", "no", "nb"}) {
        SCOPED_TRACE(key);
        const int index = optionIndexOfTrack(store->state(), key);
        store->send(Form::languageSelected{index}, [&](State& s) {
            s.subtitleTrack = key;
            s.subtitlesContent = "https://v/" + std::string(key) + ".vtt";
        });
        EXPECT_EQ(store->state().selectedLanguageOption(), static_cast<std::size_t>(index));
    }
}

// Another track of the lesson language changes the track only: the course,
// the remembered course and the course list stay, and nothing is reported
// (no course request starts). A track of another language is a language
// pick as before.
TEST_F(LessonForm, AnotherTrackOfTheLessonLanguageChangesTheTrackOnly) {
    // Declared ahead of the store because the seed captures it by reference. It also serves as the
    // reference for checking that the course list has not been touched.
    const std::vector<Course> courses{{101, "Noticias"}, {102, "Viajes"}};
    auto store = makeStore([&](State& s) {
        s.language = "es";
        s.languages = Strings{"es", "fr"};
        s.subtitles = SubtitleData{{{"es", "https://v/es.vtt"},
                                    {"es-MX", "https://v/es-MX.vtt"},
                                    {"fr", "https://v/fr.vtt"}},
                                   std::nullopt,
                                   std::nullopt,
                                   std::nullopt};
        s.subtitleTrack = "es";
        s.subtitlesContent = "https://v/es.vtt";
        s.courses = courses;
        s.course = Course{101, "Noticias"};
        s.courseTextState = CourseText::displaying{"Noticias"};
        s.savedCourseName = "Noticias";
        s.savedCourseId = 101;
    });
    // "es-MX" differs from the current track "es" but is of the same language, so track and
    // address are the two fields that change. No report is received after it.
    store->send(Form::languageSelected{optionIndexOfTrack(store->state(), "es-MX")},
                [](State& s) {
                    s.subtitleTrack = "es-MX";
                    s.subtitlesContent = "https://v/es-MX.vtt";
                });
    store->send(Form::languageSelected{optionIndexOfTrack(store->state(), "es")}, [](State& s) {
        s.subtitleTrack = "es";
        s.subtitlesContent = "https://v/es.vtt";
    });
    // The same track again changes nothing.
    store->send(Form::languageSelected{optionIndexOfTrack(store->state(), "es")});
    EXPECT_EQ(store->state().courses.get(), courses);
    EXPECT_EQ(store->state().savedCourseId.get(), 101);

    // French is not the lesson language "es", so this pick takes the full route: new track, course
    // back to Quick Imports and a languageChanged report with the code "fr".
    store->send(Form::languageSelected{optionIndexOfTrack(store->state(), "fr")}, [](State& s) {
        s.subtitleTrack = "fr";
        s.subtitlesContent = "https://v/fr.vtt";
        s.course = quickImports;
        s.courseTextState = CourseText::displaying{"Quick Imports"};
    });
    store->receive(reported(Delegate::languageChanged{"fr"}));
}

// Without tracks the same language picked again goes back to Quick Imports
// and is reported, as it always did.
TEST_F(LessonForm, WithoutTracksTheSameLanguageIsPickedAsBefore) {
    auto store = makeStore([](State& s) {
        s.language = "es";
        s.languages = Strings{"es"};
        s.course = Course{101, "Noticias"};
        s.courseTextState = CourseText::displaying{"Noticias"};
    });
    // Without tracks the options come from the user's languages, so index 0 is "es" itself. The
    // shortcut for a second track of the lesson language does not apply here, and the pick resets
    // the course although the language is the same.
    store->send(Form::languageSelected{0}, [](State& s) {
        s.course = quickImports;
        s.courseTextState = CourseText::displaying{"Quick Imports"};
    });
    store->receive(reported(Delegate::languageChanged{"es"}));
}

TEST_F(LessonForm, WithoutSubtitlesALanguageEmptiesTheTrack) {
    auto store = makeStore([](State& s) {
        s.languages = Strings{"es"};
        s.subtitlesContent = "https://v/old.vtt";
    });
    // There is no track to take an address from, so the old one must not remain with the new
    // language. The course is already Quick Imports by default, which is why it does not appear
    // among the changes.
    store->send(Form::languageSelected{0}, [](State& s) { s.subtitlesContent = ""; });
    store->receive(reported(Delegate::languageChanged{"es"}));
}

TEST_F(LessonForm, ALanguageIndexOutsideTheOptionsDoesNothing) {
    auto store = makeStore(withLanguagesAndTracks);
    store->send(Form::languageSelected{-1});
    // Four tracks were reported but three options are offered, so 3 is already outside: the limit
    // is the number of options and not of tracks. No report follows, unlike with a course index
    // outside its list.
    store->send(Form::languageSelected{3});
}

// --- Level, source, auto-open, buttons

TEST_F(LessonForm, LevelIndicesOutsideTheMenuGiveBeginnerOne) {
    auto store = makeStore([](State& s) {
        s.level = Level::intermediate1;
        s.course = Course{4, "Kurs"};
    });
    // Menu indices count from 0 while the remembered raw levels count from 1: index 5 and raw 6
    // are both advanced2, index 2 and raw 3 are both intermediate1. An index outside 0 to 5 gives
    // beginner1 and is reported like a real choice.
    store->send(Form::levelSelected{5}, [](State& s) { s.level = Level::advanced2; });
    store->receive(preferences("Kurs", 4, Level::advanced2));
    store->send(Form::levelSelected{6}, [](State& s) { s.level = Level::beginner1; });
    store->receive(preferences("Kurs", 4, Level::beginner1));
    store->send(Form::levelSelected{2}, [](State& s) { s.level = Level::intermediate1; });
    store->receive(preferences("Kurs", 4, Level::intermediate1));
    store->send(Form::levelSelected{-1}, [](State& s) { s.level = Level::beginner1; });
    store->receive(preferences("Kurs", 4, Level::beginner1));
}

TEST_F(LessonForm, SourcesAreChosenFromTheOfferedOnes) {
    auto store = makeStore();
    store->send(Form::sourceSelected{1}, [](State& s) { s.source = ImportSource::text; });
    // Without subtitles the offered sources are url at 0 and text at 1, so 2 lies outside and the
    // choice of text stays.
    store->send(Form::sourceSelected{2});
    store->send(Form::sourceSelected{-1});
    store->send(Form::sourceSelected{0}, [](State& s) { s.source = ImportSource::url; });

    Doubles own;
    TestStore<Form> withTracks(
        [] {
            State s;
            // An empty SubtitleData is enough to offer subtitles as the third source. What counts
            // is that the page reported something, not that it holds a track.
            s.subtitles = SubtitleData{};
            return s;
        },
        own.prepare());
    withTracks.send(Form::sourceSelected{2}, [](State& s) { s.source = ImportSource::subtitles; });
    withTracks.send(Form::sourceSelected{3});
}

TEST_F(LessonForm, TheSimpleEditsSetTheirFields) {
    auto store = makeStore();
    store->send(Form::titleChanged{"T"}, [](State& s) { s.title = "T"; });
    store->send(Form::urlChanged{"u"}, [](State& s) { s.urlContent = "u"; });
    store->send(Form::textContentChanged{"x"}, [](State& s) { s.textContent = "x"; });
    store->send(Form::filePathChanged{"file:///a"}, [](State& s) { s.fileContent = "file:///a"; });
    store->send(Form::tagsChanged{{"a", "b"}}, [](State& s) { s.tags = Strings{"a", "b"}; });
    store->send(Form::pagePropertiesReceived{"P", "https://p/"}, [](State& s) {
        s.title = "P";
        s.urlContent = "https://p/";
    });
    // A report sent into the form itself changes no state and starts nothing, as it is meant for
    // the parent.
    store->send(reported(Delegate::logOutRequested{}));
}

TEST_F(LessonForm, TheAutoOpenChoiceIsReportedAndNotStoredHere) {
    auto store = makeStore();
    // The shared value remains true, its default, because the form passes the choice on without
    // writing it. Writing it is left to the receiver of the report.
    store->send(Form::autoOpenLessonToggled{false});
    store->receive(reported(Delegate::autoOpenLessonChanged{false}));
    EXPECT_TRUE(store->state().autoOpenLesson.get());
}

TEST_F(LessonForm, TheImportButtonRequestsTheFormsLessonAndLogOutIsReported) {
    auto store = makeStore([](State& s) {
        s.language = "es";
        s.title = "Título";
        s.urlContent = "https://elpais.com/a";
        s.textContent = "texto";
        s.subtitlesContent = "https://v/es.vtt";
        s.source = ImportSource::subtitles;
        s.image = "https://i/1.jpg";
        s.lessonDescription = "desc";
        s.html = "<html>";
        s.tags = Strings{"news"};
        s.level = Level::advanced1;
        s.course = Course{3, "Noticias"};
    });
    // The source is subtitles, yet the lesson carries the page text, the URL and the HTML as well.
    // The form hands over all the fields it holds and does not drop those the chosen source would
    // not need.
    LessonImport expected(ImportSource::subtitles, "texto", "https://elpais.com/a", "", "es",
                          "<html>", "Título", Level::advanced1, Course{3, "Noticias"});
    expected.subtitlesContent = "https://v/es.vtt";
    expected.image = "https://i/1.jpg";
    expected.description = "desc";
    expected.tags = {"news"};
    store->send(Form::importButtonTapped{});
    store->receive(reported(Delegate::importRequested{expected}));
    store->send(Form::logOutButtonTapped{});
    store->receive(reported(Delegate::logOutRequested{}));
}

TEST_F(LessonForm, TheUpgradeButtonOpensTheImporterPageOnTheWebHost) {
    auto store = makeStore();
    store->send(Form::upgradeButtonTapped{});
    EXPECT_EQ(doubles.safari.opened(),
              std::vector{url("https://www.zavro.com/zavro-importer-safari-extension/")});
    // The override is not part of the store or the doubles and would outlast this test, so
    // resetServiceHosts() has to follow once the tap has been handled.
    setWebHost("not a host/");
    platform::foundation::LogCapture log;
    store->send(Form::upgradeButtonTapped{});
    resetServiceHosts();
    // The one page is from the first tap. The second opens nothing and leaves a single log line
    // that names the host and the path.
    EXPECT_EQ(doubles.safari.opened().size(), 1u) << "no page without a valid host";
    EXPECT_EQ(log.lines(),
              Strings{"The web host \"not a host/\" does not form a valid URL; not opening "
                      "/zavro-importer-safari-extension/"});
}

TEST_F(LessonForm, TheVersionButtonOpensTheLogFile) {
    auto store = makeStore();
    store->send(Form::versionButtonTapped{});
    // The expected address is built from the logger's own path, so the test holds wherever that
    // path lies, as long as the file name is "Zavro.log".
    const auto expected =
        platform::foundation::URL::fileURL(platform::foundation::logFilePath().native());
    EXPECT_EQ(Form::logFileURL(), expected);
    EXPECT_EQ(expected.lastPathComponent(), "Zavro.log");
    EXPECT_EQ(doubles.safari.opened(), std::vector{expected});
}

// --- The state on its own

class LessonFormState : public ::testing::Test {
  protected:
    // These tests build State without a store, so the fixture has to supply the context itself.
    // The values in force are copied, switched to the test context and given a temporary registry,
    // which keeps shared values written by one test out of the next. As a member, the scope is in
    // force before the test body runs and outlives its states.
    platform::store::DependencyScope scope{[] {
        auto values = platform::store::DependencyValues::current();
        values.setContext(platform::store::DependencyContext::test);
        values.set<platform::store::SharedRegistryKey>(
            platform::store::SharedRegistry::temporary());
        return values;
    }()};
};

TEST_F(LessonFormState, StartsWithTheInitialValues) {
    const State state;
    EXPECT_EQ(state.source.get(), ImportSource::url);
    EXPECT_EQ(state.level.get(), Level::beginner1);
    EXPECT_EQ(state.course.get(), quickImports);
    EXPECT_EQ(state.courseTextState.get(), CourseText(CourseText::displaying{"Quick Imports"}));
    EXPECT_EQ(state.language.get(), "");
    EXPECT_TRUE(state.autoOpenLesson.get());
    EXPECT_TRUE(state.latestVersion.get().isPreparing());
    // The defaults of the remembered values match those of the form: raw level 1 is beginner1, and
    // course id 0 means that there is no id.
    EXPECT_EQ(state.savedLevelRaw.get(), 1);
    EXPECT_EQ(state.savedCourseId.get(), 0);
    EXPECT_EQ(state.subtitles.get(), std::nullopt);
}

TEST_F(LessonFormState, ResetFormAppliesTheRememberedLevelAndCourse) {
    State state;
    // Valid raw levels run from 1 to 6, so 0 and 7 are the nearest values outside. The level is
    // set to advanced1 before each reset, since otherwise a reset that did nothing could pass for
    // a fall back to beginner1.
    for (const std::int64_t raw : {0, 7, -3}) {
        state.savedLevelRaw = raw;
        state.level = Level::advanced1;
        state.resetForm();
        EXPECT_EQ(state.level.get(), Level::beginner1) << raw;
    }
    state.savedLevelRaw = 4;
    // Name and id are handled separately. An empty name becomes "Quick Imports" while the id 8 is
    // kept, and further down an id of 0 becomes no id while the name "Kurs" is kept.
    state.savedCourseName = "";
    state.savedCourseId = 8;
    state.resetForm();
    EXPECT_EQ(state.level.get(), Level::intermediate2);
    EXPECT_EQ(state.course.get(), (Course{8, "Quick Imports"}));
    state.savedCourseName = "Kurs";
    state.savedCourseId = 0;
    state.resetForm();
    EXPECT_EQ(state.course.get(), (Course{std::nullopt, "Kurs"}));
    EXPECT_EQ(state.courseTextState.get(), CourseText(CourseText::displaying{"Kurs"}));
}

TEST_F(LessonFormState, ResetFormForgetsTheChosenTrack) {
    State state;
    state.subtitleTrack = "es-MX";
    state.subtitlesContent = "https://v/es-MX.vtt";
    state.resetForm();
    EXPECT_EQ(state.subtitleTrack.get(), "");
    EXPECT_EQ(state.subtitlesContent.get(), "");
}

// The pop-up shows the chosen track's item where tracks are offered, else the
// first item of the lesson language.
TEST_F(LessonFormState, ThePopUpSelectsTheChosenTracksItem) {
    State state;
    state.languages = Strings{"es", "fr"};
    const auto selected = [&] {
        const auto index = state.selectedLanguageOption();
        return index ? state.languageOptions()[*index].second : std::string("<none>");
    };
    EXPECT_EQ(selected(), "<none>") << "no lesson language";
    state.language = "es";
    EXPECT_EQ(selected(), localizedLanguageName("es"));

    state.subtitles = SubtitleData{{{"es-ES", "https://v/es-ES.vtt"},
                                    {"es-MX", "https://v/es-MX.vtt"}},
                                   std::nullopt,
                                   std::nullopt,
                                   std::nullopt};
    const struct {
        const char* chosen;
        const char* shown;
    } cases[] = {
        {"es-ES", "es-ES"},
        {"es-MX", "es-MX"},
        // No choice, or one the tracks do not hold: the first item, which
        // is of the language.
        {"", nullptr},
        {"fr", nullptr},
    };
    for (const auto& c : cases) {
        state.subtitleTrack = c.chosen;
        // A null name stands for whichever item comes first, so the table does not depend on how
        // the two Spanish tracks are ordered. "fr" is one of the user's languages but has no track
        // here, so it counts as no choice.
        const std::string shown =
            c.shown ? localizedLanguageName(c.shown) : state.languageOptions().front().second;
        EXPECT_EQ(selected(), shown) << c.chosen;
    }
}

TEST_F(LessonFormState, CanImportNeedsATitleAndALanguage) {
    State state;
    state.title = "T";
    EXPECT_FALSE(state.canImport());
    // The URL and text are still empty at this point, so title and language alone decide whether
    // the import is allowed.
    state.language = "fr";
    EXPECT_TRUE(state.canImport());
    state.title = "";
    EXPECT_FALSE(state.canImport());
}

TEST_F(LessonFormState, SubtitlesAreOfferedAsASourceWhenThePageReportedAny) {
    State state;
    EXPECT_EQ(state.availableSources(),
              (std::vector<ImportSource>{ImportSource::url, ImportSource::text}));
    state.subtitles = SubtitleData{};
    EXPECT_EQ(state.availableSources(),
              (std::vector<ImportSource>{ImportSource::url, ImportSource::text,
                                         ImportSource::subtitles}));
}

TEST_F(LessonFormState, WithoutUserLanguagesNoLanguageIsOffered) {
    State state;
    // The page has a German track, but a track becomes an option through a matching user language.
    // With no user languages the list is empty, and adding "de" makes the same track appear.
    state.subtitles = SubtitleData{{{"de", "https://v/de.vtt"}}, {}, {}, {}};
    EXPECT_TRUE(state.languageOptions().empty());
    state.languages = Strings{"de"};
    EXPECT_EQ(state.languageOptions().size(), 1u);
}

TEST_F(LessonFormState, AFreshFormMakesAnEmptyURLLessonIntoQuickImports) {
    State state;
    state.language = "it";
    // Building the lesson checks nothing: the title is empty, so canImport() would be false, and a
    // lesson still comes out. Whoever needs a complete lesson has to ask canImport() first.
    const LessonImport lesson = state.makeLessonImport();
    EXPECT_EQ(lesson.source, ImportSource::url);
    EXPECT_EQ(lesson.textContent, "");
    EXPECT_EQ(lesson.urlContent, "");
    EXPECT_EQ(lesson.fileContent, "");
    EXPECT_EQ(lesson.subtitlesContent, "");
    EXPECT_EQ(lesson.title, "");
    EXPECT_EQ(lesson.language, "it");
    EXPECT_EQ(lesson.image, std::nullopt);
    EXPECT_EQ(lesson.html, std::nullopt);
    EXPECT_EQ(lesson.description, std::nullopt);
    EXPECT_EQ(lesson.level, Level::beginner1);
    EXPECT_EQ(lesson.course, quickImports);
    EXPECT_TRUE(lesson.tags.empty());
}

TEST_F(LessonFormState, WritingTheCurrentValueNotifiesNobody) {
    auto state = std::make_shared<State>();
    int runs = 0;
    // The closure runs once at registration, and what it reads then is what it is notified about.
    // The reads are cast to void because they are there to be tracked, not for their values.
    platform::store::observe(state, [&runs](State& s) {
        (void)s.title.get();
        (void)s.image.get();
        (void)s.canImport();
        ++runs;
    });
    ASSERT_EQ(runs, 1);
    state->title = "";
    state->image = std::nullopt;
    // Reruns come through the main queue, so it has to be drained before counting. Without this a
    // wrongly scheduled rerun would still be waiting and the count of 1 would prove nothing.
    platform::concurrency::drainMain();
    EXPECT_EQ(runs, 1);
    state->title = "T";
    platform::concurrency::drainMain();
    // The title is read twice in the closure, directly and through canImport(), yet one write
    // leads to one rerun.
    EXPECT_EQ(runs, 2);
    state->language = "fr";  // read through canImport()
    platform::concurrency::drainMain();
    EXPECT_EQ(runs, 3);
}

TEST_F(LessonFormState, UserDefaultKeysSurviveANewStateInTheSameScope) {
    {
        // The inner block destroys this state before the next one is made, so the values read
        // below can come from nowhere but the registry of the fixture's scope.
        State state;
        state.language = "pt";
        state.autoOpenLesson = false;
        state.savedCourseName = "Viagem";
        state.savedCourseId = 31;
        state.savedLevelRaw = 5;
        state.languages = Strings{"pt"};
    }
    const State again;
    EXPECT_EQ(again.language.get(), "pt");
    EXPECT_FALSE(again.autoOpenLesson.get());
    EXPECT_EQ(again.savedCourseName.get(), "Viagem");
    EXPECT_EQ(again.savedCourseId.get(), 31);
    EXPECT_EQ(again.savedLevelRaw.get(), 5);
    EXPECT_EQ(again.languages.get(), Strings{"pt"}) << "in memory for the registry's life";
}

}  // namespace import_lesson_feature_test
}  // namespace zavro
