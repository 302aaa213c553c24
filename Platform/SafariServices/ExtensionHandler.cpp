#include "Platform/SafariServices/ExtensionHandler.hpp"

namespace platform::safari {

void ExtensionViewController::dismissPopover() {
    SafariApplication::dismissPopover();
}

void ExtensionHandler::messageReceived(const std::string& /*name*/, const Page& /*page*/,
                                       const std::optional<UserInfo>& /*userInfo*/) {}

void ExtensionHandler::toolbarItemClicked(const Window& /*window*/) {}

void ExtensionHandler::validateToolbarItem(const Window& /*window*/,
                                           ToolbarValidationHandler handler) {
    if (handler) handler(true, "");
}

std::shared_ptr<ExtensionViewController> ExtensionHandler::popoverViewController() {
    return nullptr;
}

void ExtensionHandler::popoverWillShow(const Window& /*window*/) {}

}  // namespace platform::safari
