#include "Platform/Concurrency/Exit.hpp"

#include <atomic>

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

// Ends the runtime's work when the main thread exits, before the statics go.
struct EndsRuntimeWorkAtExit {
    EndsRuntimeWorkAtExit() = default;
    EndsRuntimeWorkAtExit(const EndsRuntimeWorkAtExit&) = delete;
    EndsRuntimeWorkAtExit& operator=(const EndsRuntimeWorkAtExit&) = delete;
    ~EndsRuntimeWorkAtExit() { endRuntimeWork(); }
};

bool armExitStep() {
    if (!isMainThread()) return false;
    thread_local EndsRuntimeWorkAtExit step;
    (void)step;
    return true;
}

// Made while the program starts, on the main thread, before `main` and
// before any of the runtime's objects.
[[maybe_unused]] const bool armedAtStart = armExitStep();

}  // namespace

void endRuntimeWork() {
    if (ended().exchange(true)) return;
    const auto deadline = std::chrono::steady_clock::now() + kUnwindBound;
    abandonMainLoop();
    detail::cancelPoolTasks();
    detail::cancelBlockingWork();
    foundation::URLSession::stopTransfers();
    detail::waitForPoolTasks(deadline);
    detail::waitForBlockingWork(deadline);
}

void requireExitStep() {
    (void)armedAtStart;
}

}  // namespace platform::concurrency
