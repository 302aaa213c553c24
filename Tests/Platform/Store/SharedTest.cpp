// Shared values: one box per storage and key in the registry of the dependency
// context, seen by every holder, on any thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Foundation/Digest.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Security/InMemoryKeychain.hpp"
#include "Platform/Store/Store.hpp"

namespace platform::store {
namespace {

namespace fs = std::filesystem;
using concurrency::drainMain;
using foundation::UserDefaults;
using security::InMemoryKeychain;
using security::KeychainRead;
using ::testing::HasSubstr;

// Dependency values whose shared values live in `registry`.
DependencyValues valuesWith(std::shared_ptr<SharedRegistry> registry) {
    DependencyValues values = DependencyValues::current();
    values.setContext(DependencyContext::test);
    values.set<SharedRegistryKey>(std::move(registry));
    return values;
}

fs::path newFolder() {
    std::string pattern = (fs::temp_directory_path() / "shared-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

// Every test binds its shared values to a registry over a user-defaults file
// and an in-memory keychain of its own.
class SharedValues : public ::testing::Test {
  protected:
    fs::path defaultsPath = newFolder() / "UserDefaults.json";
    std::shared_ptr<UserDefaults> defaults = UserDefaults::atPath(defaultsPath);
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    DependencyScope scope{valuesWith(std::make_shared<SharedRegistry>(defaults, keychain))};
};

struct Settings {
    Shared<std::string> language{UserDefaultsStorage{"appLanguage"}, ""};
    Shared<bool> autoOpenLesson{UserDefaultsStorage{"appAutoOpenLesson"}, true};
    Shared<std::string> courseName{UserDefaultsStorage{"appCourseName"}, ""};
    Shared<std::int64_t> courseId{UserDefaultsStorage{"appCourseId"}, 0};
    Shared<std::int64_t> level{UserDefaultsStorage{"appLevel"}, 1};
    Shared<std::vector<std::string>> languages{InMemoryStorage{"appLanguages"}};
    Shared<std::string> token{KeychainStorage{"appToken"}};

    bool operator==(const Settings&) const = default;
};

TEST_F(SharedValues, TwoHoldersOfAKeySeeEachOthersWrites) {
    Settings form;
    Settings flow;
    form.language = "fr";
    EXPECT_EQ(flow.language, "fr");
    flow.language = "de";
    EXPECT_EQ(form.language.get(), "de");
    EXPECT_EQ(defaults->string("appLanguage"), "de");

    flow.languages = std::vector<std::string>{"de", "fr"};
    form.languages.withLock([](auto& list) { list.push_back("es"); });
    EXPECT_EQ(flow.languages.get(), (std::vector<std::string>{"de", "fr", "es"}));
    EXPECT_EQ(flow.languages->size(), 3u);

    form.token = "token-one";
    EXPECT_EQ(flow.token, "token-one");
    EXPECT_TRUE(form.language.sharesStorageWith(flow.language));
    EXPECT_EQ(form, flow);
}

TEST_F(SharedValues, AStoredValueWinsOverTheDefaultUnlessItHasAnotherType) {
    defaults->setString("appLanguage", "es");
    defaults->setBoolean("appAutoOpenLesson", false);
    defaults->setInteger("appCourseId", 42);
    defaults->setString("appLevel", "3");  // another type: the default holds
    Settings settings;
    EXPECT_EQ(settings.language, "es");
    EXPECT_EQ(settings.autoOpenLesson, false);
    EXPECT_EQ(settings.courseId, 42);
    EXPECT_EQ(settings.level, 1);
    EXPECT_EQ(settings.courseName, "") << "absent: the default";

    settings.level = 4;
    EXPECT_EQ(defaults->integer("appLevel"), 4);
}

TEST_F(SharedValues, UserDefaultsValuesOutliveTheRegistryAndInMemoryOnesLiveWithIt) {
    {
        Settings settings;
        settings.language = "it";
        settings.autoOpenLesson = false;
        settings.languages = std::vector<std::string>{"it"};
    }
    Settings again;
    EXPECT_EQ(again.languages.get(), std::vector<std::string>{"it"}) << "same registry";

    // A restart: a new registry over the same file.
    defaults.reset();
    auto reopened = UserDefaults::atPath(defaultsPath);
    DependencyScope restart(
        valuesWith(std::make_shared<SharedRegistry>(reopened, std::make_shared<InMemoryKeychain>())));
    Settings restarted;
    EXPECT_EQ(restarted.language, "it");
    EXPECT_EQ(restarted.autoOpenLesson, false);
    EXPECT_TRUE(restarted.languages->empty());
}

TEST(SharedContexts, TwoDependencyContextsDoNotShareValues) {
    auto inContext = [](DependencyContext context, auto body) {
        return withDependencies([context](DependencyValues& values) { values.setContext(context); },
                                body);
    };
    auto bindLanguage = [] { return Shared<std::string>(UserDefaultsStorage{"appLanguage"}, ""); };
    auto testLanguage = inContext(DependencyContext::test, bindLanguage);
    auto previewLanguage = inContext(DependencyContext::preview, bindLanguage);
    testLanguage = "fr";
    EXPECT_EQ(previewLanguage, "");
    EXPECT_EQ(inContext(DependencyContext::test, bindLanguage), "fr") << "one registry per context";

    // A fresh registry in a scope starts clean too.
    auto fresh = withDependencies(
        [](DependencyValues& values) { values.set<SharedRegistryKey>(SharedRegistry::temporary()); },
        bindLanguage);
    EXPECT_EQ(fresh, "");
}

TEST_F(SharedValues, AKeyHeldWithTwoTypesIsRefused) {
    Shared<std::string> text{InMemoryStorage{"appLatestVersion"}};
    EXPECT_THROW(Shared<std::int64_t>(InMemoryStorage{"appLatestVersion"}), std::logic_error);
    // Storages are separate: the same key in another storage is another value.
    Shared<bool> flag{UserDefaultsStorage{"appLatestVersion"}, true};
    EXPECT_EQ(flag, true);
}

TEST_F(SharedValues, ObserversOfOneHolderHearOfAnotherHoldersChangeFromAnyThread) {
    Settings view;
    Settings writer;
    auto owner = std::make_shared<int>(0);
    std::vector<std::string> seen;
    observe(owner, [&](int&) { seen.push_back(view.language.get() + "/" + view.token.get()); });

    writer.language = "";  // the value it already has
    writer.courseName = "Daily";
    drainMain();
    EXPECT_EQ(seen.size(), 1u);

    std::thread([&] { writer.language = "fr"; }).join();
    EXPECT_EQ(seen.size(), 1u) << "the run happens on the main thread";
    drainMain();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.back(), "fr/");

    // A write through the user defaults themselves reaches the holders too.
    defaults->setString("appLanguage", "pt");
    writer.token = "token-two";
    drainMain();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.back(), "pt/token-two");
}

TEST_F(SharedValues, AReadSeesTheCurrentValueAndIsObservedLikeGet) {
    Settings view;
    Settings writer;
    writer.languages = std::vector<std::string>{"de", "fr"};
    writer.language = "fr";
    auto owner = std::make_shared<int>(0);
    std::vector<std::string> seen;
    observe(owner, [&](int&) {
        seen.push_back(view.languages.read([](const auto& list) { return list.back(); }) + "/" +
                       view.language.read([](const std::string& code) { return code; }));
    });
    drainMain();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.back(), "fr/fr");

