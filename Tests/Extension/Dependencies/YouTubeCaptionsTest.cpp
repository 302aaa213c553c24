#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Extension/Source/Dependencies/YouTubeCaptions.hpp"
#include "Extension/Source/Models/LessonImportError.hpp"
#include "Platform/Foundation/Cancellation.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Tests/Support/LoopbackServer.hpp"

namespace {

using platform::foundation::LogCapture;
using platform::foundation::URLError;
using platform::foundation::URLSession;
using platform::foundation::URLSessionConfiguration;
using zavro::LessonImportError;
using zavro::YouTubeSubtitleFormat;
using zavro::YouTubeVideoData;
using zavro::testing::LoopbackServer;
using zavro::testing::RecordedRequest;
using zavro::testing::Reply;
using zavro::testing::ScopedLoopbackHosts;
using Lines = std::vector<std::string>;

constexpr auto noCaptions = "Captions not available for this video";
constexpr auto watchPage =
    R"(<html><script>ytcfg.set({"INNERTUBE_API_KEY": "AIzaSy-key_1"});</script>)";

struct Track {
    std::string languageCode;
    std::string baseUrl;
};

// A player answer with the video's details and its caption tracks.
std::string playerAnswer(const std::vector<Track>& tracks, const std::string& title = "A video",
                         const std::vector<std::string>& thumbnails = {"https://i.test/s.jpg",
                                                                       "https://i.test/l.jpg"}) {
    nlohmann::json answer = {{"videoDetails", {{"videoId", "abc"}, {"title", title}}}};
    for (const auto& url : thumbnails) {
        answer["videoDetails"]["thumbnail"]["thumbnails"].push_back({{"url", url}});
    }
    nlohmann::json list = nlohmann::json::array();
    for (const auto& track : tracks) {
        list.push_back({{"languageCode", track.languageCode}, {"baseUrl", track.baseUrl}});
    }
    if (!tracks.empty()) {
        answer["captions"]["playerCaptionsTracklistRenderer"]["captionTracks"] = list;
    }
    return answer.dump();
}

bool isWebPlayerRequest(const RecordedRequest& request) {
    return request.query() == "prettyPrint=false";
}

// The video site on loopback, under its real host name; the caption
// downloads run on the session the test passes, as an import's do.
class YouTubeCaptions : public ::testing::Test {
  protected:
    LoopbackServer site{{"www.youtube.com", "captions.test"}};
    ScopedLoopbackHosts hosts{site};
    LogCapture log;
    URLSession captionSession{URLSessionConfiguration::ephemeral()};

    // The two player clients' answers; the watch page gives the key.
    void answerPlayer(std::string web, std::string android) {
        site.on("/youtubei/v1/player", [web, android](const RecordedRequest& request) {
            return Reply::json(isWebPlayerRequest(request) ? web : android);
        });
        site.on("/watch", Reply::text(watchPage).header("Content-Type", "text/html"));
    }

    std::vector<std::string> targets() const {
        std::vector<std::string> result;
        for (const auto& request : site.requests()) {
            result.push_back(request.method + " " + request.target);
        }
        return result;
    }

