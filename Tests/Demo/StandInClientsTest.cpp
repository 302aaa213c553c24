// The live clients against the stand-in over loopback TLS: what they get
// from it, and what it recorded of their requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Demo/Source/StandIn.hpp"
#include "Demo/Source/VideoSite.hpp"
#include "Extension/Source/Dependencies/ImportClient.hpp"
#include "Extension/Source/Dependencies/TagsClient.hpp"
#include "Extension/Source/Dependencies/ZavroClient.hpp"
#include "Platform/Foundation/Data.hpp"
#include "Platform/Foundation/Error.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/URLSession.hpp"
#include "Tests/Support/ClientTasks.hpp"
#include "Tests/Support/LoopbackServer.hpp"
#include "Tests/Support/ScopedSessionSource.hpp"

namespace zavro::demo {

// Failures name the case.
inline void PrintTo(ReceivedRequest::Authorization authorization, std::ostream* os) {
    // GoogleTest finds this overload through the namespace of the enum's enclosing class, so it
    // has to stay in zavro::demo. There is no default label: an enumerator added later needs its
    // own case, or it prints nothing.
    switch (authorization) {
        case ReceivedRequest::Authorization::absent:
            *os << "absent";
            return;
        case ReceivedRequest::Authorization::expectedToken:
            *os << "expectedToken";
            return;
        case ReceivedRequest::Authorization::otherValue:
            *os << "otherValue";
            return;
    }
}

}  // namespace zavro::demo

namespace {

using platform::foundation::Error;
using platform::foundation::LogCapture;
using zavro::APIError;
using zavro::ImportAction;
using zavro::ImportedLesson;
using zavro::ImportSource;
using zavro::LessonImport;
using zavro::Level;
using zavro::demo::Account;
using zavro::demo::Fixtures;
using zavro::demo::ReceivedRequest;
using zavro::demo::StandIn;
using zavro::testing::awaitOperation;
using zavro::testing::ScopedLoopbackHosts;
using zavro::testing::ScopedSessionSource;
using Authorization = ReceivedRequest::Authorization;
using Lines = std::vector<std::string>;

// Never printed: a failing check says that a value differs, not how.
const std::string token = "7c1d0e9a-stand-in-token-never-shown";
const Account account{"ana@example.com", "demo-password"};

// A function because the fixture's member initializer needs the filled-in options as one
// expression. Options other than the account keep their defaults.
zavro::demo::StandInOptions withAccount() {
    zavro::demo::StandInOptions options;
    options.account = account;
    return options;
}

// One string per course, id before title, as in "102 Viajes por España". The given order is kept,
// so a comparison also checks the sorting. A course without an id shows as -1.
std::vector<std::string> titles(const std::vector<LessonImport::Course>& courses) {
    std::vector<std::string> result;
    for (const auto& course : courses) {
        result.push_back(std::to_string(course.id.value_or(-1)) + " " + course.title);
    }
    return result;
}

// One line per request in the order given, as in "GET /api/v2/contexts/ 200". The query is left
// out, so two course requests with different searches give the same line; tests look at the query
// through queryValue.
Lines targets(const std::vector<ReceivedRequest>& requests) {
    Lines lines;
    for (const auto& request : requests) {
        lines.push_back(request.method + " " + request.path() + " " +
                        std::to_string(request.status));
    }
    return lines;
}

std::string content(const ReceivedRequest& request, const std::string& name) {
    const auto* field = request.field(name);
    return field != nullptr ? field->content : "<none>";
}

// The course has a title but no id, so unless a test sets another course the service has to find
// or make it by title. The lesson's title and image start out empty, which lets a test see what
// the client fills in itself.
LessonImport lesson(ImportSource source, std::string url, std::string language = "es") {
    return LessonImport(source, "Hola, mundo.", std::move(url), "", std::move(language),
                        std::nullopt, "", std::nullopt,
                        {std::nullopt, LessonImport::quickImportsCourseTitle});
}

// GoogleTest builds a new fixture for each test, so no lessons, courses or recorded requests carry
// over. That is why more than one test can expect the first lesson to get id 5001.
class StandInClients : public ::testing::Test {
  protected:
    void TearDown() override {
        // The comparison is between positions, so a failure prints a number and the message but
        // not the line that holds the token.
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.find(token), std::string::npos) << "a log line holds the token";
        }
        for (const auto& request : standIn.received()) {
            // TearDown runs before the members are destroyed, so the recording is still there to
            // search. Description, request body and answer body are searched as one text; the
            // headers come separately, so that a failure can name the header.
            const std::string text = describe(request) + request.body + request.answerBody;
            EXPECT_EQ(text.find(token), std::string::npos) << "the recording holds the token";
            for (const auto& [name, value] : request.headers) {
                EXPECT_EQ(value.find(token), std::string::npos) << name << " holds the token";
            }
        }
    }

    // The client is given no token here. It takes it from the session source, so a test that wants
    // the import accepted has to create a ScopedSessionSource first; without one the request goes
    // out with no authorization and gets a 401.
    ImportedLesson importLesson(const LessonImport& lesson) {
        const auto client = zavro::ImportClient::liveValue();
        return awaitOperation(
            [&] { return client.importLesson(lesson, ImportAction::safari, std::nullopt); });
    }

    // The import's failure text ("no failure" when it succeeds).
    std::string importFailure(const LessonImport& lesson) {
        // The imported lesson is dropped, as callers want just the text. An exception that is not
        // an Error passes through and fails the test.
        try {
            importLesson(lesson);
        } catch (const Error& error) {
            return error.localizedDescription();
        }
        // An import that succeeds against expectation thus shows up as a plain text mismatch in
        // the caller.
        return "no failure";
    }

    StandIn standIn{token, withAccount()};
    ScopedLoopbackHosts hosts = standIn.mapHosts();
    const zavro::ZavroClient service = zavro::ZavroClient::live();
    LogCapture log;
};

