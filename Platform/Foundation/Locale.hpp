#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform::foundation {

// A locale by identifier ("en-US", "de", "zh-Hant"); it names languages in its
// own language, through ICU's locale data.
class Locale {
public:
    explicit Locale(std::string identifier) : identifier_(std::move(identifier)) {}

    // The user's locale: the most preferred language of the locale settings
    // (see userPreferredLanguages), or "en-US-POSIX" when they name none. Read
    // anew on every call.
    static Locale current();

    const std::string& identifier() const { return identifier_; }

    // The display name of the language of a language code ("fr" is "French"
    // in an English locale), or nothing when the locale data does not know the
    // code (ICU then answers the code itself) or the code is empty.
    std::optional<std::string> localizedStringForLanguageCode(std::string_view code) const;

    // The display name of a whole locale identifier, script and region
    // included ("zh-Hant" is "Chinese (Traditional)", "en-GB" "English (United
    // Kingdom)" in an English locale); nothing when the locale data does not
    // know its language.
    std::optional<std::string> localizedStringForIdentifier(std::string_view identifier) const;

private:
    std::string identifier_;
};

}  // namespace platform::foundation
