#include "Platform/Concurrency/BackgroundPool.hpp"

#include "Platform/Concurrency/MainQueue.hpp"

namespace platform::concurrency {

asio::thread_pool& backgroundPool() {
    // The main loop is created first so that it is destroyed last: work that
    // the pool still holds at exit refers to it.
    static asio::io_context& main = mainContext();
    static asio::thread_pool pool(4);
    (void)main;
    return pool;
}

std::size_t blockingWorkInFlight() {
    return detail::blockingWorkCounter().load();
}

namespace detail {

std::atomic<std::size_t>& blockingWorkCounter() {
    static std::atomic<std::size_t> counter{0};
    return counter;
}

}  // namespace detail

}  // namespace platform::concurrency
