#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Foundation/StringsFile.hpp"

using platform::foundation::Data;
using platform::foundation::dataFromString;
using platform::foundation::parseStringsFile;
using platform::foundation::StringsFileError;
using platform::foundation::StringsTable;

namespace {

Data utf16(const std::u16string& text, bool bigEndian) {
    Data bytes = bigEndian ? Data{0xFE, 0xFF} : Data{0xFF, 0xFE};
    for (const char16_t unit : text) {
        const auto high = static_cast<std::uint8_t>(unit >> 8);
        const auto low = static_cast<std::uint8_t>(unit & 0xFF);
        if (bigEndian) {
            bytes.push_back(high);
            bytes.push_back(low);
        } else {
            bytes.push_back(low);
            bytes.push_back(high);
        }
    }
    return bytes;
}

}  // namespace

TEST(StringsFile, ReadsEntriesBetweenCommentsAndWhiteSpace) {
    const auto table = parseStringsFile(dataFromString(
        "/* A block comment\n   over two lines */\n"
        "\"imports.url_source\" = \"URL\";  // a line comment\n"
        "\t\"levels.beginner\"=\"Beginner\" ;\r\n"
        "// the last line, without a line break"));
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(*table, (StringsTable{{"imports.url_source", "URL"}, {"levels.beginner", "Beginner"}}));
}

TEST(StringsFile, UnderstandsTheEscapesAndKeepsEveryOtherCharacter) {
    struct Case {
        const char* file;
        std::string value;
    };
    const std::vector<Case> cases = {
        {R"("k" = "say \"hi\"";)", "say \"hi\""},
        {R"("k" = "back\\slash";)", "back\\slash"},
        {R"("k" = "one\ntwo\tthree\rfour";)", "one\ntwo\tthree\rfour"},
        {R"("k" = "caf\U00e9 \U2019";)", "café ’"},
        {R"("k" = "\UD83D\UDE00";)", "😀"},
        {R"("k" = "\'";)", "'"},
        {"\"k\" = \"a raw\nline break\";", "a raw\nline break"},
        {R"("k" = "“quoted” • è ✓  double  and trailing ";)", "“quoted” • è ✓  double  and trailing "},
        {R"("k" = "%1$@ and %lu%%";)", "%1$@ and %lu%%"},
        {R"("k" = "/* not a comment */ // nor this";)", "/* not a comment */ // nor this"},
        {R"("k" = "";)", ""},
    };
    for (const auto& c : cases) {
        const auto table = parseStringsFile(dataFromString(c.file));
        ASSERT_TRUE(table.has_value()) << c.file;
        EXPECT_EQ(table->at("k"), c.value) << c.file;
    }
}

TEST(StringsFile, ALaterEntryReplacesAnEarlierOneOfTheSameKey) {
    const auto table = parseStringsFile(dataFromString(R"("k" = "first"; "k" = "second";)"));
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->at("k"), "second");
}

TEST(StringsFile, AnEmptyFileOrOneOfCommentsOnlyIsAnEmptyTable) {
    for (const char* file : {"", "  \n", "/* nothing */ // here"}) {
        const auto table = parseStringsFile(dataFromString(file));
        ASSERT_TRUE(table.has_value()) << file;
        EXPECT_TRUE(table->empty()) << file;
    }
}

TEST(StringsFile, ReadsUTF16WithAByteOrderMarkInBothOrdersAndUTF8WithOne) {
    const std::u16string text = u"/* c */ \"zh-tw\" = \"中文 ’😀\";\n";
    const StringsTable expected{{"zh-tw", "中文 ’😀"}};
    EXPECT_EQ(parseStringsFile(utf16(text, false)), expected);
    EXPECT_EQ(parseStringsFile(utf16(text, true)), expected);

    Data withBOM{0xEF, 0xBB, 0xBF};
    const auto body = dataFromString("\"zh-tw\" = \"中文 ’😀\";");
    withBOM.insert(withBOM.end(), body.begin(), body.end());
    EXPECT_EQ(parseStringsFile(withBOM), expected);
}