TEST_F(StandInClients, SignInLanguagesCoursesAndTheVersionComeFromTheFixtures) {
    const std::string signedInToken =
        awaitOperation([&] { return service.login(account.username, account.password); });
    // EXPECT_EQ would print both strings on failure, and with them the token; EXPECT_TRUE prints
    // just the expression and the message.
    EXPECT_TRUE(signedInToken == token) << "sign-in gave another token";
    EXPECT_EQ(awaitOperation([&] { return service.fetchLanguages(token); }),
              (Lines{"es", "fr", "de"}));
    EXPECT_EQ(
        titles(awaitOperation([&] { return service.fetchCourses("es", std::nullopt, token); })),
        (Lines{"101 Noticias de la semana", "102 Viajes por España", "103 Cocina casera"}));
    EXPECT_EQ(
        titles(awaitOperation([&] { return service.fetchCourses("es", "  VIAJES\n", token); })),
        (Lines{"102 Viajes por España"}));
    EXPECT_EQ(awaitOperation([&] { return service.checkLatestVersion(); }), ZAVRO_VERSION);
    // The next check has to ask again to see the new version; the two version.txt requests
    // expected below show that it does.
    standIn.setPublishedVersion("9.4.1");
    EXPECT_EQ(awaitOperation([&] { return service.checkLatestVersion(); }), "9.4.1");

    // Taken after all six calls, so an index below is the place of the call above: 0 is the
    // sign-in, 3 the course search, 4 the first version check.
    const auto received = standIn.received();
    EXPECT_EQ(targets(received),
              (Lines{"POST /api/v2/api-token-auth/ 200", "GET /api/v2/contexts/ 200",
                     "GET /api/v3/es/collections/my/ 200", "GET /api/v3/es/collections/my/ 200",
                     "GET /media/extension/safari/version.txt 200",
                     "GET /media/extension/safari/version.txt 200"}));
    // ASSERT stops the test here when a request is missing, before the indexes below could run
    // past the end.
    ASSERT_EQ(received.size(), 6u);
    EXPECT_EQ(received[0].host, "www.zavro.com");
    EXPECT_EQ(received[0].authorization, Authorization::absent);
    // The client received the real token, as checked above, while the recorded answer holds a
    // placeholder in its place.
    EXPECT_EQ(received[0].answerBody, R"({"token":"<token>"})");
    EXPECT_EQ(received[1].authorization, Authorization::expectedToken);
    const ReceivedRequest& search = received[3];
    // The spaces and the newline are gone but the capitals are kept, so ignoring case is left to
    // the service.
    EXPECT_EQ(search.queryValue("search"), "VIAJES");
    EXPECT_EQ(search.queryValue("search_criteria"), "contains");
    EXPECT_EQ(search.queryValue("sort"), "recentUsed");
    EXPECT_EQ(search.queryValue("page_size"), "50");
    EXPECT_EQ(received[4].authorization, Authorization::absent);
}

