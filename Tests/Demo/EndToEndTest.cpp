// The demo's scenarios end to end: Safari played by the scenario host, the
// extension loaded in it, the stand-in of the service and the video site on
// loopback HTTPS. Each test runs one scenario (in a process of its own, as
// the extension has one store per process) and checks what the service
// received and what the popover showed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "Demo/Host/Scenario.hpp"
#include "Demo/Host/ScenarioHost.hpp"
#include "Extension/Source/Extension/RootStore.hpp"
#include "Extension/Source/Extensions/LocalizedLanguageName.hpp"
#include "Platform/AppKit/Button.hpp"
#include "Platform/AppKit/ViewPicture.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Security/InMemoryKeychain.hpp"
#include "Platform/Store/Shared.hpp"
#include "Tests/Support/SilentSecretService.hpp"

namespace {

using zavro::demo::Fixtures;
using zavro::demo::ReceivedRequest;
using zavro::demo::Scenario;
using zavro::demo::ScenarioHost;
using zavro::demo::Step;
using zavro::demo::StepReport;
using Authorization = ReceivedRequest::Authorization;

class EndToEnd : public ::testing::Test {
  protected:
    // The step bound catches a step that never settles. The slowest step, a
    // popover opening with a page's 20 MB track key, takes 6 s under
    // ThreadSanitizer on two idle cores, and over 20 s on a busy machine.
    explicit EndToEnd(zavro::demo::HostOptions options = {})
        : host([&] {
              options.stepBound = std::chrono::seconds(50);
              return options;
          }()) {}

    void SetUp() override {
        if (const auto missing = ScenarioHost::missingControllerClasses(); !missing.empty()) {
            GTEST_SKIP() << "the popover's views are not built yet: no " << missing.front();
        }
    }

    // Runs the scenario of that name; every step must be done.
    void play(const std::string& name) {
        playSteps(Scenario::load(std::string(ZAVRO_SCENARIOS_DIR) + "/" + name + ".scenario"));
    }
    // Runs the steps of a scenario's text; every step must be done.
    void playText(const std::string& text) { playSteps(Scenario::parse(text, "steps")); }

