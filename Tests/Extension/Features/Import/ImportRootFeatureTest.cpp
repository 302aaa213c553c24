// The import root driven through the test store, every client a double: the
// page script's messages, the ignored ones, and the two children under it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Extension/Source/Extensions/LocalizedLanguageName.hpp"
#include "Extension/Source/Features/Import/ImportRootFeature.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Tests/Extension/Features/Import/ImportTestSupport.hpp"
#include "Tests/Support/TestStore.hpp"

namespace zavro {
// A named namespace of its own: the file compiles in a batch with the other
// tests of its folder, whose helpers and aliases may have the same names.
namespace import_root_feature_test {

using namespace std::chrono_literals;
using platform::foundation::LogCapture;
using testing::Doubles;
using testing::TestStore;
using testing::url;
using Root = ImportRootFeature;
using State = Root::State;
using Form = ImportLessonFeature;
using Flow = ImportFlowFeature;
using Message = SafariExtensionMessage;
using Tracks = std::map<std::string, std::string>;
using Strings = std::vector<std::string>;

Root::Action received(Message message) {
    return Root::safariMessageReceived{std::move(message)};
}

// Title, description and image default to nullopt, which stands for a field that the message does
// not carry. That is not the same as an empty string: a title of "" counts as present and
// overwrites the form's title.
SubtitleData tracks(Tracks subtitles, std::optional<std::string> title = std::nullopt,
                    std::optional<std::string> description = std::nullopt,
                    std::optional<std::string> image = std::nullopt) {
    return SubtitleData{std::move(subtitles), std::move(title), std::move(description),
                        std::move(image)};
}

// The map sorts its keys, so the order written here is lost: iteration gives de, en, fr. "The
// first code" in the tests below therefore means "de", although "fr" is written first.
const Tracks threeTracks = {
    {"fr", "https://v/fr.vtt"}, {"de", "https://v/de.vtt"}, {"en", "https://v/en.vtt"}};

// GoogleTest builds a new fixture for each test, so scripts and recorded calls do not leak from
// one to the next. A store is a local of the test body and is destroyed before the doubles it was
// set up with.
class ImportRoot : public ::testing::Test {
  protected:
    Doubles doubles;

