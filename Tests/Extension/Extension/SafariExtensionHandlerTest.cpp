// The principal class as Safari drives it: page messages from Safari's own
// thread, the toolbar badge and the one popover.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Extension/Source/Extension/SafariExtensionHandler.hpp"
#include "Extension/Source/Extension/SafariExtensionViewController.hpp"
#include "Extension/Source/Models/LatestVersion.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Store/Shared.hpp"
#include "Tests/Extension/Extension/ShellFixture.hpp"
#include "Tests/Support/TemporaryBundle.hpp"

namespace zavro {
namespace {

namespace safari = platform::safari;
using platform::concurrency::runMainUntil;
using platform::foundation::LogCapture;
using platform::foundation::URL;
using platform::foundation::Value;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* token = "7f3a-handler-token";

class Handler : public test::ShellFixture {
  protected:
    // The lines of `log` that start with `prefix`, in order.
    static std::vector<std::string> linesStarting(const LogCapture& log, const std::string& prefix) {
        std::vector<std::string> found;
        for (const auto& line : log.lines()) {
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        }
        return found;
    }

    // Whether the session holds the token (compared, never printed).
    static bool signedInWithToken() {
        const auto* session = store().state().session.session->loadedValue();
        return session != nullptr && session->token == token;
    }

    safari::Page pageAt(const char* url) {
        return safari.showPage(safari::PageProperties{"Page", URL::parse(url)});
    }
};

TEST_F(Handler, TheBadgeShowsWhetherANewerVersionIsPublished) {
    struct Case {
        const char* running;
        Loadable<LatestVersion> latest;
        const char* badge;
    };
    const Case cases[] = {
        {"1.2.0", Loadable<LatestVersion>::loaded{{"1.10.0"}}, "1"},
        {"1.10.0", Loadable<LatestVersion>::loaded{{"1.9.9"}}, ""},
        {"1.10.0", Loadable<LatestVersion>::loaded{{"1.10.0"}}, ""},
        {"0.0.1", Loadable<LatestVersion>::loading{}, ""},
        {"0.0.1", Loadable<LatestVersion>::failed{}, ""},
        {"0.0.1", Loadable<LatestVersion>::preparing{}, ""},
    };
    // The form's shared value, the one the root store's state holds.
    platform::store::Shared<Loadable<LatestVersion>> latest{
        platform::store::InMemoryStorage{"appLatestVersion"}};
    const safari::Window window = safari.openWindow();
    std::size_t validations = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.running);
        test::TemporaryBundle bundle;
        bundle.writeInfo(std::string(R"({"CFBundleShortVersionString": ")") + c.running + "\"}");
        const platform::foundation::ScopedMainBundle scoped(bundle.path());
        latest = c.latest;
        finish(safari.validateToolbarItem(window));
        ASSERT_TRUE(runMainUntil([&] { return safari.toolbarValidations().size() > validations; }));
        validations = safari.toolbarValidations().size();
        EXPECT_EQ(safari.toolbarValidations().back(), (safari::ToolbarValidation{true, c.badge}));
    }
}

TEST_F(Handler, LogsWhatAMessageHoldsButTheTokenAndHandsTheTokenToTheStore) {
    LogCapture log;
    ::testing::internal::CaptureStderr();
    const auto page = pageAt("https://www.zavro.com/accounts/token/");
    finish(safari.sendMessageFromPage(page, "got_api_token",
                                      safari::UserInfo{{"token", token}, {"from", "page"}}));
    finish(safari.sendMessageFromPage(
        page, "got_selection", safari::UserInfo{{"selection", "50% off\n\"now\"\x1b"}}));
    ASSERT_TRUE(runMainUntil([] { return signedInWithToken(); }));
    const std::string stderrText = ::testing::internal::GetCapturedStderr();

    EXPECT_THAT(linesStarting(log, "Received info: "),
                ElementsAre(R"(Received info: ["from": "page"])",
                            R"(Received info: ["selection": "50% off\n\"now\"\u{1B}"])"));
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find(token), std::string::npos) << "the token reached a log line";
    }
    EXPECT_EQ(stderrText.find(token), std::string::npos) << "the token reached stderr";
}

TEST_F(Handler, AMessageThatDoesNotParseIsSentAsIgnoredByName) {
    LogCapture log;
    const auto page = pageAt("https://example.com/");
    finish(safari.sendMessageFromPage(page, "got_weather", safari::UserInfo{{"sky", "blue"}}));
    finish(safari.sendMessageFromPage(page, "got_selection", std::nullopt));
    ASSERT_TRUE(runMainUntil([&] { return linesStarting(log, "Ignored safari message").size() == 2; }));
    EXPECT_THAT(linesStarting(log, "Received info"),
                ElementsAre(R"(Received info: ["sky": "blue"])", "Received info: [:]"));
    EXPECT_THAT(linesStarting(log, "Ignored"), ElementsAre("Ignored safari message: got_weather",
                                                          "Ignored safari message: got_selection"));
}

