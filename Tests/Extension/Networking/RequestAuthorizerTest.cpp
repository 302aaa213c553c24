#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "Extension/Source/Models/Loadable.hpp"
#include "Extension/Source/Models/Session.hpp"
#include "Extension/Source/Networking/HTTPRequest.hpp"
#include "Extension/Source/Networking/NetworkError.hpp"
#include "Extension/Source/Networking/RequestAuthorizer.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Tests/Support/ScopedSessionSource.hpp"

namespace {

using zavro::AuthorizationSessionSource;
using zavro::HTTPMethod;
using zavro::HTTPRequest;
using zavro::Loadable;
using zavro::Session;
using zavro::testing::ScopedSessionSource;

constexpr auto token = "f00dcafe-token";

HTTPRequest sampleRequest() {
    HTTPRequest request("www.zavro.com", "/api/v2/lesson-tags/");
    request.method = HTTPMethod::POST;
    request.headers = {{"Accept", "application/json"}, {"X-Trace", "7"}};
    request.query = {{"q", "news"}};
    return request;
}

// Equal in every part; body and query encoder are shared by copies. Nothing
// of a header value is printed, since one may hold a token.
::testing::AssertionResult sameRequest(const HTTPRequest& a, const HTTPRequest& b) {
    if (a.urlComponents != b.urlComponents) return ::testing::AssertionFailure() << "URL differs";
    if (a.method != b.method) return ::testing::AssertionFailure() << "method differs";
    if (a.headers != b.headers) return ::testing::AssertionFailure() << "headers differ";
    if (a.query != b.query) return ::testing::AssertionFailure() << "query differs";
    if (a.body != b.body || a.queryEncoder != b.queryEncoder) {
        return ::testing::AssertionFailure() << "body or encoder differs";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult authorizationIs(const HTTPRequest& request,
                                           const std::optional<std::string>& expected) {
    const auto found = request.headers.find("Authorization");
    const std::optional<std::string> actual =
        found == request.headers.end() ? std::nullopt : std::optional(found->second);
    if (actual == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "Authorization is " << (actual ? "set" : "absent") << " with "
           << (actual ? actual->size() : 0) << " characters, expected "
           << (expected ? std::to_string(expected->size()) + " characters" : "none");
}

TEST(RequestAuthorizer, WithoutASignedInSessionTheRequestGoesOutAsItIs) {
    // No source: the root store's session, which has none (the store is
    // made here).
    const HTTPRequest request = sampleRequest();
    EXPECT_TRUE(sameRequest(request.authorized(), request));

    const Loadable<Session> signedOut[] = {
        Loadable<Session>::preparing{},
        Loadable<Session>::loading{},
        Loadable<Session>::failed{zavro::makeSharedError(zavro::NetworkError::invalidURL())},
    };
    for (const auto& session : signedOut) {
        ScopedSessionSource source(ScopedSessionSource::constantly(session));
        EXPECT_TRUE(sameRequest(request.authorized(), request));
    }
    ScopedSessionSource empty(AuthorizationSessionSource{});
    EXPECT_TRUE(sameRequest(request.authorized(), request));
}

TEST(RequestAuthorizer, ALoadedSessionSetsTheTokenHeaderAndChangesNothingElse) {
    const struct {
        std::optional<std::string> existing;
        std::string token;
        std::string expected;
    } cases[] = {
        {std::nullopt, token, std::string("Token ") + token},
        {"Token stale-token", token, std::string("Token ") + token},
        {"Basic abc", "", "Token "},
    };
    for (const auto& [existing, sessionToken, expected] : cases) {
        ScopedSessionSource source(ScopedSessionSource::signedIn(sessionToken));
        HTTPRequest request = sampleRequest();
        if (existing) request.headers["Authorization"] = *existing;
        const HTTPRequest original = request;

        const HTTPRequest authorized = request.authorized();

        EXPECT_TRUE(authorizationIs(authorized, expected));
        HTTPRequest withoutHeader = authorized;
        withoutHeader.headers.erase("Authorization");
        HTTPRequest expectedRest = original;
        expectedRest.headers.erase("Authorization");
        EXPECT_TRUE(sameRequest(withoutHeader, expectedRest));
        EXPECT_TRUE(sameRequest(request, original)) << "the request it was called on changed";
    }
}

TEST(RequestAuthorizer, ACallFromAnotherThreadReadsTheSessionOnTheMainThread) {
    std::atomic<bool> readOnMain = false;
    std::atomic<int> reads = 0;
    ScopedSessionSource source([&]() -> Loadable<Session> {
        readOnMain = platform::concurrency::isMainThread();
        ++reads;
        return Loadable<Session>::loaded{Session{token}};
    });

    std::optional<HTTPRequest> authorized;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        authorized = sampleRequest().authorized();
        done = true;
    });
    const bool finished = platform::concurrency::runMainUntil([&] { return done.load(); });
    worker.join();

    ASSERT_TRUE(finished);
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(readOnMain);
    EXPECT_TRUE(authorizationIs(*authorized, std::string("Token ") + token));
}

TEST(RequestAuthorizer, TheTokenIsTheOneHeldWhenTheRequestWasAuthorized) {
    Loadable<Session> session = Loadable<Session>::loaded{Session{token}};
    ScopedSessionSource source([&session] { return session; });

    const HTTPRequest authorized = sampleRequest().authorized();
    session = Loadable<Session>::preparing{};  // signed out afterwards

    EXPECT_TRUE(authorizationIs(authorized, std::string("Token ") + token));
    EXPECT_TRUE(authorizationIs(sampleRequest().authorized(), std::nullopt));
}

}  // namespace
