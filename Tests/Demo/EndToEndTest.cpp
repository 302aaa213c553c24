// The demo's scenarios end to end: Safari played by the scenario host, the
// extension loaded in it, the stand-in of the service and the video site on
// loopback HTTPS. Each test runs one scenario (in a process of its own, as
// the extension has one store per process) and checks what the service
// received and what the popover showed.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "Demo/Host/Scenario.hpp"
#include "Demo/Host/ScenarioHost.hpp"
#include "Platform/AppKit/ViewPicture.hpp"
#include "Platform/Foundation/Log.hpp"

namespace {

using zavro::demo::Fixtures;
using zavro::demo::ReceivedRequest;
using zavro::demo::Scenario;
using zavro::demo::ScenarioHost;
using zavro::demo::StepReport;
using Authorization = ReceivedRequest::Authorization;

class EndToEnd : public ::testing::Test {
  protected:
    // Runs the scenario of that name; every step must be done.
    void SetUp() override {
        if (const auto missing = ScenarioHost::missingControllerClasses(); !missing.empty()) {
            GTEST_SKIP() << "the popover's views are not built yet: no " << missing.front();
        }
    }

    void play(const std::string& name) {
        const Scenario scenario =
            Scenario::load(std::string(ZAVRO_SCENARIOS_DIR) + "/" + name + ".scenario");
        reports = host.run(scenario);
        // What the demo would print, for a failure's reader (never the token).
        for (const auto& report : reports) {
            const std::string text = describe(report);
            if (!host.holdsToken(text)) std::cout << text << "\n";
        }
        ASSERT_EQ(reports.size(), scenario.steps.size());
        for (const auto& report : reports) {
            ASSERT_TRUE(report.ok()) << report.step.text << ": " << report.failure;
            for (const auto& request : report.received) received.push_back(request);
        }
    }

    // The report of the last step written so.
    const StepReport& step(const std::string& text) const {
        const auto found = std::find_if(reports.rbegin(), reports.rend(),
                                        [&](const StepReport& report) { return report.step.text == text; });
        if (found == reports.rend()) throw std::logic_error("no step " + text);
        return *found;
    }

    // The tab line of a popover's picture ("TabView tab 1 ...").
    static std::string tabIn(const std::string& picture) {
        const auto start = picture.find("TabView tab ");
        return start == std::string::npos ? "" : picture.substr(start, picture.find('\n', start) - start);
    }
    // The tab the popover showed after the last step written so.
    std::string tabShownAfter(const std::string& text) const { return tabIn(step(text).popover); }

    std::vector<ReceivedRequest> imports() const {
        std::vector<ReceivedRequest> found;
        for (const auto& request : received) {
            if (request.method == "POST" && request.path().ends_with("/lessons/import/")) {
                found.push_back(request);
            }
        }
        return found;
    }

    static std::string content(const ReceivedRequest& request, const std::string& name) {
        const auto* field = request.field(name);
        return field != nullptr ? field->content : "<none>";
    }

    static bool shows(const std::string& picture, const std::string& text) {
        return picture.find(platform::appkit::quotedText(text)) != std::string::npos;
    }

    void TearDown() override {
        for (const auto& line : log.lines()) {
            EXPECT_FALSE(host.holdsToken(line)) << "a log line holds the token";
        }
        for (const auto& report : reports) {
            EXPECT_FALSE(host.holdsToken(zavro::demo::describe(report))) << report.step.text;
        }
        // The token reaches the service only in the Authorization header,
        // which the stand-in records as present, never by value.
        for (const auto& request : received) {
            if (request.path().starts_with("/api/v")) {
                EXPECT_EQ(request.authorization, Authorization::expectedToken) << request.target;
            }
        }
    }

