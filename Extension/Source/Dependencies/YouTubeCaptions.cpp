#include "Extension/Source/Dependencies/YouTubeCaptions.hpp"

#include <chrono>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Extension/Source/Models/LanguageCodes.hpp"
#include "Extension/Source/Models/LessonImportError.hpp"
#include "Extension/Source/Networking/ServiceHosts.hpp"
#include "Extension/Source/Networking/URLRequestExecution.hpp"
#include "Platform/Foundation/Cancellation.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/RegularExpression.hpp"
#include "Platform/Foundation/Text.hpp"
#include "Platform/Foundation/URL.hpp"

namespace zavro {

using platform::foundation::Data;
using platform::foundation::Error;
using platform::foundation::JSONValue;
using platform::foundation::RegularExpression;
using platform::foundation::stringFromData;
using platform::foundation::URL;
using platform::foundation::URLError;
using platform::foundation::URLRequest;
using platform::foundation::URLSession;
using platform::foundation::URLSessionConfiguration;
using platform::foundation::writeLog;

namespace {

constexpr auto requestTimeout = std::chrono::seconds(60);

// The player clients, by the names and versions the video site publishes.
struct PlayerClient {
    std::string_view clientName;
    std::string_view clientVersion;
};

constexpr PlayerClient webClient{"WEB", "2.20250528.01.00"};
constexpr PlayerClient androidClient{"ANDROID", "20.10.38"};

constexpr std::string_view webUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/136.0.0.0 Safari/537.36";

// Lesson languages whose captions the video site files under other codes;
// any other language stands for itself alone.
std::vector<std::string_view> captionLanguageCodes(std::string_view language) {
    // Never destroyed, as everything the background pool reads (Exit.hpp).
    static const auto& aliases =
        *new std::vector<std::pair<std::string_view, std::vector<std::string_view>>>{
            {"hk", {"zh-HK", "yue-HK", "yue-Hant", "yue", "zh-Hant"}},
            {"zh", {"zh", "zh-Hans"}},
            {"zh-t", {"zh-TW", "zh-HK", "zh-Hant"}},
            {"hrv", {"hr"}},
            {serbianServiceLanguageCode, {"sr"}},
            {"he", {"iw"}},
            {"tl", {"fil"}},
        };
    for (const auto& [lessonLanguage, captionCodes] : aliases) {
        if (lessonLanguage == language) return captionCodes;
    }
    return {language};
}

std::string replacingOccurrences(std::string_view text, std::string_view target) {
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    for (auto at = text.find(target); at != std::string_view::npos; at = text.find(target, from)) {
        result.append(text.substr(from, at - from));
        from = at + target.size();
    }
    result.append(text.substr(from));
    return result;
}

std::string watchPageURL(std::string_view videoId) {
    return youTubeWebOrigin() + "/watch?v=" + std::string(videoId);
}

Data playerRequestBody(const PlayerClient& client, std::string_view videoId) {
    const nlohmann::json body = {
        {"context",
         {{"client",
           {{"clientName", client.clientName}, {"clientVersion", client.clientVersion}}}}},
        {"videoId", videoId},
    };
    return platform::foundation::jsonData(body, false);
}

URLRequest webPlayerRequest(std::string_view videoId) {
    const std::string origin = youTubeWebOrigin();
    URLRequest request(origin + "/youtubei/v1/player?prettyPrint=false", requestTimeout);
    request.setHTTPMethod("POST");
    request.setValue("application/json", "Content-Type");
    request.setValue("1", "X-Youtube-Client-Name");
    request.setValue(std::string(webClient.clientVersion), "X-Youtube-Client-Version");
    request.setValue(std::string(webUserAgent), "User-Agent");
    request.setValue("*/*", "Accept");
    request.setValue("keep-alive", "Connection");
    request.setValue(origin, "Origin");
    request.setValue(origin, "Referer");
    request.setHTTPBody(playerRequestBody(webClient, videoId));
    return request;
}

// Reads the key from the video's watch page, then builds the request with it.
URLRequest androidPlayerRequest(std::string_view videoId) {
    URLSession watchSession(URLSessionConfiguration::ephemeral());
    const auto [page, response] =
        watchSession.data(URLRequest(watchPageURL(videoId), requestTimeout));
    const std::string_view text(reinterpret_cast<const char*>(page.data()), page.size());
    if (!platform::foundation::isValidUTF8(text)) {
        throw URLError(URLError::Code::cannotDecodeContentData);
    }
    const auto key = youTubeAPIKey(text);
    if (!key) throw LessonImportError::noYouTubeCaptions();

    URLRequest request(youTubeWebOrigin() + "/youtubei/v1/player?key=" + *key, requestTimeout);
    request.setHTTPMethod("POST");
    request.setValue("application/json", "Content-Type");
    request.setHTTPBody(playerRequestBody(androidClient, videoId));
    return request;
}

// Whether the fetch stops at `error`: the import that runs it was cancelled
// (its blocking work is told, and a request under way ends as cancelled), or
// the process is ending. Nothing more is tried then.
bool isCancellation(const Error& error) {
    if (platform::foundation::currentWorkIsCancelled()) return true;
    const auto* urlError = dynamic_cast<const URLError*>(&error);
    return urlError != nullptr && urlError->code() == URLError::Code::cancelled;
}

// The first format whose download gives text, on the caller's session.
YouTubeVideoData downloadCaptions(const std::string& baseURL, URLSession& session,
                                  const std::string& title, const std::string& image) {
    for (const auto format : allYouTubeSubtitleFormats) {
        if (platform::foundation::currentWorkIsCancelled()) throw URLError(URLError::Code::cancelled);
        const std::string_view name = rawValue(format);
        const std::string captionURL = baseURL + "&fmt=" + std::string(name);
        if (!URL::parse(captionURL)) continue;

        writeLog("Attempting {} download: {}", name, captionURL);
        try {
            const auto [body, response] = session.data(captionURL);
            const std::string text = stringFromData(body);
            // An error page is no caption file, whatever it holds.
            if (isSuccess(response) && !text.empty() && platform::foundation::isValidUTF8(text)) {
                writeLog("{} download successful", name);
                return YouTubeVideoData{text, format, title, image};
            }
            writeLog("{} download unsuccessful: {}", name, response.description());
        } catch (const URLError& error) {
            writeLog("{} download failed: {}", name, error.localizedDescription());
            if (isCancellation(error)) throw;
        }
    }
    writeLog("YouTube data download failed - no captions available");
    throw LessonImportError::noYouTubeCaptions();
}

YouTubeVideoData attempt(const PlayerClient& client, std::string_view videoId,
                         std::string_view language, URLSession& captionSession) {
    const bool android = client.clientName == androidClient.clientName;
    const URLRequest request = android ? androidPlayerRequest(videoId) : webPlayerRequest(videoId);

    URLSession playerSession(URLSessionConfiguration::ephemeral());
    const auto [body, response] = playerSession.data(request);
    const JSONValue answer = JSONValue::parseLenient(body);

    const std::string title = answer["videoDetails"]["title"].stringValue();
    const auto thumbnails = answer["videoDetails"]["thumbnail"]["thumbnails"].arrayValue();
    const std::string image = thumbnails.empty() ? "" : thumbnails.back()["url"].stringValue();

    auto baseURL = captionTrack(answer, language)["baseUrl"].string();
    if (!baseURL) throw LessonImportError::noYouTubeCaptions();
    if (android) {
        *baseURL = replacingOccurrences(*baseURL, "&fmt=srv3");
        *baseURL = replacingOccurrences(*baseURL, "fmt=srv3&");
    }
    if (!baseURL->starts_with("http")) *baseURL = youTubeWebOrigin() + *baseURL;

    return downloadCaptions(*baseURL, captionSession, title, image);
}

}  // namespace

std::string youTubeWebOrigin() {
    return "https://" + youTubeWebHost();
}

std::optional<std::string> youTubeVideoId(std::string_view url) {
    // The leading ".*" takes as much as it can, so the last place where one of
    // the alternatives fits is the one that counts.
    const RegularExpression pattern(
        "^.*(?:" + RegularExpression::escapedPattern(youTubeShortLinkHost() + "/") +
        R"re(|v/|e/|u/\w+/|embed/|v=|shorts/)([^#&?]*).*)re");
    const auto match = pattern.firstMatch(url);
    if (!match) return std::nullopt;
    return std::string(match->group(url, 1).value_or(""));
}

JSONValue captionTrack(const JSONValue& playerAnswer, std::string_view language) {
    const auto candidates = captionLanguageCodes(language);
    const auto isCandidate = [&](std::string_view code) {
        for (const auto candidate : candidates) {
            if (candidate == code) return true;
        }
        return false;
    };
    const auto tracks =
        playerAnswer["captions"]["playerCaptionsTracklistRenderer"]["captionTracks"].arrayValue();
    for (const auto& track : tracks) {
        if (isCandidate(track["languageCode"].stringValue())) return track;
    }
    for (const auto& track : tracks) {
        const std::string code = track["languageCode"].stringValue();
        const std::string_view language = primaryLanguagePiece(code);
        // A code without such a piece ("", "--") is compared whole.
        if (isCandidate(language.empty() ? code : language)) return track;
    }
    return JSONValue();
}

std::optional<std::string> youTubeAPIKey(std::string_view watchPage) {
    // Never destroyed, as everything the background pool reads (Exit.hpp).
    static const auto& pattern =
        *new RegularExpression(R"re("INNERTUBE_API_KEY":\s*"([a-zA-Z0-9_-]+)")re");
    // Every match begins with the quoted name, so trying the expression at each
    // of its places in turn finds the page's first match without running the
    // expression over the whole page.
    constexpr std::string_view name = "\"INNERTUBE_API_KEY\"";
    for (auto at = watchPage.find(name); at != std::string_view::npos;
         at = watchPage.find(name, at + 1)) {
        if (const auto match = pattern.matchAt(watchPage, at)) {
            return std::string(match->group(watchPage, 1).value_or(""));
        }
    }
    return std::nullopt;
}

YouTubeVideoData getYouTubeData(std::string_view url, std::string_view language,
                                URLSession& session) {
    writeLog("Starting YouTube download for {}", url);
    const auto videoId = youTubeVideoId(url);
    if (!videoId) throw LessonImportError::noYouTubeCaptions();
    // The id goes into the watch page's address as it is; one that cannot be
    // part of a URL stops here rather than halfway through the attempts.
    if (!URL::parse(watchPageURL(*videoId))) throw URLError(URLError::Code::badURL);

    writeLog("Attempting WEB client method");
    try {
        return attempt(webClient, *videoId, language, session);
    } catch (const Error& error) {
        if (isCancellation(error)) {
            writeLog("YouTube data download cancelled");
            throw;
        }
        writeLog("WEB client failed: {}, falling back to ANDROID client",
                 error.localizedDescription());
    }

    writeLog("Attempting ANDROID client method");
    try {
        return attempt(androidClient, *videoId, language, session);
    } catch (const Error& error) {
        if (isCancellation(error)) {
            writeLog("YouTube data download cancelled");
            throw;
        }
        writeLog("ANDROID client also failed: {}", error.localizedDescription());
        throw;
    }
}

YouTubeVideoData getYouTubeData(std::string_view url, std::string_view language) {
    URLSession captionSession(URLSessionConfiguration::ephemeral());
    return getYouTubeData(url, language, captionSession);
}

}  // namespace zavro
