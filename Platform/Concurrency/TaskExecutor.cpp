#include "Platform/Concurrency/TaskExecutor.hpp"

#include <asio/thread_pool.hpp>

#include "Platform/Concurrency/Exit.hpp"
#include "Platform/Concurrency/MainQueue.hpp"

namespace platform::concurrency {

TaskExecutor sharedTaskExecutor() {
    // The main loop is created first so that it is destroyed last: a task
    // still suspended at exit refers to it.
    static asio::io_context& main = mainContext();
    static asio::thread_pool pool(2);
    static const bool exitRegistered = (endRuntimeWorkAtExit(), true);
    (void)main;
    (void)exitRegistered;
    return pool.get_executor();
}

TaskExecutor mainTaskExecutor() {
    return mainExecutor();
}

bool runsOnMain(const TaskExecutor& executor) {
    return executor == mainTaskExecutor();
}

}  // namespace platform::concurrency
