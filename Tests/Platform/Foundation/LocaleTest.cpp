#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Locale.hpp"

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
