#pragma once

// The popover's login tab: its one button opens the service's library page in
// a new Safari tab, where the user signs in. The sign-in itself reaches the
// extension as the page script's token message, not through this view.

#include <memory>
#include <string_view>

#include "Platform/AppKit/Button.hpp"
#include "Platform/AppKit/ViewController.hpp"
#include "Platform/Streams/SubscriptionBag.hpp"

namespace zavro {

class LoginViewController : public platform::appkit::ViewController {
  public:
    static constexpr std::string_view libraryPagePath = "/library/";

    LoginViewController();

    std::string_view className() const override { return "LoginViewController"; }

    // The button's action "tryLogin:": the library page opens in a new,
    // active tab of Safari's front window; without a window nothing opens.
    // Returns at once; Safari answers on its own thread.
    void tryLogin();

    std::weak_ptr<platform::appkit::Button> loginButton;

  private:
    platform::streams::SubscriptionBag subscriptions_;
};

}  // namespace zavro