TEST_F(StandInClients, WithoutTheTokenTheServiceRefusesWhatTheRealOneRefuses) {
    // No token means no Authorization header, recorded as absent. A wrong token is recorded as
    // otherValue.
    EXPECT_THROW(awaitOperation([&] { return service.fetchLanguages(std::nullopt); }), APIError);
    EXPECT_THROW(awaitOperation([&] { return service.fetchLanguages("not-the-token"); }), APIError);
    // An empty token is not the same as none: the header is still sent, and the list below expects
    // otherValue for it.
    EXPECT_THROW(awaitOperation([&] { return service.fetchCourses("es", std::nullopt, ""); }),
                 APIError);
    EXPECT_THROW(awaitOperation([&] { return service.login(account.username, "guess"); }),
                 APIError);
    // The tags client reads a refusal as no tags; the import fails with the
    // answer's status.
    const auto tags = zavro::TagsClient::liveValue();
    // This test sets up no session, so the tags client and the import client send no
    // authorization, unlike the service calls above, which are handed their token as an argument.
    EXPECT_EQ(awaitOperation([&] { return tags.fetchTags("news"); }), Lines{});
    EXPECT_EQ(importFailure(lesson(ImportSource::text, "")), "Server responded with code 401");
    EXPECT_TRUE(standIn.lessons().empty());

    std::vector<Authorization> authorizations;
    for (const auto& request : standIn.received()) authorizations.push_back(request.authorization);
    EXPECT_EQ(authorizations,
              (std::vector<Authorization>{Authorization::absent, Authorization::otherValue,
                                          Authorization::otherValue, Authorization::absent,
                                          Authorization::absent, Authorization::absent}));
    EXPECT_EQ(targets(standIn.received()),
              (Lines{"GET /api/v2/contexts/ 401", "GET /api/v2/contexts/ 401",
                     "GET /api/v3/es/collections/my/ 401", "POST /api/v2/api-token-auth/ 400",
                     "GET /api/v2/lesson-tags/ 401", "POST /api/v3/es/lessons/import/ 401"}));
}

TEST_F(StandInClients, TagsAreSearchedWithTheSessionsToken) {
    // Has to be in place before the clients are used, and has to live as long as they are, since
    // their calls take no token.
    ScopedSessionSource session{ScopedSessionSource::signedIn(token)};
    const auto tags = zavro::TagsClient::liveValue();

    // The match ignores case and may fall anywhere in the title: "travel", "grammar" and "podcast"
    // contain an a, while "news", "food" and "beginner" do not.
    EXPECT_EQ(awaitOperation([&] { return tags.fetchTags("A"); }),
              (Lines{"travel", "grammar", "podcast"}));
    // Empty text lists every fixture tag. The request then has no query at all, which received[1]
    // confirms below.
    EXPECT_EQ(awaitOperation([&] { return tags.fetchTags(""); }),
              (Lines{"news", "travel", "food", "grammar", "podcast", "beginner"}));
    // The space and the ampersand have to be escaped in the URL. Unescaped, "&c" would begin a
    // second parameter and q would no longer read "a b&c" at the end of this test.
    EXPECT_EQ(awaitOperation([&] { return tags.fetchTags("a b&c"); }), Lines{});

    const auto received = standIn.received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].authorization, Authorization::expectedToken);
    EXPECT_EQ(received[0].queryValue("q"), "A");
    EXPECT_EQ(received[1].query(), "");
    EXPECT_EQ(received[2].queryValue("q"), "a b&c");
}

