// A program that links the extension, starts work that cannot end by itself
// and returns from main while it is under way. The exit test runs it and
// expects it to end at once with status 0 and no sanitizer report. Right
// before main returns, the probe writes "returning <ns>" on stdout: the
// monotonic clock's time, from which the test measures the ending alone. It
// ends as a test's process does under AddressSanitizer
// (Tests/Support/LastExitStep.hpp): a report from a runtime thread while it
// ends is never cut short, so a status of 0 means no report.
//
//   exit_probe tag-search     a tag search, its body hopping to the main loop,
//                             which nobody runs any more
//   exit_probe hop            a task body inside its hop to the main loop
//   exit_probe loop-first     the transfer loop made first, by a transfer from
//                             the main thread; then the pools, 8 transfers to
//                             a server that never answers, a retry sleeping
//                             for an hour and blocking work waiting for its
//                             cancellation
//   exit_probe pools-first    the same, the pools made before the loop
//   exit_probe youtube-import a YouTube import as the process's first network
//                             activity, its first request (behind a proxy
//                             that never answers) pending
//   exit_probe request-after-cancel
//                             a task and blocking work that each make a new
//                             request once their first one ends cancelled
//   exit_probe page-call      a task asking Safari for the active page, which
//                             no page answers within its time limit
//   exit_probe timeout-continuation
//                             the same with a bare timeout continuation
//   exit_probe background-pool-first
//                             the background pool made before the task pool,
//                             and blocking work that ignores its cancellation
//                             for longer than the exit waits for it
//   exit_probe dependencies-after-pools
//                             the pools made before the dependency table, and
//                             a task step that runs past the exit's wait
//                             without suspending and then reads a dependency
//   exit_probe detached-child a child that a task started on its own executor,
//                             reading its cancellation after the task ended
//   exit_probe digest         blocking work that ignores its cancellation and
//                             takes SHA-256 digests (OpenSSL) without end;
//                             a handler registered before OpenSSL's first
//                             initialization (so run after any cleanup of
//                             OpenSSL's) takes one more and ends the process
//                             with status 5 when that fails

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "Extension/Source/Dependencies/ImportClient.hpp"
#include "Extension/Source/Dependencies/SafariClient.hpp"
#include "Extension/Source/Dependencies/TagsClient.hpp"
#include "Extension/Source/Models/LessonImport.hpp"
#include "Extension/Source/Networking/RequestAuthorizer.hpp"
#include "Platform/Concurrency/BackgroundPool.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Concurrency/TaskExecutor.hpp"
#include "Platform/Concurrency/TimeoutContinuation.hpp"
#include "Platform/Concurrency/URLTransfer.hpp"
#include "Platform/Foundation/Cancellation.hpp"
#include "Platform/Foundation/Digest.hpp"
#include "Platform/Foundation/URLSession.hpp"
#include "Platform/Store/Dependencies.hpp"
#include "Tests/Support/LastExitStep.hpp"
#include "Tests/Support/LoopbackServer.hpp"

