#pragma once

// A URL transfer awaited by a task. The transfer runs on the URL session's
// transfer loop, and the task holds no thread while it waits: it resumes on
// its own executor with the answer.

#include <asio/awaitable.hpp>

#include <utility>

#include "Platform/Foundation/Data.hpp"
#include "Platform/Foundation/URLRequest.hpp"
#include "Platform/Foundation/URLSession.hpp"

namespace platform::concurrency {

// Sends the request on `session` and gives the body and the answer, whatever
// its status; a failed transfer throws its URLError. When the calling task is
// cancelled, before or during the transfer, the transfer never starts or
// stops at once, and CancellationError is thrown.
asio::awaitable<std::pair<foundation::Data, foundation::HTTPURLResponse>> awaitData(
    foundation::URLSession& session, foundation::URLRequest request);

}  // namespace platform::concurrency
