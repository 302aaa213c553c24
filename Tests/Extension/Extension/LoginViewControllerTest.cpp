// The login tab against the simulated Safari.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "Extension/Source/Extension/LoginViewController.hpp"
#include "Extension/Source/Networking/ServiceHosts.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/SafariServices/SimulatedSafari.hpp"
#include "Tests/Extension/Extension/PopoverScenes.hpp"

namespace zavro {
// A named namespace of its own: the file compiles in a batch with the other
// tests of its folder, whose helpers and aliases may have the same names.
namespace login_view_controller_test {

namespace safari = platform::safari;
using safari::SafariCall;

class LoginView : public ::testing::Test {
  protected:
    safari::SimulatedSafari browser;
    safari::ScopedSafari installed{browser};
    std::shared_ptr<LoginViewController> login = testing::instantiateScene<LoginViewController>(
        "login", "LoginViewController", [] { return std::make_shared<LoginViewController>(); });

    testing::PopoverHost host;

    void SetUp() override {
        ASSERT_NE(login, nullptr);
        host.show(login);
    }
    void TearDown() override { resetServiceHosts(); }

    // Clicks the button and waits until Safari has answered and the
    // extension has acted on the answer (on Safari's thread).
    void click() {
        ASSERT_TRUE(login->loginButton.lock()->userClick());
        ASSERT_TRUE(browser.waitUntilIdle());
    }
};

TEST_F(LoginView, EachClickOpensTheLibraryPageInANewActiveTab) {
    const auto window = browser.openWindow();
    click();
    click();
    const auto opened = browser.openedTabs();
    ASSERT_EQ(opened.size(), 2u);
    for (const auto& tab : opened) {
        EXPECT_EQ(tab.url.absoluteString(), "https://www.zavro.com/library/");
        EXPECT_TRUE(tab.makeActiveIfPossible);
        EXPECT_TRUE(tab.window == window);
    }
}

TEST_F(LoginView, TheLibraryPageIsOnTheConfiguredWebHost) {
    browser.openWindow();
    setWebHost("web.test");
    click();
    const auto opened = browser.openedTabs();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].url.absoluteString(), "https://web.test/library/");
}

TEST_F(LoginView, WithoutAWindowNothingOpens) {
    click();
    EXPECT_TRUE(browser.openedTabs().empty());
    EXPECT_EQ(browser.callCount(SafariCall::openTab), 0u);
}

TEST_F(LoginView, AWebHostThatFormsNoURLOpensNothingAndSaysSoOnce) {
    browser.openWindow();
    setWebHost("not a host/");
    platform::foundation::LogCapture log;
    click();
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "The web host \"not a host/\" does not form a valid URL; not "
                               "opening /library/"});
    EXPECT_EQ(browser.callCount(SafariCall::openTab), 0u);
}

}  // namespace login_view_controller_test
}  // namespace zavro
