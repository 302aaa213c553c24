#pragma once

// A small pool of threads for blocking work that is not a URL transfer (the
// captions and the subtitle file an import gathers, a file read); a transfer
// is awaited on the transfer loop instead (URLTransfer.hpp). A task awaits
// runBlocking(work): the work runs on the pool, and the task resumes on its
// own executor with the result or the error.

#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Cancellation.hpp"

namespace platform::concurrency {

asio::thread_pool& backgroundPool();

// How many blocking works are queued on the pool or running there, and how
// many URL transfers are under way: for a host that waits until the
// extension is quiet.
std::size_t blockingWorkInFlight();

namespace detail {

std::atomic<std::size_t>& blockingWorkCounter();

// The flags of the blocking work queued or running, so that the exit can
// cancel it (Exit.hpp). Registering fails once the runtime's work has ended.
bool trackBlockingWork(const std::shared_ptr<foundation::CancellationFlag>& flag);
void untrackBlockingWork(const foundation::CancellationFlag* flag);
void cancelBlockingWork();
void waitForBlockingWork(std::chrono::steady_clock::time_point deadline);

template <class Result>
struct BlockingOutcome {
    std::exception_ptr error;
    std::optional<Result> value;
};

template <>
struct BlockingOutcome<void> {
    std::exception_ptr error;
};

template <class Work, class Result = std::invoke_result_t<Work&>>
BlockingOutcome<Result> runCatching(Work& work) {
    BlockingOutcome<Result> outcome;
    try {
        if constexpr (std::is_void_v<Result>) {
            work();
        } else {
            outcome.value.emplace(work());
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

template <class Work>
asio::awaitable<std::invoke_result_t<Work&>> runBlockingOnPool(Work work) {
    using Result = std::invoke_result_t<Work&>;
    using Outcome = detail::BlockingOutcome<Result>;
    // A task cancelled before this point (also while it awaited something
    // that takes no cancellation, or while its current step ran, before its
    // signal came) never starts its work.
    co_await checkCancellation();
    // A named initiation: g++ 12 destroys a temporary one twice.
    auto initiation = [](auto handler, Work work) {
        // Tracked, so that the task's loop knows a result is still to come.
        auto home = asio::prefer(asio::get_associated_executor(handler),
                                 asio::execution::outstanding_work.tracked);
        // The task's cancellation reaches the work through this flag: work
        // that has not started never starts, running work may look at it
        // (foundation::currentCancellation()).
        auto flag = std::make_shared<foundation::CancellationFlag>();
        // At exit, work that has not started never starts.
        if (!trackBlockingWork(flag)) flag->cancel();
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            slot.assign([flag](asio::cancellation_type) { flag->cancel(); });
        }
        // The task's own flag, set by cancel() before it returns, sets the
        // work's at once: the task's signal may come only after the pool has
        // picked the work up, or while it runs.
        auto followsTask = foundation::CancellationFlag::onCancel(taskCancelledFlag(home),
                                                                  [flag] { flag->cancel(); });
        blockingWorkCounter().fetch_add(1);
        asio::post(backgroundPool(), [handler = std::move(handler), work = std::move(work),
                                      home = std::move(home), flag, slot,
                                      followsTask = std::move(followsTask)]() mutable {
            Outcome outcome;
            if (flag->isCancelled()) {
                outcome.error = std::make_exception_ptr(CancellationError());
            } else {
                foundation::CancellationScope scope(flag);
                outcome = detail::runCatching(work);
            }
            followsTask = {};
            untrackBlockingWork(flag.get());
            blockingWorkCounter().fetch_sub(1);
            asio::post(home, [handler = std::move(handler), outcome = std::move(outcome),
                              slot]() mutable {
                // Back on the task's executor, where its slot belongs.
                if (slot.is_connected()) slot.clear();
                std::move(handler)(std::move(outcome));
            });
        });
    };
    Outcome outcome = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Outcome)>(
        initiation, asio::use_awaitable, std::move(work));
    co_await checkCancellation();
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    if constexpr (!std::is_void_v<Result>) {
        co_return std::move(*outcome.value);
    }
}

}  // namespace detail

// Runs `work` on the background pool and resumes the calling task on its own
// executor. When the task is cancelled before the work starts (also while it
// awaited something else), the work never runs; when it is cancelled
// meanwhile, the work is told through foundation::currentCancellation() (a
// URL transfer it waits for stops at once, one it asks for once cancel() has
// returned never starts; other work may look at the flag, or runs to its
// end). Either way its result is discarded and CancellationError is thrown
// instead.
template <class Work>
asio::awaitable<std::invoke_result_t<std::decay_t<Work>&>> runBlocking(Work&& work) {
    static_assert(detail::kPassableToAwaitedCall<Work>,
                  "name the work in a variable first: g++ 12 destroys a capturing lambda "
                  "created inside an awaiting expression twice");
    return detail::runBlockingOnPool(std::decay_t<Work>(std::forward<Work>(work)));
}

}  // namespace platform::concurrency
