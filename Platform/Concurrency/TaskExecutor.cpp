#include "Platform/Concurrency/TaskExecutor.hpp"

#include <asio/thread_pool.hpp>

#include "Platform/Concurrency/Exit.hpp"
#include "Platform/Concurrency/MainQueue.hpp"

namespace platform::concurrency {

TaskExecutor sharedTaskExecutor() {
    // Never destroyed, nor its threads joined: a task that ignores its
    // cancellation at exit runs on until the process has ended (Exit.hpp).
    static asio::thread_pool* const pool = [] {
        requireExitStep();
        return new asio::thread_pool(2);
    }();
    return pool->get_executor();
}

TaskExecutor mainTaskExecutor() {
    return mainExecutor();
}

bool runsOnMain(const TaskExecutor& executor) {
    return executor == mainTaskExecutor();
}

}  // namespace platform::concurrency
