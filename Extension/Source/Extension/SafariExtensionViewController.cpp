/*
 * Builds the one popover controller from its storyboard and keeps its visible tab in step with the
 * root store. Loading the view sends appDidLoad and starts an observation, which derives a tab
 * index from the session and import state and selects that tab. The selection comes back through
 * the tab view's delegate call, where the two views cross-fade. An opening asks for the latest
 * version, and reloads the session first if the previous closing left a flag for it. Other
 * controllers close the popover through the action registered here.
 */
#include "Extension/Source/Extension/SafariExtensionViewController.hpp"

#include <string>
#include <utility>

#include "Extension/Source/Extension/ExtensionClasses.hpp"
#include "Extension/Source/Localization/ZVL.hpp"
#include "Platform/AppKit/Storyboard.hpp"
#include "Platform/Concurrency/IssueReporting.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/FatalError.hpp"
#include "Platform/Store/Observation.hpp"

namespace zavro {

namespace appkit = platform::appkit;
using platform::foundation::fatalError;

namespace {

// The constructor registers this name and the free dismissExtensionPopover searches for it, so
// both must use the same constant.
constexpr std::string_view dismissSelector = "dismissExtensionPopover";

std::shared_ptr<SafariExtensionViewController> build() {
    registerExtensionClasses();
    const auto storyboard =
        appkit::Storyboard::named(SafariExtensionViewController::storyboardName,
                                  *platform::foundation::Bundle::main());
    const auto initial = storyboard->instantiateInitialController();
    const std::string name(SafariExtensionViewController::storyboardName);
    if (!initial) fatalError("The storyboard " + name + " has no initial controller");
    auto controller = std::dynamic_pointer_cast<SafariExtensionViewController>(initial);
    if (!controller) {
        fatalError("The initial controller of the storyboard " + name + " is a " +
                   std::string(initial->className()) + ", not a SafariExtensionViewController");
    }
    // This runs viewDidLoad while the static in shared() is still being initialized, so nothing on
    // that path may call shared() again.
    controller->loadViewIfNeeded();
    controller->setPreferredContentSize(SafariExtensionViewController::contentSize);
    return controller;
}

}  // namespace

SafariExtensionViewController::SafariExtensionViewController() : store_(rootStore()) {
    addOutlet("tabView", tabView_);
    // Inside the class this name means the member, which closes the popover; the free function of
    // the same name would search for this very action again.
    addAction(std::string(dismissSelector),
              [this](platform::foundation::Object*) { dismissExtensionPopover(); });
}

std::shared_ptr<SafariExtensionViewController> SafariExtensionViewController::shared() {
    if (!platform::concurrency::isMainThread()) {
        platform::concurrency::reportIssue("The popover was asked for off the main thread");
        // The nested call runs on the main thread and so takes the path below, while the caller
        // waits for its result.
        return platform::concurrency::runOnMain([] { return shared(); });
    }
    // Never released: the popover lives as long as the process.
    static const auto* const instance = new std::shared_ptr<SafariExtensionViewController>(build());
    return *instance;
}

void SafariExtensionViewController::dismissExtensionPopover() {
    dismissPopover();
}

void SafariExtensionViewController::viewDidLoad() {
    ExtensionViewController::viewDidLoad();
    setTitle(ZVL::zavro().import_lesson());
    const auto tabs = tabView_.lock();
    if (!tabs) {
        fatalError("The outlet tabView of SafariExtensionViewController is not connected in the "
                   "storyboard " + std::string(storyboardName));
    }
    // The delegate is set before the observation starts, so that tab changes made by the
    // observation already fade.
    tabs->setDelegate(std::static_pointer_cast<SafariExtensionViewController>(shared_from_this()));
    send(AppFeature::appDidLoad{});
    platform::store::observe(
        std::static_pointer_cast<SafariExtensionViewController>(shared_from_this()),
        [](SafariExtensionViewController& controller) { controller.showTabForState(); });
}

void SafariExtensionViewController::viewWillAppear() {
    ExtensionViewController::viewWillAppear();
    // The session loads as it did when the view loaded, now that the
    // keychain may answer: the user is signed in when it holds the token.
    if (std::exchange(loadSessionAtNextOpening_, false)) {
        // The flag was cleared as it was read, so one closing leads to at most one reload.
        send(AppFeature::session{SessionFeature::loadSavedSession{}});
    }
    send(AppFeature::checkLatestVersionRequested{});
}

void SafariExtensionViewController::viewDidDisappear() {
    ExtensionViewController::viewDidDisappear();
    // Each read of an unanswering keychain keeps the popover waiting: it is
    // asked at most once per opening, so the next one may ask again.
    loadSessionAtNextOpening_ = store_.state().session.storedToken.askKeychainAgainIfUnanswered();
}

void SafariExtensionViewController::send(AppFeature::Action action) {
    store_.send(std::move(action));
}

// Without a loaded session the login tab wins, whatever the import is doing. With one, the lesson
// URL decides: a user who starts an import goes from lessonForm while it is preparing to importing
// while it is loading, then to importSuccessful once it is loaded. Any other state of the URL
// counts as a failure.
void SafariExtensionViewController::showTabForState() {
    const AppFeature::State& state = store_.state();
    long index = login;
    if (state.session.session->isLoaded()) {
        const auto& url = state.importRoot.flow.importedLessonURL.get();
        if (url.isPreparing()) {
            index = lessonForm;
        } else if (url.isLoading()) {
            index = importing;
        } else if (url.isLoaded()) {
            index = importSuccessful;
        } else {
            index = importFailed;
        }
    }
    // What the tabs do while they change is theirs, not this observation's.
    const platform::store::UntrackedScope untracked;
    const auto tabs = tabView_.lock();
    if (!tabs) return;
    // Indexes start at 0, so with 3 tabs index 3 is already out of range.
    if (index >= tabs->numberOfTabViewItems()) {
        fatalError("The tab view of the storyboard " + std::string(storyboardName) +
                   " has no tab " + std::to_string(index));
    }
    tabs->selectTabViewItemAtIndex(index);
}

void SafariExtensionViewController::tabViewWillSelectTabViewItem(appkit::TabView& tabView,
                                                                 appkit::TabViewItem* item) {
    // The selection has not changed yet at this point, so the selected item is the one about to
    // leave. Either view may be missing, and then only the other one fades.
    const auto selected = tabView.selectedTabViewItem();
    const auto outgoing = selected ? selected->view() : nullptr;
    const auto incoming = item ? item->view() : nullptr;
    tabView.layoutSubtreeIfNeeded();
    if (incoming) incoming->layoutSubtreeIfNeeded();
    // Both layer-backed, so that both alpha changes show.
    if (outgoing) outgoing->setWantsLayer(true);
    if (incoming) {
        incoming->setWantsLayer(true);
        // Set directly, not through the animator, so that the fade to 1 has 0 to start from. It
        // matters also for a view that an earlier change faded out.
        incoming->setAlphaValue(0);
    }
    if (outgoing) outgoing->animator().setAlphaValue(0);
    // Comes after the outgoing fade: if both are the same view, the last target is 1 and it stays
    // visible.
    if (incoming) incoming->animator().setAlphaValue(1);
}

// Climbs the responder chain from the given responder until one performs the action. A tab's
// controller thus needs no reference to the popover's; if the chain ends without a match, nothing
// happens.
void dismissExtensionPopover(appkit::Responder& responder) {
    if (responder.performAction(dismissSelector)) return;
    if (const auto next = responder.nextResponder()) dismissExtensionPopover(*next);
}

}  // namespace zavro