    // Runs the fetch and gives its failure's description.
    std::string failure(const std::string& url, const std::string& language) {
        try {
            zavro::getYouTubeData(url, language, captionSession);
        } catch (const platform::foundation::Error& error) {
            return error.localizedDescription();
        }
        return "no failure";
    }
};

TEST_F(YouTubeCaptions, TheWebPlayerIsAskedAsTheWebPlayerAsksAndItsTrackDownloaded) {
    answerPlayer(playerAnswer({{"en", "https://www.youtube.com/api/timedtext?v=abc&lang=en"}}),
                 "{}");
    site.on("/api/timedtext", Reply::text("<tt>hello</tt>"));

    const auto video =
        zavro::getYouTubeData("https://www.youtube.com/watch?v=abc&t=42s", "en", captionSession);

    EXPECT_EQ(video, (YouTubeVideoData{"<tt>hello</tt>", YouTubeSubtitleFormat::ttml, "A video",
                                       "https://i.test/l.jpg"}));
    EXPECT_EQ(targets(), (Lines{"POST /youtubei/v1/player?prettyPrint=false",
                                "GET /api/timedtext?v=abc&lang=en&fmt=ttml"}));
    const auto player = site.requests().front();
    const std::map<std::string, std::string> headers = {
        {"Content-Type", "application/json"},
        {"X-Youtube-Client-Name", "1"},
        {"X-Youtube-Client-Version", "2.20250528.01.00"},
        {"User-Agent",
         "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like "
         "Gecko) Chrome/136.0.0.0 Safari/537.36"},
        {"Accept", "*/*"},
        {"Connection", "keep-alive"},
        {"Origin", "https://www.youtube.com"},
        {"Referer", "https://www.youtube.com"},
    };
    for (const auto& [name, value] : headers) {
        EXPECT_EQ(player.header(name), value) << name;
    }
    EXPECT_EQ(nlohmann::json::parse(player.body),
              (nlohmann::json{
                  {"context",
                   {{"client", {{"clientName", "WEB"}, {"clientVersion", "2.20250528.01.00"}}}}},
                  {"videoId", "abc"}}));
    EXPECT_EQ(player.body.find_first_of(" \n"), std::string::npos);
    EXPECT_EQ(log.lines(),
              (Lines{"Starting YouTube download for https://www.youtube.com/watch?v=abc&t=42s",
                     "Attempting WEB client method",
                     "Attempting ttml download: "
                     "https://www.youtube.com/api/timedtext?v=abc&lang=en&fmt=ttml",
                     "ttml download successful"}));
}

TEST_F(YouTubeCaptions, WebWithoutTracksFallsBackToTheWatchPageKeyAndTheAndroidPlayer) {
    // The ANDROID track's srv3 format goes, and its relative URL is completed.
    answerPlayer(playerAnswer({}, "Web title"),
                 playerAnswer({{"de", "/api/timedtext?fmt=srv3&v=abc&lang=de&fmt=srv3"}},
                              "Android title", {}));
    site.on("/api/timedtext", Reply::text("WEBVTT-like text"));

    const auto video = zavro::getYouTubeData("https://youtu.be/abc?si=share", "de", captionSession);

    EXPECT_EQ(video, (YouTubeVideoData{"WEBVTT-like text", YouTubeSubtitleFormat::ttml,
                                       "Android title", ""}));
    EXPECT_EQ(targets(), (Lines{"POST /youtubei/v1/player?prettyPrint=false", "GET /watch?v=abc",
                                "POST /youtubei/v1/player?key=AIzaSy-key_1",
                                "GET /api/timedtext?v=abc&lang=de&fmt=ttml"}));
    const auto requests = site.requests();
    // The watch page is fetched plainly; the ANDROID player gets its one header.
    for (const auto* webOnly :
         {"Content-Type", "X-Youtube-Client-Name", "X-Youtube-Client-Version", "Origin"}) {
        EXPECT_EQ(requests[1].header(webOnly), std::nullopt) << webOnly;
    }
    EXPECT_EQ(requests[2].header("Content-Type"), "application/json");
    for (const auto* webOnly : {"X-Youtube-Client-Name", "Origin", "Referer"}) {
        EXPECT_EQ(requests[2].header(webOnly), std::nullopt) << webOnly;
    }
    EXPECT_EQ(
        nlohmann::json::parse(requests[2].body),
        (nlohmann::json{
            {"context", {{"client", {{"clientName", "ANDROID"}, {"clientVersion", "20.10.38"}}}}},
            {"videoId", "abc"}}));
    EXPECT_EQ(log.lines(),
              (Lines{"Starting YouTube download for https://youtu.be/abc?si=share",
                     "Attempting WEB client method",
                     "WEB client failed: Captions not available for this video, falling back to "
                     "ANDROID client",
                     "Attempting ANDROID client method",
                     "Attempting ttml download: "
                     "https://www.youtube.com/api/timedtext?v=abc&lang=de&fmt=ttml",
                     "ttml download successful"}));
}

TEST_F(YouTubeCaptions, TheLessonLanguageChoosesTheTrackThroughAliasesAndPrimaryCodes) {
    const struct {
        const char* language;
        std::vector<std::string> codes;
        const char* captions;
    } cases[] = {
        {"he", {"en", "iw"}, "track 1"},         {"srp", {"sr"}, "track 0"},
        {"hk", {"zh-Hant", "zh-HK"}, "track 0"}, {"en", {"en-GB", "en"}, "track 1"},
        {"en", {"en-GB", "en-US"}, "track 0"},   {"pt-BR", {"pt", "pt-BR"}, "track 1"},
    };
    site.on("/api/timedtext", [](const RecordedRequest& request) {
        return Reply::text("track " + request.query().substr(2, 1));
    });
    for (const auto& [language, codes, captions] : cases) {
        std::vector<Track> tracks;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            tracks.push_back({codes[i], "/api/timedtext?n=" + std::to_string(i)});
        }
        const auto answer = playerAnswer(tracks);
        answerPlayer(answer, answer);
        EXPECT_EQ(zavro::getYouTubeData("https://youtu.be/abc", language, captionSession).captions,
                  captions)
            << language;
    }
}

