#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/NameIndex.hpp"

using platform::foundation::NameIndex;

// Names that differ only in one byte anywhere, in length alone, or not at
// all: each is found at its own position, and nothing else is found.
TEST(NameIndex, FindsEveryNameAtItsPositionAndNothingElse) {
    std::vector<std::string> owned = {"", "a", "ab", "abc", "abcd", "abcde", "abcdefg", "abcdefgh", "abcdefghi"};
    const std::string stem = "welcome.substring.page_of_the_tour_";
    for (std::size_t i = 0; i < stem.size(); ++i) {
        std::string variant = stem;
        variant[i] = '#';  // the same length, one byte apart
        owned.push_back(variant);
    }
    for (int i = 0; i < 1000; ++i) owned.push_back("key" + std::to_string(i));
    owned.push_back("abc");  // a repeat: the first one counts
    const std::vector<std::string_view> names(owned.begin(), owned.end());
    const NameIndex index(names);

    for (std::size_t i = 0; i + 1 < names.size(); ++i) EXPECT_EQ(index.find(names[i]), i) << names[i];
    EXPECT_EQ(index.find("abc"), 3u);
    const std::vector<std::string_view> absent = {"b", "abcdef", "abcdefghij", "key1000", "key-1",
                                                  "KEY1", "welcome.", std::string_view("ab\0", 3)};
    for (const auto name : absent) {
        EXPECT_EQ(index.find(name), NameIndex::npos) << name;
    }
    EXPECT_EQ(index.find(stem), NameIndex::npos);
    EXPECT_EQ(NameIndex().find(""), NameIndex::npos);
}
