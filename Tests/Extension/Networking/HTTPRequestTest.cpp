#include <gtest/gtest.h>

#include "Extension/Source/Networking/HTTPRequest.hpp"
#include "Extension/Source/Networking/MultiPartForm.hpp"
#include "Extension/Source/Networking/NetworkError.hpp"

namespace pf = platform::foundation;
using pf::Value;
using zavro::HTTPMethod;
using zavro::HTTPRequest;

namespace {

std::string urlOf(const HTTPRequest& request) {
    return zavro::makeURLRequest(request).url();
}

TEST(HTTPMethod, RawValues) {
    for (const auto method : {HTTPMethod::GET, HTTPMethod::PUT, HTTPMethod::POST,
                              HTTPMethod::DELETE, HTTPMethod::PATCH}) {
        EXPECT_EQ(zavro::httpMethod(zavro::rawValue(method)), method);
    }
    EXPECT_EQ(zavro::rawValue(HTTPMethod::PATCH), "PATCH");
    EXPECT_EQ(zavro::httpMethod("get"), std::nullopt);
    EXPECT_EQ(zavro::httpMethod("HEAD"), std::nullopt);
}

TEST(HTTPRequest, HostSetterDropsSlashesAtTheEnds) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"www.zavro.com", "www.zavro.com", "https://www.zavro.com/"},
        {"/www.zavro.com/", "www.zavro.com", "https://www.zavro.com/"},
        {"//a.b//", "a.b", "https://a.b/"},
        {"a b/c", "a b/c", "https://a%20b%2Fc/"},  // encoded for a host
    };
    for (const auto& [given, host, url] : cases) {
        const HTTPRequest request(given, "");
        EXPECT_EQ(request.host(), host) << given;
        EXPECT_EQ(urlOf(request), url) << given;
    }
}

TEST(HTTPRequest, PathSetterPutsOneSlashInFront) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"api/v2/contexts/", "/api/v2/contexts/", "https://h/api/v2/contexts/"},
        {"/api/v2/lesson-tags/", "/api/v2/lesson-tags/", "https://h/api/v2/lesson-tags/"},
        {"", "/", "https://h/"},
        // ? # % and space are escaped inside the path: no query, no fragment.
        {"a?b=1", "/a?b=1", "https://h/a%3Fb=1"},
        {"a#b", "/a#b", "https://h/a%23b"},
        {"100%", "/100%", "https://h/100%25"},
        {"a b", "/a b", "https://h/a%20b"},
    };
    for (const auto& [given, path, url] : cases) {
        const HTTPRequest request("h", given);
        EXPECT_EQ(request.path(), path) << given;
        EXPECT_EQ(urlOf(request), url) << given;
    }
}

TEST(HTTPRequest, DefaultsOfTheShortInitializer) {
    const HTTPRequest request("h", "p");
    EXPECT_EQ(request.scheme(), "https");
    EXPECT_EQ(request.method, HTTPMethod::GET);
    EXPECT_TRUE(request.headers.empty());
    EXPECT_TRUE(request.query.empty());
    EXPECT_TRUE(request.body->isEmpty());
    EXPECT_NE(dynamic_cast<const zavro::QueryEncoder*>(request.queryEncoder.get()), nullptr);
}

TEST(HTTPRequest, FullInitializer) {
    const HTTPRequest request(HTTPMethod::PUT, "http", "/h/", "x", {{"A", "1"}}, {{"k", "v"}},
                              std::make_shared<zavro::QueryEncoder>(),
                              zavro::HTTPBody::data(pf::dataFromString("b")));
    const auto platformRequest = zavro::makeURLRequest(request);
    EXPECT_EQ(platformRequest.url(), "http://h/x?k=v");
    EXPECT_EQ(platformRequest.httpMethod(), "PUT");
    EXPECT_EQ(platformRequest.value("A"), "1");
    EXPECT_EQ(platformRequest.httpBody(), pf::dataFromString("b"));

    const HTTPRequest noHost(HTTPMethod::GET, "https", std::nullopt, "x", {}, {}, nullptr, nullptr);
    EXPECT_EQ(noHost.host(), "");
    EXPECT_EQ(urlOf(noHost), "https:///x");
}