TEST_F(YouTubeCaptions, FormatsAreTriedInOrderAndAnErrorPageIsNoCaptions) {
    answerPlayer(playerAnswer({{"en", "https://captions.test/api/timedtext?v=abc&fmt=vtt"}}), "{}");
    site.on("/api/timedtext", [](const RecordedRequest& request) {
        if (request.query().ends_with("fmt=ttml"))
            return Reply::text("<html>Not found</html>", 404);
        if (request.query().ends_with("fmt=srv3")) return Reply::text("");
        return Reply::json(R"({"events":[]})");
    });

    const auto video =
        zavro::getYouTubeData("https://www.youtube.com/shorts/abc", "en", captionSession);

    EXPECT_EQ(video.format, YouTubeSubtitleFormat::json3);
    EXPECT_EQ(video.captions, R"({"events":[]})");
    EXPECT_EQ(video.captionFile().filename, "subs.json3");
    // The WEB client keeps the track's own "fmt".
    const std::string base = "https://captions.test/api/timedtext?v=abc&fmt=vtt&fmt=";
    EXPECT_EQ(log.lines(),
              (Lines{"Starting YouTube download for https://www.youtube.com/shorts/abc",
                     "Attempting WEB client method", "Attempting ttml download: " + base + "ttml",
                     "ttml download unsuccessful: <HTTPURLResponse> { URL: " + base +
                         "ttml } { Status Code: 404 }",
                     "Attempting srv3 download: " + base + "srv3",
                     "srv3 download unsuccessful: <HTTPURLResponse> { URL: " + base +
                         "srv3 } { Status Code: 200 }",
                     "Attempting json3 download: " + base + "json3", "json3 download successful"}));
}

TEST_F(YouTubeCaptions, NothingWorksWithEitherClient) {
    // WEB finds a track whose downloads all fail; the watch page has no key.
    answerPlayer(playerAnswer({{"en", "/api/timedtext?v=abc"}}), "{}");
    site.on("/watch", Reply::text("<html>consent</html>"));
    site.on("/api/timedtext", Reply::text("Too many requests", 429));

    try {
        zavro::getYouTubeData("https://www.youtube.com/watch?v=abc", "en", captionSession);
        ADD_FAILURE() << "expected a failure";
    } catch (const LessonImportError& error) {
        EXPECT_EQ(error, LessonImportError::noYouTubeCaptions());
        EXPECT_EQ(error.localizedDescription(), noCaptions);
    }

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[7],
              "json3 download unsuccessful: <HTTPURLResponse> { URL: "
              "https://www.youtube.com/api/timedtext?v=abc&fmt=json3 } { Status Code: "
              "429 }");
    EXPECT_EQ(lines[8], "YouTube data download failed - no captions available");
    EXPECT_EQ(lines[9],
              "WEB client failed: Captions not available for this video, falling back to ANDROID "
              "client");
    EXPECT_EQ(lines[10], "Attempting ANDROID client method");
    EXPECT_EQ(lines[11], "ANDROID client also failed: Captions not available for this video");
    EXPECT_EQ(targets().back(), "GET /watch?v=abc");
}

