#pragma once

// Runs a client operation as a task on the main loop, the way an effect does
// in a test store, and hands its outcome to the test.

#include <gtest/gtest.h>

#include <asio/awaitable.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Concurrency/Task.hpp"

namespace zavro::testing {

template <class T>
struct PendingOperation {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::optional<Value> value;
    std::exception_ptr error;
    bool finished = false;

    // The value, or the operation's error rethrown.
    Value get() const {
        if (error) std::rethrow_exception(error);
        return *value;
    }
};

// Starts `operation()` (a function returning asio::awaitable<T>) as a task;
// it runs once the main loop does.
template <class Operation>
auto startOperation(Operation operation) {
    using T = typename std::invoke_result_t<Operation&>::value_type;
    auto pending = std::make_shared<PendingOperation<T>>();
    platform::concurrency::Task::spawn([pending, operation]() -> asio::awaitable<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await operation();
                pending->value.emplace();
            } else {
                auto value = co_await operation();
                pending->value.emplace(std::move(value));
            }
        } catch (...) {
            pending->error = std::current_exception();
        }
        pending->finished = true;
    });
    return pending;
}

// Runs the main loop until the operation has finished (bounded in real time,
// for transfers, which finish on other threads); its value, or its error rethrown.
template <class Operation>
auto awaitOperation(Operation operation) {
    auto pending = startOperation(std::move(operation));
    const bool finished = platform::concurrency::runMainUntil([&] { return pending->finished; },
                                                              std::chrono::seconds(20));
    if (!finished) {
        ADD_FAILURE() << "the operation did not finish";
        throw std::runtime_error("unfinished operation");
    }
    return pending->get();
}

}  // namespace zavro::testing
