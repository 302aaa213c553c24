#include <gtest/gtest.h>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Concurrency/BackgroundPool.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/IssueReporting.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Concurrency/TaskExecutor.hpp"
#include "Platform/Concurrency/TestClock.hpp"
#include "Platform/Concurrency/URLTransfer.hpp"
#include "Platform/Foundation/Cancellation.hpp"
#include "Tests/Platform/Concurrency/OffTheMainLoop.hpp"
#include "Tests/Support/LoopbackServer.hpp"

namespace platform::concurrency {
namespace {

using namespace std::chrono_literals;
using testing::waitWithoutTheMainLoop;

// How a task ended, as seen from the test.
struct Ending {
    bool finished = false;
    bool cancelledWake = false;
    std::exception_ptr error;
};

Task sleeper(Clock clock, Clock::Duration duration, Ending& ending,
             std::vector<int>* order = nullptr, int tag = 0) {
    return Task::spawn(
        [=, &ending]() -> asio::awaitable<void> {
            try {
                co_await clock.sleep(duration);
                if (order) order->push_back(tag);
            } catch (const CancellationError&) {
                ending.cancelledWake = true;
            }
        },
        [&ending](const Task&, std::exception_ptr error) {
            ending.finished = true;
            ending.error = error;
        });
}

TEST(Task, StartsAfterTheSpawningCodeAndInSpawnOrder) {
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        Task::spawn([&order, i]() -> asio::awaitable<void> {
            order.push_back(i);
            co_return;
        });
    }
    EXPECT_TRUE(order.empty());
    drainMain();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(Task, CancelledBeforeItStartsNeverRunsItsBody) {
    bool ran = false;
    Ending ending;
    Task task = Task::spawn(
        [&]() -> asio::awaitable<void> {
            ran = true;
            co_return;
        },
        [&](const Task&, std::exception_ptr) { ending.finished = true; });
    task.cancel();
    drainMain();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(ending.finished);
    EXPECT_TRUE(task.isFinished());
}

TEST(TestClock, FiresDueSleepsInDeadlineOrderAndNothingEarly) {
    TestClock clock;
    std::vector<int> order;
    Ending a, b, c, d;
    sleeper(clock.clock(), 300ms, a, &order, 3);
    sleeper(clock.clock(), 100ms, b, &order, 1);
    sleeper(clock.clock(), 200ms, c, &order, 2);
    sleeper(clock.clock(), 100ms, d, &order, 11);  // same deadline as b, started later
    drainMain();
    EXPECT_EQ(clock.pendingSleeps(), 4u);

    clock.advance(99ms);
    EXPECT_TRUE(order.empty());
    clock.advance(1ms);
    EXPECT_EQ(order, (std::vector<int>{1, 11}));
    clock.advance(500ms);
    EXPECT_EQ(order, (std::vector<int>{1, 11, 2, 3}));
    EXPECT_EQ(clock.now(), Clock::Instant(600ms));
    EXPECT_TRUE(a.finished && b.finished && c.finished && d.finished);
}

TEST(TestClock, ASleepBegunDuringAnAdvanceFiresWithinItAtItsOwnTime) {
    TestClock clock;
    std::vector<Clock::Instant> wakes;
    Task::spawn([&, c = clock.clock()]() -> asio::awaitable<void> {
        for (int i = 0; i < 3; ++i) {
            co_await c.sleep(5s);
            wakes.push_back(c.now());
        }
    });
    drainMain();
    clock.advance(12s);
    EXPECT_EQ(wakes, (std::vector<Clock::Instant>{5s, 10s}));
    clock.advance(3s);
    EXPECT_EQ(wakes, (std::vector<Clock::Instant>{5s, 10s, 15s}));
}

TEST(TestClock, CancellationWakesAPendingSleepAtOnce) {
    TestClock clock;
    Ending ending;
    Task task = sleeper(clock.clock(), 1h, ending);
    drainMain();
    ASSERT_EQ(clock.pendingSleeps(), 1u);
    task.cancel();
    drainMain();
    EXPECT_TRUE(ending.cancelledWake);
    EXPECT_TRUE(ending.finished);
    EXPECT_EQ(clock.pendingSleeps(), 0u);
    EXPECT_EQ(clock.now(), Clock::Instant::zero());
}

TEST(TestClock, ASleepInACancelledTaskThrowsWithoutWaiting) {
    TestClock clock;
    bool secondSleepThrew = false;
    Task task = Task::spawn([&, c = clock.clock()]() -> asio::awaitable<void> {
        try {
            co_await c.sleep(1s);
        } catch (const CancellationError&) {
        }
        try {
            co_await c.sleep(1s);
        } catch (const CancellationError&) {
            secondSleepThrew = true;
        }
    });
    drainMain();
    task.cancel();
    drainMain();
    EXPECT_TRUE(secondSleepThrew);
    EXPECT_EQ(clock.pendingSleeps(), 0u);
}

TEST(TestClock, ADestroyedClockEndsItsSleepsAsCancelled) {
    Ending ending;
    {
        TestClock clock;
        sleeper(clock.clock(), 1s, ending);
        drainMain();
    }
    drainMain();
    EXPECT_TRUE(ending.cancelledWake);
    EXPECT_TRUE(ending.finished);
}

// Tasks on the pool, sleeping on the test clock, are cancelled from another
// thread (each wake-up then runs on a pool thread) while the test advances
// the clock past their deadline (wake-ups on the test thread): each sleep
// ends exactly once, either way. Run under ThreadSanitizer, this also shows
// that the two kinds of wake-up do not race.
TEST(TestClock, SleepsCancelledFromThePoolWhileTheTestAdvancesEachEndOnce) {
    constexpr int kSleepers = 8;
    for (int trial = 0; trial < 50; ++trial) {
        TestClock clock;
        std::atomic<int> ends{0};
        int finished = 0;
        std::vector<Task> tasks;
        for (int i = 0; i < kSleepers; ++i) {
            tasks.push_back(Task::spawn(
                sharedTaskExecutor(),
                [&ends, timer = clock.clock()]() -> asio::awaitable<void> {
                    try {
                        co_await timer.sleep(1s);
                    } catch (const CancellationError&) {
                    }
                    ++ends;
                },
                [&](const Task&, std::exception_ptr) { ++finished; }));
        }
        ASSERT_TRUE(runMainUntil([&] { return clock.pendingSleeps() == kSleepers; })) << trial;
        std::atomic<bool> advancing{false};
        std::thread canceller([&] {
            while (!advancing.load()) std::this_thread::yield();
            for (const auto& task : tasks) task.cancel();
        });
        advancing = true;
        clock.advance(1s);
        canceller.join();
        ASSERT_TRUE(runMainUntil([&] { return finished == kSleepers; })) << trial;
        drainMain();
        EXPECT_EQ(ends.load(), kSleepers) << trial;
        EXPECT_EQ(finished, kSleepers) << trial;
    }
}

TEST(ContinuousClock, CancellationWakesALongSleepAtOnce) {
    Ending ending;
    Task task = sleeper(continuousClock(), 1h, ending);
    drainMain();
    task.cancel();
    // Not woken by the cancel, it would sleep for the hour.
    ASSERT_TRUE(runMainUntil([&] { return ending.finished; }, 10s));
    EXPECT_TRUE(ending.cancelledWake);
}

// The one test that waits on the real clock: the live clock really waits.
TEST(ContinuousClock, SleepsForTheGivenDuration) {
    const Clock clock = continuousClock();
    Ending ending;
    const Clock::Instant before = clock.now();
    sleeper(clock, 20ms, ending);
    ASSERT_TRUE(runMainUntil([&] { return ending.finished; }, 5s));
    EXPECT_FALSE(ending.cancelledWake);
    EXPECT_GE(clock.now() - before, 20ms);
}

TEST(UnimplementedClock, ReportsASleepAsAnIssue) {
    std::vector<std::string> issues;
    ScopedIssueReporter reporter([&](const std::string& message, const std::source_location&) {
        issues.push_back(message);
    });
    Ending ending;
    sleeper(unimplementedClock(), 1s, ending);
    drainMain();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_NE(issues[0].find("test clock"), std::string::npos);
    EXPECT_TRUE(ending.finished);
}

TEST(BackgroundPool, BlockingWorkRunsOffTheMainThreadAndResumesOnIt) {
    bool workOnMain = true;
    bool resumedOnMain = false;
    int result = 0;
    bool finished = false;
    Task::spawn(
        [&]() -> asio::awaitable<void> {
            result = co_await runBlocking([&] {
                workOnMain = isMainThread();
                return 7;
            });
            resumedOnMain = isMainThread();
        },
        [&](const Task&, std::exception_ptr) { finished = true; });
    ASSERT_TRUE(runMainUntil([&] { return finished; }));
    EXPECT_FALSE(workOnMain);
    EXPECT_TRUE(resumedOnMain);
    EXPECT_EQ(result, 7);
}

TEST(BackgroundPool, AnErrorOfTheWorkReachesTheAwaitingTask) {
    std::string caught;
    bool finished = false;
    Task::spawn(
        [&]() -> asio::awaitable<void> {
            try {
                co_await runBlocking([]() -> void { throw std::runtime_error("disk gone"); });
            } catch (const std::runtime_error& e) {
                caught = e.what();
            }
        },
        [&](const Task&, std::exception_ptr) { finished = true; });
    ASSERT_TRUE(runMainUntil([&] { return finished; }));
    EXPECT_EQ(caught, "disk gone");
}

TEST(BackgroundPool, ATaskCancelledDuringTheWorkGetsCancellationInsteadOfTheResult) {
    std::atomic<bool> release{false};
    std::atomic<bool> working{false};
    bool cancelled = false;
    bool usedResult = false;
    bool finished = false;
    Task task = Task::spawn(
        [&]() -> asio::awaitable<void> {
            try {
                co_await runBlocking([&] {
                    working = true;
                    while (!release.load()) {
                        std::this_thread::yield();
                    }
                    return 1;
                });
                usedResult = true;
            } catch (const CancellationError&) {
                cancelled = true;
            }
        },
        [&](const Task&, std::exception_ptr) { finished = true; });
    ASSERT_TRUE(runMainUntil([&] { return working.load(); }));
    task.cancel();
    release = true;
    ASSERT_TRUE(runMainUntil([&] { return finished; }));
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(usedResult);
}

// The pool's threads all busy, a task's work waits in the pool's queue; the
// task cancelled meanwhile, its work never runs. A running work sees the
// cancellation through the current flag.
TEST(BackgroundPool, WorkOfACancelledTaskThatHasNotStartedNeverStarts) {
    std::atomic<bool> release{false};
    std::atomic<int> busy{0};
    std::atomic<int> sawCancellation{0};
    std::vector<Task> blockers;
    int blockersEnded = 0;
    for (int i = 0; i < 4; ++i) {
        blockers.push_back(Task::spawn(
            [&]() -> asio::awaitable<void> {
                auto hold = [&] {
                    ++busy;
                    while (!release.load() && !foundation::currentWorkIsCancelled()) {
                        std::this_thread::yield();
                    }
                    if (foundation::currentWorkIsCancelled()) ++sawCancellation;
                };
                co_await runBlocking(hold);
            },
            [&](const Task&, std::exception_ptr) { ++blockersEnded; }));
    }
    ASSERT_TRUE(runMainUntil([&] { return busy.load() == 4; }));

    std::atomic<bool> ran{false};
    bool cancelled = false;
    bool finished = false;
    Task waiting = Task::spawn(
        [&]() -> asio::awaitable<void> {
            try {
                co_await runBlocking([&] { ran = true; });
            } catch (const CancellationError&) {
                cancelled = true;
            }
        },
        [&](const Task&, std::exception_ptr) { finished = true; });
    drainMain();
    waiting.cancel();
    // Two of the running ones are cancelled too: they stop holding their thread.
    blockers[0].cancel();
    blockers[1].cancel();
    ASSERT_TRUE(runMainUntil([&] { return finished && blockersEnded == 2; }));
    release = true;
    ASSERT_TRUE(runMainUntil([&] { return blockersEnded == 4; }));
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(sawCancellation.load(), 2);
}

// Awaits something that takes no cancellation: it ends only when the test
// calls the function it hands out, whatever happens to the task meanwhile.
asio::awaitable<void> awaitUntilResumed(std::function<void()>& resume, std::atomic<bool>& waiting) {
    // A named initiation: g++ 12 destroys a temporary one twice.
    auto initiation = [&resume, &waiting](auto handler) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        auto executor = asio::get_associated_executor(*shared);
        resume = [shared, executor] { asio::post(executor, [shared] { std::move (*shared)(); }); };
        waiting = true;
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(initiation,
                                                                          asio::use_awaitable);
}

// A task cancelled while it awaits something that takes no cancellation has
// had its signal already: the blocking work or the transfer it starts next
// must still never start, on either executor.
TEST(Cancellation, WorkStartedAfterAnAwaitWithoutCancellationNeverStarts) {
    zavro::testing::LoopbackServer server;
    server.on("/", zavro::testing::Reply::text("hello"));
    zavro::testing::ScopedLoopbackHosts hosts{server};
    foundation::URLSession session(foundation::URLSessionConfiguration::ephemeral());

    struct Case {
        const char* name;
        TaskExecutor executor;
        bool transfer;
    };
    const std::vector<Case> cases = {
        {"blocking work, main executor", mainTaskExecutor(), false},
        {"blocking work, shared executor", sharedTaskExecutor(), false},
        {"transfer, main executor", mainTaskExecutor(), true},
        {"transfer, shared executor", sharedTaskExecutor(), true},
    };
    for (const auto& c : cases) {
        std::function<void()> resume;
        std::atomic<bool> waiting{false};
        std::atomic<bool> workRan{false};
        bool cancelledError = false;
        bool finished = false;
        const std::size_t requestsBefore = server.requests().size();
        Task task = Task::spawn(
            c.executor,
            [&, transfer = c.transfer]() -> asio::awaitable<void> {
                co_await awaitUntilResumed(resume, waiting);
                try {
                    if (transfer) {
                        foundation::URLRequest request(server.url("/"));
                        co_await awaitData(session, request);
                    } else {
                        auto work = [&workRan] { workRan = true; };
                        co_await runBlocking(work);
                    }
                } catch (const CancellationError&) {
                    cancelledError = true;
                }
            },
            [&](const Task&, std::exception_ptr) { finished = true; });
        ASSERT_TRUE(runMainUntil([&] { return waiting.load(); })) << c.name;
        task.cancel();
        drainMain();
        resume();
        ASSERT_TRUE(runMainUntil([&] { return finished; })) << c.name;
        EXPECT_TRUE(task.isCancelled()) << c.name;
        EXPECT_TRUE(cancelledError) << c.name;
        EXPECT_FALSE(workRan.load()) << c.name;
        EXPECT_EQ(server.requests().size(), requestsBefore) << c.name;
    }
}

// A task cancelled from another thread while it runs goes on only once
// cancel() has returned, and then asks for a transfer or for blocking work:
// neither starts, on either executor. The cancel's signal reaches the task
// only after the body's step; the transfer loop or a pool thread would start
// the work first. On the main executor the test steps the loop one handler at
// a time, so that the signal stays queued behind the body's step while the
// test looks for a connection or for the work. Blocking work already running
// on the pool when cancel() is called sees itself cancelled once cancel() has
// returned, whatever the signal does meanwhile, and a transfer it asks for
// then never starts.
TEST(Cancellation, ATaskCancelledWhileItsBodyRunsStartsNoTransferAndNoWork) {
    zavro::testing::SilentListener silent;
    zavro::testing::ScopedLoopbackHosts hosts({{"silent.test", silent.port()}});
    foundation::URLSession session(foundation::URLSessionConfiguration::ephemeral());

    enum class Asks { transfer, work, transferFromRunningWork };
    struct Case {
        const char* name;
        TaskExecutor executor;
        Asks asks;
        int trials;
    };
    const std::vector<Case> cases = {
        {"transfer, main executor", mainTaskExecutor(), Asks::transfer, 30},
        {"transfer, shared executor", sharedTaskExecutor(), Asks::transfer, 30},
        {"blocking work, main executor", mainTaskExecutor(), Asks::work, 30},
        {"blocking work, shared executor", sharedTaskExecutor(), Asks::work, 30},
        {"blocking work already running asks for a transfer, main executor", mainTaskExecutor(),
         Asks::transferFromRunningWork, 300},
        {"blocking work already running asks for a transfer, shared executor", sharedTaskExecutor(),
         Asks::transferFromRunningWork, 300},
    };
    for (const auto& c : cases) {
        const bool onMain = runsOnMain(c.executor);
        const std::size_t connectionsBefore = silent.connectionsReached();
        int worksRun = 0;
        int notCancelled = 0;
        int workNotTold = 0;
        for (int trial = 0; trial < c.trials; ++trial) {
            std::atomic<bool> running{false};
            std::atomic<bool> cancelReturned{false};
            std::atomic<bool> workRan{false};
            std::atomic<bool> workToldCancelled{false};
            std::atomic<bool> cancelledError{false};
            bool finished = false;
            const std::size_t reachedBefore = silent.connectionsReached();
            Task task = Task::spawn(
                c.executor,
                [&, asks = c.asks]() -> asio::awaitable<void> {
                    try {
                        if (asks == Asks::transferFromRunningWork) {
                            auto work = [&] {
                                running = true;
                                while (!cancelReturned.load()) std::this_thread::yield();
                                workToldCancelled = foundation::currentWorkIsCancelled();
                                try {
                                    session.data("https://silent.test/");
                                } catch (const foundation::URLError&) {
                                }
                                workRan = true;
                            };
                            co_await runBlocking(work);
                            co_return;
                        }
                        running = true;
                        while (!cancelReturned.load()) std::this_thread::yield();
                        if (asks == Asks::transfer) {
                            foundation::URLRequest request("https://silent.test/");
                            co_await awaitData(session, request);
                        } else {
                            auto work = [&workRan] { workRan = true; };
                            co_await runBlocking(work);
                        }
                    } catch (const CancellationError&) {
                        cancelledError = true;
                    }
                },
                [&](const Task&, std::exception_ptr) { finished = true; });
            std::thread canceller([&] {
                while (!running.load()) std::this_thread::yield();
                task.cancel();
                cancelReturned = true;
            });
            if (onMain) {
                auto& loop = mainContext();
                const auto deadline = std::chrono::steady_clock::now() + 10s;
                while (!running.load() && std::chrono::steady_clock::now() < deadline) {
                    if (loop.stopped()) loop.restart();
                    loop.run_one_for(2ms);
                }
                // The body's step has ended, or the work runs on the pool:
                // the signal waits in the loop.
                waitWithoutTheMainLoop(
                    [&] {
                        return cancelledError.load() || workRan.load() ||
                               silent.connectionsReached() > reachedBefore;
                    },
                    5000ms);
            }
            canceller.join();
            ASSERT_TRUE(runMainUntil([&] { return finished; }, 10s)) << c.name;
            if (c.asks == Asks::transferFromRunningWork) {
                workNotTold += workToldCancelled.load() ? 0 : 1;
            } else {
                worksRun += workRan.load() ? 1 : 0;
            }
            notCancelled += cancelledError.load() ? 0 : 1;
        }
        EXPECT_EQ(silent.connectionsReached() - connectionsBefore, 0u)
            << c.name << ": connections in " << c.trials << " trials";
        EXPECT_EQ(worksRun, 0) << c.name << ": works run in " << c.trials << " trials";
        EXPECT_EQ(workNotTold, 0) << c.name << ": running works not told of the cancel in "
                                  << c.trials << " trials";
        EXPECT_EQ(notCancelled, 0) << c.name << ": awaits not ended as cancelled";
    }
}

TEST(SharedTaskExecutor, BodiesRunOffTheMainThreadAndTheirEndIsToldOnIt) {
    std::atomic<int> onMain{0};
    int finished = 0;
    for (int i = 0; i < 8; ++i) {
        Task::spawn(
            sharedTaskExecutor(),
            [&]() -> asio::awaitable<void> {
                for (int step = 0; step < 50; ++step) {
                    if (isMainThread()) ++onMain;
                    co_await asio::post(asio::use_awaitable);
                }
            },
            [&](const Task&, std::exception_ptr) {
                EXPECT_TRUE(isMainThread()) << "a task's end is told on the main thread";
                ++finished;
            });
    }
    ASSERT_TRUE(runMainUntil([&] { return finished == 8; }));
    EXPECT_EQ(onMain.load(), 0);
}

TEST(SharedTaskExecutor, CancellationWakesASleepOnTheContinuousClockAtOnce) {
    std::atomic<bool> sleeping{false};
    bool cancelled = false;
    bool finished = false;
    const auto started = std::chrono::steady_clock::now();
    Task task = Task::spawn(
        sharedTaskExecutor(),
        [&]() -> asio::awaitable<void> {
            try {
                // The cancel is posted to the task's strand, so it comes
                // after this step, once the sleep has begun.
                sleeping = true;
                co_await continuousClock().sleep(std::chrono::hours(1));
            } catch (const CancellationError&) {
                cancelled = true;
            }
        },
        [&](const Task&, std::exception_ptr) { finished = true; });
    ASSERT_TRUE(runMainUntil([&] { return sleeping.load(); }));
    task.cancel();
    ASSERT_TRUE(runMainUntil([&] { return finished; }));
    EXPECT_TRUE(cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace platform::concurrency
