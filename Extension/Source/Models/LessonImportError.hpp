#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Extension/Source/Models/LessonImport.hpp"
#include "Platform/Foundation/Data.hpp"
#include "Platform/Foundation/Error.hpp"
#include "Platform/Foundation/URLSession.hpp"

namespace zavro {

// A failed import, with the one text the user is shown.
class LessonImportError : public platform::foundation::Error {
  public:
    static constexpr std::string_view noYouTubeCaptionsText =
        "Captions not available for this video";
    static constexpr std::string_view unreadableSubtitlesText =
        "The subtitles of this page could not be read";

    explicit LessonImportError(std::optional<std::string> errorDescription)
        : errorDescription_(std::move(errorDescription)) {}

    static LessonImportError custom(std::optional<std::string> text) {
        return LessonImportError(std::move(text));
    }
    // A YouTube video without a usable caption track.
    static LessonImportError noYouTubeCaptions() {
        return LessonImportError(std::string(noYouTubeCaptionsText));
    }
    // A page's subtitle file that could not be read, or whose answer was an
    // error page.
    static LessonImportError unreadableSubtitles() {
        return LessonImportError(std::string(unreadableSubtitlesText));
    }
    // The failure for an answer body that is no imported lesson: the
    // service's messages (a JSON list of texts, or an object of lists of
    // texts; empty when they hold none), else the HTTP status ("Server
    // responded with code N"), else the body's text, or "Unknown error" when
    // it is no UTF-8. `response` is null for an answer that is not an HTTP
    // answer.
    static LessonImportError failedAnswer(const platform::foundation::Data& body,
                                          const platform::foundation::HTTPURLResponse* response,
                                          const LessonImport& lessonImport);

    const std::optional<std::string>& errorDescription() const { return errorDescription_; }

    // The text; without one, the platform's generic description.
    std::string localizedDescription() const override;

    bool operator==(const LessonImportError& other) const {
        return errorDescription_ == other.errorDescription_;
    }

  private:
    std::optional<std::string> errorDescription_;
};

}  // namespace zavro

template <>
struct std::hash<zavro::LessonImportError> {
    std::size_t operator()(const zavro::LessonImportError& error) const noexcept {
        return std::hash<std::optional<std::string>>{}(error.errorDescription());
    }
};
