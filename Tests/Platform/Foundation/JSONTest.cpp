#include <gtest/gtest.h>

#include "Platform/Foundation/JSON.hpp"

namespace pf = platform::foundation;
using pf::JSONValue;
using pf::Value;

namespace {

const char* const document = R"({
  "token": "abc",
  "count": 5,
  "ratio": 3.7,
  "flag": true,
  "id_text": "12",
  "nothing": null,
  "results": [{"title": "news"}, {"title": 3}, 7]
})";

TEST(JSONReader, ReadsByKeyAndPosition) {
    const auto json = JSONValue::parse(document);
    EXPECT_EQ(json["token"].string(), "abc");
    EXPECT_EQ(json["results"][0]["title"].string(), "news");
    EXPECT_EQ(json["results"][1]["title"].string(), std::nullopt);  // a number is no string
    EXPECT_FALSE(json["results"][9].exists());
    EXPECT_FALSE(json["token"]["deeper"].exists());
    EXPECT_FALSE(json["missing"].exists());
    EXPECT_TRUE(json["nothing"].isNull());
}

TEST(JSONReader, IntegersOnlyFromNumbers) {
    const auto json = JSONValue::parse(document);
    EXPECT_EQ(json["count"].integer(), 5);
    EXPECT_EQ(json["ratio"].integer(), 3);
    EXPECT_EQ(json["id_text"].integer(), std::nullopt);
    EXPECT_EQ(json["flag"].integer(), std::nullopt);
    EXPECT_EQ(json["missing"].integer(), std::nullopt);
    EXPECT_EQ(JSONValue::parse("1e300").integer(), std::nullopt);
}

TEST(JSONReader, ArraysOnlyFromArrays) {
    const auto json = JSONValue::parse(document);
    ASSERT_TRUE(json["results"].array());
    EXPECT_EQ(json["results"].array()->size(), 3u);
    EXPECT_EQ(json["token"].array(), std::nullopt);
    EXPECT_TRUE(json["missing"].arrayValue().empty());
    EXPECT_TRUE(JSONValue::parse("{}")["results"].arrayValue().empty());
}

TEST(JSONReader, LenientTextReads) {
    const auto json = JSONValue::parse(document);
    EXPECT_EQ(json["token"].stringValue(), "abc");
    EXPECT_EQ(json["count"].stringValue(), "5");
    EXPECT_EQ(json["ratio"].stringValue(), "3.7");
    EXPECT_EQ(json["flag"].stringValue(), "true");
    EXPECT_EQ(json["missing"].stringValue(), "");
    EXPECT_EQ(json["results"].stringValue(), "");
}

TEST(JSONReader, StrictParsingThrowsWithoutQuotingTheInput) {
    for (const char* bad : {"", "not json", "{\"token\": \"secret-abc", "{\"a\":\"\xFF\"}"}) {
        try {
            JSONValue::parse(pf::dataFromString(bad));
            ADD_FAILURE() << "parsed: " << bad;
        } catch (const pf::JSONError& error) {
            EXPECT_EQ(error.kind(), pf::JSONError::Kind::unreadable);
            EXPECT_EQ(error.localizedDescription().find("secret"), std::string::npos);
            EXPECT_EQ(error.detail().find("secret"), std::string::npos);
        }
    }
}

TEST(JSONReader, LenientParsingGivesAnAbsentValue) {
    const auto json = JSONValue::parseLenient(pf::dataFromString("<html>"));
    EXPECT_FALSE(json.exists());
    EXPECT_EQ(json["videoDetails"]["title"].stringValue(), "");
    EXPECT_TRUE(json["captions"]["tracks"].arrayValue().empty());
    EXPECT_EQ(JSONValue::parseLenient(pf::dataFromString(R"({"a":"b"})"))["a"].string(), "b");
}

TEST(JSONReader, DeepNestingDoesNotOverflowTheStack) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_TRUE(JSONValue::parse(deep).isArray());
}

TEST(JSONWriter, WritesValuesJSONCanHold) {
    const Value value = Value::Map{{"b", Value::List{1, 2.5, true, nullptr}}, {"a", "é"}};
    EXPECT_EQ(pf::stringFromData(pf::jsonData(value, false)), R"({"a":"é","b":[1,2.5,true,null]})");
    const auto pretty = pf::stringFromData(pf::jsonData(value, true));
    EXPECT_NE(pretty.find("\n  \"a\": \"é\""), std::string::npos) << pretty;
    EXPECT_EQ(pf::JSONValue::parse(pretty)["b"][1].stringValue(), "2.5");
}

TEST(JSONWriter, RejectsValuesJSONCannotHold) {
    const Value cases[] = {
        Value(pf::Data{1}),
        Value(Value::Set{1}),
        Value(Value::Opaque{"Widget"}),
        Value(std::numeric_limits<double>::infinity()),
        Value(std::string("\xFF")),
        Value(Value::Map{{"nested", Value::List{pf::FilePart{}}}}),
    };
    for (const auto& value : cases) {
        EXPECT_THROW(pf::jsonData(value, false), pf::JSONError);
    }
}

}  // namespace
