#include "Platform/Concurrency/BackgroundPool.hpp"

#include "Platform/Concurrency/Exit.hpp"
#include "Platform/Concurrency/LiveSet.hpp"
#include "Platform/Foundation/URLSession.hpp"

namespace platform::concurrency {

asio::thread_pool& backgroundPool() {
    // Never destroyed, nor its threads joined: work that ignores its
    // cancellation at exit runs on until the process has ended (Exit.hpp).
    static asio::thread_pool* const pool = [] {
        requireExitStep();
        return new asio::thread_pool(4);
    }();
    return *pool;
}

std::size_t blockingWorkInFlight() {
    return detail::blockingWorkCounter().load() + foundation::URLSession::transfersInFlight();
}

namespace detail {

std::atomic<std::size_t>& blockingWorkCounter() {
    static std::atomic<std::size_t> counter{0};
    return counter;
}

bool trackBlockingWork(const std::shared_ptr<foundation::CancellationFlag>& flag) {
    return liveSet<foundation::CancellationFlag>().add(flag);
}

void untrackBlockingWork(const foundation::CancellationFlag* flag) {
    liveSet<foundation::CancellationFlag>().remove(flag);
}

void cancelBlockingWork() {
    for (const auto& flag : liveSet<foundation::CancellationFlag>().alive(true)) flag->cancel();
}

void waitForBlockingWork(std::chrono::steady_clock::time_point deadline) {
    liveSet<foundation::CancellationFlag>().waitUntilEmpty(deadline);
}

}  // namespace detail

}  // namespace platform::concurrency
