#include "Demo/Source/VideoSite.hpp"

#include <cstdio>
#include <tuple>

#include <nlohmann/json.hpp>

#include "Demo/Source/Html.hpp"

namespace zavro::demo {

// Members in the order written, as the real answers have them.
using json = nlohmann::ordered_json;
using testing::Reply;

namespace {

// Published client versions the site accepts.
constexpr std::string_view webClientName = "WEB";
constexpr std::string_view androidClientName = "ANDROID";

// The text at `pointer`, "" when it is absent or no text.
std::string textAt(const json& value, const char* pointer) {
    const json::json_pointer at(pointer);
    return value.contains(at) && value.at(at).is_string() ? value.at(at).get<std::string>()
                                                          : std::string();
}

std::string origin(std::string_view webHost) {
    return "https://" + std::string(webHost);
}

// "00:00:02.500"
std::string clockTime(int milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", milliseconds / 3'600'000,
                  milliseconds / 60'000 % 60, milliseconds / 1000 % 60, milliseconds % 1000);
    return text;
}

// "2.5"
std::string seconds(int milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%03d", milliseconds / 1000, milliseconds % 1000);
    std::string value = text;
    while (value.back() == '0') value.pop_back();
    if (value.back() == '.') value.pop_back();
    return value;
}

std::string captionLink(std::string_view webHost, const Video& video, const CaptionTrack& track,
                        bool android) {
    std::string link = origin(webHost) + "/api/timedtext?v=" + video.id +
                       "&caps=asr&xoaf=5&hl=en&ip=0.0.0.0&ipbits=0&expire=4102444800"
                       "&sparams=ip,ipbits,expire,v,caps,xoaf&key=yt8";
    if (track.automatic) link += "&kind=asr";
    link += "&lang=" + track.languageCode;
    // The Android client's links ask for srv3 of their own accord.
    if (android) link += "&fmt=srv3";
    return link;
}

json videoDetails(const Video& video) {
    json thumbnails = json::array();
    for (const auto& [name, width, height] :
         {std::tuple{"default", 120, 90}, std::tuple{"mqdefault", 320, 180},
          std::tuple{"hqdefault", 480, 360}}) {
        thumbnails.push_back({{"url", "https://i.ytimg.com/vi/" + video.id + "/" + name + ".jpg"},
                              {"width", width},
                              {"height", height}});
    }
    return {
        {"videoId", video.id},
        {"title", video.title},
        {"lengthSeconds", std::to_string(video.lengthSeconds)},
        {"author", video.author},
        {"isLiveContent", false},
        {"thumbnail", {{"thumbnails", thumbnails}}},
    };
}

json captionTracks(std::string_view webHost, const Video& video, bool android) {
    json tracks = json::array();
    for (const auto& track : video.captions) {
        json entry = {
            {"baseUrl", captionLink(webHost, video, track, android)},
            {"name", {{"simpleText", track.name}}},
            {"vssId", (track.automatic ? "a." : ".") + track.languageCode},
            {"languageCode", track.languageCode},
            {"isTranslatable", true},
        };
        if (track.automatic) entry["kind"] = "asr";
        tracks.push_back(std::move(entry));
    }
    return tracks;
}

Reply playerError(int status, std::string_view message) {
    const json answer = {
        {"error", {{"code", status}, {"message", message}, {"status", "INVALID_ARGUMENT"}}},
    };
    return Reply::json(answer.dump(), status);
}

Reply player(const Fixtures& fixtures, std::string_view webHost, const ReceivedRequest& request) {
    if (request.method != "POST") return playerError(405, "Method not allowed.");
    const json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        return playerError(400, "Invalid JSON payload received.");
    }
    const std::string client = textAt(body, "/context/client/clientName");
    const bool android = client == androidClientName;
    if (!android && client != webClientName) {
        return playerError(400, "Request contains an invalid argument.");
    }
    if (android && request.queryValue("key") != fixtures.playerKey) {
        return playerError(400, "API key not valid. Please pass a valid API key.");
    }

