#include <gtest/gtest.h>

#include "Platform/Foundation/Text.hpp"

namespace pf = platform::foundation;

namespace {

TEST(Text, TrimmingWhitespaceAndNewlines) {
    const std::pair<std::string, std::string> cases[] = {
        {"  travel\n", "travel"},
        {"\t\r\n\v\f a b \r\n", "a b"},  // inner blanks stay
        {"\xC2\xA0x\xC2\x85", "x"},      // no-break space, next line
        {"\xE3\x80\x80x\xE2\x80\xA8\xE2\x80\xA9",
         "x"},  // ideographic space, line and paragraph separators
        {" \n \t ", ""},
        {"", ""},
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero-width space is no white space
        {" \xFF ", "\xFF"},                  // a byte that is not UTF-8 is text
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(pf::trimmingWhitespaceAndNewlines(text), expected) << text;
    }
}

TEST(Text, LettersMarksAndDigits) {
    for (const char32_t c : {U'a', U'Z', U'7', U'é', U'\u0301', U'\u0663', U'日', U'\u2167'}) {
        EXPECT_TRUE(pf::isLetterMarkOrDigit(c)) << static_cast<unsigned>(c);
    }
    for (const char32_t c : {U' ', U'-', U'_', U'.', U'~', U'%', U'\U0001F600'}) {
        EXPECT_FALSE(pf::isLetterMarkOrDigit(c)) << static_cast<unsigned>(c);
    }
}

TEST(Text, UTF8Validation) {
    EXPECT_TRUE(pf::isValidUTF8("plain é 日 \xF0\x9F\x98\x80"));
    for (const char* bad : {"\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        EXPECT_FALSE(pf::isValidUTF8(bad)) << bad;
    }
}

TEST(Text, ASCIILetterCase) {
    EXPECT_TRUE(pf::equalsIgnoringASCIICase("Content-Type", "content-TYPE"));
    EXPECT_FALSE(pf::equalsIgnoringASCIICase("http", "https"));
    EXPECT_FALSE(pf::equalsIgnoringASCIICase("\xC3\x89", "\xC3\xA9"));  // É is no ASCII letter
    EXPECT_EQ(pf::asciiLowercased("PT_br.\xC3\x89"), "pt_br.\xC3\x89");
}

}  // namespace
