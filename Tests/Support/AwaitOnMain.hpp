#pragma once

// Runs a client operation to its end from a test: the awaitable becomes a
// task on the main loop, which the test (the main thread) drives until the
// task has finished. Blocking work that the operation hands to the pool is
// waited for, bounded by real time.

#include <asio/awaitable.hpp>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Concurrency/Task.hpp"

namespace zavro::testing {

// The operation's result, or its error rethrown. Throws std::runtime_error
// when the task has not finished within `bound`.
template <class T>
T awaitOnMain(asio::awaitable<T> operation,
              std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    std::optional<T> result;
    std::exception_ptr error;
    bool finished = false;
    platform::concurrency::Task::spawn(
        [operation = std::move(operation), &result]() mutable -> asio::awaitable<void> {
            T value = co_await std::move(operation);
            result.emplace(std::move(value));
        },
        [&](const platform::concurrency::Task&, std::exception_ptr thrown) {
            error = std::move(thrown);
            finished = true;
        });
    if (!platform::concurrency::runMainUntil([&] { return finished; }, bound)) {
        throw std::runtime_error("the operation did not finish in time");
    }
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

}  // namespace zavro::testing
