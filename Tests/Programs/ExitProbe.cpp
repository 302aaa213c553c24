// A program that links the extension, starts work that cannot end by itself
// and returns from main while it is under way. The exit test runs it and
// expects it to end at once with status 0.
//
//   exit_probe tag-search   a tag search, its body hopping to the main loop,
//                           which nobody runs any more
//   exit_probe hop          a task body inside its hop to the main loop
//   exit_probe transfers    8 transfers to a server that never answers, a
//                           retry sleeping for an hour and blocking work
//                           waiting for its cancellation

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "Extension/Source/Dependencies/TagsClient.hpp"
#include "Extension/Source/Networking/RequestAuthorizer.hpp"
#include "Platform/Concurrency/BackgroundPool.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Concurrency/TaskExecutor.hpp"
#include "Platform/Concurrency/URLTransfer.hpp"
#include "Platform/Foundation/Cancellation.hpp"
#include "Platform/Foundation/URLSession.hpp"
#include "Tests/Support/LoopbackServer.hpp"

namespace {

namespace concurrency = platform::concurrency;
namespace foundation = platform::foundation;
using namespace std::chrono_literals;

// A loopback port that takes connections (the kernel completes them) and
// never reads or answers: a server that never answers.
int silentPort() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("exit_probe: listen");
        std::_Exit(2);
    }
    return ntohs(address.sin_port);
}

bool waitUntil(const std::function<bool()>& done) {
    return concurrency::runMainUntil(done, 10s);
}

int tagSearch() {
    static const zavro::testing::ScopedLoopbackHosts hosts({{"www.zavro.com", silentPort()}});
    zavro::setAuthorizationSessionSource([] {
        return zavro::Loadable<zavro::Session>(zavro::Loadable<zavro::Session>::loaded{
            zavro::Session{"exit-probe-token"}});
    });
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

int transfers() {
    static const zavro::testing::ScopedLoopbackHosts hosts({{"www.zavro.com", silentPort()}});
    for (int i = 0; i < 8; ++i) {
        concurrency::Task::spawn(concurrency::sharedTaskExecutor(), []() -> asio::awaitable<void> {
            foundation::URLRequest request("https://www.zavro.com/api/v2/languages/");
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
    const bool underWay = waitUntil([] {
        return foundation::URLSession::transfersInFlight() == 8 && blocking.load();
    });
    return underWay ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "tag-search") return tagSearch();
    if (mode == "hop") return hop();
    if (mode == "transfers") return transfers();
    std::fprintf(stderr, "usage: exit_probe tag-search|hop|transfers\n");
    return 2;
}
