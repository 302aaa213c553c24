#pragma once

// The extension shell driven the way Safari drives it: a simulated Safari
// whose principal class is SafariExtensionHandler, the one root store built
// with a test clock, and stand-ins for the popover's tab controllers. Each
// test runs in a process of its own, so each starts without a root store and
// without a popover.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "Extension/Source/Dependencies/ImportClient.hpp"
#include "Extension/Source/Extension/ExtensionClasses.hpp"
#include "Extension/Source/Extension/RootStore.hpp"
#include "Extension/Source/Extension/SafariExtensionHandler.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Concurrency/TestClock.hpp"
#include "Platform/SafariServices/SimulatedSafari.hpp"
#include "Platform/Store/Dependencies.hpp"
#include "Tests/Extension/Extension/TabStandIns.hpp"

namespace zavro::test {

class ShellFixture : public ::testing::Test {
  protected:
    // How long an import takes on the test clock.
    static constexpr std::chrono::seconds importDuration{1};
    static constexpr const char* importedLessonURL = "https://www.zavro.com/lesson/42/";

    ShellFixture() {
        using namespace platform::store;
        DependencyValues::setProcessContext(DependencyContext::test);
        registerExtensionClasses();
        registerTabStandIns();
        withDependencies(
            [&](DependencyValues& values) {
                values.set<ContinuousClockKey>(clock.clock());
                values.set<ImportClientKey>(slowImportClient(clock.clock()));
            },
            [] { (void)rootStore(); });
        safari.setPrincipalClass([] { return std::make_shared<SafariExtensionHandler>(); });
    }

    // Runs the main loop until Safari's call has returned. The bound catches
    // a call that never returns; one that waits for a page's time limit
    // (SafariClient::pageTimeout) ends well inside it, also on a busy machine.
    static void finish(const platform::safari::CallReceipt& receipt) {
        ASSERT_TRUE(platform::concurrency::runMainUntil([&] { return receipt.isDone(); },
                                                        std::chrono::seconds(20)))
            << "Safari's call into the extension did not return";
    }

    // Runs what the main thread has queued (the store's effects, the
    // observations).
    static void settle() { platform::concurrency::drainMain(); }

    static AppStore& store() { return rootStore(); }

    // Signs in as the page script does: the token message from a page of the
    // service.
    void signIn(const std::string& token = "shell-test-token") {
        const auto page = safari.showPage(platform::safari::PageProperties{
            "Zavro", platform::foundation::URL::parse("https://www.zavro.com/library/")});
        finish(safari.sendMessageFromPage(page, "got_api_token",
                                          platform::safari::UserInfo{{"token", token}}));
        settle();
    }

    platform::concurrency::TestClock clock;
    platform::safari::SimulatedSafari safari;
    platform::safari::ScopedSafari installed{safari};

  private:
    // Answers every import with the same lesson after `importDuration`.
    static ImportClient slowImportClient(platform::concurrency::Clock clock) {
        return ImportClient{
            .importLesson = [clock](LessonImport, ImportAction, std::optional<std::int64_t>)
                -> asio::awaitable<ImportedLesson> {
                co_await clock.sleep(importDuration);
                co_return ImportedLesson{42, importedLessonURL, importedLessonURL};
            }};
    }
};

}  // namespace zavro::test