TEST_F(StandInClients, AnArticleGoesIntoItsCourseWithEveryField) {
    ScopedSessionSource session{ScopedSessionSource::signedIn(token)};
    LessonImport article = lesson(ImportSource::url, "https://news.example/madrid");
    article.title = "  Madrid en otoño ";
    article.level = Level(Level::intermediate1);
    // With an id set, the form sends collection=102 and no collection_title.
    article.course = {102, "Viajes por España"};
    article.tags = {"travel", "otoño"};
    article.description = "Un paseo";
    article.image = "https://news.example/madrid.jpg";

    const ImportedLesson imported = importLesson(article);
    EXPECT_EQ(imported.contentId, 5001);
    EXPECT_EQ(imported.lessonURL, "https://www.zavro.com/es/lesson/5001/");
    EXPECT_EQ(imported.url, "https://www.zavro.com/api/v3/es/lessons/5001/");

    const auto received = standIn.lastImport();
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->authorization, Authorization::expectedToken);
    EXPECT_TRUE(received->header("Content-Type")->starts_with("multipart/form-data"));
    std::vector<std::string> fields;
    for (const auto& field : received->fields) {
        fields.push_back(field.name + "=" + field.content);
        EXPECT_FALSE(field.isFile()) << field.name;
    }
    // The order of the form's fields is not part of the check. Sorting allows one comparison of
    // the whole list, so an extra field, such as text for an article given by URL, fails as well
    // as a missing one.
    std::sort(fields.begin(), fields.end());
    EXPECT_EQ(fields, (Lines{"collection=102", "description=Un paseo",
                             "external_image=https://news.example/madrid.jpg",
                             "level=" + std::to_string(Level(Level::intermediate1).rawValue()),
                             "save=true", "status=private", "tags=travel,otoño",
                             "title=Madrid en otoño", "url=https://news.example/madrid"}));

    // What the import made: the lesson, its new tag, and its course first
    // among the recently used ones.
    ASSERT_EQ(standIn.lessons().size(), 1u);
    EXPECT_EQ(standIn.lessons()[0].title, "Madrid en otoño");
    // "travel" was among the fixture tags already, so just "otoño" is new, and it is added at the
    // end.
    EXPECT_EQ(standIn.tags().back().title, "otoño");
    EXPECT_EQ(titles(awaitOperation([&] {
                  return service.fetchCourses("es", std::nullopt, token);
              })).front(),
              "102 Viajes por España");
}

TEST_F(StandInClients, AnImportWithoutCourseIdMakesTheCourseByItsTitle) {
    ScopedSessionSource session{ScopedSessionSource::signedIn(token)};
    const ImportedLesson first = importLesson(lesson(ImportSource::text, ""));
    const ImportedLesson second = importLesson(lesson(ImportSource::text, ""));
    EXPECT_EQ(second.contentId, first.contentId + 1);

    const auto imports = standIn.imports();
    ASSERT_EQ(imports.size(), 2u);
    EXPECT_EQ(content(imports[0], "collection_title"), "Quick Imports");
    EXPECT_EQ(content(imports[0], "text"), "Hola, mundo.");
    const auto lessons = standIn.lessons();
    ASSERT_EQ(lessons.size(), 2u);
    // The first import makes the course and the second finds it by the same title. The search
    // below returning a single entry shows that no duplicate was made.
    EXPECT_EQ(lessons[0].courseId, lessons[1].courseId);
    EXPECT_EQ(titles(awaitOperation([&] { return service.fetchCourses("es", "quick", token); })),
              (Lines{std::to_string(lessons[0].courseId) + " Quick Imports"}));
}

TEST_F(StandInClients, TheServiceAnswersAFaultyImportWithItsMessages) {
    ScopedSessionSource session{ScopedSessionSource::signedIn(token)};
    LessonImport unknownCourse = lesson(ImportSource::text, "");
    unknownCourse.course = {201, "Actualités"};  // a French course
    // The lesson is in Spanish, so a course that belongs to French does not exist for it. The
    // failure text is the field's name, a dash and the service's message for that field.
    EXPECT_EQ(importFailure(unknownCourse),
              "collection - Invalid pk \"201\" - object does not exist.");
    LessonImport blank = lesson(ImportSource::text, "");
    blank.textContent = " \n ";
    EXPECT_EQ(importFailure(blank), "text - This field may not be blank.");
    // The fixtures have es, fr and de but not it. The failure text is then the general one with
    // the status instead of a field's message.
    EXPECT_EQ(importFailure(lesson(ImportSource::text, "", "it")),
              "Server responded with code 404");
    EXPECT_TRUE(standIn.lessons().empty());
}