    // The seed is copied into the closure that builds the state, so it stays valid after this
    // function has returned. The store gets that closure together with the dependency setup
    // instead of a finished state.
    std::unique_ptr<TestStore<Root>> makeStore(std::function<void(State&)> seed = {}) {
        return std::make_unique<TestStore<Root>>(
            [seed] {
                State state;
                // Without an argument the seed is an empty std::function, and calling that would
                // throw std::bad_function_call. The state then stays at its defaults.
                if (seed) seed(state);
                return state;
            },
            doubles.prepare());
    }
};

// --- Subtitles

// The user's languages in the tests of subtitles: every track key below
// matches one of them, unless a test says otherwise.
const Strings userLanguages = {"fr", "de", "en", "it"};

// What the form reports to its parent, as the root sees it: a delegate action inside a form
// action. Tests expect it when a chosen track brings another language with it.
Root::Action languageChanged(std::string code) {
    return Root::form{Form::delegate{Form::Delegate::languageChanged{std::move(code)}}};
}

// The form's change when a language is picked as in the pop-up: the track
// (its key and its file), and the course back to Quick Imports.
auto picked(std::string key, std::string file) {
    // Captures copies, because the closure outlives the two parameters. It leaves s.form.language
    // alone: a pick only reports the new language, so an expectation that changed it here would
    // not match.
    return [key, file](State& s) {
        s.form.subtitleTrack = key;
        s.form.subtitlesContent = file;
        // Quick Imports is a course without an id, only a title. The text state has to change with
        // it, since both are part of the state that is compared.
        s.form.course = LessonImport::Course{std::nullopt, LessonImport::quickImportsCourseTitle};
        s.form.courseTextState =
            Form::State::CourseTextState::displaying{LessonImport::quickImportsCourseTitle};
    };
}

// Three cases over the tracks de, en, fr: "it" has no track, so the first code "de" is taken; "en"
// has its own and keeps it; an empty language matches nothing and also ends at "de".
TEST_F(ImportRoot, SubtitlesChooseTheLessonLanguagesTrackOrElseTheFirstCode) {
    struct Case {
        const char* language;
        const char* chosen;
    };
    for (const Case c : {Case{"it", "de"}, Case{"en", "en"}, Case{"", "de"}}) {
        SCOPED_TRACE(c.language);
        // Doubles of the case's own instead of the fixture's, so that each pass of the loop starts
        // with a new registry of shared values and nothing stored by the case before it.
        Doubles own;
        TestStore<Root> store(
            [&] {
                State s;
                s.form.language = c.language;
                s.form.languages = userLanguages;
                s.form.title = "Seite";
                s.form.course = LessonImport::Course{7, "Mein Kurs"};
                return s;
            },
            own.prepare());
        const SubtitleData data = tracks(threeTracks);
        // One side is made a std::string so that the characters are compared; two const char*
        // would compare addresses. True only for "en", the case where the track has the language
        // already set.
        const bool kept = std::string(c.language) == c.chosen;
        // With the language kept, only the track and its file change and the course "Mein Kurs"
        // stays. With another language the course falls back to Quick Imports, since course 7 was
        // chosen under the old one.
        store.send(received(Message::subtitles{data}), [&](State& s) {
            s.form.subtitles = data;
            s.form.source = ImportSource::subtitles;
            if (kept) {
                s.form.subtitleTrack = c.chosen;
                s.form.subtitlesContent = threeTracks.at(c.chosen);
            } else {
                picked(c.chosen, threeTracks.at(c.chosen))(s);
            }
        });
        // Another language goes the way of a pick in the pop-up: the parent
        // stores it and loads its courses.
        if (!kept) store.receive(languageChanged(c.chosen));
        EXPECT_EQ(store.state().form.title.get(), "Seite") << "no title in the message";
    }
}

// "Z" (0x5A) sorts before "d" (0x64), so the keys run Zh, de, en and "Zh" wins. The user's list
// begins with "de", which shows that the order of the track keys decides and not the order of the
// list.
TEST_F(ImportRoot, AnUpperCaseCodeComesBeforeEveryLowerCaseOne) {
    auto store = makeStore([](State& s) {
        s.form.language = "it";
        s.form.languages = Strings{"de", "Zh", "en", "it"};
    });
    const SubtitleData data = tracks(
        {{"de", "https://v/de.vtt"}, {"Zh", "https://v/zh.vtt"}, {"en", "https://v/en.vtt"}});
    store->send(received(Message::subtitles{data}), [&](State& s) {
        s.form.subtitles = data;
        s.form.source = ImportSource::subtitles;
        picked("Zh", "https://v/zh.vtt")(s);
    });
    store->receive(languageChanged("Zh"));
}

// A track counts only through the user's language it matches, and the
// language stored is the service's code; among the matching tracks the rule
// is the same.
TEST_F(ImportRoot, OnlyTracksOfTheUsersLanguagesCountAndTheServiceCodeIsChosen) {
    // A chosen track has two codes: `chosen` is the one from the user's list, which is reported as
    // the language, and `key` is the page's own, which stays the track's key. For "es-419" they
    // are "es" and "es-419".
    struct Case {
        const char* label;
        const char* language;
        Strings languages;
        Tracks tracks;
        const char* chosen;  // nullptr: the language stays
        const char* key;     // the chosen track's ("" for none)
        const char* track;   // the content ("" for none)
    };
    // In the first case "es-419" sorts before "fr-CA", yet "fr-CA" wins because it matches the
    // current "fr". In the second the current "de" has no track, so the first match in key order,
    // "es-419", is taken and "es" is reported.
    const Case cases[] = {
        {"a track of the current language under a region", "fr", {"fr", "es"},
         {{"es-419", "https://v/es.vtt"}, {"fr-CA", "https://v/fr.vtt"}}, nullptr, "fr-CA",
         "https://v/fr.vtt"},
        {"the first matching track, under its service code", "de", {"fr", "es"},
         {{"es-419", "https://v/es.vtt"}, {"fr-CA", "https://v/fr.vtt"}}, "es", "es-419",
         "https://v/es.vtt"},
        {"a code of the table", "en", {"en", "zh-t"}, {{"zh-Hant", "https://v/zh.vtt"}}, "zh-t",
         "zh-Hant", "https://v/zh.vtt"},
        {"a track of no language of the user's comes first", "fr", {"de"},
         {{"aa", "https://v/aa.vtt"}, {"de-AT", "https://v/de.vtt"}}, "de", "de-AT",
         "https://v/de.vtt"},
        {"no matching track", "fr", {"fr", "es"},
         {{"xx-evil", "https://v/x.vtt"}, {"zh-HK", "https://v/zh.vtt"}}, nullptr, "", ""},
        {"the languages not loaded", "fr", {}, {{"fr", "https://v/fr.vtt"}}, nullptr, "", ""},
        // No track then: the import refuses a subtitles lesson without one.
        {"a track of another language", "es", {"es", "fr", "de"},
         {{"it", "https://v/it.vtt"}}, nullptr, "", ""},
        {"a code in another letter case", "es", {"es", "fr", "de"},
         {{"ES", "https://v/es.vtt"}}, nullptr, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Doubles own;
        TestStore<Root> store(
            [&] {
                State s;
                s.form.language = c.language;
                s.form.languages = c.languages;
                // An address from before the message. In the cases without a match it has to
                // become "", so a stale file cannot pass for a track of the new page.
                s.form.subtitlesContent = "https://old/page.vtt";
                return s;
            },
            own.prepare());
        const SubtitleData data = tracks(c.tracks);
        store.send(received(Message::subtitles{data}), [&](State& s) {
            s.form.subtitles = data;
            s.form.source = ImportSource::subtitles;
            if (c.chosen) {
                picked(c.key, c.track)(s);
            } else {
                s.form.subtitleTrack = c.key;
                s.form.subtitlesContent = c.track;
            }
        });
        // Only a changed language is reported. Where `chosen` is null no action may follow,
        // including the first case, which does find a track but under the language already set.
        if (c.chosen) store.receive(languageChanged(c.chosen));
        // Holds after the report as well: neither the form nor the root writes the new language,
        // so here it is still the one the case began with.
        EXPECT_EQ(store.state().form.language.get(), c.language) << "the parent stores it";
    }
}

// The language "fr" has a track of its own, so no language change is reported and the course
// stays. The empty title replaces "Seite", in contrast to a message without a title, which leaves
// it.
TEST_F(ImportRoot, SubtitlesCarryTheirTitleImageAndDescriptionWhenPresent) {
    auto store = makeStore([](State& s) {
        s.form.language = "fr";
        s.form.languages = userLanguages;
        s.form.title = "Seite";
    });
    const SubtitleData data = tracks(threeTracks, "", "Une vidéo", "https://i/v.jpg");
    store->send(received(Message::subtitles{data}), [&](State& s) {
        s.form.subtitles = data;
        s.form.subtitleTrack = "fr";
        s.form.subtitlesContent = "https://v/fr.vtt";
        s.form.source = ImportSource::subtitles;
        s.form.title = "";
        s.form.image = "https://i/v.jpg";
        s.form.lessonDescription = "Une vidéo";
    });
}

// The user picks the page's track under `key` in the language pop-up.
Root::Action pick(const State& state, const std::string& key) {
    // The options come from the state passed in, so the tracks must have arrived before this is
    // called. The pop-up's action carries a position and not a code, hence the search by the name
    // shown for the track.
    const auto options = state.form.languageOptions();
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].second == localizedLanguageName(key)) {
            return Root::form{Form::languageSelected{static_cast<int>(i)}};
        }
    }
    // ADD_FAILURE marks the test as failed but does not stop it, so an action still has to be
    // returned. The index -1 is the position of no option.
    ADD_FAILURE() << "no option for the track " << key;
    return Root::form{Form::languageSelected{-1}};
}

