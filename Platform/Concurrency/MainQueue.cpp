#include "Platform/Concurrency/MainQueue.hpp"

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "Platform/Concurrency/IssueReporting.hpp"

namespace platform::concurrency {

asio::io_context& mainContext() {
    // One loop for the life of the process; it is destroyed at exit, after
    // everything that was created later (the background pool among them).
    static asio::io_context context(1);
    return context;
}

MainExecutor mainExecutor() {
    return mainContext().get_executor();
}

bool isMainThread() {
    thread_local const bool onMain = ::gettid() == ::getpid();
    return onMain;
}

namespace {

constexpr std::chrono::milliseconds kSlice{2};

// The main loop runs on the main thread only; a call from elsewhere runs
// nothing.
bool onMainThread(const char* what) {
    if (isMainThread()) {
        return true;
    }
    reportIssue(std::string(what) + " must be called on the main thread");
    return false;
}

}  // namespace

std::size_t drainMain() {
    if (!onMainThread("drainMain")) {
        return 0;
    }
    auto& context = mainContext();
    std::size_t total = 0;
    for (;;) {
        if (context.stopped()) {
            context.restart();
        }
        const std::size_t ran = context.poll();
        if (ran == 0) {
            return total;
        }
        total += ran;
    }
}

bool runMainUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    if (!onMainThread("runMainUntil")) {
        return done();
    }
    auto& context = mainContext();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        drainMain();
        if (done()) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return done();
        }
        if (context.stopped()) {
            context.restart();
        }
        // Waits for a handler that another thread posts, in short slices so
        // that a condition another thread changes without posting is seen
        // soon too; returns at once when the loop has no work at all.
        const auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now, kSlice);
        if (context.run_one_for(slice) == 0) {
            std::this_thread::yield();
        }
    }
}

}  // namespace platform::concurrency
