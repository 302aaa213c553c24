#include "Platform/Concurrency/Clock.hpp"

#include <asio/error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/system_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "Platform/Concurrency/IssueReporting.hpp"
#include "Platform/Concurrency/Task.hpp"

namespace platform::concurrency {

asio::awaitable<void> Clock::sleepUntil(std::shared_ptr<Implementation> implementation,
                                        Instant deadline) {
    co_await checkCancellation();
    co_await implementation->sleepUntil(deadline);
}

namespace {

class ContinuousClock final : public Clock::Implementation {
  public:
    Clock::Instant now() const override {
        return std::chrono::duration_cast<Clock::Duration>(std::chrono::steady_clock::now() -
                                                           origin_);
    }

    asio::awaitable<void> sleepUntil(Clock::Instant deadline) override {
        asio::steady_timer timer(co_await asio::this_coro::executor, origin_ + deadline);
        try {
            co_await timer.async_wait(asio::use_awaitable);
        } catch (const asio::system_error& e) {
            if (e.code() == asio::error::operation_aborted) {
                throw CancellationError();
            }
            throw;
        }
    }

  private:
    std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
};

class UnimplementedClock final : public Clock::Implementation {
  public:
    Clock::Instant now() const override { return Clock::Instant::zero(); }

    asio::awaitable<void> sleepUntil(Clock::Instant) override {
        reportIssue(
            "A task slept on the continuous clock in a test that did not override it; "
            "give the test a test clock");
        throw CancellationError();
        co_return;
    }
};

}  // namespace

Clock continuousClock() {
    // Never destroyed: a task may read it while the process ends.
    static const Clock* const clock = new Clock(std::make_shared<ContinuousClock>());
    return *clock;
}

Clock unimplementedClock() {
    return Clock(std::make_shared<UnimplementedClock>());
}

}  // namespace platform::concurrency
