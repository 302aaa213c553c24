#include "Platform/Concurrency/BackgroundPool.hpp"

#include <map>
#include <mutex>
#include <vector>

#include "Platform/Concurrency/Exit.hpp"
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

namespace {

struct BlockingWork {
    std::mutex mutex;
    bool ended = false;
    std::map<const foundation::CancellationFlag*, std::weak_ptr<foundation::CancellationFlag>> flags;
};

BlockingWork& blockingWork() {
    // Never destroyed: pool threads may still finish work while the process exits.
    static BlockingWork* const work = new BlockingWork();
    return *work;
}

}  // namespace

bool trackBlockingWork(const std::shared_ptr<foundation::CancellationFlag>& flag) {
    auto& work = blockingWork();
    std::lock_guard lock(work.mutex);
    if (work.ended) return false;
    work.flags.emplace(flag.get(), flag);
    return true;
}

void untrackBlockingWork(const foundation::CancellationFlag* flag) {
    auto& work = blockingWork();
    std::lock_guard lock(work.mutex);
    work.flags.erase(flag);
}

void cancelBlockingWork() {
    std::vector<std::shared_ptr<foundation::CancellationFlag>> flags;
    {
        auto& work = blockingWork();
        std::lock_guard lock(work.mutex);
        work.ended = true;
        for (const auto& [key, weak] : work.flags) {
            if (auto flag = weak.lock()) flags.push_back(std::move(flag));
        }
    }
    for (const auto& flag : flags) flag->cancel();
}

}  // namespace detail

}  // namespace platform::concurrency
