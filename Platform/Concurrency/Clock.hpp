#pragma once

// Clocks as values. Features never read the time or sleep directly: they hold
// a clock (a dependency), which is the continuous clock in the running
// extension and a test clock in tests, where time moves only when the test
// advances it.

#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <utility>

namespace platform::concurrency {

class Clock {
  public:
    using Duration = std::chrono::nanoseconds;
    // A point in the clock's time: the time since the clock's own origin.
    using Instant = Duration;

    class Implementation {
      public:
        virtual ~Implementation() = default;
        virtual Instant now() const = 0;
        // Suspends the calling task until `deadline`. Throws CancellationError
        // at once when the task is (or gets) cancelled.
        virtual asio::awaitable<void> sleepUntil(Instant deadline) = 0;
    };

    explicit Clock(std::shared_ptr<Implementation> implementation)
        : implementation_(std::move(implementation)) {}

    Instant now() const { return implementation_->now(); }

    // Waits `duration` (no tolerance); a cancelled task wakes at once and the
    // wait throws CancellationError.
    asio::awaitable<void> sleep(Duration duration) const {
        return sleepUntil(implementation_, now() + duration);
    }
    asio::awaitable<void> sleepUntil(Instant deadline) const {
        return sleepUntil(implementation_, deadline);
    }

    const std::shared_ptr<Implementation>& implementation() const { return implementation_; }

    friend bool operator==(const Clock& a, const Clock& b) {
        return a.implementation_ == b.implementation_;
    }

  private:
    // A coroutine of its own so that the frame keeps the implementation alive
    // even when the Clock value it was called on is gone.
    static asio::awaitable<void> sleepUntil(std::shared_ptr<Implementation> implementation,
                                            Instant deadline);

    std::shared_ptr<Implementation> implementation_;
};

// The live clock: monotonic, keeps counting while the process runs.
Clock continuousClock();

// A clock for tests that forgot to choose one: a sleep on it reports an issue
// and ends as cancelled.
Clock unimplementedClock();

}  // namespace platform::concurrency
