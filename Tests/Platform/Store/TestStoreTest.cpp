// The test store fails a test that leaves something unchecked.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Tests/Platform/Store/ExampleFeatures.hpp"
#include "Tests/Support/TestStore.hpp"

namespace example {
namespace {

using namespace std::chrono_literals;
using zavro::testing::TestStore;

// Runs `scenario` with its failures captured instead of failing this test.
template <class Scenario>
std::vector<std::string> failuresOf(Scenario scenario) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        scenario();
    }
    std::vector<std::string> messages;
    for (int i = 0; i < results.size(); ++i) {
        messages.emplace_back(results.GetTestPartResult(i).message());
    }
    return messages;
}

bool mentions(const std::vector<std::string>& failures, const std::string& text) {
    for (const auto& failure : failures) {
        if (failure.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(TestStore, FailsOnAReceivedActionTheTestDidNotAssert) {
    const auto failures = failuresOf([] {
        TestStore<NotesFeature> store(NotesFeature::State{});
        store.send(NotesFeature::pingTwiceTapped{});
        store.receive(NotesFeature::_pinged{1}, [](auto& state) { state.pings = {1}; });
    });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(mentions(failures, "did not assert"));
}

TEST(TestStore, FailsOnSendingWhileReceivedActionsWait) {
    const auto failures = failuresOf([] {
        TestStore<NotesFeature> store(NotesFeature::State{});
        store.send(NotesFeature::pingTwiceTapped{});
        store.send(NotesFeature::stopTickerTapped{});
    });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(mentions(failures, "Must handle 2 received action(s)"));
}

TEST(TestStore, FailsOnAnEffectStillRunningAtTheEndAndCancelsIt) {
    const auto failures = failuresOf([] {
        TestStore<NotesFeature> store(NotesFeature::State{});
        store.send(NotesFeature::search{SearchFeature::queryChanged{"ap"}}, queryTyped("ap", 1));
        store.advance(100ms);
        store.finish();
        EXPECT_EQ(store.store().runningEffectCount(), 0u);
    });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(mentions(failures, "1 effect(s) still running"));
}

TEST(TestStore, FailsOnAStateChangeTheTestDidNotExpect) {
    const auto failures = failuresOf([] {
        TestStore<NotesFeature> store(NotesFeature::State{});
        store.send(NotesFeature::startTickerTapped{1}, [](auto& state) { state.tickLimit = 2; });
        store.receive(NotesFeature::_tick{1}, [](auto& state) { state.ticks = 1; });
    });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(mentions(failures, "is not the expected one"));
    EXPECT_TRUE(mentions(failures, "sending"));
}

TEST(TestStore, FailsOnAnUnexpectedOrMissingAction) {
    const auto failures = failuresOf([] {
        TestStore<NotesFeature> store(NotesFeature::State{});
        store.setReceiveTimeout(0ms);
        store.send(NotesFeature::pingTwiceTapped{});
        store.receive(NotesFeature::_pinged{2}, [](auto& state) { state.pings = {1}; });
        store.receive(NotesFeature::_pinged{2}, [](auto& state) { state.pings = {1, 2}; });
        store.receive(NotesFeature::_pinged{3});
    });
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_TRUE(mentions(failures, "Received an unexpected action"));
    EXPECT_TRUE(mentions(failures, "no action arrived"));
}

TEST(TestStore, FailsWhenAnEffectSleepsOnAClockTheTestDidNotSet) {
    const auto failures = failuresOf([] {
        TestStore<NotesFeature> store(NotesFeature::State{}, [](auto& values) {
            values.template set<platform::store::ContinuousClockKey>(
                platform::concurrency::unimplementedClock());
        });
        store.send(NotesFeature::search{SearchFeature::queryChanged{"x"}}, queryTyped("x", 1));
    });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(mentions(failures, "test clock"));
}

}  // namespace
}  // namespace example
