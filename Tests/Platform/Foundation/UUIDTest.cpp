#include <gtest/gtest.h>

#include "Platform/Foundation/UUID.hpp"
#include "Tests/Support/UUIDText.hpp"

namespace pf = platform::foundation;

namespace {

TEST(UUID, TextIsUpperCaseHexadecimalInGroupsOf8_4_4_4_12) {
    const auto first = pf::UUID().uuidString();
    const auto second = pf::UUID().uuidString();
    EXPECT_TRUE(zavro::test::isUUIDText(first)) << first;
    EXPECT_TRUE(zavro::test::isUUIDText(second)) << second;
    EXPECT_EQ(first[14], '4') << first;  // version 4: random
    EXPECT_NE(first, second);
}

TEST(UUID, TextOfGivenBytes) {
    const pf::UUID uuid({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,
                         0xcc, 0xdd, 0xee, 0xff});
    EXPECT_EQ(uuid.uuidString(), "00112233-4455-6677-8899-AABBCCDDEEFF");
}

}  // namespace