    void playSteps(const Scenario& scenario) {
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

// A wrong expectation stops the scenario at its step, saying what it
// expected and what the step showed; so does a misspelt control.
TEST_F(EndToEnd, AnUnmetExpectationOrAMisspeltControlFailsTheStepWithWhatWasSeen) {
    const Scenario scenario = Scenario::parse(
        "open \"https://www.elmundo.es/cultura/2026/07/01/la-lectura-en-verano.html\"\n"
        "toolbar\n"
        "expect popover \"Sign in to Zavro\"\n"
        "expect tab Lesson\n"
        "click loginButton\n",
        "wrong");
    reports = host.run(scenario);
    ASSERT_EQ(reports.size(), 2u) << "the steps after the failed one do not run";
    EXPECT_EQ(reports[1].failure,
              "line 4: expected tab \"Lesson\", but the popover shows Login");
    const std::string printed = describe(reports[1]);
    EXPECT_THAT(printed, ::testing::HasSubstr("!! line 4: expected tab \"Lesson\""));
    EXPECT_THAT(printed, ::testing::HasSubstr("   | TabView tab 0 \"Login\""));

    const Step misspelt = Scenario::parse("click logniButton\n", "wrong").steps.front();
    const StepReport clicked = host.run(misspelt);
    EXPECT_EQ(clicked.failure,
              "line 1: the popover shows no \"logniButton\"; it shows loginMessage, loginButton");
}

TEST_F(EndToEnd, LogOutReturnsToTheLoginTab) {
    play("07-log-out");
    EXPECT_NE(tabShownAfter("sign-in").find("tab 1"), std::string::npos);
    EXPECT_NE(tabShownAfter("click logOutButton").find("tab 0"), std::string::npos);
    EXPECT_THAT(step("click logOutButton").tabsShown, ::testing::ElementsAre("Login"));
}

// --- A page's subtitle tracks

// On an article's page the user picks a language in the popover.
std::string onAnArticleChoose(const std::string& language) {
    return "open \"https://www.elmundo.es/cultura/2026/07/01/la-lectura-en-verano.html\" "
           "\"La lectura en verano\"\n"
           "toolbar\n"
           "choose languageButton " +
           language + "\n";
}

// The user signs in from an article's page and picks a language there.
std::string signedInOn(const std::string& language) {
    return "open \"https://www.elmundo.es/cultura/2026/07/01/la-lectura-en-verano.html\" "
           "\"La lectura en verano\"\n"
           "toolbar\n"
           "click loginButton\n"
           "sign-in\n"
           "expect tab Lesson\n" +
           onAnArticleChoose(language);
}

// The address of a caption track of the video site as a page's player offers
// it (WebVTT).
std::string trackURL(std::string_view video, const std::string& language) {
    return "https://www.youtube.com/api/timedtext?v=" + std::string(video) + "&lang=" + language +
           "&fmt=vtt";
}

std::string watchPage(std::string_view video) {
    return "\"https://www.youtube.com/watch?v=" + std::string(video) + "\"";
}

class PageSubtitles : public EndToEnd {
  protected:
    static std::string savedLanguage() {
        return platform::foundation::UserDefaults::standard()->string("appLanguage").value_or("");
    }

    // Whether a request to the service's API named `text` in its path.
    bool anyPathHolds(const std::string& text) const {
        return std::any_of(received.begin(), received.end(), [&](const ReceivedRequest& r) {
            return r.path().find(text) != std::string::npos;
        });
    }
};

// A track of no language of the user's changes nothing: the language stays,
// and the imports and the course lists go to it.
TEST_F(PageSubtitles, AHostileTrackKeyNeverBecomesTheLanguage) {
    const std::string page = watchPage(Fixtures::videoWithCaptions);
    playText(signedInOn("Spanish") +
             "open " + page + "\n"
             "subtitles xx-evil \"" + trackURL(Fixtures::videoWithCaptions, "es") + "\"\n"
             "toolbar\n"
             "open \"https://www.elmundo.es/cultura/2026/07/01/la-lectura-en-verano.html\" "
             "\"La lectura en verano\"\n"
             "toolbar\n"
             "expect popover Spanish\n"
             "click importButton\n"
             "expect request POST /api/v3/es/lessons/import/\n"
             "expect tab Imported\n");
    EXPECT_EQ(savedLanguage(), "es");
    EXPECT_FALSE(anyPathHolds("xx-evil"));

    // A key of 20 MB: nothing of it is kept in the settings.
    const auto settings = platform::foundation::UserDefaults::standard()->path();
    const auto sizeBefore = std::filesystem::file_size(settings);
    const auto steps = Scenario::parse("open " + page + "\ntoolbar\n", "huge").steps;
    ASSERT_TRUE(host.run(steps[0]).ok());
    Step hugeKey = steps[0];
    hugeKey.verb = "subtitles";
    hugeKey.words = {std::string(20 << 20, 'x'), trackURL(Fixtures::videoWithCaptions, "es")};
    hugeKey.text = "subtitles <a key of 20 MB>";
    ASSERT_TRUE(host.run(hugeKey).ok());
    const StepReport opened = host.run(steps[1]);
    ASSERT_TRUE(opened.ok()) << opened.failure;
    EXPECT_THAT(opened.notes, ::testing::Contains("The page's script sent got_subtitles"));
    EXPECT_EQ(savedLanguage(), "es");
    EXPECT_EQ(std::filesystem::file_size(settings), sizeBefore);
}

// Tracks under regional codes match the user's languages by the service's
// codes: a user on French keeps French; a user on a language without a track
// gets the first track's language by its service code, and the import finds
// the video's captions in it.
TEST_F(PageSubtitles, RegionalTracksMatchTheUsersLanguagesByTheServicesCodes) {
    const std::string video(Fixtures::videoWithCaptions);
    const std::string page = watchPage(video);
    const std::string tracks = "subtitles es-419 \"" + trackURL(video, "es") + "\" fr-CA \"" +
                               trackURL(video, "fr") + "\"\n";
    playText(signedInOn("French") + "open " + page + "\n" + tracks + "toolbar\n");
    EXPECT_EQ(savedLanguage(), "fr");
    EXPECT_TRUE(shows(host.popoverPicture(), zavro::localizedLanguageName("fr-CA")))
        << host.popoverPicture();

    playText(onAnArticleChoose("German") + "open " + page + "\n" + tracks +
             "toolbar\n"
             "click importButton\n"
             "expect request GET https://www.youtube.com/api/timedtext\n"
             "expect request POST /api/v3/es/lessons/import/\n"
             "expect tab Imported\n");
    EXPECT_EQ(savedLanguage(), "es");
    EXPECT_FALSE(anyPathHolds("es-419"));
    const auto sent = imports();
    ASSERT_EQ(sent.size(), 1u);
    const auto* file = sent.front().field("file");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->filename, "subs.vtt");
    const auto* captioned = host.standIn().fixtures().video(Fixtures::videoWithCaptions);
    EXPECT_THAT(file->content, ::testing::StartsWith("WEBVTT"));
    EXPECT_THAT(file->content, ::testing::HasSubstr(captioned->track("es")->cues.front().text));
}

// Tracks of another language than the user's: the course of the old language
// goes, as when the user picks the new language in the pop-up.
TEST_F(PageSubtitles, TracksOfAnotherLanguageLeaveTheOldLanguagesCourseBehind) {
    const std::string video(Fixtures::videoWithAndroidCaptions);
    playText(signedInOn("Spanish") +
             "choose coursePicker \"Noticias de la semana\"\n"
             "open " + watchPage(video) + "\n"
             "subtitles fr \"" + trackURL(video, "fr") + "\"\n"
             "toolbar\n"
             "expect request GET /api/v3/fr/collections/my/\n"
             "expect popover French\n"
             "expect popover \"Quick Imports\"\n"
             "click importButton\n"
             "expect request POST /api/v3/fr/lessons/import/\n"
             "expect tab Imported\n");
    EXPECT_EQ(savedLanguage(), "fr");
    const auto sent = imports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(content(sent.front(), "collection"), "101");
}

// A subtitle file that cannot be read fails the import; the service hears
// nothing of it.
TEST_F(PageSubtitles, AnUnreadableSubtitleFileFailsTheImport) {
    playText(signedInOn("Spanish") +
             "open \"https://www.elmundo.es/cultura/2026/07/02/un-video.html\" \"Un vídeo\"\n"
             "subtitles es \"https://www.youtube.com/api/missing.vtt\"\n"
             "toolbar\n"
             "click importButton\n"
             "expect tab Failed\n"
             "expect popover \"The subtitles of this page could not be read\"\n");
    EXPECT_TRUE(imports().empty()) << "nothing reaches the service";
    EXPECT_TRUE(std::any_of(received.begin(), received.end(), [](const ReceivedRequest& r) {
        return r.path() == "/api/missing.vtt" && r.status == 404;
    }));
}

// A subtitles import goes out only with a subtitle file that holds something:
// a track of none of the user's languages (the matching is case-sensitive)
// leaves the lesson without one, and a file that answers with nothing is no
// file either. Each fails on the popover; the service's import hears nothing.
TEST_F(PageSubtitles, ASubtitlesImportWithoutAFileThatHoldsSomethingFails) {
    host.standIn().answer("www.youtube.com", "/api/empty.vtt", zavro::testing::Reply::text(""));
    const std::string video(Fixtures::videoWithCaptions);
    const struct {
        std::string key;
        std::string file;
    } cases[] = {
        {"it", trackURL(video, "es")},
        {"ES", trackURL(video, "es")},
        {"es", "https://www.youtube.com/api/empty.vtt"},
    };
    playText(signedInOn("Spanish"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + c.file);
        playText("open \"https://www.elmundo.es/cultura/2026/07/02/un-video.html\" \"Un vídeo\"\n"
                 "subtitles " + c.key + " \"" + c.file + "\"\n"
                 "toolbar\n"
                 "click importButton\n"
                 "expect tab Failed\n"
                 "expect popover \"The subtitles of this page could not be read\"\n"
                 "click okButton\n"
                 "expect tab Lesson\n");
        EXPECT_THAT(step("click importButton").tabsShown,
                    ::testing::ElementsAre("Importing", "Failed"));
    }
    EXPECT_TRUE(imports().empty()) << "nothing reaches the service";
    EXPECT_FALSE(anyPathHolds("/api/timedtext")) << "no track of another language is read";
}

// The user's languages on the service: Spanish is gone, French and German
// remain.
zavro::testing::Reply frenchAndGerman() {
    return zavro::testing::Reply::json(R"({"count": 2, "next": null, "previous": null, "results": [
        {"pk": 2, "url": "https://www.zavro.com/api/v2/contexts/2/",
         "language": {"code": "fr", "title": "French"}},
        {"pk": 3, "url": "https://www.zavro.com/api/v2/contexts/3/",
         "language": {"code": "de", "title": "German"}}]})");
}

