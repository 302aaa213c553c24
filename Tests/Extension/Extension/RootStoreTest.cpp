// The one root store of the process, and the request authorizer reading the
// session from it. Each test runs in a process of its own, so each starts
// without a root store.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <latch>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Extension/Source/Extension/RootStore.hpp"
#include "Extension/Source/Networking/HTTPRequest.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Store/Dependencies.hpp"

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

}  // namespace root_store_test
}  // namespace zavro
