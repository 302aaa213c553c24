#pragma once

// What Safari's extension host calls: the extension's principal class (a
// subclass of ExtensionHandler, made by Safari, possibly several times in one
// process) and the view controller of its toolbar popover.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/AppKit/ViewController.hpp"
#include "Platform/SafariServices/Safari.hpp"

namespace platform::safari {

// The controller of the extension's popover.
class ExtensionViewController : public appkit::ViewController {
  public:
    std::string_view className() const override { return "SFSafariExtensionViewController"; }

    // Asks Safari to close the popover.
    void dismissPopover();
};

// The base of the extension's principal class. Safari calls it on threads of
// its own choosing, never the main thread; every member has a default that
// does nothing (and validates the toolbar button as enabled without badge).
class ExtensionHandler {
  public:
    virtual ~ExtensionHandler() = default;

    // A message from the extension's script in `page`.
    virtual void messageReceived(const std::string& name, const Page& page,
                                 const std::optional<UserInfo>& userInfo);
    // The toolbar button was clicked (for an extension without popover).
    virtual void toolbarItemClicked(const Window& window);
    // Safari asks whether the toolbar button is enabled, and for its badge.
    virtual void validateToolbarItem(const Window& window, ToolbarValidationHandler handler);
    // The controller of the popover that the toolbar button opens.
    virtual std::shared_ptr<ExtensionViewController> popoverViewController();
    // The popover is about to open in `window`.
    virtual void popoverWillShow(const Window& window);
};

}  // namespace platform::safari