// The format as translators write it: every file here is one table.
TEST(StringsFile, ReadsEveryFormOfTheFormatThatTranslatorsWrite) {
    struct Case {
        const char* what;
        Data file;
        StringsTable expected;
    };
    const std::vector<Case> cases = {
        {"unquoted key and value", dataFromString("key_1 = Value.$:/-9;"), {{"key_1", "Value.$:/-9"}}},
        {"unquoted key, quoted value", dataFromString(R"(levels.beginner = "Beginner";)"),
         {{"levels.beginner", "Beginner"}}},
        {"unquoted value ends at white space", dataFromString("k=v ;"), {{"k", "v"}}},
        {"unquoted value keeps //", dataFromString("url = http://x/y;"), {{"url", "http://x/y"}}},
        {"the key alone stands for itself", dataFromString(R"("zh-tw"; "k" = "v"; hk;)"),
         {{"zh-tw", "zh-tw"}, {"k", "v"}, {"hk", "hk"}}},
        {"\\a \\b \\f \\v", dataFromString(R"("k" = "\a\b\f\v";)"), {{"k", "\a\b\f\v"}}},
        {"octal escapes", dataFromString(R"("k" = "\101\060\0101\351";)"), {{"k", "A0\b1é"}}},
        {"octal escape of one or two digits", dataFromString(R"("k" = "a\7b\12c";)"), {{"k", "a\ab\nc"}}},
        {"\\U with one to four hex digits", dataFromString(R"("k" = "\U41\U042\U00e9\U2019";)"),
         {{"k", "AB" "é’"}}},
        {"\\U ends after four digits", dataFromString(R"("k" = "\U00411";)"), {{"k", "A1"}}},
        {"\\U pair", dataFromString(R"("k" = "\Ud83d\Ude00";)"), {{"k", "😀"}}},
        {"CR alone ends lines and // comments",
         dataFromString("// first\r\"a\" = \"1\";\r// second\r\"b\" = \"2\"; // third\r\"c\" = \"3\";\r"),
         {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"CR LF ends // comments", dataFromString("// x\r\n\"a\" = \"1\";\r\n"), {{"a", "1"}}},
        {"U+2028 and U+2029 between entries",
         dataFromString("\"a\" = \"1\";\u2028\"b\"\u2029=\u2028\"2\";// c\u2028\"c\" = \"3\";"),
         {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"form feed and vertical tab", dataFromString("\f\"a\"\v=\"1\";"), {{"a", "1"}}},
    };
    for (const auto& c : cases) {
        StringsFileError error;
        const auto table = parseStringsFile(c.file, &error);
        ASSERT_TRUE(table.has_value()) << c.what << ": " << error.reason << " on line " << error.line;
        EXPECT_EQ(*table, c.expected) << c.what;
    }
}

// A broken file is no table; the error tells the line and what breaks.
TEST(StringsFile, AFileThatIsNotValidTextOrBreaksTheFormatIsNoTable) {
    struct Case {
        Data file;
        std::size_t line;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {dataFromString("\"a\" = \"1\";\n\"k\" = \"v\""), 2, "missing ';'"},
        {dataFromString("\"a\" = \"1\";\r\"k\" = \"v\" \"w\";"), 2, "missing ';'"},
        {dataFromString("\n\n\"k\" \"v\";"), 3, "missing '=' or ';' after a key"},
        {dataFromString("\"k\" = ;"), 1, "missing a value"},
        {dataFromString("\"k\" = \"v\"; garbage"), 1, "missing '=' or ';' after a key"},
        {dataFromString("\"k\" = \"v\"; = \"w\";"), 1, "missing a key"},
        {dataFromString("\"k\" = \"v\"; 'k' = \"w\";"), 1, "missing a key"},
        {dataFromString("\"a\" = \"1\";\r\n\"k\" = \"v;\nb = 2;"), 2, "unterminated string"},
        {dataFromString("\"k\" = \"v;\n\"b\" = \"2\";"), 2, "missing ';'"},  // the string ends at b's quote
        {dataFromString(R"("k" = "v\)"), 1, "unterminated string"},
        {dataFromString("\"a\" = \"1\";\u2028/* \"k\" = \"v\"; "), 2, "unterminated comment"},
        {dataFromString(R"("k" = "\UG1";)"), 1, "\\U without a hex digit"},
        {dataFromString("\n" R"("k" = "\UDE00";)"), 2, "lone surrogate"},
        {dataFromString(R"("k" = "\UD83D";)"), 1, "lone surrogate"},
        {dataFromString(R"("k" = "\UD83D\U0041";)"), 1, "lone surrogate"},
        {dataFromString(R"("k" = "\UD83Dx";)"), 1, "lone surrogate"},
        {Data{'"', 'k', '"', '=', '"', 0xFF, '"', ';'}, 1, "not valid UTF-8"},
        {Data{'\n', '\r', '"', 'k', '"', '=', '"', 0xC0, 0xAF, '"', ';'}, 3, "not valid UTF-8"},
        {Data{'"', 'k', '"', '=', '"', 0xED, 0xA0, 0x80, '"', ';'}, 1, "not valid UTF-8"},
        {Data{0xFF, 0xFE, '"', 0x00, 'k'}, 1, "not valid UTF-16"},
        {utf16(u"\"a\" = \"1\";\n\"k\" = \"\xD800\";", false), 2, "not valid UTF-16"},
        {utf16(u"\n\n\"k\" = \"\xDC00\";", true), 3, "not valid UTF-16"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        StringsFileError error;
        EXPECT_FALSE(parseStringsFile(cases[i].file, &error).has_value()) << "case " << i;
        EXPECT_EQ(error.line, cases[i].line) << "case " << i;
        EXPECT_EQ(error.reason, cases[i].reason) << "case " << i;
    }
}
