#include <gtest/gtest.h>

#include "Platform/Foundation/Value.hpp"

namespace pf = platform::foundation;
using pf::Value;

namespace {

TEST(Value, DescriptionsOfDescribableValues) {
    const std::pair<Value, std::string> cases[] = {
        {42, "42"},         {-7, "-7"},       {std::int64_t{9007199254740993}, "9007199254740993"},
        {true, "true"},     {false, "false"}, {1.5, "1.5"},
        {3.0, "3.0"},       {0.1, "0.1"},     {1e20, "1e+20"},
        {"as is", "as is"}, {"", ""},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(value.description(), expected) << expected;
    }
}

// Doubles are plain decimals from 1e-4 up to 2^54 in magnitude, never in
// exponent form below 1e16; the exponent form only beyond.
TEST(Value, DoublesAreWrittenAsPlainDecimalsUpTo2To54) {
    const std::pair<double, std::string> cases[] = {
        {1e6, "1000000.0"},
        {1e15, "1000000000000000.0"},
        {9.5e15, "9500000000000000.0"},
        {1e16, "10000000000000000.0"},
        {0x1p54, "18014398509481984.0"},
        {-1e15, "-1000000000000000.0"},
        {1234567.25, "1234567.25"},
        {0.1, "0.1"},
        {0.0001, "0.0001"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1e17, "1e+17"},
        {1.2345678901234568e+17, "1.2345678901234568e+17"},
        {0.00001, "1e-05"},
        {-2.5e-7, "-2.5e-07"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(pf::describeDouble(value), expected) << expected;
    }
}

TEST(Value, OtherValuesAreNotDescribable) {
    const Value cases[] = {
        Value(),
        Value(pf::Data{1, 2}),
        Value(pf::FilePart{"a.txt", "text/plain", {}}),
        Value(Value::List{"a"}),
        Value(Value::Set{"a"}),
        Value(Value::Map{{"a", 1}}),
        Value(Value::Opaque{"Widget"}),
    };
    for (const auto& value : cases) EXPECT_EQ(value.description(), std::nullopt);
}

TEST(Value, SetsKeepOneOfEachAndCompareWithoutOrder) {
    Value::Set set{"a", "b", "a", 1};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_FALSE(set.insert("b"));
    EXPECT_EQ(set, (Value::Set{1, "b", "a"}));
    EXPECT_NE(Value(Value::Set{"a"}), Value(Value::List{"a"}));
}

}  // namespace
