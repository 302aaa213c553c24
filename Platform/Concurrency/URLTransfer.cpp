#include "Platform/Concurrency/URLTransfer.hpp"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>
#include <variant>

#include "Platform/Concurrency/Task.hpp"

namespace platform::concurrency {

using foundation::Data;
using foundation::DataTaskOutcome;
using foundation::HTTPURLResponse;
using foundation::URLError;
using foundation::URLRequest;
using foundation::URLSession;

asio::awaitable<std::pair<Data, HTTPURLResponse>> awaitData(URLSession& session,
                                                            URLRequest request) {
    // A task cancelled before this point sends nothing: also one whose
    // cancel() has returned while its current step ran, before its signal.
    co_await checkCancellation();
    // A named initiation: g++ 12 destroys a temporary one twice.
    auto initiation = [&session](auto handler, URLRequest request) {
        using Handler = decltype(handler);
        // Tracked, so that the task's loop knows a result is still to come.
        auto home = asio::prefer(asio::get_associated_executor(handler),
                                 asio::execution::outstanding_work.tracked);
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto waiting = std::make_shared<Handler>(std::move(handler));
        const auto transfer = session.dataTask(
            request, [waiting, home, slot](DataTaskOutcome outcome) mutable {
                asio::post(home, [waiting, outcome = std::move(outcome), slot]() mutable {
                    // Back on the task's executor, where its slot belongs.
                    if (slot.is_connected()) slot.clear();
                    std::move (*waiting)(std::move(outcome));
                });
            });
        if (slot.is_connected()) {
            slot.assign([transfer](asio::cancellation_type) { transfer.cancel(); });
        }
        // A cancel() that returned since the check above finds the transfer
        // not started yet, most likely: it never starts.
        const auto cancelled = detail::taskCancelledFlag(home);
        if (cancelled && cancelled->isCancelled()) transfer.cancel();
    };
    DataTaskOutcome outcome =
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(DataTaskOutcome)>(
            initiation, asio::use_awaitable, std::move(request));
    co_await checkCancellation();
    if (auto* error = std::get_if<URLError>(&outcome)) throw *error;
    co_return std::move(std::get<std::pair<Data, HTTPURLResponse>>(outcome));
}

}  // namespace platform::concurrency
