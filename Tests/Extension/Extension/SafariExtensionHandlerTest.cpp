// The principal class as Safari drives it: page messages from Safari's own
// thread, the toolbar badge and the one popover.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Extension/Source/Extension/SafariExtensionHandler.hpp"
#include "Extension/Source/Extension/SafariExtensionViewController.hpp"
#include "Extension/Source/Extensions/DebugDescription.hpp"
#include "Extension/Source/Models/LatestVersion.hpp"
#include "Extension/Source/Models/SubtitleData.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Store/Shared.hpp"
#include "Tests/Extension/Extension/ShellFixture.hpp"
#include "Tests/Support/TemporaryBundle.hpp"

namespace zavro {
// A named namespace of its own: the file compiles in a batch with the other
// tests of its folder, whose helpers and aliases may have the same names.
namespace safari_extension_handler_test {

namespace safari = platform::safari;
using platform::concurrency::runMainUntil;
using platform::foundation::LogCapture;
using platform::foundation::URL;
using platform::foundation::Value;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Tests look for this text as a substring of log lines and of stderr, so it has to be distinctive:
// a common word would also match harmless output.
constexpr const char* token = "7f3a-handler-token";

class Handler : public test::ShellFixture {
  protected:
    // The lines of `log` that start with `prefix`, in order.
    static std::vector<std::string> linesStarting(const LogCapture& log, const std::string& prefix) {
        std::vector<std::string> found;
        for (const auto& line : log.lines()) {
            // `rfind` with position 0 can match only at the start of the line, so a line that
            // merely quotes the prefix further on is not collected.
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        }
        return found;
    }

    // Whether the session holds the token (compared, never printed).
    static bool signedInWithToken() {
        // `session` is null while nothing is loaded, so a session that is still loading or has
        // failed counts as signed out.
        const auto* session = store().state().session.session->loadedValue();
        return session != nullptr && session->token == token;
    }

    safari::Page pageAt(const char* url) {
        return safari.showPage(safari::PageProperties{"Page", URL::parse(url)});
    }
};

// Versions compare by number, part by part. As plain text "1.2.0" would sort after "1.10.0" and
// "1.9.9" after "1.10.0", so the first two cases would come out the wrong way round.
TEST_F(Handler, TheBadgeShowsWhetherANewerVersionIsPublished) {
    struct Case {
        const char* running;
        Loadable<LatestVersion> latest;
        const char* badge;
    };
    // The last three cases run as 0.0.1, older than the versions published in the others, so an
    // empty badge there comes from the value not being loaded and not from the comparison.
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
    // The number of validations seen so far. Each case waits for the list to grow past it, since
    // otherwise `back()` could still be the answer given to the case before.
    std::size_t validations = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.running);
        test::TemporaryBundle bundle;
        bundle.writeInfo(std::string(R"({"CFBundleShortVersionString": ")") + c.running + "\"}");
        // Declared after `bundle` and so destroyed before it: the temporary bundle outlives its
        // time as the main bundle in each round.
        const platform::foundation::ScopedMainBundle scoped(bundle.path());
        // Set before the validation is requested, because the badge is expected to follow from the
        // value held at that moment.
        latest = c.latest;
        finish(safari.validateToolbarItem(window));
        ASSERT_TRUE(runMainUntil([&] { return safari.toolbarValidations().size() > validations; }));
        validations = safari.toolbarValidations().size();
        EXPECT_EQ(safari.toolbarValidations().back(), (safari::ToolbarValidation{true, c.badge}));
    }
}

// Two messages go through the same page: one with a token beside an ordinary key, and one whose
// text holds a percent sign, quotes, a newline and an escape character. The log must show the
// ordinary key, escape the text and leave the token out.
TEST_F(Handler, LogsWhatAMessageHoldsButTheTokenAndHandsTheTokenToTheStore) {
    LogCapture log;
    ::testing::internal::CaptureStderr();
    const auto page = pageAt("https://www.zavro.com/accounts/token/");
    finish(safari.sendMessageFromPage(page, "got_api_token",
                                      safari::UserInfo{{"token", token}, {"from", "page"}}));
    finish(safari.sendMessageFromPage(
        page, "got_selection", safari::UserInfo{{"selection", "50% off\n\"now\"\x1b"}}));
    // Waiting for the sign-in before the stderr capture ends means that what is written on the way
    // to the store is searched too.
    ASSERT_TRUE(runMainUntil([] { return signedInWithToken(); }));
    const std::string stderrText = ::testing::internal::GetCapturedStderr();

    // The first message had two keys and its line shows only "from": the token's key is dropped
    // along with its value.
    EXPECT_THAT(linesStarting(log, "Received info: "),
                ElementsAre(R"(Received info: ["from": "page"])",
                            R"(Received info: ["selection": "50% off\n\"now\"\u{1B}"])"));
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find(token), std::string::npos) << "the token reached a log line";
    }
    EXPECT_EQ(stderrText.find(token), std::string::npos) << "the token reached stderr";
}

