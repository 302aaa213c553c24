#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Concurrency/MainQueue.hpp"

namespace platform::concurrency {
namespace {

TEST(MainQueue, PostedWorkRunsOnTheMainLoopInOrder) {
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) {
        postToMain([&order, i] { order.push_back(i); });
    }
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(drainMain(), 5u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(MainQueue, TheTestThreadIsTheMainThreadAndOthersAreNot) {
    EXPECT_TRUE(isMainThread());
    bool workerIsMain = true;
    std::thread([&] { workerIsMain = isMainThread(); }).join();
    EXPECT_FALSE(workerIsMain);
}

TEST(MainQueue, SynchronousHopRunsInlineOnTheMainThread) {
    bool ran = false;
    const int result = runOnMain([&] {
        ran = true;
        return 42;
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(drainMain(), 0u) << "nothing was queued";
}

TEST(MainQueue, SynchronousHopFromAWorkerWaitsForTheMainThread) {
    std::atomic<bool> done{false};
    std::string answer;
    bool ranOnMain = false;
    std::thread worker([&] {
        answer = runOnMain([&] {
            ranOnMain = isMainThread();
            return std::string("from main");
        });
        done = true;
    });
    ASSERT_TRUE(runMainUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(answer, "from main");
}

TEST(MainQueue, SynchronousHopPassesTheErrorBackToTheWorker) {
    std::atomic<bool> done{false};
    bool threw = false;
    std::thread worker([&] {
        try {
            runOnMain([]() -> int { throw std::runtime_error("no"); });
        } catch (const std::runtime_error&) {
            threw = true;
        }
        done = true;
    });
    ASSERT_TRUE(runMainUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(threw);
}

TEST(MainQueue, ManyWorkersHoppingAtOnceAllGetTheirAnswer) {
    constexpr int kWorkers = 8;
    std::atomic<int> finished{0};
    int counter = 0;  // touched on the main thread only
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                runOnMain([&] { ++counter; });
            }
            ++finished;
        });
    }
    ASSERT_TRUE(runMainUntil([&] { return finished.load() == kWorkers; }));
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(counter, kWorkers * 50);
}

// A wait for work from other threads sleeps: spinning would take a core from
// the very threads it waits for (on a two-core machine, half of it). A
// condition that another thread changes without posting is still seen.
TEST(MainQueue, WaitingForOtherThreadsSleepsInsteadOfSpinning) {
    const auto threadCPU = [] {
        timespec time{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
    };
    const auto cpuBefore = threadCPU();
    const auto wallBefore = std::chrono::steady_clock::now();
    EXPECT_FALSE(runMainUntil([] { return false; }, std::chrono::milliseconds(400)));
    const auto wall = std::chrono::steady_clock::now() - wallBefore;
    const auto cpu = threadCPU() - cpuBefore;
    EXPECT_GE(wall, std::chrono::milliseconds(400));
    EXPECT_LT(cpu, wall / 4) << "the wait kept the thread busy";

    std::atomic<bool> flag{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        flag = true;
    });
    EXPECT_TRUE(runMainUntil([&] { return flag.load(); }, std::chrono::seconds(5)));
    setter.join();
}

}  // namespace
}  // namespace platform::concurrency
