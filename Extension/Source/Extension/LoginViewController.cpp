/*
 * Registers the login tab's button and its action, and answers a click by asking Safari for the
 * active window to open the library page in.
 */
#include "Extension/Source/Extension/LoginViewController.hpp"

#include <optional>

#include "Extension/Source/Networking/ServiceHosts.hpp"
#include "Platform/SafariServices/Safari.hpp"

namespace zavro {

namespace safari = platform::safari;

LoginViewController::LoginViewController() {
    addOutlet("loginButton", loginButton);
    addAction("tryLogin:", [this](platform::foundation::Object*) { tryLogin(); });
}

void LoginViewController::tryLogin() {
    // The callback captures nothing, so it does not depend on the controller still existing.
    safari::SafariApplication::getActiveWindow([](std::optional<safari::Window> window) {
        const auto library = webPageURL(libraryPagePath);
        if (!window || !library) return;
        window->openTab(*library, /*makeActiveIfPossible=*/true, [](std::optional<safari::Tab>) {});
    });
}

}  // namespace zavro