// There are two ways to fail: "got_weather" is a name that is not known, while "got_selection" is
// known but arrives without the info it needs. Both are still described in the log before they are
// ignored.
TEST_F(Handler, AMessageThatDoesNotParseIsSentAsIgnoredByName) {
    LogCapture log;
    const auto page = pageAt("https://example.com/");
    finish(safari.sendMessageFromPage(page, "got_weather", safari::UserInfo{{"sky", "blue"}}));
    finish(safari.sendMessageFromPage(page, "got_selection", std::nullopt));
    // The wait is for the log lines themselves, not just for the finished calls, so the
    // comparisons below see both results.
    ASSERT_TRUE(runMainUntil([&] { return linesStarting(log, "Ignored safari message").size() == 2; }));
    // A message without any info is described as the empty dictionary `[:]`.
    EXPECT_THAT(linesStarting(log, "Received info"),
                ElementsAre(R"(Received info: ["sky": "blue"])", "Received info: [:]"));
    EXPECT_THAT(linesStarting(log, "Ignored"), ElementsAre("Ignored safari message: got_weather",
                                                          "Ignored safari message: got_selection"));
}

// Ordering is checked with 41 messages: a token held back by its page, four sent from threads of
// their own straight to the handler, and 36 sent through three handlers. All of them end as
// "Ignored" lines, so one list of lines shows the whole order.
TEST_F(Handler, MessagesReachTheStoreInTheOrderTheyArrivedFromEveryThread) {
    LogCapture log;
    // The first message is a token from a page whose properties come late;
    // the message after it, from another thread, must not overtake it.
    safari::AnswerLatch latch;
    // Has to be set before the message is sent, or the page's properties could be answered at once
    // and nothing would be held back.
    safari.setAnswering(safari::SafariCall::getPageProperties, safari::Answering::heldBy(latch));
    // The http address makes the token message end as refused and ignored. It therefore leaves the
    // same kind of line as the others and can be compared with them in order.
    const auto slowPage = pageAt("http://www.zavro.com/");
    // The receipt is only kept here and finished after the latch is released, because the message
    // cannot be settled while its page gives no answer.
    const auto receipt =
        safari.sendMessageFromPage(slowPage, "got_api_token", safari::UserInfo{{"token", token}});
    // Once the properties have been asked for, the token message has surely arrived first, and the
    // messages sent from here on are later ones.
    ASSERT_TRUE(runMainUntil(
        [&] { return safari.callCount(safari::SafariCall::getPageProperties) == 1; }));

    const auto handler = safari.handler(0);
    std::vector<std::thread> others;
    for (int i = 0; i < 4; ++i) {
        // One after the other, so that their arrival order is known.
        others.emplace_back([&, i] {
            // `i` is captured by value and the rest by reference. The references stay valid
            // because the thread is joined before the loop goes on.
            handler->messageReceived("message_" + std::to_string(i), slowPage, std::nullopt);
        });
        others.back().join();
    }
    // The last argument picks the handler: message 4 goes to handler 1, message 5 to handler 2 and
    // message 6 to handler 0. The order must hold across handlers, not just within one.
    for (int i = 4; i < 40; ++i) {
        safari.sendMessageFromPage(slowPage, "message_" + std::to_string(i), std::nullopt, i % 3);
    }
    latch.release();
    finish(receipt);
    // 41 is the token message plus messages 0 to 39.
    ASSERT_TRUE(runMainUntil([&] { return linesStarting(log, "Ignored safari message").size() == 41; }));

    std::vector<std::string> expected{"Ignored safari message: got_api_token"};
    for (int i = 0; i < 40; ++i) expected.push_back("Ignored safari message: message_" + std::to_string(i));
    EXPECT_EQ(linesStarting(log, "Ignored safari message"), expected);
    EXPECT_FALSE(signedInWithToken()) << "an http page gave the token";
    // The indexes from `i % 3` are 0, 1 and 2, so three handlers exist by now.
    EXPECT_EQ(safari.handlerCount(), 3u);
}

