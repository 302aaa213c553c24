#include <gtest/gtest.h>

#include <algorithm>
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

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

TEST(BuildInfo, DateTimeAndConfiguration) {
    // "Mmm dd yyyy", the day right-aligned with a blank.
    const std::string date = zavro::BuildInfo::compileDate();
    ASSERT_EQ(date.size(), 11u) << date;
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const auto month = months.find(date.substr(0, 3));
    EXPECT_TRUE(month != std::string::npos && month % 3 == 0) << date;
    EXPECT_EQ(date[3], ' ');
    EXPECT_TRUE((date[4] == ' ' || isDigit(date[4])) && isDigit(date[5])) << date;
    EXPECT_EQ(date[6], ' ');
    EXPECT_TRUE(std::all_of(date.begin() + 7, date.end(), isDigit)) << date;

    // "hh:mm:ss".
    const std::string time = zavro::BuildInfo::compileTime();
    ASSERT_EQ(time.size(), 8u) << time;
    for (std::size_t i = 0; i < time.size(); ++i) {
        EXPECT_TRUE(i % 3 == 2 ? time[i] == ':' : isDigit(time[i])) << time;
    }
    EXPECT_LT(time.substr(0, 2), "24");

    EXPECT_FALSE(zavro::BuildInfo::isDebug());
    EXPECT_TRUE(zavro::BuildInfo::isRelease());
}

}  // namespace
