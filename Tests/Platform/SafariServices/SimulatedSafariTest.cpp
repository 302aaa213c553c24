#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Platform/SafariServices/Safari.hpp"
#include "Platform/SafariServices/SimulatedSafari.hpp"

namespace {

using namespace platform::safari;
using platform::foundation::URL;
using std::chrono::milliseconds;

constexpr auto bound = std::chrono::seconds(10);

URL url(const char* text) {
    return *URL::parse(text);
}

// Collects the answers one completion receives, with the thread each came on.
template <class T>
class Answers {
  public:
    struct Answer {
        T value;
        std::thread::id thread;
    };

    std::function<void(T)> completion() {
        return [this](T value) {
            std::lock_guard lock(mutex_);
            answers_.push_back({std::move(value), std::this_thread::get_id()});
            changed_.notify_all();
        };
    }

    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return answers_.size() >= count; });
    }

    std::vector<Answer> all() const {
        std::lock_guard lock(mutex_);
        return answers_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Answer> answers_;
};

// The test's clock for late answers: time moves only in advance().
class ManualClock {
  public:
    DelayScheduler scheduler() {
        return [this](std::chrono::nanoseconds delay, std::function<void()> due) {
            std::lock_guard lock(mutex_);
            pending_.emplace(now_ + delay, std::move(due));
        };
    }

    void advance(std::chrono::nanoseconds duration) {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mutex_);
            now_ += duration;
            const auto end = pending_.upper_bound(now_);
            for (auto it = pending_.begin(); it != end; ++it) due.push_back(std::move(it->second));
            pending_.erase(pending_.begin(), end);
        }
        for (auto& action : due) action();
    }

  private:
    std::mutex mutex_;
    std::chrono::nanoseconds now_{0};
    std::multimap<std::chrono::nanoseconds, std::function<void()>> pending_;
};

// Members in this order: Safari stops before the answers and the clock go.
struct SafariTest : ::testing::Test {
    ManualClock clock;
    Answers<std::optional<Window>> windows;
    Answers<std::optional<Tab>> tabs;
    Answers<std::optional<Page>> pages;
    Answers<std::optional<PageProperties>> properties;
    SimulatedSafari safari;

    // What the extension's client does: application, window, tab, page.
    void walkToProperties() {
        SafariApplication::getActiveWindow([this](std::optional<Window> window) {
            windows.completion()(window);
            if (!window) return;
            window->getActiveTab([this](std::optional<Tab> tab) {
                tabs.completion()(tab);
                if (!tab) return;
                tab->getActivePage([this](std::optional<Page> page) {
                    pages.completion()(page);
                    if (page) page->getProperties(properties.completion());
                });
            });
        });
    }
};

TEST_F(SafariTest, AnswersComeOnSafarisThreadNeverTheCallers) {
    const ScopedSafari installed(safari);
    safari.showPage(PageProperties{"Lesson", url("https://example.com/article")});

    walkToProperties();

    ASSERT_TRUE(properties.waitFor(1));
    ASSERT_TRUE(safari.waitUntilIdle());
    EXPECT_NE(safari.threadID(), std::this_thread::get_id());
    for (const auto& answer : windows.all()) EXPECT_EQ(answer.thread, safari.threadID());
    for (const auto& answer : tabs.all()) EXPECT_EQ(answer.thread, safari.threadID());
    for (const auto& answer : pages.all()) EXPECT_EQ(answer.thread, safari.threadID());
    const auto answered = properties.all();
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].thread, safari.threadID());
    EXPECT_EQ(answered[0].value, (PageProperties{"Lesson", url("https://example.com/article")}));
}

