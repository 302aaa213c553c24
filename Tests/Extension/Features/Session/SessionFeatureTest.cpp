// The signed-in session: sign-in, log-out and the token kept in the keychain.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Extension/Source/Dependencies/ZavroClient.hpp"
#include "Extension/Source/Features/Session/SessionFeature.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Security/InMemoryKeychain.hpp"
#include "Platform/Security/SecretServiceKeychain.hpp"
#include "Tests/Support/UnimplementedClients.hpp"
#include "Tests/Support/SessionPrinters.hpp"
#include "Tests/Support/TestStore.hpp"

namespace zavro {
// A named namespace of its own: the file compiles in a batch with the other
// tests of its folder, whose helpers and aliases may have the same names.
namespace session_feature_test {

using platform::security::InMemoryKeychain;
using platform::store::SharedRegistry;
using platform::store::SharedRegistryKey;
using testing::TestStore;

constexpr auto token = "9c1d-session-token";

Loadable<Session> signedIn(std::string value) {
    return Loadable<Session>::loaded{Session{std::move(value)}};
}

// A session store over a registry of shared values that the test holds, with
// a service whose sign-in answers `login`.
struct SessionFixture {
    explicit SessionFixture(
        std::shared_ptr<SharedRegistry> registry = SharedRegistry::temporary(),
        std::function<asio::awaitable<std::string>(std::string, std::string)> login =
            [](std::string, std::string) -> asio::awaitable<std::string> {
            co_return std::string(token);
        })
        : registry(std::move(registry)),
          store([] { return SessionFeature::State(); },
                [registry = this->registry, login](platform::store::DependencyValues& values) {
                    values.set<SharedRegistryKey>(registry);
                    testing::setUnimplementedClients(values);
                    ZavroClient client = testing::unimplementedZavroClient();
                    client.login = login;
                    values.set<ZavroClientKey>(client);
                }) {}

    InMemoryKeychain& keychain() { return dynamic_cast<InMemoryKeychain&>(*registry->keychain()); }
    std::string keychainToken() { return registry->keychain()->read("appToken").value; }