// A chosen track stays while the tracks that the page sends hold it; tracks
// without it are chosen among as at first.
TEST_F(ImportRoot, AChosenTrackStaysWhileTheTracksThatArriveHoldIt) {
    auto store = makeStore([](State& s) {
        s.form.language = "es";
        s.form.languages = Strings{"es"};
    });
    const Tracks plainAndMexican = {{"es", "https://v/es.vtt"}, {"es-MX", "https://v/es-MX.vtt"}};
    const SubtitleData first = tracks(plainAndMexican);
    // "es" is taken at first: it is the current language and also sorts before "es-MX", being its
    // prefix.
    store->send(received(Message::subtitles{first}), [&](State& s) {
        s.form.subtitles = first;
        s.form.source = ImportSource::subtitles;
        s.form.subtitleTrack = "es";
        s.form.subtitlesContent = "https://v/es.vtt";
    });
    // The track changes but the language does not, as both tracks belong to "es". For that reason
    // no languageChanged is received here.
    store->send(pick(store->state(), "es-MX"), [](State& s) {
        s.form.subtitleTrack = "es-MX";
        s.form.subtitlesContent = "https://v/es-MX.vtt";
    });
    // The same tracks again, then among others: the choice holds.
    store->send(received(Message::subtitles{first}));
    // The new "es-419" sorts before "es-MX" ("4" is 0x34, "M" is 0x4D), so the chosen track is now
    // third in order. It still holds, because it is looked up by its key and not by its position.
    const SubtitleData among = tracks({{"es", "https://v/es.vtt"},
                                       {"es-419", "https://v/es-419.vtt"},
                                       {"es-MX", "https://v/es-MX.vtt"}});
    store->send(received(Message::subtitles{among}), [&](State& s) { s.form.subtitles = among; });
    // Tracks without it: the first of the language in code-point order.
    const SubtitleData without =
        tracks({{"es-ES", "https://v/es-ES.vtt"}, {"es-419", "https://v/es-419.vtt"}});
    // "es-MX" is gone, so a track is chosen anew. "es-419" wins over "es-ES" since "4" sorts
    // before "E", although "es-ES" is written first.
    store->send(received(Message::subtitles{without}), [&](State& s) {
        s.form.subtitles = without;
        s.form.subtitleTrack = "es-419";
        s.form.subtitlesContent = "https://v/es-419.vtt";
    });
}