TEST_F(StandInClients, AVideoWithCaptionsIsImportedWithTheCaptionsTheVideoSiteServed) {
    ScopedSessionSource session{ScopedSessionSource::signedIn(token)};
    const std::string video(Fixtures::videoWithCaptions);
    const ImportedLesson imported =
        importLesson(lesson(ImportSource::url, standIn.watchURL(video) + "&t=3s"));
    EXPECT_EQ(imported.lessonURL, "https://www.zavro.com/es/lesson/5001/");

    // Filtered by host, so the import request to the service is not in this list. The first player
    // answer already lists captions, so the watch page is not fetched.
    EXPECT_EQ(targets(standIn.received("www.youtube.com")),
              (Lines{"POST /youtubei/v1/player 200", "GET /api/timedtext 200"}));
    const auto download = standIn.received("www.youtube.com").back();
    EXPECT_EQ(download.queryValue("fmt"), "ttml");
    // The lesson's language chooses the caption track.
    EXPECT_EQ(download.queryValue("lang"), "es");
    const auto& track = *standIn.fixtures().video(video)->track("es");
    EXPECT_EQ(download.answerBody, zavro::demo::captionDocument(track, "ttml"));

    const auto received = standIn.lastImport();
    ASSERT_TRUE(received.has_value());
    const auto* file = received->field("file");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->filename, "subs.ttml");
    EXPECT_EQ(file->contentType, "text/ttml");
    // The captions are uploaded exactly as they were downloaded, byte for byte.
    EXPECT_EQ(file->content, download.answerBody);
    for (const auto& cue : track.cues) EXPECT_NE(file->content.find(cue.text), std::string::npos);
    // The lesson was built with an empty title and no image, so this title and the thumbnail
    // address below were filled in from the video.
    EXPECT_EQ(content(*received, "title"), "Un café en Madrid");
    EXPECT_EQ(content(*received, "external_image"),
              "https://i.ytimg.com/vi/" + video + "/hqdefault.jpg");
    // The link is sent as the user gave it, including the start time, although the video was
    // looked up by its id alone.
    EXPECT_EQ(content(*received, "url"), standIn.watchURL(video) + "&t=3s");
}

TEST_F(StandInClients, CaptionsThatOnlyTheAndroidClientListsComeThroughTheWatchPagesKey) {
    ScopedSessionSource session{ScopedSessionSource::signedIn(token)};
    const std::string video(Fixtures::videoWithAndroidCaptions);
    importLesson(lesson(ImportSource::url, standIn.shortLinkURL(video) + "?si=share", "fr"));

    const auto site = standIn.received("www.youtube.com");
    // The order shows the fallback: the first player answer has no usable captions, the watch page
    // is read for its key, the second player request carries that key, and its answer leads to the
    // captions.
    EXPECT_EQ(targets(site), (Lines{"POST /youtubei/v1/player 200", "GET /watch 200",
                                    "POST /youtubei/v1/player 200", "GET /api/timedtext 200"}));
    ASSERT_EQ(site.size(), 4u);
    EXPECT_EQ(site[2].queryValue("key"), standIn.fixtures().playerKey);
    EXPECT_EQ(site[3].queryValue("fmt"), "ttml");  // the link's own srv3 taken out
    EXPECT_EQ(site[3].queryValue("kind"), "asr");

    const auto received = standIn.lastImport();
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->path(), "/api/v3/fr/lessons/import/");
    EXPECT_EQ(received->field("file")->content, site[3].answerBody);
    EXPECT_NE(site[3].answerBody.find("Les fraises sont belles cette semaine."), std::string::npos);
}