TEST(HTTPRequest, QueryEncoding) {
    struct Case {
        zavro::HTTPQuery query;
        std::string url;
    };
    const Case cases[] = {
        {{}, "https://h/p"},  // no "?" for an empty query
        {{{"page", 1}, {"sort", "recentUsed"}}, "https://h/p?page=1&sort=recentUsed"},
        {{{"tags", Value::List{"a", "b"}}}, "https://h/p?tags=a&tags=b"},
        {{{"ids", Value::Set{3, 1}}}, "https://h/p?ids=3&ids=1"},
        {{{"n", nullptr}}, "https://h/p?n"},
        {{{"m", Value::Map{{"x", 1}}}}, "https://h/p?m"},
        {{{"list", Value::List{"a", nullptr, Value::Map{}}}}, "https://h/p?list=a&list&list"},
        {{{"q", "a b&c/d?e"}}, "https://h/p?q=a%20b%26c/d?e"},
        {{{"q", "é=#+"}}, "https://h/p?q=%C3%A9%3D%23%2B"},
        {{{"on", true}, {"x", 2.5}}, "https://h/p?on=true&x=2.5"},
        // Doubles as plain decimals, never in exponent form below 1e16.
        {{{"a", 1e6}, {"b", 1e15}, {"c", 0.1}}, "https://h/p?a=1000000.0&b=1000000000000000.0&c=0.1"},
        {{{"ids", Value::List{1e6, 2}}}, "https://h/p?ids=1000000.0&ids=2"},
        {{{"empty", Value::List{}}}, "https://h/p?"},
    };
    for (const auto& [query, url] : cases) {
        HTTPRequest request("h", "p");
        request.query = query;
        EXPECT_EQ(urlOf(request), url);
    }
}

TEST(HTTPRequest, HeadersOfRequestAndBodyAreMerged) {
    HTTPRequest request("h", "p", HTTPMethod::POST);
    request.headers = {{"Content-Type", "text/plain"}, {"Accept", "*/*"}};
    request.body = zavro::HTTPBody::json(Value::Map{{"a", "b"}});
    const auto platformRequest = zavro::makeURLRequest(request);
    EXPECT_EQ(platformRequest.value("content-type"), "text/plain,application/json; charset=utf-8");
    EXPECT_EQ(platformRequest.value("Accept"), "*/*");
    EXPECT_EQ(platformRequest.allHTTPHeaderFields().size(), 2u);
}

TEST(HTTPRequest, PlatformRequestOfADefaultRequest) {
    const auto platformRequest = zavro::makeURLRequest(HTTPRequest("h", "p"));
    EXPECT_EQ(platformRequest.httpMethod(), "GET");
    EXPECT_EQ(platformRequest.httpBody(), std::nullopt);
    EXPECT_TRUE(platformRequest.allHTTPHeaderFields().empty());
    EXPECT_EQ(platformRequest.timeoutInterval(), std::chrono::seconds(60));
    EXPECT_EQ(platformRequest.cachePolicy(), pf::URLRequest::CachePolicy::useProtocolCachePolicy);
}

TEST(HTTPRequest, ComponentsWithoutURLAreInvalidURL) {
    HTTPRequest badScheme("h", "p");
    badScheme.setScheme("not a scheme");
    HTTPRequest badKey("h", "p");
    badKey.query = {{"a key", "v"}};  // keys are not encoded, and a space cannot stand in a query
    HTTPRequest relativePath("h", "p");
    relativePath.urlComponents.setPath("relative");

    for (const auto* request : {&badScheme, &badKey, &relativePath}) {
        try {
            zavro::makeURLRequest(*request);
            ADD_FAILURE() << "built a request";
        } catch (const zavro::NetworkError& error) {
            EXPECT_EQ(error, zavro::NetworkError::invalidURL());
        }
    }
}

TEST(HTTPRequest, ErrorsOfTheBodyPassThrough) {
    HTTPRequest request("h", "p", HTTPMethod::POST);
    request.body = std::make_shared<zavro::MultiPartForm>(
        zavro::MultiPartParameters{{"bad", Value::Map{}}}, "B", pf::StringEncoding::utf8);
    EXPECT_THROW(zavro::makeURLRequest(request), zavro::MultiPartForm::EncodingError);
}

TEST(HTTPRequest, CopiesAreIndependent) {
    const HTTPRequest original("h", "p");
    auto changed = original.addingHeaders({{"X", "1"}})
                       .acceptingJSON()
                       .setting(&HTTPRequest::method, HTTPMethod::DELETE);
    changed.setPath("other");
    changed.query["k"] = "v";
    EXPECT_EQ(changed.headers, (zavro::HTTPHeaders{{"Accept", "application/json"}, {"X", "1"}}));
    EXPECT_EQ(changed.method, HTTPMethod::DELETE);
    EXPECT_TRUE(original.headers.empty());
    EXPECT_EQ(original.method, HTTPMethod::GET);
    EXPECT_EQ(original.path(), "/p");
    EXPECT_TRUE(original.query.empty());

    auto replaced = changed.addingHeaders({{"X", "2"}});
    EXPECT_EQ(replaced.headers.at("X"), "2");
}

TEST(HTTPRequest, URLProperty) {
    HTTPRequest request("h", "p");
    EXPECT_EQ(request.url()->absoluteString(), "https://h/p");
    request.setURL(pf::URL::parse("http://other:8080/x%20y?z=1"));
    EXPECT_EQ(request.host(), "other");
    EXPECT_EQ(request.path(), "/x y");
    EXPECT_EQ(request.scheme(), "http");
    request.setURL(std::nullopt);
    EXPECT_EQ(urlOf(request), "http://other:8080/x%20y?z=1");
    EXPECT_EQ(request.makeURLRequest().url(), "http://other:8080/x%20y?z=1");
}

}  // namespace
