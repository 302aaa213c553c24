#include "Extension/Source/Models/ImportSource.hpp"

#include "Extension/Source/Localization/ZVL.hpp"

namespace zavro {

std::optional<ImportSource> ImportSource::fromRawValue(std::string_view rawValue) {
    for (const auto source : allCases) {
        if (ImportSource(source).rawValue() == rawValue) return source;
    }
    return std::nullopt;
}

// The three looked-up titles are the catalog's imports entries; asking the
// shared imports area for them also creates it on first use.
std::string ImportSource::title() const {
    switch (case_) {
        case text:
            return ZVL::imports().text_source();
        case url:
            return ZVL::imports().url_source();
        case file:
            return ZVL::imports().file_source();
        case subtitles:
            return "Subtitles";
    }
    return {};
}

}  // namespace zavro
