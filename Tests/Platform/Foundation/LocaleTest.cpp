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