    writer.languages.withLock([](auto& list) { list.push_back("es"); });
    drainMain();
    EXPECT_EQ(seen.back(), "es/fr");
    defaults->setString("appLanguage", "de");  // a value read afresh on every read
    drainMain();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.back(), "es/de");
}

TEST_F(SharedValues, WritesWithTheLockLoseNoUpdate) {
    Shared<std::int64_t> counter{InMemoryStorage{"counter"}, 0};
    Shared<std::int64_t> stored{UserDefaultsStorage{"counter"}, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([counter, stored]() mutable {
            for (int i = 0; i < 100; ++i) {
                counter.withLock([](std::int64_t& value) { ++value; });
                stored.withLock([](std::int64_t& value) { ++value; });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, 400);
    EXPECT_EQ(stored, 400);
    EXPECT_EQ(defaults->integer("counter"), 400);
}

TEST_F(SharedValues, CopiesInASnapshotScopeKeepTheirValues) {
    Settings live;
    live.language = "fr";
    Settings before = [&] {
        SharedSnapshotScope scope;
        return Settings(live);
    }();
    live.language = "de";
    EXPECT_EQ(before.language, "fr");
    EXPECT_FALSE(before.language.sharesStorageWith(live.language));
    before.language = "es";
    EXPECT_EQ(live.language, "de") << "a snapshot writes to itself only";
    EXPECT_EQ(defaults->string("appLanguage"), "de");
}

// The keychain.

TEST_F(SharedValues, KeychainWritingEmptyTextDeletesTheItem) {
    Shared<std::string> token{KeychainStorage{"appToken"}};
    EXPECT_EQ(token, "") << "no item reads as empty";
    token = "token-three";
    EXPECT_EQ(keychain->read("appToken").value, "token-three");
    token = "";
    EXPECT_EQ(keychain->read("appToken").status, KeychainRead::Status::notFound);
    EXPECT_EQ(token, "");
}

TEST_F(SharedValues, TheFirstReadMovesALegacyTokenOutOfTheUserDefaults) {
    defaults->setString("appToken", "legacy-token");
    Shared<std::string> token{KeychainStorage{"appToken"}};
    EXPECT_TRUE(defaults->contains("appToken")) << "binding alone reads nothing";

    EXPECT_EQ(token, "legacy-token");
    EXPECT_EQ(keychain->read("appToken").value, "legacy-token");
    EXPECT_FALSE(defaults->contains("appToken"));
}

TEST_F(SharedValues, ALegacyTokenStaysWhenTheKeychainRefusesIt) {
    defaults->setString("appToken", "legacy-token");
    keychain->setFailsWrites(true);
    Shared<std::string> token{KeychainStorage{"appToken"}};
    EXPECT_EQ(token, "legacy-token") << "usable for this session";
    EXPECT_EQ(defaults->string("appToken"), "legacy-token");
    EXPECT_EQ(keychain->read("appToken").status, KeychainRead::Status::notFound);

    // The next launch, with a keychain that takes it, moves it.
    keychain->setFailsWrites(false);
    DependencyScope restart(valuesWith(std::make_shared<SharedRegistry>(defaults, keychain)));
    Shared<std::string> later{KeychainStorage{"appToken"}};
    EXPECT_EQ(later, "legacy-token");
    EXPECT_FALSE(defaults->contains("appToken"));
}

TEST_F(SharedValues, ALogOutAfterAFailedMoveDoesNotBringTheLegacyTokenBack) {
    defaults->setString("appToken", "legacy-token");
    keychain->setFailsWrites(true);
    Shared<std::string> token{KeychainStorage{"appToken"}};
    EXPECT_EQ(token, "legacy-token");
    keychain->setFailsWrites(false);
    token = "";
    EXPECT_FALSE(defaults->contains("appToken"));

    DependencyScope restart(valuesWith(std::make_shared<SharedRegistry>(defaults, keychain)));
    EXPECT_EQ(Shared<std::string>(KeychainStorage{"appToken"}), "");
}

// The clear-text copy of an earlier version must not outlive a log-out, or the
// next launch moves it into the keychain and signs the user in again.
TEST_F(SharedValues, ALogOutWithARefusingKeychainLeavesNoTokenForTheNextLaunch) {
    const auto defaultsFileHoldsToken = [&] {
        std::ifstream file(defaultsPath);
        const std::string text((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        return text.find("legacy-token") != std::string::npos;
    };
    for (const bool unavailable : {false, true}) {
        SCOPED_TRACE(unavailable ? "no keychain answers" : "the keychain refuses writes");
        // Settings of the earlier version: its copy, and no record.
        defaults->remove("appTokenRecord");
        defaults->setString("appToken", "legacy-token");
        ASSERT_TRUE(defaultsFileHoldsToken());
        keychain->setFailsWrites(!unavailable);
        keychain->setUnavailable(unavailable);
        {
            DependencyScope launch(
                valuesWith(std::make_shared<SharedRegistry>(defaults, keychain)));
            Shared<std::string> token{KeychainStorage{"appToken"}};
            Shared<std::string> other{KeychainStorage{"appToken"}};
            EXPECT_EQ(token, "legacy-token");
            foundation::LogCapture capture;
            token = "";
            EXPECT_EQ(other, "") << "signed out at once";
            EXPECT_FALSE(defaults->contains("appToken"));
            EXPECT_FALSE(defaultsFileHoldsToken());
            EXPECT_THAT(capture.lines(),
                        ::testing::Contains(HasSubstr("keychain did not remove \"appToken\"")));
        }
        {
            DependencyScope relaunch(
                valuesWith(std::make_shared<SharedRegistry>(defaults, keychain)));
            EXPECT_EQ(Shared<std::string>(KeychainStorage{"appToken"}), "");
        }
        keychain->setFailsWrites(false);
        keychain->setUnavailable(false);
        {
            DependencyScope relaunch(
                valuesWith(std::make_shared<SharedRegistry>(defaults, keychain)));
            EXPECT_EQ(Shared<std::string>(KeychainStorage{"appToken"}), "");
            EXPECT_EQ(keychain->read("appToken").status, KeychainRead::Status::notFound);
        }
    }
}

TEST_F(SharedValues, ANewTokenWithARefusingKeychainDropsTheOldClearTextCopy) {
    defaults->setString("appToken", "legacy-token");
    keychain->setFailsWrites(true);
    Shared<std::string> token{KeychainStorage{"appToken"}};
    token = "legacy-token";
    EXPECT_EQ(defaults->string("appToken"), "legacy-token") << "still waits for the keychain";
    token = "new-token";
    EXPECT_EQ(token, "new-token");
    EXPECT_FALSE(defaults->contains("appToken")) << "would sign the old account in again";
}

TEST_F(SharedValues, AKeychainThatDoesNotAnswerKeepsTheTokenInMemoryOnly) {
    keychain->setUnavailable(true);
    Settings one;
    Settings two;
    EXPECT_EQ(one.token, "");
    one.token = "token-four";
    EXPECT_EQ(two.token, "token-four");
    EXPECT_FALSE(defaults->contains("appToken")) << "no clear-text fallback";
    keychain->setUnavailable(false);
    EXPECT_EQ(keychain->read("appToken").status, KeychainRead::Status::notFound);
}

// No answer from the keychain is not "no item": the process would stay
// signed out for its whole life although the keychain holds the token. But
// each unanswered call keeps its caller waiting, so it is asked again only
// when allowed (once per opening of the popover), never at every access.
TEST_F(SharedValues, AKeychainThatDidNotAnswerIsAskedAgainOnlyWhenAllowed) {
    keychain->write("appToken", "stored-token");
    keychain->setUnavailable(true);
    Shared<std::string> token{KeychainStorage{"appToken"}};
    Shared<std::string> other{KeychainStorage{"appToken"}};
    EXPECT_EQ(token, "");
    EXPECT_EQ(other, "");
    EXPECT_TRUE(token == other);
    EXPECT_EQ(keychain->readCount(), 1);

    keychain->setUnavailable(false);
    EXPECT_EQ(token, "") << "not asked again before it is allowed";
    EXPECT_EQ(keychain->readCount(), 1);

    // Allowed while it still does not answer: one more read, then none.
    keychain->setUnavailable(true);
    other.askKeychainAgainIfUnanswered();
    other.askKeychainAgainIfUnanswered();
    EXPECT_EQ(token, "");
    EXPECT_EQ(token, "");
    EXPECT_EQ(keychain->readCount(), 2);

    keychain->setUnavailable(false);
    token.askKeychainAgainIfUnanswered();
    EXPECT_EQ(other, "stored-token");
    EXPECT_EQ(keychain->readCount(), 3);
    keychain->setUnavailable(true);
    token.askKeychainAgainIfUnanswered();
    EXPECT_EQ(token, "stored-token") << "once read, the value is held";
    EXPECT_EQ(keychain->readCount(), 3);
}

// A sign-in or a log-out after an unanswered read waits on the keychain once:
// the write, with no read before it, also when one more read is allowed.
TEST_F(SharedValues, AWriteAfterAnUnansweredReadAsksTheKeychainOnce) {
    keychain->setUnavailable(true);
    Shared<std::string> token{KeychainStorage{"appToken"}};
    EXPECT_EQ(token, "");
    token.askKeychainAgainIfUnanswered();
    const int reads = keychain->readCount();
    const int writes = keychain->writeCount();
    token = "new-token";
    EXPECT_EQ(token, "new-token") << "kept in memory for the session";
    EXPECT_EQ(keychain->readCount(), reads);
    EXPECT_EQ(keychain->writeCount(), writes + 1);
    token = "";
    EXPECT_EQ(keychain->readCount(), reads);
    EXPECT_EQ(keychain->writeCount(), writes + 2);
}

// An unanswered keychain may hold a newer token than the earlier version's
// copy: that copy is used for now, but written nowhere until the keychain
// answers that it has no item.
TEST_F(SharedValues, ALegacyTokenMovesOnlyIntoAKeychainThatAnswered) {
    defaults->setString("appToken", "legacy-token");
    keychain->setUnavailable(true);
    Shared<std::string> token{KeychainStorage{"appToken"}};
    EXPECT_EQ(token, "legacy-token");
    EXPECT_EQ(keychain->writeCount(), 0);
    EXPECT_EQ(defaults->string("appToken"), "legacy-token");

    keychain->setUnavailable(false);
    token.askKeychainAgainIfUnanswered();
    EXPECT_EQ(token, "legacy-token");
    EXPECT_EQ(keychain->read("appToken").value, "legacy-token");
    EXPECT_FALSE(defaults->contains("appToken"));
}

TEST_F(SharedValues, AClearTextCopyBesideTheKeychainItemIsRemoved) {
    keychain->write("appToken", "current-token");
    defaults->setString("appToken", "old-token");
    Shared<std::string> token{KeychainStorage{"appToken"}};
    EXPECT_EQ(token, "current-token");
    EXPECT_FALSE(defaults->contains("appToken"));
}

// A token message may come before anything read the token: its write waits
// on the keychain once, with no read before it.
TEST_F(SharedValues, AWriteBeforeAnyReadAsksTheKeychainOnce) {
    keychain->setUnavailable(true);
    Shared<std::string> token{KeychainStorage{"appToken"}};
    token = "new-token";
    EXPECT_EQ(keychain->readCount(), 0);
    EXPECT_EQ(keychain->writeCount(), 1);
    EXPECT_EQ(token, "new-token");
    EXPECT_EQ(keychain->readCount(), 0) << "the written value is the record";
}

// A later launch of the extension: a registry of its own over the same
// settings file and keychain.
class SharedValuesAcrossLaunches : public SharedValues {
  protected:
    DependencyValues launch() const {
        return valuesWith(std::make_shared<SharedRegistry>(defaults, keychain));
    }
    // The stored token as the first read of a launch finds it.
    std::string readAtLaunch() const {
        DependencyScope scope(launch());
        return Shared<std::string>(KeychainStorage{"appToken"}).get();
    }
    bool defaultsFileHolds(const std::string& text) const {
        std::ifstream file(defaultsPath);
        const std::string contents((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
        return contents.find(text) != std::string::npos;
    }
};

// The record: the settings name the token the keychain is meant to hold, and
// a launch signs in only with that one.

std::string fileText(const fs::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Launches of the extension over one settings folder and one keychain. Each
// launch opens the settings file afresh (nothing else holds it between
// launches) in a registry of its own.
struct Launches {
    fs::path defaultsPath = newFolder() / "UserDefaults.json";
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();

    std::string settingsText() const { return fileText(defaultsPath); }
    // Back to a keychain that answers everything at once; the stores it held
    // land first.
    void keychainWorksAgain() const {
        keychain->setLocked(false);
        keychain->setFailsWrites(false);
        keychain->setUnavailable(false);
        keychain->setStoreAnswer(InMemoryKeychain::StoreAnswer::confirmed);
        keychain->landHeldStores();
    }
    // What the keychain's item holds, "" for none (and "<unanswered>").
    std::string item() const {
        const KeychainRead read = keychain->read("appToken");
        return read.answered() ? read.value : "<unanswered>";
    }
};

class Launch {
  public:
    explicit Launch(const Launches& launches)
        : defaults(UserDefaults::atPath(launches.defaultsPath)),
          scope(valuesWith(std::make_shared<SharedRegistry>(defaults, launches.keychain))) {}

    std::shared_ptr<UserDefaults> defaults;
    DependencyScope scope;
    Shared<std::string> token{KeychainStorage{"appToken"}};
};

std::string readAtLaunch(const Launches& launches) {
    Launch launch(launches);
    return launch.token.get();
}

using StoreAnswer = InMemoryKeychain::StoreAnswer;

// User A's store gets no answer; user B's is confirmed; then A's lands over it.
void storeOfALandsAfterB(const Launches& launches, bool logOutBetween) {
    Launch launch(launches);
    launches.keychain->setStoreAnswer(StoreAnswer::landsLater);
    launch.token = "token-a";
    launches.keychain->setStoreAnswer(StoreAnswer::confirmed);
    if (logOutBetween) launch.token = "";
    launch.token = "token-b";
    ASSERT_EQ(launches.keychain->landHeldStores(), 1);
    ASSERT_EQ(launches.item(), "token-a");
}

// What a session leaves for the launches after it, once the keychain answers
// at once again (and the stores it held back have landed): two later
// launches each start signed in as `signedInAs`, or signed out when it is "",
// the keychain's item then holding that token or nothing.
TEST(KeychainRecord, LaterLaunchesSignInOnlyWithTheRecordedToken) {
    struct Case {
        const char* name;
        std::function<void(Launches&)> sessions;
        std::string signedInAs;
    };
    const std::vector<Case> cases = {
        {"a store the keychain confirmed too late, after it landed",
         [](Launches& l) {
             Launch launch(l);
             l.keychain->setStoreAnswer(StoreAnswer::landedLate);
             launch.token = "token-a";
             EXPECT_EQ(launch.token, "token-a");
         },
         "token-a"},
        {"the same token again, unconfirmed",
         [](Launches& l) {
             { Launch(l).token = "token-a"; }
             Launch launch(l);
             EXPECT_EQ(launch.token, "token-a");
             l.keychain->setUnavailable(true);
             launch.token = "token-a";
         },
         "token-a"},
        {"a keychain locked at a launch's first read",
         [](Launches& l) {
             { Launch(l).token = "token-a"; }
             l.keychain->setLocked(true);
             Launch launch(l);
             EXPECT_EQ(launch.token, "") << "no answer yet";
             EXPECT_TRUE(launch.token.askKeychainAgainIfUnanswered()) << "not taken for no token";
         },
         "token-a"},
        {"user A's store landing after user B's confirmed one, with a log-out between",
         [](Launches& l) { storeOfALandsAfterB(l, /*logOutBetween=*/true); }, ""},
        {"user A's store landing after user B's confirmed one",
         [](Launches& l) { storeOfALandsAfterB(l, /*logOutBetween=*/false); }, ""},
        {"a store that lands after the log-out",
         [](Launches& l) {
             Launch launch(l);
             l.keychain->setStoreAnswer(StoreAnswer::landsLater);
             launch.token = "token-a";
             l.keychain->setStoreAnswer(StoreAnswer::confirmed);
             launch.token = "";
         },
         ""},
        {"a log-out while the keychain is locked",
         [](Launches& l) {
             { Launch(l).token = "token-a"; }
             Launch launch(l);
             EXPECT_EQ(launch.token, "token-a");
             l.keychain->setLocked(true);
             launch.token = "";
             EXPECT_EQ(launch.token, "") << "signed out at once";
         },
         ""},
        {"a refused store, then a log-out, the keychain locked from the start",
         [](Launches& l) {
             { Launch(l).token = "token-0"; }
             l.keychain->setLocked(true);
             {
                 Launch launch(l);
                 EXPECT_EQ(launch.token, "");
                 launch.token = "token-a";
                 EXPECT_EQ(launch.token, "token-a") << "in memory for the session";
                 launch.token = "";
             }
             EXPECT_EQ(readAtLaunch(l), "") << "still locked";
         },
         ""},
        {"a log-out the keychain refused",
         [](Launches& l) {
             Launch launch(l);
             launch.token = "token-a";
             l.keychain->setFailsWrites(true);
             launch.token = "";
         },
         ""},
        {"a log-out no keychain answered",
         [](Launches& l) {
             Launch launch(l);
             launch.token = "token-a";
             l.keychain->setUnavailable(true);
             launch.token = "";
         },
         ""},
        {"a refused store over an earlier token",
         [](Launches& l) {
             { Launch(l).token = "token-a"; }
             Launch launch(l);
             l.keychain->setFailsWrites(true);
             launch.token = "token-b";
             EXPECT_EQ(launch.token, "token-b") << "in memory for the session";
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launches launches;
        c.sessions(launches);
        launches.keychainWorksAgain();
        for (int later = 1; later <= 2; ++later) {
            SCOPED_TRACE("later launch " + std::to_string(later));
            EXPECT_EQ(readAtLaunch(launches), c.signedInAs);
            EXPECT_EQ(launches.item(), c.signedInAs);
        }
        const std::string settings = launches.settingsText();
        EXPECT_THAT(settings, HasSubstr("\"appTokenRecord\""));
        EXPECT_THAT(settings, ::testing::Not(HasSubstr("token-"))) << "a token in the settings";
        EXPECT_THAT(settings, ::testing::Not(HasSubstr("RemovalPending")));
    }
}

// The settings hold the token's digest, never the token; the digest of a
// log-out is "none".
TEST(KeychainRecord, TheSettingsHoldADigestOfTheTokenAndNeverTheToken) {
    const std::string secret = "tok-SECRET-5f1c";
    const std::string digest =
        "sha256:425c38823a0a923533669ee0139beb6e2835d0943a4bf3b0b4efb666a9891e96";
    for (const bool confirmed : {true, false}) {
        SCOPED_TRACE(confirmed ? "the keychain takes the token" : "the keychain refuses it");
        Launches launches;
        launches.keychain->setFailsWrites(!confirmed);
        Launch launch(launches);
        launch.token = secret;
        EXPECT_EQ(launch.defaults->string("appTokenRecord"), digest);
        EXPECT_THAT(launches.settingsText(), HasSubstr(digest));
        EXPECT_THAT(launches.settingsText(), ::testing::Not(HasSubstr(secret)));
        launch.token = "";
        EXPECT_EQ(launch.defaults->string("appTokenRecord"), "none");
        EXPECT_THAT(launches.settingsText(), ::testing::Not(HasSubstr(secret)));
    }
}

// Settings of an earlier version hold no record: the keychain's item is the
// token, as it was then, and its digest becomes the record. Its flag of a
// removal still due reads as a log-out. Either way the next sign-in is
// recorded like any other, so that a store the keychain confirms late keeps
// the user signed in, and the flag goes.
TEST(KeychainRecord, SettingsOfAnEarlierVersion) {
    struct Case {
        const char* name;
        bool removalFlag;
        std::string item;
        std::string signedInAs;
    };
    const std::vector<Case> cases = {
        {"no record", false, "token-a", "token-a"},
        {"no record and no item", false, "", ""},
        {"a removal still due", true, "token-a", ""},
        {"a removal still due and no item", true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launches launches;
        {
            auto defaults = UserDefaults::atPath(launches.defaultsPath);
            ASSERT_TRUE(defaults->setString("appLanguage", "fr"));
            if (c.removalFlag) {
                ASSERT_TRUE(defaults->setBoolean("appTokenRemovalPending", true));
            }
        }
        if (!c.item.empty()) {
            ASSERT_TRUE(launches.keychain->write("appToken", c.item));
        }

        {
            Launch launch(launches);
            EXPECT_EQ(launch.token, c.signedInAs);
            EXPECT_EQ(launches.item(), c.signedInAs);
            if (!c.removalFlag && !c.item.empty()) {
                EXPECT_EQ(launch.defaults->string("appTokenRecord"),
                          "sha256:a70bf50e531ce1a817561f2f5d5b6645d4e806becf58ccc5e8cf6b8045a090a8")
                    << "the item's digest";
            }
        }
        EXPECT_EQ(readAtLaunch(launches), c.signedInAs);

        {
            Launch launch(launches);
            launches.keychain->setStoreAnswer(StoreAnswer::landedLate);
            launch.token = "token-b";
        }
        launches.keychainWorksAgain();
        EXPECT_EQ(readAtLaunch(launches), "token-b");
        EXPECT_THAT(launches.settingsText(), ::testing::Not(HasSubstr("RemovalPending")));
        EXPECT_THAT(launches.settingsText(), HasSubstr("\"appLanguage\": \"fr\""));
    }
}

// A keychain may hold several items under the key (another collection's
// stale copy, a store that landed late). A launch takes the unlocked one the
// record names, removes every other unlocked one, and unlocks locked ones
// only when no unlocked one will do. Without a record, items of several
// values name nobody: none is taken, the record becomes "none" and they go.
TEST(KeychainRecord, ALaunchLooksAtEveryItemUnderTheKey) {
    struct Item {
        std::string value;
        bool locked = false;
    };
    struct Case {
        const char* name;
        std::optional<std::string> recorded;
        std::vector<Item> items;
        std::string signedInAs;
        std::vector<std::string> left;
        std::string record;  // the record afterwards
    };
    const std::string recordOfB = "sha256:" + foundation::sha256Hex("token-b");
    const std::string recordOfA = "sha256:" + foundation::sha256Hex("token-a");
    const std::vector<Case> cases = {
        {"[X, B]", "token-b", {{"token-x"}, {"token-b"}}, "token-b", {"token-b"}, recordOfB},
        {"[B, X]", "token-b", {{"token-b"}, {"token-x"}}, "token-b", {"token-b"}, recordOfB},
        {"[A, B]", "token-b", {{"token-a"}, {"token-b"}}, "token-b", {"token-b"}, recordOfB},
        {"[X, B locked]", "token-b", {{"token-x"}, {"token-b", true}}, "token-b", {"token-b"}, recordOfB},
        {"[B locked, X]", "token-b", {{"token-b", true}, {"token-x"}}, "token-b", {"token-b"}, recordOfB},
        {"[B, X locked]: X is not unlocked", "token-b", {{"token-b"}, {"token-x", true}}, "token-b",
         {"token-b", "token-x"}, recordOfB},
        {"[B, B]: neither goes", "token-b", {{"token-b"}, {"token-b"}}, "token-b", {"token-b", "token-b"},
         recordOfB},
        {"[X, Y] under the record \"none\"", "", {{"token-x"}, {"token-y"}}, "", {}, "none"},
        {"no record, [A, A]", std::nullopt, {{"token-a"}, {"token-a"}}, "token-a", {"token-a", "token-a"},
         recordOfA},
        {"no record, [A locked]", std::nullopt, {{"token-a", true}}, "token-a", {"token-a"}, recordOfA},
        {"no record, [A, B]", std::nullopt, {{"token-a"}, {"token-b"}}, "", {}, "none"},
        {"no record, [A locked, B locked]", std::nullopt, {{"token-a", true}, {"token-b", true}}, "", {},
         "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launches launches;
        if (c.recorded) {
            Launch launch(launches);
            launch.token = *c.recorded;
        }
        launches.keychain->remove("appToken");
        for (const Item& item : c.items) launches.keychain->addItem("appToken", item.value, item.locked);

        {
            Launch launch(launches);
            EXPECT_TRUE(launch.token == c.signedInAs);
            EXPECT_EQ(launch.defaults->string("appTokenRecord"), c.record);
        }
        EXPECT_EQ(launches.keychain->values("appToken"), c.left);
        // X stays locked: it was never unlocked to be read.
        const auto items = launches.keychain->items("appToken").items;
        EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const auto& item) { return item.locked; }),
                  c.name == std::string("[B, X locked]: X is not unlocked") ? 1 : 0);
        EXPECT_TRUE(readAtLaunch(launches) == c.signedInAs) << "the next launch";
    }
}

// A keychain whose search answers while another launch writes the record:
// `meanwhile` runs once, between the answer and the caller's next step.
class KeychainAnsweringMeanwhile final : public security::Keychain {
  public:
    KeychainAnsweringMeanwhile(std::shared_ptr<InMemoryKeychain> keychain, std::function<void()> meanwhile)
        : keychain_(std::move(keychain)), meanwhile_(std::move(meanwhile)) {}

  private:
    security::KeychainItems readItems(std::string_view key, Deadline deadline) override {
        security::KeychainItems answer = keychain_->items(key, deadline);
        if (meanwhile_) std::exchange(meanwhile_, nullptr)();
        return answer;
    }
    security::KeychainItems unlockItems(std::string_view key, const std::vector<std::string>& ids,
                                        Deadline deadline) override {
        return keychain_->unlock(key, ids, deadline);
    }
    bool removeItems(std::string_view key, const std::vector<std::string>& ids, Deadline deadline) override {
        return keychain_->remove(key, ids, deadline);
    }
    bool storeItem(std::string_view key, std::string_view value, Deadline deadline) override {
        return keychain_->write(key, value, deadline);
    }
    bool removeItem(std::string_view key, Deadline deadline) override { return keychain_->remove(key, deadline); }

    std::shared_ptr<InMemoryKeychain> keychain_;
    std::function<void()> meanwhile_;
};

// The record B names B among [X, B]; another launch writes the record after
// the keychain has answered this launch's search and before this launch
// decides: the decision follows the record as it then stands.
TEST(KeychainRecord, ALaunchDecidesOverTheItemsByTheRecordAsItStandsOnceTheKeychainAnswered) {
    const struct {
        const char* name;
        std::string otherRecords;  // the value the other launch records, "" for its log-out
        std::string signedInAs;
        std::vector<std::string> left;
    } cases[] = {
        {"the other launch logs out", "", "", {}},
        {"the other launch signs X in", "token-x", "token-x", {"token-x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Launches launches;
        {
            Launch launch(launches);
            launch.token = "token-b";
        }
        launches.keychain->remove("appToken");
        launches.keychain->addItem("appToken", "token-x");
        launches.keychain->addItem("appToken", "token-b");
        const std::string record =
            c.otherRecords.empty() ? std::string("none") : "sha256:" + foundation::sha256Hex(c.otherRecords);
        auto keychain = std::make_shared<KeychainAnsweringMeanwhile>(launches.keychain, [&] {
            std::ofstream(launches.defaultsPath) << R"({"appTokenRecord": ")" << record << "\"}";
        });
        auto defaults = UserDefaults::atPath(launches.defaultsPath);
        DependencyScope scope(valuesWith(std::make_shared<SharedRegistry>(defaults, keychain)));
        Shared<std::string> token{KeychainStorage{"appToken"}};

        EXPECT_TRUE(token.get() == c.signedInAs);
        EXPECT_EQ(launches.keychain->values("appToken"), c.left);
        EXPECT_EQ(defaults->asStored().string("appTokenRecord"), record) << "the other launch's record stands";
    }
}

// An item the record does not name is asked to go as an unanswered read is
// asked again: when the holders allow one more call.
TEST(KeychainRecord, AnItemTheRecordDoesNotNameGoesOnceTheKeychainAnswers) {
    Launches launches;
    ASSERT_TRUE(launches.keychain->write("appToken", "left-token"));
    ASSERT_TRUE(UserDefaults::atPath(launches.defaultsPath)->setString("appTokenRecord", "none"));
    launches.keychain->setLocked(true);
    Launch launch(launches);
    EXPECT_EQ(launch.token, "");
    launches.keychain->setLocked(false);
    EXPECT_EQ(launch.token, "");
    EXPECT_EQ(launches.item(), "left-token") << "not asked before it is allowed";

    EXPECT_TRUE(launch.token.askKeychainAgainIfUnanswered());
    EXPECT_EQ(launch.token, "");
    EXPECT_EQ(launches.item(), "");
    EXPECT_FALSE(launch.token.askKeychainAgainIfUnanswered()) << "answered";
}

// The copy an earlier version left in the settings moves into the keychain as
// a store like any other: recorded first, so that a store the keychain
// confirms late keeps the user signed in. A copy the record does not name (a
// log-out, or a later sign-in, that could not remove it) goes, unread.
TEST(KeychainRecord, TheEarlierVersionsCopyMovesInLikeAStore) {
    struct Case {
        const char* name;
        std::optional<std::string> record;
        StoreAnswer answer;
        std::string signedInAs;
    };
    const std::vector<Case> cases = {
        {"no record", std::nullopt, StoreAnswer::confirmed, "legacy-token"},
        {"no record, a store confirmed too late", std::nullopt, StoreAnswer::landedLate,
         "legacy-token"},
        {"a record of a log-out", "none", StoreAnswer::confirmed, ""},
        {"a record of another token",
         "sha256:0000000000000000000000000000000000000000000000000000000000000000",
         StoreAnswer::confirmed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launches launches;
        {
            auto defaults = UserDefaults::atPath(launches.defaultsPath);
            ASSERT_TRUE(defaults->setString("appToken", "legacy-token"));
            if (c.record) {
                ASSERT_TRUE(defaults->setString("appTokenRecord", *c.record));
            }
        }
        launches.keychain->setStoreAnswer(c.answer);
        EXPECT_EQ(readAtLaunch(launches), c.signedInAs);
        launches.keychainWorksAgain();
        EXPECT_EQ(readAtLaunch(launches), c.signedInAs);
        EXPECT_EQ(launches.item(), c.signedInAs);
        EXPECT_THAT(launches.settingsText(), ::testing::Not(HasSubstr("legacy-token")));
    }
}

// The calls of one first read (the read, then the removal of an item the
// record does not name, or the move of the earlier version's copy) wait one
// time limit in all: they share the deadline taken when the read began.
TEST(KeychainRecord, TheCallsOfAFirstReadShareOneDeadline) {
    using security::Keychain;
    struct Case {
        const char* name;
        std::function<void(Launches&)> setUp;
    };
    const std::vector<Case> cases = {
        {"an item the record does not name",
         [](Launches& l) {
             ASSERT_TRUE(l.keychain->write("appToken", "left-token"));
             ASSERT_TRUE(UserDefaults::atPath(l.defaultsPath)->setString("appTokenRecord", "none"));
         }},
        {"the earlier version's copy",
         [](Launches& l) {
             ASSERT_TRUE(UserDefaults::atPath(l.defaultsPath)->setString("appToken", "legacy-token"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launches launches;
        c.setUp(launches);
        const std::size_t before = launches.keychain->deadlines().size();
        const auto start = Keychain::Clock::now();
        (void)readAtLaunch(launches);
        const auto end = Keychain::Clock::now();
        const auto deadlines = launches.keychain->deadlines();
        if (deadlines.size() != before + 2) {
            ADD_FAILURE() << "a read, then a removal or a store: " << deadlines.size() - before
                          << " calls";
            continue;
        }
        EXPECT_EQ(deadlines[before], deadlines[before + 1]);
        EXPECT_GE(deadlines[before], start + Keychain::timeLimit);
        EXPECT_LE(deadlines[before], end + Keychain::timeLimit);
    }
}

// While it lives, no file of the process can grow, as on a full disk: the
// settings cannot be saved.
class FullDisk {
  public:
    FullDisk() {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit none = saved_;
        none.rlim_cur = 0;
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FullDisk() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

  private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

// An earlier version's token that cannot leave the settings file is not
// "moved": the file still holds it in the clear. A log-out removes it once
// the file can be saved again.
TEST_F(SharedValuesAcrossLaunches, ALegacyTokenThatCannotLeaveTheSettingsIsNotSaidToHaveMoved) {
    const auto fileHoldsToken = [&] { return defaultsFileHolds("legacy-token"); };
    defaults->setString("appToken", "legacy-token");
    DependencyScope scope(launch());
    Shared<std::string> token{KeychainStorage{"appToken"}};
    foundation::LogCapture capture;
    {
        const FullDisk full;
        EXPECT_EQ(token, "legacy-token");
        EXPECT_TRUE(fileHoldsToken());
        token = "";
    }
    EXPECT_TRUE(fileHoldsToken());
    EXPECT_THAT(capture.lines(), ::testing::Not(::testing::Contains(HasSubstr("Moved"))));
    EXPECT_THAT(capture.lines(), ::testing::Contains(HasSubstr(
                                     "could not leave the user defaults")));

    token = "";
    EXPECT_FALSE(fileHoldsToken());
    EXPECT_THAT(capture.lines(), ::testing::Contains(HasSubstr(
                                     "Removed the old copy of \"appToken\" from the user defaults")));
    EXPECT_EQ(readAtLaunch(), "");
}

// Another launch, running at the same time over the same settings, changes
// the record; this launch holds token A. At its next gesture it forgets A
// when the record no longer names it, without asking the keychain or
// changing the record: the other launch's log-out or sign-in stands.
TEST(KeychainRecord, AChangeOfTheRecordByAnotherLaunchStands) {
    struct Case {
        const char* name;
        // What the other launch leaves in the file, and in the keychain.
        std::optional<std::string> record;
        std::string item;
        bool forgotten;
    };
    const std::string recordOfA = "sha256:" + foundation::sha256Hex("token-a");
    const std::string recordOfB = "sha256:" + foundation::sha256Hex("token-b");
    const std::vector<Case> cases = {
        {"a log-out whose removal the keychain refused", "none", "token-a", true},
        {"another user's sign-in", recordOfB, "token-b", true},
        {"the same user's sign-in again", recordOfA, "token-a", false},
        {"nothing", std::nullopt, "token-a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Launches launches;
        Launch launch(launches);
        launch.token = "token-a";
        launch.defaults->setInteger("appLevel", 2);
        if (c.record) {
            std::ofstream(launches.defaultsPath) << R"({"appLevel": 2, "appTokenRecord": ")" << *c.record << "\"}";
        }
        ASSERT_TRUE(launches.keychain->write("appToken", c.item));
        foundation::LogCapture capture;

        EXPECT_EQ(launch.token.forgetKeychainValueIfEndedElsewhere(), c.forgotten);
        EXPECT_EQ(launch.token, c.forgotten ? "" : "token-a");
        EXPECT_EQ(launches.item(), c.item) << "the keychain is not asked";
        EXPECT_EQ(UserDefaults::atPath(launches.defaultsPath)->asStored().string("appTokenRecord"),
                  c.record.value_or(recordOfA));
        EXPECT_FALSE(launch.token.forgetKeychainValueIfEndedElsewhere()) << "once";
        for (const auto& line : capture.lines()) EXPECT_THAT(line, ::testing::Not(HasSubstr("token-")));
    }
}

// A launch whose own record could not be saved reads it as it wrote it: the
// file's older record is not another launch's change.
TEST(KeychainRecord, ALaunchWhoseRecordCouldNotBeSavedKeepsItsSession) {
    Launches launches;
    ASSERT_TRUE(UserDefaults::atPath(launches.defaultsPath)->setString("appTokenRecord", "none"));
    Launch launch(launches);
    EXPECT_EQ(launch.token, "");
    {
        const FullDisk full;
        launch.token = "token-b";
    }
    EXPECT_THAT(launches.settingsText(), HasSubstr("none"));
    EXPECT_FALSE(launch.token.forgetKeychainValueIfEndedElsewhere());
    EXPECT_EQ(launch.token, "token-b");
}

// The settings file is damaged while a signed-in launch runs, and the disk
// is full when that launch sets it aside: its values (its record among them)
// stay its own until they can be written, and then they all are.
TEST(KeychainRecord, SettingsDamagedWhileRunningOnAFullDiskKeepTheLaunchsValues) {
    Launches launches;
    Launch launch(launches);
    launch.token = "token-a";
    ASSERT_TRUE(launch.defaults->setString("appLanguage", "fr"));
    std::ofstream(launches.defaultsPath, std::ios::trunc).flush();
    {
        const FullDisk full;
        foundation::LogCapture capture;
        EXPECT_FALSE(launch.token.forgetKeychainValueIfEndedElsewhere()) << "its own record stands";
        EXPECT_EQ(launch.token, "token-a");
    }
    ASSERT_TRUE(launch.defaults->setInteger("appLevel", 3));
    const auto stored = UserDefaults::atPath(launches.defaultsPath)->asStored();
    EXPECT_EQ(stored.string("appTokenRecord"), "sha256:" + foundation::sha256Hex("token-a"));
    EXPECT_EQ(stored.string("appLanguage"), "fr");
    EXPECT_EQ(stored.integer("appLevel"), 3);
}

// Settings that had to be set aside as unreadable count as a record of
// "none", written at once: that launch and the next sign nobody in and the
// keychain's item goes; the set-aside file is kept as it was. A missing file
// or an empty object stays an earlier version's settings (the keychain's
// token is taken and recorded).
TEST(KeychainRecord, UnreadableSettingsCountAsALogOut) {
    struct Case {
        const char* name;
        std::optional<std::string> contents;
        std::string signedInAs;
    };
    const std::vector<Case> cases = {
        {"cut short after a refused log-out", R"({"appTokenRecord": "none", "appLevel": 3, "appCourse)", ""},
        {"zero bytes", "", ""},
        {"an empty object", "{}", "token-a"},
        {"no file", std::nullopt, "token-a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Launches launches;
        ASSERT_TRUE(launches.keychain->write("appToken", "token-a"));
        if (c.contents) std::ofstream(launches.defaultsPath) << *c.contents;
        foundation::LogCapture capture;
        {
            Launch launch(launches);
            EXPECT_EQ(launch.token, c.signedInAs);
        }
        EXPECT_EQ(launches.item(), c.signedInAs);
        EXPECT_EQ(readAtLaunch(launches), c.signedInAs) << "the next launch";
        EXPECT_THAT(launches.settingsText(), HasSubstr(c.signedInAs.empty() ? "\"none\"" : "sha256:"));

        std::vector<std::string> setAside;
        for (const auto& entry : fs::directory_iterator(launches.defaultsPath.parent_path())) {
            if (entry.path() != launches.defaultsPath) setAside.push_back(fileText(entry.path()));
        }
        if (c.signedInAs.empty()) {
            EXPECT_THAT(setAside, ::testing::ElementsAre(*c.contents)) << "kept as it was";
        } else {
            EXPECT_THAT(setAside, ::testing::IsEmpty());
        }
    }
}

TEST_F(SharedValues, TheTokenNeverReachesALogLineNorPrintedOutput) {
    const std::string secret = "tok-SECRET-5f1c";
    foundation::LogCapture capture;
    {
        defaults->setString("appToken", secret);
        keychain->setFailsWrites(true);
        Shared<std::string> token{KeychainStorage{"appToken"}};
        EXPECT_TRUE(token == secret);
        token = secret;
        keychain->setFailsWrites(false);
        keychain->setUnavailable(true);
        token = "";
        keychain->setUnavailable(false);
    }
    {
        DependencyScope restart(valuesWith(std::make_shared<SharedRegistry>(defaults, keychain)));
        Shared<std::string> token{KeychainStorage{"appToken"}};
        EXPECT_TRUE(token == "") << "signed out stays signed out";
        token = secret;
        std::ostringstream printed;
        printed << token;
        EXPECT_EQ(printed.str(), "<secret>");
    }

    const auto lines = capture.lines();
    EXPECT_GE(lines.size(), 3u) << "the refusals and the clean-up are logged";
    for (const auto& line : lines) {
        EXPECT_EQ(line.find(secret), std::string::npos) << "a log line holds the token";
        EXPECT_THAT(line, HasSubstr("appToken"));
    }
    std::ifstream file(foundation::logFilePath());
    const std::string logged((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(logged.empty());
    EXPECT_EQ(logged.find(secret), std::string::npos) << "the log file holds the token";
}

}  // namespace
}  // namespace platform::store
