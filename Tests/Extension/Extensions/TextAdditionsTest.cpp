#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "Extension/Source/Extensions/BuildInfo.hpp"
#include "Extension/Source/Extensions/TextAdditions.hpp"

using zavro::extractBracketMatch;

namespace {

TEST(TextAdditions, ExtractBracketMatch) {
    struct Case {
        std::string text;
        const char* start;
        const char* end;
        const char* expected;
    };
    const Case cases[] = {
        {"a(b(c)d)e", "(", ")", "(b(c)d)"},
        {"x(y)z(w)", "(", ")", "(y)"},  // the first opening
        {"a(b", "(", ")", ""},          // never closes
        {"abc(", "(", ")", ""},         // opening is the last character
        {"abc", "(", ")", ""},
        {")(", "(", ")", ""},
        {"", "(", ")", ""},
        {"a|b|c", "|", "|", ""},  // start equal to end
        {"{\"a\": {\"b\": 1}} tail", "{", "}", "{\"a\": {\"b\": 1}}"},
        {"f(\xC3\xA9)", "(", ")", "(\xC3\xA9)"},
        {"a(\xCC\x81"
         "b)c)",
         "(", ")", ""},  // a bracket carrying a mark is no bracket
        {"a(b)\xCC\x81)", "(", ")", "(b)\xCC\x81)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extractBracketMatch(c.text, c.start, c.end), c.expected) << c.text;
    }
}

TEST(TextAdditions, EmptinessAndContainment) {
    EXPECT_TRUE(zavro::isNotEmpty(" "));
    EXPECT_FALSE(zavro::isNotEmpty(""));
    EXPECT_TRUE(zavro::isContained(3, std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(zavro::isContained(3, std::vector<int>{}));
    EXPECT_FALSE(zavro::isContained(std::string("b"), std::vector<std::string>{"a", "B"}));
}

TEST(BuildInfo, DateTimeAndConfiguration) {
    EXPECT_TRUE(std::regex_match(zavro::BuildInfo::compileDate(),
                                 std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                            "[ 1-3][0-9] [0-9]{4}")))
        << zavro::BuildInfo::compileDate();
    EXPECT_TRUE(std::regex_match(zavro::BuildInfo::compileTime(),
                                 std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")))
        << zavro::BuildInfo::compileTime();
    EXPECT_FALSE(zavro::BuildInfo::isDebug());
    EXPECT_TRUE(zavro::BuildInfo::isRelease());
}

}  // namespace
