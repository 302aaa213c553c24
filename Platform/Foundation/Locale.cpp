#include "Platform/Foundation/Locale.hpp"

#include <unicode/locid.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstddef>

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

// The language part of an ICU identifier, read by the length ICU answers:
// when the part fills the buffer exactly ICU writes no terminator and only
// warns (U_STRING_NOT_TERMINATED_WARNING), and a longer part is an overflow
// that tells the length it needs. Nothing when ICU fails.
std::optional<std::string> languageOf(const std::string& id) {
    std::string language(ULOC_LANG_CAPACITY, '\0');
    UErrorCode status = U_ZERO_ERROR;
    auto length = uloc_getLanguage(id.c_str(), language.data(), static_cast<int32_t>(language.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
        language.assign(static_cast<std::size_t>(length), '\0');
        status = U_ZERO_ERROR;
        length = uloc_getLanguage(id.c_str(), language.data(), length, &status);
    }
    if (U_FAILURE(status) || length < 0 || static_cast<std::size_t>(length) > language.size()) {
        return std::nullopt;
    }
    language.resize(static_cast<std::size_t>(length));
    return language;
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
    const auto language = languageOf(id);
    if (!language || language->empty()) return std::nullopt;

    // ICU makes no locale of a language part of 12 letters or more; it would
    // name that bogus locale "Unknown language".
    const icu::Locale locale(id.c_str());
    if (locale.isBogus()) return std::nullopt;

    icu::UnicodeString name;
    locale.getDisplayLanguage(icu::Locale(icuIdentifier(identifier_).c_str()), name);
    std::string utf8;
    name.toUTF8String(utf8);
    // For a language it does not know, ICU echoes the code back.
    if (utf8.empty() || equalsIgnoringASCIICase(utf8, *language) ||
        equalsIgnoringASCIICase(utf8, code)) {
        return std::nullopt;
    }
    return utf8;
}

}  // namespace platform::foundation