    std::shared_ptr<SharedRegistry> registry;
    TestStore<SessionFeature> store;
};

TEST(SessionFeature, AFirstLaunchIsSignedOutAndASavedSessionNeedsAStoredToken) {
    SessionFixture fixture;
    EXPECT_TRUE(fixture.store.state().session->isPreparing());
    EXPECT_TRUE(fixture.store.state().storedToken.get() == "");

    // Nothing stored: loading the saved session changes nothing.
    fixture.store.send(SessionFeature::loadSavedSession{});
}

TEST(SessionFeature, TheSavedSessionIsTheStoredTokenExactly) {
    auto registry = SharedRegistry::temporary();
    const std::string stored = " token with blanks\t";
    ASSERT_TRUE(registry->keychain()->write("appToken", stored));
    SessionFixture fixture(registry);

    fixture.store.send(SessionFeature::loadSavedSession{},
                       [&](auto& state) { state.session = signedIn(stored); });
}

TEST(SessionFeature, LoggingInStoresTheTokenAndLoggingOutRemovesIt) {
    SessionFixture fixture;
    fixture.store.send(SessionFeature::loggedIn{"first-token"}, [](auto& state) {
        state.session = signedIn("first-token");
        state.storedToken = "first-token";
    });
    EXPECT_TRUE(fixture.keychainToken() == "first-token");

    fixture.store.send(SessionFeature::loggedIn{token}, [](auto& state) {
        state.session = signedIn(token);
        state.storedToken = token;
    });
    EXPECT_TRUE(fixture.keychainToken() == token) << "the keychain holds another token";

    fixture.store.send(SessionFeature::logOut{}, [](auto& state) {
        state.session = Loadable<Session>::preparing{};
        state.storedToken = "";
    });
    EXPECT_EQ(fixture.registry->keychain()->read("appToken").status,
              platform::security::KeychainRead::Status::notFound);
}

// What a view would be: the owner of an observation, counting its runs.
struct SessionView {
    int runs = 0;
};

TEST(SessionFeature, LoggingInWithTheLoadedTokenNotifiesNobodyButWritesTheKeychainAgain) {
    SessionFixture fixture;
    fixture.store.send(SessionFeature::loggedIn{token}, [](auto& state) {
        state.session = signedIn(token);
        state.storedToken = token;
    });
    auto view = std::make_shared<SessionView>();
    platform::store::observe(view, [&fixture](SessionView& self) {
        ++self.runs;
        (void)fixture.store.state().session.get();
        (void)fixture.store.state().storedToken.get();
    });
    const int writes = fixture.keychain().writeCount();

    fixture.store.send(SessionFeature::loggedIn{token});
    platform::concurrency::drainMain();

    EXPECT_EQ(view->runs, 1);
    EXPECT_EQ(fixture.keychain().writeCount(), writes + 1);
}

TEST(SessionFeature, ASignInStoresTheTokenItAnswers) {
    SessionFixture fixture;
    fixture.store.send(SessionFeature::login{"ada", "secret"},
                       [](auto& state) { state.session = Loadable<Session>::loading{}; });
    fixture.store.receive(
        SessionFeature::loginResponse{SessionFeature::loginResponse::success{token}},
        [](auto& state) {
            state.session = signedIn(token);
            state.storedToken = token;
        });
    EXPECT_TRUE(fixture.keychainToken() == token) << "the keychain holds another token";
}

TEST(SessionFeature, AFailedSignInKeepsTheStoredToken) {
    auto registry = SharedRegistry::temporary();
    ASSERT_TRUE(registry->keychain()->write("appToken", "earlier-token"));
    SessionFixture fixture(registry, [](std::string, std::string) -> asio::awaitable<std::string> {
        throw APIError::invalidResponse();
        co_return std::string();
    });
    fixture.store.send(SessionFeature::loadSavedSession{},
                       [](auto& state) { state.session = signedIn("earlier-token"); });

    fixture.store.send(SessionFeature::login{"ada", "wrong"},
                       [](auto& state) { state.session = Loadable<Session>::loading{}; });
    const SessionFeature::LoginError expected(APIError::invalidResponse().localizedDescription());
    fixture.store.receive(
        SessionFeature::loginResponse{SessionFeature::loginResponse::failure{expected}},
        [&](auto& state) { state.session = Loadable<Session>::failed{makeSharedError(expected)}; });
    const auto error = fixture.store.state().session->failedError();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->localizedDescription(), expected.message);
    EXPECT_TRUE(fixture.store.state().storedToken.get() == "earlier-token");
    EXPECT_TRUE(fixture.keychainToken() == "earlier-token");
}

TEST(SessionFeature, ATokenLeftInTheUserDefaultsMovesIntoTheKeychain) {
    auto registry = SharedRegistry::temporary();
    ASSERT_TRUE(registry->userDefaults()->setString("appToken", "legacy-token"));
    SessionFixture fixture(registry);

    fixture.store.send(SessionFeature::loadSavedSession{},
                       [](auto& state) { state.session = signedIn("legacy-token"); });

    EXPECT_TRUE(fixture.keychainToken() == "legacy-token");
    EXPECT_FALSE(registry->userDefaults()->string("appToken").has_value());
}

// With a keychain that refuses the token, the copy in the user defaults has
// to stay for the session; a log-out still removes it, so that the next launch
// does not sign the user in again.
TEST(SessionFeature, ALogOutRemovesATokenLeftInTheUserDefaultsThatTheKeychainRefused) {
    auto registry = SharedRegistry::temporary();
    ASSERT_TRUE(registry->userDefaults()->setString("appToken", "legacy-token"));
    dynamic_cast<InMemoryKeychain&>(*registry->keychain()).setFailsWrites(true);
    SessionFixture fixture(registry);

    fixture.store.send(SessionFeature::loadSavedSession{},
                       [](auto& state) { state.session = signedIn("legacy-token"); });
    EXPECT_TRUE(registry->userDefaults()->string("appToken").has_value());

    fixture.store.send(SessionFeature::logOut{}, [](auto& state) {
        state.session = Loadable<Session>::preparing{};
        state.storedToken = "";
    });
    EXPECT_FALSE(registry->userDefaults()->string("appToken").has_value());
    SessionFixture nextLaunch(
        std::make_shared<SharedRegistry>(registry->userDefaults(), registry->keychain()));
    nextLaunch.store.send(SessionFeature::loadSavedSession{});
}

// The real keychain: the token that one launch stores is the saved session of
// the next, and a log-out removes it.
TEST(SessionFeature, TheTokenOutlivesTheProcessInTheSecretService) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        GTEST_SKIP() << "no session bus for the Secret Service";
    }
    // A schema of its own, so that test processes running side by side never
    // share an item.
    const std::string schema =
        "com.zavro.test.session-" + std::to_string(::getpid()) + "-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    auto launch = [&schema] {
        const auto folder = std::filesystem::temp_directory_path() / "defaults";
        return std::make_shared<SharedRegistry>(
            platform::foundation::UserDefaults::atPath(folder / "UserDefaults.json"),
            std::make_shared<platform::security::SecretServiceKeychain>(schema));
    };
    {
        platform::security::SecretServiceKeychain probe(schema);
        if (!probe.write("probe", "x")) {
            GTEST_SKIP() << "the Secret Service does not store items here";
        }
        probe.remove("probe");
    }

    {
        SessionFixture first(launch());
        first.store.send(SessionFeature::loggedIn{token}, [](auto& state) {
            state.session = signedIn(token);
            state.storedToken = token;
        });
    }
    auto registry = launch();
    EXPECT_TRUE(registry->keychain()->read("appToken").value == token)
        << "the keychain holds another token";
    {
        SessionFixture second(registry);
        second.store.send(SessionFeature::loadSavedSession{},
                          [](auto& state) { state.session = signedIn(token); });
        second.store.send(SessionFeature::logOut{}, [](auto& state) {
            state.session = Loadable<Session>::preparing{};
            state.storedToken = "";
        });
    }
    EXPECT_EQ(launch()->keychain()->read("appToken").status,
              platform::security::KeychainRead::Status::notFound);
}

}  // namespace session_feature_test
}  // namespace zavro
