#include "Extension/Source/Models/SupportedTypes.hpp"

namespace zavro {
namespace {

struct ImportTypeRow {
    std::string_view rawValue;
    std::string_view mimeType;
    std::string_view name;
    bool isAudio;
};

// In the order of SupportedImportType::Case.
constexpr ImportTypeRow importTypeRows[] = {
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
     "Word (docx)", false},
    {"epub", "application/epub+zip", "EPUB", false},
    {"htm", "text/html", "HTML", false},
    {"html", "text/html", "HTML", false},
    {"m4a", "audio/mpeg", "M4A", true},
    {"md", "text/plain", "Markdown", false},
    {"mp3", "audio/mpeg", "MP3", true},
    {"pdf", "application/pdf", "PDF", false},
    {"txt", "text/plain", "Text", false},
    {"ttml", "text/ttml", "TTML", false},
    {"vtt", "text/vtt", "VTT", false},
};
static_assert(std::size(importTypeRows) == SupportedImportType::allCases.size());

const ImportTypeRow& row(SupportedImportType type) {
    return importTypeRows[static_cast<std::size_t>(type.value())];
}

// In the order of SupportedFileType::Case.
constexpr SupportedImportType::Case fileTypeRows[] = {
    SupportedImportType::md,   SupportedImportType::txt,  SupportedImportType::htm,
    SupportedImportType::html, SupportedImportType::epub, SupportedImportType::pdf,
    SupportedImportType::docx,
};
static_assert(std::size(fileTypeRows) == SupportedFileType::allCases.size());

}  // namespace

std::optional<SupportedImportType> SupportedImportType::fromRawValue(std::string_view rawValue) {
    for (const auto type : allCases) {
        if (row(type).rawValue == rawValue) return type;
    }
    return std::nullopt;
}

std::string_view SupportedImportType::rawValue() const {
    return row(*this).rawValue;
}
std::string_view SupportedImportType::mimeType() const {
    return row(*this).mimeType;
}
std::string_view SupportedImportType::name() const {
    return row(*this).name;
}
bool SupportedImportType::isAudio() const {
    return row(*this).isAudio;
}

platform::foundation::UniformType SupportedImportType::utType() const {
    // Every raw value is a non-empty extension, which always has a type.
    return *platform::foundation::UniformType::fromFilenameExtension(rawValue());
}

std::optional<SupportedFileType> SupportedFileType::fromRawValue(std::string_view rawValue) {
    for (const auto type : allCases) {
        if (SupportedFileType(type).rawValue() == rawValue) return type;
    }
    return std::nullopt;
}

SupportedImportType SupportedFileType::importType() const {
    return fileTypeRows[static_cast<std::size_t>(case_)];
}

std::string_view SupportedFileType::rawValue() const {
    return importType().rawValue();
}
std::string_view SupportedFileType::mimeType() const {
    return importType().mimeType();
}
std::string_view SupportedFileType::name() const {
    return importType().name();
}

}  // namespace zavro
