#include "Platform/Concurrency/MainQueue.hpp"

#include <unistd.h>

#include <algorithm>

#include <asio/executor_work_guard.hpp>

#include "Platform/Concurrency/IssueReporting.hpp"
#include "Platform/Concurrency/LiveSet.hpp"

namespace platform::concurrency {

asio::io_context& mainContext() {
    // One loop for the life of the process, never destroyed: the pools'
    // threads may still post to it, and what it holds (a task's frame, a
    // timer) may refer to them, while the process ends.
    static asio::io_context* const context = new asio::io_context(1);
    return *context;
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

namespace detail {

void PendingHop::run() {
    if (!claimed_.exchange(true)) perform();
    liveSet<PendingHop>().remove(this);
}

void PendingHop::abandon() {
    if (!claimed_.exchange(true)) fail();
}

bool queueHop(const std::shared_ptr<PendingHop>& hop) {
    // The queued handler keeps the hop alive until it runs.
    if (!liveSet<PendingHop>().add(hop)) return false;
    postToMain([hop] { hop->run(); });
    return true;
}

}  // namespace detail

void abandonMainLoop() {
    for (const auto& hop : detail::liveSet<detail::PendingHop>().alive(true)) hop->abandon();
}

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
    // Without outstanding work the loop would return at once from each slice,
    // and the wait would spin, taking a core from the threads it waits for.
    const auto keepWaiting = asio::make_work_guard(context);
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
        // Sleeps until another thread posts a handler, in short slices so
        // that a condition another thread changes without posting is seen
        // soon too.
        const auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now, kSlice);
        context.run_one_for(slice);
    }
}

}  // namespace platform::concurrency
