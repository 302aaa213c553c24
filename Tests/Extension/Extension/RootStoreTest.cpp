// The one root store of the process, and the request authorizer reading the
// session from it. Each test runs in a process of its own, so each starts
// without a root store.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <latch>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Extension/Source/Dependencies/TagsClient.hpp"
#include "Extension/Source/Extension/RootStore.hpp"
#include "Extension/Source/Networking/HTTPRequest.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Store/Dependencies.hpp"
#include "Tests/Support/LoopbackServer.hpp"

namespace zavro {
// A named namespace of its own: the file compiles in a batch with the other
// tests of its folder, whose helpers and aliases may have the same names.
namespace root_store_test {

constexpr auto token = "0d6e-root-store-token";

HTTPRequest lessonTagsRequest() {
    return HTTPRequest("www.zavro.com", "/api/v2/lesson-tags/");
}

// Whether the request carries "Authorization: Token <token>", and nothing
// else in that header. The value itself is never printed.
bool carriesToken(const HTTPRequest& request) {
    const auto found = request.headers.find("Authorization");
    return found != request.headers.end() && found->second == std::string("Token ") + token;
}

// The request authorized on a thread of its own, the main loop serving its
// hop meanwhile.
HTTPRequest authorizedOnAWorkerThread() {
    std::optional<HTTPRequest> authorized;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        authorized = lessonTagsRequest().authorized();
        done = true;
    });
    const bool finished = platform::concurrency::runMainUntil([&] { return done.load(); });
    worker.join();
    EXPECT_TRUE(finished);
    return *authorized;
}

TEST(RootStore, ThreadsReachingItAtOnceShareOneStore) {
    constexpr int threadCount = 16;
    std::latch start(threadCount);
    std::vector<const AppStore*> reached(threadCount, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            reached[i] = &rootStore();
        });
    }
    for (auto& thread : threads) thread.join();

    for (const AppStore* store : reached) EXPECT_EQ(store, reached.front());
    EXPECT_EQ(&rootStore(), reached.front());
    EXPECT_TRUE(rootStore().state().session.session->isPreparing());
}

TEST(RootStore, ARequestMadeBeforeAnyViewGoesOutWithoutAToken) {
    const HTTPRequest request = lessonTagsRequest();
    const HTTPRequest authorized = authorizedOnAWorkerThread();
    EXPECT_EQ(authorized.headers, request.headers);
    EXPECT_TRUE(rootStore().state().session.session->isPreparing())
        << "the authorizer made the root store";
}

// The authorizer reads the session that the main thread's state holds when
// it is asked: before the sign-in none, after it the token, after the log-out
// none again; and the token is never logged on the way.
TEST(RootStore, TheAuthorizerReadsTheSessionThatTheMainThreadHolds) {
    // A keychain and user defaults of this process's own, and service calls
    // that go nowhere.
    platform::store::DependencyValues::setProcessContext(platform::store::DependencyContext::test);
    platform::foundation::LogCapture log;
    ::testing::internal::CaptureStderr();

    EXPECT_FALSE(authorizedOnAWorkerThread().headers.contains("Authorization"));

    rootStore().send(AppFeature::importRoot{
        ImportRootFeature::delegate{ImportRootFeature::Delegate::apiTokenReceived{token}}});
    EXPECT_TRUE(rootStore().state().session.session->isLoaded());
    EXPECT_TRUE(carriesToken(authorizedOnAWorkerThread()));
    EXPECT_TRUE(carriesToken(lessonTagsRequest().authorized())) << "on the main thread";

    rootStore().send(AppFeature::importRoot{ImportRootFeature::form{
        ImportLessonFeature::delegate{ImportLessonFeature::Delegate::logOutRequested{}}}});
    EXPECT_FALSE(authorizedOnAWorkerThread().headers.contains("Authorization"));

    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(stderrText.find(token), std::string::npos) << "the token reached stderr";
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find(token), std::string::npos) << "the token reached a log line";
    }
    std::ifstream file(platform::foundation::logFilePath());
    std::stringstream contents;
    contents << file.rdbuf();
    EXPECT_EQ(contents.str().find(token), std::string::npos) << "the token reached the log file";
}

// A tag search under way at log-out, over loopback: the service answers only
// after the next user signed in, and that user's form shows none of it.
TEST(RootStore, ATagSearchUnderWayAtLogOutNeverReachesTheNextUsersForm) {
    platform::store::DependencyValues::setProcessContext(platform::store::DependencyContext::test);
    testing::LoopbackServer server{{"www.zavro.com"}};
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> answered = 0;
    server.otherwise([released, &answered](const testing::RecordedRequest&) {
        released.wait_for(std::chrono::seconds(30));
        ++answered;
        return testing::Reply::json(R"({"results": [{"title": "private-tag-of-user-A"}]})");
    });
    const testing::ScopedLoopbackHosts hosts{server};
    platform::store::withDependencies(
        [](platform::store::DependencyValues& values) {
            values.set<TagsClientKey>(TagsClient::liveValue());
        },
        [] { (void)rootStore(); });
    AppStore& store = rootStore();
    const auto session = [&](SessionFeature::Action action) {
        store.send(AppFeature::session{std::move(action)});
    };

    session(SessionFeature::loggedIn{token});
    store.send(AppFeature::importRoot{
        ImportRootFeature::form{ImportLessonFeature::tagsQueryChanged{"pr"}}});
    ASSERT_TRUE(platform::concurrency::runMainUntil([&] { return !server.requests().empty(); }));
    EXPECT_EQ(server.requests().front().header("Authorization"), std::string("Token ") + token);

    session(SessionFeature::logOut{});
    session(SessionFeature::loggedIn{"next-user-token"});
    release.set_value();
    ASSERT_TRUE(platform::concurrency::runMainUntil(
        [&] { return answered == 1 && store.runningEffectCount() == 0; }));
    platform::concurrency::drainMain();
    EXPECT_TRUE(store.state().importRoot.form.tagsResults->empty());
    EXPECT_EQ(store.state().importRoot.form.tagsQuery.get(), "");
}

}  // namespace root_store_test
}  // namespace zavro
