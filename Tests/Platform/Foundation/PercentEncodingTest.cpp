#include <gtest/gtest.h>

#include "Platform/Foundation/PercentEncoding.hpp"

namespace pf = platform::foundation;
using pf::PercentEncodingSet;

namespace {

TEST(PercentEncoding, EachSetEscapesEverythingOutsideIt) {
    const std::tuple<PercentEncodingSet, std::string, std::string> cases[] = {
        // Query values: ASCII letters and digits, - . _ ~ / ? stay.
        {PercentEncodingSet::queryValue, "a b&c/d", "a%20b%26c/d"},
        {PercentEncodingSet::queryValue, "-._~/?", "-._~/?"},
        {PercentEncodingSet::queryValue,
         ":#[]@!$&'()*+,;=", "%3A%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D"},
        {PercentEncodingSet::queryValue, "é%", "%C3%A9%25"},
        // Forms: Unicode letters, marks and digits stay; everything else is escaped.
        {PercentEncodingSet::alphanumerics, "café au lait", "café%20au%20lait"},
        {PercentEncodingSet::alphanumerics, "-._~+", "%2D%2E%5F%7E%2B"},
        {PercentEncodingSet::alphanumerics, "e\xCC\x81\xD9\xA3\xE6\x97\xA5",
         "e\xCC\x81\xD9\xA3\xE6\x97\xA5"},
        {PercentEncodingSet::alphanumerics, "\xF0\x9F\x98\x80", "%F0%9F%98%80"},
        // Paths: ? # % and space never leave the path.
        {PercentEncodingSet::urlPath, "/a b?c#d%e", "/a%20b%3Fc%23d%25e"},
        {PercentEncodingSet::urlPath, "/a:b@c;d=e/", "/a:b@c;d=e/"},
        // Hosts: slashes and colons are escaped.
        {PercentEncodingSet::urlHost, "a/b:c d", "a%2Fb%3Ac%20d"},
    };
    for (const auto& [set, text, expected] : cases) {
        EXPECT_EQ(pf::addingPercentEncoding(text, set), expected) << text;
    }
}

TEST(PercentEncoding, TextThatIsNotUTF8CannotBeEncoded) {
    EXPECT_EQ(pf::addingPercentEncoding("a\xFF", PercentEncodingSet::alphanumerics), std::nullopt);
    EXPECT_EQ(pf::escapingBytes("a\xFF b", PercentEncodingSet::urlPath), "a%FF%20b");
}

TEST(PercentEncoding, Decoding) {
    EXPECT_EQ(pf::removingPercentEncoding("a%20b%C3%A9"), "a bé");
    EXPECT_EQ(pf::removingPercentEncoding("plain"), "plain");
    for (const char* bad : {"%", "%2", "%zz", "a%g0", "%FF"}) {
        EXPECT_EQ(pf::removingPercentEncoding(bad), std::nullopt) << bad;
    }
}

TEST(PercentEncoding, AlreadyEncodedTextIsRecognised) {
    EXPECT_TRUE(pf::isPercentEncoded("a%20b/c", PercentEncodingSet::urlPath));
    EXPECT_FALSE(pf::isPercentEncoded("a b", PercentEncodingSet::urlPath));
    EXPECT_FALSE(pf::isPercentEncoded("a%2", PercentEncodingSet::urlPath));
    EXPECT_FALSE(pf::isPercentEncoded("a?b", PercentEncodingSet::urlPath));
    EXPECT_TRUE(pf::isPercentEncoded("a?b", PercentEncodingSet::urlQuery));
    EXPECT_FALSE(pf::isPercentEncoded("é", PercentEncodingSet::urlQuery));
}

}  // namespace
