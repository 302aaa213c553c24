#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Foundation/Error.hpp"

namespace zavro {

// A failed import, carrying the one text the import flow shows the user.
class LessonImportError : public platform::foundation::Error {
  public:
    explicit LessonImportError(std::optional<std::string> errorDescription)
        : errorDescription_(std::move(errorDescription)) {}

    static LessonImportError custom(std::string text) { return LessonImportError(std::move(text)); }

    // The import flow recognises this failure by its text.
    static LessonImportError noYouTubeCaptions() {
        return LessonImportError(std::string("Captions not available for this video"));
    }

    const std::optional<std::string>& errorDescription() const { return errorDescription_; }

    std::string localizedDescription() const override {
        if (errorDescription_) return *errorDescription_;
        return "The operation couldn\u2019t be completed. (zavro.LessonImportError error 1.)";
    }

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
