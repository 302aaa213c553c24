// The player answer's caption tracks and the choice among them: the lesson
// language up to the first line feed, then the answer (read leniently, as the
// import reads it). The chosen track must be one of the answer's tracks; for
// a language the video site files under its own code it must be the first
// track of that code, else the first whose language piece is that code.

#include <string>
#include <vector>

#include "Extension/Source/Dependencies/YouTubeCaptions.hpp"
#include "Extension/Source/Models/LanguageCodes.hpp"
#include "Platform/Foundation/JSON.hpp"
#include "Tests/Fuzz/FuzzSupport.hpp"

namespace {

namespace pf = platform::foundation;
using pf::JSONValue;

// The lesson languages whose captions the video site files under other codes.
bool hasOtherCaptionCodes(std::string_view language) {
    constexpr std::string_view aliased[] = {
        "hk", "zh", "zh-t", "hrv", zavro::serbianServiceLanguageCode, "he", "tl"};
    for (const auto code : aliased) {
        if (language == code) return true;
    }
    return false;
}

const nlohmann::json* expectedTrack(const std::vector<JSONValue>& tracks,
                                    std::string_view language) {
    for (const auto& track : tracks) {
        if (track["languageCode"].stringValue() == language) return track.raw();
    }
    for (const auto& track : tracks) {
        const std::string code = track["languageCode"].stringValue();
        const auto piece = zavro::primaryLanguagePiece(code);
        if ((piece.empty() ? std::string_view(code) : piece) == language) return track.raw();
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = zavro::fuzz::text(data, size);
    const auto newline = input.find('\n');
    if (newline == std::string_view::npos) return 0;
    const std::string_view language = input.substr(0, newline);
    const auto body = input.substr(newline + 1);
    const JSONValue answer = JSONValue::parseLenient(pf::Data(body.begin(), body.end()));

    // What the import reads besides the track.
    (void)answer["videoDetails"]["title"].stringValue();
    const auto thumbnails = answer["videoDetails"]["thumbnail"]["thumbnails"].arrayValue();
    if (!thumbnails.empty()) (void)thumbnails.back()["url"].stringValue();

    const auto tracks =
        answer["captions"]["playerCaptionsTracklistRenderer"]["captionTracks"].arrayValue();
    const JSONValue track = zavro::captionTrack(answer, language);
    if (track.exists()) {
        bool isOneOfThem = false;
        for (const auto& candidate : tracks) isOneOfThem = isOneOfThem || candidate.raw() == track.raw();
        FUZZ_CHECK(isOneOfThem, zavro::fuzz::printable(input));
        (void)track["baseUrl"].string();
    }
    if (!hasOtherCaptionCodes(language)) {
        FUZZ_CHECK(track.raw() == expectedTrack(tracks, language), zavro::fuzz::printable(input));
    }
    return 0;
}
