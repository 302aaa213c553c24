#include <gtest/gtest.h>

#include <compare>
#include <string>

#include "Platform/Foundation/StringComparison.hpp"

using platform::foundation::compareNumerically;

namespace {

const char* name(std::weak_ordering order) {
    if (order < 0) return "less";
    if (order > 0) return "greater";
    return "equivalent";
}

TEST(StringComparison, DigitRunsCompareByValueAndOtherCharactersOneByOne) {
    struct Case {
        std::string lhs;
        std::string rhs;
        std::weak_ordering expected;
    };
    const Case cases[] = {
        {"1.2.9", "1.2.10", std::weak_ordering::less},
        {"1.10", "1.9", std::weak_ordering::greater},
        {"1.2.9", "1.2.9", std::weak_ordering::equivalent},
        {"1.2.9", "1.2.8", std::weak_ordering::greater},
        {"007", "7", std::weak_ordering::equivalent},
        {"0.0.0", "0.0.1", std::weak_ordering::less},
        {"1.2", "1.2.0", std::weak_ordering::less},  // a prefix orders first
        {"", "0", std::weak_ordering::less},
        {"", "", std::weak_ordering::equivalent},
        {"1.0", "1.0b", std::weak_ordering::less},
        {"a10", "a9", std::weak_ordering::greater},
        {"B", "a", std::weak_ordering::less},         // by scalar value, not by locale
        {"z", "\xC3\xA9", std::weak_ordering::less},  // é is U+00E9
        {"1-2", "1.2", std::weak_ordering::less},
        // Runs longer than any integer type, compared without overflow.
        {"1.99999999999999999999999999", "1.100000000000000000000000000", std::weak_ordering::less},
        {"123456789012345678901234567890", "123456789012345678901234567891",
         std::weak_ordering::less},
        {"00000000000000000000000000000000042", "42", std::weak_ordering::equivalent},
        {"18446744073709551616", "18446744073709551615", std::weak_ordering::greater},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(name(compareNumerically(c.lhs, c.rhs)), name(c.expected))
            << c.lhs << " vs " << c.rhs;
        EXPECT_STREQ(name(compareNumerically(c.rhs, c.lhs)), name(0 <=> c.expected))
            << c.rhs << " vs " << c.lhs;
    }
}

}  // namespace