TEST_F(Handler, TheTokenIsTakenOnlyFromAnHTTPSPageOfTheServicesWebHost) {
    struct Case {
        const char* name;
        std::optional<const char*> url;  // none: the page has no properties
        bool accepted;
    };
    // The accepted case must stay last: the cases share one store, and once the session holds the
    // token `signedInWithToken()` would be true for a refused case after it. The refused addresses
    // each miss on one point. The first one begins with the right host, so comparing only the
    // start of the host would let it in, and the last case shows that the host's letter case does
    // not count.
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
        // A new capture for each case, so that the refusal of an earlier case cannot satisfy the
        // checks of a later one.
        LogCapture log;
        const auto page = c.url ? pageAt(*c.url) : safari.showPage(std::nullopt);
        finish(safari.sendMessageFromPage(page, "got_api_token", safari::UserInfo{{"token", token}}));
        // A refusal changes nothing in the store that could be waited for, so pending work is run
        // to its end before the session is looked at.
        settle();
        EXPECT_EQ(signedInWithToken(), c.accepted);
        if (!c.accepted) {
            EXPECT_THAT(log.lines(), Contains(HasSubstr("Refused the API token of a page outside")));
            EXPECT_THAT(log.lines(), Contains("Ignored safari message: got_api_token"));
        }
    }
}

// The page's properties never come, so the handler has to give up by itself. The call must still
// finish, the token must be refused, and the reason in the log is "no answer".
TEST_F(Handler, APageThatNeverAnswersGivesNoTokenAfterTheTimeLimit) {
    LogCapture log;
    safari.setAnswering(safari::SafariCall::getPageProperties, safari::Answering::never());
    const auto page = pageAt("https://www.zavro.com/library/");
    const auto start = std::chrono::steady_clock::now();
    finish(safari.sendMessageFromPage(page, "got_api_token", safari::UserInfo{{"token", token}}));
    // Only the lower bound is checked, which shows that the page was given its full time; an upper
    // bound could fail on a busy machine.
    EXPECT_GE(std::chrono::steady_clock::now() - start, SafariClient::pageTimeout);
    settle();
    EXPECT_FALSE(signedInWithToken());
    EXPECT_THAT(log.lines(), Contains("Refused the API token of a page outside the service's web "
                                      "site: no answer"));
}

// The second argument of a click, and the last one of a message, selects the handler. Opening
// through handler 0 and then through handler 1 must lead to the same controller, and a message to
// handler 1 must change the tab it shows.
TEST_F(Handler, EveryHandlerSharesTheOnePopoverAndTheOneStore) {
    const safari::Window window = safari.openWindow();
    finish(safari.clickToolbarItem(window, 0));
    finish(safari.clickToolbarItem(window, 1));  // closes it
    finish(safari.clickToolbarItem(window, 1));
    ASSERT_EQ(safari.handlerCount(), 2u);
    EXPECT_EQ(safari.handler(0)->popoverViewController(), safari.handler(1)->popoverViewController());
    EXPECT_EQ(safari.popoverController(), SafariExtensionViewController::shared());
    // Three clicks give two showings, because the middle one closes the popover.
    EXPECT_EQ(safari.popoverShowings(), 2);

    // A message through the second handler changes what the popover shows.
    const auto popover = SafariExtensionViewController::shared();
    // The starting tab is checked first, so that the lesson form seen at the end is known to be
    // the effect of the message.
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
    // With the token as the only key nothing is left to describe, so the result equals that of a
    // message without info.
    EXPECT_EQ(describeReceivedInfo(safari::UserInfo{{"token", "secret"}}), "[:]");
    // The expected text has the keys in sorted order: list, subtitles, then the one with the tab.
    // Null reads as `nil`, a nested map is written like the outer one, keys are escaped as values
    // are, and `%@ %s {}` passes through untouched.
    EXPECT_EQ(describeReceivedInfo(safari::UserInfo{
                  {"subtitles", Value::Map{{"en", "https://a/b.vtt"}}},
                  {"list", Value::List{1, 2.5, true, nullptr}},
                  {"tab\tkey", "%@ %s {}"}}),
              R"(["list": [1, 2.5, true, nil], "subtitles": ["en": "https://a/b.vtt"], )"
              R"("tab\tkey": "%@ %s {}"])");
}

