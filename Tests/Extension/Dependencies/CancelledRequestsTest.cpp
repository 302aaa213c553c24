// A cancelled task's request ends at once: the transfer under way is aborted,
// and nothing of it holds up the requests that come after.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Extension/Source/Dependencies/ImportClient.hpp"
#include "Extension/Source/Dependencies/TagsClient.hpp"
#include "Extension/Source/Dependencies/ZavroClient.hpp"
#include "Platform/Concurrency/BackgroundPool.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Concurrency/TaskExecutor.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Error.hpp"
#include "Tests/Support/LoopbackServer.hpp"
#include "Tests/Support/ScopedSessionSource.hpp"

namespace zavro {
namespace {

using namespace std::chrono_literals;
using platform::concurrency::Task;
using testing::LoopbackServer;
using testing::Reply;
using testing::ScopedLoopbackHosts;
using testing::ScopedSessionSource;

// Written on the task's thread; the error is read only once `finished` is seen.
struct RequestOutcome {
    std::atomic<bool> finished{false};
    std::exception_ptr error;
};

template <class Operation>
std::pair<Task, std::shared_ptr<RequestOutcome>> startRequest(
    Operation operation,
    platform::concurrency::TaskExecutor executor = platform::concurrency::mainTaskExecutor()) {
    auto outcome = std::make_shared<RequestOutcome>();
    Task task = Task::spawn(executor, [operation, outcome]() -> asio::awaitable<void> {
        try {
            co_await operation();
        } catch (...) {
            outcome->error = std::current_exception();
        }
        outcome->finished = true;
    });
    return {task, outcome};
}

TEST(CancelledRequests, SupersededSearchesOnAStalledServerDoNotHoldUpAnImport) {
    ScopedSessionSource session{ScopedSessionSource::signedIn("cancel-test-token")};
    LoopbackServer stalled{{"www.zavro.com"}};
    stalled.otherwise([](const testing::RecordedRequest&) { return Reply::stall(); });
    LoopbackServer answering{{"www.zavro.com"}};
    answering.setParsesMultipartForms(true);
    answering.on("/api/v3/es/lessons/import/",
                 Reply::json(R"({"contentId": 42, "lessonURL": "https://www.zavro.com/es/lesson/42/", "url": "u"})",
                             201));

    // Five course searches, one after another, against a service that never
    // answers: all of them are under way at once, holding no thread.
    std::vector<std::pair<Task, std::shared_ptr<RequestOutcome>>> searches;
    {
        ScopedLoopbackHosts hosts{stalled};
        const ZavroClient client = ZavroClient::live();
        for (const char* query : {"N", "No", "Nov", "Nove", "Novel"}) {
            searches.push_back(startRequest([client, query] {
                return client.fetchCourses("es", std::string(query), std::string("t"));
            }));
        }
        ASSERT_TRUE(platform::concurrency::runMainUntil(
            [&] { return stalled.requests().size() == 5; }, 10s));

        // Each is superseded by the next; the last one by the import.
        for (const auto& [task, outcome] : searches) task.cancel();
        const bool allEnded = platform::concurrency::runMainUntil(
            [&] {
                for (const auto& [task, outcome] : searches)
                    if (!outcome->finished) return false;
                return true;
            },
            5s);
        ASSERT_TRUE(allEnded) << "a cancelled request did not end";
    }
    for (const auto& [task, outcome] : searches) {
        EXPECT_TRUE(platform::concurrency::isCancellation(outcome->error));
    }
    EXPECT_EQ(stalled.requests().size(), 5u);

    ScopedLoopbackHosts hosts{answering};
    const ImportClient imports = ImportClient::liveValue();
    const LessonImport lesson(ImportSource::text, "Hola mundo", "", "", "es", std::nullopt, "",
                              std::nullopt, {std::nullopt, LessonImport::quickImportsCourseTitle});
    const auto [task, outcome] = startRequest([imports, lesson]() -> asio::awaitable<void> {
        co_await imports.importLesson(lesson, ImportAction::safari, std::nullopt);
    });
    // Held up by the searches, it would wait for their 60 s idle limit.
    ASSERT_TRUE(platform::concurrency::runMainUntil([&] { return outcome->finished.load(); }, 20s))
        << "the import waited for the cancelled searches";
    if (outcome->error) {
        try {
            std::rethrow_exception(outcome->error);
        } catch (const platform::foundation::Error& e) {
            ADD_FAILURE() << "the import failed: " << e.localizedDescription();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the import failed: " << e.what();
        }
    }
    EXPECT_EQ(answering.requests().size(), 1u);
}

// Requests to a service that never answers hold no thread while they wait:
// one tag search per keystroke, a languages retry and a course search, all
// under way on the live executor, do not delay an import to a service that
// answers.
TEST(CancelledRequests, RequestsToASilentServiceDoNotDelayAnImport) {
    ScopedSessionSource session{ScopedSessionSource::signedIn("slow-test-token")};
    LoopbackServer server{{"www.zavro.com"}};
    server.setParsesMultipartForms(true);
    server.otherwise([](const testing::RecordedRequest&) { return Reply::stall(); });
    server.on("/api/v3/es/lessons/import/",
              Reply::json(R"({"contentId": 42, "lessonURL": "https://www.zavro.com/es/lesson/42/", "url": "u"})",
                          201));
    ScopedLoopbackHosts hosts{server};
    const auto executor = platform::concurrency::sharedTaskExecutor();

    std::vector<std::pair<Task, std::shared_ptr<RequestOutcome>>> waiting;
    const TagsClient tags = TagsClient::liveValue();
    std::string query;
    for (int keystroke = 0; keystroke < 16; ++keystroke) {
        query += "n";
        waiting.push_back(startRequest(
            [tags, query]() -> asio::awaitable<void> { co_await tags.fetchTags(query); }, executor));
    }
    const ZavroClient client = ZavroClient::live();
    waiting.push_back(startRequest(
        [client]() -> asio::awaitable<void> { co_await client.fetchLanguages(std::string("t")); },
        executor));
    waiting.push_back(startRequest(
        [client]() -> asio::awaitable<void> {
            co_await client.fetchCourses("es", std::string("Nov"), std::string("t"));
        },
        executor));
    ASSERT_TRUE(platform::concurrency::runMainUntil(
        [&] { return server.requests().size() == waiting.size(); }, 10s));

    const ImportClient imports = ImportClient::liveValue();
    const LessonImport lesson(ImportSource::text, "Hola mundo", "", "", "es", std::nullopt, "",
                              std::nullopt, {std::nullopt, LessonImport::quickImportsCourseTitle});
    const auto [task, outcome] = startRequest(
        [imports, lesson]() -> asio::awaitable<void> {
            co_await imports.importLesson(lesson, ImportAction::safari, std::nullopt);
        },
        executor);
    // Held up by the waiting requests, it would wait for their 60 s idle limit.
    ASSERT_TRUE(platform::concurrency::runMainUntil([&] { return outcome->finished.load(); }, 20s))
        << "the import waited for the requests to the silent service";
    EXPECT_FALSE(outcome->error);

    for (const auto& [request, ended] : waiting) request.cancel();
    ASSERT_TRUE(platform::concurrency::runMainUntil(
        [&] {
            for (const auto& [request, ended] : waiting)
                if (!ended->finished) return false;
            return platform::concurrency::blockingWorkInFlight() == 0;
        },
        5s));
}

}  // namespace
}  // namespace zavro
