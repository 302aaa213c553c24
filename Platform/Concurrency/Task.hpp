#pragma once

// Tasks: C++20 coroutines (asio::awaitable), each with its own cancellation
// slot, spawned on a task executor (TaskExecutor.hpp): a strand of the shared
// pool in the running extension, so that a body never blocks the main thread,
// or the main executor where a test wants to step the task itself.
//
// A task learns of its cancellation only through the runtime's suspension
// points: a clock sleep wakes at once and throws CancellationError, an awaited
// URL transfer stops at once (or never starts) and throws it, a blocking call
// on the background pool that has not started never starts, one that is
// running is told and throws it when it comes back, checkCancellation()
// throws it. Nothing else is interrupted, so a task always gets to clean up.
//
// A g++ 12 fault to keep clear of: a temporary of aggregate or closure type
// (an action case struct, a lambda with captures) created in a full expression
// that also contains co_await is destroyed twice. Await into a local first and
// build the value after, and name a capturing lambda before the awaited call:
//
//   auto tags = co_await client.fetchTags(query);   // not send(_tagsLoaded{q, co_await ...})
//   send(_tagsLoaded{query, std::move(tags)});
//   auto read = [path] { return readFile(path); };  // not co_await runBlocking([path] {...})
//   auto data = co_await runBlocking(read);
//
// runBlocking() and withTimeoutContinuation() refuse such a temporary at
// compile time.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/query.hpp>
#include <asio/require.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Concurrency/TaskExecutor.hpp"
#include "Platform/Foundation/Cancellation.hpp"
#include "Platform/Foundation/Error.hpp"

namespace platform::concurrency {

// True when `error` is the end of a cancelled wait (ours or Asio's).
bool isCancellation(const std::exception_ptr& error);

// Whether the calling task has been cancelled: its cancel() has returned, or
// its signal has come.
asio::awaitable<bool> isCancelled();

// Throws CancellationError when the calling task has been cancelled.
asio::awaitable<void> checkCancellation();

class Task;

namespace detail {

// Whether a function object may be handed to an awaited call as it is: a named
// one (copied) or one with nothing to destroy. See the g++ 12 note above.
template <class F>
inline constexpr bool kPassableToAwaitedCall =
    std::is_lvalue_reference_v<F> || std::is_trivially_destructible_v<std::remove_cvref_t<F>>;

struct TaskState;

// A task's own executor: where its steps run (a strand of the pool, or the
// main executor), marked with the task's cancelled flag. Task::cancel() sets
// the flag at once, but its signal reaches the task only after the step that
// runs meanwhile; what the task awaits next reads the flag through its
// executor, so that a transfer or blocking work asked for after cancel() has
// returned never starts, and what it awaits meanwhile (blocking work, a
// timeout continuation) registers on the flag to learn of the cancel at once.
// Every copy of the executor owns the flag with the task, so that whatever
// runs on it (a child started on the task's executor that outlives the task)
// reads live memory.
class TaskBoundExecutor {
  public:
    using Flag = std::shared_ptr<foundation::CancellationFlag>;

    TaskBoundExecutor(asio::any_io_executor inner, Flag cancelled) noexcept
        : inner_(std::move(inner)), cancelled_(std::move(cancelled)) {}

    const Flag& cancelledFlag() const noexcept { return cancelled_; }

    template <class Function>
    void execute(Function&& function) const {
        inner_.execute(std::forward<Function>(function));
    }

    template <class Property>
        requires asio::can_query<const asio::any_io_executor&, const Property&>::value
    decltype(auto) query(const Property& property) const {
        return asio::query(inner_, property);
    }

    template <class Property>
        requires asio::can_require<const asio::any_io_executor&, const Property&>::value
    TaskBoundExecutor require(const Property& property) const {
        return TaskBoundExecutor(asio::require(inner_, property), cancelled_);
    }

    template <class Property>
        requires asio::can_prefer<const asio::any_io_executor&, const Property&>::value
    TaskBoundExecutor prefer(const Property& property) const {
        return TaskBoundExecutor(asio::prefer(inner_, property), cancelled_);
    }

    friend bool operator==(const TaskBoundExecutor& a, const TaskBoundExecutor& b) noexcept {
        return a.cancelled_ == b.cancelled_ && a.inner_ == b.inner_;
    }
    friend bool operator!=(const TaskBoundExecutor& a, const TaskBoundExecutor& b) noexcept {
        return !(a == b);
    }