// What a hostile page can put into the "Received info" line: each stays one
// line, every line control and every byte that is no UTF-8 escaped.
TEST_F(Handler, TheReceivedInfoLineEscapesWhatCouldBreakOrDisguiseIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\u0085b\u009b31m", R"(a\u{85}b\u{9B}31m)"},
        {"a\u2028b\u2029c", R"(a\u{2028}b\u{2029}c)"},
        {"\u202egnp.exe\u202c \u2066x\u2069 \u200f\u061c",
         R"(\u{202E}gnp.exe\u{202C} \u{2066}x\u{2069} \u{200F}\u{61C})"},
        {"caf\xe9 \xff\xc3", R"(caf\xE9 \xFF\xC3)"},
        {"x\nIgnored safari message: got_html", R"(x\nIgnored safari message: got_html)"},
        {"x\u2028Ignored safari message: got_html", R"(x\u{2028}Ignored safari message: got_html)"},
        {"caf\u00e9 \u05e9\u05dc\u05d5\u05dd", "caf\u00e9 \u05e9\u05dc\u05d5\u05dd"},
    };
    LogCapture log;
    const auto page = pageAt("https://example.com/");
    for (const auto& [selection, shown] : cases) {
        finish(safari.sendMessageFromPage(page, "got_selection",
                                          safari::UserInfo{{"selection", selection}}));
    }
    std::vector<std::string> expected;
    for (const auto& [selection, shown] : cases) {
        expected.push_back(R"(Received info: ["selection": ")" + shown + "\"]");
    }
    EXPECT_EQ(linesStarting(log, "Received info: "), expected);
    // The selections are valid messages, so none is ignored, and the two that carry the text of
    // such a line must not have produced a line starting with it.
    EXPECT_TRUE(linesStarting(log, "Ignored safari message").empty());
}

