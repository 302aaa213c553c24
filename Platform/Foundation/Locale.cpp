#include "Platform/Foundation/Locale.hpp"

#include <unicode/locid.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/Text.hpp"

namespace platform::foundation {
namespace {

// ICU takes "_" between the parts of a locale identifier.
std::string icuIdentifier(std::string_view identifier) {
    std::string id(identifier);
    std::replace(id.begin(), id.end(), '-', '_');
    return id;
}

}  // namespace

Locale Locale::current() {
    auto languages = userPreferredLanguages();
    if (languages.empty()) return Locale("en-US-POSIX");
    return Locale(std::move(languages.front()));
}

std::optional<std::string> Locale::localizedStringForIdentifier(std::string_view identifier) const {
    if (!localizedStringForLanguageCode(identifier)) return std::nullopt;
    icu::UnicodeString name;
    icu::Locale(icuIdentifier(identifier).c_str())
        .getDisplayName(icu::Locale(icuIdentifier(identifier_).c_str()), name);
    std::string utf8;
    name.toUTF8String(utf8);
    if (utf8.empty()) return std::nullopt;
    return utf8;
}

std::optional<std::string> Locale::localizedStringForLanguageCode(std::string_view code) const {
    const std::string id = icuIdentifier(code);
    std::array<char, ULOC_LANG_CAPACITY> language{};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLanguage(id.c_str(), language.data(), static_cast<int32_t>(language.size()), &status);
    if (U_FAILURE(status) || language[0] == '\0') return std::nullopt;

    icu::UnicodeString name;
    icu::Locale(id.c_str()).getDisplayLanguage(icu::Locale(icuIdentifier(identifier_).c_str()), name);
    std::string utf8;
    name.toUTF8String(utf8);
    // For a language it does not know, ICU echoes the code back.
    if (utf8.empty() || equalsIgnoringASCIICase(utf8, language.data()) ||
        equalsIgnoringASCIICase(utf8, code)) {
        return std::nullopt;
    }
    return utf8;
}

}  // namespace platform::foundation
