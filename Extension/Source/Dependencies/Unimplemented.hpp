#pragma once

// The operations of a client's test value. A test overrides the operations
// its feature calls; one that it forgot reports an issue that names the
// client and the operation (the test store turns it into a failure of the
// test) and then throws CancellationError, so that nothing runs on made-up
// data, as the test value of the clock does.
//
//   ZavroClient client = ZavroClient::test();      // every operation unimplemented
//   client.fetchLanguages = [](ZavroClient::Token) -> asio::awaitable<Codes> { co_return {"fr"}; };

#include <asio/awaitable.hpp>

#include <functional>
#include <string>

#include "Platform/Concurrency/IssueReporting.hpp"
#include "Platform/Concurrency/Task.hpp"

namespace zavro {

namespace detail {

inline asio::awaitable<void> reportUnimplemented(std::string name) {
    platform::concurrency::reportIssue("Unimplemented: " + name +
                                       " was called in a test that did not override it");
    throw platform::concurrency::CancellationError();
    co_return;
}

template <class Result>
asio::awaitable<Result> unimplementedCall(std::string name) {
    co_await reportUnimplemented(std::move(name));
    // Not reached: the report throws.
    throw platform::concurrency::CancellationError();
}

template <class Operation>
struct Unimplemented;

template <class Result, class... Arguments>
struct Unimplemented<std::function<asio::awaitable<Result>(Arguments...)>> {
    static std::function<asio::awaitable<Result>(Arguments...)> make(std::string name) {
        return [name = std::move(name)](Arguments...) { return unimplementedCall<Result>(name); };
    }
};

}  // namespace detail

// An operation of the type `Operation` that fails the test calling it;
// `name` is "Client.operation".
template <class Operation>
Operation unimplemented(std::string name) {
    return detail::Unimplemented<Operation>::make(std::move(name));
}

}  // namespace zavro
