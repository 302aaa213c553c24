#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zavro {

// Where a lesson comes from.
class ImportSource {
  public:
    enum Case { text, url, file, subtitles };

    constexpr ImportSource(Case value) : case_(value) {}

    static constexpr std::array<Case, 4> allCases = {text, url, file, subtitles};

    // The raw value is matched exactly.
    static std::optional<ImportSource> fromRawValue(std::string_view rawValue);

    constexpr Case value() const { return case_; }
    constexpr std::string_view rawValue() const {
        switch (case_) {
            case text:
                return "text";
            case url:
                return "url";
            case file:
                return "file";
            case subtitles:
                return "subtitles";
        }
        return {};
    }

    // The display title: the interface texts "imports.text_source",
    // "imports.url_source" and "imports.file_source" (English "Text", "URL",
    // "File"); subtitles are "Subtitles" in every language.
    std::string title() const;

    constexpr bool operator==(const ImportSource&) const = default;

  private:
    Case case_;
};

}  // namespace zavro

template <>
struct std::hash<zavro::ImportSource> {
    std::size_t operator()(const zavro::ImportSource& source) const noexcept {
        return std::hash<std::string_view>{}(source.rawValue());
    }
};