TEST_F(YouTubeCaptions, ACaptionLinkThatIsNoURLIsSkippedWithoutALogLine) {
    answerPlayer(playerAnswer({{"en", "/api/timedtext?name=a b"}}), "{}");
    site.on("/watch", Reply::text("no key"));

    EXPECT_EQ(failure("https://www.youtube.com/watch?v=abc", "en"), noCaptions);

    EXPECT_EQ(log.lines(),
              (Lines{"Starting YouTube download for https://www.youtube.com/watch?v=abc",
                     "Attempting WEB client method",
                     "YouTube data download failed - no captions available",
                     "WEB client failed: Captions not available for this video, falling back to "
                     "ANDROID client",
                     "Attempting ANDROID client method",
                     "ANDROID client also failed: Captions not available for this video"}));
    EXPECT_EQ(targets(), (Lines{"POST /youtubei/v1/player?prettyPrint=false", "GET /watch?v=abc"}));
}

TEST_F(YouTubeCaptions, AWatchPageThatIsNoTextFailsTheAndroidAttempt) {
    answerPlayer("not json", "{}");
    site.on("/watch", Reply::text(std::string("\"INNERTUBE_API_KEY\":\"k\" \xff\xfe")));

    try {
        zavro::getYouTubeData("https://www.youtube.com/watch?v=abc", "en", captionSession);
        ADD_FAILURE() << "expected a failure";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::Code::cannotDecodeContentData);
    }
    EXPECT_EQ(log.lines().back(), "ANDROID client also failed: cannot decode content data");
    EXPECT_EQ(targets(), (Lines{"POST /youtubei/v1/player?prettyPrint=false", "GET /watch?v=abc"}));
}

// The caption host refuses connections.
TEST(YouTubeCaptionDownload, ADownloadThatCannotConnectMovesOnToTheNextFormat) {
    LoopbackServer site{{"www.youtube.com"}};
    ScopedLoopbackHosts hosts({{"www.youtube.com", site.port()},
                               {"captions.test", zavro::testing::unusedLoopbackPort()}});
    LogCapture log;
    URLSession session(URLSessionConfiguration::ephemeral());
    site.on("/youtubei/v1/player",
            Reply::json(playerAnswer({{"en", "https://captions.test/t?v=abc"}})));
    site.on("/watch", Reply::text("no key"));

    try {
        zavro::getYouTubeData("https://www.youtube.com/watch?v=abc", "en", session);
        ADD_FAILURE() << "expected a failure";
    } catch (const LessonImportError& error) {
        EXPECT_EQ(error.localizedDescription(), noCaptions);
    }
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "Attempting ttml download: https://captions.test/t?v=abc&fmt=ttml");
    EXPECT_EQ(lines[3], "ttml download failed: Could not connect to the server.");
}

TEST(YouTubeCaptionDownload, APlayerThatCannotBeReachedGivesTheAndroidAttemptsError) {
    ScopedLoopbackHosts unreachable({{"www.youtube.com", zavro::testing::unusedLoopbackPort()}});
    LogCapture log;

    try {
        zavro::getYouTubeData("https://www.youtube.com/watch?v=abc", "en");
        ADD_FAILURE() << "expected a failure";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::Code::cannotConnectToHost);
    }
    EXPECT_EQ(log.lines(),
              (Lines{"Starting YouTube download for https://www.youtube.com/watch?v=abc",
                     "Attempting WEB client method",
                     "WEB client failed: Could not connect to the server., falling back to "
                     "ANDROID client",
                     "Attempting ANDROID client method",
                     "ANDROID client also failed: Could not connect to the server."}));
}

