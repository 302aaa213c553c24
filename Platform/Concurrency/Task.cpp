#include "Platform/Concurrency/Task.hpp"

#include "Platform/Concurrency/LiveSet.hpp"

#include <asio/error.hpp>
#include <asio/strand.hpp>
#include <asio/system_error.hpp>

#include <typeinfo>


namespace platform::concurrency {

bool isCancellation(const std::exception_ptr& error) {
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (const asio::system_error& e) {
        return e.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

asio::awaitable<bool> isCancelled() {
    const TaskExecutor executor = co_await asio::this_coro::executor;
    const auto cancelled = detail::taskCancelledFlag(executor);
    if (cancelled && cancelled->isCancelled()) co_return true;
    asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

asio::awaitable<void> checkCancellation() {
    // Not awaited inside the condition: g++ 12 miscompiles co_await there.
    const bool cancelled = co_await isCancelled();
    if (cancelled) {
        throw CancellationError();
    }
}

namespace detail {

std::shared_ptr<foundation::CancellationFlag> taskCancelledFlag(const TaskExecutor& executor) {
    if (!executor || executor.target_type() != typeid(TaskBoundExecutor)) return nullptr;
    return executor.target<TaskBoundExecutor>()->cancelledFlag();
}

void trackPoolTask(const std::shared_ptr<TaskState>& state) {
    liveSet<TaskState>().add(state);
}

void cancelPoolTasks() {
    for (const auto& state : liveSet<TaskState>().alive()) Task::cancelState(state);
}

void waitForPoolTasks(std::chrono::steady_clock::time_point deadline) {
    liveSet<TaskState>().waitUntilEmpty(deadline);
}

void TaskState::emitCancellation() {
    if (finished.load() || signalled) {
        return;
    }
    signalled = true;
    signal.emit(asio::cancellation_type::terminal);
}

}  // namespace detail

Task Task::prepare(TaskExecutor executor,
                   std::function<void(const Task&, std::exception_ptr)> onFinish) {
    auto state = std::make_shared<detail::TaskState>();
    state->onMain = runsOnMain(executor);
    TaskExecutor steps = state->onMain ? std::move(executor) : asio::make_strand(executor);
    state->executor = detail::TaskBoundExecutor(std::move(steps), state->cancelled);
    state->onFinish = std::move(onFinish);
    return Task(std::move(state));
}

void Task::finish(const std::shared_ptr<detail::TaskState>& state, std::exception_ptr error) {
    state->finished.store(true);
    if (!state->onMain) detail::liveSet<detail::TaskState>().remove(state.get());
    auto callback = std::exchange(state->onFinish, nullptr);
    if (!callback) {
        return;
    }
    if (isMainThread()) {
        callback(Task(state), std::move(error));
        return;
    }
    postToMain([state, callback = std::move(callback), error = std::move(error)]() mutable {
        callback(Task(state), std::move(error));
    });
}

void Task::cancel() const {
    if (state_) cancelState(state_);
}

void Task::cancelState(const std::shared_ptr<detail::TaskState>& state_) {
    // The flag is set at once, also for a task whose body has ended, so that
    // its sends still waiting in the main queue are dropped, and it tells
    // what registered on it (running blocking work, a timeout continuation)
    // before this returns; the signal belongs to the task's executor.
    state_->cancelled->cancel();
    if (state_->finished.load()) {
        return;
    }
    if (state_->onMain && isMainThread()) {
        state_->emitCancellation();
        return;
    }
    asio::post(state_->executor, [state = state_] { state->emitCancellation(); });
}

}  // namespace platform::concurrency
