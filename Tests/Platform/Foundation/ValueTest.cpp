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

// A value nested `depth` levels, alternating maps and lists, built by moves
// only (an initializer list would copy each level).
Value nested(std::size_t depth) {
    Value value = "leaf";
    for (std::size_t level = 0; level < depth; ++level) {
        if (level % 2 == 0) {
            Value::Map map;
            map.emplace("a", std::move(value));
            value = Value(std::move(map));
        } else {
            Value::List list;
            list.push_back(std::move(value));
            value = Value(std::move(list));
        }
    }
    return value;
}

TEST(Value, CopiesAreWhole) {
    const Value original = Value::Map{
        {"list", Value::List{1, "two", Value::Map{{"deep", Value::Set{3, 4}}}}},
        {"set", Value::Set{Value::List{}, Value::Map{}}},
        {"empty", Value::Map{}},
        {"file", pf::FilePart{"f.txt", "text/plain", pf::Data{'x'}}},
    };
    Value copy = original;
    EXPECT_EQ(copy, original);
    Value assigned;
    assigned = original;
    EXPECT_EQ(assigned, original);
    copy = copy.getIf<Value::Map>()->at("list");  // an element of itself
    EXPECT_EQ(copy, original.getIf<Value::Map>()->at("list"));
    EXPECT_EQ(assigned, original);
}

// A page decides how deep its message nests: copying, measuring and
// destroying take no stack for the depth.
TEST(Value, AnyDepthIsCopiedMeasuredAndDestroyedWithoutRecursion) {
    const std::size_t depth = 200'000;  // deeper than the stack holds for a recursion
    {
        Value deep = nested(depth);
        EXPECT_EQ(pf::nestingDepth(deep, depth), depth);
        EXPECT_EQ(pf::nestingDepth(deep), pf::maximumNestingDepth + 1);
        Value copy = deep;
        EXPECT_EQ(pf::nestingDepth(copy, depth), depth);
        copy = Value(42);
        Value::Map info;
        info.emplace("deep", std::move(deep));
        EXPECT_EQ(pf::nestingDepth(info, depth + 1), depth + 1);
        const Value::Map infoCopy = info;
        EXPECT_EQ(pf::nestingDepth(infoCopy), pf::maximumNestingDepth + 1);
    }
    const std::pair<Value, std::size_t> cases[] = {
        {Value("text"), 0}, {Value::List{}, 1}, {Value::Map{{"a", 1}}, 1},
        {nested(2), 2},     {nested(pf::maximumNestingDepth), pf::maximumNestingDepth},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(pf::nestingDepth(value), expected);
    EXPECT_EQ(pf::nestingDepth(Value::Map{}), 1u);
    EXPECT_EQ(pf::nestingDepth(Value::Map{{"a", Value::List{}}}), 2u);
}

}  // namespace
