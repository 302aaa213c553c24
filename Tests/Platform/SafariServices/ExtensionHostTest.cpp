#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/SafariServices/ExtensionHandler.hpp"
#include "Platform/SafariServices/SimulatedSafari.hpp"

namespace {

using namespace platform::safari;
using platform::concurrency::isMainThread;
using platform::concurrency::runMainUntil;
using platform::concurrency::runOnMain;
using ::testing::ElementsAre;

class Popover : public ExtensionViewController {
  public:
    std::vector<std::string> events;
    void viewDidLoad() override { events.push_back("load"); }
    void viewWillAppear() override { events.push_back("appear"); }
    void viewDidDisappear() override { events.push_back("disappear"); }
};

// Notes each call with the thread it came on; its initializer waits for the
// main thread, as an extension's handler may.
class Handler : public ExtensionHandler {
  public:
    struct Journal {
        std::mutex mutex;
        std::vector<std::string> calls;
        std::vector<std::thread::id> threads;
        void note(std::string call) {
            std::lock_guard lock(mutex);
            calls.push_back(std::move(call));
            threads.push_back(std::this_thread::get_id());
        }
    };

    Handler(int number, Journal& journal, std::shared_ptr<Popover> popover)
        : number_(number), journal_(journal), popover_(std::move(popover)) {
        runOnMain([] {});
        journal_.note("init " + std::to_string(number_));
    }

    void messageReceived(const std::string& name, const Page&,
                         const std::optional<UserInfo>& userInfo) override {
        journal_.note(std::to_string(number_) + " message " + name + (userInfo ? " with info" : ""));
    }
    void validateToolbarItem(const Window&, ToolbarValidationHandler handler) override {
        journal_.note(std::to_string(number_) + " validate");
        handler(true, "1");
    }
    std::shared_ptr<ExtensionViewController> popoverViewController() override {
        journal_.note(std::to_string(number_) + " popover");
        return popover_;
    }
    void popoverWillShow(const Window&) override {
        journal_.note(std::to_string(number_) + " will show");
    }

  private:
    int number_;
    Journal& journal_;
    std::shared_ptr<Popover> popover_;
};

struct Host {
    // What the handlers use outlives Safari, which ends its calls.
    Handler::Journal journal;
    std::shared_ptr<Popover> popover = std::make_shared<Popover>();
    std::atomic<int> made{0};
    SimulatedSafari safari;
    ScopedSafari installed{safari};

    Host() {
        safari.setPrincipalClass([this] {
            return std::make_shared<Handler>(made.fetch_add(1), journal, popover);
        });
    }
    void finish(const CallReceipt& receipt) {
        ASSERT_TRUE(runMainUntil([&] { return receipt.isDone(); }));
    }
};

TEST(ExtensionHost, SafariMakesHandlersAndCallsThemInOrderOnItsCallThread) {
    Host host;
    const Window window = host.safari.openWindow();
    const Page page = host.safari.loadPage(host.safari.addTab(window), PageProperties{});

    host.safari.sendMessageFromPage(page, "got_selection", UserInfo{{"selection", "hi"}});
    host.safari.validateToolbarItem(window, 1);
    host.finish(host.safari.sendMessageFromPage(page, "ping", std::nullopt, 0));

    EXPECT_EQ(host.safari.handlerCount(), 2u);
    EXPECT_THAT(host.journal.calls, ElementsAre("init 0", "0 message got_selection with info",
                                                "init 1", "1 validate", "0 message ping"));
    for (const auto& thread : host.journal.threads) {
        EXPECT_EQ(thread, host.safari.callThreadID());
        EXPECT_NE(thread, host.safari.threadID());
    }
    EXPECT_THAT(host.safari.toolbarValidations(), ElementsAre(ToolbarValidation{true, "1"}));
    host.finish(host.safari.makeHandler());
    EXPECT_EQ(host.safari.handlerCount(), 3u);
}

TEST(ExtensionHost, TheToolbarButtonOpensThePopoverOnTheMainThreadAndItsControllerClosesIt) {
    Host host;
    const Window window = host.safari.openWindow();
    host.finish(host.safari.clickToolbarItem(window));
    EXPECT_THAT(host.journal.calls, ElementsAre("init 0", "0 popover", "0 will show"));
    EXPECT_TRUE(host.safari.isPopoverShown());
    EXPECT_EQ(host.safari.popoverController(), host.popover);
    EXPECT_EQ(host.safari.popoverWindow(), window);
    EXPECT_THAT(host.popover->events, ElementsAre("load", "appear"));

    host.popover->dismissPopover();
    EXPECT_FALSE(host.safari.isPopoverShown());
    EXPECT_EQ(host.safari.popoverDismissals(), 1);

    // Open again, then a second click closes it.
    host.finish(host.safari.clickToolbarItem(window));
    host.finish(host.safari.clickToolbarItem(window));
    EXPECT_FALSE(host.safari.isPopoverShown());
    EXPECT_EQ(host.safari.popoverShowings(), 2);
    EXPECT_THAT(host.popover->events,
                ElementsAre("load", "appear", "disappear", "appear", "disappear"));
}

TEST(ExtensionHost, EndingSafariWaitsForACallThatWaitsForTheMainThread) {
    auto host = std::make_unique<Host>();
    const Window window = host->safari.openWindow();
    const CallReceipt receipt = host->safari.validateToolbarItem(window);
    // Safari is making the handler, which waits for the main loop: the
    // destructor runs the loop until the call is over.
    while (host->made.load() == 0) std::this_thread::yield();
    host.reset();
    EXPECT_TRUE(receipt.isDone());
}

TEST(ExtensionHost, CountsTheExtensionsCallsByKind) {
    SimulatedSafari safari;
    const Page page = safari.showPage(PageProperties{});
    page.getProperties([](std::optional<PageProperties>) {});
    page.getProperties({});
    EXPECT_EQ(safari.callCount(SafariCall::getPageProperties), 2u);
    EXPECT_EQ(safari.callCount(SafariCall::openTab), 0u);
    EXPECT_TRUE(isMainThread());
}

}  // namespace
