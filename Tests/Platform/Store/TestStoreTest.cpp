// The test store fails a test that leaves something unchecked.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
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

// Shared values in a feature's state.

using platform::store::DependencyValues;
using platform::store::SharedRegistry;
using platform::store::SharedRegistryKey;

// A test store of the account feature over `registry`.
struct AccountTest {
    std::shared_ptr<SharedRegistry> registry = SharedRegistry::temporary();
    std::shared_ptr<platform::security::Keychain> keychain = registry->keychain();

    TestStore<AccountFeature> store() const {
        return TestStore<AccountFeature>([] { return AccountFeature::State(); },
                                         [registry = registry](DependencyValues& values) {
                                             values.set<SharedRegistryKey>(registry);
                                         });
    }
};

TEST(TestStoreWithSharedValues, AssertsSharedValuesLikeOtherFields) {
    AccountTest test;
    {
        auto store = test.store();
        store.send(AccountFeature::languageChosen{"fr"},
                   [](auto& state) { state.language = "fr"; });
        store.send(AccountFeature::loggedIn{"token-a"}, [](auto& state) {
            state.session = "token-a";
            state.storedToken = "token-a";
        });
        EXPECT_TRUE(test.keychain->read("appToken").value == "token-a");
        EXPECT_EQ(test.registry->userDefaults()->string("appLanguage"), "fr");

        store.send(AccountFeature::logOut{}, [](auto& state) {
            state.session = std::nullopt;
            state.storedToken = "";
        });
        EXPECT_EQ(test.keychain->read("appToken").status,
                  platform::security::KeychainRead::Status::notFound);
    }
    // A new store in the same context starts from what the values hold.
    auto again = test.store();
    EXPECT_EQ(again.state().language, "fr");
}

TEST(TestStoreWithSharedValues, FailsOnASharedChangeTheTestDidNotExpect) {
    AccountTest test;
    const auto failures = failuresOf([&] {
        auto store = test.store();
        // Without snapshots the "before" state would show the new language
        // too, and this would pass.
        store.send(AccountFeature::languageChosen{"de"});
        store.send(AccountFeature::loggedIn{"token-b"}, [](auto& state) {
            state.language = "de";
            state.session = "token-b";
        });
    });
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_TRUE(mentions(failures, "language: \"\"}"));
    EXPECT_TRUE(mentions(failures, "storedToken: <secret>"));
    EXPECT_FALSE(mentions(failures, "token-b")) << "the token is not printed";
}

TEST(TestStoreWithSharedValues, AWriteByAnotherHolderIsPartOfTheNextStep) {
    AccountTest test;
    auto store = test.store();
    platform::store::withDependencies(
        [&](DependencyValues& values) { values.set<SharedRegistryKey>(test.registry); }, [] {
            platform::store::Shared<std::string> language{
                platform::store::UserDefaultsStorage{"appLanguage"}, ""};
            language = "it";
        });
    EXPECT_EQ(store.state().language, "it");
    store.send(AccountFeature::loadSavedSession{}, [](auto& state) { state.language = "it"; });
}

TEST(TestStoreWithSharedValues, LoadingTheSavedSessionMovesALegacyToken) {
    AccountTest test;
    test.registry->userDefaults()->setString("appToken", "legacy-token");
    auto store = test.store();
    store.send(AccountFeature::loadSavedSession{},
               [](auto& state) { state.session = "legacy-token"; });
    EXPECT_TRUE(test.keychain->read("appToken").value == "legacy-token");
    EXPECT_FALSE(test.registry->userDefaults()->contains("appToken"));
}

}  // namespace
}  // namespace example
