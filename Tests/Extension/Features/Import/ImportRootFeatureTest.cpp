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

SubtitleData tracks(Tracks subtitles, std::optional<std::string> title = std::nullopt,
                    std::optional<std::string> description = std::nullopt,
                    std::optional<std::string> image = std::nullopt) {
    return SubtitleData{std::move(subtitles), std::move(title), std::move(description),
                        std::move(image)};
}

const Tracks threeTracks = {
    {"fr", "https://v/fr.vtt"}, {"de", "https://v/de.vtt"}, {"en", "https://v/en.vtt"}};

class ImportRoot : public ::testing::Test {
  protected:
    Doubles doubles;

    std::unique_ptr<TestStore<Root>> makeStore(std::function<void(State&)> seed = {}) {
        return std::make_unique<TestStore<Root>>(
            [seed] {
                State state;
                if (seed) seed(state);
                return state;
            },
            doubles.prepare());
    }
};

// --- Subtitles

TEST_F(ImportRoot, SubtitlesChooseTheLessonLanguagesTrackOrElseTheFirstCode) {
    struct Case {
        const char* language;
        const char* chosen;
    };
    for (const Case c : {Case{"it", "de"}, Case{"en", "en"}, Case{"", "de"}}) {
        SCOPED_TRACE(c.language);
        Doubles own;
        TestStore<Root> store(
            [&] {
                State s;
                s.form.language = c.language;
                s.form.title = "Seite";
                return s;
            },
            own.prepare());
        const SubtitleData data = tracks(threeTracks);
        store.send(received(Message::subtitles{data}), [&](State& s) {
            s.form.language = c.chosen;
            s.flow.language = c.chosen;
            s.form.subtitles = data;
            s.form.subtitlesContent = threeTracks.at(c.chosen);
            s.form.source = ImportSource::subtitles;
        });
        // Every holder sees the choice, and it persists.
        EXPECT_EQ(store.state().flow.language.get(), c.chosen);
        EXPECT_EQ(store.state().form.title.get(), "Seite") << "no title in the message";
    }
}

TEST_F(ImportRoot, AnUpperCaseCodeComesBeforeEveryLowerCaseOne) {
    auto store = makeStore([](State& s) { s.form.language = "it"; });
    const SubtitleData data = tracks(
        {{"de", "https://v/de.vtt"}, {"Zh", "https://v/zh.vtt"}, {"en", "https://v/en.vtt"}});
    store->send(received(Message::subtitles{data}), [&](State& s) {
        s.form.language = "Zh";
        s.flow.language = "Zh";
        s.form.subtitles = data;
        s.form.subtitlesContent = "https://v/zh.vtt";
        s.form.source = ImportSource::subtitles;
    });
}

TEST_F(ImportRoot, SubtitlesCarryTheirTitleImageAndDescriptionWhenPresent) {
    auto store = makeStore([](State& s) {
        s.form.language = "fr";
        s.form.title = "Seite";
    });
    const SubtitleData data = tracks(threeTracks, "", "Une vidéo", "https://i/v.jpg");
    store->send(received(Message::subtitles{data}), [&](State& s) {
        s.form.subtitles = data;
        s.form.subtitlesContent = "https://v/fr.vtt";
        s.form.source = ImportSource::subtitles;
        s.form.title = "";
        s.form.image = "https://i/v.jpg";
        s.form.lessonDescription = "Une vidéo";
    });
}

TEST_F(ImportRoot, SubtitlesWithoutTracksChangeNothing) {
    auto store = makeStore([](State& s) {
        s.form.language = "it";
        s.form.title = "Seite";
        s.form.subtitles = tracks({{"it", "https://v/it.vtt"}});
    });
    store->send(received(Message::subtitles{tracks({}, "Titel", "d", "https://i/1.jpg")}));
}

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
    auto store = makeStore();
    store->send(received(Message::selection{"Der markierte Text"}),
                [](State& s) { s.form.textContent = "Der markierte Text"; });
    store->send(received(Message::html{""}), [](State& s) { s.form.html = ""; });
    store->send(received(Message::html{"<html></html>"}),
                [](State& s) { s.form.html = "<html></html>"; });
}

TEST_F(ImportRoot, AnAPITokenGoesToTheParentOnce) {
    auto store = makeStore();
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
    store->finish();
    EXPECT_EQ(log.lines(), Strings{"Ignored safari message: got_api_token"});
}

TEST_F(ImportRoot, AnIgnoredMessageNameIsLoggedLiterally) {
    auto store = makeStore();
    LogCapture log;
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
    store->send(Root::form{Form::logOutButtonTapped{}});
    store->receive(Root::form{Form::delegate{Form::Delegate::logOutRequested{}}});
}

TEST_F(ImportRoot, AFlowActionRunsInTheFlowWithItsEffects) {
    doubles.importer.answer("https://www.zavro.com/lesson/9/");
    auto store = makeStore([](State& s) { s.form.language = "es"; });
    LessonImport lesson = LessonImport::emptyLesson();
    lesson.language = "es";
    store->send(Root::flow{Flow::importRequested{lesson}}, [](State& s) {
        s.flow.importedLessonURL = Loadable<platform::foundation::URL>::loading{};
    });
    store->receive(
        Root::flow{Flow::_lessonImported{url("https://www.zavro.com/lesson/9/")}}, [](State& s) {
            s.flow.importedLessonURL =
                Loadable<platform::foundation::URL>::loaded{url("https://www.zavro.com/lesson/9/")};
        });
}

TEST_F(ImportRoot, ThePageTaskOfTheFormRunsUnderTheRoot) {
    doubles.safari.scriptPage(SafariClient::PageProperties{"Seite", "https://a.b/"});
    auto store = makeStore();
    store->send(Root::form{Form::viewWillAppear{}});
    store->receive(Root::form{Form::delegate{Form::Delegate::viewWillAppear{}}});
    store->receive(Root::form{Form::pagePropertiesReceived{"Seite", "https://a.b/"}}, [](State& s) {
        s.form.title = "Seite";
        s.form.urlContent = "https://a.b/";
    });
}

TEST_F(ImportRoot, TheFlowSeesTheFormsLanguageAtOnce) {
    auto store = makeStore();
    auto form = store->state().form.language;  // another holder of the key
    form = "ja";
    EXPECT_EQ(store->state().flow.language.get(), "ja");
    store->send(Root::form{Form::titleChanged{"T"}}, [](State& s) {
        s.form.title = "T";
        s.form.language = "ja";
        s.flow.language = "ja";
    });
}

}  // namespace import_root_feature_test
}  // namespace zavro