// Each missing link answers "none" once; the walk stops there.
TEST_F(SafariTest, AMissingWindowTabPageOrPropertiesAnswersNone) {
    const ScopedSafari installed(safari);

    walkToProperties();  // no window at all
    ASSERT_TRUE(safari.waitUntilIdle());
    ASSERT_EQ(windows.all().size(), 1u);
    EXPECT_FALSE(windows.all()[0].value);

    const Window window = safari.openWindow();
    walkToProperties();  // a window without tabs
    ASSERT_TRUE(safari.waitUntilIdle());
    ASSERT_EQ(tabs.all().size(), 1u);
    EXPECT_FALSE(tabs.all()[0].value);

    const Tab tab = safari.addTab(window);
    walkToProperties();  // a tab without a page
    ASSERT_TRUE(safari.waitUntilIdle());
    ASSERT_EQ(pages.all().size(), 1u);
    EXPECT_FALSE(pages.all()[0].value);

    const Page page = safari.loadPage(tab, std::nullopt);
    walkToProperties();  // a page without properties
    ASSERT_TRUE(safari.waitUntilIdle());
    ASSERT_EQ(properties.all().size(), 1u);
    EXPECT_FALSE(properties.all()[0].value);

    safari.setPageProperties(page, PageProperties{});
    walkToProperties();  // properties without title or URL are still properties
    ASSERT_TRUE(safari.waitUntilIdle());
    ASSERT_EQ(properties.all().size(), 2u);
    EXPECT_EQ(properties.all()[1].value, PageProperties{});

    safari.setActiveWindow(std::nullopt);
    walkToProperties();
    ASSERT_TRUE(safari.waitUntilIdle());
    ASSERT_EQ(windows.all().size(), 6u);
    EXPECT_FALSE(windows.all()[5].value);
}

TEST_F(SafariTest, ScriptedNeverAndTwice) {
    const Page page = safari.showPage(PageProperties{"T", std::nullopt});

    safari.setAnswering(SafariCall::getPageProperties, Answering::never());
    page.getProperties(properties.completion());
    ASSERT_TRUE(safari.waitUntilIdle());
    EXPECT_TRUE(properties.all().empty());

    safari.setAnswering(SafariCall::getPageProperties, Answering::twice());
    page.getProperties(properties.completion());
    ASSERT_TRUE(properties.waitFor(2));
    ASSERT_TRUE(safari.waitUntilIdle());
    ASSERT_EQ(properties.all().size(), 2u);
    for (const auto& answer : properties.all()) {
        EXPECT_EQ(answer.value, (PageProperties{"T", std::nullopt}));
        EXPECT_EQ(answer.thread, safari.threadID());
    }

    // The script holds for one kind of call only.
    const ScopedSafari installed(safari);
    SafariApplication::getActiveWindow(windows.completion());
    ASSERT_TRUE(safari.waitUntilIdle());
    EXPECT_EQ(windows.all().size(), 1u);
}

TEST_F(SafariTest, ALateAnswerComesWhenTheTestsClockReachesItsDelay) {
    safari.setDelayScheduler(clock.scheduler());
    safari.setAnswering(SafariCall::getPageProperties, Answering::late(milliseconds(1500)));
    const Page page = safari.showPage(PageProperties{"T", std::nullopt});

    page.getProperties(properties.completion());
    clock.advance(milliseconds(1499));
    ASSERT_TRUE(safari.waitUntilIdle());
    EXPECT_TRUE(properties.all().empty());

    clock.advance(milliseconds(1));
    ASSERT_TRUE(properties.waitFor(1));
    ASSERT_TRUE(safari.waitUntilIdle());
    ASSERT_EQ(properties.all().size(), 1u);
    EXPECT_EQ(properties.all()[0].thread, safari.threadID());
}

TEST_F(SafariTest, AHeldAnswerComesWhenTheLatchIsReleased) {
    const ScopedSafari installed(safari);
    safari.openWindow();
    AnswerLatch latch;
    safari.setAnswering(SafariCall::getActiveWindow, Answering::heldBy(latch));

    SafariApplication::getActiveWindow(windows.completion());
    ASSERT_TRUE(safari.waitUntilIdle());
    EXPECT_TRUE(windows.all().empty());

    latch.release();
    ASSERT_TRUE(windows.waitFor(1));
    EXPECT_EQ(windows.all()[0].thread, safari.threadID());
    EXPECT_TRUE(windows.all()[0].value);

    // Once released, the latch holds nothing back.
    SafariApplication::getActiveWindow(windows.completion());
    ASSERT_TRUE(windows.waitFor(2));
}

TEST_F(SafariTest, ALateAnswerNeedsAClock) {
    EXPECT_THROW(safari.setAnswering(SafariCall::getActiveTab, Answering::late(milliseconds(1))),
                 std::logic_error);
}

