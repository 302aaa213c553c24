#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {
class Bundle;
}

namespace zavro {

// The display name of a language code: its entry in the main bundle's strings
// table when that differs from the code (so the table can name the service's
// own codes, such as "zh-t"), else the current locale's name for it, else the
// code itself.
std::string localizedLanguageName(std::string_view code);

// A display name with the text that lists of names sort by: the name
// canonically composed, so that a name sorts alike however its accents are
// written.
struct LanguageName {
    std::string name;
    std::string sortKey;
};

// What display names are worked out from: the main bundle and the current
// locale. Equal sources name every code alike.
struct LanguageNameSource {
    std::shared_ptr<const platform::foundation::Bundle> bundle;
    std::string locale;  // its identifier

    // Both as they are now (read anew on every call).
    static LanguageNameSource current();

    bool operator==(const LanguageNameSource&) const = default;
};

// The names of several codes at once, in their order: what the language
// menu asks for on every render. Names are kept per source, and handed out
// shared rather than copied.
std::vector<std::shared_ptr<const LanguageName>> localizedLanguageNames(
    std::span<const std::string_view> codes,
    const LanguageNameSource& source = LanguageNameSource::current());

}  // namespace zavro
