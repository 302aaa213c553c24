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
// A named namespace of its own: the file compiles in a batch with the other
// tests of its folder, whose helpers and aliases may have the same names.
namespace import_lesson_view_controller_test {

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

// Wraps a delegate action in the form's own action type, the shape in which the store receives
// what the form reports outwards.
Form::Action reported(Delegate delegate) {
    return Form::delegate{std::move(delegate)};
}

// Holds the form's view, its store and the popover it is shown in. The store is exhaustive: each
// action that a gesture sets off must be taken by a receive, in order, with a closure that makes
// the same change to the state. That is how these tests prove that nothing more was sent, without
// a check of its own.
class LessonFormView : public ::testing::Test {
  protected:
    Doubles doubles;
    std::unique_ptr<TestStore<Form>> store;
    std::shared_ptr<ImportLessonViewController> view;
    // Declared last and so destroyed first, while the view and the store it works with still
    // exist.
    testing::PopoverHost host;

    // Loads the form's scene over a store whose state `seed` prepares; the
    // popover is not open yet.
    void loadClosed(std::function<void(State&)> seed = {}) {
        store = std::make_unique<TestStore<Form>>(
            [seed] {
                State state;
                // Calling an empty std::function throws, so the default seed is skipped.
                if (seed) seed(state);
                return state;
            },
            doubles.prepare());
        // Captured by value in the scene's factory below, so that the controller works on the very
        // store whose actions the test receives.
        auto formStore = store->store();
        view = testing::instantiateScene<ImportLessonViewController>(
            "form", "ImportLessonViewController",
            [formStore] { return std::make_shared<ImportLessonViewController>(formStore); });
        // A failed ASSERT in a helper leaves the helper alone, and the test's body goes on after
        // it. The same holds for showTextRow and selectAll.
        ASSERT_NE(view, nullptr);
        view->loadViewIfNeeded();
        // The form's defaults are the saved level and course already.
        store->receive(Form::viewDidLoad{});
    }

    // Opens the popover on the form, as the user does: the form appears,
    // which resets it and reads the active page (Safari has none here).
    void open() {
        // Showing the view is what sends viewWillAppear. The reset clears the texts and the
        // source, while seeded languages, courses and subtitles are still there afterwards; the
        // tests that seed them through load() rely on that.
        host.show(view);
        store->receive(Form::viewWillAppear{}, [](State& s) { s.resetForm(); });
        store->receive(reported(Delegate::viewWillAppear{}));
    }

    // The form, shown in the open popover.
    void load(std::function<void(State&)> seed = {}) {
        // The seed is in place for the first render, but open() then resets the form. A test that
        // wants to see a seeded title, URL, text or file has to call loadClosed and look before
        // opening.
        loadClosed(std::move(seed));
        open();
    }

    // The controller refers to its controls weakly, and these accessors dereference the result
    // unchecked. They may therefore be called only once loadClosed has loaded the view.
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
        // The source menu holds URL at index 0 and Text at index 1.
        ASSERT_TRUE(source().userSelectItem(1));
        store->receive(Form::sourceSelected{1}, [](State& s) { s.source = ImportSource::text; });
        ASSERT_FALSE(view->textViewRow.lock()->isHidden());
    }
};

// Selects the whole text of a field being edited, as a triple click would.
void selectAll(appkit::TextField& field) {
    // The field has an editor only while it is being edited, so the session must begin before the
    // selection can be set.
    ASSERT_TRUE(field.userBeginEditing());
    // A range counts UTF-16 units, so the length is measured in them; a count of bytes would
    // overshoot on text beyond ASCII.
    field.currentEditor()->setSelectedRange(
        appkit::Range{0, appkit::utf16Length(field.currentEditor()->string())});
}

// --- Loading and the text streams

