// The lesson form view driven by the user's simulated gestures and by state
// changes, over the form feature in the exhaustive test store.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Extension/Source/Extension/ImportLessonViewController.hpp"
#include "Extension/Source/Extensions/TokenFieldAdditions.hpp"
#include "Extension/Source/Models/LatestVersion.hpp"
#include "Platform/AppKit/Color.hpp"
#include "Tests/Extension/Extension/PopoverScenes.hpp"
#include "Tests/Extension/Features/Import/ImportTestSupport.hpp"
#include "Tests/Support/TestStore.hpp"

namespace zavro {
namespace {

namespace appkit = platform::appkit;
using testing::Doubles;
using testing::TestStore;
using testing::url;
using Form = ImportLessonFeature;
using State = Form::State;
using Delegate = Form::Delegate;
using Course = LessonImport::Course;
using CourseText = State::CourseTextState;
using Strings = std::vector<std::string>;

Form::Action reported(Delegate delegate) {
    return Form::delegate{std::move(delegate)};
}

class LessonFormView : public ::testing::Test {
  protected:
    Doubles doubles;
    std::unique_ptr<TestStore<Form>> store;
    std::shared_ptr<ImportLessonViewController> view;

    // Loads the form's scene over a store whose state `seed` prepares.
    void load(std::function<void(State&)> seed = {}) {
        store = std::make_unique<TestStore<Form>>(
            [seed] {
                State state;
                if (seed) seed(state);
                return state;
            },
            doubles.prepare());
        auto formStore = store->store();
        view = testing::instantiateScene<ImportLessonViewController>(
            "form", "ImportLessonViewController",
            [formStore] { return std::make_shared<ImportLessonViewController>(formStore); });
        ASSERT_NE(view, nullptr);
        view->loadViewIfNeeded();
        // The form's defaults are the saved level and course already.
        store->receive(Form::viewDidLoad{});
    }

    appkit::TextField& title() { return *view->titleTextField.lock(); }
    appkit::TextField& urlField() { return *view->urlTextField.lock(); }
    appkit::TextView& text() { return *view->textView.lock(); }
    appkit::PopUpButton& language() { return *view->languageButton.lock(); }
    appkit::ComboBox& course() { return *view->coursePicker.lock(); }
    appkit::PopUpButton& level() { return *view->levelButton.lock(); }
    appkit::PopUpButton& source() { return *view->sourceButton.lock(); }
    appkit::TokenField& tags() { return *view->tagsField.lock(); }
    appkit::PathControl& path() { return *view->pathControl.lock(); }

