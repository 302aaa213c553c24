#include "Extension/Source/Dependencies/YouTubeVideoData.hpp"

#include "Platform/Foundation/Data.hpp"

namespace zavro {

std::string_view rawValue(YouTubeSubtitleFormat format) {
    switch (format) {
        case YouTubeSubtitleFormat::ttml:
            return "ttml";
        case YouTubeSubtitleFormat::srv3:
            return "srv3";
        case YouTubeSubtitleFormat::json3:
            return "json3";
    }
    return "ttml";
}

std::optional<YouTubeSubtitleFormat> youTubeSubtitleFormat(std::string_view raw) {
    for (const auto format : allYouTubeSubtitleFormats) {
        if (rawValue(format) == raw) return format;
    }
    return std::nullopt;
}

namespace {

std::string_view contentType(YouTubeSubtitleFormat format) {
    switch (format) {
        case YouTubeSubtitleFormat::ttml:
            return "text/ttml";
        case YouTubeSubtitleFormat::srv3:
            return "text/srv3";
        case YouTubeSubtitleFormat::json3:
            return "application/json";
    }
    return "text/ttml";
}

}  // namespace

MultiPartForm::File YouTubeVideoData::captionFile() const {
    return MultiPartForm::File{"subs." + std::string(rawValue(format)),
                               std::string(contentType(format)),
                               platform::foundation::dataFromString(captions)};
}

}  // namespace zavro
