#include "Extension/Source/Dependencies/YouTubeVideoData.hpp"

#include "Platform/Foundation/Data.hpp"

namespace zavro {
namespace {

// Each format's name and the media type of its caption file.
struct FormatDescription {
    YouTubeSubtitleFormat format;
    std::string_view rawValue;
    std::string_view contentType;
};

constexpr FormatDescription formatDescriptions[] = {
    {YouTubeSubtitleFormat::ttml, "ttml", "text/ttml"},
    {YouTubeSubtitleFormat::srv3, "srv3", "text/srv3"},
    {YouTubeSubtitleFormat::json3, "json3", "application/json"},
};

const FormatDescription& describe(YouTubeSubtitleFormat format) {
    for (const auto& description : formatDescriptions) {
        if (description.format == format) return description;
    }
    return formatDescriptions[0];
}

}  // namespace

std::string_view rawValue(YouTubeSubtitleFormat format) {
    return describe(format).rawValue;
}

std::optional<YouTubeSubtitleFormat> youTubeSubtitleFormat(std::string_view raw) {
    for (const auto& description : formatDescriptions) {
        if (description.rawValue == raw) return description.format;
    }
    return std::nullopt;
}

MultiPartForm::File YouTubeVideoData::captionFile() const {
    const auto& description = describe(format);
    return MultiPartForm::File{"subs." + std::string(description.rawValue),
                               std::string(description.contentType),
                               platform::foundation::dataFromString(captions)};
}

}  // namespace zavro