    // The user chooses the text source, which shows the text view's row.
    void showTextRow() {
        ASSERT_TRUE(source().userSelectItem(1));
        store->receive(Form::sourceSelected{1}, [](State& s) { s.source = ImportSource::text; });
        ASSERT_FALSE(view->textViewRow.lock()->isHidden());
    }
};

// Selects the whole text of a field being edited, as a triple click would.
void selectAll(appkit::TextField& field) {
    ASSERT_TRUE(field.userBeginEditing());
    field.currentEditor()->setSelectedRange(
        appkit::Range{0, appkit::utf16Length(field.currentEditor()->string())});
}

// --- Loading and the text streams

TEST_F(LessonFormView, LoadingSendsViewDidLoadOnceAndNoTextAction) {
    load([](State& s) {
        s.title = "Der Artikel";
        s.urlContent = "https://www.zeit.de/a";
        s.textContent = "Ein Text";
    });
    // The first render wrote the texts, and the streams skipped them.
    EXPECT_EQ(title().stringValue(), "Der Artikel");
    EXPECT_EQ(urlField().stringValue(), "https://www.zeit.de/a");
    EXPECT_EQ(text().string(), "Ein Text");
    store->finish();
}

TEST_F(LessonFormView, EachTextControlSendsAnEditOnceAndNotItsRepetition) {
    load();
    title().userType("ab");
    store->receive(Form::titleChanged{"a"}, [](State& s) { s.title = "a"; });
    store->receive(Form::titleChanged{"ab"}, [](State& s) { s.title = "ab"; });
    // Typing "b" over the selected "b" leaves the same text: nothing more.
    title().currentEditor()->setSelectedRange(appkit::Range{1, 1});
    title().userType("b");

    urlField().userPaste("https://a.de");
    store->receive(Form::urlChanged{"https://a.de"}, [](State& s) { s.urlContent = "https://a.de"; });
    urlField().currentEditor()->setSelectedRange(appkit::Range{0, 12});
    urlField().userPaste("https://a.de");

    showTextRow();
    text().userType("xy");
    store->receive(Form::textContentChanged{"x"}, [](State& s) { s.textContent = "x"; });
    store->receive(Form::textContentChanged{"xy"}, [](State& s) { s.textContent = "xy"; });
    text().setSelectedRange(appkit::Range{0, 2});
    text().userPaste("xy");
    store->finish();
}

TEST_F(LessonFormView, TypingBackATitleThatTheRenderReplacedIsSent) {
    load();
    selectAll(title());
    title().userPaste("Mein Titel");
    store->receive(Form::titleChanged{"Mein Titel"}, [](State& s) { s.title = "Mein Titel"; });
    // The page's title replaces it in the field.
    store->send(Form::pagePropertiesReceived{"Seitentitel", "https://a.de"}, [](State& s) {
        s.title = "Seitentitel";
        s.urlContent = "https://a.de";
    });
    ASSERT_EQ(title().stringValue(), "Seitentitel");
    // The user puts the earlier title back: the import must carry it.
    selectAll(title());
    title().userPaste("Mein Titel");
    store->receive(Form::titleChanged{"Mein Titel"}, [](State& s) { s.title = "Mein Titel"; });

    // The same for the URL and the text, which render writes as well.
    urlField().userPaste("https://b.de");
    store->receive(Form::urlChanged{"https://a.dehttps://b.de"},
                   [](State& s) { s.urlContent = "https://a.dehttps://b.de"; });
    store->send(Form::urlChanged{"https://a.de"}, [](State& s) { s.urlContent = "https://a.de"; });
    selectAll(urlField());
    urlField().userPaste("https://a.dehttps://b.de");
    store->receive(Form::urlChanged{"https://a.dehttps://b.de"},
                   [](State& s) { s.urlContent = "https://a.dehttps://b.de"; });

    showTextRow();
    text().userPaste("eins");
    store->receive(Form::textContentChanged{"eins"}, [](State& s) { s.textContent = "eins"; });
    store->send(Form::textContentChanged{"zwei"}, [](State& s) { s.textContent = "zwei"; });
    ASSERT_EQ(text().string(), "zwei");
    text().setSelectedRange(appkit::Range{0, 4});
    text().userPaste("eins");
    store->receive(Form::textContentChanged{"eins"}, [](State& s) { s.textContent = "eins"; });
}

// --- Render

TEST_F(LessonFormView, RenderLeavesAnEditedControlAloneWhileItsValueIsTheSame) {
    load();
    title().userType("abc");
    for (const char* typed : {"a", "ab", "abc"}) {
        store->receive(Form::titleChanged{typed}, [typed](State& s) { s.title = typed; });
    }
    showTextRow();
    text().userType("xyz");
    for (const char* typed : {"x", "xy", "xyz"}) {
        store->receive(Form::textContentChanged{typed},
                       [typed](State& s) { s.textContent = typed; });
    }
    // Carets in the middle; then a change elsewhere renders the form again.
    title().currentEditor()->setSelectedRange(appkit::Range{1, 0});
    text().setSelectedRange(appkit::Range{1, 0});
    level().userSelectItem(3);
    store->receive(Form::levelSelected{3}, [](State& s) { s.level = Level::intermediate2; });
    store->receive(reported(Delegate::preferencesChanged{"Quick Imports", std::nullopt,
                                                         Level::intermediate2}));
    EXPECT_EQ(title().currentEditor()->selectedRange().location, 1u) << "the title was rewritten";
    EXPECT_EQ(text().selectedRange().location, 1u) << "the text was rewritten";
    EXPECT_EQ(level().indexOfSelectedItem(), 3);

    // A value that differs is written.
    store->send(Form::pagePropertiesReceived{"Neu", "https://n.de"}, [](State& s) {
        s.title = "Neu";
        s.urlContent = "https://n.de";
    });
    EXPECT_EQ(title().stringValue(), "Neu");
    EXPECT_EQ(urlField().stringValue(), "https://n.de");
}

TEST_F(LessonFormView, EveryRenderRebuildsTheMenus) {
    load([](State& s) {
        s.languages = Strings{"de", "fr"};
        s.courses = std::vector<Course>{{4, "Zeitung"}};
    });
    course().addItemWithObjectValue("stray");
    level().addItemWithTitle("stray");
    source().addItemWithTitle("stray");
    language().menu()->addItem(std::make_shared<appkit::MenuItem>("stray"));
    const auto firstLanguageItem = language().itemAtIndex(0);

    store->send(Form::titleChanged{"x"}, [](State& s) { s.title = "x"; });
    EXPECT_EQ(course().objectValues(), Strings{"Zeitung"});
    EXPECT_EQ(level().itemTitles(), (Strings{"Beginner 1", "Beginner 2", "Intermediate 1",
                                             "Intermediate 2", "Advanced 1", "Advanced 2"}));
    EXPECT_EQ(source().itemTitles(), (Strings{"URL", "Text"}));
    EXPECT_EQ(language().itemTitles(), (Strings{"French", "German"}));
    EXPECT_NE(language().itemAtIndex(0), firstLanguageItem) << "new items on every render";
    EXPECT_EQ(language().itemAtIndex(0)->action(), "");
    EXPECT_EQ(language().itemAtIndex(0)->keyEquivalent(), "");
}

TEST_F(LessonFormView, TheLanguageButtonSelectsOnlyTheSharedLanguage) {
    load([](State& s) {
        s.languages = Strings{"de", "en", "fr"};
        s.language = "fr";
    });
    // English, French, German.
    EXPECT_EQ(language().indexOfSelectedItem(), 1);

    // A language without an option: the items, but no selection of render's
    // own (the button falls back to its first item, as AppKit's does).
    auto shared = store->state().language;
    shared = "it";
    store->send(Form::titleChanged{"x"}, [](State& s) {
        s.title = "x";
        s.language = "it";
    });
    EXPECT_EQ(language().itemTitles(), (Strings{"English", "French", "German"}));
    EXPECT_EQ(language().indexOfSelectedItem(), 0);

    shared = "";
    store->send(Form::titleChanged{"y"}, [](State& s) {
        s.title = "y";
        s.language = "";
    });
    EXPECT_EQ(language().indexOfSelectedItem(), 0);

    // The user's choice goes to the store as its index.
    language().userSelectItem(2);
    store->receive(Form::languageSelected{2});
    store->receive(reported(Delegate::languageChanged{"de"}));
}

TEST_F(LessonFormView, TheSourceDecidesThePlaceholderAndTheRowsShown) {
    load([](State& s) {
        s.subtitles = SubtitleData{{{"es", "https://v/es.vtt"}}, "Video", "", std::nullopt};
    });
    struct Case {
        long index;
        ImportSource source;
        bool textRow, urlRow;
    };
    for (const Case& c : {Case{2, ImportSource::subtitles, false, false},
                          Case{1, ImportSource::text, true, false},
                          Case{0, ImportSource::url, false, true}}) {
        source().userSelectItem(c.index);
        store->receive(Form::sourceSelected{static_cast<int>(c.index)},
                       [&](State& s) { s.source = c.source; });
        EXPECT_EQ(source().titleOfSelectedItem(), ImportSource(c.source).title());
        EXPECT_EQ(view->textViewRow.lock()->isHidden(), !c.textRow) << c.index;
        EXPECT_EQ(view->urlTextFieldRow.lock()->isHidden(), !c.urlRow) << c.index;
        EXPECT_TRUE(view->fileChooserRow.lock()->isHidden()) << c.index;

        const auto& placeholder = title().placeholderAttributedString();
        if (c.source == ImportSource::subtitles) {
            appkit::TextAttributes red;
            red.foregroundColor = appkit::Color::systemRed();
            EXPECT_EQ(placeholder, appkit::AttributedString(
                                       "Play video first to add title. Or type here.", red));
        } else {
            EXPECT_EQ(placeholder, appkit::AttributedString("lesson title"));
        }
    }
}

TEST_F(LessonFormView, AFileSourceShowsOnlyTheFileRow) {
    load([](State& s) {
        s.source = ImportSource::file;
        s.fileContent = "file:///tmp/a.md";
    });
    EXPECT_TRUE(view->textViewRow.lock()->isHidden());
    EXPECT_TRUE(view->urlTextFieldRow.lock()->isHidden());
    EXPECT_FALSE(view->fileChooserRow.lock()->isHidden());
    EXPECT_EQ(path().url(), url("file:///tmp/a.md"));
    EXPECT_EQ(path().allowedTypes(), (Strings{"md", "txt", "htm", "html", "epub", "pdf", "docx"}));
}

TEST_F(LessonFormView, ThePathControlFollowsTheFileAndIsClearedWithoutOne) {
    load([](State& s) {
        s.source = ImportSource::file;
        s.fileContent = "file:///tmp/a.md";
    });
    ASSERT_EQ(path().url(), url("file:///tmp/a.md"));
    store->send(Form::filePathChanged{""}, [](State& s) { s.fileContent = ""; });
    EXPECT_EQ(path().url(), std::nullopt);

    // The user's choice of a file goes to the store as its URL text.
    ASSERT_TRUE(path().userChooseFile(url("file:///tmp/b.txt")));
    store->receive(Form::filePathChanged{"file:///tmp/b.txt"},
                   [](State& s) { s.fileContent = "file:///tmp/b.txt"; });
    store->send(Form::filePathChanged{"::no url"}, [](State& s) { s.fileContent = "::no url"; });
    EXPECT_EQ(path().url(), std::nullopt);
}

TEST_F(LessonFormView, TheUpgradeRowAnnouncesThePublishedVersion) {
    load();
    const auto upgrade = view->upgradeButton.lock();
    EXPECT_EQ(upgrade->title(), "Version 0.0.0 is available. Click to upgrade.");
    EXPECT_TRUE(view->upgradeRow.lock()->isHidden());
    EXPECT_EQ(view->upgradeRow.lock()->mergedRanges(), (std::vector{appkit::Range{0, 2}}));
    ASSERT_NE(upgrade->layer(), nullptr);
    EXPECT_EQ(upgrade->layer()->backgroundColor,
              appkit::Color::systemRed().withAlphaComponent(0.125));
    EXPECT_EQ(upgrade->layer()->cornerRadius, 4);
    EXPECT_EQ(view->versionButton.lock()->title(), "v" + appVersion());

    auto latest = store->state().latestVersion;
    latest = Loadable<LatestVersion>::loaded{LatestVersion{"999.0.0"}};
    store->send(Form::titleChanged{"x"}, [](State& s) {
        s.title = "x";
        s.latestVersion = Loadable<LatestVersion>::loaded{LatestVersion{"999.0.0"}};
    });
    EXPECT_EQ(upgrade->title(), "Version 999.0.0 is available. Click to upgrade.");
    EXPECT_FALSE(view->upgradeRow.lock()->isHidden());
}

// --- Tags

TEST_F(LessonFormView, TypingATagSendsTheTypedTokenThenAllTokens) {
    load([](State& s) { s.tags = Strings{"news", "sport"}; });
    ASSERT_EQ(stringList(tags().objectValue()), (Strings{"news", "sport"}));
    EXPECT_EQ(tags().completionDelay(), 0.25);
    EXPECT_FALSE(tags().isAutomaticTextCompletionEnabled());

    tags().userType("p");
    store->receive(Form::tagsQueryChanged{"p"});
    store->receive(Form::tagsChanged{{"news", "sport", "p"}},
                   [](State& s) { s.tags = Strings{"news", "sport", "p"}; });
    EXPECT_EQ(doubles.tags.queries(), Strings{"p"});
}

TEST_F(LessonFormView, CompletionsAreTheResultsOfAQueryThatTheTextExtends) {
    load();
    store->send(Form::_tagsLoaded{"ne", {"news", "netflix", "other"}}, [](State& s) {
        s.tagsQuery = "ne";
        s.tagsResults = Strings{"news", "netflix", "other"};
    });
    struct Case {
        std::string substring;
        std::optional<Strings> completions;
    };
    for (const Case& c : {Case{"ne", Strings{"news", "netflix", "other"}},
                          Case{"new", Strings{"news", "netflix", "other"}}, Case{"n", std::nullopt},
                          Case{"xne", std::nullopt}}) {
        long selected = 0;
        EXPECT_EQ(view->tokenFieldCompletionsForSubstring(tags(), c.substring, 0, &selected),
                  c.completions)
            << c.substring;
        EXPECT_EQ(selected, -1) << c.substring;
    }

    // What the field offers while the user types, after its delay.
    tags().userType("net");
    for (const char* typed : {"n", "ne", "net"}) {
        store->receive(Form::tagsQueryChanged{typed});
        store->receive(Form::tagsChanged{{typed}}, [typed](State& s) { s.tags = Strings{typed}; });
    }
    EXPECT_EQ(tags().userWaitsForCompletions(), (Strings{"news", "netflix", "other"}));
    EXPECT_EQ(tags().selectedCompletionIndex(), -1);
}

TEST_F(LessonFormView, AnEmptyQueryCompletesEverySubstring) {
    load();
    store->send(Form::_tagsLoaded{"", {"a"}}, [](State& s) { s.tagsResults = Strings{"a"}; });
    EXPECT_EQ(view->tokenFieldCompletionsForSubstring(tags(), "zz", 0, nullptr), Strings{"a"});
}

// --- The course field

TEST_F(LessonFormView, EditingTheCourseSendsItsBeginningTextThenOpensTheList) {
    load([](State& s) { s.courses = std::vector<Course>{{4, "Zeitung"}, {5, "Reisen"}}; });
    ASSERT_EQ(course().stringValue(), "Quick Imports");
    selectAll(course());
    course().userType("R");
    store->receive(Form::courseEditingBegan{"Quick Imports"},
                   [](State& s) { s.courseTextState = CourseText::editing{"Quick Imports"}; });
    EXPECT_TRUE(course().isPopUpListOpen());
    store->receive(Form::courseTextChanged{"R"}, [](State& s) {
        s.courseTextState = CourseText::editing{"R"};
        s.course = Course{std::nullopt, "R"};
    });
    store->receive(reported(Delegate::courseQueryChanged{"R"}));
    store->receive(reported(Delegate::preferencesChanged{"R", std::nullopt, Level::beginner1}));
    EXPECT_EQ(course().stringValue(), "R");

    course().userEndEditing();
    store->receive(Form::courseEditingEnded{},
                   [](State& s) { s.courseTextState = CourseText::displaying{"R"}; });

    // Picking from the list sends the index.
    course().userPickItem(1);
    store->receive(Form::courseSelected{1}, [](State& s) {
        s.course = Course{5, "Reisen"};
        s.courseTextState = CourseText::displaying{"Reisen"};
    });
    store->receive(reported(Delegate::courseQueryChanged{""}));
    store->receive(reported(Delegate::preferencesChanged{"Reisen", 5, Level::beginner1}));
    EXPECT_EQ(course().indexOfSelectedItem(), 1);
}

// --- Buttons

TEST_F(LessonFormView, TheCheckBoxSendsWhetherItIsOn) {
    load();
    const auto box = view->openAfterImportButton.lock();
    ASSERT_EQ(box->state(), appkit::ControlState::on);
    box->setAllowsMixedState(true);
    // on, then mixed, off and on again.
    for (const bool sent : {false, false, true}) {
        ASSERT_TRUE(box->userClick());
        store->receive(Form::autoOpenLessonToggled{sent});
        store->receive(reported(Delegate::autoOpenLessonChanged{sent}));
    }
}

TEST_F(LessonFormView, TheButtonsSendTheirActions) {
    load();
    view->logOutButton.lock()->userClick();
    store->receive(Form::logOutButtonTapped{});
    store->receive(reported(Delegate::logOutRequested{}));
    view->importButton.lock()->performClick(nullptr);  // disabled without a title
    view->versionButton.lock()->userClick();
    store->receive(Form::versionButtonTapped{});
    view->upgradeButton.lock()->performClick(nullptr);  // its row is hidden
    store->receive(Form::upgradeButtonTapped{});
    EXPECT_EQ(doubles.safari.opened().size(), 2u);
}

}  // namespace
}  // namespace zavro