TEST(ReceivedInfo, ALongTextIsCutWithItsLengthAndADeepValueAtTheDepthLimit) {
    // The text is 3 + 2,000,000 = 2,000,003 bytes. The cut comes after 1,000 characters, which are
    // the three of `<p>` and 997 of the x's, and the note gives the full length in bytes.
    const std::string html = "<p>" + std::string(2'000'000, 'x');
    EXPECT_EQ(describeReceivedInfo(safari::UserInfo{{"pageHTML", html}}),
              std::string(R"(["pageHTML": "<p>)") + std::string(997, 'x') + R"("… (2000003 bytes)])");
    // Characters, not bytes, and an escape counts as the one it shows.
    std::string accents;
    // 1,001 letters of two bytes each make 2,002 bytes. Cutting at 1,000 characters keeps 2,000
    // bytes, so no letter is split in the middle.
    for (int i = 0; i < 1001; ++i) accents += "\u00e9";
    EXPECT_EQ(debugQuoted(accents), "\"" + accents.substr(0, 2000) + "\"… (2002 bytes)");
    // Exactly 1,000 newlines are not cut, although their escaped form is 2,000 characters long:
    // the limit counts what was sent, not what is written.
    EXPECT_EQ(debugQuoted(std::string(1000, '\n')), "\"" + [] {
        std::string escaped;
        for (int i = 0; i < 1000; ++i) escaped += "\\n";
        return escaped;
    }() + "\"");

    Value deep = "bottom";
    // One list more than the limit is built around the text. With a limit of 2 that would be three
    // lists, described as `[[[…]]]`: the innermost one is opened but its content is replaced.
    for (std::size_t level = 0; level < platform::foundation::maximumNestingDepth + 1; ++level) {
        Value::List list;
        // Moved in with `push_back`, because an initializer list would copy the nested value again
        // at every level.
        list.push_back(std::move(deep));
        deep = Value(std::move(list));
    }
    const std::string described = debugDescription(deep);
    const std::size_t limit = platform::foundation::maximumNestingDepth;
    EXPECT_EQ(described, std::string(limit, '[') + "[…]" + std::string(limit, ']'));
}

// A page decides how deep its message nests. Far past any real message, each
// message still reads its own keys, and a deep value where its own should be
// reads as the wrong kind; nothing crashes (this runs under AddressSanitizer,
// which would report the overflowed stack) and the log gets one bounded line.
// Each case runs in a process of its own: a value this deep takes seconds to
// build under the sanitizers.
struct DeepCase {
    // Names the effect that the test waits for. `subtitlesFailed` differs from `ignored`: the
    // message is recognised and clears the earlier subtitles, and no "Ignored" line is written.
    enum class Outcome { subtitles, subtitlesFailed, selection, html, signedIn, ignored };
    // Also used as the last part of the test's name, so it must be unique among the cases and hold
    // only characters that GoogleTest allows there.
    const char* label;
    const char* name;
    const char* page;
    safari::UserInfo userInfo;  // and a value nested a million levels under `deepKey`
    const char* deepKey;
    Outcome outcome;
};

// The case's label, not its bytes, in the test's name and messages.
void PrintTo(const DeepCase& c, std::ostream* out) {
    *out << c.label;
}

// `Handler` already brings the test base class, so only the parameter interface is added;
// `TestWithParam` would bring in a second one.
class DeepMessage : public Handler, public ::testing::WithParamInterface<DeepCase> {};

TEST_P(DeepMessage, IsReadByItsOwnKeysWithoutACrash) {
    using Outcome = DeepCase::Outcome;
    const DeepCase& c = GetParam();
    const auto& form = store().state().importRoot.form;
    // An earlier page's subtitles, which a failed subtitles message clears.
    const Value::Map earlier{{"t", Value::Map{{"de", "https://v.test/track.vtt"}}}};
    finish(safari.sendMessageFromPage(pageAt("https://example.com/"), "got_subtitles",
                                      safari::UserInfo{{"subtitles", earlier}}));
    settle();
    // Without subtitles in place, `subtitlesFailed` would hold before the message was even sent.
    // They are under "de", so they cannot be mistaken for the "en" ones that the `subtitles` case
    // expects.
    ASSERT_TRUE(form.subtitles.get().has_value());

    Value deep = "bottom";
    // Built from the inside out, moving the value into each new map, so no level is copied. The
    // levels all use the key "subtitles", so in the `DeepSubtitles` case the message's own key
    // turns up again at each depth.
    for (int level = 0; level < 1'000'000; ++level) {
        Value::Map map;
        map.emplace("subtitles", std::move(deep));
        deep = Value(std::move(map));
    }
    safari::UserInfo userInfo = c.userInfo;
    // The cases that put the deep value under the message's own key leave that key out of their
    // `userInfo`, so the two never compete for one entry.
    userInfo.emplace(c.deepKey, std::move(deep));

    // Started after the earlier subtitles message, whose "Received info" line would otherwise make
    // the count below two.
    LogCapture log;
    finish(safari.sendMessageFromPage(pageAt(c.page), c.name, std::move(userInfo)));
    const std::string ignored = std::string("Ignored safari message: ") + c.name;
    // Polled until the effect of the case is visible. The switch has no default and returns for
    // each outcome; the `return false` after it is there for the compiler.
    const auto taken = [&] {
        switch (c.outcome) {
            case Outcome::subtitles:
                return form.subtitles.get() ==
                       std::optional<SubtitleData>(SubtitleData{
                           {{"en", "https://v.test/track.vtt"}}, "Video", std::nullopt, std::nullopt});
            case Outcome::subtitlesFailed:
                return !form.subtitles.get().has_value();
            case Outcome::selection:
                return form.textContent.get() == "text";
            case Outcome::html:
                return form.html.get() == std::optional<std::string>("<p>x</p>");
            case Outcome::signedIn:
                return signedInWithToken();
            case Outcome::ignored:
                return !linesStarting(log, ignored).empty();
        }
        return false;
    };
    ASSERT_TRUE(runMainUntil(taken));
    // Work still pending could write a late "Ignored" line, so it is run before the lines are
    // counted.
    settle();
    if (c.outcome == Outcome::ignored) {
        EXPECT_THAT(linesStarting(log, "Ignored safari message"), ElementsAre(ignored));
    } else {
        EXPECT_THAT(linesStarting(log, "Ignored safari message"), ElementsAre());
    }
    const auto received = linesStarting(log, "Received info: ");
    ASSERT_EQ(received.size(), 1u);
    // The marker shows that the description stopped at the depth limit and did not follow the
    // value down.
    EXPECT_THAT(received[0], HasSubstr("[…]"));
    EXPECT_LE(received[0].size(), platform::foundation::maximumLogMessageLength + 32);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find(token), std::string::npos) << "a log line holds the token";
    }
}

