#pragma once

// The main thread's run loop. The store, its state and the views live on the
// main thread only; every other thread reaches them by posting work here.
//
// The main thread is the process's initial thread. The running extension
// drives the loop from there; a test drives it itself (it is the main thread
// too): drainMain() runs what is ready, runMainUntil() waits for work that
// other threads post (a blocking call that finishes on the pool), bounded.

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform::concurrency {

using MainExecutor = asio::io_context::executor_type;

asio::io_context& mainContext();
MainExecutor mainExecutor();

// True on the process's initial thread.
bool isMainThread();

// Queues `work` on the main thread; works run in the order they were posted.
template <class F>
void postToMain(F&& work) {
    asio::post(mainContext(), std::forward<F>(work));
}

// The synchronous hop: runs `work` on the main thread and returns its result
// (or rethrows its exception). On the main thread it runs inline; from another
// thread it waits until the main loop has run it.
template <class F>
std::invoke_result_t<std::decay_t<F>&> runOnMain(F&& work) {
    using Result = std::invoke_result_t<std::decay_t<F>&>;
    if (isMainThread()) {
        return std::invoke(work);
    }
    // Shared so that a loop torn down with the work still queued breaks the
    // promise instead of leaving the caller waiting forever.
    auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(work));
    auto future = task->get_future();
    postToMain([task] { (*task)(); });
    return future.get();
}

// Runs every ready handler on the main loop, also those that they queue, and
// returns how many ran. Main thread only.
std::size_t drainMain();

// Runs the main loop until `done` holds or `bound` of real time has passed,
// waiting for work that other threads post meanwhile. Returns `done()`.
// Main thread only.
bool runMainUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds bound = std::chrono::seconds(5));

}  // namespace platform::concurrency