TEST_F(StandInClients, AVideoWithoutCaptionsFailsBeforeTheServiceHearsOfIt) {
    ScopedSessionSource session{ScopedSessionSource::signedIn(token)};
    const std::string video(Fixtures::videoWithoutCaptions);
    // The video site answers each request with 200, so this text comes from the client's finding
    // no captions after both player requests, not from a failed request.
    EXPECT_EQ(importFailure(lesson(ImportSource::url, standIn.watchURL(video), "de")),
              "Captions not available for this video");
    EXPECT_EQ(
        targets(standIn.received("www.youtube.com")),
        (Lines{"POST /youtubei/v1/player 200", "GET /watch 200", "POST /youtubei/v1/player 200"}));
    // Checks imports, not lessons: an import request that was refused would leave no lesson
    // either.
    EXPECT_TRUE(standIn.imports().empty());
}

TEST_F(StandInClients, TheDescriptionShowsTheFormAndOnlyWhetherTheTokenCame) {
    ScopedSessionSource session{ScopedSessionSource::signedIn(token)};
    LessonImport video = lesson(ImportSource::url, standIn.watchURL(Fixtures::videoWithCaptions));
    video.course = {101, "Noticias de la semana"};
    importLesson(video);

    const auto received = standIn.lastImport();
    ASSERT_TRUE(received.has_value());
    const std::string text = describe(*received);
    // Just the beginning is compared, since the form's fields follow. The Authorization line tells
    // that the expected token came without showing it.
    EXPECT_TRUE(
        text.starts_with("POST https://www.zavro.com/api/v3/es/lessons/import/ -> 201\n"
                         "  Authorization: present, the expected token\n"))
        << text;
    EXPECT_NE(text.find("  field collection: \"101\"\n"), std::string::npos) << text;
    // A file field is described by name, type and size, not by its content. The size is taken from
    // the recorded field, so the check holds when the fixture's captions change.
    EXPECT_NE(text.find("  field file: file \"subs.ttml\" (text/ttml, " +
                        std::to_string(received->field("file")->content.size()) + " bytes)\n"),
              std::string::npos)
        << text;
}

TEST_F(StandInClients, AnAnswerCanBeReplacedAndThePagesTheExtensionOpensAreServed) {
    // The replacement stays in force for this host and path until removeAnswers, after which the
    // ordinary version is served again.
    standIn.answer("www.zavro.com", "/media/extension/safari/version.txt",
                   zavro::testing::Reply::text("<html>Bad Gateway</html>", 502));
    EXPECT_THROW(awaitOperation([&] { return service.checkLatestVersion(); }), APIError);
    standIn.removeAnswers();
    EXPECT_EQ(awaitOperation([&] { return service.checkLatestVersion(); }), ZAVRO_VERSION);

    ScopedSessionSource session{ScopedSessionSource::signedIn(token)};
    const ImportedLesson imported = importLesson(lesson(ImportSource::text, ""));
    auto& shared = platform::foundation::URLSession::shared();
    // Fetches through the shared session and gives the status and whether the body has a title
    // element, as in "200 page". Bodies are not compared further.
    const auto page = [&](const std::string& url) {
        const auto [body, response] = shared.data(url);
        return std::to_string(response.statusCode()) + " " +
               (platform::foundation::stringFromData(body).find("<title>") != std::string::npos
                    ? "page"
                    : "no page");
    };
    EXPECT_EQ(page(imported.lessonURL), "200 page");
    EXPECT_EQ(page(standIn.webURL("/library/")), "200 page");
    EXPECT_EQ(page(standIn.webURL("/zavro-importer-safari-extension/")), "200 page");
    EXPECT_EQ(page(standIn.webURL("/accounts/login/")), "200 page");
    EXPECT_EQ(page(standIn.captionsHelpArticleURL()), "200 page");
    // No lesson 999 was imported, so the status is 404, but the answer still has a page to show.
    EXPECT_EQ(page(standIn.webURL("/es/lesson/999/")), "404 page");
    // The status is that of the last answer after the redirect, not of the redirect itself.
    EXPECT_EQ(page(standIn.shortLinkURL(Fixtures::videoWithCaptions)), "200 page");
    EXPECT_EQ(standIn.received().back().path(), "/watch");  // the short link redirected
}

}  // namespace