TEST_F(LessonFormView, LoadingSendsViewDidLoadOnceAndNoTextActionAndEachAppearanceResets) {
    // The first render fills three text controls. If one of them reported that as an edit, its
    // action would arrive in the store with no receive to take it.
    loadClosed([](State& s) {
        s.title = "Der Artikel";
        s.urlContent = "https://www.zeit.de/a";
        s.textContent = "Ein Text";
    });
    // The first render wrote the texts, and the streams skipped them.
    EXPECT_EQ(title().stringValue(), "Der Artikel");
    EXPECT_EQ(urlField().stringValue(), "https://www.zeit.de/a");
    EXPECT_EQ(text().string(), "Ein Text");

    // Opening the popover is the form's appearance: the form starts afresh,
    // and what render writes back sends nothing.
    open();
    // The empty texts are the reset state written back by render, which again must not come back
    // as edits.
    EXPECT_EQ(title().stringValue(), "");
    EXPECT_EQ(urlField().stringValue(), "");
    EXPECT_EQ(text().string(), "");
    // Each opening appears again.
    host.reopen();
    // There is no closure, because the form is already in its reset state and a second reset
    // changes nothing.
    store->receive(Form::viewWillAppear{});
    store->receive(reported(Delegate::viewWillAppear{}));
    store->finish();
}

TEST_F(LessonFormView, AClosedPopoverTakesNoGestureAndClosingEndsTheEditing) {
    load([](State& s) { s.courses = std::vector<Course>{{4, "Zeitung"}}; });
    // With the whole of "Quick Imports" selected, the typed "Z" replaces it instead of being added
    // to it.
    selectAll(course());
    course().userType("Z");
    store->receive(Form::courseEditingBegan{"Quick Imports"},
                   [](State& s) { s.courseTextState = CourseText::editing{"Quick Imports"}; });
    // A typed course is known by its title alone: the id is empty, even where the list holds
    // courses that have one.
    store->receive(Form::courseTextChanged{"Z"}, [](State& s) {
        s.courseTextState = CourseText::editing{"Z"};
        s.course = Course{std::nullopt, "Z"};
    });
    store->receive(reported(Delegate::courseQueryChanged{"Z"}));
    store->receive(reported(Delegate::preferencesChanged{"Z", std::nullopt, Level::beginner1}));

    // Closing the popover ends the course's editing, as a user sees it end.
    host.popover.close();
    // Ending the session turns the state from editing to displaying and keeps the typed text.
    store->receive(Form::courseEditingEnded{},
                   [](State& s) { s.courseTextState = CourseText::displaying{"Z"}; });
    EXPECT_EQ(course().currentEditor(), nullptr);

    // Each gesture returns false when it could not be made. That the title stays empty and
    // finish() finds nothing left over shows that the refused gestures had no effect either.
    EXPECT_FALSE(title().userType("x"));
    EXPECT_FALSE(urlField().userPaste("https://a.de"));
    EXPECT_FALSE(text().userType("x"));
    EXPECT_FALSE(course().userPickItem(0));
    EXPECT_FALSE(level().userSelectItem(2));
    EXPECT_FALSE(tags().userType("news,"));
    EXPECT_FALSE(view->logOutButton.lock()->userClick());
    EXPECT_FALSE(view->versionButton.lock()->userClick());
    EXPECT_EQ(title().stringValue(), "");
    store->finish();
}

TEST_F(LessonFormView, EachTextControlSendsAnEditOnceAndNotItsRepetition) {
    load();
    // Typing goes character by character, so "ab" gives two actions, while a paste further down
    // gives one.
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
    // None of the three repetitions has a receive. An action sent by one of them would still be
    // waiting here.
    store->finish();
}

