#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/StringEncoding.hpp"

namespace pf = platform::foundation;
using pf::StringEncoding;

namespace {

TEST(StringEncoding, IANANames) {
    EXPECT_EQ(pf::ianaCharSetName(StringEncoding::utf8), "utf-8");
    EXPECT_EQ(pf::ianaCharSetName(StringEncoding::ascii), "us-ascii");
    EXPECT_EQ(pf::ianaCharSetName(StringEncoding::nonLossyASCII), std::nullopt);
}

TEST(StringEncoding, ConversionIsLosslessOrFails) {
    EXPECT_EQ(pf::encodedData("héllo", StringEncoding::utf8), pf::dataFromString("héllo"));
    EXPECT_EQ(pf::encodedData("hello", StringEncoding::ascii), pf::dataFromString("hello"));
    EXPECT_EQ(pf::encodedData("héllo", StringEncoding::ascii), std::nullopt);
    EXPECT_EQ(pf::encodedData("a\xFF", StringEncoding::utf8), std::nullopt);
    EXPECT_EQ(pf::encodedData("a\\é\u0101\U0001F600", StringEncoding::nonLossyASCII),
              pf::dataFromString("a\\\\\\351\\u0101\\ud83d\\ude00"));
}

TEST(StringEncoding, AFailedAppendLeavesTheBytesAsTheyWere) {
    pf::Data out = pf::dataFromString("kept");
    EXPECT_FALSE(pf::appendEncoded(out, "ok é", StringEncoding::ascii));
    EXPECT_EQ(out, pf::dataFromString("kept"));
}

// A web answer's bytes as text: a byte-order mark decides first, bytes that
// are UTF-8 are UTF-8 whatever the label, else the named character set is
// read; bytes it cannot read, or a name no converter knows, give none.
TEST(StringEncoding, AnAnswersBytesAreReadByTheirMarkAsUTF8OrInTheCharacterSetItNames) {
    using namespace std::string_literals;
    const auto data = [](std::string_view bytes) { return pf::dataFromString(bytes); };
    std::string manyLatin1(20000, '\xE9');
    std::string manyUTF8;
    for (std::size_t i = 0; i < manyLatin1.size(); ++i) manyUTF8 += "\xC3\xA9";
    const struct {
        std::string bytes;
        std::optional<std::string> characterSet;
        std::optional<std::string> text;
    } cases[] = {
        {"caf\xE9", "iso-8859-1", "caf\xC3\xA9"},
        {"caf\xE9", "LATIN1", "caf\xC3\xA9"},
        {"\x93\x80\x94", "windows-1252", "\xE2\x80\x9C\xE2\x82\xAC\xE2\x80\x9D"},
        {"\x82\xA0", "Shift_JIS", "\xE3\x81\x82"},
        // The longest registered name: EUC-JP's.
        {"\xA4\xA2", "Extended_UNIX_Code_Packed_Format_for_Japanese", "\xE3\x81\x82"},
        {"h\0\xE9\0"s, "utf-16le", "h\xC3\xA9"},
        {manyLatin1, "iso-8859-1", manyUTF8},
        // UTF-8, or a byte-order mark, whatever the label.
        {"caf\xC3\xA9", "iso-8859-1", "caf\xC3\xA9"},
        {"caf\xC3\xA9", "us-ascii", "caf\xC3\xA9"},
        {"\xFF\xFEh\0i\0"s, "iso-8859-1", "hi"},
        {"\xEF\xBB\xBF" "caf\xE9", "iso-8859-1", std::nullopt},
        // Bytes the set cannot read.
        {"caf\xE9", "us-ascii", std::nullopt},
        {"caf\xE9", "utf-8", std::nullopt},
        {"a\x82", "Shift_JIS", std::nullopt},
        // A name no converter knows, or one that is no name.
        {"caf\xE9", "x-no-such-set", std::nullopt},
        {"caf\xE9", "", std::nullopt},
        {"caf\xE9", "iso-8859-1,swaplfnl", std::nullopt},
        {"caf\xE9", "../iso-8859-1", std::nullopt},
        {"caf\xE9", "iso-8859-1 ", std::nullopt},
        {"caf\xE9", "latin1" + std::string(40, '-'), std::nullopt},
        // Without a label, as text read without a given encoding.
        {"caf\xE9", std::nullopt, std::nullopt},
        {"caf\xC3\xA9", std::nullopt, "caf\xC3\xA9"},
    };
    for (const auto& [bytes, characterSet, text] : cases) {
        EXPECT_EQ(pf::decodedText(data(bytes), characterSet), text)
            << characterSet.value_or("<none>") << " " << bytes.substr(0, 16);
    }
}

}  // namespace
