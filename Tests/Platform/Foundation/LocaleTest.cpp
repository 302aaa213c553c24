#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Locale.hpp"
#include "Tests/Support/LocaleSettings.hpp"

using platform::foundation::Locale;

TEST(Locale, NamesLanguagesInItsOwnLanguageAndKnowsWhenItCannot) {
    struct Case {
        const char* locale;
        const char* code;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"en-US", "fr", "French"},
        {"en", "zh-tw", "Chinese"},
        {"en-US", "fa", "Persian"},
        {"de", "fr", "Französisch"},
        {"de_DE", "en-US", "Englisch"},
        {"en-US", "hk", std::nullopt},   // unknown: ICU echoes the code
        {"en-US", "qqq", std::nullopt},
        {"en-US", "QQQ", std::nullopt},
        {"en-US", "", std::nullopt},
        {"en-US", "-", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Locale(c.locale).localizedStringForLanguageCode(c.code), c.expected)
            << c.locale << " " << c.code;
    }
}

TEST(Locale, TheCurrentLocaleFollowsTheUsersLocaleSettings) {
    zavro::test::clearLocaleSettings();
    EXPECT_EQ(Locale::current().identifier(), "en-US-POSIX");
    EXPECT_EQ(Locale::current().localizedStringForLanguageCode("fr"), "French");

    ::setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(Locale::current().identifier(), "de-DE");
    EXPECT_EQ(Locale::current().localizedStringForLanguageCode("fr"), "Französisch");
}

TEST(Locale, NamesWholeIdentifiersWithScriptAndRegion) {
    struct Case {
        const char* locale;
        const char* identifier;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"en-US", "zh-Hant", "Chinese (Traditional)"},
        {"en-US", "en-GB", "English (United Kingdom)"},
        {"en-US", "pt_BR", "Portuguese (Brazil)"},
        {"en-US", "fr", "French"},
        {"en-US", "hk", std::nullopt},
        {"en-US", "", std::nullopt},
        {"en-US", "-", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Locale(c.locale).localizedStringForIdentifier(c.identifier), c.expected)
            << c.locale << " " << c.identifier;
    }
}

// A code whose language part fills or overflows ICU's buffer for a language
// (12 letters and more, as a web page may send in its subtitle keys) is read
// by its length: it names no language, and nothing is read past the buffer.
TEST(Locale, LanguageCodesOfAnyLengthAreReadWithinTheirBuffers) {
    const std::string twelve = "abcdefghijkl";
    const std::string longest(300, 'q');
    const std::vector<std::string> unknown = {
        "abcdefghijk",           // one short of the buffer
        twelve,                  // fills it without a terminator
        "abcdefghijklm",         // one more than it holds
        twelve + "-US",          // with a region
        twelve + "_Hant_TW",     // with script and region
        longest,                 // far past every buffer
        longest + "-" + longest,
    };
    for (const auto& code : unknown) {
        EXPECT_EQ(Locale("en-US").localizedStringForLanguageCode(code), std::nullopt) << code;
        EXPECT_EQ(Locale("en-US").localizedStringForIdentifier(code), std::nullopt) << code;
        // As the locale's own identifier, too.
        EXPECT_EQ(Locale(code).localizedStringForLanguageCode(twelve), std::nullopt) << code;
    }
    // A long part after a known language leaves the language its name.
    EXPECT_EQ(Locale("en-US").localizedStringForLanguageCode("fr-" + twelve), "French");
}
