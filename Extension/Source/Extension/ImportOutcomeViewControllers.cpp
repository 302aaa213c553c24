/*
 * Connects the outcome tabs of an import to the flow store: clicks and appearances go out as
 * actions, and state comes back in two ways. The success tab observes the flow from viewDidLoad
 * on, closes the popover when asked and reports that back. The failure tab instead takes a
 * snapshot each time it is about to appear. The constructors register outlets by name, and the
 * view callbacks lock those outlets without a null check, so they must be connected before a view
 * loads or appears.
 */
#include "Extension/Source/Extension/ImportOutcomeViewControllers.hpp"

#include <string>
#include <utility>

#include "Extension/Source/Extension/RootStore.hpp"
#include "Extension/Source/Extension/SafariExtensionViewController.hpp"
#include "Platform/AppKit/AttributedString.hpp"
#include "Platform/Store/Observation.hpp"

namespace zavro {

namespace appkit = platform::appkit;
using Flow = ImportFlowFeature;

appkit::AttributedString failureTitle(const ImportFailurePresentation& presentation) {
    appkit::AttributedString title(presentation.message);
    // Both parts are needed: a link title without a URL, or a URL without a title, leaves the
    // message alone.
    if (presentation.linkTitle && presentation.linkURL) {
        appkit::TextAttributes link;
        link.link = *presentation.linkURL;
        title.append(appkit::AttributedString(*presentation.linkTitle, link));
    }
    return title;
}

// Narrows the root store in two steps, first to importRoot and then to its flow. Each step pairs a
// state member with the action case that wraps it, so an action sent here travels through the root
// store.
FlowStore rootFlowStore() {
    return rootStore()
        .scope(&AppFeature::State::importRoot, &AppFeature::importRoot::action)
        .scope(&ImportRootFeature::State::flow, &ImportRootFeature::flow::action);
}

// --- Importing

ImportingViewController::ImportingViewController() {
    addOutlet("progressIndicator", progressIndicator);
}

void ImportingViewController::viewWillAppear() {
    ViewController::viewWillAppear();
    progressIndicator.lock()->startAnimation(this);
}

// --- Import successful

ImportSuccessfulViewController::ImportSuccessfulViewController()
    : ImportSuccessfulViewController(rootFlowStore()) {}

ImportSuccessfulViewController::ImportSuccessfulViewController(FlowStore store)
    : store_(std::move(store)) {
    addAction("openLesson:", [this](platform::foundation::Object*) { openLesson(); });
    addAction("copyURL:", [this](platform::foundation::Object*) { copyURL(); });
}

void ImportSuccessfulViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Runs for as long as the controller lives, also while its tab is not
    // shown: the flow asks for the popover to close after opening the new
    // lesson by itself.
    platform::store::observe(
        std::static_pointer_cast<ImportSuccessfulViewController>(shared_from_this()),
        [](ImportSuccessfulViewController& self) {
            // Reading the flag here ties the observation to it. While it is false nothing happens;
            // once it is true the popover closes first, and only then is the flow told so.
            if (!self.store_.state().shouldDismissPopover.get()) return;
            dismissExtensionPopover(self);
            self.store_.send(Flow::importSuccessPopoverDismissed{});
        });
}

void ImportSuccessfulViewController::viewDidAppear() {
    ViewController::viewDidAppear();
    store_.send(Flow::importSuccessViewDidAppear{});
}

void ImportSuccessfulViewController::openLesson() {
    dismissExtensionPopover(*this);
    store_.send(Flow::openLessonButtonTapped{});
}

void ImportSuccessfulViewController::copyURL() {
    dismissExtensionPopover(*this);
    store_.send(Flow::copyLessonURLButtonTapped{});
}

// --- Import failed

ImportFailedViewController::ImportFailedViewController()
    : ImportFailedViewController(rootFlowStore()) {}

ImportFailedViewController::ImportFailedViewController(FlowStore store) : store_(std::move(store)) {
    addOutlet("errorMessage", errorMessage);
    addAction("okClicked:", [this](platform::foundation::Object*) { okClicked(); });
}

void ImportFailedViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // The subscription is kept by this controller, so it holds the controller weakly; a strong
    // reference would make the two keep each other alive.
    subscriptions_.insert(errorMessage.lock()->actionEvents().subscribe(
        std::weak_ptr<ImportFailedViewController>(
            std::static_pointer_cast<ImportFailedViewController>(shared_from_this())),
        [](ImportFailedViewController& self, const appkit::ActionEvent&) {
            self.store_.send(Flow::importFailureHelpTapped{});
        }));
}

void ImportFailedViewController::viewWillAppear() {
    ViewController::viewWillAppear();
    showFailure();
}

void ImportFailedViewController::okClicked() {
    store_.send(Flow::tryAgainButtonTapped{});
}

void ImportFailedViewController::showFailure() {
    const auto button = errorMessage.lock();
    // Starts from a visible, disabled button each time, because an earlier appearance may have
    // hidden it or enabled it for a link.
    button->setAlignment(appkit::TextAlignment::center);
    button->setHidden(false);
    button->setEnabled(false);

    // Read once and recorded for no observation (the tab may appear from
    // inside the popover's own): the tab shows the failure it had when it
    // was about to appear.
    const auto presentation = [this] {
        platform::store::UntrackedScope untracked;
        return store_.state().importFailurePresentation();
    }();
    if (!presentation) {
        button->setHidden(true);
        return;
    }
    button->setAttributedTitle(failureTitle(*presentation));
    // Only a failure with a URL makes the button clickable, and its click then sends
    // importFailureHelpTapped from the subscription made in viewDidLoad.
    button->setEnabled(presentation->linkURL.has_value());
}

}  // namespace zavro
