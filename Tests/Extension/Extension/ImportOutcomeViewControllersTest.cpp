// The importing, success and failure tabs over the import flow in the
// exhaustive test store.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Extension/Source/Extension/ImportOutcomeViewControllers.hpp"
#include "Extension/Source/Networking/ServiceHosts.hpp"
#include "Platform/AppKit/Window.hpp"
#include "Tests/Extension/Extension/PopoverScenes.hpp"
#include "Tests/Extension/Features/Import/ImportTestSupport.hpp"
#include "Tests/Support/TestStore.hpp"

namespace zavro {
// A named namespace of its own: the file compiles in a batch with the other
// tests of its folder, whose helpers and aliases may have the same names.
namespace import_outcome_view_controllers_test {

namespace appkit = platform::appkit;
using testing::Doubles;
using testing::PopoverHost;
using testing::TestStore;
using testing::url;
using Flow = ImportFlowFeature;
using State = Flow::State;
using URLLoadable = Loadable<platform::foundation::URL>;

// Checks what the popover's outcome tabs do on appearance and on a click, by loading their
// storyboard scenes and showing them in a test popover. The success and failure scenes share one
// test store: a test creates it, builds the scene over it, feeds it an import result and then
// receives the actions that the view sends back. Side effects are read from the doubles for Safari
// and the pasteboard, and from the host's count of close requests. The importing scene and the
// failure title need no store and are tested without the fixture.
const std::string lessonAddress = "https://www.zavro.com/lesson/7/";

class OutcomeView : public ::testing::Test {
  protected:
    // Members are destroyed in reverse order, so the popover goes first, then the store, and last
    // the doubles whose dependencies the store was given.
    Doubles doubles;
    // Null until makeStore runs; scene, succeed and fail dereference it, so each test calls
    // makeStore first.
    std::unique_ptr<TestStore<Flow>> store;
    PopoverHost host;

    void makeStore(bool autoOpen) {
        store = std::make_unique<TestStore<Flow>>(
            [autoOpen] {
                State state;
                state.autoOpenLesson = autoOpen;
                state.language = "es";
                return state;
            },
            doubles.prepare());
    }

    // Registers a factory for the class name, then lets the storyboard build the scene through it,
    // so the controller has its outlets and actions wired and still works on this fixture's store.
    template <class Controller>
    std::shared_ptr<Controller> scene(const char* id, const char* className) {
        // The factory stays registered after this call returns, so it captures the store handle by
        // value and not the fixture.
        auto flowStore = store->store();
        auto controller = testing::instantiateScene<Controller>(
            id, className, [flowStore] { return std::make_shared<Controller>(flowStore); });
        controller->loadViewIfNeeded();
        return controller;
    }

