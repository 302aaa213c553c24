#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Extension/Source/Dependencies/YouTubeCaptions.hpp"
#include "Extension/Source/Dependencies/YouTubeVideoData.hpp"
#include "Extension/Source/Networking/ServiceHosts.hpp"
#include "Platform/Foundation/Data.hpp"

namespace {

using platform::foundation::JSONValue;
using zavro::YouTubeSubtitleFormat;

TEST(YouTubeSubtitleFormat, CasesInTheOrderTriedWithTheirNamesAndFiles) {
    std::vector<std::string> names;
    for (const auto format : zavro::allYouTubeSubtitleFormats) {
        names.emplace_back(zavro::rawValue(format));
        EXPECT_EQ(zavro::youTubeSubtitleFormat(zavro::rawValue(format)), format);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ttml", "srv3", "json3"}));
    for (const auto* other : {"TTML", "vtt", "", "ttml "}) {
        EXPECT_EQ(zavro::youTubeSubtitleFormat(other), std::nullopt) << other;
    }

    const struct {
        YouTubeSubtitleFormat format;
        const char* filename;
        const char* contentType;
    } files[] = {{YouTubeSubtitleFormat::ttml, "subs.ttml", "text/ttml"},
                 {YouTubeSubtitleFormat::srv3, "subs.srv3", "text/srv3"},
                 {YouTubeSubtitleFormat::json3, "subs.json3", "application/json"}};
    for (const auto& [format, filename, contentType] : files) {
        const zavro::YouTubeVideoData video{"caption text", format, "Title", "https://i/1.jpg"};
        const auto file = video.captionFile();
        EXPECT_EQ(file.filename, filename);
        EXPECT_EQ(file.contentType, contentType);
        EXPECT_EQ(file.data, platform::foundation::dataFromString("caption text"));
    }
}

TEST(YouTubeVideoId, TheTextAfterTheLastMarkUpToAQueryOrFragment) {
    const struct {
        const char* url;
        std::optional<std::string> id;
    } cases[] = {
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42s", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/watch?feature=share&v=abc", "abc"},
        {"https://youtu.be/dQw4w9WgXcQ?si=xyz", "dQw4w9WgXcQ"},
        {"youtu.be/short1", "short1"},
        {"https://www.youtube.com/shorts/abc123#t=3", "abc123"},
        {"https://www.youtube.com/embed/xyz?start=3", "xyz"},
        {"https://www.youtube.com/live/LIVEID?feature=share", "LIVEID"},
        {"https://www.youtube.com/v/old-style", "old-style"},
        {"https://www.youtube.com/u/some_user/ID7", "ID7"},
        // The last place where a mark fits counts.
        {"https://youtu.be/abc?list=x&v=def", "def"},
        {"https://www.youtube.com/watch?v=", ""},
        {"https://www.youtube.com/watch?v=&list=x", ""},
        {"https://example.com/page", std::nullopt},
        {"https://www.youtube.com/watch?V=abc", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [url, id] : cases) {
        EXPECT_EQ(zavro::youTubeVideoId(url), id) << url;
    }
}

TEST(YouTubeVideoId, TheShortLinkHostIsASettingMatchedLiterally) {
    EXPECT_EQ(zavro::youTubeVideoId("https://sh.rt/abc"), std::nullopt);
    zavro::setYouTubeShortLinkHost("sh.rt");
    EXPECT_EQ(zavro::youTubeVideoId("https://sh.rt/abc"), "abc");
    // The dot is no wildcard.
    EXPECT_EQ(zavro::youTubeVideoId("https://shxrt/abc"), std::nullopt);
    zavro::resetServiceHosts();
    EXPECT_EQ(zavro::youTubeShortLinkHost(), "youtu.be");
    EXPECT_EQ(zavro::youTubeWebHost(), "www.youtube.com");
    EXPECT_EQ(zavro::youTubeWebOrigin(), "https://www.youtube.com");
}

JSONValue answerWithTracks(const std::vector<nlohmann::json>& codes) {
    nlohmann::json tracks = nlohmann::json::array();
    for (std::size_t i = 0; i < codes.size(); ++i) {
        tracks.push_back({{"languageCode", codes[i]}, {"baseUrl", std::to_string(i)}});
    }
    return JSONValue(nlohmann::json{
        {"captions", {{"playerCaptionsTracklistRenderer", {{"captionTracks", tracks}}}}}});
}

TEST(YouTubeCaptionTrack, AliasesFirstThenThePrimaryPieceInTrackOrder) {
    const struct {
        const char* language;
        std::vector<nlohmann::json> codes;
        std::optional<std::string> chosen;  // the chosen track's index
    } cases[] = {
        {"he", {"en", "iw"}, "1"},
        {"tl", {"fil"}, "0"},
        {"srp", {"sr"}, "0"},
        {"srp", {"en", "sr-Latn"}, "1"},
        {"hrv", {"hr"}, "0"},
        {"zh", {"en", "zh-Hans"}, "1"},
        {"zh-t", {"zh-Hans", "zh-TW"}, "1"},
        // Track order wins over the order of the aliases.
        {"hk", {"zh-Hant", "zh-HK"}, "0"},
        // An exact code anywhere beats a primary piece earlier in the list.
        {"en", {"en-GB", "en"}, "1"},
        {"en", {"en-GB", "en-US"}, "0"},
        {"de", {"-de-AT"}, "0"},
        {"en", {"EN"}, std::nullopt},
        {"pt-BR", {"pt", "pt-PT", "pt-BR"}, "2"},
        {"pt-BR", {"pt", "pt-PT"}, std::nullopt},
        {"sr", {"srp"}, std::nullopt},
        {"he", {"he"}, std::nullopt},
        {"ja", {}, std::nullopt},
        // A code of hyphens only is compared whole.
        {"--", {"--"}, "0"},
        // A number is read as its text.
        {"1", {1}, "0"},
    };
    for (const auto& [language, codes, chosen] : cases) {
        const auto track = zavro::captionTrack(answerWithTracks(codes), language);
        EXPECT_EQ(track["baseUrl"].string(), chosen) << language << " " << codes.size();
    }
    EXPECT_FALSE(zavro::captionTrack(JSONValue(), "en").exists());
}

TEST(YouTubeAPIKey, TheFirstQuotedKeyOfTheWatchPage) {
    const struct {
        const char* page;
        std::optional<std::string> key;
    } cases[] = {
        {R"(ytcfg.set({"INNERTUBE_API_KEY":"AIzaSy_Ab-9"});)", "AIzaSy_Ab-9"},
        {"{\"INNERTUBE_API_KEY\": \n\t \"spaced\"}", "spaced"},
        {R"("INNERTUBE_API_KEY":null,"INNERTUBE_API_KEY":"second")", "second"},
        {R"("INNERTUBE_API_KEY":"first" "INNERTUBE_API_KEY":"second")", "first"},
        {R"("INNERTUBE_API_KEY":"a.b")", std::nullopt},
        {R"("INNERTUBE_API_KEY":"")", std::nullopt},
        {R"('INNERTUBE_API_KEY':"key")", std::nullopt},
        {R"("innertube_api_key":"key")", std::nullopt},
        {R"("INNERTUBE_API_KEY" : "key")", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [page, key] : cases) {
        EXPECT_EQ(zavro::youTubeAPIKey(page), key) << page;
    }
}

}  // namespace
