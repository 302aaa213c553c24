/*
 * Runs the import client against loopback servers that take the names of the service, the video
 * site and a host of subtitle files, and checks both the form that goes out and the error that
 * comes back. The fixture signs a user in, maps the names to the servers' ports and sets a
 * successful answer for the import. A test then sets its own replies, builds a lesson, imports it
 * and looks at the recorded requests. Replies have to be set before the import, and the form is
 * read right after it, because only the newest request is looked at. When a test ends, the
 * captured log is searched for the token.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Extension/Source/Dependencies/ImportClient.hpp"
#include "Extension/Source/Models/LessonImportError.hpp"
#include "Extension/Source/Networking/MultiPartForm.hpp"
#include "Extension/Source/Networking/NetworkError.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/URLSession.hpp"
#include "Platform/Store/Dependencies.hpp"
#include "Tests/Support/ClientTasks.hpp"
#include "Tests/Support/LoopbackServer.hpp"
#include "Tests/Support/PathSegments.hpp"
#include "Tests/Support/ScopedSessionSource.hpp"
#include "Tests/Support/UUIDText.hpp"

namespace {

using platform::foundation::Error;
using platform::foundation::LogCapture;
using platform::foundation::URLError;
using platform::store::DependencyContext;
using platform::store::DependencyValues;
using zavro::ImportAction;
using zavro::ImportedLesson;
using zavro::ImportSource;
using zavro::LessonImport;
using zavro::testing::awaitOperation;
using zavro::testing::LoopbackServer;
using zavro::testing::RecordedRequest;
using zavro::testing::Reply;
using zavro::testing::ScopedLoopbackHosts;
using zavro::testing::ScopedSessionSource;
using Parts = std::map<std::string, RecordedRequest::Part>;

constexpr auto token = "import-secret-token";
constexpr auto importPath = "/api/v3/es/lessons/import/";
// The second parameter puts an ampersand into the address, so a test that compares the url part
// also shows that the form carries it unescaped.
constexpr auto videoPage = "https://www.youtube.com/watch?v=abc&t=1s";
// The same lesson as `imported` below, in the form the service sends it; a change to one needs the
// same change to the other.
constexpr auto answer =
    R"({"contentId": 42, "lessonURL": "https://www.zavro.com/es/lesson/42/", "url": "u"})";
const ImportedLesson imported{42, "https://www.zavro.com/es/lesson/42/", "u"};

// The language has to stay "es" to match importPath, and the default address is no video page. The
// title is empty, which lets a video's own title take its place.
LessonImport lesson(ImportSource source, std::string url = "https://news.test/article") {
    return LessonImport(source, "Hola mundo", std::move(url), "", "es", std::nullopt, "",
                        std::nullopt, {std::nullopt, LessonImport::quickImportsCourseTitle});
}

std::string part(const Parts& parts, const std::string& name) {
    const auto found = parts.find(name);
    return found == parts.end() ? "<none>" : found->second.content;
}

// The service, the video site and a host of subtitle files on loopback under
// their names; the user signed in.
class ImportClient : public ::testing::Test {
  protected:
    void SetUp() override {
        DependencyValues::setProcessContext(DependencyContext::test);
        service.setParsesMultipartForms(true);
        // A test that sets another reply for this path replaces this one.
        service.on(importPath, Reply::json(answer, 201));
    }
    // Runs after a failed test too, so each test also checks that nothing it did wrote the token
    // to the log.
    void TearDown() override {
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.find(token), std::string::npos) << "a log line holds the token";
        }
    }

    // Waits for the operation to end, so the lambda can hold its arguments by reference. An
    // exception of the import comes out of this call, which failure() and the EXPECT_THROW checks
    // build on.
    ImportedLesson importLesson(const LessonImport& lesson,
                                ImportAction origin = ImportAction::safari,
                                std::optional<std::int64_t> number = std::nullopt) {
        // The key gives the live value in tests too.
        const auto client = DependencyValues::current().get<zavro::ImportClientKey>();
        return awaitOperation([&] { return client.importLesson(lesson, origin, number); });
    }

    // The failure's description ("no failure" when the import succeeds).
    std::string failure(const LessonImport& lesson) {
        // Only the platform's Error is turned into text; an exception of any other type goes on to
        // the test and fails it.
        try {
            importLesson(lesson);
        } catch (const Error& error) {
            return error.localizedDescription();
        }
        return "no failure";
    }

    // The parts of the newest request by name, or an empty map when the service got none. Of two
    // parts with the same name the later one would stay.
    Parts lastParts() const {
        Parts parts;
        const auto requests = service.requests();
        if (requests.empty()) return parts;
        for (const auto& p : requests.back().parts) parts[p.name] = p;
        return parts;
    }

    // Each test starts signed in; a test can put another session source over this one for its own
    // scope.
    ScopedSessionSource session{ScopedSessionSource::signedIn(token)};
    LoopbackServer service{{"www.zavro.com"}};
    LoopbackServer youTube{{"www.youtube.com"}};
    LoopbackServer files{{"subs.test"}};
    // Members are initialised in the order of their declaration, so this has to follow the three
    // servers whose ports it asks for. Nothing listens on the port of dead.test, which makes a
    // connection to it fail.
    ScopedLoopbackHosts hosts{{{"www.zavro.com", service.port()},
                               {"www.youtube.com", youTube.port()},
                               {"subs.test", files.port()},
                               {"dead.test", zavro::testing::unusedLoopbackPort()}}};
    LogCapture log;
};

TEST_F(ImportClient, PostsTheLessonsFieldsAsAMultipartFormWithTheTokenAndAFreshBoundary) {
    LessonImport text = lesson(ImportSource::text);
    // The spaces around the title are there to be trimmed: the form is expected to hold "Mi
    // lección".
    text.title = "  Mi lección ";
    text.level = zavro::Level(zavro::Level::intermediate1);
    // Only the course's number goes out, as the collection part; its name appears nowhere in the
    // form.
    text.course = {7, "Noticias"};
    text.tags = {"news", "travel"};
    text.description = "Sobre";

    EXPECT_EQ(importLesson(text), imported);
    const Parts first = lastParts();
    // The origin and the number change nothing in the request.
    EXPECT_EQ(importLesson(text, ImportAction::feed, 5), imported);
    const Parts second = lastParts();

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Compared as a whole map, so a part too many fails as well. The lesson has an address, for
    // example, but a text lesson must not send it as a url part.
    const std::map<std::string, std::string> expected = {
        {"collection", "7"},
        {"level", std::to_string(zavro::Level(zavro::Level::intermediate1).rawValue())},
        {"save", "true"},
        {"status", "private"},
        {"tags", "news,travel"},
        {"title", "Mi lección"},
        {"description", "Sobre"},
        {"text", "Hola mundo"},
    };
    for (const Parts* parts : {&first, &second}) {
        // Reduced to the contents, because the expected map holds no file names or content types.
        std::map<std::string, std::string> contents;
        for (const auto& [name, p] : *parts) contents[name] = p.content;
        EXPECT_EQ(contents, expected);
    }
    std::vector<std::string> boundaries;
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, importPath);
        // Compared inside EXPECT_TRUE, which reports only that the comparison failed and does not
        // print the header's value.
        EXPECT_TRUE(request.header("Authorization") == std::string("Token ") + token);
        const std::string prefix = "multipart/form-data; charset=utf-8; boundary=";
        // A request without the header gives an empty text, which stops the test at the prefix
        // check before substr could throw.
        const std::string contentType = request.header("Content-Type").value_or("");
        ASSERT_TRUE(contentType.starts_with(prefix)) << contentType;
        const std::string boundary = contentType.substr(prefix.size());
        // 24 hyphens and the 36 characters of a UUID make 60.
        EXPECT_EQ(boundary.size(), 60u);
        EXPECT_EQ(boundary.substr(0, 24), std::string(24, '-'));
        EXPECT_TRUE(zavro::test::isUUIDText(boundary.substr(24))) << boundary;
        boundaries.push_back(boundary);
    }
    // Two imports of the same lesson differ here, so the boundary is made for each request and not
    // once for the client.
    EXPECT_NE(boundaries[0], boundaries[1]);
}

TEST_F(ImportClient, TransferAndEncodingFailuresPassOnUnchanged) {
    LessonImport unwritable = lesson(ImportSource::text);
    // The byte FF occurs nowhere in UTF-8. The form cannot be written, and the empty request list
    // below shows that this is found out before anything is sent.
    unwritable.description = "\xff";  // no UTF-8 text
    EXPECT_THROW(importLesson(unwritable), zavro::MultiPartForm::EncodingError);
    EXPECT_TRUE(service.requests().empty());

    // Lies over the fixture's mapping until the end of the test and leads the service's name to a
    // port where nothing listens.
    ScopedLoopbackHosts nowhere({{"www.zavro.com", zavro::testing::unusedLoopbackPort()}});
    try {
        importLesson(lesson(ImportSource::text));
        ADD_FAILURE() << "the import succeeded";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::Code::cannotConnectToHost);
    }
    // The service is still running on its own port, so an empty list shows that the failed import
    // did not reach it another way.
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ImportClient, SignedOutTheImportGoesWithoutAuthorization) {
    ScopedSessionSource signedOut(nullptr);
    // Replaces the success from SetUp. The body is a list of messages, and its single entry
    // becomes the error's text.
    service.on(importPath, Reply::json(R"(["Authentication credentials were not provided."])", 401));

    EXPECT_EQ(failure(lesson(ImportSource::text)), "Authentication credentials were not provided.");
    // Has to be an ASSERT, since the next line takes the first request without looking.
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_FALSE(service.requests()[0].header("Authorization").has_value());
}

// The lesson's language could come from a page, so only a plain code goes into
// the import's path; anything else fails the import before any request, the
// caption requests of a video included.
TEST_F(ImportClient, TheLanguageIsAPlainPathSegmentOrNothingIsSent) {
    // importPath covers "es" alone; every other language gives a path of its own, which this reply
    // answers.
    service.otherwise([](const RecordedRequest&) { return Reply::json(answer, 201); });
    const auto plain = zavro::test::plainPathSegments();
    for (const auto& language : plain) {
        LessonImport sent = lesson(ImportSource::text);
        sent.language = language;
        EXPECT_EQ(importLesson(sent), imported) << language;
        ASSERT_FALSE(service.requests().empty());
        EXPECT_EQ(service.requests().back().target, "/api/v3/" + language + "/lessons/import/");
    }

    // Taken from the error itself, so the test holds when the wording changes.
    const std::string refused =
        zavro::NetworkError::invalidPathSegment().localizedDescription();
    for (const auto& language : zavro::test::refusedPathSegments()) {
        // A video page on purpose: had the language been checked only when the import's path is
        // built, the caption requests would already show at the video site.
        LessonImport hostile = lesson(ImportSource::text, videoPage);
        hostile.language = language;
        EXPECT_EQ(failure(hostile), refused) << language;
    }
    // One request for each plain language; the refused ones added none.
    EXPECT_EQ(service.requests().size(), plain.size());
    EXPECT_TRUE(youTube.requests().empty());
}

// --- YouTube lessons

std::string playerAnswer(const std::optional<std::string>& title,
                         const std::vector<std::string>& thumbnails) {
    // The value starts as null and takes its shape from use: a key makes it an object, push_back a
    // list. Without a title and thumbnails there is no videoDetails at all.
    nlohmann::json player;
    if (title) player["videoDetails"]["title"] = *title;
    for (const auto& url : thumbnails) {
        player["videoDetails"]["thumbnail"]["thumbnails"].push_back({{"url", url}});
    }
    // The outer braces make a list of one track, in the language that lesson() uses. Its address
    // is only a path, so the client has to complete it with the video site's host.
    player["captions"]["playerCaptionsTracklistRenderer"]["captionTracks"] = {
        {{"languageCode", "es"}, {"baseUrl", "/api/timedtext?v=abc&lang=es"}}};
    return player.dump();
}

TEST_F(ImportClient, AYouTubeLessonSendsTheCaptionsAsItsFileWithTheVideosImageAndTitle) {
    youTube.on("/api/timedtext", Reply::text("<tt>hola</tt>"));
    // An empty lesson title gives way to the video's, while one with text stays as it is, spaces
    // included. The image is the last thumbnail: l.jpg of s.jpg and l.jpg. With neither title nor
    // thumbnails both parts go out empty.
    const struct {
        std::string lessonTitle;
        std::optional<std::string> videoTitle;
        std::vector<std::string> thumbnails;
        std::string title;
        std::string image;
    } cases[] = {
        {"", "Video title", {"https://i.test/s.jpg", "https://i.test/l.jpg"}, "Video title",
         "https://i.test/l.jpg"},
        {"  A word ", "Video title", {"https://i.test/s.jpg"}, "  A word ", "https://i.test/s.jpg"},
        {"", std::nullopt, {}, "", ""},
    };
    for (const auto& c : cases) {
        youTube.on("/youtubei/v1/player", Reply::json(playerAnswer(c.videoTitle, c.thumbnails)));
        LessonImport video = lesson(ImportSource::text, videoPage);
        video.title = c.lessonTitle;
        // Never expected in the form: the third case has no thumbnail, and still the image is
        // empty rather than this one.
        video.image = "https://page.test/og.png";

        EXPECT_EQ(importLesson(video), imported);

        const Parts parts = lastParts();
        // Stops the test before at() would throw for a form without a file.
        ASSERT_EQ(parts.count("file"), 1u);
        EXPECT_EQ(parts.at("file").filename, "subs.ttml");
        EXPECT_EQ(parts.at("file").contentType, "text/ttml");
        EXPECT_EQ(parts.at("file").content, "<tt>hola</tt>");
        EXPECT_EQ(part(parts, "external_image"), c.image);
        EXPECT_EQ(part(parts, "title"), c.title);
        // The lesson's text goes along with the captions and is not replaced by them.
        EXPECT_EQ(part(parts, "text"), "Hola mundo");
    }
    // The token goes to the service only.
    for (const auto& request : youTube.requests()) {
        EXPECT_FALSE(request.header("Authorization").has_value()) << request.target;
    }
}

// Whatever its status, an answer that reads as a lesson is one; any other
// answer fails the import with the service's messages, or the status when it
// holds none. Messages without text give an empty text.
TEST_F(ImportClient, AnAnswerIsALessonWhenItReadsAsOneAndOtherwiseTheServicesMessages) {
    youTube.on("/youtubei/v1/player", Reply::json(playerAnswer("Video title", {})));
    youTube.on("/api/timedtext", Reply::text("<tt>hola</tt>"));
    const std::string unavailable = R"(["Importing failed - Unavailable", "more"])";
    // A list of texts is joined by line ends, so ["", " "] gives "\n ". An object gives one "key -
    // texts" entry for each key in sorted order, which puts title before url although the reply
    // has url first. One entry that is no text, as in ["a", 1], makes the whole answer unreadable
    // and leaves only the status.
    const struct {
        Reply reply;
        bool video;
        std::string outcome;
    } cases[] = {
        {Reply::json(answer, 500), false, "no failure"},
        {Reply::json(R"(["Lesson limit reached", "Upgrade"])", 201), false,
         "Lesson limit reached\nUpgrade"},
        {Reply::json(R"({"url": ["Enter a valid URL."]})", 400), false,
         "url - Enter a valid URL."},
        {Reply::json(R"({"url": ["One", "Two"]})", 400), false, "url - One\nTwo"},
        {Reply::json(R"({"url": ["Enter a valid URL."], "title": ["Required."]})", 400), false,
         "title - Required.\nurl - Enter a valid URL."},
        // The captions text only for a video, and only from a list.
        {Reply::json(unavailable, 502), true, "Captions not available for this video"},
        {Reply::json(unavailable, 502), false, "Importing failed - Unavailable\nmore"},
        {Reply::json(R"(["x", "Importing failed - Unavailable"])", 502), true,
         "x\nImporting failed - Unavailable"},
        {Reply::json(R"({"error": ["Importing failed - Unavailable"]})", 502), true,
         "error - Importing failed - Unavailable"},
        // No messages: the status.
        {Reply::json(R"({"url": "Enter a valid URL."})", 502), false,
         "Server responded with code 502"},
        {Reply::json("[1, 2]", 502), false, "Server responded with code 502"},
        {Reply::json(R"(["a", 1])", 502), false, "Server responded with code 502"},
        {Reply::text("<html><body>Bad Gateway</body></html>", 502), false,
         "Server responded with code 502"},
        {Reply::text("", 502), false, "Server responded with code 502"},
        {Reply::json(R"({"contentId": 42, "lessonURL": "l"})", 200), false,
         "Server responded with code 200"},
        {Reply::json(R"({"contentId": "42", "lessonURL": "l", "url": "u"})", 200), false,
         "Server responded with code 200"},
        // Messages without text.
        {Reply::json("[]", 502), true, ""},
        {Reply::json("{}", 502), false, ""},
        {Reply::json(R"(["", " "])", 502), false, "\n "},
        {Reply::json(R"({"a": []})", 502), false, "a - "},
        {Reply::json(R"({"a": [], "b": ["B"]})", 502), false, "a - \nb - B"},
    };
    for (const auto& [reply, video, outcome] : cases) {
        service.on(importPath, reply);
        // The video flag decides whether the page is a video's, which is what turns "Importing
        // failed - Unavailable" at the head of a list into the captions text.
        const auto page = video ? lesson(ImportSource::text, videoPage) : lesson(ImportSource::url);
        EXPECT_EQ(failure(page), outcome) << reply.status << " " << reply.body;
    }
}

TEST_F(ImportClient, AVideoWithoutCaptionsFailsBeforeAnythingReachesTheService) {
    // An empty object is a valid answer that lists no caption tracks, so the client goes on to the
    // watch page. That page gives it nothing to go on with either, and it stops after two
    // requests.
    youTube.on("/youtubei/v1/player", Reply::json("{}"));
    youTube.on("/watch", Reply::text("<html>no key here</html>"));

    EXPECT_EQ(failure(lesson(ImportSource::text, videoPage)),
              "Captions not available for this video");
    EXPECT_EQ(youTube.requests().size(), 2u);  // the WEB player and the watch page
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ImportClient, ASubtitlesLessonOnAYouTubePageSendsThePagesFileInsteadOfTheCaptions) {
    // The video has captions that would do, so the file below is chosen because of the lesson's
    // source and not for want of captions.
    youTube.on("/youtubei/v1/player", Reply::json(playerAnswer("Video title", {})));
    youTube.on("/api/timedtext", Reply::text("<tt>hola</tt>"));
    files.on("/track.vtt", Reply::text("WEBVTT\n\n00:00.000 --> 00:01.000\nHola"));
    LessonImport subtitles = lesson(ImportSource::subtitles, videoPage);
    subtitles.subtitlesContent = "https://subs.test/track.vtt";

    EXPECT_EQ(importLesson(subtitles), imported);

    const Parts parts = lastParts();
    EXPECT_EQ(parts.at("file").filename, "subs.vtt");
    EXPECT_EQ(parts.at("file").contentType, "text/vtt");
    EXPECT_EQ(parts.at("file").content, "WEBVTT\n\n00:00.000 --> 00:01.000\nHola");
    // The lesson's own title is empty. The video site is still asked, and its title is used even
    // though its captions are not.
    EXPECT_EQ(part(parts, "title"), "Video title");
    EXPECT_EQ(part(parts, "url"), videoPage);
    EXPECT_FALSE(youTube.requests().empty());
}

// A file answered with the given Content-Type.
Reply labelled(std::string body, std::string contentType) {
    // The status stays at the default of Reply, so only the body and the label differ between the
    // files.
    Reply reply;
    reply.body = std::move(body);
    return reply.header("Content-Type", std::move(contentType));
}

// A subtitles lesson goes out only with a subtitle file that holds something.
// No track (none of the page's matched the user's languages), a text that is
// no web URL, a file that cannot be read (an error page, no answer, bytes of
// no encoding it can be read in) or that holds nothing (no byte, or only white
// space after an optional byte-order mark): the import fails before the
// service, or the video site on a video's page, hears of it, as missing
// captions do. One byte of anything else, white space of other kinds
// included, is content. The file goes out in UTF-8: a byte-order mark says how
// to read it, else bytes that are UTF-8 are read so whatever the answer's
// label says, else the character set the label names.
TEST_F(ImportClient, OnlyAWebSubtitleFileThatHoldsSomethingGoesOutAndAnyOtherFailsTheImport) {
    const std::string vtt = "WEBVTT\n\n00:00.000 --> 00:01.000\nHola";
    // FF FE is the byte-order mark of little-endian UTF-16, and each letter follows as its own
    // byte and a zero: W is 57 00. The braces make a string of two characters; parentheses would
    // read the first as a count.
    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string("WEBVTT")) utf16 += std::string{c, '\0'};
    // The UTF-8 form that the ISO-8859-1 file has to arrive in: its single byte E9 becomes C3 A9,
    // and F1 becomes C3 B1.
    const std::string accents = "WEBVTT\n\n00:00.000 --> 00:01.000\nCaf\xC3\xA9 a\xC3\xB1o";
    files.on("/iso-8859-1.vtt", labelled("WEBVTT\n\n00:00.000 --> 00:01.000\nCaf\xE9 a\xF1o",
                                         "text/vtt; charset=iso-8859-1"));
    // The label has another parameter first, a capital letter in the name and quotes around the
    // value, and has to be understood all the same. The bytes 93, 80 and 94 are quotation marks
    // and the euro sign only in this set; ISO-8859-1 has control characters there.
    files.on("/windows-1252.vtt", labelled("WEBVTT\n\n\x93\x80 5\x94 \xE9t\xE9",
                                           "text/vtt;format=x; Charset=\"Windows-1252\""));
    // Read by its label, each accented letter would turn into two wrong ones; the bytes are valid
    // UTF-8, and that counts first.
    files.on("/utf8-as-latin1.vtt", labelled(accents, "text/vtt; charset=ISO-8859-1"));
    files.on("/utf8-as-ascii.vtt", labelled(accents, "text/plain; charset=us-ascii"));
    // Here the byte-order mark wins over the label.
    files.on("/utf16-as-latin1.vtt", labelled(utf16, "text/vtt; charset=iso-8859-1"));
    // A lone E9 is not valid UTF-8, so the label has to decide. This one names no known set, and
    // the next names one that has no such byte: neither file can be read.
    files.on("/unknown-charset.vtt", labelled("WEBVTT caf\xE9", "text/vtt; charset=x-no-such-set"));
    files.on("/latin1-as-ascii.vtt", labelled("WEBVTT caf\xE9", "text/vtt; charset=us-ascii"));
    files.on("/track.vtt", Reply::text(vtt));
    files.on("/empty.vtt", Reply::text(""));
    files.on("/spaces.vtt", Reply::text(std::string(200, ' ')));
    files.on("/blank.vtt", Reply::text(" \t\r\n \n\t\r\n"));
    // A byte-order mark in UTF-8 and then only white space, which still counts as holding nothing.
    files.on("/marked-blank.vtt", Reply::text("\xEF\xBB\xBF \r\n"));
    // One full stop is enough, and the white space around it goes out with it.
    files.on("/one.vtt", Reply::text("\n.\t"));
    // White space of other kinds: a form feed, a vertical tab, a no-break
    // space and an ideographic space.
    files.on("/other-blank.vtt", Reply::text("\f\v\xC2\xA0\xE3\x80\x80"));
    files.on("/utf16.vtt", Reply::text(utf16));
    files.on("/latin1.vtt", Reply::text("WEBVTT caf\xE9"));
    files.on("/error.vtt", Reply::text("<html>Server Error</html>", 500));
    // A proper subtitle file under a 404: the status alone rules it out.
    files.on("/gone.vtt", Reply::text(vtt, 404));

    // Each address with the file's expected content after conversion. The one in capitals shows
    // that the scheme is compared without regard to case.
    const struct {
        std::string subtitlesContent;
        std::string file;
    } sent[] = {
        {"https://subs.test/track.vtt", vtt},
        {"HTTPS://subs.test/track.vtt", vtt},
        {"https://subs.test/utf16.vtt", "WEBVTT"},
        {"https://subs.test/one.vtt", "\n.\t"},
        {"https://subs.test/other-blank.vtt", "\f\v\xC2\xA0\xE3\x80\x80"},
        {"https://subs.test/iso-8859-1.vtt", accents},
        {"https://subs.test/windows-1252.vtt",
         "WEBVTT\n\n\xE2\x80\x9C\xE2\x82\xAC 5\xE2\x80\x9D \xC3\xA9t\xC3\xA9"},
        {"https://subs.test/utf8-as-latin1.vtt", accents},
        {"https://subs.test/utf8-as-ascii.vtt", accents},
        {"https://subs.test/utf16-as-latin1.vtt", "WEBVTT"},
    };
    for (const auto& [subtitlesContent, file] : sent) {
        LessonImport subtitles = lesson(ImportSource::subtitles);
        subtitles.subtitlesContent = subtitlesContent;

        // Left empty when the import throws, so one failing address is reported and the loop goes
        // on to the next.
        std::optional<ImportedLesson> result;
        EXPECT_NO_THROW(result = importLesson(subtitles)) << subtitlesContent;
        if (!result) continue;
        EXPECT_EQ(*result, imported) << subtitlesContent;

        const Parts parts = lastParts();
        // The page's address is sent, not the address the subtitles came from.
        EXPECT_EQ(part(parts, "url"), "https://news.test/article");
        ASSERT_EQ(parts.count("file"), 1u) << subtitlesContent;
        EXPECT_EQ(parts.at("file").filename, "subs.vtt");
        EXPECT_EQ(parts.at("file").content, file) << subtitlesContent;
    }

    // On a video page too, whose captions would do.
    youTube.on("/youtubei/v1/player", Reply::json(playerAnswer("Video title", {})));
    youTube.on("/api/timedtext", Reply::text("<tt>hola</tt>"));
    // The successful imports above are already recorded, so the check at the end compares with
    // this count and not with zero.
    const std::size_t imports = service.requests().size();
    for (const std::string page : {"https://news.test/article", videoPage}) {
        // Fifteen sources on two pages make thirty imports that have to fail. The first four give
        // no web address to fetch; missing.vtt has no reply set for it, and dead.test has no
        // server.
        for (const std::string subtitlesContent :
             {"", "track.vtt", "file:///etc/hostname", "ftp://subs.test/track.vtt",
              "https://subs.test/empty.vtt", "https://subs.test/spaces.vtt",
              "https://subs.test/blank.vtt", "https://subs.test/marked-blank.vtt",
              "https://subs.test/latin1.vtt", "https://subs.test/error.vtt",
              "https://subs.test/gone.vtt", "https://subs.test/missing.vtt",
              "https://dead.test/track.vtt", "https://subs.test/unknown-charset.vtt",
              "https://subs.test/latin1-as-ascii.vtt"}) {
            LessonImport subtitles = lesson(ImportSource::subtitles, page);
            subtitles.subtitlesContent = subtitlesContent;
            // The same text whatever the reason, so a reader of the message cannot tell an empty
            // file from an unreachable one.
            EXPECT_EQ(failure(subtitles), "The subtitles of this page could not be read")
                << page << " " << subtitlesContent;
        }
    }
    EXPECT_EQ(service.requests().size(), imports) << "nothing reached the service";
    EXPECT_TRUE(youTube.requests().empty()) << "nor the video site";
    // The user is signed in throughout, and the token still must not go to the host of the
    // subtitle files.
    for (const auto& request : files.requests()) {
        EXPECT_FALSE(request.header("Authorization").has_value()) << request.target;
    }
}

}  // namespace