namespace {

namespace concurrency = platform::concurrency;
namespace foundation = platform::foundation;
using namespace std::chrono_literals;
using zavro::testing::SilentListener;

bool waitUntil(const std::function<bool()>& done) {
    return concurrency::runMainUntil(done, 10s);
}

// A server that never answers, for the life of the process: its connections
// stay open, unanswered, while the process ends.
SilentListener& silentServer() {
    static SilentListener* const server = new SilentListener();
    return *server;
}

// Every https request of the process goes through a proxy that never
// answers; nothing of the session's configuration is made for it.
void sendEverythingToTheSilentProxy() {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(silentServer().port());
    ::setenv("https_proxy", proxy.c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
}

void signIn() {
    zavro::setAuthorizationSessionSource([] {
        return zavro::Loadable<zavro::Session>(zavro::Loadable<zavro::Session>::loaded{
            zavro::Session{"exit-probe-token"}});
    });
}

int tagSearch() {
    static const zavro::testing::ScopedLoopbackHosts hosts({{"www.zavro.com", silentServer().port()}});
    signIn();
    static std::atomic<bool> started{false};
    concurrency::Task::spawn(concurrency::sharedTaskExecutor(),
                             []() -> asio::awaitable<void> {
                                 started = true;
                                 const zavro::TagsClient tags = zavro::TagsClient::liveValue();
                                 co_await tags.fetchTags("ne");
                             });
    // The body is in its hop (or about to enter it): nobody runs the main
    // loop from here on.
    return waitUntil([] { return started.load(); }) ? 0 : 3;
}

int hop() {
    static std::atomic<bool> hopping{false};
    concurrency::Task::spawn(concurrency::sharedTaskExecutor(), []() -> asio::awaitable<void> {
        hopping = true;
        concurrency::runOnMain([] {});
        co_return;
    });
    while (!hopping.load()) std::this_thread::yield();
    return 0;
}

int transfers(bool loopFirst) {
    static const zavro::testing::ScopedLoopbackHosts hosts({{"www.zavro.com", silentServer().port()}});
    const foundation::URLRequest request("https://www.zavro.com/api/v2/languages/");
    std::size_t expected = 8;
    if (loopFirst) {
        foundation::URLSession::shared().dataTask(request, [](foundation::DataTaskOutcome) {});
        ++expected;
    } else {
        (void)concurrency::sharedTaskExecutor();
        (void)concurrency::backgroundPool();
    }
    for (int i = 0; i < 8; ++i) {
        concurrency::Task::spawn(concurrency::sharedTaskExecutor(), [request]() -> asio::awaitable<void> {
            co_await concurrency::awaitData(foundation::URLSession::shared(), request);
        });
    }
    concurrency::Task::spawn(concurrency::sharedTaskExecutor(), []() -> asio::awaitable<void> {
        co_await concurrency::continuousClock().sleep(std::chrono::hours(1));
    });
    static std::atomic<bool> blocking{false};
    concurrency::Task::spawn(concurrency::sharedTaskExecutor(), []() -> asio::awaitable<void> {
        auto work = [] {
            blocking = true;
            while (!foundation::currentWorkIsCancelled()) std::this_thread::yield();
        };
        co_await concurrency::runBlocking(work);
    });
    const bool underWay = waitUntil([expected] {
        return foundation::URLSession::transfersInFlight() == expected && blocking.load();
    });
    return underWay ? 0 : 3;
}

int youTubeImport() {
    sendEverythingToTheSilentProxy();
    signIn();
    const zavro::LessonImport lesson(
        zavro::ImportSource::text, "", "https://www.youtube.com/watch?v=abc", "", "es",
        std::nullopt, "", std::nullopt,
        {std::nullopt, zavro::LessonImport::quickImportsCourseTitle});
    concurrency::Task::spawn(concurrency::sharedTaskExecutor(), [lesson]() -> asio::awaitable<void> {
        const zavro::ImportClient imports = zavro::ImportClient::liveValue();
        co_await imports.importLesson(lesson, zavro::ImportAction::safari, std::nullopt);
    });
    // The first player request has reached the proxy, which never answers.
    return waitUntil([] { return silentServer().connectionsReached() >= 1; }) ? 0 : 3;
}

int requestAfterCancel() {
    sendEverythingToTheSilentProxy();
    static std::atomic<int> firstRequestsEnded{0};
    concurrency::Task::spawn(concurrency::sharedTaskExecutor(), []() -> asio::awaitable<void> {
        const foundation::URLRequest request("https://www.zavro.com/api/v2/languages/");
        try {
            co_await concurrency::awaitData(foundation::URLSession::shared(), request);
        } catch (...) {
            ++firstRequestsEnded;
        }
        const foundation::URLRequest next("https://www.zavro.com/api/v2/courses/");
        co_await concurrency::awaitData(foundation::URLSession::shared(), next);
    });
    concurrency::Task::spawn(concurrency::sharedTaskExecutor(), []() -> asio::awaitable<void> {
        auto work = [] {
            try {
                foundation::URLSession::shared().data("https://www.zavro.com/api/v2/languages/");
            } catch (...) {
                ++firstRequestsEnded;
            }
            foundation::URLSession session(foundation::URLSessionConfiguration::defaultConfiguration());
            session.data("https://www.zavro.com/api/v2/courses/");
        };
        co_await concurrency::runBlocking(work);
    });
    return waitUntil([] { return silentServer().connectionsReached() >= 2; }) ? 0 : 3;
}

// Longer than the exit waits for cancelled work to unwind.
constexpr auto kPastTheExitsWait = 1600ms;

int pageCall() {
    // No Safari runs: nothing answers, and the page's time limit is a second.
    static std::atomic<bool> asking{false};
    concurrency::Task::spawn(concurrency::sharedTaskExecutor(), []() -> asio::awaitable<void> {
        const zavro::SafariClient safari =
            zavro::SafariClient::live(concurrency::continuousClock());
        asking = true;
        co_await safari.getActivePageProperties();
    });
    return waitUntil([] { return asking.load(); }) ? 0 : 3;
}

int timeoutContinuation() {
    static std::atomic<bool> waiting{false};
    concurrency::Task::spawn(concurrency::sharedTaskExecutor(), []() -> asio::awaitable<void> {
        auto never = [](concurrency::Resume<void>) { waiting = true; };
        co_await concurrency::withTimeoutContinuation(concurrency::continuousClock(), 1s, never);
    });
    return waitUntil([] { return waiting.load(); }) ? 0 : 3;
}

int backgroundPoolFirst() {
    (void)concurrency::backgroundPool();
    static std::atomic<bool> working{false};
    concurrency::Task::spawn(concurrency::sharedTaskExecutor(), []() -> asio::awaitable<void> {
        auto work = [] {
            working = true;
            std::this_thread::sleep_for(kPastTheExitsWait);
        };
        co_await concurrency::runBlocking(work);
    });
    return waitUntil([] { return working.load(); }) ? 0 : 3;
}

int dependenciesAfterPools() {
    (void)concurrency::sharedTaskExecutor();
    (void)concurrency::backgroundPool();
    // The dependency table is made now, after the pools.
    (void)platform::store::DependencyValues::current().get<zavro::SafariClientKey>();
    static std::atomic<bool> stepping{false};
    concurrency::Task::spawn(concurrency::sharedTaskExecutor(), []() -> asio::awaitable<void> {
        stepping = true;
        std::this_thread::sleep_for(kPastTheExitsWait);
        (void)platform::store::DependencyValues::current()
            .get<platform::store::ContinuousClockKey>();
        co_return;
    });
    return waitUntil([] { return stepping.load(); }) ? 0 : 3;
}

int detachedChild() {
    static std::atomic<bool> parentEnded{false};
    static std::atomic<int> childRead{0};  // 1: cancelled, 2: not cancelled
    static std::atomic<bool> childStarted{false};
    bool finished = false;
    {
        const concurrency::Task parent = concurrency::Task::spawn(
            concurrency::sharedTaskExecutor(),
            []() -> asio::awaitable<void> {
                auto child = []() -> asio::awaitable<void> {
                    while (!parentEnded.load()) co_await asio::post(asio::use_awaitable);
                    const bool cancelled = co_await concurrency::isCancelled();
                    childRead = cancelled ? 1 : 2;
                };
                asio::co_spawn(co_await asio::this_coro::executor, child, asio::detached);
                childStarted = true;
                co_await concurrency::continuousClock().sleep(std::chrono::hours(1));
            },
            [&finished](const concurrency::Task&, std::exception_ptr) { finished = true; });
        if (!waitUntil([] { return childStarted.load(); })) return 3;
        parent.cancel();
    }
    if (!waitUntil([&finished] { return finished; })) return 3;
    // Nothing holds the parent's task any more.
    concurrency::drainMain();
    parentEnded = true;
    if (!waitUntil([] { return childRead.load() != 0; })) return 3;
    return childRead.load() == 1 ? 0 : 4;
}

std::string& firstDigest() {
    static auto* const digest = new std::string();
    return *digest;
}

// A digest taken at the very end works and gives what it gave in main: it
// fails (or AddressSanitizer reports it) once OpenSSL's state has been
// cleaned up.
void failIfOpenSSLWasCleanedUp() {
    if (firstDigest().empty()) return;
    bool same = false;
    try {
        same = foundation::sha256Hex("exit-probe") == firstDigest();
    } catch (...) {
    }
    if (!same) {
        std::fputs("OpenSSL's state was cleaned up while a runtime thread used it\n", stderr);
        std::fflush(nullptr);
        ::_exit(5);
    }
}

// Registered from the program's pre-initialization, before any shared
// library's constructor can have initialized OpenSSL (and registered its
// cleanup), so it runs after that cleanup; the test's last exit step goes
// first, so that it runs after this.
void registerOpenSSLCheck(int, char**, char**) {
    zavro::testing::requireLastExitStep();
    std::atexit(failIfOpenSSLWasCleanedUp);
}

__attribute__((section(".preinit_array"), used)) void (*registersOpenSSLCheck)(int, char**, char**) =
    registerOpenSSLCheck;

int digest() {
    firstDigest() = foundation::sha256Hex("exit-probe");
    static std::atomic<bool> hashing{false};
    concurrency::Task::spawn(concurrency::sharedTaskExecutor(), []() -> asio::awaitable<void> {
        auto work = [] {
            for (;;) {
                (void)foundation::sha256Hex("exit-probe");
                hashing = true;
            }
        };
        co_await concurrency::runBlocking(work);
    });
    return waitUntil([] { return hashing.load(); }) ? 0 : 3;
}

int run(std::string_view mode) {
    if (mode == "tag-search") return tagSearch();
    if (mode == "hop") return hop();
    if (mode == "loop-first") return transfers(true);
    if (mode == "pools-first") return transfers(false);
    if (mode == "youtube-import") return youTubeImport();
    if (mode == "request-after-cancel") return requestAfterCancel();
    if (mode == "page-call") return pageCall();
    if (mode == "timeout-continuation") return timeoutContinuation();
    if (mode == "background-pool-first") return backgroundPoolFirst();
    if (mode == "dependencies-after-pools") return dependenciesAfterPools();
    if (mode == "detached-child") return detachedChild();
    if (mode == "digest") return digest();
    std::fprintf(stderr,
                 "usage: exit_probe tag-search|hop|loop-first|pools-first|youtube-import|"
                 "request-after-cancel|page-call|timeout-continuation|background-pool-first|"
                 "dependencies-after-pools|detached-child|digest\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    zavro::testing::requireLastExitStep();
    const int status = run(argc > 1 ? argv[1] : "");
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("returning %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    return status;
}
