#pragma once

#include <memory>
#include <string_view>

#include "Extension/Source/Extension/RootStore.hpp"
#include "Platform/AppKit/Responder.hpp"
#include "Platform/AppKit/TabView.hpp"
#include "Platform/SafariServices/ExtensionHandler.hpp"

namespace zavro {

// The popover that the toolbar button opens: one per process, made from the
// storyboard "ExtensionViewControllers". Its view is a tab view with a tab per
// screen (login, lesson form, importing, import successful, import failed);
// it shows the tab that the session and the import flow ask for, cross-fading
// between tabs, tells the root feature when it loads (appDidLoad) and each
// time it appears (checkLatestVersionRequested), and closes the popover for
// any controller below it. When it closes, a token whose keychain read went
// unanswered may be read once more, at the next opening. Main thread.
class SafariExtensionViewController : public platform::safari::ExtensionViewController,
                                      public platform::appkit::TabViewDelegate {
  public:
    static constexpr std::string_view storyboardName = "ExtensionViewControllers";
    static constexpr platform::appkit::Size contentSize{320, 240};

    // The tabs, in the storyboard's order.
    enum Tab : long { login = 0, lessonForm = 1, importing = 2, importSuccessful = 3, importFailed = 4 };

    // Takes the root store (making it on first use); the tab view comes from
    // the storyboard.
    SafariExtensionViewController();

    std::string_view className() const override { return "SafariExtensionViewController"; }

    // The one popover controller of the process, built on first use from the
    // main bundle's storyboard with its view loaded. A storyboard without an
    // initial controller, with one of another class, or without the tabView
    // outlet stops the process with a fatal error naming what is missing.
    static std::shared_ptr<SafariExtensionViewController> shared();

    std::shared_ptr<platform::appkit::TabView> tabView() const { return tabView_.lock(); }
    void setTabView(std::weak_ptr<platform::appkit::TabView> tabView) { tabView_ = std::move(tabView); }
    const AppStore& store() const { return store_; }

    // Closes the popover.
    void dismissExtensionPopover();

    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidDisappear() override;

    // The cross-fade: the incoming tab fades in as the outgoing one fades out.
    void tabViewWillSelectTabViewItem(platform::appkit::TabView& tabView,
                                      platform::appkit::TabViewItem* item) override;

  protected:
    // Sends `action` to the root store.
    virtual void send(AppFeature::Action action);

  private:
    // The observation's body: the tab for the session and the import flow.
    void showTabForState();

    std::weak_ptr<platform::appkit::TabView> tabView_;
    AppStore store_;
    // The keychain gave no answer for the stored token during the last
    // opening: the next one loads the session again.
    bool loadSessionAtNextOpening_ = false;
};

// Passes the message "dismissExtensionPopover" up the responder chain from
// `responder` (itself first) to the first responder that answers it, the
// popover's controller, which closes the popover; nothing happens when no
// responder on the way answers it. A tab's controller calls it on itself.
void dismissExtensionPopover(platform::appkit::Responder& responder);

}  // namespace zavro