TEST_F(LessonFormView, TypingBackATitleThatTheRenderReplacedIsSent) {
    load();
    selectAll(title());
    title().userPaste("Mein Titel");
    store->receive(Form::titleChanged{"Mein Titel"}, [](State& s) { s.title = "Mein Titel"; });
    // The page's title replaces it in the field.
    store->send(Form::pagePropertiesReceived{"Seitentitel", "https://a.de"}, [](State& s) {
        // Render writes both values into the fields, and no titleChanged or urlChanged comes back
        // for them.
        s.title = "Seitentitel";
        s.urlContent = "https://a.de";
    });
    ASSERT_EQ(title().stringValue(), "Seitentitel");
    // The user puts the earlier title back: the import must carry it.
    selectAll(title());
    // "Mein Titel" is also the last text that the user's typing sent. A filter that compared with
    // that alone would swallow this edit and leave "Seitentitel" in the state, so what render
    // wrote has to count as the latest text.
    title().userPaste("Mein Titel");
    store->receive(Form::titleChanged{"Mein Titel"}, [](State& s) { s.title = "Mein Titel"; });

    // The same for the URL and the text, which render writes as well.
    urlField().userPaste("https://b.de");
    // Nothing is selected, so the paste lands behind the URL that render had written, and the two
    // are joined.
    store->receive(Form::urlChanged{"https://a.dehttps://b.de"},
                   [](State& s) { s.urlContent = "https://a.dehttps://b.de"; });
    // Sent straight to the store, this stands for a change that does not come from the field.
    // Render then writes the shorter URL, and the same long text can be entered anew.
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
    // Covers the four characters of "zwei", so that the paste restores exactly the text sent
    // before.
    text().setSelectedRange(appkit::Range{0, 4});
    text().userPaste("eins");
    store->receive(Form::textContentChanged{"eins"}, [](State& s) { s.textContent = "eins"; });
}

// --- Render

