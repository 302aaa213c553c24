#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/Log.hpp"
#include "Platform/Security/InMemoryKeychain.hpp"
#include "Platform/Security/SecretServiceKeychain.hpp"
#include "Tests/Support/SilentSecretService.hpp"

namespace {

using platform::security::InMemoryKeychain;
using platform::security::Keychain;
using platform::security::KeychainRead;
using platform::security::SecretServiceKeychain;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

using Status = KeychainRead::Status;

// Test processes run side by side against one Secret Service: each uses keys
// of its own, and a token no other test could have stored.
std::string uniqueName(const std::string& stem) {
    return stem + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

// Why the live keychain cannot be tested here, if it cannot: no session bus,
// no Secret Service on it, or no unlocked default collection to store into.
std::optional<std::string> secretServiceUnusable() {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return "no session bus";
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr) {
        std::string reason = std::string("no Secret Service: ") + (error != nullptr ? error->message : "");
        if (error != nullptr) g_error_free(error);
        return reason;
    }
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    std::optional<std::string> reason;
    if (collection == nullptr) {
        reason = "the Secret Service has no default collection";
    } else if (secret_collection_get_locked(collection)) {
        reason = "the Secret Service's default collection is locked";
    }
    if (collection != nullptr) g_object_unref(collection);
    if (error != nullptr) g_error_free(error);
    g_object_unref(service);
    return reason;
}

// Whether a line holding both texts is logged within a while: what
// libsecret's thread learns after a call gave up is logged there.
bool logged(const platform::foundation::LogCapture& log, const std::string& text, const std::string& more) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& line : log.lines()) {
            if (line.find(text) != std::string::npos && line.find(more) != std::string::npos) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Runs `call` on a thread of its own and waits `bound` for it; none when it
// has not returned by then. (The thread is then left behind, with what
// `call` holds: a keychain held by a shared pointer stays alive with it.)
template <class Result>
std::optional<Result> returnsWithin(std::chrono::milliseconds bound, std::function<Result()> call) {
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    std::thread([promise, call = std::move(call)] { promise->set_value(call()); }).detach();
    if (future.wait_for(bound) != std::future_status::ready) return std::nullopt;
    return future.get();
}

struct KeychainKind {
    const char* name;
    std::function<std::unique_ptr<Keychain>()> make;
    std::function<std::optional<std::string>()> unusable = [] { return std::nullopt; };
};

void PrintTo(const KeychainKind& kind, std::ostream* out) { *out << kind.name; }

class KeychainContract : public ::testing::TestWithParam<KeychainKind> {
protected:
    void SetUp() override {
        if (const auto reason = GetParam().unusable()) GTEST_SKIP() << *reason;
        keychain = GetParam().make();
    }
    void TearDown() override {
        if (keychain != nullptr) keychain->remove(key);
    }

    std::unique_ptr<Keychain> keychain;
    const std::string key = uniqueName("appToken");
    const std::string token = uniqueName("token-7f3a");
};

TEST_P(KeychainContract, RoundTripsAndEmptyTextRemovesTheItem) {
    EXPECT_EQ(keychain->read(key).status, Status::notFound);
    EXPECT_EQ(keychain->read(key).value, "");

    ASSERT_TRUE(keychain->write(key, token));
    KeychainRead read = keychain->read(key);
    EXPECT_EQ(read.status, Status::found);
    EXPECT_TRUE(read.value == token) << "the stored token differs";

    // Another value replaces the item; text is kept byte for byte.
    const std::string other = "ünïcode \t token";
    ASSERT_TRUE(keychain->write(key, other));
    EXPECT_EQ(keychain->read(key).value, other);

    ASSERT_TRUE(keychain->write(key, ""));
    read = keychain->read(key);
    EXPECT_EQ(read.status, Status::notFound);
    EXPECT_EQ(read.value, "");

    // Removing what is not there is no failure.
    EXPECT_TRUE(keychain->remove(key));
    EXPECT_TRUE(keychain->write(key, ""));
}

TEST_P(KeychainContract, KeysAreSeparateItems) {
    const std::string otherKey = key + "-other";
    ASSERT_TRUE(keychain->write(key, "one"));
    ASSERT_TRUE(keychain->write(otherKey, "two"));
    EXPECT_EQ(keychain->read(key).value, "one");
    EXPECT_EQ(keychain->read(otherKey).value, "two");
    ASSERT_TRUE(keychain->remove(otherKey));
    EXPECT_EQ(keychain->read(key).value, "one");
}

INSTANTIATE_TEST_SUITE_P(
    Keychains, KeychainContract,
    ::testing::Values(KeychainKind{"InMemory", [] { return std::make_unique<InMemoryKeychain>(); }},
                      KeychainKind{"SecretService", [] { return std::make_unique<SecretServiceKeychain>(); },
                                   secretServiceUnusable}),
    [](const ::testing::TestParamInfo<KeychainKind>& info) { return std::string(info.param.name); });

TEST(InMemoryKeychain, FailingWritesChangeNothingAndReportFailure) {
    InMemoryKeychain keychain;
    ASSERT_TRUE(keychain.write("appToken", "old"));

    keychain.setFailsWrites(true);
    EXPECT_FALSE(keychain.write("appToken", "new"));
    EXPECT_FALSE(keychain.write("appToken", ""));
    EXPECT_FALSE(keychain.remove("appToken"));
    EXPECT_EQ(keychain.read("appToken").value, "old");
    EXPECT_EQ(keychain.writeCount(), 4);

    keychain.setFailsWrites(false);
    keychain.setUnavailable(true);
    const KeychainRead read = keychain.read("appToken");
    EXPECT_FALSE(read.answered());
    EXPECT_EQ(read.value, "");
    EXPECT_FALSE(keychain.write("appToken", "new"));
}

// A test's private bus starts daemons: its dbus-daemon, and any service the
// bus activates on a call (gnome-keyring-daemon for the Secret Service's
// name). None of them may hold the test's output, which CTest reads until
// every holder has closed it: a daemon left running after the test (its
// process killed, or stopped by a sanitizer) would keep CTest waiting for
// its time-out. And they end with the bus.
TEST(PrivateSessionBus, ItsDaemonsHoldNoneOfTheTestsOutputAndEndWithIt) {
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    const int savedOut = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    const int savedErr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    std::fflush(nullptr);
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(output[1], STDERR_FILENO);
    ::close(output[1]);
    long activated = 0;
    std::string unusable;
    {
        test::PrivateSessionBus bus;
        unusable = bus.unusable();
        GDBusConnection* connection =
            unusable.empty() ? g_dbus_connection_new_for_address_sync(
                                   bus.address().c_str(),
                                   static_cast<GDBusConnectionFlags>(
                                       G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                   nullptr, nullptr, nullptr)
                             : nullptr;
        if (connection != nullptr && test::GnomeKeyringOnPrivateBus::installed()) {
            auto call = [&](const char* member, GVariant* arguments, const char* replyType) {
                return g_dbus_connection_call_sync(
                    connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus", member, arguments, G_VARIANT_TYPE(replyType),
                    G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
            };
            if (GVariant* started = call("StartServiceByName",
                                         g_variant_new("(su)", "org.freedesktop.secrets", 0u),
                                         "(u)")) {
                g_variant_unref(started);
            }
            if (GVariant* pid = call("GetConnectionUnixProcessID",
                                     g_variant_new("(s)", "org.freedesktop.secrets"), "(u)")) {
                guint32 value = 0;
                g_variant_get(pid, "(u)", &value);
                activated = value;
                g_variant_unref(pid);
            }
        }
        if (connection != nullptr) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        std::fflush(nullptr);
        ::dup2(savedOut, STDOUT_FILENO);
        ::dup2(savedErr, STDERR_FILENO);
        ::close(savedOut);
        ::close(savedErr);
        if (!unusable.empty()) GTEST_SKIP() << unusable;

        // Nothing but the daemons could still hold the pipe's other end.
        ::fcntl(output[0], F_SETFL, O_NONBLOCK);
        char c = 0;
        EXPECT_EQ(::read(output[0], &c, 1), 0) << "a daemon holds the test's output";
        ::close(output[0]);
    }
    if (activated <= 0) return;
    // The activated daemon ended with the bus (a zombie no one reaps has
    // ended too).
    auto running = [activated] {
        std::ifstream stat("/proc/" + std::to_string(activated) + "/stat");
        std::string pid, name, state;
        return stat >> pid >> name >> state && state != "Z";
    };
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (running() && std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(running()) << "the activated daemon outlived its bus";
    if (running()) ::kill(static_cast<pid_t>(activated), SIGKILL);
}

// The live keychain against a Secret Service that answers late or refuses a
// call: each late call gives up within its time-out as no answer, and a store
// that gave up may still land afterwards.
TEST(SecretServiceKeychain, AServiceThatAnswersLateOrRefusesIsNoAnswerOrAFailure) {
    test::StandInSecretService service;
    if (!service.unusable().empty()) GTEST_SKIP() << service.unusable();
    SecretServiceKeychain keychain;
    const std::string token = "token-never-logged-3d7a";
    platform::foundation::LogCapture log;
    using std::chrono::seconds;

    EXPECT_EQ(keychain.read("appToken").status, Status::notFound);
    ASSERT_TRUE(keychain.write("appToken", token));
    EXPECT_TRUE(keychain.read("appToken").value == token);
    EXPECT_THAT(service.keys(), ::testing::ElementsAre("appToken"));

    service.refuseNext("Delete");
    EXPECT_FALSE(keychain.remove("appToken"));
    EXPECT_EQ(keychain.read("appToken").status, Status::found);
    EXPECT_TRUE(keychain.remove("appToken"));
    EXPECT_TRUE(service.keys().empty());

    service.answerLate("SearchItems", seconds(3));
    EXPECT_EQ(keychain.read("appToken").status, Status::unavailable);
    service.answerLate("CreateItem", seconds(3));
    EXPECT_FALSE(keychain.write("appToken", token)) << "gave up";
    ASSERT_TRUE(service.waitUntilIdle(seconds(20)));
    EXPECT_THAT(service.keys(), ::testing::ElementsAre("appToken")) << "landed later";
    EXPECT_TRUE(keychain.read("appToken").value == token);

    // Done at once but confirmed after the time limit: not done, as far as
    // the caller knows; the late confirmation is only logged.
    ASSERT_TRUE(keychain.remove("appToken"));
    service.confirmLate("CreateItem", std::chrono::milliseconds(2500));
    EXPECT_FALSE(keychain.write("appToken", token));
    EXPECT_THAT(service.keys(), ::testing::ElementsAre("appToken"));
    EXPECT_TRUE(logged(log, "store of the item \"appToken\" ended", "after its time limit, too late to count: stored"));

    const auto lines = log.lines();
    EXPECT_THAT(lines, ::testing::Contains(AllOf(HasSubstr("Keychain could not read the item \"appToken\""),
                                                 HasSubstr("no answer within"))));
    EXPECT_THAT(lines, ::testing::Contains(AllOf(HasSubstr("Keychain could not store the item \"appToken\""),
                                                 HasSubstr("no answer within"))));
    EXPECT_THAT(lines, ::testing::Contains(HasSubstr("Keychain could not remove the item \"appToken\"")));
    for (const auto& line : lines) EXPECT_THAT(line, Not(HasSubstr(token)));
}

// A service whose errors echo the secret the call reads, stores or removes,
// answered in time or after the time limit: the log names the call, the key
// and the error's D-Bus name, never its text.
TEST(SecretServiceKeychain, TheServicesErrorTextsNeverReachTheLog) {
    using Refusal = test::StandInSecretService::Refusal;
    struct Case {
        const char* member;
        const char* action;
        bool late;
    };
    const std::vector<Case> cases = {
        {"GetSecrets", "read", false}, {"CreateItem", "store", false}, {"Delete", "remove", false},
        {"GetSecrets", "read", true},  {"CreateItem", "store", true},  {"Delete", "remove", true},
    };
    test::StandInSecretService service;
    if (!service.unusable().empty()) GTEST_SKIP() << service.unusable();
    SecretServiceKeychain keychain;
    const std::string token = "token-never-logged-e8b2";
    platform::foundation::LogCapture log;

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.member) + (c.late ? ", late" : ", in time"));
        ASSERT_TRUE(keychain.write("appToken", token));
        service.refuseNext(c.member, Refusal::echoingTheSecret);
        if (c.late) service.answerLate(c.member, std::chrono::milliseconds(2500));
        const std::string action = c.action;
        if (action == "read") {
            EXPECT_EQ(keychain.read("appToken").status, Status::unavailable);
        } else if (action == "store") {
            EXPECT_FALSE(keychain.write("appToken", token));
        } else {
            EXPECT_FALSE(keychain.remove("appToken"));
        }
        if (c.late) {
            EXPECT_TRUE(logged(log, "The keychain's " + action + " of the item \"appToken\" ended",
                               "too late to count: error g-dbus-error-quark"));
        }
        ASSERT_TRUE(service.waitUntilIdle(std::chrono::seconds(20)));
    }
    const auto lines = log.lines();
    for (const std::string action : {"read", "store", "remove"}) {
        EXPECT_THAT(lines, ::testing::Contains(AllOf(HasSubstr("Keychain could not " + action + " the item \"appToken\""),
                                                     HasSubstr("(org.freedesktop.DBus.Error.AccessDenied)"))));
    }
    for (const auto& line : lines) EXPECT_THAT(line, Not(HasSubstr(token)));
}

// With no Secret Service on the bus, reads give "" and writes fail, each with a
// log line that never holds the token. Runs in a fresh child process, so that
// no bus connection made by another test is reused.
TEST(SecretServiceKeychain, NoServiceMeansEmptyReadsFailedWritesAndNoTokenInTheLog) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string token = "token-never-logged-51c2";
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zavro-test-bus", 1);
            SecretServiceKeychain keychain(uniqueName("com.zavro.test"));
            const KeychainRead read = keychain.read("appToken");
            const bool stored = keychain.write("appToken", token);
            const bool removed = keychain.write("appToken", "");
            std::fflush(stderr);
            std::_Exit(read.status == Status::unavailable && read.value.empty() && !stored && !removed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        ::testing::AllOf(HasSubstr("Keychain could not read the item \"appToken\""),
                         HasSubstr("Keychain could not store the item \"appToken\""),
                         HasSubstr("Keychain could not remove the item \"appToken\""), Not(HasSubstr(token))));
}

