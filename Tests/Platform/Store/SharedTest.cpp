// Shared values: one box per storage and key in the registry of the dependency
// context, seen by every holder, on any thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Concurrency/MainQueue.hpp"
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

// Every test binds its shared values to a registry over a user-defaults file
// and an in-memory keychain of its own.
class SharedValues : public ::testing::Test {
  protected:
    static fs::path newFolder() {
        std::string pattern = (fs::temp_directory_path() / "shared-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        return pattern;
    }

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
    bool removalPending() const { return defaultsFileHolds("\"appTokenRemovalPending\": true"); }
};

// A log-out that the keychain did not confirm leaves the token there: the
// next launch would sign the user in again. The settings remember the
// removal (never the token), and it goes before anything is read.
TEST_F(SharedValuesAcrossLaunches, ALogOutTheKeychainDidNotConfirmHolds) {
    for (const bool unavailable : {false, true}) {
        SCOPED_TRACE(unavailable ? "no keychain answers" : "the keychain refuses");
        ASSERT_TRUE(keychain->write("appToken", "signed-in-token"));
        {
            DependencyScope scope(launch());
            Shared<std::string> token{KeychainStorage{"appToken"}};
            EXPECT_EQ(token, "signed-in-token");
            keychain->setFailsWrites(!unavailable);
            keychain->setUnavailable(unavailable);
            foundation::LogCapture capture;
            token = "";
            EXPECT_EQ(token, "");
            EXPECT_TRUE(removalPending());
            EXPECT_THAT(capture.lines(), ::testing::Contains(HasSubstr(
                                             "removal is asked for again at the next launch")));
        }
        // Still failing at the next launch: nothing is read, nobody signed in.
        const int reads = keychain->readCount();
        EXPECT_EQ(readAtLaunch(), "");
        EXPECT_EQ(keychain->readCount(), reads);
        keychain->setFailsWrites(false);
        keychain->setUnavailable(false);
        ASSERT_EQ(keychain->read("appToken").value, "signed-in-token") << "still in the keychain";

        EXPECT_EQ(readAtLaunch(), "");
        EXPECT_EQ(keychain->read("appToken").status, KeychainRead::Status::notFound);
        EXPECT_FALSE(removalPending());
        EXPECT_FALSE(defaults->contains("appTokenRemovalPending"));
    }
}

// Until the keychain confirms the pending removal it is asked for again as an
// unanswered read is: when the holders allow one more call.
TEST_F(SharedValuesAcrossLaunches, APendingRemovalIsAskedForAgainWhenAllowed) {
    ASSERT_TRUE(keychain->write("appToken", "left-token"));
    defaults->setBoolean("appTokenRemovalPending", true);
    keychain->setUnavailable(true);
    DependencyScope scope(launch());
    Shared<std::string> token{KeychainStorage{"appToken"}};
    const int writes = keychain->writeCount();
    EXPECT_EQ(token, "");
    EXPECT_EQ(keychain->writeCount(), writes + 1);
    keychain->setUnavailable(false);
    EXPECT_EQ(token, "");
    EXPECT_EQ(keychain->writeCount(), writes + 1) << "not before it is allowed";

    EXPECT_TRUE(token.askKeychainAgainIfUnanswered());
    EXPECT_EQ(token, "");
    EXPECT_EQ(keychain->read("appToken").status, KeychainRead::Status::notFound);
    EXPECT_FALSE(removalPending());
    EXPECT_FALSE(token.askKeychainAgainIfUnanswered()) << "answered";
}

// A store the keychain did not confirm: the keychain may still hold the
// earlier token, or take this one late, after the log-out's removal. Neither
// signs anyone in at the next launch. A store it confirms ends that, and the
// same token again changes nothing.
TEST_F(SharedValuesAcrossLaunches, AStoreTheKeychainDidNotConfirmSignsNobodyInAtTheNextLaunch) {
    ASSERT_TRUE(keychain->write("appToken", "token-a"));
    {
        DependencyScope scope(launch());
        Shared<std::string> token{KeychainStorage{"appToken"}};
        keychain->setFailsWrites(true);
        token = "token-b";
        EXPECT_EQ(token, "token-b") << "in memory for the session";
        keychain->setFailsWrites(false);
    }
    EXPECT_EQ(readAtLaunch(), "") << "token-a is not token-b's record";
    EXPECT_EQ(keychain->read("appToken").status, KeychainRead::Status::notFound);

    {
        DependencyScope scope(launch());
        Shared<std::string> token{KeychainStorage{"appToken"}};
        keychain->setUnavailable(true);
        token = "token-c";
        keychain->setUnavailable(false);
        token = "";
        EXPECT_TRUE(removalPending()) << "the store may still land";
        // ...and it does, after the removal.
        ASSERT_TRUE(keychain->write("appToken", "token-c"));
    }
    EXPECT_EQ(readAtLaunch(), "");
    EXPECT_EQ(keychain->read("appToken").status, KeychainRead::Status::notFound);

    {
        DependencyScope scope(launch());
        Shared<std::string> token{KeychainStorage{"appToken"}};
        keychain->setUnavailable(true);
        token = "";
        keychain->setUnavailable(false);
        ASSERT_TRUE(removalPending());
        token = "token-d";
        EXPECT_FALSE(removalPending());
    }
    EXPECT_EQ(readAtLaunch(), "token-d");

    // The same token once more (the page sends it at every visit): the
    // keychain holds it already, and a store it does not confirm leaves it so.
    {
        DependencyScope scope(launch());
        Shared<std::string> token{KeychainStorage{"appToken"}};
        EXPECT_EQ(token, "token-d");
        keychain->setUnavailable(true);
        token = "token-d";
        keychain->setUnavailable(false);
        EXPECT_FALSE(removalPending());
    }
    EXPECT_EQ(readAtLaunch(), "token-d");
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