// The line of the popover's picture that begins so ("" without one).
std::string lineOf(const std::string& picture, const std::string& start) {
    std::istringstream lines(picture);
    for (std::string line; std::getline(lines, line);) {
        const auto text = line.find_first_not_of(' ');
        if (text != std::string::npos && line.compare(text, start.size(), start) == 0) {
            return line.substr(text);
        }
    }
    return "";
}

// A saved language that is no longer among the user's gives way to the first
// of theirs: the pop-up, the course list and the import all name it.
TEST_F(PageSubtitles, ASavedLanguageNoLongerTheUsersGivesWayToTheirFirst) {
    playText(signedInOn("Spanish") + "choose coursePicker \"Noticias de la semana\"\n");
    ASSERT_EQ(savedLanguage(), "es");
    host.standIn().answer("www.zavro.com", "/api/v2/contexts/", frenchAndGerman());

    playText("open \"https://www.elmundo.es/cultura/2026/07/01/la-lectura-en-verano.html\" "
             "\"La lectura en verano\"\n"
             "toolbar\n"
             "expect request GET /api/v3/fr/collections/my/\n"
             "expect popover French\n");
    const std::string form = host.popoverPicture();
    EXPECT_EQ(lineOf(form, "PopUp \"French\""), R"(PopUp "French" of ["French", "German"])")
        << form;
    EXPECT_EQ(lineOf(form, "ComboBox"),
              R"(ComboBox "Quick Imports" of ["Actualités", "Podcasts du matin"] selected -1)")
        << form;

    playText("click importButton\n"
             "expect request POST /api/v3/fr/lessons/import/\n"
             "expect tab Imported\n");
    EXPECT_EQ(savedLanguage(), "fr");
    const auto sent = imports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(content(sent.front(), "collection"), "<none>");
    EXPECT_EQ(content(sent.front(), "collection_title"), "Quick Imports");
}

// A course of the old language is not brought back by the next opening: the
// form shows "Quick Imports" and the import names no course of another
// language.
TEST_F(PageSubtitles, AfterALanguagePickTheNextOpeningShowsQuickImports) {
    playText(signedInOn("French") +
             "choose coursePicker Actualités\n"
             "choose languageButton Spanish\n"
             "expect popover \"Quick Imports\"\n"
             "open \"https://www.elmundo.es/cultura/2026/07/02/un-video.html\" \"Un vídeo\"\n"
             "toolbar\n"
             "expect popover Spanish\n"
             "expect popover \"Quick Imports\"\n"
             "click importButton\n"
             "expect request POST /api/v3/es/lessons/import/\n"
             "expect tab Imported\n");
    const auto sent = imports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(content(sent.front(), "collection"), "<none>");
    EXPECT_EQ(content(sent.front(), "collection_title"), "Quick Imports");
}

// `expect popover` given a piece of the picture with its quotes checks which
// item a pop-up has selected; a bare name is found in a pop-up's list too. A
// title that reads like such a piece is no pop-up's selected item.
TEST_F(EndToEnd, APopUpsSelectedItemIsCheckedByTheStartOfItsLine) {
    playText(signedInOn("Spanish") +
             R"(open "https://www.elmundo.es/cultura/2026/07/03/b.html" "PopUp \"French\" of")"
             "\ntoolbar\n");
    const struct {
        const char* expectation;
        bool met;
    } cases[] = {
        {R"(expect popover "PopUp \"Spanish\"")", true},
        {R"(expect popover "PopUp \"French\"")", false},
        {R"(expect popover "PopUp \"French\" of")", false},
        {"expect popover French", true},
        {R"(expect popover "Quick Imports")", true},
        {R"(expect popover "La lectura")", false},
    };
    for (const auto& c : cases) {
        const std::string text = "validate\n" + std::string(c.expectation) + "\n";
        const Step step = Scenario::parse(text, "expect").steps.front();
        const StepReport report = host.run(step);
        EXPECT_EQ(report.ok(), c.met) << c.expectation << ": " << report.failure;
    }
}

