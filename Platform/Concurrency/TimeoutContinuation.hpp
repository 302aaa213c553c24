#pragma once

// A one-shot continuation bounded by a time-out, for callback interfaces that
// may answer late, twice or never (Safari's completion handlers).
//
//   auto title = co_await withTimeoutContinuation(
//       clock, std::chrono::seconds(1), std::optional<std::string>{},
//       [&](Resume<std::optional<std::string>> resume) { page.getTitle(resume); });
//
// The operation starts the work and hands `resume` to whatever answers, on any
// thread. A timer sleeps the time-out on `clock`, on the awaiting task's own
// executor (so it needs no main loop when the task runs on the pool), and then
// resumes with the time-out value. The first resume wins (a lock-guarded flag
// decides); every later one, a late answer included, does nothing. The
// winner ends the timer, and the awaiting task resumes on its own executor
// once the timer has ended.
//
// The task's cancellation ends the wait at once, as a clock sleep's does: the
// awaiting task throws CancellationError, whatever answers later. Once the
// task's cancel() has returned, the continuation has ended; the task resumes
// when its executor runs it.

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Cancellation.hpp"

namespace platform::concurrency {

namespace detail {

template <class Value>
class OneShot {
  public:
    // `ended` runs once, on the thread of the call that won.
    explicit OneShot(std::function<void()> ended) : ended_(std::move(ended)) {}

    // True for the call that won.
    bool resume(Value value) { return finish(std::optional<Value>(std::move(value))); }
    bool cancel() { return finish(std::nullopt); }

    // What the winning call gave: none when the wait was cancelled. Once the
    // wait has ended.
    std::optional<Value> take() {
        std::lock_guard lock(mutex_);
        return std::move(value_);
    }

  private:
    bool finish(std::optional<Value> value) {
        std::function<void()> ended;
        {
            std::lock_guard lock(mutex_);
            if (resumed_) {
                return false;
            }
            resumed_ = true;
            value_ = std::move(value);
            ended = std::move(ended_);
            ended_ = nullptr;
        }
        ended();
        return true;
    }

    std::mutex mutex_;
    bool resumed_ = false;
    std::optional<Value> value_;
    std::function<void()> ended_;
};

template <class T>
using ContinuationValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

}  // namespace detail

// The resume function of a timeout continuation. Copyable; any thread.
template <class T>
class Resume {
  public:
    using Value = detail::ContinuationValue<T>;

    explicit Resume(std::shared_ptr<detail::OneShot<Value>> shot) : shot_(std::move(shot)) {}

    // Returns whether this call resumed the continuation.
    bool operator()(Value value) const requires(!std::is_void_v<T>) {
        return shot_->resume(std::move(value));
    }
    bool operator()() const requires std::is_void_v<T> { return shot_->resume(std::monostate{}); }

  private:
    std::shared_ptr<detail::OneShot<Value>> shot_;
};

namespace detail {

template <class Value>
asio::awaitable<void> fireTimeout(Clock clock, Clock::Duration timeout, Value timeoutValue,
                                  std::shared_ptr<OneShot<Value>> shot) {
    try {
        co_await clock.sleep(timeout);
    } catch (...) {
        // The wait has ended otherwise (the timer is cancelled then), or the
        // sleep failed: either way the wait ends.
    }
    shot->resume(std::move(timeoutValue));
}

template <class T, class Operation>
asio::awaitable<ContinuationValue<T>> awaitWithTimeout(Clock clock, Clock::Duration timeout,
                                                       ContinuationValue<T> timeoutValue,
                                                       Operation operation) {
    using Value = ContinuationValue<T>;
    // A named initiation: g++ 12 destroys a temporary one twice.
    auto initiation = [clock, timeout](auto handler, Operation operation, Value timeoutValue) {
        using Handler = decltype(handler);
        auto executor = asio::get_associated_executor(handler, mainExecutor());
        auto slot = asio::get_associated_cancellation_slot(handler);
        // Touched on the task's executor only. The task resumes once the
        // timer has ended, so that nothing of the wait outlives it (at exit,
        // the task's end is what the runtime waits for).
        struct Waiting {
            explicit Waiting(Handler h) : handler(std::move(h)) {}
            Handler handler;
            // Ends the timer; it outlives the timer's coroutine, whose
            // completion holds it.
            asio::cancellation_signal timer;
            // The wake-up on the task's flag, which ends with the wait.
            foundation::CancellationFlag::Registration followsTask;
        };
        auto waiting = std::make_shared<Waiting>(std::move(handler));
        // The winning call ends the timer (the time-out's own call finds it
        // ending already).
        auto shot = std::make_shared<OneShot<Value>>([waiting, executor] {
            asio::post(executor,
                       [waiting] { waiting->timer.emit(asio::cancellation_type::terminal); });
        });
        // The task's cancel ends the wait: through the task's own flag at
        // once, on the cancelling thread, or through the slot for an awaiting
        // coroutine that is no task.
        if (slot.is_connected()) {
            slot.assign([shot](asio::cancellation_type) { shot->cancel(); });
        }
        waiting->followsTask = foundation::CancellationFlag::onCancel(taskCancelledFlag(executor),
                                                                      [shot] { shot->cancel(); });
        operation(Resume<T>(shot));
        auto timerEnded = [waiting, shot, slot](std::exception_ptr) mutable {
            if (slot.is_connected()) slot.clear();
            waiting->followsTask = {};
            std::move(waiting->handler)(shot->take());
        };
        asio::co_spawn(executor, fireTimeout<Value>(clock, timeout, std::move(timeoutValue), shot),
                       asio::bind_cancellation_slot(waiting->timer.slot(), std::move(timerEnded)));
    };
    std::optional<Value> value =
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::optional<Value>)>(
            initiation, asio::use_awaitable, std::move(operation), std::move(timeoutValue));
    if (!value) throw CancellationError();
    // A time-out that came as the task was being cancelled.
    co_await checkCancellation();
    co_return std::move(*value);
}

inline asio::awaitable<void> voidContinuation(asio::awaitable<std::monostate> waiting) {
    co_await std::move(waiting);
}

}  // namespace detail

template <class T, class Operation>
asio::awaitable<T> withTimeoutContinuation(Clock clock, Clock::Duration timeout, T timeoutValue,
                                           Operation&& operation) {
    static_assert(std::is_invocable_v<std::decay_t<Operation>&, Resume<T>>,
                  "the operation takes the resume function");
    static_assert(detail::kPassableToAwaitedCall<Operation>,
                  "name the operation in a variable first: g++ 12 destroys a capturing lambda "
                  "created inside an awaiting expression twice");
    return detail::awaitWithTimeout<T>(std::move(clock), timeout, std::move(timeoutValue),
                                       std::decay_t<Operation>(std::forward<Operation>(operation)));
}

template <class Operation>
asio::awaitable<void> withTimeoutContinuation(Clock clock, Clock::Duration timeout,
                                              Operation&& operation) {
    static_assert(std::is_invocable_v<std::decay_t<Operation>&, Resume<void>>,
                  "the operation takes the resume function");
    static_assert(detail::kPassableToAwaitedCall<Operation>,
                  "name the operation in a variable first: g++ 12 destroys a capturing lambda "
                  "created inside an awaiting expression twice");
    return detail::voidContinuation(detail::awaitWithTimeout<void>(
        std::move(clock), timeout, std::monostate{},
        std::decay_t<Operation>(std::forward<Operation>(operation))));
}

}  // namespace platform::concurrency
