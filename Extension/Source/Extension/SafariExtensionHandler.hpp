#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Extension/Source/Features/Import/ImportRootFeature.hpp"
#include "Platform/SafariServices/ExtensionHandler.hpp"
#include "Platform/Store/Store.hpp"

namespace zavro {

using ImportRootStore = platform::store::Store<ImportRootFeature::State, ImportRootFeature::Action>;

// The extension's principal class: Safari makes it (one or several instances
// per process) and calls it on threads of its own. It hands the page script's
// messages to the import root, computes the toolbar badge from the published
// version, and answers the one shared popover. Every instance works on the
// one root store and reaches it on the main thread only.
class SafariExtensionHandler : public platform::safari::ExtensionHandler {
  public:
    // Takes the import root's store of the root store (made on first use) on
    // the main thread, waiting for it.
    SafariExtensionHandler();

    // Logs the message's user info (never its token), parses the message on
    // the calling thread and hands it to the main thread without waiting, so
    // that messages reach the store in the order they arrived. A token is
    // taken only from an https page of the service's web host: the sending
    // page's properties are read first, within the page time limit.
    void messageReceived(const std::string& name, const platform::safari::Page& page,
                         const std::optional<platform::safari::UserInfo>& userInfo) override;
    // Answers, from the main thread, enabled with the badge "1" while a newer
    // version is published, else "".
    void validateToolbarItem(const platform::safari::Window& window,
                             platform::safari::ToolbarValidationHandler handler) override;
    // The shared popover, built on the main thread on first use.
    std::shared_ptr<platform::safari::ExtensionViewController> popoverViewController() override;
    void toolbarItemClicked(const platform::safari::Window& window) override;
    void popoverWillShow(const platform::safari::Window& window) override;

    const ImportRootStore& store() const { return store_; }

  private:
    ImportRootStore store_;
};

// The text that the log line "Received info: ..." shows of a message's user
// info: every entry but "token", keys and texts quoted, control characters
// escaped ("[:]" for none).
std::string describeReceivedInfo(const std::optional<platform::safari::UserInfo>& userInfo);

// Whether a page with these properties may hand the extension the service's
// API token: an https page on the service's web host (the setting), on the
// default port.
bool isServicePage(const std::optional<platform::safari::PageProperties>& properties);

}  // namespace zavro
