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