// --- The chosen subtitle track

// A page's tracks of one video, among them several of one lesson language.
// Each track's file has its own text, so that the import tells which track it
// carried; the pop-up must show that track chosen.
struct TrackChoice {
    const char* name;
    const char* signIn;        // who signs in: "sign-in", or "sign-in other" (English, Portuguese)
    const char* language;      // the lesson language the user picks on an article first
    const char* courseStep;    // how the user then chooses a course on the video's page
    const char* courseField;   // the import's field that names that course
    const char* courseValue;
    std::vector<std::string> tracks;   // the page's keys
    std::vector<std::string> choices;  // the tracks the user picks in the pop-up, in order
    const char* afterwards;            // "", "sent again" by the page, or "reopened" on the page
    const char* sent;                  // the track whose file the import carries
};

void PrintTo(const TrackChoice& row, std::ostream* os) { *os << row.name; }

const char* const spanishCourse = "choose coursePicker \"Noticias de la semana\"";
const char* const typedCourse = "type coursePicker \"Mi curso\"";

const TrackChoice trackChoices[] = {
    {"TwoRegionsAndNoChoice", "sign-in", "Spanish", spanishCourse, "collection", "101",
     {"es-ES", "es-MX"}, {}, "", "es-ES"},
    {"PlainAndMexicanTheMexicanChosen", "sign-in", "Spanish", spanishCourse, "collection", "101",
     {"es", "es-MX"}, {"es-MX"}, "", "es-MX"},
    {"ThenThePlainChosenAgain", "sign-in", "Spanish", spanishCourse, "collection", "101",
     {"es", "es-MX"}, {"es-MX", "es"}, "", "es"},
    {"PlainAndBritishTheBritishChosen", "sign-in other", "English", typedCourse,
     "collection_title", "Mi curso", {"en", "en-GB"}, {"en-GB"}, "", "en-GB"},
    {"BrazilAndPortugalOnPortuguese", "sign-in other", "Portuguese", typedCourse,
     "collection_title", "Mi curso", {"pt-BR", "pt-PT"}, {}, "", "pt-BR"},
    {"BrazilAndPortugalThePortugueseChosen", "sign-in other", "Portuguese", typedCourse,
     "collection_title", "Mi curso", {"pt-BR", "pt-PT"}, {"pt-PT"}, "", "pt-PT"},
    {"TheMexicanStaysWhenThePageSendsItsTracksAgain", "sign-in", "Spanish", spanishCourse,
     "collection", "101", {"es", "es-MX"}, {"es-MX"}, "sent again", "es-MX"},
    {"TheMexicanStaysAtTheNextOpening", "sign-in", "Spanish", spanishCourse, "collection", "101",
     {"es", "es-MX"}, {"es-MX"}, "reopened", "es-MX"},
};

class ChosenTrack : public PageSubtitles, public ::testing::WithParamInterface<TrackChoice> {
  protected:
    static std::string trackPath(const std::string& key) { return "/api/tracks/" + key + ".vtt"; }
    static std::string trackText(const std::string& key) {
        return "WEBVTT\n\n00:00.000 --> 00:02.000\nThe track " + key + "\n";
    }
    static std::string quoted(const std::string& text) { return "\"" + text + "\""; }
};

