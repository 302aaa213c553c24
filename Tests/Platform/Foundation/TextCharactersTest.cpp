#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Text.hpp"

namespace pf = platform::foundation;

namespace {

TEST(TextCharacters, GraphemeClustersKeepCRLFAndCombiningMarksTogether) {
    using Clusters = std::vector<std::string_view>;
    EXPECT_EQ(pf::graphemeClusters("a\r\nb\n"), (Clusters{"a", "\r\n", "b", "\n"}));
    EXPECT_EQ(pf::graphemeClusters("\n\r"), (Clusters{"\n", "\r"}));
    EXPECT_EQ(pf::graphemeClusters("e\xCC\x81x"), (Clusters{"e\xCC\x81", "x"}));  // e + U+0301
    EXPECT_EQ(pf::graphemeClusters("(\xCC\x81)"), (Clusters{"(\xCC\x81", ")"}));
    EXPECT_EQ(pf::graphemeClusters("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA!"),  // a flag: two scalars
              (Clusters{"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "!"}));
    EXPECT_EQ(pf::graphemeClusters(""), Clusters{});

    // Ill-formed bytes are characters too, and the views cover the whole text.
    const std::string broken =
        "a\xFF"
        "b";
    const auto clusters = pf::graphemeClusters(broken);
    EXPECT_EQ(clusters, (Clusters{"a", "\xFF", "b"}));
}

TEST(TextCharacters, CanonicalComposition) {
    EXPECT_EQ(pf::precomposedWithCanonicalMapping("e\xCC\x81"), "\xC3\xA9");
    EXPECT_EQ(pf::precomposedWithCanonicalMapping("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(pf::precomposedWithCanonicalMapping("\xE2\x84\xAB"), "\xC3\x85");  // Ångström sign
    EXPECT_EQ(pf::precomposedWithCanonicalMapping(""), "");
    EXPECT_EQ(pf::precomposedWithCanonicalMapping("e\xCC\x81\xFF"), "e\xCC\x81\xFF");  // not UTF-8
}

}  // namespace
