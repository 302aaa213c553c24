#pragma once

// A clock that moves only when a test advances it. Sleeps on it are due at
// their deadline; advancing fires the due ones in deadline order (equal
// deadlines in the order the sleeps began), one at a time, and runs the main
// loop after each so that a woken task can start its next sleep, which fires
// in the same advance when it falls within it. A cancelled sleep wakes at once.

#include <memory>

#include "Platform/Concurrency/Clock.hpp"

namespace platform::concurrency {

namespace detail {

class TestClockCore;

}  // namespace detail

class TestClock {
  public:
    explicit TestClock(Clock::Instant start = Clock::Instant::zero());
    // Sleeps still pending end as cancelled.
    ~TestClock();
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    // The clock value to hand to features (the clock dependency).
    Clock clock() const;

    Clock::Instant now() const;

    // Main thread: moves the time forward by `duration`, firing every sleep
    // that falls due on the way.
    void advance(Clock::Duration duration);
    void advanceTo(Clock::Instant instant);

    // Moves the time forward by `duration` and queues the wake-ups of the
    // sleeps that fall due, without running the main loop: the test steps the
    // loop itself (mainContext().poll_one()) to look between two steps.
    void wakeDue(Clock::Duration duration);

    // Main thread: advances until no sleep is pending.
    void run();

    std::size_t pendingSleeps() const;

  private:
    std::shared_ptr<detail::TestClockCore> core_;
};

}  // namespace platform::concurrency
