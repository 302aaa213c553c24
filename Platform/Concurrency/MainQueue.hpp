#pragma once

// The main thread's run loop. The store, its state and the views live on the
// main thread only; every other thread reaches them by posting work here.
//
// The main thread is the process's initial thread. The running extension
// drives the loop from there; a test drives it itself (it is the main thread
// too): drainMain() runs what is ready, runMainUntil() waits for work that
// other threads post (a task that finishes on the pool), bounded. Once
// `main` has returned nobody runs the loop: at exit it is abandoned
// (abandonMainLoop()), so that no thread waits on it.

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include "Platform/Concurrency/CancellationError.hpp"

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

namespace detail {

// A hop waiting for the main loop. Whoever claims it first decides it: the
// main loop running it, or the exit abandoning it.
class PendingHop {
  public:
    virtual ~PendingHop() = default;
    // Runs the work, unless the hop was abandoned. Main thread.
    void run();
    // Fails the waiting caller with CancellationError, unless the hop ran.
    void abandon();

  protected:
    virtual void perform() = 0;
    virtual void fail() = 0;

  private:
    std::atomic<bool> claimed_{false};
};

template <class Result, class Work>
class Hop final : public PendingHop {
  public:
    explicit Hop(Work work) : work_(std::move(work)) {}
    std::future<Result> future() { return promise_.get_future(); }

  private:
    void perform() override {
        try {
            if constexpr (std::is_void_v<Result>) {
                std::invoke(work_);
                promise_.set_value();
            } else {
                promise_.set_value(std::invoke(work_));
            }
        } catch (...) {
            promise_.set_exception(std::current_exception());
        }
    }
    void fail() override { promise_.set_exception(std::make_exception_ptr(CancellationError())); }

    Work work_;
    std::promise<Result> promise_;
};

// Queues the hop on the main loop; false once the main loop has stopped for
// good (at exit), when nothing may wait for it any more.
bool queueHop(const std::shared_ptr<PendingHop>& hop);

}  // namespace detail

// The synchronous hop: runs `work` on the main thread and returns its result
// (or rethrows its exception). On the main thread it runs inline; from another
// thread it waits until the main loop has run it. Once the main loop has
// stopped for good (at exit), a hop waiting for it, or one made afterwards,
// throws CancellationError instead of waiting for ever.
template <class F>
std::invoke_result_t<std::decay_t<F>&> runOnMain(F&& work) {
    using Result = std::invoke_result_t<std::decay_t<F>&>;
    if (isMainThread()) {
        return std::invoke(work);
    }
    auto hop = std::make_shared<detail::Hop<Result, std::decay_t<F>>>(std::forward<F>(work));
    auto future = hop->future();
    if (!detail::queueHop(hop)) throw CancellationError();
    return future.get();
}

// Stops the main loop for good, as at exit: every hop still waiting for it
// fails with CancellationError, and so does every later one. Idempotent.
void abandonMainLoop();

// Runs every ready handler on the main loop, also those that they queue, and
// returns how many ran. Main thread only.
std::size_t drainMain();

// Runs the main loop until `done` holds or `bound` of real time has passed,
// waiting for work that other threads post meanwhile. Returns `done()`.
// Main thread only.
bool runMainUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds bound = std::chrono::seconds(5));

}  // namespace platform::concurrency
