#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "Platform/Foundation/UniformType.hpp"

namespace zavro {

// The file types whose media type the import request knows, by file-name
// extension. The raw value is the case name, matched exactly: callers
// lowercase an extension first.
class SupportedImportType {
  public:
    enum Case { docx, epub, htm, html, m4a, md, mp3, pdf, txt, ttml, vtt };

    constexpr SupportedImportType(Case value) : case_(value) {}

    static constexpr std::array<Case, 11> allCases = {docx, epub, htm, html, m4a, md,
                                                      mp3,  pdf,  txt, ttml, vtt};

    static std::optional<SupportedImportType> fromRawValue(std::string_view rawValue);

    constexpr Case value() const { return case_; }
    std::string_view rawValue() const;
    // M4A is sent as "audio/mpeg" like MP3, Markdown as "text/plain".
    std::string_view mimeType() const;
    std::string_view name() const;
    bool isAudio() const;
    // The platform's data type for the raw value taken as a file extension.
    platform::foundation::UniformType utType() const;

    constexpr bool operator==(const SupportedImportType&) const = default;

  private:
    Case case_;
};

// The file types that the form's file chooser accepts, in its order.
class SupportedFileType {
  public:
    enum Case { md, txt, htm, html, epub, pdf, docx };

    constexpr SupportedFileType(Case value) : case_(value) {}

    static constexpr std::array<Case, 7> allCases = {md, txt, htm, html, epub, pdf, docx};

    static std::optional<SupportedFileType> fromRawValue(std::string_view rawValue);

    constexpr Case value() const { return case_; }
    std::string_view rawValue() const;
    // Those of the import type of the same extension.
    std::string_view mimeType() const;
    std::string_view name() const;

    constexpr bool operator==(const SupportedFileType&) const = default;

  private:
    SupportedImportType importType() const;

    Case case_;
};

}  // namespace zavro

template <>
struct std::hash<zavro::SupportedImportType> {
    std::size_t operator()(const zavro::SupportedImportType& type) const noexcept {
        return std::hash<std::string_view>{}(type.rawValue());
    }
};

template <>
struct std::hash<zavro::SupportedFileType> {
    std::size_t operator()(const zavro::SupportedFileType& type) const noexcept {
        return std::hash<std::string_view>{}(type.rawValue());
    }
};