TEST_P(ChosenTrack, ThePopUpShowsTheTrackTheImportSendsAndTheCourseStays) {
    const TrackChoice& row = GetParam();
    std::string tracks = "subtitles";
    for (const auto& key : row.tracks) {
        host.standIn().answer("www.youtube.com", trackPath(key),
                              zavro::testing::Reply::text(trackText(key)));
        tracks += " " + key + " \"https://www.youtube.com" + trackPath(key) + "\"";
    }
    // A page of another site than the video site's, whose captions the
    // import would fetch itself.
    const std::string video =
        "open \"https://www.elmundo.es/cultura/2026/07/02/un-video.html\" \"Un vídeo\"\n" +
        tracks + "\ntoolbar\n";
    std::string choices;
    for (const auto& key : row.choices) {
        choices += "choose languageButton " + quoted(zavro::localizedLanguageName(key)) + "\n";
    }
    std::string afterwards;
    if (row.afterwards == std::string("sent again")) afterwards = tracks + "\n";
    if (row.afterwards == std::string("reopened")) afterwards = video;

    playText("open \"https://www.elmundo.es/cultura/2026/07/01/la-lectura-en-verano.html\" "
             "\"La lectura en verano\"\n"
             "toolbar\n"
             "click loginButton\n" +
             std::string(row.signIn) + "\n" + "expect tab Lesson\n" +
             onAnArticleChoose(row.language) + video + row.courseStep + "\n");
    playText(choices + afterwards);
    const std::string form = host.popoverPicture();
    const std::vector<StepReport> chosen = reports;
    playText("click importButton\n"
             "expect tab Imported\n");

    const auto sent = imports();
    ASSERT_EQ(sent.size(), 1u);
    const auto* file = sent.front().field("file");
    ASSERT_NE(file, nullptr);
    const auto carried = std::find_if(row.tracks.begin(), row.tracks.end(), [&](const auto& key) {
        return file->content == trackText(key);
    });
    ASSERT_NE(carried, row.tracks.end()) << file->content;
    EXPECT_EQ(*carried, row.sent);
    const std::string shown = zavro::localizedLanguageName(*carried);
    EXPECT_NE(lineOf(form, "PopUp " + quoted(shown) + " of"), "")
        << "the pop-up does not show " << shown << " chosen:\n" << form;

    // A choice between tracks of one language keeps the course: the field, the
    // remembered course and the import name it, and no course list is asked for.
    const std::string course = row.courseValue == std::string("101") ? "Noticias de la semana"
                                                                      : row.courseValue;
    EXPECT_THAT(lineOf(form, "ComboBox"), ::testing::StartsWith("ComboBox " + quoted(course)))
        << form;
    EXPECT_EQ(platform::foundation::UserDefaults::standard()->string("appCourseName"), course);
    EXPECT_EQ(content(sent.front(), row.courseField), row.courseValue);
    for (const auto& choice : chosen) {
        if (choice.step.verb != "choose") continue;
        for (const auto& request : choice.received) {
            EXPECT_EQ(request.path().find("/collections/my/"), std::string::npos)
                << choice.step.text << " asked for " << request.target;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    OfOneVideo, ChosenTrack, ::testing::ValuesIn(trackChoices),
    [](const ::testing::TestParamInfo<TrackChoice>& info) { return std::string(info.param.name); });

// A course of a language that is not the user's first, a log-out, then a
// sign-in: of the same user, or of another whose languages are others. At the
// next opening the pop-up shows the language the import goes to and the
// course field "Quick Imports", and the import names no course of another
// language.
struct NextSignIn {
    const char* name;
    const char* step;      // the sign-in step
    const char* language;  // the first language of who signs in
    const char* code;
};

void PrintTo(const NextSignIn& next, std::ostream* os) {
    *os << next.name;
}

class AfterALogOut : public EndToEnd, public ::testing::WithParamInterface<NextSignIn> {};

TEST_P(AfterALogOut, TheNextSignInImportsIntoQuickImportsOfItsFirstLanguage) {
    const NextSignIn& next = GetParam();
    playText(signedInOn("French") +
             "choose coursePicker Actualités\n"
             "click logOutButton\n"
             "expect tab Login\n");
    const std::size_t beforeSignIn = received.size();
    playText("click loginButton\n" + std::string(next.step) +
             "\n"
             "expect tab Lesson\n"
             "open \"https://www.elmundo.es/cultura/2026/07/02/un-video.html\" \"Un vídeo\"\n"
             "toolbar\n"
             "click importButton\n");

    const std::string form = step("toolbar").popover;
    EXPECT_NE(lineOf(form, "PopUp \"" + std::string(next.language) + "\" of"), "") << form;
    EXPECT_THAT(lineOf(form, "ComboBox"), ::testing::StartsWith("ComboBox \"Quick Imports\""));
    const auto sent = imports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().path(), "/api/v3/" + std::string(next.code) + "/lessons/import/");
    EXPECT_EQ(content(sent.front(), "collection"), "<none>");
    EXPECT_EQ(content(sent.front(), "collection_title"), "Quick Imports");
    EXPECT_EQ(sent.front().status, 201);
    // Under the token of who signed in.
    const bool otherUser = std::string(next.step) == "sign-in other";
    for (auto request = received.begin() + std::ptrdiff_t(beforeSignIn); request != received.end();
         ++request) {
        if (request->path().starts_with("/api/v")) {
            EXPECT_EQ(request->otherUser, otherUser) << request->target;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    SameOrOtherUser, AfterALogOut,
    ::testing::Values(NextSignIn{"TheSameUser", "sign-in", "Spanish", "es"},
                      NextSignIn{"AnotherUser", "sign-in other", "English", "en"}),
    [](const ::testing::TestParamInfo<NextSignIn>& info) { return std::string(info.param.name); });

// --- A sign-in on the service's page while the popover holds a user

// What the first user's session holds when a token arrives from the page.
struct FirstUsersSession {
    const char* name;
    // Steps after the first user signed in from an article's page and chose
    // Spanish there.
    const char* steps;
    // An import is under way, its subtitle file still downloading.
    bool importUnderWay = false;
    // Nobody signed in in this launch: the keychain holds the first user's
    // token but does not answer, and the settings are the first user's.
    bool keychainUnanswered = false;
};

void PrintTo(const FirstUsersSession& session, std::ostream* os) {
    *os << session.name;
}

// The settings and the keychain of a launch after the first user's, whose
// keychain gives no answer.
zavro::demo::HostOptions hostFor(const FirstUsersSession& session) {
    zavro::demo::HostOptions options;
    if (!session.keychainUnanswered) return options;
    options.token = platform::foundation::UUID().uuidString();
    auto keychain = std::make_shared<platform::security::InMemoryKeychain>();
    // Stored as the earlier launch stored it: the settings record it first.
    platform::store::SharedRegistry(platform::foundation::UserDefaults::standard(), keychain)
        .keychainBox("appToken")
        ->replace(*options.token);
    const auto settings = platform::foundation::UserDefaults::standard();
    settings->setString("appLanguage", "es");
    settings->setString("appCourseName", "Viajes por España");
    settings->setInteger("appCourseId", 102);
    keychain->setUnavailable(true);
    options.keychain = std::move(keychain);
    return options;
}

class SignInOnThePage : public EndToEnd, public ::testing::WithParamInterface<FirstUsersSession> {
  protected:
    SignInOnThePage() : EndToEnd(hostFor(GetParam())) {}

    static constexpr const char* slowFilePath = "/api/slow.vtt";

    // The first user's session as the row has it.
    void prepareFirstUsersSession() {
        const FirstUsersSession& session = GetParam();
        if (session.keychainUnanswered) {
            playText(R"(open "https://www.elmundo.es/cultura/2026/07/01/la-lectura-en-verano.html"
toolbar
expect tab Login
click loginButton
)");
            return;
        }
        // Its three cues come 4 s apart: the import waits for them.
        host.standIn().answer(
            "www.youtube.com", slowFilePath,
            zavro::testing::Reply::trickle({"WEBVTT\n\n", "00:00:00.000 --> 00:00:02.000\nHola\n\n",
                                            "00:00:02.000 --> 00:00:04.000\nAdiós\n"},
                                           std::chrono::seconds(4)));
        playText(signedInOn("Spanish") + session.steps);
        if (!session.importUnderWay) return;
        // Clicked without waiting for the import's end, as a step would.
        host.standIn().clearReceived();
        auto button =
            std::dynamic_pointer_cast<platform::appkit::Button>(host.shownControl("importButton"));
        ASSERT_TRUE(button && button->userClick());
        ASSERT_TRUE(platform::concurrency::runMainUntil(
            [&] {
                const auto requests = host.standIn().received();
                return std::any_of(requests.begin(), requests.end(), [](const ReceivedRequest& r) {
                    return r.path() == slowFilePath;
                });
            },
            std::chrono::seconds(30)));
        for (const auto& request : host.standIn().received()) received.push_back(request);
    }

    // Lets the import under way end (the file's last cue is due 12 s after
    // its request), keeping what the service received meanwhile.
    void letTheImportEnd() {
        host.standIn().clearReceived();
        platform::concurrency::runMainUntil(
            [] { return zavro::rootStore().runningEffectCount() == 0; }, std::chrono::seconds(40));
        for (const auto& request : host.standIn().received()) received.push_back(request);
    }

    // The popover's picture, opened when the sign-in left it closed.
    std::string popoverAfter(const std::string& signIn) {
        if (step(signIn).popoverShown) return step(signIn).popover;
        playText("toolbar\n");
        return step("toolbar").popover;
    }
};

// Another user's token: nothing of the first user's session goes out with it
// (the import under way, the course, the language's requests), no view shows
// the first user's lesson, and the form opens for the new user with their
// languages and "Quick Imports"; their import goes there.
TEST_P(SignInOnThePage, AnotherUsersTokenStartsClean) {
    ASSERT_NO_FATAL_FAILURE(prepareFirstUsersSession());
    const std::size_t beforeSwitch = received.size();
    const std::size_t pageReads = host.safari().dispatchedMessages().size();
    playText("sign-in other\n");
    // The form opens once for the new user, whichever tab the popover
    // showed: one request for their languages, one read of the page.
    const auto& switched = step("sign-in other").received;
    EXPECT_EQ(
        std::count_if(switched.begin(), switched.end(),
                      [](const ReceivedRequest& r) { return r.path() == "/api/v2/contexts/"; }),
        1);
    EXPECT_EQ(host.safari().dispatchedMessages().size(), pageReads + 1);
    if (GetParam().importUnderWay) letTheImportEnd();

    const std::string form = popoverAfter("sign-in other");
    EXPECT_NE(tabIn(form).find("tab 1"), std::string::npos) << form;
    // (Over a page with tracks, the pop-up offers the tracks' languages.)
    EXPECT_THAT(lineOf(form, "PopUp \"English\""),
                ::testing::StartsWith(R"(PopUp "English" of ["English")"))
        << form;
    EXPECT_THAT(lineOf(form, "ComboBox"), ::testing::StartsWith("ComboBox \"Quick Imports\""));
    const auto copy = host.run(Scenario::parse("click copyURLButton\n", "copy").steps.front());
    EXPECT_FALSE(copy.ok()) << "the first user's lesson link is within reach";

    playText(
        "open \"https://www.elmundo.es/cultura/2026/07/02/otra-pagina.html\" \"Otra página\"\n"
        "toolbar\n"
        "click importButton\n"
        "expect tab Imported\n");
    for (auto request = received.begin() + std::ptrdiff_t(beforeSwitch); request != received.end();
         ++request) {
        if (!request->path().starts_with("/api/v")) continue;
        EXPECT_TRUE(request->otherUser) << request->target;
        EXPECT_EQ(request->path().find("/es/"), std::string::npos) << request->target;
    }
    const auto sent = imports();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().path(), "/api/v3/en/lessons/import/");
    EXPECT_TRUE(sent.back().otherUser);
    EXPECT_EQ(content(sent.back(), "collection"), "<none>");
    EXPECT_EQ(content(sent.back(), "collection_title"), "Quick Imports");
}

// The first user's import waits for its subtitle file, the video's Spanish
// track; the video has an English one too.
const FirstUsersSession importUnderWay{
    "AnImportUnderWay",
    "choose coursePicker \"Viajes por España\"\n"
    "open \"https://www.elmundo.es/cultura/2026/07/02/un-video.html\" \"Un vídeo\"\n"
    "subtitles es \"https://www.youtube.com/api/slow.vtt\" "
    "en \"https://www.youtube.com/api/timedtext?v=Kc8mQ2zWf3E&lang=en&fmt=vtt\"\n"
    "toolbar\n",
    true};
const FirstUsersSession popoverOnTheForm{"ThePopoverOpenOnTheForm",
                                         "choose coursePicker \"Viajes por España\"\n"};

INSTANTIATE_TEST_SUITE_P(
    FirstUser, SignInOnThePage,
    ::testing::Values(importUnderWay,
                      FirstUsersSession{"TheSuccessView",
                                        "click openAfterImportButton\n"
                                        "click importButton\n"
                                        "expect tab Imported\n"},
                      FirstUsersSession{"TheSuccessViewThePopoverClosed",
                                        "click openAfterImportButton\n"
                                        "click importButton\n"
                                        "expect tab Imported\n"
                                        "open \"https://www.zavro.com/library/\" \"Library\"\n"},
                      FirstUsersSession{"ARememberedCourseThePopoverClosed",
                                        "choose coursePicker \"Viajes por España\"\n"
                                        "open \"https://www.zavro.com/library/\" \"Library\"\n"},
                      popoverOnTheForm,
                      FirstUsersSession{"AKeychainReadUnansweredAtLaunch", "", false, true}),
    [](const ::testing::TestParamInfo<FirstUsersSession>& info) {
        return std::string(info.param.name);
    });

// The same user's token again (the page sends it at every visit): the
// session goes on, with the form, its course and the import under way.
class SameTokenOnThePage : public SignInOnThePage {};

TEST_P(SameTokenOnThePage, KeepsTheFormTheCourseAndTheImportUnderWay) {
    ASSERT_NO_FATAL_FAILURE(prepareFirstUsersSession());
    playText("sign-in\n");
    if (GetParam().importUnderWay) {
        letTheImportEnd();
    } else {
        const std::string form = popoverAfter("sign-in");
        EXPECT_NE(lineOf(form, "PopUp \"Spanish\" of"), "") << form;
        EXPECT_THAT(lineOf(form, "ComboBox"),
                    ::testing::StartsWith("ComboBox \"Viajes por España\""));
        playText(
            "click importButton\n"
            "expect tab Imported\n");
    }
    const auto sent = imports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().path(), "/api/v3/es/lessons/import/");
    EXPECT_FALSE(sent.front().otherUser);
    EXPECT_EQ(content(sent.front(), "collection"), "102");
    EXPECT_EQ(sent.front().status, 201);
}

INSTANTIATE_TEST_SUITE_P(FirstUser, SameTokenOnThePage,
                         ::testing::Values(importUnderWay, popoverOnTheForm),
                         [](const ::testing::TestParamInfo<FirstUsersSession>& info) {
                             return std::string(info.param.name);
                         });

// Published versions with a pre-release or build metadata that hold "-" or
// "+": each lights the badge over the running 1.0.0, after one request.
class PublishedVersion : public EndToEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(PublishedVersion, LightsTheBadgeAfterOneRequest) {
    const Scenario scenario = Scenario::parse(
        "open \"https://www.elmundo.es/cultura/2026/07/01/la-lectura-en-verano.html\"\n"
        "publish " + std::string(GetParam()) + "\n"
        "toolbar\n"
        "validate\n"
        "expect note \"badge \\\"1\\\"\"\n",
        "version");
    reports = host.run(scenario);
    ASSERT_EQ(reports.size(), scenario.steps.size());
    for (const auto& report : reports) {
        ASSERT_TRUE(report.ok()) << report.step.text << ": " << report.failure;
        for (const auto& request : report.received) received.push_back(request);
    }
    const auto checks = std::count_if(received.begin(), received.end(), [](const auto& r) {
        return r.path() == "/media/extension/safari/version.txt";
    });
    EXPECT_EQ(checks, 1);
}

INSTANTIATE_TEST_SUITE_P(WithHyphensAndBuilds, PublishedVersion,
                         ::testing::Values("1.0.1-rc-1", "1.0.1+build-5", "1.1.0-x.y-z",
                                           "1.0.1-rc.1+build.5"));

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

TEST(Scenario, ExpectLinesBelongToTheStepAbove) {
    const Scenario scenario = Scenario::parse(
        "toolbar\n"
        "expect tab Login\n"
        "click importButton\n"
        "expect request POST /lessons/import/\n"
        "expect popover \"Import Failed\"\n",
        "sample");
    ASSERT_EQ(scenario.steps.size(), 2u);
    ASSERT_EQ(scenario.steps[0].expectations.size(), 1u);
    EXPECT_EQ(scenario.steps[0].expectations[0].kind, "tab");
    EXPECT_EQ(scenario.steps[0].expectations[0].line, 2u);
    ASSERT_EQ(scenario.steps[1].expectations.size(), 2u);
    EXPECT_EQ(scenario.steps[1].expectations[0].words,
              (std::vector<std::string>{"POST", "/lessons/import/"}));
    EXPECT_EQ(scenario.steps[1].expectations[1].words, std::vector<std::string>{"Import Failed"});
}

// A misspelt name fails the parse with its line and the names that would do.
TEST(Scenario, AnUnknownNameIsReportedWithItsLineAndTheValidNames) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"toolbar\nclik importButton\n",
         "bad:2: unknown step \"clik\"; the steps are open, selection, toolbar, validate, click"},
        {"toolbar\nexpect tabb Login\n",
         "bad:2: unknown expectation \"tabb\"; the kinds are tab, popover, request, opened, note"},
        {"toolbar\nexpect tab Imprted\n",
         "bad:2: no tab \"Imprted\"; the tabs are Login, Lesson, Importing, Imported, Failed"},
        {"expect tab Login\n", "bad:1: an expect line needs a step above it"},
        {"toolbar\nexpect popover two words\n", "bad:2: \"expect popover\" takes one word"},
    };
    for (const auto& c : cases) {
        try {
            (void)Scenario::parse(c.text, "bad");
            ADD_FAILURE() << c.text << " parsed";
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), ::testing::StartsWith(c.message));
        }
    }
}

