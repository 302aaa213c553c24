#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Concurrency/TaskExecutor.hpp"
#include "Platform/Concurrency/TestClock.hpp"
#include "Platform/Concurrency/TimeoutContinuation.hpp"
#include "Tests/Platform/Concurrency/OffTheMainLoop.hpp"

namespace platform::concurrency {
namespace {

using namespace std::chrono_literals;
using Title = std::optional<std::string>;
using testing::waitWithoutTheMainLoop;

// Awaits a timeout continuation whose operation hands its resume function to
// `keep`, and records every time the awaiting task resumes.
struct Waiter {
    std::optional<Resume<Title>> resume;
    int resumptions = 0;
    Title result;

    void start(Clock clock) {
        Task::spawn([this, clock]() -> asio::awaitable<void> {
            result = co_await withTimeoutContinuation(
                clock, 1s, Title{}, [this](Resume<Title> r) { resume.emplace(r); });
            ++resumptions;
        });
        drainMain();
    }
};

TEST(TimeoutContinuation, TheAnswerWinsWhenItComesFirstAndTheTimerIsIgnored) {
    TestClock clock;
    Waiter waiter;
    waiter.start(clock.clock());
    ASSERT_TRUE(waiter.resume.has_value());

    EXPECT_TRUE((*waiter.resume)(Title("Page")));
    drainMain();
    EXPECT_EQ(waiter.resumptions, 1);
    EXPECT_EQ(waiter.result, Title("Page"));

    clock.advance(1s);  // the timer fires and its resume does nothing
    EXPECT_EQ(waiter.resumptions, 1);
    EXPECT_EQ(waiter.result, Title("Page"));
    EXPECT_EQ(clock.pendingSleeps(), 0u);
}

TEST(TimeoutContinuation, TheTimerWinsAfterTheTimeoutAndALateAnswerFromAnotherThreadIsIgnored) {
    TestClock clock;
    Waiter waiter;
    waiter.start(clock.clock());

    clock.advance(999ms);
    EXPECT_EQ(waiter.resumptions, 0);
    clock.advance(1ms);
    EXPECT_EQ(waiter.resumptions, 1);
    EXPECT_EQ(waiter.result, std::nullopt);

    bool lateWon = true;
    std::thread([&] { lateWon = (*waiter.resume)(Title("Late")); }).join();
    drainMain();
    EXPECT_FALSE(lateWon);
    EXPECT_EQ(waiter.resumptions, 1);
    EXPECT_EQ(waiter.result, std::nullopt);
}

TEST(TimeoutContinuation, AnAnswerGivenWhileStartingResumesWithoutWaiting) {
    TestClock clock;
    bool done = false;
    Task::spawn([&, c = clock.clock()]() -> asio::awaitable<void> {
        co_await withTimeoutContinuation(c, 1s, [](Resume<void> resume) {
            resume();
            resume();  // a second call does nothing
        });
        done = true;
    });
    drainMain();
    EXPECT_TRUE(done);
}

// The answer (twice, from a worker thread) and the timer (from the main thread)
// race in every round; the waiting task resumes exactly once each time.
TEST(TimeoutContinuation, ResumesExactlyOnceWhenAnswerAndTimerRace) {
    constexpr int kRounds = 300;
    TestClock clock;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> wins{0};
        std::atomic<bool> answered{false};
        int resumptions = 0;
        std::thread answerer;
        Task::spawn([&, c = clock.clock()]() -> asio::awaitable<void> {
            co_await withTimeoutContinuation(c, 1s, 0, [&](Resume<int> resume) {
                answerer = std::thread([&, resume] {
                    wins += resume(1) ? 1 : 0;
                    wins += resume(2) ? 1 : 0;
                    answered = true;
                });
            });
            ++resumptions;
        });
        drainMain();
        clock.advance(1s);  // the timer's resume, racing the worker's
        ASSERT_TRUE(runMainUntil([&] { return answered.load() && resumptions > 0; }));
        answerer.join();
        drainMain();
        ASSERT_EQ(resumptions, 1) << "round " << round;
        ASSERT_LE(wins.load(), 1) << "round " << round;
    }
}

// Nothing answers, and the task is cancelled: the wait ends at once, as
// cancelled, without its time-out, and its timer ends with it. On the pool
// the task resumes without the main loop (nobody runs it while the process
// exits).
TEST(TimeoutContinuation, EndsAtOnceWhenItsTaskIsCancelled) {
    struct Case {
        const char* name;
        TaskExecutor executor;
    };
    for (const Case& c : {Case{"main executor", mainTaskExecutor()},
                          Case{"shared executor", sharedTaskExecutor()}}) {
        TestClock clock;
        std::optional<Resume<Title>> resume;
        std::atomic<bool> waiting{false};
        std::atomic<bool> cancelled{false};
        std::atomic<bool> resumedWithValue{false};
        bool finished = false;
        Task task = Task::spawn(
            c.executor,
            [&, timer = clock.clock()]() -> asio::awaitable<void> {
                auto keep = [&](Resume<Title> r) {
                    resume.emplace(r);
                    waiting = true;
                };
                try {
                    (void)co_await withTimeoutContinuation(timer, 1s, Title{}, keep);
                    resumedWithValue = true;
                } catch (const CancellationError&) {
                    cancelled = true;
                }
            },
            [&](const Task&, std::exception_ptr) { finished = true; });
        ASSERT_TRUE(runMainUntil([&] { return waiting.load() && clock.pendingSleeps() == 1; }))
            << c.name;
        task.cancel();
        if (runsOnMain(c.executor)) {
            drainMain();
        } else {
            EXPECT_TRUE(waitWithoutTheMainLoop([&] { return cancelled.load(); }, 10'000ms))
                << c.name;
        }
        EXPECT_TRUE(cancelled.load()) << c.name;
        ASSERT_TRUE(runMainUntil([&] { return finished && clock.pendingSleeps() == 0; }))
            << c.name << ": the timer still sleeps";
        EXPECT_FALSE((*resume)(Title("Late"))) << c.name;
        drainMain();
        EXPECT_FALSE(resumedWithValue.load()) << c.name;
    }
}

// The timer of a task on the pool sleeps and fires there: a page that never
// answers ends the wait with the time-out value while nobody runs the main
// loop.
TEST(TimeoutContinuation, TheTimerOfATaskOnThePoolFiresWithoutTheMainLoop) {
    TestClock clock;
    std::atomic<bool> timedOut{false};
    Task::spawn(sharedTaskExecutor(), [&, timer = clock.clock()]() -> asio::awaitable<void> {
        auto never = [](Resume<Title>) {};
        const Title title = co_await withTimeoutContinuation(timer, 1s, Title("none"), never);
        timedOut = title == Title("none");
    });
    ASSERT_TRUE(waitWithoutTheMainLoop([&] { return clock.pendingSleeps() == 1; }, 10'000ms))
        << "the timer did not start without the main loop";
    clock.wakeDue(1s);
    EXPECT_TRUE(waitWithoutTheMainLoop([&] { return timedOut.load(); }, 10'000ms));
}

}  // namespace
}  // namespace platform::concurrency
