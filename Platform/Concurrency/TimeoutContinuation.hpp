#pragma once

// A one-shot continuation bounded by a time-out, for callback interfaces that
// may answer late, twice or never (Safari's completion handlers).
//
//   auto title = co_await withTimeoutContinuation(
//       clock, std::chrono::seconds(1), std::optional<std::string>{},
//       [&](Resume<std::optional<std::string>> resume) { page.getTitle(resume); });
//
// The operation starts the work and hands `resume` to whatever answers, on any
// thread. A timer task sleeps the time-out on `clock` and then resumes with the
// time-out value. The first resume wins (a lock-guarded flag decides); every
// later one, a late answer included, does nothing. The awaiting task resumes
// on its own executor. Nothing cancels the timer: when the answer wins, the
// timer sleeps on and its resume is ignored.

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <variant>

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Concurrency/Task.hpp"

namespace platform::concurrency {

namespace detail {

template <class Value>
class OneShot {
  public:
    explicit OneShot(std::function<void(Value)> deliver) : deliver_(std::move(deliver)) {}

    // True for the call that won.
    bool resume(Value value) {
        std::function<void(Value)> deliver;
        {
            std::lock_guard lock(mutex_);
            if (resumed_) {
                return false;
            }
            resumed_ = true;
            deliver = std::move(deliver_);
            deliver_ = nullptr;
        }
        deliver(std::move(value));
        return true;
    }

  private:
    std::mutex mutex_;
    bool resumed_ = false;
    std::function<void(Value)> deliver_;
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
        // A cancelled or failed sleep still ends the wait.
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
        auto executor = asio::get_associated_executor(handler, mainExecutor());
        auto waiting = std::make_shared<decltype(handler)>(std::move(handler));
        auto shot = std::make_shared<OneShot<Value>>([waiting, executor](Value value) {
            asio::post(executor, [waiting, value = std::move(value)]() mutable {
                std::move (*waiting)(std::move(value));
            });
        });
        operation(Resume<T>(shot));
        asio::co_spawn(mainExecutor(),
                       fireTimeout<Value>(clock, timeout, std::move(timeoutValue), shot),
                       asio::detached);
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Value)>(
        initiation, asio::use_awaitable, std::move(operation), std::move(timeoutValue));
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
