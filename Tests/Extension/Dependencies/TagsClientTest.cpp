#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Extension/Source/Dependencies/TagsClient.hpp"
#include "Platform/Store/Dependencies.hpp"
#include "Tests/Support/ClientTasks.hpp"
#include "Tests/Support/LoopbackServer.hpp"
#include "Tests/Support/ScopedSessionSource.hpp"

namespace {

using platform::store::DependencyContext;
using platform::store::DependencyValues;
using zavro::testing::awaitOperation;
using zavro::testing::LoopbackServer;
using zavro::testing::Reply;
using zavro::testing::ScopedLoopbackHosts;
using zavro::testing::ScopedSessionSource;
using Titles = std::optional<std::vector<std::string>>;

constexpr auto tagsToken = "tags-secret-token";

Titles titles(std::vector<std::string> list) {
    return list;
}

// The service on loopback under its real host name, the user signed in.
class TagsClient : public ::testing::Test {
  protected:
    void SetUp() override {
        DependencyValues::setProcessContext(DependencyContext::test);
    }

    Titles fetchTags(std::string query) {
        // The key gives the live value in tests too.
        const auto client = DependencyValues::current().get<zavro::TagsClientKey>();
        return awaitOperation([&] { return client.fetchTags(query); });
    }

    ScopedSessionSource session{ScopedSessionSource::signedIn(tagsToken)};
    LoopbackServer service{{"www.zavro.com"}};
    ScopedLoopbackHosts hosts{service};
};

TEST_F(TagsClient, TitlesInTheAnswersOrderFromTheSignedInSearchWithTheEncodedQuery) {
    service.on("/api/v2/lesson-tags/",
               Reply::json(R"({"count": 4, "results": [{"title": "news"}, {"title": 3},
                               {"id": 9}, {"title": "travel"}]})"));

    EXPECT_EQ(fetchTags("café & co/?"), (titles({"news", "travel"})));

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/v2/lesson-tags/?q=caf%C3%A9%20%26%20co/?");
    EXPECT_TRUE(requests[0].header("Authorization") == std::string("Token ") + tagsToken);
}

TEST_F(TagsClient, AnAnswerThatIsNoJSONOrNoAnswerAtAllGivesNoneAndOtherAnswersAList) {
    const struct {
        Reply reply;
        Titles expected;
    } cases[] = {
        {Reply::json("{}"), titles({})},
        {Reply::json(R"({"results": {"title": "news"}})"), titles({})},
        {Reply::json(R"([{"title": "news"}])"), titles({})},
        // The status is not looked at.
        {Reply::json(R"({"results": [{"title": "news"}]})", 500), titles({"news"})},
        {Reply::text("<html>Bad Gateway</html>", 502), std::nullopt},
        {Reply::json(R"({"results": [{"title": "ne)"), std::nullopt},
        // JSON whose top level is neither an object nor an array is no JSON.
        {Reply::json("5"), std::nullopt},
        {Reply::json(R"("x")"), std::nullopt},
        {Reply::json("null"), std::nullopt},
        {Reply::json("true"), std::nullopt},
    };
    for (const auto& [reply, expected] : cases) {
        service.on("/api/v2/lesson-tags/", reply);
        EXPECT_EQ(fetchTags("n"), expected) << reply.body;
    }
}

TEST_F(TagsClient, AnUnreachableServiceGivesNone) {
    service.on("/api/v2/lesson-tags/", Reply::json(R"({"results": []})"));
    ScopedLoopbackHosts nowhere({{"www.zavro.com", zavro::testing::unusedLoopbackPort()}});

    EXPECT_EQ(fetchTags("news"), std::nullopt);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(TagsClient, SignedOutTheSearchGoesWithoutAuthorizationAndItsAnswerIsRead) {
    ScopedSessionSource signedOut(nullptr);
    service.on("/api/v2/lesson-tags/", Reply::json(R"({"results": []})", 401));

    EXPECT_EQ(fetchTags("news"), titles({}));
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_FALSE(service.requests()[0].header("Authorization").has_value());
}

}  // namespace