// The fetch runs as an import's blocking work; the import's task cancelled
// while a request of it waits, the request ends as cancelled and the fetch
// stops there: no other format, no other client, and the log says it was
// cancelled rather than that the video has no captions.
TEST_F(YouTubeCaptions, ACancelledFetchStopsAtTheCancel) {
    const std::string captions = "https://www.youtube.com/api/timedtext?v=abc&lang=en";
    const struct {
        const char* name;
        std::string stalledPath;
        Lines targets;
        Lines lines;
    } cases[] = {
        {"during the WEB player request",
         "/youtubei/v1/player",
         {"POST /youtubei/v1/player?prettyPrint=false"},
         {"Starting YouTube download for https://www.youtube.com/watch?v=abc",
          "Attempting WEB client method", "YouTube data download cancelled"}},
        {"during the first download",
         "/api/timedtext",
         {"POST /youtubei/v1/player?prettyPrint=false", "GET /api/timedtext?v=abc&lang=en&fmt=ttml"},
         {"Starting YouTube download for https://www.youtube.com/watch?v=abc",
          "Attempting WEB client method", "Attempting ttml download: " + captions + "&fmt=ttml",
          "ttml download failed: cancelled", "YouTube data download cancelled"}},
    };
    for (const auto& c : cases) {
        LoopbackServer video{{"www.youtube.com"}};
        ScopedLoopbackHosts mapped{video};
        LogCapture lines;
        const auto answer = playerAnswer({{"en", captions}});
        video.on("/youtubei/v1/player", Reply::json(answer));
        video.on("/watch", Reply::text(watchPage));
        video.on("/api/timedtext", Reply::text("<tt>hello</tt>"));
        video.on(c.stalledPath, Reply::stall());
        URLSession session(URLSessionConfiguration::ephemeral());

        const auto cancellation = std::make_shared<platform::foundation::CancellationFlag>();
        std::optional<URLError> error;
        std::thread work([&] {
            const platform::foundation::CancellationScope scope(cancellation);
            try {
                zavro::getYouTubeData("https://www.youtube.com/watch?v=abc", "en", session);
            } catch (const URLError& e) {
                error = e;
            } catch (...) {
            }
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (video.requests().size() < c.targets.size() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        cancellation->cancel();
        work.join();

        ASSERT_TRUE(error.has_value()) << c.name;
        EXPECT_EQ(error->code(), URLError::Code::cancelled) << c.name;
        std::vector<std::string> seen;
        for (const auto& request : video.requests()) seen.push_back(request.method + " " + request.target);
        EXPECT_EQ(seen, c.targets) << c.name;
        EXPECT_EQ(lines.lines(), c.lines) << c.name;
    }
}

TEST_F(YouTubeCaptions, AURLWithoutVideoOrWithAnUnusableIdFailsBeforeAnyRequest) {
    EXPECT_EQ(failure("https://example.com/article", "en"), noCaptions);
    EXPECT_EQ(log.lines(), (Lines{"Starting YouTube download for https://example.com/article"}));

    for (const std::string url :
         {"https://youtu.be/abc def", "https://www.youtube.com/watch?v=<script>",
          "https://www.youtube.com/watch?v=%zz", "https://www.youtube.com/watch?v=caf\xc3\xa9",
          "https://www.youtube.com/watch?v=a\nb"}) {
        try {
            zavro::getYouTubeData(url, "en", captionSession);
            ADD_FAILURE() << url;
        } catch (const URLError& error) {
            EXPECT_EQ(error.code(), URLError::Code::badURL) << url;
        }
    }
    EXPECT_TRUE(site.requests().empty());
}

}  // namespace