  private:
    asio::any_io_executor inner_;
    Flag cancelled_;
};

// The cancelled flag of the task whose executor `executor` is; null for any
// other executor.
std::shared_ptr<foundation::CancellationFlag> taskCancelledFlag(const TaskExecutor& executor);

// Tasks running on an executor other than the main one, for the exit (Exit.hpp).
void trackPoolTask(const std::shared_ptr<TaskState>& state);
void cancelPoolTasks();
void waitForPoolTasks(std::chrono::steady_clock::time_point deadline);

struct TaskState {
    // The task's own executor (a TaskBoundExecutor): the main executor, or a
    // strand that keeps its steps (and the cancellation signal) one at a time.
    TaskExecutor executor;
    bool onMain = false;
    asio::cancellation_signal signal;
    // Set by cancel(), which runs what registered on it before it returns.
    std::shared_ptr<foundation::CancellationFlag> cancelled =
        std::make_shared<foundation::CancellationFlag>();
    std::atomic<bool> finished{false};
    // Touched on the task's executor only.
    bool signalled = false;
    std::function<void(const Task&, std::exception_ptr)> onFinish;

    // On the task's executor: wakes what the cancelled task waits for.
    void emitCancellation();
};

}  // namespace detail

// A handle to a spawned task. Copies refer to the same task.
class Task {
  public:
    Task() = default;

    // Starts `body()` (a function returning asio::awaitable<void>) on
    // `executor`, after the handler that spawns it has returned, so that tasks
    // spawned one after another on the main executor start in that order.
    // `onFinish` runs on the main thread when the body has ended, with the task
    // and the error the body threw (if any).
    template <class Body>
    static Task spawn(TaskExecutor executor, Body body,
                      std::function<void(const Task&, std::exception_ptr)> onFinish = {}) {
        Task task = prepare(std::move(executor), std::move(onFinish));
        task.start(std::move(body));
        return task;
    }

    // The two halves of spawn(), for a caller that hands the task's handle to
    // its body (or records it) before the body can run on another thread.
    static Task prepare(TaskExecutor executor,
                        std::function<void(const Task&, std::exception_ptr)> onFinish = {});

    // Starts the body of a prepared task; once only.
    template <class Body>
    void start(Body body) const {
        auto state = state_;
        if (!state->onMain) detail::trackPoolTask(state);
        asio::co_spawn(
            state->executor,
            // The function object lives in the spawned coroutine's frame, so the
            // captures outlive every suspension of `body`.
            [state, body = std::move(body)]() mutable -> asio::awaitable<void> {
                co_await asio::this_coro::throw_if_cancelled(false);
                co_await asio::post(asio::use_awaitable);
                if (state->cancelled->isCancelled()) {
                    co_return;
                }
                co_await body();
            },
            asio::bind_cancellation_slot(state->signal.slot(), [state](std::exception_ptr error) {
                finish(state, std::move(error));
            }));
    }

    // The same on the main executor.
    template <class Body>
    static Task spawn(Body body,
                      std::function<void(const Task&, std::exception_ptr)> onFinish = {}) {
        return spawn(mainTaskExecutor(), std::move(body), std::move(onFinish));
    }

    // Cancels the task: a pending sleep wakes at once, and once this has
    // returned no transfer or blocking work of the task starts, blocking work
    // already running sees itself cancelled, and a timeout continuation the
    // task awaits has ended. Any thread; the wake-up of the task's other
    // waits happens on the task's executor.
    void cancel() const;

    bool isCancelled() const { return state_ && state_->cancelled->isCancelled(); }
    bool isFinished() const { return state_ && state_->finished.load(); }
    bool isValid() const { return state_ != nullptr; }

    friend bool operator==(const Task& a, const Task& b) { return a.state_ == b.state_; }

  private:
    explicit Task(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}

    static void finish(const std::shared_ptr<detail::TaskState>& state, std::exception_ptr error);
    static void cancelState(const std::shared_ptr<detail::TaskState>& state);
    friend void detail::cancelPoolTasks();

    std::shared_ptr<detail::TaskState> state_;
};

}  // namespace platform::concurrency