    // Feeds in a finished import directly, with no import run. The closure states the expected
    // change: the lesson URL becomes loaded.
    void succeed() {
        store->send(Flow::_lessonImported{url(lessonAddress)},
                    [](State& s) { s.importedLessonURL = URLLoadable::loaded{url(lessonAddress)}; });
    }
    void fail(LessonImportError error) {
        store->send(Flow::_lessonImported{error}, [&](State& s) {
            s.importedLessonURL = URLLoadable::failed{makeSharedError(error)};
        });
    }
};

// --- Importing

TEST(ImportingView, StartsItsSpinnerOnEveryAppearance) {
    auto controller = testing::instantiateScene<ImportingViewController>(
        "importing", "ImportingViewController",
        [] { return std::make_shared<ImportingViewController>(); });
    PopoverHost host;
    host.show(controller);
    const auto spinner = controller->progressIndicator.lock();
    EXPECT_TRUE(spinner->isAnimating());
    host.reopen();
    // One start comes from show and one from reopen, hence 2; starting the spinner just once, when
    // the view loads, would leave 1.
    EXPECT_EQ(spinner->startCount(), 2);
}

// --- Success

TEST_F(OutcomeView, WithAutoOpenOneSuccessClosesThePopoverOnceAndOpensTheLesson) {
    makeStore(true);
    auto success = scene<ImportSuccessfulViewController>("success", "ImportSuccessfulViewController");
    succeed();
    // The result is in the store before the view appears, because the appearance is what sets off
    // the closing and the opening.
    host.show(success);
    // The order of these three matters: the request to close comes first, then the opening, which
    // puts the URL back to preparing, and last the dismissal, which clears the flag so that it can
    // be raised again.
    store->receive(Flow::importSuccessViewDidAppear{}, [](State& s) { s.shouldDismissPopover = true; });
    store->receive(Flow::openLessonButtonTapped{},
                   [](State& s) { s.importedLessonURL = URLLoadable::preparing{}; });
    store->receive(Flow::importSuccessPopoverDismissed{},
                   [](State& s) { s.shouldDismissPopover = false; });
    store->finish();
    EXPECT_EQ(host.closer->closes, 1);
    EXPECT_EQ(doubles.safari.opened(), std::vector{url(lessonAddress)});
}

TEST_F(OutcomeView, WithoutAutoOpenTheSuccessWaitsForTheUser) {
    makeStore(false);
    auto success = scene<ImportSuccessfulViewController>("success", "ImportSuccessfulViewController");
    succeed();
    host.show(success);
    // No closure means no state change is expected: without auto-open the appearance leaves
    // shouldDismissPopover alone.
    store->receive(Flow::importSuccessViewDidAppear{});
    store->finish();
    EXPECT_EQ(host.closer->closes, 0);
}

TEST_F(OutcomeView, OpenAndCopyCloseThePopoverBeforeTheirAction) {
    makeStore(false);
    auto success = scene<ImportSuccessfulViewController>("success", "ImportSuccessfulViewController");
    host.show(success);
    store->receive(Flow::importSuccessViewDidAppear{});
    // Whether the store still held the new lesson when the popover closed,
    // that is, whether it had not heard of the button yet.
    std::vector<bool> lessonStillThere;
    // The closer calls this synchronously while the popover is asked to close, so it sees the
    // state at that very moment. A tap that had already reached the store would have turned the
    // URL to preparing and recorded false.
    host.closer->onClose = [&] {
        lessonStillThere.push_back(store->state().importedLessonURL->isLoaded());
    };
    // Looks through the direct subviews and gives null when none has the identifier or the match
    // is not a button.
    const auto button = [&](const char* id) {
        for (const auto& view : success->view()->subviews()) {
            if (view->identifier() == id) return std::dynamic_pointer_cast<appkit::Button>(view);
        }
        return std::shared_ptr<appkit::Button>();
    };

    succeed();
    ASSERT_TRUE(button("openLessonButton")->userClick());
    store->receive(Flow::openLessonButtonTapped{},
                   [](State& s) { s.importedLessonURL = URLLoadable::preparing{}; });
    // The first tap left the URL preparing, so a second success is needed; without it the copy
    // button would record false whatever its order.
    succeed();
    ASSERT_TRUE(button("copyURLButton")->userClick());
    store->receive(Flow::copyLessonURLButtonTapped{},
                   [](State& s) { s.importedLessonURL = URLLoadable::preparing{}; });
    EXPECT_EQ(lessonStillThere, (std::vector{true, true}));
    EXPECT_EQ(doubles.safari.opened(), std::vector{url(lessonAddress)});
    EXPECT_EQ(doubles.pasteboard.copied(), std::vector{url(lessonAddress)});
}

// --- Failure

TEST(FailureTitle, CarriesTheLinkOverTheLinkTitleAloneWhenThereIsALink) {
    const auto help = url("https://forum.zavro.com/t/help/1");
    appkit::TextAttributes link;
    link.link = help;
    const std::vector<appkit::AttributedString::Run> withLink = {{"Message\n", {}},
                                                                  {"Follow", link}};
    const std::vector<appkit::AttributedString::Run> messageOnly = {{"Message\n", {}}};
    // The link needs both a title and an address. With either one missing, the message run stands
    // alone and no link title is shown.
    EXPECT_EQ(failureTitle({"Message\n", "Follow", help}).runs(), withLink);
    EXPECT_EQ(failureTitle({"Message\n", "Follow", std::nullopt}).runs(), messageOnly);
    EXPECT_EQ(failureTitle({"Message\n", std::nullopt, help}).runs(), messageOnly);
    EXPECT_EQ(failureTitle({"Message\n", std::nullopt, std::nullopt}).runs(), messageOnly);
}

TEST_F(OutcomeView, ACaptionsFailureShowsItsHelpLinkInAnEnabledCentredButton) {
    makeStore(false);
    auto failed = scene<ImportFailedViewController>("failed", "ImportFailedViewController");
    fail(LessonImportError::noYouTubeCaptions());
    host.show(failed);
    const auto button = failed->errorMessage.lock();
    const auto& title = button->attributedTitle();
    EXPECT_EQ(title.string(), std::string(Flow::noCaptionsMessage) + "Follow these steps");
    const auto links = title.links();
    ASSERT_EQ(links.size(), 1u);
    // The link starts where the message ends and covers the 18 UTF-16 units of "Follow these
    // steps", so the message itself is not part of it.
    EXPECT_EQ(links[0].first,
              (appkit::Range{appkit::utf16Length(Flow::noCaptionsMessage),
                             appkit::utf16Length("Follow these steps")}));
    EXPECT_EQ(links[0].second, *Flow::noCaptionsArticleURL());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(button->alignment(), appkit::TextAlignment::center);

    ASSERT_TRUE(button->userClick());
    store->receive(Flow::importFailureHelpTapped{});
    store->finish();
    EXPECT_EQ(doubles.safari.opened(), std::vector{*Flow::noCaptionsArticleURL()});
}

TEST_F(OutcomeView, OtherFailuresShowTheirMessageInADisabledButton) {
    makeStore(false);
    auto failed = scene<ImportFailedViewController>("failed", "ImportFailedViewController");
    fail(LessonImportError::custom("The service is down"));
    host.show(failed);
    const auto button = failed->errorMessage.lock();
    EXPECT_EQ(button->attributedTitle(), appkit::AttributedString("The service is down"));
    EXPECT_FALSE(button->isEnabled());
    // A disabled button refuses the click, so no help action follows to be received.
    EXPECT_FALSE(button->userClick());

    // A captions failure whose help page has no valid address: no link.
    host.popover.close();
    // The bad host is set before both the failure and the next appearance, so the help address is
    // formed from it whichever of the two forms it.
    setForumHost("not a host/");
    fail(LessonImportError::noYouTubeCaptions());
    host.popover.show();
    // The title was already built during show, so the hosts can be restored before the checks.
    resetServiceHosts();
    EXPECT_EQ(button->attributedTitle(), appkit::AttributedString(std::string(Flow::noCaptionsMessage)));
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(OutcomeView, TheFailureShownIsTheOneOfTheAppearance) {
    makeStore(false);
    auto failed = scene<ImportFailedViewController>("failed", "ImportFailedViewController");
    // Without a presentation the button is hidden; OK still goes back.
    host.show(failed);
    const auto button = failed->errorMessage.lock();
    EXPECT_TRUE(button->isHidden());
    // Invokes the action by name with no sender, as no failure is presented; going back still
    // sends its action and changes no state.
    failed->performAction("okClicked:", nullptr);
    store->receive(Flow::tryAgainButtonTapped{});

    fail(LessonImportError::custom("first"));
    EXPECT_TRUE(button->isHidden()) << "a change while shown waits for the next appearance";
    // The new appearance reads the stored failure, so the button now gets its title and is
    // unhidden.
    host.reopen();
    EXPECT_EQ(button->title(), "first");
    EXPECT_FALSE(button->isHidden());
}

}  // namespace import_outcome_view_controllers_test
}  // namespace zavro