TEST_F(ImportRoot, SubtitlesWithoutTracksChangeNothing) {
    auto store = makeStore([](State& s) {
        s.form.language = "it";
        s.form.languages = userLanguages;
        s.form.title = "Seite";
        s.form.subtitles = tracks({{"it", "https://v/it.vtt"}});
    });
    // A send without a closure expects an unchanged state. An empty track map thus makes the whole
    // message void: its title, description and image are dropped too, and the earlier subtitles
    // stay.
    store->send(received(Message::subtitles{tracks({}, "Titel", "d", "https://i/1.jpg")}));
}

// The form keeps the content and the source it already has. Only the list of tracks goes, so a
// failure on the page does not undo a track that was already taken over.
TEST_F(ImportRoot, AFailedSubtitlesMessageClearsOnlyTheSharedSubtitles) {
    auto store = makeStore([](State& s) {
        s.form.language = "fr";
        s.form.subtitles = tracks(threeTracks);
        s.form.subtitlesContent = "https://v/fr.vtt";
        s.form.source = ImportSource::subtitles;
    });
    store->send(received(Message::subtitlesFailed{}),
                [](State& s) { s.form.subtitles = std::nullopt; });
}

// --- The other messages

TEST_F(ImportRoot, SelectionAndHTMLFillTheForm) {
    // Each message writes one field and leaves the source as it is, unlike subtitles, which also
    // switch it. The second html message replaces what the first one set.
    auto store = makeStore();
    store->send(received(Message::selection{"Der markierte Text"}),
                [](State& s) { s.form.textContent = "Der markierte Text"; });
    store->send(received(Message::html{""}), [](State& s) { s.form.html = ""; });
    store->send(received(Message::html{"<html></html>"}),
                [](State& s) { s.form.html = "<html></html>"; });
}

TEST_F(ImportRoot, AnAPITokenGoesToTheParentOnce) {
    auto store = makeStore();
    // Set up before the send, so that lines written while the message is handled and while the
    // delegate action arrives are both captured.
    LogCapture log;
    store->send(received(Message::apiToken{"tok-123"}));
    store->receive(Root::delegate{Root::Delegate::apiTokenReceived{"tok-123"}});
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("tok-123"), std::string::npos) << "the token is never logged";
    }
}