// Four kinds of message carry the deep value beside their own key and must still take effect.
// Subtitles and selection also get it in place of their own value, and one message has an unknown
// name. The token case needs a page on the service's web host, since the token would be refused
// from elsewhere.
INSTANTIATE_TEST_SUITE_P(
    AMillionLevels, DeepMessage,
    ::testing::Values(
        DeepCase{"SubtitlesBesideADeepEntry", "got_subtitles", "https://example.com/",
                 {{"subtitles", Value::Map{{"t", Value::Map{{"en", "https://v.test/track.vtt"}}}}},
                  {"title", "Video"}},
                 "deep", DeepCase::Outcome::subtitles},
        DeepCase{"DeepSubtitles", "got_subtitles", "https://example.com/", {}, "subtitles",
                 DeepCase::Outcome::subtitlesFailed},
        DeepCase{"SelectionBesideADeepEntry", "got_selection", "https://example.com/",
                 {{"selection", "text"}}, "deep", DeepCase::Outcome::selection},
        DeepCase{"DeepSelection", "got_selection", "https://example.com/", {}, "selection",
                 DeepCase::Outcome::ignored},
        DeepCase{"HTMLBesideADeepEntry", "got_html", "https://example.com/",
                 {{"pageHTML", "<p>x</p>"}}, "deep", DeepCase::Outcome::html},
        DeepCase{"TokenBesideADeepEntry", "got_api_token", "https://www.zavro.com/library/",
                 {{"token", token}}, "deep", DeepCase::Outcome::signedIn},
        DeepCase{"UnknownName", "got_weather", "https://example.com/", {}, "deep",
                 DeepCase::Outcome::ignored}),
    [](const ::testing::TestParamInfo<DeepCase>& info) { return std::string(info.param.label); });

// Every page the user opens with the popover sends its HTML: the log keeps
// each line bounded and the file under its size, however much is sent.
TEST_F(Handler, ThirtyThousandPagesOfHTMLLeaveABoundedLog) {
    namespace fs = std::filesystem;
    using platform::foundation::logFilePath;
    using platform::foundation::maximumLogFileSize;
    using platform::foundation::olderLogFilePath;
    // 6 + 10,240 + 7 = 10,253 bytes, the length that the log lines below must state.
    const std::string html = "<html>" + std::string(10 * 1024, 'x') + "</html>";
    const auto page = pageAt("https://example.com/");
    {
        // Only the file is read here; stderr would get the same 30,000 lines.
        const int saved = ::dup(STDERR_FILENO);
        // The real stderr is kept in `saved` and put back after the run; until then, what is
        // written to descriptor 2 is discarded.
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
        std::optional<safari::CallReceipt> last;
        for (int i = 0; i < 30'000; ++i) {
            last = safari.sendMessageFromPage(page, "got_html", safari::UserInfo{{"pageHTML", html}});
        }
        // Longer than one call's bound: the machine may be busy.
        const bool done = runMainUntil([&] { return last->isDone(); }, std::chrono::minutes(2));
        settle();
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        // Asserted only after stderr is back: a failing ASSERT leaves the test at once, which
        // would lose its own message and keep stderr silent for the tests that follow.
        ASSERT_TRUE(done) << "Safari's calls did not return";
    }
    // The older file exists only if the log was rolled over, so this shows that enough was written
    // to reach the size limit.
    ASSERT_TRUE(fs::exists(olderLogFilePath()));
    std::size_t received = 0;
    for (const fs::path& path : {olderLogFilePath(), logFilePath()}) {
        EXPECT_LT(fs::file_size(path), maximumLogFileSize) << path;
        std::ifstream file(path);
        for (std::string line; std::getline(file, line);) {
            // The HTML is cut to 1,000 characters of one byte each, which leaves up to 200 bytes
            // for the rest of the line.
            ASSERT_LT(line.size(), 1200u) << line.substr(0, 200);
            if (line.find("Received info: ") != std::string::npos) {
                ++received;
                ASSERT_TRUE(line.ends_with(R"("… (10253 bytes)])")) << line.substr(line.size() - 40);
            }
        }
    }
    // Lines are shorter than 1,200 bytes, so a file filled to the limit holds more of them than
    // this quotient. The check keeps the test from passing on a log that is nearly empty.
    EXPECT_GT(received, maximumLogFileSize / 1200);
}

}  // namespace safari_extension_handler_test
}  // namespace zavro
