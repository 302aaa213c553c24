#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/RegularExpression.hpp"

namespace {

using platform::foundation::RegularExpression;
using platform::foundation::RegularExpressionError;
using Range = platform::foundation::RegularExpressionMatch::Range;

TEST(RegularExpression, RangesAreByteOffsetsIntoTheUTF8Text) {
    const RegularExpression pattern(R"((\w+)-(x)?(\d+))");
    const std::string text = "\xc3\xa9t\xc3\xa9 caf\xc3\xa9-42!";  // "été café-42!"

    const auto match = pattern.firstMatch(text);
    ASSERT_TRUE(match);
    ASSERT_EQ(match->ranges.size(), 4u);
    EXPECT_EQ(match->ranges[0], (Range{6, 14}));
    EXPECT_EQ(match->group(text, 1), "caf\xc3\xa9");
    EXPECT_EQ(match->ranges[2], std::nullopt);  // took no part
    EXPECT_EQ(match->group(text, 2), std::nullopt);
    EXPECT_EQ(match->group(text, 3), "42");
    EXPECT_EQ(match->group(text, 4), std::nullopt);  // no such group
}

TEST(RegularExpression, FirstMatchFromAnOffsetAndMatchAtAnExactPlace) {
    const RegularExpression pattern("a+b");
    const std::string_view text = "xab aab aaab";

    EXPECT_EQ(pattern.firstMatch(text)->ranges[0], (Range{1, 3}));
    EXPECT_EQ(pattern.firstMatch(text, 3)->ranges[0], (Range{4, 7}));
    EXPECT_FALSE(pattern.firstMatch(text, 12));
    EXPECT_FALSE(pattern.firstMatch(text, 99));

    EXPECT_FALSE(pattern.matchAt(text, 0));
    EXPECT_EQ(pattern.matchAt(text, 9)->ranges[0], (Range{9, 12}));
    EXPECT_EQ(pattern.matchAt(text, 8)->ranges[0], (Range{8, 12}));
    EXPECT_FALSE(pattern.matchAt(text, 3));
}

TEST(RegularExpression, TheEnginesOwnSyntaxAndCaseSensitivity) {
    // ICU's character classes and Unicode-aware \w and \s.
    EXPECT_EQ(RegularExpression(R"(\w+)").firstMatch("\xd0\xb6\xd0\xb8\xd0\xb2 ")->ranges[0],
              (Range{0, 6}));
    EXPECT_TRUE(RegularExpression(R"(a\s*b)").firstMatch("a\xe2\x80\x83\tb"));
    EXPECT_FALSE(RegularExpression("abc").firstMatch("ABC"));
    // "." stops at a line end, "^" is the start of the text only.
    EXPECT_FALSE(RegularExpression("^a.b").firstMatch("a\nb"));
    EXPECT_FALSE(RegularExpression("^b").firstMatch("a\nb"));
}

TEST(RegularExpression, IllFormedTextIsSearchedWithoutHarm) {
    const RegularExpression pattern("k=(\\w*)");
    const std::string text = "\xff\xfe k=ab\x80 k=z";
    const auto match = pattern.firstMatch(text);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->group(text, 1), "ab");
    EXPECT_FALSE(pattern.firstMatch(""));
}

TEST(RegularExpression, EscapedPatternsMatchTheirTextLiterally) {
    for (const std::string text : {"youtu.be/", "a+b*(c)?[d]{2}|e^$\\", "sh rt\t", "caf\xc3\xa9"}) {
        const RegularExpression pattern("^" + RegularExpression::escapedPattern(text) + "$");
        EXPECT_TRUE(pattern.firstMatch(text)) << text;
    }
    const RegularExpression dot(RegularExpression::escapedPattern("youtu.be"));
    EXPECT_FALSE(dot.firstMatch("youtuxbe"));
}

TEST(RegularExpression, APatternTheEngineRefusesThrows) {
    for (const auto* pattern : {"(", "a{2,1}", "[z-a]", "\\"}) {
        EXPECT_THROW(RegularExpression{pattern}, RegularExpressionError) << pattern;
    }
    try {
        RegularExpression bad("(");
    } catch (const RegularExpressionError& error) {
        EXPECT_EQ(error.localizedDescription(), "The value \u201c(\u201d is invalid.");
    }
}

}  // namespace
