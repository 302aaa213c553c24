#include "Platform/Concurrency/TestClock.hpp"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/Concurrency/IssueReporting.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Concurrency/Task.hpp"

namespace platform::concurrency {
namespace detail {

class TestClockCore final : public Clock::Implementation,
                            public std::enable_shared_from_this<TestClockCore> {
  public:
    struct Sleep {
        Clock::Instant deadline{};
        std::uint64_t order = 0;
        // Resumes the sleeping task (true: cancelled). Taken under the
        // clock's lock, so that it is called once: an advance on the test
        // thread and a cancellation on the task's thread may both try.
        std::function<void(bool)> wake;
    };

    explicit TestClockCore(Clock::Instant start) : now_(start) {}

    Clock::Instant now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }

    asio::awaitable<void> sleepUntil(Clock::Instant deadline) override {
        // A named initiation: g++ 12 destroys a temporary one twice.
        auto initiation = [self = shared_from_this(), deadline](auto handler) {
            self->start(std::move(handler), deadline);
        };
        const bool cancelled =
            co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(bool)>(
                initiation, asio::use_awaitable);
        if (cancelled) {
            throw CancellationError();
        }
    }

    template <class Handler>
    void start(Handler handler, Clock::Instant deadline) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto executor = asio::get_associated_executor(handler, mainExecutor());
        auto shared = std::make_shared<Handler>(std::move(handler));
        auto sleep = std::make_shared<Sleep>();
        sleep->deadline = deadline;
        sleep->wake = [shared, executor](bool cancelled) {
            asio::post(executor, [shared, cancelled]() mutable { std::move (*shared)(cancelled); });
        };
        bool due = false;
        {
            std::lock_guard lock(mutex_);
            sleep->order = nextOrder_++;
            due = deadline <= now_;
            if (!due) {
                sleeps_.push_back(sleep);
            }
        }
        if (due) {
            wake(sleep, false);
            return;
        }
        if (slot.is_connected()) {
            // A sleep still pending holds the clock (its task's frame does),
            // so a clock that is gone has no sleep left to wake.
            slot.assign([weak = weak_from_this(), sleep](asio::cancellation_type) {
                if (auto self = weak.lock()) self->cancel(sleep);
            });
        }
    }

    // Resumes the sleep, unless it has been resumed already.
    void wake(const std::shared_ptr<Sleep>& sleep, bool cancelled) {
        std::function<void(bool)> resume;
        {
            std::lock_guard lock(mutex_);
            resume = std::exchange(sleep->wake, nullptr);
        }
        if (resume) resume(cancelled);
    }

    // Takes the sleep off the clock and resumes it as cancelled, unless it
    // has been resumed already.
    void cancel(const std::shared_ptr<Sleep>& sleep) {
        std::function<void(bool)> resume;
        {
            std::lock_guard lock(mutex_);
            std::erase(sleeps_, sleep);
            resume = std::exchange(sleep->wake, nullptr);
        }
        if (resume) resume(true);
    }

    // Takes the earliest sleep due at `limit` and moves the time to its deadline.
    std::shared_ptr<Sleep> takeNextDue(Clock::Instant limit) {
        std::lock_guard lock(mutex_);
        auto next =
            std::min_element(sleeps_.begin(), sleeps_.end(), [](const auto& a, const auto& b) {
                return a->deadline != b->deadline ? a->deadline < b->deadline : a->order < b->order;
            });
        if (next == sleeps_.end() || (*next)->deadline > limit) {
            return nullptr;
        }
        auto sleep = *next;
        sleeps_.erase(next);
        now_ = std::max(now_, sleep->deadline);
        return sleep;
    }

    void moveTo(Clock::Instant instant) {
        std::lock_guard lock(mutex_);
        now_ = std::max(now_, instant);
    }

    std::optional<Clock::Instant> latestDeadline() const {
        std::lock_guard lock(mutex_);
        std::optional<Clock::Instant> latest;
        for (const auto& sleep : sleeps_) {
            if (!latest || sleep->deadline > *latest) {
                latest = sleep->deadline;
            }
        }
        return latest;
    }

    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return sleeps_.size();
    }

    std::vector<std::shared_ptr<Sleep>> takeAll() {
        std::lock_guard lock(mutex_);
        return std::exchange(sleeps_, {});
    }

  private:
    mutable std::mutex mutex_;
    Clock::Instant now_;
    std::uint64_t nextOrder_ = 0;
    std::vector<std::shared_ptr<Sleep>> sleeps_;
};

}  // namespace detail

namespace {

// Guards against a task that sleeps for zero time in a loop.
constexpr int kMaximumStepsPerAdvance = 100000;

}  // namespace

TestClock::TestClock(Clock::Instant start)
    : core_(std::make_shared<detail::TestClockCore>(start)) {}

TestClock::~TestClock() {
    // The sleeping tasks hold the clock; waking them breaks that cycle.
    for (const auto& sleep : core_->takeAll()) {
        core_->wake(sleep, true);
    }
}

Clock TestClock::clock() const {
    return Clock(core_);
}

Clock::Instant TestClock::now() const {
    return core_->now();
}

void TestClock::advance(Clock::Duration duration) {
    advanceTo(now() + duration);
}

void TestClock::advanceTo(Clock::Instant instant) {
    for (int step = 0; step < kMaximumStepsPerAdvance; ++step) {
        drainMain();
        auto sleep = core_->takeNextDue(instant);
        if (!sleep) {
            core_->moveTo(instant);
            drainMain();
            // A task woken by that last drain may have begun a sleep that is
            // already due.
            sleep = core_->takeNextDue(instant);
            if (!sleep) {
                return;
            }
        }
        core_->wake(sleep, false);
    }
    reportIssue("The test clock's advance did not settle: a task keeps sleeping for no time");
}

void TestClock::wakeDue(Clock::Duration duration) {
    const Clock::Instant instant = now() + duration;
    while (auto sleep = core_->takeNextDue(instant)) {
        core_->wake(sleep, false);
    }
    core_->moveTo(instant);
}

void TestClock::run() {
    for (int step = 0; step < kMaximumStepsPerAdvance; ++step) {
        drainMain();
        const auto latest = core_->latestDeadline();
        if (!latest) {
            return;
        }
        advanceTo(*latest);
    }
    reportIssue("The test clock's run did not settle: tasks keep sleeping");
}

std::size_t TestClock::pendingSleeps() const {
    return core_->pending();
}

}  // namespace platform::concurrency