    const Video* video = fixtures.video(textAt(body, "/videoId"));
    if (video == nullptr) {
        const json answer = {
            {"playabilityStatus", {{"status", "ERROR"}, {"reason", "This video is unavailable"}}},
        };
        return Reply::json(answer.dump());
    }
    json answer = {{"videoDetails", videoDetails(*video)}};
    if (!android && !video->webPlayerListsCaptions) {
        answer["playabilityStatus"] = {{"status", "LOGIN_REQUIRED"},
                                       {"reason", "Sign in to confirm you're not a bot"}};
        return Reply::json(answer.dump());
    }
    answer["playabilityStatus"] = {{"status", "OK"}, {"playableInEmbed", true}};
    if (!video->captions.empty()) {
        answer["captions"]["playerCaptionsTracklistRenderer"]["captionTracks"] =
            captionTracks(webHost, *video, android);
    }
    return Reply::json(answer.dump());
}

Reply watchPage(const Fixtures& fixtures, const ReceivedRequest& request) {
    const Video* video = fixtures.video(request.queryValue("v").value_or(""));
    const std::string title = video != nullptr ? video->title + " - YouTube" : "YouTube";
    const json configuration = {
        {"INNERTUBE_API_KEY", fixtures.playerKey},
        {"INNERTUBE_CLIENT_NAME", webClientName},
        {"INNERTUBE_CLIENT_VERSION", "2.20250528.01.00"},
    };
    std::string body = "<script>ytcfg.set(" + configuration.dump() + ");</script>\n";
    body += video != nullptr ? "<h1>" + htmlEscaped(video->title) + "</h1>\n<p>" +
                                   htmlEscaped(video->author) + "</p>"
                             : "<h1>Video unavailable</h1>";
    return htmlReply(htmlPage(title, body));
}

Reply timedText(const Fixtures& fixtures, const ReceivedRequest& request) {
    const Video* video = fixtures.video(request.queryValue("v").value_or(""));
    const CaptionTrack* track =
        video != nullptr ? video->track(request.queryValue("lang").value_or("")) : nullptr;
    if (track == nullptr) return htmlReply("");
    const std::string format = request.queryValue("fmt").value_or("");
    Reply reply;
    reply.body = captionDocument(*track, format);
    const char* type = format == "json3" ? "application/json; charset=UTF-8"
                       : format == "vtt"  ? "text/vtt; charset=UTF-8"
                                          : "text/xml; charset=UTF-8";
    return reply.header("Content-Type", type);
}

}  // namespace

std::string captionDocument(const CaptionTrack& track, std::string_view format) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";
    if (format == "ttml") {
        std::string document = head + "<tt xml:lang=\"" + htmlEscaped(track.languageCode) +
                               "\" xmlns=\"http://www.w3.org/ns/ttml\"><body><div>\n";
        for (const auto& cue : track.cues) {
            document += "<p begin=\"" + clockTime(cue.startMs) + "\" end=\"" +
                        clockTime(cue.startMs + cue.durationMs) + "\">" + htmlEscaped(cue.text) +
                        "</p>\n";
        }
        return document + "</div></body></tt>\n";
    }
    if (format == "vtt") {
        // The WebVTT file a page's player offers for the track.
        std::string document = "WEBVTT\n";
        for (const auto& cue : track.cues) {
            document += "\n" + clockTime(cue.startMs) + " --> " +
                        clockTime(cue.startMs + cue.durationMs) + "\n" + cue.text + "\n";
        }
        return document;
    }
    if (format == "srv3") {
        std::string document = head + "<timedtext format=\"3\"><body>\n";
        for (const auto& cue : track.cues) {
            document += "<p t=\"" + std::to_string(cue.startMs) + "\" d=\"" +
                        std::to_string(cue.durationMs) + "\">" + htmlEscaped(cue.text) + "</p>\n";
        }
        return document + "</body></timedtext>\n";
    }
    if (format == "json3") {
        json events = json::array();
        for (const auto& cue : track.cues) {
            events.push_back({{"tStartMs", cue.startMs},
                              {"dDurationMs", cue.durationMs},
                              {"segs", json::array({{{"utf8", cue.text}}})}});
        }
        return json{{"wireMagic", "pb3"}, {"events", events}}.dump();
    }
    std::string document = head + "<transcript>";
    for (const auto& cue : track.cues) {
        document += "<text start=\"" + seconds(cue.startMs) + "\" dur=\"" +
                    seconds(cue.durationMs) + "\">" + htmlEscaped(cue.text) + "</text>";
    }
    return document + "</transcript>\n";
}

Reply answerVideoSite(const Fixtures& fixtures, std::string_view webHost,
                      const ReceivedRequest& request) {
    const std::string path = request.path();
    if (path == "/youtubei/v1/player") return player(fixtures, webHost, request);
    if (request.method == "GET" && path == "/watch") return watchPage(fixtures, request);
    if (request.method == "GET" && path == "/api/timedtext") return timedText(fixtures, request);
    return htmlReply(htmlPage("404 Not Found", "<h1>Not Found</h1>"), 404);
}

Reply answerShortLink(std::string_view webHost, const ReceivedRequest& request) {
    const std::string id = request.path().substr(1);
    if (request.method != "GET" || id.empty() || id.find('/') != std::string::npos) {
        return htmlReply(htmlPage("404 Not Found", "<h1>Not Found</h1>"), 404);
    }
    return Reply::redirect(origin(webHost) + "/watch?v=" + id + "&feature=youtu.be", 303);
}

}  // namespace zavro::demo
