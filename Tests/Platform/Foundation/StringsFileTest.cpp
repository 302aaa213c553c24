#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Foundation/StringsFile.hpp"

using platform::foundation::Data;
using platform::foundation::dataFromString;
using platform::foundation::parseStringsFile;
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

TEST(StringsFile, AFileThatIsNotValidTextOrBreaksTheFormatIsNoTable) {
    const std::vector<Data> corrupt = {
        dataFromString(R"("k" = "v")"),                    // no semicolon
        dataFromString(R"("k" "v";)"),                     // no equals sign
        dataFromString(R"("k" = "v;)"),                    // string never closed
        dataFromString(R"("k" = "v\)"),                    // escape at the end
        dataFromString(R"(/* "k" = "v"; )"),               // comment never closed
        dataFromString(R"(k = "v";)"),                     // unquoted key
        dataFromString(R"("k" = "v"; garbage)"),           // trailing garbage
        dataFromString(R"("k" = "\U00G1";)"),              // not hex
        dataFromString(R"("k" = "\U12";)"),                // too short
        dataFromString(R"("k" = "\UDE00";)"),              // lone low surrogate
        dataFromString(R"("k" = "\UD83D";)"),              // high surrogate alone
        dataFromString(R"("k" = "\UD83D\U0041";)"),        // high surrogate, no low one
        Data{'"', 'k', '"', '=', '"', 0xFF, '"', ';'},     // not UTF-8
        Data{'"', 'k', '"', '=', '"', 0xC0, 0xAF, '"', ';'},  // overlong form
        Data{'"', 'k', '"', '=', '"', 0xED, 0xA0, 0x80, '"', ';'},  // encoded surrogate
        Data{0xFF, 0xFE, '"', 0x00, 'k'},                  // odd UTF-16 length
        utf16(u"\"k\" = \"\xD800\";", false),              // UTF-16 lone surrogate
    };
    for (std::size_t i = 0; i < corrupt.size(); ++i) {
        EXPECT_FALSE(parseStringsFile(corrupt[i]).has_value()) << "case " << i;
    }
}
