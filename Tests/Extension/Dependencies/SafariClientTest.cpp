/*
 * Runs the live Safari client against a simulated Safari, a recording workspace and a clock that
 * moves only when a test moves it. A test sets up windows and answers, starts an operation and
 * pumps the main loop and Safari's thread until both are idle. It then advances the clock where a
 * delay matters and reads the operation's result or what the simulators recorded. Pumping has to
 * come before each advance, so that the time-outs and late answers are already asleep on the clock
 * when it moves.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Extension/Source/Dependencies/SafariClient.hpp"
#include "Platform/AppKit/Workspace.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Concurrency/TestClock.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/SafariServices/SimulatedSafari.hpp"
#include "Platform/Store/Dependencies.hpp"
#include "Tests/Support/ClientTasks.hpp"

namespace zavro {

// Stands outside the unnamed namespace because GoogleTest finds it by argument-dependent lookup in
// the namespace that encloses SafariClient.
inline void PrintTo(const SafariClient::PageProperties& page, std::ostream* os) {
    *os << "(title: \"" << page.title << "\", url: \"" << page.url << "\")";
}

namespace {

using namespace std::chrono_literals;
using platform::appkit::RecordingWorkspace;
using platform::appkit::ScopedWorkspace;
using platform::concurrency::Clock;
using platform::concurrency::drainMain;
using platform::concurrency::runMainUntil;
using platform::concurrency::Task;
using platform::concurrency::TestClock;
using platform::foundation::URL;
using platform::safari::Answering;
using platform::safari::AnswerLatch;
using platform::safari::DelayScheduler;
using platform::safari::Page;
using platform::safari::SafariCall;
using platform::safari::ScopedSafari;
using platform::safari::SimulatedSafari;
using testing::startOperation;
using Properties = SafariClient::PageProperties;
using PageResult = std::optional<Properties>;

// Throws on text that does not parse, so a mistyped literal fails its test instead of
// dereferencing an empty optional.
URL url(const char* text) {
    auto parsed = URL::parse(text);
    if (!parsed) throw std::invalid_argument(std::string("no URL: ") + text);
    return *parsed;
}

// Late answers of the simulated Safari fall due on the test's clock.
DelayScheduler onClock(Clock clock) {
    return [clock](std::chrono::nanoseconds delay, std::function<void()> due) {
        // Fixed when Safari asks for the delay, before the hop to the main loop, so the hop adds
        // nothing: a 500 ms delay requested at 0 falls due at 500 ms even if the task starts
        // later.
        const auto deadline = clock.now() + delay;
        platform::concurrency::postToMain([clock, deadline, due = std::move(due)] {
            Task::spawn([clock, deadline, due]() -> asio::awaitable<void> {
                co_await clock.sleepUntil(deadline);
                due();
            });
        });
    };
}

// Members in this order: Safari stops before the clock and the client go.
class SafariClientLive : public ::testing::Test {
  protected:
    // Declared first and so destroyed last: the client and the delay scheduler both take their
    // clock from it.
    TestClock clock;
    RecordingWorkspace workspace;
    ScopedWorkspace installedWorkspace{workspace};
    SimulatedSafari safari;
    ScopedSafari installedSafari{safari};
    SafariClient client = SafariClient::live(clock.clock());

    // Safari's delays and the client's time-out run on the same clock, so a test can place an
    // answer just before, at or after the time-out.
    void SetUp() override { safari.setDelayScheduler(onClock(clock.clock())); }

    void TearDown() override {
        // Lets the time-out timers that are still sleeping run out.
        clock.run();
        // The woken timers still need the main loop to finish, and must do so while the fixture's
        // members exist.
        settle();
    }

    // Runs the main loop and Safari's thread until neither has work left
    // (Safari's answers are posted to the main loop, which may ask Safari
    // again).
    void settle() {
        // One pass is not enough, since work drained from the main loop may give Safari a new
        // call. The loop ends after a pass in which Safari was idle and the main loop had nothing
        // to run. A failed assertion leaves only this helper, not the test that called it.
        do {
            ASSERT_TRUE(safari.waitUntilIdle());
        } while (drainMain() > 0);
    }

    // Pumps the main loop without moving the clock, so an operation that needs its time-out cannot
    // finish here. The check against zero makes this usable only in tests that have not advanced
    // the clock yet.
    template <class Pending>
    void awaitAtOnce(const Pending& pending) {
        ASSERT_TRUE(runMainUntil([&] { return pending->finished; }));
        EXPECT_EQ(clock.now(), Clock::Instant::zero()) << "the operation waited on the clock";
    }
};

TEST_F(SafariClientLive, WithoutAWindowThePageOperationsCostOneSecondAndGiveNothing) {
    auto dispatch = startOperation([&] { return client.dispatchMessageToActivePage(); });
    auto properties = startOperation([&] { return client.getActivePageProperties(); });
    settle();

    // Both timers started at 0, so 999 ms must leave both operations pending and the next 1 ms,
    // making 1000, must end both. This pins the time-out from either side.
    clock.advance(999ms);
    settle();
    EXPECT_FALSE(dispatch->finished);
    EXPECT_FALSE(properties->finished);

    clock.advance(1ms);
    settle();
    EXPECT_TRUE(dispatch->finished);
    ASSERT_TRUE(properties->finished);
    EXPECT_EQ(properties->get(), std::nullopt);
    EXPECT_TRUE(safari.dispatchedMessages().empty());
}

// Unlike a missing window, a missing page is an answer in itself: the operations end while the
// clock still stands at zero.
TEST_F(SafariClientLive, AnActiveTabWithoutAPageAnswersAtOnceWithNothing) {
    const auto window = safari.openWindow();
    safari.addTab(window);

    auto dispatch = startOperation([&] { return client.dispatchMessageToActivePage(); });
    awaitAtOnce(dispatch);
    auto properties = startOperation([&] { return client.getActivePageProperties(); });
    awaitAtOnce(properties);

    EXPECT_EQ(properties->get(), std::nullopt);
    EXPECT_TRUE(safari.dispatchedMessages().empty());
}

TEST_F(SafariClientLive, ReadsTheActivePagesTitleAndURLText) {
    struct Case {
        std::optional<platform::safari::PageProperties> page;
        PageResult expected;
    };
    // Absent fields and absent properties differ: a page without title and URL gives two empty
    // strings, while a page without properties gives no result at all.
    const std::vector<Case> cases = {
        {platform::safari::PageProperties{"Die Zeit", url("https://www.zeit.de/a?b=c#d")},
         Properties{"Die Zeit", "https://www.zeit.de/a?b=c#d"}},
        {platform::safari::PageProperties{std::nullopt, std::nullopt}, Properties{"", ""}},
        {std::nullopt, std::nullopt},  // a page without properties
    };
    for (const auto& c : cases) {
        safari.showPage(c.page);
        auto properties = startOperation([&] { return client.getActivePageProperties(); });
        awaitAtOnce(properties);
        EXPECT_EQ(properties->get(), c.expected);
    }
}

TEST_F(SafariClientLive, SendsThePageScriptTheRequestMessageOnceWithoutUserInfo) {
    const Page page =
        safari.showPage(platform::safari::PageProperties{"A", url("https://a.test/")});
    // A duplicate answer from Safari must not send the message again.
    safari.setAnswering(SafariCall::getActiveWindow, Answering::twice());
    // With both calls answered twice, following each answer would send 2 x 2 = 4 messages; exactly
    // one is expected.
    safari.setAnswering(SafariCall::getActivePage, Answering::twice());

    auto dispatch = startOperation([&] { return client.dispatchMessageToActivePage(); });
    awaitAtOnce(dispatch);
    // The operation may finish on the first answers, so the duplicates must be let through before
    // the messages are counted.
    settle();

    const auto messages = safari.dispatchedMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].page == page);
    EXPECT_EQ(messages[0].name, "message");
    EXPECT_EQ(messages[0].userInfo, std::nullopt);
}

TEST_F(SafariClientLive, AnAnswerWithinTheSecondWinsAndALaterOneIsIgnored) {
    safari.showPage(platform::safari::PageProperties{"Late", url("https://late.test/")});

    safari.setAnswering(SafariCall::getPageProperties, Answering::late(500ms));
    auto early = startOperation([&] { return client.getActivePageProperties(); });
    settle();
    // The answer is due at 500 ms: at 499 the call must still be pending, and 1 ms later it must
    // hold the page, well before the time-out at 1 s.
    clock.advance(499ms);
    settle();
    EXPECT_FALSE(early->finished);
    clock.advance(1ms);
    settle();
    ASSERT_TRUE(early->finished);
    EXPECT_EQ(early->get(), (Properties{"Late", "https://late.test/"}));
    clock.run();  // the early call's timer runs out and changes nothing
    settle();
    EXPECT_EQ(early->get(), (Properties{"Late", "https://late.test/"}));

    // The clock no longer stands at zero, but both waits count from this call: the time-out ends
    // it after 1 s, and the answer falls due 500 ms after that.
    safari.setAnswering(SafariCall::getPageProperties, Answering::late(1500ms));
    auto late = startOperation([&] { return client.getActivePageProperties(); });
    settle();
    clock.advance(1s);
    settle();
    ASSERT_TRUE(late->finished);
    EXPECT_EQ(late->get(), std::nullopt);
    clock.advance(500ms);  // Safari's answer comes now, to nobody
    settle();
    EXPECT_EQ(late->get(), std::nullopt);
}

TEST_F(SafariClientLive, AnswerAndTimeOutAtTheSameInstantResumeOnce) {
    safari.showPage(platform::safari::PageProperties{"Tie", url("https://tie.test/")});
    safari.setAnswering(SafariCall::getPageProperties, Answering::late(1s));

    auto properties = startOperation([&] { return client.getActivePageProperties(); });
    settle();
    clock.advance(1s);
    settle();

    ASSERT_TRUE(properties->finished);
    // Which of the two wakes first is left open, so either result passes; what matters is that the
    // operation finishes with one of them and survives the second.
    EXPECT_THAT(properties->get(), ::testing::AnyOf(std::optional<Properties>(),
                                                    Properties{"Tie", "https://tie.test/"}));
}

TEST_F(SafariClientLive, AnAnswerFromAnotherThreadAfterTheTimeOutIsIgnored) {
    safari.showPage(platform::safari::PageProperties{"Held", url("https://held.test/")});
    AnswerLatch latch;
    // This answer waits for the latch and not for the clock, so advancing by 1 s fires the
    // time-out while the answer is certain to be outstanding.
    safari.setAnswering(SafariCall::getPageProperties, Answering::heldBy(latch));

    auto properties = startOperation([&] { return client.getActivePageProperties(); });
    settle();
    clock.advance(1s);
    settle();
    ASSERT_TRUE(properties->finished);

    latch.release();
    settle();
    EXPECT_EQ(properties->get(), std::nullopt);
}

TEST_F(SafariClientLive, OpensAWebURLInANewActiveTabOfTheFrontWindow) {
    const auto window = safari.openWindow();
    safari.setAnswering(SafariCall::getActiveWindow, Answering::twice());
    const URL lesson = url("https://www.zavro.com/lesson/es/42/");

    auto open = startOperation([&] { return client.openURL(lesson); });
    awaitAtOnce(open);
    // Gives the second window answer time to arrive; without this a second tab could open after
    // the count.
    settle();

    const auto tabs = safari.openedTabs();
    ASSERT_EQ(tabs.size(), 1u) << "one tab, also when Safari answers twice";
    EXPECT_TRUE(tabs[0].window == window);
    EXPECT_EQ(tabs[0].url, lesson);
    EXPECT_TRUE(tabs[0].makeActiveIfPossible);
    safari.setAnswering(SafariCall::getActiveWindow, Answering::once());
    // Reading the active page back shows that the new tab really became the active one: it has the
    // lesson's URL and, having no title, an empty string.
    auto front = startOperation([&] { return client.getActivePageProperties(); });
    awaitAtOnce(front);
    EXPECT_EQ(front->get(), (Properties{"", lesson.absoluteString()}));
    EXPECT_TRUE(workspace.openedURLs().empty());
}

// Opening does not wait out the second that page operations spend without a window, and it does
// not fall back to the workspace either.
TEST_F(SafariClientLive, WithoutAWindowOpensNothingAndReturns) {
    auto open = startOperation([&] { return client.openURL(url("https://www.zavro.com/")); });
    awaitAtOnce(open);
    settle();
    EXPECT_TRUE(safari.openedTabs().empty());
    EXPECT_TRUE(workspace.openedURLs().empty());
}

TEST_F(SafariClientLive, OutsideSafariTheWorkspaceOpensTheURL) {
    safari.openWindow();
    // A window is open all the same, so it is the absence of the extension classes that sends the
    // URL to the workspace.
    safari.setExtensionClassesPresent(false);
    const URL help = url("https://forum.zavro.com/t/captions/1");

    auto open = startOperation([&] { return client.openURL(help); });
    awaitAtOnce(open);
    settle();

    EXPECT_EQ(workspace.openedURLs(), std::vector<URL>{help});
    EXPECT_TRUE(safari.openedTabs().empty());
}

TEST_F(SafariClientLive, OnlyWebURLsAreOpened) {
    safari.openWindow();
    for (const bool insideSafari : {true, false}) {
        safari.setExtensionClassesPresent(insideSafari);
        for (const auto* text :
             {"file:///tmp/Zavro.log", "javascript:alert(1)", "JavaScript:alert(document.cookie)",
              "data:text/html,hi", "mailto:a@b.test", "https:no-host"}) {
            // Each text gets through the parser, or the helper would throw, so it is the client
            // that turns it down. The last one shows that a web scheme without a host is not
            // enough.
            auto open = startOperation([&] { return client.openURL(url(text)); });
            awaitAtOnce(open);
        }
        settle();
        EXPECT_TRUE(safari.openedTabs().empty()) << insideSafari;
        EXPECT_TRUE(workspace.openedURLs().empty()) << insideSafari;
    }
    // The loop ended with the extension classes absent, so this URL arrives at the workspace. The
    // upper-case scheme must count as a web scheme.
    auto upper = startOperation([&] { return client.openURL(url("HTTPS://www.zavro.com/")); });
    awaitAtOnce(upper);
    EXPECT_EQ(workspace.openedURLs().size(), 1u);
}

TEST_F(SafariClientLive, TheLogFileIsTheOneFileURLThatOpens) {
    const auto window = safari.openWindow();
    const URL log = platform::foundation::logFileURL();
    const std::string text = log.absoluteString();
    for (const bool insideSafari : {true, false}) {
        safari.setExtensionClassesPresent(insideSafari);
        // Near misses of the log's URL: a query, a longer name, an explicit host and an upper-case
        // scheme, where substr(4) drops "file" and keeps the rest. The match is on the exact text,
        // even where the path is the same.
        for (const std::string& other :
             {text + "?x", text + ".1", "file://localhost" + log.path(), "FILE" + text.substr(4)}) {
            auto open = startOperation([&] { return client.openURL(url(other.c_str())); });
            awaitAtOnce(open);
        }
        auto open = startOperation([&] { return client.openURL(log); });
        awaitAtOnce(open);
        settle();
    }
    // Both rounds are counted together: the one inside Safari leaves a single tab, the one outside
    // a single workspace entry, and the near misses add nothing to either.
    const auto tabs = safari.openedTabs();
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_TRUE(tabs[0].window == window);
    EXPECT_EQ(tabs[0].url, log);
    EXPECT_TRUE(tabs[0].makeActiveIfPossible);
    EXPECT_EQ(workspace.openedURLs(), std::vector<URL>{log});
}

TEST_F(SafariClientLive, TheKeyAnswersWithTheLiveValueInTests) {
    const auto window = safari.openWindow();
    platform::store::DependencyValues values = platform::store::DependencyValues::current();
    values.setContext(platform::store::DependencyContext::test);
    // This client comes from the key and not from the fixture, yet it reaches the simulated Safari
    // that the fixture installed.
    const auto fromKey = values.get<SafariClientKey>();

    auto open =
        startOperation([&] { return fromKey.openURL(url("https://www.zavro.com/library/")); });
    awaitAtOnce(open);
    settle();
    ASSERT_EQ(safari.openedTabs().size(), 1u);
    EXPECT_TRUE(safari.openedTabs()[0].window == window);
}

}  // namespace
}  // namespace zavro
