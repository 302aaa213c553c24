#include "Platform/Concurrency/Task.hpp"

#include <asio/error.hpp>
#include <asio/system_error.hpp>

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

void TaskState::cancelOnMain() {
    if (finished.load() || cancelled.exchange(true)) {
        return;
    }
    signal.emit(asio::cancellation_type::terminal);
}

}  // namespace detail

void Task::finish(const std::shared_ptr<detail::TaskState>& state, std::exception_ptr error) {
    state->finished.store(true);
    if (auto callback = std::exchange(state->onFinish, nullptr)) {
        callback(Task(state), std::move(error));
    }
}

void Task::cancel() const {
    if (!state_ || state_->finished.load()) {
        return;
    }
    if (isMainThread()) {
        state_->cancelOnMain();
        return;
    }
    // The flag is set at once so that sends from the task stop now; the signal
    // belongs to the main thread.
    state_->cancelled.store(true);
    postToMain([state = state_] {
        if (!state->finished.load()) {
            state->signal.emit(asio::cancellation_type::terminal);
        }
    });
}

}  // namespace platform::concurrency