TEST_F(Handler, MessagesReachTheStoreInTheOrderTheyArrivedFromEveryThread) {
    LogCapture log;
    // The first message is a token from a page whose properties come late;
    // the message after it, from another thread, must not overtake it.
    safari::AnswerLatch latch;
    safari.setAnswering(safari::SafariCall::getPageProperties, safari::Answering::heldBy(latch));
    const auto slowPage = pageAt("http://www.zavro.com/");
    const auto receipt =
        safari.sendMessageFromPage(slowPage, "got_api_token", safari::UserInfo{{"token", token}});
    ASSERT_TRUE(runMainUntil(
        [&] { return safari.callCount(safari::SafariCall::getPageProperties) == 1; }));

    const auto handler = safari.handler(0);
    std::vector<std::thread> others;
    for (int i = 0; i < 4; ++i) {
        // One after the other, so that their arrival order is known.
        others.emplace_back([&, i] {
            handler->messageReceived("message_" + std::to_string(i), slowPage, std::nullopt);
        });
        others.back().join();
    }
    for (int i = 4; i < 40; ++i) {
        safari.sendMessageFromPage(slowPage, "message_" + std::to_string(i), std::nullopt, i % 3);
    }
    latch.release();
    finish(receipt);
    ASSERT_TRUE(runMainUntil([&] { return linesStarting(log, "Ignored safari message").size() == 41; }));

    std::vector<std::string> expected{"Ignored safari message: got_api_token"};
    for (int i = 0; i < 40; ++i) expected.push_back("Ignored safari message: message_" + std::to_string(i));
    EXPECT_EQ(linesStarting(log, "Ignored safari message"), expected);
    EXPECT_FALSE(signedInWithToken()) << "an http page gave the token";
    EXPECT_EQ(safari.handlerCount(), 3u);
}

TEST_F(Handler, TheTokenIsTakenOnlyFromAnHTTPSPageOfTheServicesWebHost) {
    struct Case {
        const char* name;
        std::optional<const char*> url;  // none: the page has no properties
        bool accepted;
    };
    const Case cases[] = {
        {"another host", "https://www.zavro.com.example.net/library/", false},
        {"a page of the forum", "https://forum.zavro.com/", false},
        {"http", "http://www.zavro.com/library/", false},
        {"another port", "https://www.zavro.com:8443/library/", false},
        {"no properties", std::nullopt, false},
        {"the service, host in capitals", "https://WWW.Zavro.com/library/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const auto page = c.url ? pageAt(*c.url) : safari.showPage(std::nullopt);
        finish(safari.sendMessageFromPage(page, "got_api_token", safari::UserInfo{{"token", token}}));
        settle();
        EXPECT_EQ(signedInWithToken(), c.accepted);
        if (!c.accepted) {
            EXPECT_THAT(log.lines(), Contains(HasSubstr("Refused the API token of a page outside")));
            EXPECT_THAT(log.lines(), Contains("Ignored safari message: got_api_token"));
        }
    }
}

TEST_F(Handler, APageThatNeverAnswersGivesNoTokenAfterTheTimeLimit) {
    LogCapture log;
    safari.setAnswering(safari::SafariCall::getPageProperties, safari::Answering::never());
    const auto page = pageAt("https://www.zavro.com/library/");
    const auto start = std::chrono::steady_clock::now();
    finish(safari.sendMessageFromPage(page, "got_api_token", safari::UserInfo{{"token", token}}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, SafariClient::pageTimeout);
    settle();
    EXPECT_FALSE(signedInWithToken());
    EXPECT_THAT(log.lines(), Contains("Refused the API token of a page outside the service's web "
                                      "site: no answer"));
}

TEST_F(Handler, EveryHandlerSharesTheOnePopoverAndTheOneStore) {
    const safari::Window window = safari.openWindow();
    finish(safari.clickToolbarItem(window, 0));
    finish(safari.clickToolbarItem(window, 1));  // closes it
    finish(safari.clickToolbarItem(window, 1));
    ASSERT_EQ(safari.handlerCount(), 2u);
    EXPECT_EQ(safari.handler(0)->popoverViewController(), safari.handler(1)->popoverViewController());
    EXPECT_EQ(safari.popoverController(), SafariExtensionViewController::shared());
    EXPECT_EQ(safari.popoverShowings(), 2);

    // A message through the second handler changes what the popover shows.
    const auto popover = SafariExtensionViewController::shared();
    EXPECT_EQ(popover->tabView()->indexOfSelectedTabViewItem(), SafariExtensionViewController::login);
    const auto page = pageAt("https://www.zavro.com/library/");
    finish(safari.sendMessageFromPage(page, "got_api_token", safari::UserInfo{{"token", token}}, 1));
    settle();
    EXPECT_TRUE(signedInWithToken());
    EXPECT_EQ(popover->tabView()->indexOfSelectedTabViewItem(),
              SafariExtensionViewController::lessonForm);
}

TEST(ReceivedInfo, DescribesEveryKindOfValueReadably) {
    EXPECT_EQ(describeReceivedInfo(std::nullopt), "[:]");
    EXPECT_EQ(describeReceivedInfo(safari::UserInfo{{"token", "secret"}}), "[:]");
    EXPECT_EQ(describeReceivedInfo(safari::UserInfo{
                  {"subtitles", Value::Map{{"en", "https://a/b.vtt"}}},
                  {"list", Value::List{1, 2.5, true, nullptr}},
                  {"tab\tkey", "%@ %s {}"}}),
              R"(["list": [1, 2.5, true, nil], "subtitles": ["en": "https://a/b.vtt"], )"
              R"("tab\tkey": "%@ %s {}"])");
}

}  // namespace
}  // namespace zavro