TEST(Describe, TheStepsTextIsEscapedForTheTerminal) {
    StepReport report;
    report.step.text = "open \"https://a.example/\" \"\x1b[2J\x1b]0;owned\x07\xc2\x9b" "31m\"";
    report.notes = {"The page said \x1b[31mred"};
    const std::string text = zavro::demo::describe(report);
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
    EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << text;
    EXPECT_THAT(text, ::testing::HasSubstr("\\x1B[2J\\x1B]0;owned\\x07\\u009B31m"));
}

TEST(Describe, ThePopoverIsPrintedOnlyWhereItChanged) {
    const std::string form =
        "Popover \"Import Lesson\" 320x240 open\n"
        "TabView tab 1 \"Lesson\"\n"
        "  Grid\n"
        "    row titleRow\n"
        "      Label \"Title:\"\n"
        "      TextField \"Library\"\n"
        "    row languageRow\n"
        "      PopUp \"French\"\n";
    StepReport report;
    report.step.text = "toolbar";
    report.popover = form;
    report.popoverShown = true;
    const auto popoverLines = [](const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("   | ")) lines.push_back(line.substr(5));
        }
        return lines;
    };
    EXPECT_EQ(popoverLines(zavro::demo::describe(report, "")).size(), 8u) << "first shown: whole";
    EXPECT_TRUE(popoverLines(zavro::demo::describe(report, form)).empty()) << "unchanged: nothing";

    std::string edited = form;
    edited.replace(edited.find("\"French\""), 8, "\"Spanish\"");
    report.popover = edited;
    EXPECT_THAT(popoverLines(zavro::demo::describe(report, form)),
                ::testing::ElementsAre("    row languageRow", "      PopUp \"Spanish\""));

    std::string otherTab = "Popover \"Import Lesson\" 320x240 open\nTabView tab 0 \"Login\"\n";
    report.popover = otherTab;
    EXPECT_EQ(popoverLines(zavro::demo::describe(report, form)).size(), 2u) << "another tab: whole";

    report.popoverShown = false;
    EXPECT_TRUE(popoverLines(zavro::demo::describe(report, "")).empty()) << "closed: nothing";

    report.popover = edited;
    report.failure = "line 9: \"x\" did not take the gesture";
    EXPECT_EQ(popoverLines(zavro::demo::describe(report, edited)).size(), 8u) << "a failure: whole";
}

