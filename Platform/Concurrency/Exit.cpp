#include "Platform/Concurrency/Exit.hpp"

#include <atomic>
#include <cstdlib>

#include "Platform/Concurrency/BackgroundPool.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/URLSession.hpp"

namespace platform::concurrency {

namespace {

std::atomic<bool>& ended() {
    static std::atomic<bool> flag{false};
    return flag;
}

}  // namespace

void endRuntimeWork() {
    if (ended().exchange(true)) return;
    abandonMainLoop();
    detail::cancelPoolTasks();
    detail::cancelBlockingWork();
    foundation::URLSession::stopTransfers();
    detail::waitForPoolTasks(kUnwindBound);
}

void endRuntimeWorkAtExit() {
    std::atexit(&endRuntimeWork);
}

}  // namespace platform::concurrency