// The Secret Service's bus goes away (its daemon ends) with a call under way:
// the process goes on, and later calls fail as no keychain. GLib's shared
// connection to the session bus ends the process by default when it closes.
// Runs in a fresh child process, so that the first call makes the connection.
TEST(SecretServiceKeychain, ABusThatGoesAwayEndsNoProcess) {
    // Whether the stand-in can run here, asked before the child: it cannot
    // skip from inside it. The stand-in uses a connection of its own, not
    // the shared one the child's first call must make.
    {
        const test::StandInSecretService probe;
        if (!probe.unusable().empty()) GTEST_SKIP() << probe.unusable();
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::optional<test::StandInSecretService> service;
            service.emplace();
            if (!service->unusable().empty()) std::_Exit(1);
            SecretServiceKeychain keychain(uniqueName("com.zavro.test"));
            const bool answered = keychain.read("appToken").status == Status::notFound;
            // A call under way when the bus goes: its caller gave up already.
            service->answerLate("SearchItems", std::chrono::minutes(10));
            const bool gaveUp = keychain.read("appToken").status == Status::unavailable;
            service.reset();
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zavro-test-bus", 1);
            // Until a call finds the bus gone; the closing is dispatched on
            // libsecret's thread before a call posted after it ends.
            bool failed = false;
            for (int i = 0; i < 50 && !failed; ++i) failed = !keychain.read("appToken").answered();
            const bool againFailed = !keychain.read("appToken").answered();
            std::fflush(stderr);
            std::_Exit(answered && gaveUp && failed && againFailed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A Secret Service that owns its name and never answers: each call gives up
// after the keychain's answer time-out, as no answer, and says so in the log.
TEST(SecretServiceKeychain, EachCallToAServiceThatNeverAnswersGivesUpWithinItsTimeOut) {
    const test::SilentSecretService service;
    if (!service.unusable().empty()) GTEST_SKIP() << service.unusable();
    SecretServiceKeychain keychain(uniqueName("com.zavro.test"));
    const std::string token = "token-never-logged-9e04";
    platform::foundation::LogCapture log;

    using Clock = std::chrono::steady_clock;
    const auto timed = [](const auto& call) {
        const auto start = Clock::now();
        call();
        return Clock::now() - start;
    };
    // One wait is the time limit and a little work, however busy the
    // machine; two waits, or one that our limit does not end (libsecret's
    // own gives up after 25 s), take longer than two time limits.
    const auto bound = 2 * SecretServiceKeychain::timeLimit;
    KeychainRead read{Status::found, "x"};
    EXPECT_LT(timed([&] { read = keychain.read("appToken"); }), bound);
    EXPECT_EQ(read.status, Status::unavailable);
    EXPECT_EQ(read.value, "");
    bool stored = true;
    EXPECT_LT(timed([&] { stored = keychain.write("appToken", token); }), bound);
    EXPECT_FALSE(stored);
    bool removed = true;
    EXPECT_LT(timed([&] { removed = keychain.remove("appToken"); }), bound);
    EXPECT_FALSE(removed);

    const auto lines = log.lines();
    EXPECT_THAT(lines, ::testing::Contains(AllOf(HasSubstr("Keychain could not read the item \"appToken\""),
                                                 HasSubstr("no answer within"))));
    EXPECT_THAT(lines, ::testing::Contains(HasSubstr("Keychain could not store the item \"appToken\"")));
    EXPECT_THAT(lines, ::testing::Contains(HasSubstr("Keychain could not remove the item \"appToken\"")));
    for (const auto& line : lines) EXPECT_THAT(line, Not(HasSubstr(token)));
}

// The calls of one gesture share its deadline: together they wait one time
// limit, however many they are.
TEST(SecretServiceKeychain, TheCallsOfOneGestureWaitOneTimeLimitInAll) {
    const test::SilentSecretService service;
    if (!service.unusable().empty()) GTEST_SKIP() << service.unusable();
    SecretServiceKeychain keychain(uniqueName("com.zavro.test"));
    platform::foundation::LogCapture log;

    const auto start = std::chrono::steady_clock::now();
    const Keychain::Deadline deadline = Keychain::deadlineFromNow();
    EXPECT_EQ(keychain.read("appToken", deadline).status, Status::unavailable);
    EXPECT_FALSE(keychain.write("appToken", "token-never-logged-61b8", deadline));
    EXPECT_FALSE(keychain.remove("appToken", deadline));
    const auto took = std::chrono::steady_clock::now() - start;
    // Three limits, one per call, would be 6 s.
    EXPECT_LT(took, 2 * Keychain::timeLimit)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_THAT(log.lines(), ::testing::Contains(AllOf(HasSubstr("Keychain could not remove the item \"appToken\""),
                                                       HasSubstr("no time was left"))));
}

class LockedSecretService : public ::testing::TestWithParam<test::PromptCase> {};

// A locked collection answers an unlock with a prompt that nobody answers;
// dismissed at the time limit, it ends as the case says, or never. Each call
// returns by its deadline all the same; the item counts as there: a read is
// unanswered (never "no item"), a removal is not done, and the log says the
// item is locked, not that nothing answered.
TEST_P(LockedSecretService, CallsEndByTheirDeadlineAndTheLockedItemCounts) {
    test::StandInSecretService service;
    if (!service.unusable().empty()) GTEST_SKIP() << service.unusable();
    const auto keychain = std::make_shared<SecretServiceKeychain>();
    const std::string token = "token-never-logged-c4e1";
    ASSERT_TRUE(keychain->write("appToken", token));
    service.lock(GetParam().end);
    platform::foundation::LogCapture log;

    // The deadline and a margin for a busy machine; a prompt waited for
    // until it ends takes for ever, or libsecret's own 25 s: the margin stays
    // well below that, and well above a loaded machine's slowest answer.
    const auto bound = Keychain::timeLimit + std::chrono::seconds(8);
    const auto read = returnsWithin<KeychainRead>(bound, [keychain] { return keychain->read("appToken"); });
    ASSERT_TRUE(read) << "the read did not return";
    EXPECT_EQ(read->status, Status::unavailable);
    const auto removed = returnsWithin<bool>(bound, [keychain] { return keychain->remove("appToken"); });
    ASSERT_TRUE(removed) << "the removal did not return";
    EXPECT_FALSE(*removed);
    const auto stored =
        returnsWithin<bool>(bound, [keychain] { return keychain->write("appToken", "token-never-logged-0d93"); });
    ASSERT_TRUE(stored) << "the store did not return";
    EXPECT_FALSE(*stored);
    EXPECT_THAT(service.keys(), ::testing::ElementsAre("appToken"));
    EXPECT_GE(service.calls("Unlock"), 3) << "each call asked to unlock";

    const auto lines = log.lines();
    EXPECT_THAT(lines, ::testing::Contains(HasSubstr("Keychain could not read the item \"appToken\": the item is locked")));
    EXPECT_THAT(lines, ::testing::Contains(HasSubstr("Keychain could not remove the item \"appToken\": the item is locked")));
    EXPECT_THAT(lines, ::testing::Contains(HasSubstr("Keychain could not store the item \"appToken\": the keychain is locked")));
    for (const auto& line : lines) {
        EXPECT_THAT(line, Not(HasSubstr("no answer")));
        EXPECT_THAT(line, Not(HasSubstr(token)));
    }

    service.unlock();
    const auto unlockedRead = returnsWithin<KeychainRead>(bound, [keychain] { return keychain->read("appToken"); });
    ASSERT_TRUE(unlockedRead);
    EXPECT_TRUE(unlockedRead->value == token) << "the item kept its token";
    EXPECT_TRUE(keychain->remove("appToken"));
    EXPECT_TRUE(service.keys().empty());
}

INSTANTIATE_TEST_SUITE_P(PromptEnds, LockedSecretService, ::testing::ValuesIn(test::promptCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