// A Secret Service that owns its name and never answers: each gesture asks
// the keychain at most once and waits no longer than its time limit. Every
// call left without an answer logs "no answer within", so the waits of each
// gesture are counted, not timed: a busy machine adds seconds of its own to a
// gesture, as long as a second wait (the opening took 6.3 s with four test
// processes on one core). The time bound catches a wait that our limit does
// not end: it lasts the bus's own 25 s at least, or for ever.
class EndToEndWithASilentKeychain : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const auto missing = ScenarioHost::missingControllerClasses(); !missing.empty()) {
            GTEST_SKIP() << "the popover's views are not built yet: no " << missing.front();
        }
        if (!service.unusable().empty()) GTEST_SKIP() << service.unusable();
        host.emplace(zavro::demo::HostOptions{.secretServiceKeychain = true});
    }

    void playCountingWaits(const Scenario& scenario) {
        using Clock = std::chrono::steady_clock;
        for (const Step& step : scenario.steps) {
            const std::size_t logged = log.lines().size();
            const auto start = Clock::now();
            const StepReport report = host->run(step);
            const auto took = Clock::now() - start;
            ASSERT_TRUE(report.ok()) << step.text << ": " << report.failure;
            EXPECT_LE(count("no answer within", logged), 1) << step.text;
            EXPECT_LT(took, std::chrono::seconds(20))
                << step.text << " took "
                << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        }
    }

    // The log lines from `from` on that hold the text.
    long count(const std::string& text, std::size_t from = 0) const {
        const auto lines = log.lines();
        return std::count_if(
            lines.begin() + std::ptrdiff_t(from), lines.end(),
            [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    void TearDown() override {
        if (!host) return;
        for (const auto& line : log.lines()) {
            EXPECT_FALSE(host->holdsToken(line)) << "a log line holds the token";
        }
    }

    const test::SilentSecretService service;
    platform::foundation::LogCapture log;
    std::optional<ScenarioHost> host;
};

// The first opening reads the token, the sign-in stores it and the log-out
// removes it.
TEST_F(EndToEndWithASilentKeychain, NoGestureWaitsForMoreThanOneKeychainTimeLimit) {
    ASSERT_NO_FATAL_FAILURE(playCountingWaits(
        Scenario::load(std::string(ZAVRO_SCENARIOS_DIR) + "/07-log-out.scenario")));
    EXPECT_EQ(count("Keychain could not read the item \"appToken\": no answer within"), 1);
    EXPECT_EQ(count("Keychain could not store the item \"appToken\": no answer within"), 1);
    EXPECT_EQ(count("Keychain could not remove the item \"appToken\": no answer within"), 1);
}

// Another user's sign-in over the first user's session is one store of the
// new token, which replaces the old item: no removal before it.
TEST_F(EndToEndWithASilentKeychain, AnotherUsersSignInAsksTheKeychainOnce) {
    ASSERT_NO_FATAL_FAILURE(playCountingWaits(Scenario::parse(
        "open \"https://www.elmundo.es/cultura/2026/07/01/la-lectura-en-verano.html\"\n"
        "toolbar\n"
        "click loginButton\n"
        "sign-in\n"
        "expect tab Lesson\n"
        "sign-in other\n"
        "expect popover English\n",
        "switch")));
    EXPECT_EQ(count("Keychain could not store the item \"appToken\": no answer within"), 2);
    EXPECT_EQ(count("Keychain could not remove the item"), 0);
}

}  // namespace
