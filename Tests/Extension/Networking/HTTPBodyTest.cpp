#include <gtest/gtest.h>

#include "Extension/Source/Networking/HTTPBody.hpp"

namespace pf = platform::foundation;
using pf::Value;

namespace {

TEST(HTTPBody, EmptyBodyHasNoBytesAndNoHeaders) {
    const auto body = zavro::HTTPBody::empty();
    EXPECT_TRUE(body->isEmpty());
    EXPECT_TRUE(body->additionalHeaders().empty());
    EXPECT_EQ(body->encode(), std::nullopt);
}

TEST(HTTPBody, DataBody) {
    const zavro::DataBody empty(pf::Data{});
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.encode(), pf::Data{});  // empty bytes, not no bytes

    zavro::DataBody body(pf::dataFromString("raw"), {{"Content-Type", "application/octet-stream"}});
    EXPECT_FALSE(body.isEmpty());
    EXPECT_EQ(body.encode(), pf::dataFromString("raw"));
    body.setAdditionalHeaders({{"X", "1"}});
    EXPECT_EQ(body.additionalHeaders(), (zavro::HTTPHeaders{{"X", "1"}}));
}

TEST(HTTPBody, JSONBodyIsPrettyPrintedWithTheJSONContentType) {
    const auto body = zavro::HTTPBody::json(Value::Map{{"username", "ann"}, {"password", "p\"w"}});
    EXPECT_FALSE(body->isEmpty());
    EXPECT_EQ(body->additionalHeaders(),
              (zavro::HTTPHeaders{{"Content-Type", "application/json; charset=utf-8"}}));
    const auto text = pf::stringFromData(*body->encode());
    EXPECT_EQ(text, "{\n  \"password\": \"p\\\"w\",\n  \"username\": \"ann\"\n}");
    EXPECT_FALSE(zavro::JSONBody(Value::Map{}).isEmpty());
}

TEST(HTTPBody, JSONBodyPassesOnTheWritersError) {
    const zavro::JSONBody body(Value::Map{{"file", pf::Data{1}}});
    EXPECT_THROW(body.encode(), pf::JSONError);
}

struct Greeting {
    std::string text;
};
void to_json(nlohmann::json& json, const Greeting& greeting) {
    json = {{"text", greeting.text}};
}

TEST(HTTPBody, JSONBodyWithAnEncoder) {
    const zavro::JSONBody body(Greeting{"hi"}, pf::JSONEncoder{});
    EXPECT_EQ(pf::stringFromData(*body.encode()), R"({"text":"hi"})");
    EXPECT_THROW(zavro::JSONBody(Greeting{"\xFF"}, pf::JSONEncoder{}).encode(), pf::JSONError);
}

TEST(HTTPBody, FormBodyEncodesNamesAndValuesWithTheAlphanumericsSet) {
    const std::tuple<std::vector<pf::URLQueryItem>, std::string> cases[] = {
        {{{"a b", "c&d"}}, "a%20b=c%26d"},
        {{{"name", std::nullopt}}, "name="},
        {{{"café", "crème brûlée"}}, "café=crème%20brûlée"},
        {{{"x", "-._~+"}, {"y", "1"}}, "x=%2D%2E%5F%7E%2B&y=1"},
        {{{"bad", "\xFF"}}, "bad="},  // a text that cannot be encoded counts as ""
    };
    for (const auto& [items, expected] : cases) {
        EXPECT_EQ(pf::stringFromData(*zavro::FormBody(items).encode()), expected);
    }
}

TEST(HTTPBody, FormBodyOfAMap) {
    const auto body = zavro::HTTPBody::form({{"b", "2"}, {"a", "1"}});
    EXPECT_EQ(
        body->additionalHeaders(),
        (zavro::HTTPHeaders{{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}}));
    EXPECT_EQ(pf::stringFromData(*body->encode()), "a=1&b=2");

    const zavro::FormBody empty(std::vector<pf::URLQueryItem>{});
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.encode(), pf::Data{});
}

}  // namespace
