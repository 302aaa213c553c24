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

}  // namespace platform::concurrency
