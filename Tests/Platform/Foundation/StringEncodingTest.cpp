#include <gtest/gtest.h>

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

}  // namespace
