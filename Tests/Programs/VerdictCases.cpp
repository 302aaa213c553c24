// Tests that end in every way the test main must judge: a failure and then
// exit(0), a failure that a pool's thread records while the exit waits for
// it, a runtime thread that meets something static destruction freed (an
// object of a namespace-scope static, a function-local static), a skip and
// then a crash, a clean pass and a clean skip. Built with the test main, not
// run by CTest itself: the verdict test (VerdictTest.cpp) runs each case as a
// process of its own, as CTest runs a test, and checks how it is judged.
//
//   verdict_cases --gtest_filter=Cases/Judged.Ends/<case>
#include <gtest/gtest.h>

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "Platform/Concurrency/BackgroundPool.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Concurrency/TaskExecutor.hpp"
#include "Platform/Foundation/Cancellation.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

namespace concurrency = platform::concurrency;
namespace foundation = platform::foundation;
using namespace std::chrono_literals;

volatile char sink;

// Something a runtime thread reads after the exit has freed it. Its
// destructor frees the text and returns once the reader has met it freed:
// under AddressSanitizer once the report has begun, else once the reader is
// about to read. The main thread then goes on ending the process while the
// report is under way. The flags are relaxed on purpose: under
// ThreadSanitizer, ordered ones would make the read a plain, ordered use
// after the free, which it does not report.
struct Freed {
    Freed() = default;
    Freed(const Freed&) = delete;
    Freed& operator=(const Freed&) = delete;
    ~Freed() {
        delete text;
        freed.store(true, std::memory_order_relaxed);
        if (!read.load()) return;
        const auto bound = std::chrono::steady_clock::now() + 10s;
        while (!metByTheReader() && std::chrono::steady_clock::now() < bound) {
            std::this_thread::yield();
        }
    }

    // Reads the text, again and again, from the moment it is freed.
    [[noreturn]] void readAfterItIsFreed() {
        read = true;
        while (!freed.load(std::memory_order_relaxed)) std::this_thread::yield();
        for (;;) {
            reading.store(true, std::memory_order_relaxed);
            sink = (*text)[3];
        }
    }

private:
    bool metByTheReader() const {
#if defined(__SANITIZE_ADDRESS__)
        return __asan_report_present() != 0;
#else
        return reading.load(std::memory_order_relaxed);
#endif
    }

    std::string* text = new std::string(64, 'f');
    std::atomic<bool> read{false};
    std::atomic<bool> freed{false};
    std::atomic<bool> reading{false};
};

// Made before main, destroyed with the other namespace-scope statics, the
// last things static destruction destroys: the end follows at once.
Freed namespaceScopeStatic;

Freed& functionLocalStatic() {
    static Freed made;
    return made;
}

// Starts `work` on the background pool, from a task, and returns once it runs.
template <class Work>
void runOnThePool(Work work) {
    static std::atomic<bool> started{false};
    concurrency::Task::spawn(concurrency::sharedTaskExecutor(), [work]() -> asio::awaitable<void> {
        co_await concurrency::runBlocking([work] {
            started = true;
            work();
        });
    });
    ASSERT_TRUE(concurrency::runMainUntil([] { return started.load(); }, 30s));
}

struct Case {
    const char* name;
    void (*run)(bool& crashInTearDown);
};

const Case cases[] = {
    {"FailureThenExitZero",
     [](bool&) {
         ADD_FAILURE() << "recorded before exit(0)";
         std::exit(0);
     }},
    {"FailureFromTheBackgroundPoolDuringTheExitWait",
     [](bool&) {
         runOnThePool([] {
             while (!foundation::currentWorkIsCancelled()) std::this_thread::yield();
             ADD_FAILURE() << "recorded from the background pool while the exit waits";
         });
     }},
    {"UseAfterFreeFromARuntimeThreadDuringStaticDestruction",
     [](bool&) {
         // A task's step that ignores its cancellation.
         static std::atomic<bool> stepping{false};
         concurrency::Task::spawn(concurrency::sharedTaskExecutor(), []() -> asio::awaitable<void> {
             stepping = true;
             namespaceScopeStatic.readAfterItIsFreed();
             co_return;
         });
         ASSERT_TRUE(concurrency::runMainUntil([] { return stepping.load(); }, 30s));
     }},
    {"ReadOfADestroyedFunctionLocalStaticFromAPoolThread",
     [](bool&) {
         Freed& made = functionLocalStatic();
         runOnThePool([&made] { made.readAfterItIsFreed(); });
     }},
    {"SkipThenCrash",
     [](bool& crashInTearDown) {
         crashInTearDown = true;
         GTEST_SKIP() << "skipped, and then the tear-down crashes";
     }},
    {"CleanPass", [](bool&) { SUCCEED(); }},
    {"CleanSkip", [](bool&) { GTEST_SKIP() << "skipped cleanly"; }},
};

class Judged : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override {
        if (crashInTearDown_) std::abort();
    }
    bool crashInTearDown_ = false;
};

TEST_P(Judged, Ends) {
    GetParam().run(crashInTearDown_);
}

INSTANTIATE_TEST_SUITE_P(Cases, Judged, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
