#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Extension/Source/Networking/MultiPartForm.hpp"

namespace zavro {

// The caption formats the video site serves, in the order they are tried.
enum class YouTubeSubtitleFormat { ttml, srv3, json3 };

inline constexpr std::array<YouTubeSubtitleFormat, 3> allYouTubeSubtitleFormats = {
    YouTubeSubtitleFormat::ttml, YouTubeSubtitleFormat::srv3, YouTubeSubtitleFormat::json3};

// The case name: "ttml", "srv3" or "json3".
std::string_view rawValue(YouTubeSubtitleFormat format);
// Exactly one of the case names, or none.
std::optional<YouTubeSubtitleFormat> youTubeSubtitleFormat(std::string_view rawValue);

// A video's captions in one format, with the video's title and thumbnail URL
// (either may be empty).
struct YouTubeVideoData {
    std::string captions;
    YouTubeSubtitleFormat format = YouTubeSubtitleFormat::ttml;
    std::string title;
    std::string image;

    // The captions as the import's caption file: "subs." and the format's
    // name, with the format's media type.
    MultiPartForm::File captionFile() const;

    bool operator==(const YouTubeVideoData&) const = default;
};

}  // namespace zavro
