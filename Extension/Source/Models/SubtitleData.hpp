#pragma once

#include <map>
#include <optional>
#include <string>

namespace zavro {

// The subtitle tracks of a video that the page script reports.
struct SubtitleData {
    // Language code as the page names it, to the URL text of that language's
    // WebVTT file.
    std::map<std::string, std::string> subtitles;
    std::optional<std::string> title;
    std::optional<std::string> description;
    // URL text of the video's image.
    std::optional<std::string> image;

    bool operator==(const SubtitleData&) const = default;
};

}  // namespace zavro
