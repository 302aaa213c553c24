#include "Platform/Concurrency/BackgroundPool.hpp"

#include "Platform/Concurrency/Exit.hpp"
#include "Platform/Concurrency/LiveSet.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Foundation/URLSession.hpp"

namespace platform::concurrency {

asio::thread_pool& backgroundPool() {
    // The main loop is created first so that it is destroyed last: work that
    // the pool still holds at exit refers to it.
    static asio::io_context& main = mainContext();
    static asio::thread_pool pool(4);
    static const bool exitRegistered = (endRuntimeWorkAtExit(), true);
    (void)main;
    (void)exitRegistered;
    return pool;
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
