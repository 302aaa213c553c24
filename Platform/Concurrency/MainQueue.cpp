#include "Platform/Concurrency/MainQueue.hpp"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>

#include <asio/executor_work_guard.hpp>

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

namespace detail {

namespace {

struct Hops {
    std::mutex mutex;
    bool abandoned = false;
    std::set<std::shared_ptr<PendingHop>> waiting;
};

Hops& hops() {
    // Never destroyed: pool threads may still hop while the process exits.
    static Hops* const all = new Hops();
    return *all;
}

void forget(PendingHop* hop) {
    auto& all = hops();
    std::lock_guard lock(all.mutex);
    for (auto it = all.waiting.begin(); it != all.waiting.end(); ++it) {
        if (it->get() == hop) {
            all.waiting.erase(it);
            return;
        }
    }
}

}  // namespace

void PendingHop::run() {
    if (!claimed_.exchange(true)) perform();
    forget(this);
}

void PendingHop::abandon() {
    if (!claimed_.exchange(true)) fail();
}

bool queueHop(const std::shared_ptr<PendingHop>& hop) {
    auto& all = hops();
    {
        std::lock_guard lock(all.mutex);
        if (all.abandoned) return false;
        all.waiting.insert(hop);
    }
    postToMain([hop] { hop->run(); });
    return true;
}

}  // namespace detail

void abandonMainLoop() {
    auto& all = detail::hops();
    std::set<std::shared_ptr<detail::PendingHop>> waiting;
    {
        std::lock_guard lock(all.mutex);
        all.abandoned = true;
        waiting.swap(all.waiting);
    }
    for (const auto& hop : waiting) hop->abandon();
}

bool mainLoopAbandoned() {
    auto& all = detail::hops();
    std::lock_guard lock(all.mutex);
    return all.abandoned;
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