TEST_F(SafariTest, OpenedTabsAreRecordedAndBecomeActiveWhenAsked) {
    const ScopedSafari installed(safari);
    const Page before = safari.showPage(PageProperties{"Before", std::nullopt});
    std::optional<Window> window;
    SafariApplication::getActiveWindow(windows.completion());
    ASSERT_TRUE(windows.waitFor(1));
    window = windows.all()[0].value;
    ASSERT_TRUE(window);

    window->openTab(url("https://www.zavro.com/lesson/42/"), true, tabs.completion());
    ASSERT_TRUE(tabs.waitFor(1));
    const std::optional<Tab> opened = tabs.all()[0].value;
    ASSERT_TRUE(opened);
    EXPECT_EQ(tabs.all()[0].thread, safari.threadID());

    window->openTab(url("https://www.zavro.com/help/"), false);  // no completion at all

    const auto recorded = safari.openedTabs();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].window, *window);
    EXPECT_EQ(recorded[0].url, url("https://www.zavro.com/lesson/42/"));
    EXPECT_TRUE(recorded[0].makeActiveIfPossible);
    EXPECT_EQ(recorded[0].tab, *opened);
    EXPECT_EQ(recorded[1].url, url("https://www.zavro.com/help/"));
    EXPECT_FALSE(recorded[1].makeActiveIfPossible);

    // The first new tab is the active one and shows its URL; the second, opened
    // in the background, did not take over.
    walkToProperties();
    ASSERT_TRUE(properties.waitFor(1));
    EXPECT_EQ(tabs.all().back().value, opened);
    EXPECT_NE(pages.all().back().value, before);
    EXPECT_EQ(properties.all()[0].value,
              (PageProperties{std::nullopt, url("https://www.zavro.com/lesson/42/")}));
}

TEST_F(SafariTest, RecordsMessagesToThePageToolbarValidationsAndPopoverDismissals) {
    const ScopedSafari installed(safari);
    const Page page = safari.showPage(PageProperties{});

    page.dispatchMessageToScript("message");
    page.dispatchMessageToScript("other", UserInfo{{"key", "value"}});
    const auto messages = safari.dispatchedMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].page, page);
    EXPECT_EQ(messages[0].name, "message");
    EXPECT_FALSE(messages[0].userInfo);
    EXPECT_EQ(messages[1].userInfo, (UserInfo{{"key", "value"}}));

    const ToolbarValidationHandler validate = safari.toolbarValidationHandler();
    validate(true, "1");
    validate(true, "");
    EXPECT_THAT(safari.toolbarValidations(),
                ::testing::ElementsAre(ToolbarValidation{true, "1"}, ToolbarValidation{true, ""}));

    SafariApplication::dismissPopover();
    EXPECT_EQ(safari.popoverDismissals(), 1);
}

TEST(SafariApplication, ExtensionClassesArePresentOnlyInsideAnInstalledSafari) {
    EXPECT_FALSE(SafariApplication::extensionClassesPresent());
    {
        SimulatedSafari safari;
        const ScopedSafari installed(safari);
        EXPECT_TRUE(SafariApplication::extensionClassesPresent());
        safari.setExtensionClassesPresent(false);
        EXPECT_FALSE(SafariApplication::extensionClassesPresent());
        safari.setExtensionClassesPresent(true);
        {
            SimulatedSafari inner;
            inner.setExtensionClassesPresent(false);
            const ScopedSafari innerInstalled(inner);
            EXPECT_FALSE(SafariApplication::extensionClassesPresent());
        }
        EXPECT_TRUE(SafariApplication::extensionClassesPresent());
    }
    EXPECT_FALSE(SafariApplication::extensionClassesPresent());
}

// A handle that outlives its Safari, and calls with no Safari installed, are
// never answered and do no harm.
TEST(SafariApplication, NothingAnswersWithoutASafari) {
    Answers<std::optional<Window>> windows;
    Answers<std::optional<PageProperties>> properties;
    std::optional<Page> page;
    {
        SimulatedSafari safari;
        page = safari.showPage(PageProperties{});
    }
    page->getProperties(properties.completion());
    page->dispatchMessageToScript("message");
    SafariApplication::getActiveWindow(windows.completion());
    SafariApplication::dismissPopover();
    EXPECT_TRUE(properties.all().empty());
    EXPECT_TRUE(windows.all().empty());
}

}  // namespace
