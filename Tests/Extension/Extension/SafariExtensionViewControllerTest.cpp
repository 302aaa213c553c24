// The popover's root controller: the tab it shows for the session and the
// import flow, the cross-fade, what it tells the root feature, and closing
// the popover from a tab.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Extension/Source/Extension/PopoverPicture.hpp"
#include "Extension/Source/Extension/SafariExtensionViewController.hpp"
#include "Platform/AppKit/Runtime.hpp"
#include "Platform/AppKit/View.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Security/InMemoryKeychain.hpp"
#include "Platform/Store/Shared.hpp"
#include "Tests/Extension/Extension/ShellFixture.hpp"
#include "Tests/Support/TemporaryBundle.hpp"

namespace zavro {
// A named namespace of its own: the file compiles in a batch with the other
// tests of its folder, whose helpers and aliases may have the same names.
namespace safari_extension_view_controller_test {

namespace appkit = platform::appkit;
namespace safari = platform::safari;
using ::testing::ElementsAre;

// The popover controller, recording what it sends to the root store.
class RecordingPopover : public SafariExtensionViewController {
  public:
    // Static because the storyboard creates the controller and the test has no instance to hand a
    // list to. It also outlives a single test, so a test that compares the list clears it first.
    static std::vector<std::string>& sent() {
        static std::vector<std::string> all;
        return all;
    }

  protected:
    // Only two kinds of action are recorded; the others pass through unnoticed. The base class is
    // called in each case, so the popover behaves as it does without the recording.
    void send(AppFeature::Action action) override {
        if (std::holds_alternative<AppFeature::appDidLoad>(action)) sent().push_back("appDidLoad");
        if (std::holds_alternative<AppFeature::checkLatestVersionRequested>(action)) {
            sent().push_back("checkLatestVersionRequested");
        }
        // Comes last because the action is moved from here and could not be examined afterwards.
        SafariExtensionViewController::send(std::move(action));
    }
};

class Popover : public test::ShellFixture {
  protected:
    Popover() {
        // Registered under the name that the storyboard uses, so loading it creates the recording
        // subclass. This has to happen before the first click, which is what builds the popover.
        appkit::registerClass<RecordingPopover>("SafariExtensionViewController");
    }

    // The same click opens a closed popover and closes an open one, so tests count their clicks.
    void clickToolbarButton() { finish(safari.clickToolbarItem(window)); }

    static std::shared_ptr<SafariExtensionViewController> popover() {
        return SafariExtensionViewController::shared();
    }
    static long shownTab() { return popover()->tabView()->indexOfSelectedTabViewItem(); }

    // Asks for an import of a text lesson, as the form's import button does
    // (the flow imports into the language of the form).
    static void requestImport() {
        platform::store::Shared<std::string> language{
            platform::store::UserDefaultsStorage{"appLanguage"}, ""};
        language = "es";
        LessonImport lesson(ImportSource::text, "Hola", "", "", "es", std::nullopt, "Hola",
                            std::nullopt, LessonImport::Course{std::nullopt, "Quick Imports"});
        store().send(AppFeature::importRoot{
            ImportRootFeature::flow{ImportFlowFeature::importRequested{std::move(lesson)}}});
        // Runs the work that is ready, after which the import is in progress. It stays so until
        // the test moves the clock on by `importDuration`.
        settle();
    }
    static void sendFlow(ImportFlowFeature::Action action) {
        store().send(AppFeature::importRoot{ImportRootFeature::flow{std::move(action)}});
        settle();
    }