TEST_F(LessonFormView, RenderLeavesAnEditedControlAloneWhileItsValueIsTheSame) {
    load();
    showTextRow();
    text().userType("xyz");
    // Three keystrokes give three actions, each carrying the whole text so far.
    for (const char* typed : {"x", "xy", "xyz"}) {
        store->receive(Form::textContentChanged{typed},
                       [typed](State& s) { s.textContent = typed; });
    }
    title().userType("abc");
    for (const char* typed : {"a", "ab", "abc"}) {
        store->receive(Form::titleChanged{typed}, [typed](State& s) { s.title = typed; });
    }
    // Carets in the middle; then a change elsewhere renders the form again.
    title().currentEditor()->setSelectedRange(appkit::Range{1, 0});
    // A range of length 0 is a caret. Writing a control's text anew would move it, so a caret
    // still at 1 after the render shows that the text was left alone.
    text().setSelectedRange(appkit::Range{1, 0});
    level().userSelectItem(3);
    // The level has nothing to do with the title or the text, yet its change renders the whole
    // form, those two controls included.
    store->receive(Form::levelSelected{3}, [](State& s) { s.level = Level::intermediate2; });
    store->receive(reported(Delegate::preferencesChanged{"Quick Imports", std::nullopt,
                                                         Level::intermediate2}));
    EXPECT_EQ(title().currentEditor()->selectedRange().location, 1u) << "the title was rewritten";
    EXPECT_EQ(text().selectedRange().location, 1u) << "the text was rewritten";
    EXPECT_EQ(level().indexOfSelectedItem(), 3);

    // A value that differs is written.
    store->send(Form::pagePropertiesReceived{"Neu", "https://n.de"}, [](State& s) {
        // Both values differ from what the fields show, so render writes them, even over a title
        // that the user typed.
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
    // The strays stand for items left from earlier. They would survive a render that merely added
    // its items or that skipped menus whose data had not changed.
    course().addItemWithObjectValue("stray");
    level().addItemWithTitle("stray");
    source().addItemWithTitle("stray");
    language().menu()->addItem(std::make_shared<appkit::MenuItem>("stray"));
    // Kept for its identity: after the render an item with the same title stands at index 0, but
    // it must be another object.
    const auto firstLanguageItem = language().itemAtIndex(0);

    // A change of the title touches none of the menus' data and still has to rebuild all four.
    store->send(Form::titleChanged{"x"}, [](State& s) { s.title = "x"; });
    EXPECT_EQ(course().objectValues(), Strings{"Zeitung"});
    EXPECT_EQ(level().itemTitles(), (Strings{"Beginner 1", "Beginner 2", "Intermediate 1",
                                             "Intermediate 2", "Advanced 1", "Advanced 2"}));
    EXPECT_EQ(source().itemTitles(), (Strings{"URL", "Text"}));
    // Sorted by the name shown, so French comes before German although the state lists "de" first.
    EXPECT_EQ(language().itemTitles(), (Strings{"French", "German"}));
    EXPECT_NE(language().itemAtIndex(0), firstLanguageItem) << "new items on every render";
    EXPECT_EQ(language().itemAtIndex(0)->action(), "");
    EXPECT_EQ(language().itemAtIndex(0)->keyEquivalent(), "");
}

TEST_F(LessonFormView, TheLanguageButtonSelectsOnlyTheSharedLanguage) {
    load([](State& s) {
        // The order in the state is not the order in the menu, so an index counts along the sorted
        // names: English 0, French 1, German 2.
        s.languages = Strings{"de", "en", "fr"};
        s.language = "fr";
    });
    // English, French, German.
    EXPECT_EQ(language().indexOfSelectedItem(), 1);

    // A language without an option: the items, but no selection of render's
    // own (the button falls back to its first item, as AppKit's does).
    auto shared = store->state().language;
    // The variable is a handle on the shared language, so this assignment reaches the store's
    // state outside any action. The title change below brings the render, and its closure has to
    // name the language as well.
    shared = "it";
    store->send(Form::titleChanged{"x"}, [](State& s) {
        s.title = "x";
        s.language = "it";
    });
    EXPECT_EQ(language().itemTitles(), (Strings{"English", "French", "German"}));
    EXPECT_EQ(language().indexOfSelectedItem(), 0);

    shared = "";
    // The title needs another value than before, so that this action changes the state and the
    // form renders with the empty language.
    store->send(Form::titleChanged{"y"}, [](State& s) {
        s.title = "y";
        s.language = "";
    });
    EXPECT_EQ(language().indexOfSelectedItem(), 0);

    // The user's choice goes to the store as its index.
    language().userSelectItem(2);
    // Index 2 is German in the sorted menu, and the report that follows carries its code "de"
    // rather than the index or the name.
    store->receive(Form::languageSelected{2});
    store->receive(reported(Delegate::languageChanged{"de"}));
}

// Two tracks of the lesson language: the button shows the one chosen, and a
// pick of the other chooses that one.
TEST_F(LessonFormView, TheLanguageButtonSelectsTheChosenTrack) {
    load([](State& s) {
        s.languages = Strings{"es", "fr"};
        s.language = "es";
        // Both tracks belong to "es", so the language code alone cannot tell which of them is
        // meant.
        s.subtitles = SubtitleData{{{"es-ES", "https://v/es-ES.vtt"},
                                    {"es-MX", "https://v/es-MX.vtt"}},
                                   "Video",
                                   "",
                                   std::nullopt};
    });
    // The tracks take the place of the languages, which is why French is missing. They are sorted
    // by name, so es-MX comes first although the data lists es-ES before it.
    ASSERT_EQ(language().itemTitles(), (Strings{"Spanish (Mexico)", "Spanish (Spain)"}));
    const struct {
        long item;
        const char* key;
    } picks[] = {{1, "es-ES"}, {0, "es-MX"}, {1, "es-ES"}};
    // The picks go from one track to the other and back, so a button that fell back to its first
    // item or kept its old choice would be caught.
    for (const auto& pick : picks) {
        SCOPED_TRACE(pick.key);
        ASSERT_TRUE(language().userSelectItem(pick.item));
        store->receive(Form::languageSelected{static_cast<int>(pick.item)}, [&](State& s) {
            // The lesson language stays "es" and no languageChanged is reported. A pick changes
            // just the chosen track and the address of its content.
            s.subtitleTrack = pick.key;
            s.subtitlesContent = "https://v/" + std::string(pick.key) + ".vtt";
        });
        EXPECT_EQ(language().indexOfSelectedItem(), pick.item);
    }
}

TEST_F(LessonFormView, TheSourceDecidesThePlaceholderAndTheRowsShown) {
    load([](State& s) {
        // A subtitle track gives the source menu a third item, at index 2.
        s.subtitles = SubtitleData{{{"es", "https://v/es.vtt"}}, "Video", "", std::nullopt};
    });
    struct Case {
        long index;
        ImportSource source;
        bool textRow, urlRow;
    };
    // The open form starts on the URL source. That case comes last, so that each pick is a real
    // change of the state.
    for (const Case& c : {Case{2, ImportSource::subtitles, false, false},
                          Case{1, ImportSource::text, true, false},
                          Case{0, ImportSource::url, false, true}}) {
        source().userSelectItem(c.index);
        store->receive(Form::sourceSelected{static_cast<int>(c.index)},
                       [&](State& s) { s.source = c.source; });
        EXPECT_EQ(source().titleOfSelectedItem(), ImportSource(c.source).title());
        EXPECT_EQ(view->textViewRow.lock()->isHidden(), !c.textRow) << c.index;
        EXPECT_EQ(view->urlTextFieldRow.lock()->isHidden(), !c.urlRow) << c.index;
        // Checked in every round, since none of the three sources may show the file's row.
        EXPECT_TRUE(view->fileChooserRow.lock()->isHidden()) << c.index;

        const auto& placeholder = title().placeholderAttributedString();
        if (c.source == ImportSource::subtitles) {
            // With subtitles the placeholder is a hint in red. Attributed strings are compared
            // with their attributes, so the right words in the wrong colour fail too.
            appkit::TextAttributes red;
            red.foregroundColor = appkit::Color::systemRed();
            EXPECT_EQ(placeholder, appkit::AttributedString(
                                       "Play video first to add title. Or type here.", red));
        } else {
            EXPECT_EQ(placeholder, appkit::AttributedString("lesson title"));
        }
    }
}

// The form never offers the file source: only a state that holds it shows
// the file's row, as the render before the first appearance does here.
TEST_F(LessonFormView, AFileSourceShowsOnlyTheFileRow) {
    // The view is loaded without being opened, because the reset at the appearance would take the
    // file source away again.
    loadClosed([](State& s) {
        s.source = ImportSource::file;
        s.fileContent = "file:///tmp/a.md";
    });
    EXPECT_TRUE(view->textViewRow.lock()->isHidden());
    EXPECT_TRUE(view->urlTextFieldRow.lock()->isHidden());
    EXPECT_FALSE(view->fileChooserRow.lock()->isHidden());
    // The state holds the file as text, while the control holds the URL read from it.
    EXPECT_EQ(path().url(), url("file:///tmp/a.md"));
    EXPECT_EQ(path().allowedTypes(), (Strings{"md", "txt", "htm", "html", "epub", "pdf", "docx"}));
}

TEST_F(LessonFormView, ThePathControlFollowsTheFileAndIsClearedWithoutOne) {
    loadClosed([](State& s) {
        s.source = ImportSource::file;
        s.fileContent = "file:///tmp/a.md";
    });
    ASSERT_EQ(path().url(), url("file:///tmp/a.md"));
    // The appearance resets the form: no file, and the file's row hidden.
    open();
    // The reset empties the file's text, and render must pass that on; otherwise the control would
    // go on showing the file chosen before.
    EXPECT_EQ(path().url(), std::nullopt);
    // Refused because the control sits in a hidden row. The steps below therefore set the URL and
    // fire the action directly instead of making the gesture.
    EXPECT_FALSE(path().userChooseFile(url("file:///tmp/b.txt")));

    // The control's action goes to the store as its URL text; without a URL
    // it sends nothing.
    path().setURL(url("file:///tmp/b.txt"));
    path().sendAction();
    store->receive(Form::filePathChanged{"file:///tmp/b.txt"},
                   [](State& s) { s.fileContent = "file:///tmp/b.txt"; });
    // Without a URL the action sends nothing, so no receive follows.
    path().setURL(std::nullopt);
    path().sendAction();
    store->send(Form::filePathChanged{"file:///tmp/c.md"},
                [](State& s) { s.fileContent = "file:///tmp/c.md"; });
    EXPECT_EQ(path().url(), url("file:///tmp/c.md"));
    // Text that is no URL stays in the state as it is, and the control is cleared rather than left
    // on the file before it.
    store->send(Form::filePathChanged{"::no url"}, [](State& s) { s.fileContent = "::no url"; });
    EXPECT_EQ(path().url(), std::nullopt);
}

TEST_F(LessonFormView, TheUpgradeRowAnnouncesThePublishedVersion) {
    load();
    const auto upgrade = view->upgradeButton.lock();
    // With no version loaded the title reads 0.0.0; the row is hidden at that time, so the user
    // does not see it.
    EXPECT_EQ(upgrade->title(), "Version 0.0.0 is available. Click to upgrade.");
    EXPECT_TRUE(view->upgradeRow.lock()->isHidden());
    // The range has location 0 and length 2: the button's cell spans the row's first two columns.
    EXPECT_EQ(view->upgradeRow.lock()->mergedRanges(), (std::vector{appkit::Range{0, 2}}));
    ASSERT_NE(upgrade->layer(), nullptr);
    EXPECT_EQ(upgrade->layer()->backgroundColor,
              appkit::Color::systemRed().withAlphaComponent(0.125));
    EXPECT_EQ(upgrade->layer()->cornerRadius, 4);
    EXPECT_EQ(view->versionButton.lock()->title(), "v" + appVersion());

    auto latest = store->state().latestVersion;
    // Written through the shared handle, outside any action, like the language in the tests above.
    // The version is so high that it stays above the app's own as that grows.
    latest = Loadable<LatestVersion>::loaded{LatestVersion{"999.0.0"}};
    // The change of title makes the form render, and the closure also states the version that was
    // already written.
    store->send(Form::titleChanged{"x"}, [](State& s) {
        s.title = "x";
        s.latestVersion = Loadable<LatestVersion>::loaded{LatestVersion{"999.0.0"}};
    });
    EXPECT_EQ(upgrade->title(), "Version 999.0.0 is available. Click to upgrade.");
    EXPECT_FALSE(view->upgradeRow.lock()->isHidden());
}

// --- Tags

TEST_F(LessonFormView, TypingATagSendsTheTypedTokenThenAllTokens) {
    load();
    // Puts two tags in place through the state; render turns them into the field's tokens.
    store->send(Form::tagsChanged{{"news", "sport"}},
                [](State& s) { s.tags = Strings{"news", "sport"}; });
    ASSERT_EQ(stringList(tags().objectValue()), (Strings{"news", "sport"}));
    EXPECT_EQ(tags().completionDelay(), 0.25);
    EXPECT_FALSE(tags().isAutomaticTextCompletionEnabled());

    tags().userType("p");
    // The query carries just the token being typed and comes first. The list that follows holds
    // every token, with the unfinished "p" already counted as one.
    store->receive(Form::tagsQueryChanged{"p"});
    store->receive(Form::tagsChanged{{"news", "sport", "p"}},
                   [](State& s) { s.tags = Strings{"news", "sport", "p"}; });
    // One keystroke led to one lookup, and the finished tags were not part of it.
    EXPECT_EQ(doubles.tags.queries(), Strings{"p"});
}

TEST_F(LessonFormView, CompletionsAreTheResultsOfAQueryThatTheTextExtends) {
    load();
    // Puts the results of a query into the state directly, without a lookup. The completions are
    // judged against this query.
    store->send(Form::_tagsLoaded{"ne", {"news", "netflix", "other"}}, [](State& s) {
        s.tagsQuery = "ne";
        s.tagsResults = Strings{"news", "netflix", "other"};
    });
    struct Case {
        std::string substring;
        // nullopt means that the method has no answer for this substring, which is not the same as
        // an empty list.
        std::optional<Strings> completions;
    };
    // Compared character by character: "n" + "e" + U+0301 is "né", which
    // does not start with "ne".
    for (const Case& c : {Case{"ne", Strings{"news", "netflix", "other"}},
                          Case{"new", Strings{"news", "netflix", "other"}}, Case{"n", std::nullopt},
                          Case{"xne", std::nullopt}, Case{"ne\xCC\x81", std::nullopt}}) {
        // Starts at 0 so that the -1 expected below must have been written by the method, also
        // when it has no completions to give.
        long selected = 0;
        EXPECT_EQ(view->tokenFieldCompletionsForSubstring(tags(), c.substring, 0, &selected),
                  c.completions)
            << c.substring;
        EXPECT_EQ(selected, -1) << c.substring;
    }

    // What the field offers while the user types, after its delay.
    tags().userType("net");
    for (const char* typed : {"n", "ne", "net"}) {
        // No new results are loaded between the keystrokes, so the state still holds those for
        // "ne".
        store->receive(Form::tagsQueryChanged{typed});
        store->receive(Form::tagsChanged{{typed}}, [typed](State& s) { s.tags = Strings{typed}; });
    }
    // "net" extends the query "ne", so the loaded results are offered as they are. They are not
    // filtered by the text, and "other" is still among them.
    EXPECT_EQ(tags().userWaitsForCompletions(), (Strings{"news", "netflix", "other"}));
    EXPECT_EQ(tags().selectedCompletionIndex(), -1);
}

TEST_F(LessonFormView, CompletionsCompareCanonicallyEquivalentCharacters) {
    load();
    const std::string composed = "\xC3\xA9";     // é, U+00E9
    const std::string decomposed = "e\xCC\x81";  // e + U+0301
    struct Case {
        std::string query;
        std::string substring;
        bool completes;
    };
    // The decomposed é begins with the byte of "e" but is one character, so it does not extend the
    // query "e". Composed and decomposed forms of é are equal, so each one extends the other.
    for (const Case& c : {Case{"e", decomposed, false}, Case{"e", decomposed + "t", false},
                          Case{composed, decomposed + "t", true}, Case{decomposed, composed, true},
                          Case{"e", "et", true}}) {
        store->send(Form::_tagsLoaded{c.query, {"\xC3\xA9t\xC3\xA9"}}, [&](State& s) {
            s.tagsQuery = c.query;
            s.tagsResults = Strings{"\xC3\xA9t\xC3\xA9"};
        });
        // No place is given for the selected index, so the method must check the pointer before it
        // writes through it.
        const auto completions = view->tokenFieldCompletionsForSubstring(tags(), c.substring, 0, nullptr);
        EXPECT_EQ(completions.has_value(), c.completes) << c.query << " | " << c.substring;
    }
}

TEST_F(LessonFormView, AnEmptyQueryCompletesEverySubstring) {
    load();
    // The closure leaves tagsQuery out because it is empty already. Every text starts with the
    // empty query, so even "zz" gets the results.
    store->send(Form::_tagsLoaded{"", {"a"}}, [](State& s) { s.tagsResults = Strings{"a"}; });
    EXPECT_EQ(view->tokenFieldCompletionsForSubstring(tags(), "zz", 0, nullptr), Strings{"a"});
}

// --- The course field

TEST_F(LessonFormView, EditingTheCourseSendsItsBeginningTextThenOpensTheList) {
    load([](State& s) { s.courses = std::vector<Course>{{4, "Zeitung"}, {5, "Reisen"}}; });
    ASSERT_EQ(course().stringValue(), "Quick Imports");
    selectAll(course());
    course().userType("R");
    // The beginning carries the text from before the keystroke, although the "R" is already in the
    // field when the action is received.
    store->receive(Form::courseEditingBegan{"Quick Imports"},
                   [](State& s) { s.courseTextState = CourseText::editing{"Quick Imports"}; });
    EXPECT_TRUE(course().isPopUpListOpen());
    // The typed text replaces the chosen course by one without an id. It is reported twice, as a
    // query for the list and as a preference to save.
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
    // The index becomes the listed course with its id 5, and the field goes straight to
    // displaying, with no editing in between.
    store->receive(Form::courseSelected{1}, [](State& s) {
        s.course = Course{5, "Reisen"};
        s.courseTextState = CourseText::displaying{"Reisen"};
    });
    // Typing reports its text as the query, but a pick reports an empty one, so the chosen title
    // does not narrow the list.
    store->receive(reported(Delegate::courseQueryChanged{""}));
    store->receive(reported(Delegate::preferencesChanged{"Reisen", 5, Level::beginner1}));
    EXPECT_EQ(course().indexOfSelectedItem(), 1);
}

TEST_F(LessonFormView, MovingFromTheCourseToAnotherControlEndsTheCourseEditingOnce) {
    load([](State& s) { s.courses = std::vector<Course>{{4, "Zeitung"}}; });
    // Types one letter over the whole text and receives the four actions it causes. `before` is
    // the text that the field showed when the editing began.
    const auto typeCourse = [&](const char* typed, const char* before) {
        selectAll(course());
        course().userType(typed);
        store->receive(Form::courseEditingBegan{before}, [&](State& s) {
            s.courseTextState = CourseText::editing{before};
        });
        store->receive(Form::courseTextChanged{typed}, [&](State& s) {
            s.courseTextState = CourseText::editing{typed};
            s.course = Course{std::nullopt, typed};
        });
        store->receive(reported(Delegate::courseQueryChanged{typed}));
        store->receive(reported(Delegate::preferencesChanged{typed, std::nullopt, Level::beginner1}));
    };

    // To the title: the course's session ends before the title's first edit.
    typeCourse("R", "Quick Imports");
    title().userType("T");
    // The order matters: the course's session has to be over before the first edit of the title
    // reaches the store.
    store->receive(Form::courseEditingEnded{},
                   [](State& s) { s.courseTextState = CourseText::displaying{"R"}; });
    store->receive(Form::titleChanged{"T"}, [](State& s) { s.title = "T"; });
    EXPECT_EQ(course().currentEditor(), nullptr);
    // Ends the title's session too, so that the second round enters the course field from no other
    // one.
    title().userEndEditing();

    // To a button: the session ends before the button's action.
    typeCourse("S", "R");
    // The second round began on "R", the text that the first one left. A click on a button must
    // end the session just as typing elsewhere does.
    ASSERT_TRUE(view->versionButton.lock()->userClick());
    store->receive(Form::courseEditingEnded{},
                   [](State& s) { s.courseTextState = CourseText::displaying{"S"}; });
    store->receive(Form::versionButtonTapped{});
    // A second courseEditingEnded, from either way of leaving the field, would be left over here.
    store->finish();
}

// --- Buttons

TEST_F(LessonFormView, TheCheckBoxSendsWhetherItIsOn) {
    load();
    const auto box = view->openAfterImportButton.lock();
    ASSERT_EQ(box->state(), appkit::ControlState::on);
    // Adds a third state to the cycle of clicks, in which a box that is mixed must not be taken
    // for one that is on.
    box->setAllowsMixedState(true);
    // on, then mixed, off and on again.
    for (const bool sent : {false, false, true}) {
        // The first false comes from the mixed state and the second from off; only on is sent as
        // true.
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
    // No receive follows: a click on the disabled button must send nothing.
    view->importButton.lock()->performClick(nullptr);  // disabled without a title
    view->versionButton.lock()->userClick();
    store->receive(Form::versionButtonTapped{});
    // A programmatic click, since a user cannot click a button in a hidden row.
    view->upgradeButton.lock()->performClick(nullptr);  // its row is hidden
    store->receive(Form::upgradeButtonTapped{});
    // The count covers all the clicks above, so a page opened by the log-out button or by the
    // disabled import button would raise it.
    EXPECT_EQ(doubles.safari.opened().size(), 2u);
}

}  // namespace import_lesson_view_controller_test
}  // namespace zavro