    platform::foundation::LogCapture log;
    ScenarioHost host;
    std::vector<StepReport> reports;
    std::vector<ReceivedRequest> received;
};

TEST_F(EndToEnd, AnArticlesAddressIsImportedWithEveryFieldTheFormShowed) {
    play("01-article");
    EXPECT_NE(tabIn(reports[1].popover).find("tab 0"), std::string::npos) << reports[1].popover;
    const std::string form = step("tag travel").popover;

    const auto sent = imports();
    ASSERT_EQ(sent.size(), 1u);
    const ReceivedRequest& lesson = sent.front();
    EXPECT_EQ(lesson.path(), "/api/v3/es/lessons/import/");
    EXPECT_EQ(content(lesson, "url"),
              "https://www.elmundo.es/cultura/2026/07/01/la-lectura-en-verano.html");
    EXPECT_EQ(content(lesson, "title"), "La lectura en verano");
    EXPECT_EQ(content(lesson, "collection"), "102");
    EXPECT_EQ(content(lesson, "level"), "3");
    EXPECT_EQ(content(lesson, "tags"), "travel");
    for (const std::string& shown : {content(lesson, "url"), content(lesson, "title"),
                                     std::string("Viajes por España"), std::string("Intermediate 1"),
                                     std::string("Spanish")}) {
        EXPECT_TRUE(shows(form, shown)) << shown << " is not what the form showed:\n" << form;
    }

    // Auto-open: the new lesson opens in a tab and the popover closes.
    const auto& imported = step("click importButton");
    EXPECT_THAT(imported.tabsShown, ::testing::ElementsAre("Importing", "Imported", "Lesson"));
    ASSERT_EQ(imported.openedTabs.size(), 1u);
    EXPECT_NE(imported.openedTabs.front().find("/es/lesson/"), std::string::npos);
    EXPECT_EQ(host.safari().popoverDismissals(), 1);
}

TEST_F(EndToEnd, ATextSelectionIsImportedAsTheLessonsText) {
    play("02-selection");
    const auto sent = imports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(content(sent.front(), "text").find("Las bibliotecas abren hasta tarde."),
              std::string::npos);
    EXPECT_EQ(content(sent.front(), "title"), "Lectura de verano");
}

TEST_F(EndToEnd, AYouTubeVideosCaptionsGoWithTheImport) {
    play("03-youtube-captions");
    const auto sent = imports();
    ASSERT_EQ(sent.size(), 1u);
    const auto* file = sent.front().field("file");
    ASSERT_NE(file, nullptr);
    const auto* video = host.standIn().fixtures().video(Fixtures::videoWithCaptions);
    ASSERT_NE(video, nullptr);
    for (const auto& cue : video->track("es")->cues) {
        EXPECT_NE(file->content.find(cue.text), std::string::npos) << cue.text;
    }
    // The title is the one the form showed: the watch page's.
    EXPECT_EQ(content(sent.front(), "title"), video->title + " - YouTube");
}

TEST_F(EndToEnd, AVideoWithoutCaptionsFailsWithTheHelpArticle) {
    play("04-video-without-captions");
    EXPECT_TRUE(imports().empty()) << "nothing reaches the service";
    const std::string failure = step("click importButton").popover;
    EXPECT_NE(tabShownAfter("click importButton").find("tab 4"), std::string::npos) << failure;
    EXPECT_THAT(step("click importButton").tabsShown, ::testing::ElementsAre("Importing", "Failed"));
    EXPECT_NE(failure.find("Follow these steps"), std::string::npos) << failure;
    const auto& help = step("click errorMessage");
    ASSERT_EQ(help.openedTabs.size(), 1u);
    EXPECT_EQ(help.openedTabs.front(), host.standIn().captionsHelpArticleURL() + " (active)");
    EXPECT_NE(tabShownAfter("click okButton").find("tab 1"), std::string::npos);
}

TEST_F(EndToEnd, ANewerPublishedVersionShowsTheBadgeAndTheUpgrade) {
    play("05-update-badge");
    const auto& before = reports[1];
    ASSERT_EQ(before.notes.size(), 1u);
    EXPECT_EQ(before.notes.front(), "Toolbar button enabled, badge \"\"");
    const auto& after = step("validate");
    ASSERT_EQ(after.notes.size(), 1u);
    EXPECT_EQ(after.notes.front(), "Toolbar button enabled, badge \"1\"");
    const auto& upgrade = step("click upgradeButton");
    ASSERT_EQ(upgrade.openedTabs.size(), 1u);
    EXPECT_NE(upgrade.openedTabs.front().find("/zavro-importer-safari-extension/"),
              std::string::npos);
}

TEST_F(EndToEnd, WithAutoOpenOffTheLinkIsCopied) {
    play("06-copy-link");
    ASSERT_EQ(imports().size(), 1u);
    const auto& imported = step("click importButton");
    EXPECT_TRUE(imported.openedTabs.empty());
    EXPECT_THAT(imported.tabsShown, ::testing::ElementsAre("Importing", "Imported"));
    EXPECT_NE(tabShownAfter("click importButton").find("tab 3"), std::string::npos);
    const auto& copied = step("click copyURLButton");
    ASSERT_FALSE(copied.notes.empty());
    EXPECT_NE(copied.notes.back().find("/es/lesson/"), std::string::npos) << copied.notes.back();
    EXPECT_TRUE(copied.openedTabs.empty());
}

TEST_F(EndToEnd, LogOutReturnsToTheLoginTab) {
    play("07-log-out");
    EXPECT_NE(tabShownAfter("sign-in").find("tab 1"), std::string::npos);
    EXPECT_NE(tabShownAfter("click logOutButton").find("tab 0"), std::string::npos);
    EXPECT_THAT(step("click logOutButton").tabsShown, ::testing::ElementsAre("Login"));
}

TEST(Scenario, StepsAreReadWordByWord) {
    const Scenario scenario = Scenario::parse(
        "# a comment\n"
        "title A title\n"
        "about One line.\n"
        "  open \"https://example.com/a b\" \"Say \\\"hi\\\"\"\n"
        "\n"
        "click importButton\r\n",
        "sample");
    EXPECT_EQ(scenario.title, "A title");
    EXPECT_EQ(scenario.about, std::vector<std::string>{"One line."});
    ASSERT_EQ(scenario.steps.size(), 2u);
    EXPECT_EQ(scenario.steps[0].verb, "open");
    EXPECT_EQ(scenario.steps[0].words,
              (std::vector<std::string>{"https://example.com/a b", "Say \"hi\""}));
    EXPECT_EQ(scenario.steps[0].line, 4u);
    EXPECT_EQ(scenario.steps[1].words, std::vector<std::string>{"importButton"});
    EXPECT_THROW(Scenario::parse("open \"unclosed\n", "bad"), std::runtime_error);
}

}  // namespace