    // Initialised before the constructor's body runs, so the window exists before any test clicks
    // in it.
    safari::Window window = safari.openWindow();
};

TEST_F(Popover, IsBuiltOnceFromTheStoryboardWithItsTitleAndSize) {
    clickToolbarButton();
    const auto shown = popover();
    EXPECT_EQ(safari.popoverController(), shown);
    EXPECT_EQ(shown->title(), "Import Lesson");
    EXPECT_EQ(shown->preferredContentSize(), (appkit::Size{320, 240}));
    EXPECT_EQ(shown->tabView()->delegate(), shown);
    // The picture lists the content of the selected tab only, which is the login tab as nobody is
    // signed in.
    EXPECT_EQ(popoverPicture(*shown),
              "Popover \"Import Lesson\" 320x240 open\n"
              "TabView tab 0 \"Login\"\n"
              "  Label \"Sign in to Zavro in Safari to import lessons.\"\n"
              "  Button \"Log In\"\n");
}

// The import runs from start to success without a session. The flow's own state is checked at each
// stage, so an unchanged tab cannot be explained by a flow that never moved.
TEST_F(Popover, SignedOutItShowsTheLoginTabWhateverTheFlow) {
    clickToolbarButton();
    EXPECT_EQ(shownTab(), SafariExtensionViewController::login);
    // The flow moves on...
    requestImport();
    EXPECT_TRUE(store().state().importRoot.flow.importedLessonURL->isLoading());
    EXPECT_EQ(shownTab(), SafariExtensionViewController::login);
    // The clock is the fixture's own, so the import completes without any real waiting.
    clock.advance(importDuration);
    settle();
    EXPECT_TRUE(store().state().importRoot.flow.importedLessonURL->isLoaded());
    // ...while the login tab stays.
    EXPECT_EQ(shownTab(), SafariExtensionViewController::login);
}

TEST_F(Popover, AStoredTokenShowsTheFormOnceTheRootFeatureHasLoadedIt) {
    platform::store::Shared<std::string> storedToken{platform::store::KeychainStorage{"appToken"}};
    // Stored before the click, because the first opening is what makes the root feature load the
    // session.
    storedToken = "stored-token";
    clickToolbarButton();
    EXPECT_EQ(shownTab(), SafariExtensionViewController::lessonForm);
}

// A keychain that did not answer the read of an opening is asked once more at
// the next opening, which signs the user in when it holds the token; once it
// answered, no opening asks again.
TEST_F(Popover, TheOpeningAfterAnUnansweredReadLoadsTheSessionAgain) {
    // The keychain behind the shared storage is fetched from the current dependencies, so that the
    // test can switch it off and count its reads. The cast gives null if another kind is
    // installed, which the assertion below turns into a plain failure.
    const auto keychain = std::dynamic_pointer_cast<platform::security::InMemoryKeychain>(
        platform::store::DependencyValues::current()
            .get<platform::store::SharedRegistryKey>()
            ->keychain());
    ASSERT_TRUE(keychain);
    // Written while the keychain still answers; the token is then there all along and only reading
    // it fails.
    ASSERT_TRUE(keychain->write("appToken", "stored-token"));
    keychain->setUnavailable(true);
    const auto open = [&] {
        clickToolbarButton();
        settle();
        EXPECT_TRUE(safari.isPopoverShown());
    };
    // Does the same click as `open`, so the two must alternate. The check in `open` notices if
    // they get out of step.
    const auto close = [&] {
        clickToolbarButton();
        settle();
    };

    open();
    EXPECT_EQ(shownTab(), SafariExtensionViewController::login);
    // The count goes 1, 2, 3, 3: one read for each of the two unanswered openings, one for the
    // opening that gets the token, and none for the fourth.
    EXPECT_EQ(keychain->readCount(), 1);
    close();
    open();
    EXPECT_EQ(shownTab(), SafariExtensionViewController::login) << "still no answer";
    EXPECT_EQ(keychain->readCount(), 2);

    keychain->setUnavailable(false);
    EXPECT_EQ(keychain->readCount(), 2) << "not asked while it shows";
    close();
    open();
    EXPECT_EQ(shownTab(), SafariExtensionViewController::lessonForm);
    EXPECT_EQ(keychain->readCount(), 3);
    close();
    open();
    EXPECT_EQ(keychain->readCount(), 3);
}

TEST_F(Popover, TheImportStatesChooseTheTabsWithACrossFadeEachTime) {
    // Needed before the popover opens, since without a session the login tab would stay whatever
    // the import does.
    signIn();
    clickToolbarButton();
    ASSERT_EQ(shownTab(), SafariExtensionViewController::lessonForm);
    const auto tabs = popover()->tabView();
    // Raw pointers are enough, as they only serve to tell which tab's view a fade belongs to.
    const auto viewOf = [&](long index) { return tabs->tabViewItemAtIndex(index)->view().get(); };

    // Started once the form is showing, so that the records hold just the three tab changes made
    // below.
    appkit::AnimationCapture fades;
    std::vector<long> shown;
    requestImport();
    shown.push_back(shownTab());
    clock.advance(importDuration);
    settle();
    shown.push_back(shownTab());
    sendFlow(ImportFlowFeature::importAnotherButtonTapped{});
    shown.push_back(shownTab());
    EXPECT_THAT(shown, ElementsAre(SafariExtensionViewController::importing,
                                   SafariExtensionViewController::importSuccessful,
                                   SafariExtensionViewController::lessonForm));

    // Each change fades the outgoing tab out and the incoming one in.
    struct Fade {
        const appkit::View* view;
        double from;
        double to;
        bool operator==(const Fade&) const = default;
    };
    std::vector<Fade> recorded;
    for (const auto& record : fades.records()) {
        // Key and duration are the same for all records and are checked here, which leaves only
        // the view and the two end values to compare.
        EXPECT_EQ(record.key, "alphaValue");
        EXPECT_EQ(record.duration, appkit::AnimationContext::defaultDuration);
        recorded.push_back({record.view, record.from, record.to});
    }
    // Two records for each change, the outgoing view first. The tabs go from 1 (form) to 2
    // (importing), 3 (successful) and back to 1, which makes six fades.
    EXPECT_THAT(recorded, ElementsAre(Fade{viewOf(1), 1, 0}, Fade{viewOf(2), 0, 1},
                                      Fade{viewOf(2), 1, 0}, Fade{viewOf(3), 0, 1},
                                      Fade{viewOf(3), 1, 0}, Fade{viewOf(1), 0, 1}));
    // The form was faded out to 0 at the start and has to end fully visible now that it is shown
    // again.
    EXPECT_EQ(tabs->tabViewItemAtIndex(1)->view()->alphaValue(), 1);
    EXPECT_TRUE(tabs->tabViewItemAtIndex(1)->view()->wantsLayer());

    // A failed import shows the failure tab.
    requestImport();
    // The failure is sent as the flow's own result, so the clock need not move for the import to
    // end.
    sendFlow(ImportFlowFeature::_lessonImported{LessonImportError::custom("The service is away")});
    EXPECT_EQ(shownTab(), SafariExtensionViewController::importFailed);
}

// Logging out must win over the flow: the import remains finished, yet the popover goes back to
// the login tab.
TEST_F(Popover, LoggingOutOnTheSuccessTabShowsTheLoginTab) {
    signIn();
    clickToolbarButton();
    requestImport();
    clock.advance(importDuration);
    settle();
    ASSERT_EQ(shownTab(), SafariExtensionViewController::importSuccessful);
    // Sent as the form's delegate action although the success tab is showing, since the root
    // feature handles the request wherever the popover stands.
    store().send(AppFeature::importRoot{ImportRootFeature::form{
        ImportLessonFeature::delegate{ImportLessonFeature::Delegate::logOutRequested{}}}});
    settle();
    EXPECT_EQ(shownTab(), SafariExtensionViewController::login);
}

TEST_F(Popover, ASecondOpeningTellsTheRootFeatureOnlyThatItAppears) {
    // Both lists are static and may hold entries from earlier tests, so they are emptied before
    // the first opening.
    RecordingPopover::sent().clear();
    test::StandInController::appearances().clear();
    clickToolbarButton();
    EXPECT_TRUE(safari.isPopoverShown());
    clickToolbarButton();  // closes it
    EXPECT_FALSE(safari.isPopoverShown());
    // A token stored meanwhile: a second appDidLoad would sign in with it.
    platform::store::Shared<std::string> storedToken{platform::store::KeychainStorage{"appToken"}};
    storedToken = "stored-token";
    clickToolbarButton();
    settle();
    // The first opening sends both actions, while the second sends only the version check.
    EXPECT_THAT(RecordingPopover::sent(),
                ElementsAre("appDidLoad", "checkLatestVersionRequested", "checkLatestVersionRequested"));
    // The token was stored after the first opening had its answer from the keychain, so staying on
    // the login tab shows that the session was not loaded again.
    EXPECT_EQ(shownTab(), SafariExtensionViewController::login);
    // The shown tab appears with the popover each time.
    EXPECT_THAT(test::StandInController::appearances(),
                ElementsAre("LoginViewController", "LoginViewController"));
}

TEST_F(Popover, ATabsControllerClosesThePopoverThroughTheResponderChain) {
    signIn();
    clickToolbarButton();
    // The controller of the selected tab, here the form. It is handed over alone, so the request
    // has to find its own way up to the popover.
    const auto form = popover()->tabView()->selectedTabViewItem()->viewController();
    ASSERT_TRUE(safari.isPopoverShown());
    dismissExtensionPopover(*form);
    EXPECT_FALSE(safari.isPopoverShown());
    EXPECT_EQ(safari.popoverDismissals(), 1);

    // A responder outside the popover reaches nobody who answers.
    auto stray = std::make_shared<appkit::ViewController>();
    dismissExtensionPopover(*stray);
    // Still 1: the stray controller belongs to no popover, so its request ends without an effect.
    EXPECT_EQ(safari.popoverDismissals(), 1);
}

// A faulty storyboard stops the extension when the popover is built.
class FaultyStoryboard : public test::ShellFixture {
  protected:
    // Puts the given storyboard into a temporary main bundle and expects the building of the
    // popover to end the process with `message`.
    void expectDeath(const std::string& storyboard, const char* message) {
        // In this style GoogleTest starts the test program afresh for the dying statement, which
        // is more reliable than a bare fork when other threads may be running.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        test::TemporaryBundle bundle;
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete on disk before the storyboard is read.
        std::ofstream(bundle.path() / "ExtensionViewControllers.storyboard") << storyboard;
        const platform::foundation::ScopedMainBundle scoped(bundle.path());
        // Runs in the child process, so the shared controller is not built in the test's own
        // process. `message` is a regular expression that is searched for in the child's stderr.
        EXPECT_DEATH(SafariExtensionViewController::shared(), message);
    }
};

TEST_F(FaultyStoryboard, WithoutAnInitialController) {
    // The scene itself is valid; only the "initialController" entry that would select it is
    // absent.
    expectDeath(R"({"scenes": [{"id": "popover", "class": "SafariExtensionViewController"}]})",
                "Fatal error: The storyboard ExtensionViewControllers has no initial controller");
}

TEST_F(FaultyStoryboard, WithAnInitialControllerOfAnotherClass) {
    // The identifier leads to a scene, but the scene's class is another one. The message names
    // both the class found and the class wanted.
    expectDeath(R"({"initialController": "popover",
                    "scenes": [{"id": "popover", "class": "LoginViewController"}]})",
                "Fatal error: The initial controller of the storyboard ExtensionViewControllers "
                "is a LoginViewController, not a SafariExtensionViewController");
}

TEST_F(FaultyStoryboard, WithTheTabViewOutletUnconnected) {
    // A tab view is present, even with an id, but no "outlets" entry refers to it: being in the
    // view tree does not connect it.
    expectDeath(R"({"initialController": "popover",
                    "scenes": [{"id": "popover", "class": "SafariExtensionViewController",
                                "view": {"class": "NSView",
                                         "subviews": [{"class": "NSTabView", "id": "tabs"}]}}]})",
                "Fatal error: The outlet tabView of SafariExtensionViewController is not "
                "connected in the storyboard ExtensionViewControllers");
}

TEST_F(FaultyStoryboard, WithTooFewTabs) {
    // Here the outlet is connected, but the tab view lists no tabs, so the check already stops at
    // index 0.
    expectDeath(R"({"initialController": "popover",
                    "scenes": [{"id": "popover", "class": "SafariExtensionViewController",
                                "outlets": {"tabView": "tabs"},
                                "view": {"class": "NSTabView", "id": "tabs"}}]})",
                "Fatal error: The tab view of the storyboard ExtensionViewControllers has no tab 0");
}

}  // namespace safari_extension_view_controller_test
}  // namespace zavro