TEST_F(ImportRoot, AnEmptyAPITokenIsLoggedAsIgnoredAndSignsNobodyIn) {
    auto store = makeStore();
    LogCapture log;
    store->send(received(Message::apiToken{""}));
    // Nothing may be left over once the store finishes: an apiTokenReceived for the empty token
    // would be an action that the test did not receive.
    store->finish();
    EXPECT_EQ(log.lines(), Strings{"Ignored safari message: got_api_token"});
}

TEST_F(ImportRoot, AnIgnoredMessageNameIsLoggedLiterally) {
    auto store = makeStore();
    LogCapture log;
    // The name comes from the page and must be logged as data, not used as a format. As a format,
    // "%s" and "%n" would reach for arguments that are not there, "{}" would be filled in and "%%"
    // would shrink to one sign.
    store->send(Root::safariMessageIgnored{"got_%s%n%d {} %%"});
    store->send(Root::safariMessageIgnored{"got_nothing"});
    store->finish();
    EXPECT_EQ(log.lines(), (Strings{"Ignored safari message: got_%s%n%d {} %%",
                                    "Ignored safari message: got_nothing"}));
}

// --- The children under the root

TEST_F(ImportRoot, AFormActionRunsInTheFormAndItsReportsComeBackWrapped) {
    auto store = makeStore();
    store->send(Root::form{Form::titleChanged{"Titel"}}, [](State& s) { s.form.title = "Titel"; });
    // The tap changes no state. The form answers with a delegate action of its own, which must
    // arrive inside Root::form for the root's parent to see where it came from.
    store->send(Root::form{Form::logOutButtonTapped{}});
    store->receive(Root::form{Form::delegate{Form::Delegate::logOutRequested{}}});
}

TEST_F(ImportRoot, AFlowActionRunsInTheFlowWithItsEffects) {
    // The import double takes its answers from a queue when it is called, so this has to be in
    // place before importRequested is sent; an import without a script throws.
    doubles.importer.answer("https://www.zavro.com/lesson/9/");
    auto store = makeStore([](State& s) { s.form.language = "es"; });
    LessonImport lesson = LessonImport::emptyLesson();
    lesson.language = "es";
    store->send(Root::flow{Flow::importRequested{lesson}}, [](State& s) {
        s.flow.importedLessonURL = Loadable<platform::foundation::URL>::loading{};
    });
    // The answer was scripted without a delay, so no clock has to be advanced. The flow's internal
    // action arrives wrapped in Root::flow and turns loading into loaded with the scripted
    // address.
    store->receive(
        Root::flow{Flow::_lessonImported{url("https://www.zavro.com/lesson/9/")}}, [](State& s) {
            s.flow.importedLessonURL =
                Loadable<platform::foundation::URL>::loaded{url("https://www.zavro.com/lesson/9/")};
        });
}

TEST_F(ImportRoot, ThePageTaskOfTheFormRunsUnderTheRoot) {
    // One answer for one read of the page. Without it the double would report no properties, and
    // no title or address could reach the form.
    doubles.safari.scriptPage(SafariClient::PageProperties{"Seite", "https://a.b/"});
    auto store = makeStore();
    store->send(Root::form{Form::viewWillAppear{}});
    // The delegate action is received first and the page's properties after it; the test expects
    // them in this order.
    store->receive(Root::form{Form::delegate{Form::Delegate::viewWillAppear{}}});
    store->receive(Root::form{Form::pagePropertiesReceived{"Seite", "https://a.b/"}}, [](State& s) {
        s.form.title = "Seite";
        s.form.urlContent = "https://a.b/";
    });
}

TEST_F(ImportRoot, TheFlowSeesTheFormsLanguageAtOnce) {
    auto store = makeStore();
    // The copy is a second handle on the same stored value, so assigning through it writes what
    // the form and the flow both read, without any action being sent.
    auto form = store->state().form.language;  // another holder of the key
    form = "ja";
    EXPECT_EQ(store->state().flow.language.get(), "ja");
    // The language was changed outside an action, so it shows up as a difference in the next one.
    // Both children have to be set in the expectation, as each holds its own handle on the value.
    store->send(Root::form{Form::titleChanged{"T"}}, [](State& s) {
        s.form.title = "T";
        s.form.language = "ja";
        s.flow.language = "ja";
    });
}

}  // namespace import_root_feature_test
}  // namespace zavro
