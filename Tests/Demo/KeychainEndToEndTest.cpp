// The token in the live keychain end to end: the demo's host program signs in
// and logs out against a stand-in Secret Service that answers late, refuses
// a call, locks its collection (its unlock prompts that nobody answers) or
// works on several calls at once, and against the real gnome-keyring-daemon
// where it is installed; a later launch of the program (a new process over
// the same settings and the same Secret Service) shows what the earlier one
// left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Demo/Host/Scenario.hpp"
#include "Demo/Host/ScenarioHost.hpp"
#include "Extension/Source/Extension/RootStore.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Security/SecretServiceKeychain.hpp"
#include "Tests/Support/SilentSecretService.hpp"

extern char** environ;

// A named namespace of its own: the file compiles in a batch with the other
// tests of its folder, whose helpers may have the same names.
namespace keychain_end_to_end_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::security::Keychain;
using platform::security::SecretServiceKeychain;
using zavro::demo::HostOptions;
using zavro::demo::Scenario;
using zavro::demo::ScenarioHost;

constexpr const char* articleLine =
    R"(open "https://www.elmundo.es/cultura/2026/07/01/la-lectura-en-verano.html" "La lectura en verano")";

const std::string signInAndLogOut = std::string("title Sign in and log out\n") + articleLine + R"(
toolbar
expect tab Login
click loginButton
sign-in
expect tab Lesson
click logOutButton
expect tab Login
)";

// Opened three times: on a loaded machine a new process's first call may take
// longer than the keychain's time limit, and each opening asks once more.
const std::string openThePopover = std::string("title The next launch\n") + articleLine + R"(
toolbar
expect tab Login
open "https://www.zavro.com/library/" "Library"
toolbar
expect tab Login
)" + articleLine + R"(
toolbar
expect tab Login
)";

const std::string signIn = std::string("title Sign in\n") + articleLine + R"(
toolbar
expect tab Login
click loginButton
sign-in
expect tab Lesson
)";

// The keychain locks while the user is signed in (a screen lock would do
// that), then the user logs out.
const std::string signInLockAndLogOut = signIn + R"(
lock-keychain
click logOutButton
expect tab Login
)";

// Opened twice; whether signed in, and as whom, is in what the service
// received.
const std::string openTwice = std::string("title The next launch\n") + articleLine + R"(
toolbar
open "https://www.zavro.com/library/" "Library"
toolbar
)";

const std::string openTwiceSignedIn = std::string("title The next launch, signed in\n") + articleLine + R"(
toolbar
expect tab Lesson
open "https://www.zavro.com/library/" "Library"
toolbar
expect tab Lesson
)";

// Opened three times, as whoever the keychain signs in: on a loaded machine a
// new process's first call may take longer than the keychain's time limit,
// and each opening asks once more. As whom it was signed in is in what the
// service received.
const std::string openThrice = std::string("title The next launch\n") + articleLine + R"(
toolbar
open "https://www.zavro.com/library/" "Library"
toolbar
)" + articleLine + R"(
toolbar
)";

constexpr const char* expectedToken = "Authorization: present, the expected token";
constexpr const char* anotherToken = "Authorization: present, not the expected token";

std::string readFile(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Launches of the demo's host program, one after another, over one folder of
// settings (its HOME) and the keychain of the session bus.
class Launches {
  public:
    using Clock = std::chrono::steady_clock;

    Launches() {
        std::string pattern = (fs::temp_directory_path() / "zavro-launches-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~Launches() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // A user: a file with the API token that the service accepts and its
    // page sends at sign-in, for every launch run as that user.
    fs::path user(const std::string& name) const {
        const fs::path file = root_ / ("user-" + name + ".token");
        if (!fs::exists(file)) {
            std::ofstream(file) << "token-of-" << name << "-" << ::getpid() << "-"
                                << Clock::now().time_since_epoch().count() << "\n";
        }
        return file;
    }

    // Runs the scenario in a new process (as `user`, when given); whether
    // every step did what it expected. What the program printed is in
    // `output()`, how long each step took in `stepTimes()`.
    bool run(const std::string& scenario, const std::optional<fs::path>& user = std::nullopt,
             std::chrono::seconds bound = 180s) {
        Running launch = start(scenario, user);
        return finish(launch, bound);
    }

    // A launch that runs while others start and end: `start` returns once it
    // runs, `finish` waits for its end (and makes its output `output()`).
    struct Running {
        pid_t pid = -1;
        int output = -1;
        Clock::time_point started;
        Clock::time_point lastStep;
        std::string printed;
        std::string line;
        std::vector<std::pair<std::string, Clock::duration>> stepTimes;
        bool ended = false;
    };

    Running start(const std::string& scenario, const std::optional<fs::path>& user = std::nullopt) {
        const fs::path file = root_ / ("launch-" + std::to_string(++count_) + ".scenario");
        std::ofstream(file) << scenario;
        std::vector<std::string> arguments{ZAVRO_DEMO_PROGRAM, "--secret-service", "--home", root_.string()};
        if (user) {
            arguments.push_back("--token-file");
            arguments.push_back(user->string());
        }
        arguments.push_back(file.string());
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        Running launch;
        launch.started = launch.lastStep = Clock::now();
        const int failed =
            ::posix_spawn(&launch.pid, ZAVRO_DEMO_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (failed != 0) {
            ::close(pipeFds[0]);
            launch.pid = -1;
            launch.ended = true;
            launch.printed = "the program could not be started";
        } else {
            launch.output = pipeFds[0];
        }
        return launch;
    }

    // Takes what the launch printed until `until` holds, it ends, or the
    // bound (against a hang) passes; whether `until` held.
    static bool follow(Running& launch, const std::function<bool()>& until, Clock::time_point deadline) {
        // Each step's report is printed as soon as the step is done: the
        // time between two steps' headings is how long the second took.
        const auto take = [&](char c) {
            if (c != '\n') {
                launch.line.push_back(c);
                return;
            }
            if (launch.line.rfind("== ", 0) == 0) {
                const auto now = Clock::now();
                launch.stepTimes.emplace_back(launch.line.substr(3), now - launch.lastStep);
                launch.lastStep = now;
            }
            launch.printed += launch.line + "\n";
            launch.line.clear();
        };
        while (!until()) {
            if (launch.ended || Clock::now() > deadline) return false;
            pollfd ready{launch.output, POLLIN, 0};
            if (::poll(&ready, 1, 50) > 0) {
                char buffer[4096];
                const ssize_t got = ::read(launch.output, buffer, sizeof buffer);
                if (got <= 0) {
                    launch.ended = true;
                    continue;
                }
                for (ssize_t i = 0; i < got; ++i) take(buffer[i]);
            }
        }
        return true;
    }

    // Waits until the launch has printed `text` (a step's report, say).
    static bool waitForOutput(Running& launch, const std::string& text, std::chrono::seconds bound = 180s) {
        return follow(launch, [&] { return launch.printed.find(text) != std::string::npos; },
                      Clock::now() + bound);
    }

    bool finish(Running& launch, std::chrono::seconds bound = 180s) {
        // A bound against a hang, far above what a launch takes.
        if (launch.pid > 0) follow(launch, [] { return false; }, Clock::now() + bound);
        const bool stopped = launch.pid > 0 && !launch.ended;
        if (stopped) ::kill(launch.pid, SIGKILL);
        int status = 0;
        if (launch.pid > 0) {
            ::close(launch.output);
            ::waitpid(launch.pid, &status, 0);
        }
        output_ = launch.printed + launch.line;
        stepTimes_ = launch.stepTimes;
        if (stopped) output_ += "\n(stopped: it did not end)";
        return launch.pid > 0 && !stopped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // A file that a launch's "wait-for" step waits for.
    fs::path signal(const std::string& name) const { return root_ / name; }
    void raise(const fs::path& file) const { std::ofstream(file) << "go\n"; }
    // The settings file of every launch.
    fs::path settings() const { return root_ / "home" / ".config" / "zavro" / "UserDefaults.json"; }

    const std::string& output() const { return output_; }
    // Each step of the last launch, as the program printed it, and how long
    // it took.
    const std::vector<std::pair<std::string, Clock::duration>>& stepTimes() const { return stepTimes_; }
    // The extension's log of every launch so far.
    std::string log() const { return readFile(root_ / "tmp" / "Zavro.log"); }

  private:
    fs::path root_;
    int count_ = 0;
    std::string output_;
    std::vector<std::pair<std::string, Clock::duration>> stepTimes_;
};

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

// A log-out whose removal the keychain refuses leaves the token in the
// keychain: the next launch must not sign the user in with it.
TEST(KeychainAcrossLaunches, ALogOutTheKeychainRefusedHoldsAtTheNextLaunch) {
    test::StandInSecretService service;
    if (!service.unusable().empty()) GTEST_SKIP() << service.unusable();
    Launches launches;
    service.refuseNext("Delete");
    ASSERT_TRUE(launches.run(signInAndLogOut)) << launches.output();
    EXPECT_THAT(service.keys(), ::testing::ElementsAre("appToken")) << "the removal was refused";

    ASSERT_TRUE(launches.run(openThePopover)) << launches.output();
    EXPECT_TRUE(service.keys().empty()) << launches.log();
    EXPECT_EQ(count(launches.log(), "Removed \"appToken\" from the keychain"), 1u);
}

// The sign-in's store takes 12 s: the extension gives up on it, and on the
// log-out's removal queued behind it; then the store lands. The token it
// leaves must not sign anyone in at the next launch. (The log-out starts a
// few seconds after the sign-in; the rest is margin for a loaded machine.)
TEST(KeychainAcrossLaunches, AStoreThatLandsAfterTheLogOutGaveUpSignsNobodyIn) {
    test::StandInSecretService service;
    if (!service.unusable().empty()) GTEST_SKIP() << service.unusable();
    Launches launches;
    service.answerLate("CreateItem", 12s);
    ASSERT_TRUE(launches.run(signInAndLogOut)) << launches.output();
    const std::string log = launches.log();
    EXPECT_EQ(count(log, "Keychain could not store the item \"appToken\": no answer within"), 1u);
    EXPECT_EQ(count(log, "Keychain could not remove the item \"appToken\": no answer within"), 1u);
    ASSERT_TRUE(service.waitUntilIdle(30s));
    EXPECT_THAT(service.keys(), ::testing::ElementsAre("appToken")) << "the store landed late";

    ASSERT_TRUE(launches.run(openThePopover)) << launches.output();
    EXPECT_TRUE(service.keys().empty()) << launches.log();
}

// The keychain answers the first read 3 s late, and at once from then on: the
// first opening shows the login tab, the next one signs the user in.
TEST(KeychainEndToEnd, AReadAnsweredLateSignsInAtTheNextOpening) {
    if (const auto missing = ScenarioHost::missingControllerClasses(); !missing.empty()) {
        GTEST_SKIP() << "the popover's views are not built yet: no " << missing.front();
    }
    test::StandInSecretService service;
    if (!service.unusable().empty()) GTEST_SKIP() << service.unusable();
    ASSERT_TRUE(SecretServiceKeychain().write("appToken", "token-of-an-earlier-launch"));
    ScenarioHost host(HostOptions{.secretServiceKeychain = true});
    // Another page in front closes the popover.
    const Scenario scenario = Scenario::parse(std::string("title Late\n") + articleLine + R"(
toolbar
expect tab Login
open "https://www.zavro.com/library/" "Library"
toolbar
expect tab Lesson
)",
                                              "late");
    service.answerLate("SearchItems", 3s);
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
        const auto& step = scenario.steps[i];
        // The popover is closed; the late answer comes meanwhile.
        if (i == 3) {
            ASSERT_TRUE(service.waitUntilIdle(30s));
        }
        const auto report = host.run(step);
        ASSERT_TRUE(report.ok()) << step.text << ": " << report.failure;
    }
    EXPECT_EQ(service.calls("SearchItems"), 2);
}

// A token message before the popover ever opened, with a keychain that never
// answers: the write waits for the keychain once, with no read before it.
TEST(KeychainEndToEnd, ATokenBeforeTheFirstOpeningWaitsForASilentKeychainOnce) {
    if (const auto missing = ScenarioHost::missingControllerClasses(); !missing.empty()) {
        GTEST_SKIP() << "the popover's views are not built yet: no " << missing.front();
    }
    const test::SilentSecretService service;
    if (!service.unusable().empty()) GTEST_SKIP() << service.unusable();
    platform::foundation::LogCapture log;
    ScenarioHost host(HostOptions{.secretServiceKeychain = true});
    auto& safari = host.safari();
    const auto page = safari.showPage(platform::safari::PageProperties{
        "Zavro", platform::foundation::URL::parse("https://www.zavro.com/library/")});

    const auto start = std::chrono::steady_clock::now();
    const auto receipt = safari.sendMessageFromPage(
        page, "got_api_token", platform::safari::UserInfo{{"token", "token-before-any-opening"}});
    ASSERT_TRUE(platform::concurrency::runMainUntil(
        [&] { return receipt.isDone() && zavro::rootStore().state().session.session->isLoaded(); },
        30s));
    const auto took = std::chrono::steady_clock::now() - start;

    std::string lines;
    for (const auto& line : log.lines()) lines += line + "\n";
    EXPECT_EQ(count(lines, "Keychain could not read the item"), 0u);
    EXPECT_EQ(count(lines, "Keychain could not store the item \"appToken\": no answer within"), 1u);
    EXPECT_LT(took, 2 * SecretServiceKeychain::timeLimit)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

class LockedKeychainAcrossLaunches : public ::testing::TestWithParam<test::PromptCase> {};

// The keychain is locked after the sign-in's launch. Each opening of the next
// launch asks to unlock it; the unlock's prompt is dismissed at the time
// limit and ends as the case says, or never: each opening still shows the
// login tab within the limit and a margin for a loaded machine (a wait for
// the prompt's end takes for ever, or libsecret's own 25 s). The locked item
// is no "no token": unlocked again, the next launch opens signed in.
TEST_P(LockedKeychainAcrossLaunches, EveryOpeningReturnsInTimeAndTheLockedTokenIsKept) {
    test::StandInSecretService service;
    if (!service.unusable().empty()) GTEST_SKIP() << service.unusable();
    Launches launches;
    const auto user = launches.user("a");
    ASSERT_TRUE(launches.run(signIn, user)) << launches.output();
    service.lock(GetParam().end);

    ASSERT_TRUE(launches.run(openThePopover, user, 120s)) << launches.output();
    int openings = 0;
    for (const auto& [step, took] : launches.stepTimes()) {
        if (step != "toolbar") continue;
        ++openings;
        EXPECT_LT(took, Keychain::timeLimit + 8s)
            << "opening " << openings << " took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
    EXPECT_EQ(openings, 3) << launches.output();

    const std::string log = launches.log();
    EXPECT_GE(count(log, "Keychain could not read the item \"appToken\": the item is locked"), 1u) << log;
    EXPECT_EQ(count(log, "no answer within"), 0u) << log;
    EXPECT_GE(service.calls("Unlock"), 1);
    EXPECT_THAT(service.keys(), ::testing::ElementsAre("appToken"));

    service.unlock();
    ASSERT_TRUE(launches.run(openTwiceSignedIn, user)) << launches.output();
    EXPECT_THAT(launches.output(), ::testing::HasSubstr(expectedToken));
}

INSTANTIATE_TEST_SUITE_P(PromptEnds, LockedKeychainAcrossLaunches, ::testing::ValuesIn(test::promptCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The user logs out while the keychain is locked: the removal cannot be done
// then. The next launch, unlocked, opens signed out and removes the item.
TEST(KeychainAcrossLaunches, ALogOutWhileTheKeychainIsLockedHoldsAtTheNextUnlockedLaunch) {
    test::StandInSecretService service;
    if (!service.unusable().empty()) GTEST_SKIP() << service.unusable();
    Launches launches;
    ASSERT_TRUE(launches.run(signInLockAndLogOut)) << launches.output();
    EXPECT_THAT(service.keys(), ::testing::ElementsAre("appToken")) << "the removal found it locked";
    EXPECT_EQ(count(launches.log(), "Keychain could not remove the item \"appToken\": the item is locked"), 1u)
        << launches.log();

    service.unlock();
    ASSERT_TRUE(launches.run(openThePopover)) << launches.output();
    EXPECT_TRUE(service.keys().empty()) << launches.log();
}

// Locked from the start of a launch: the sign-in's store cannot be done, nor
// the log-out's removal of the earlier launch's token. A launch still locked
// removes nothing; the first unlocked one opens signed out and removes it.
TEST(KeychainAcrossLaunches, ARefusedStoreThenALogOutWithTheKeychainLockedHoldUntilItIsUnlocked) {
    test::StandInSecretService service;
    if (!service.unusable().empty()) GTEST_SKIP() << service.unusable();
    Launches launches;
    ASSERT_TRUE(launches.run(signIn)) << launches.output();
    service.lock();

    ASSERT_TRUE(launches.run(signInAndLogOut)) << launches.output();
    EXPECT_EQ(count(launches.log(), "Keychain could not store the item \"appToken\": the keychain is locked"), 1u)
        << launches.log();
    ASSERT_TRUE(launches.run(openThePopover)) << launches.output();
    EXPECT_THAT(service.keys(), ::testing::ElementsAre("appToken")) << "still locked";

    service.unlock();
    ASSERT_TRUE(launches.run(openThePopover)) << launches.output();
    EXPECT_TRUE(service.keys().empty()) << launches.log();
}

// The keychain does each store at once but confirms it 2.5 s later, after
// the extension gave up on it: the token is there all the same, and the
// later launches open signed in as that user.
TEST(KeychainAcrossLaunches, AStoreConfirmedLateKeepsTheUserSignedIn) {
    test::StandInSecretService service;
    if (!service.unusable().empty()) GTEST_SKIP() << service.unusable();
    Launches launches;
    const auto user = launches.user("a");
    service.confirmLate("CreateItem", 2500ms, 100);
    ASSERT_TRUE(launches.run(signIn, user)) << launches.output();
    EXPECT_EQ(count(launches.log(), "Keychain could not store the item \"appToken\": no answer within"), 1u)
        << launches.log();
    ASSERT_TRUE(service.waitUntilIdle(30s));

    for (int launch = 2; launch <= 3; ++launch) {
        ASSERT_TRUE(launches.run(openTwiceSignedIn, user)) << "launch " << launch << ":\n" << launches.output();
        EXPECT_THAT(launches.output(), ::testing::HasSubstr(expectedToken));
        EXPECT_THAT(launches.output(), ::testing::Not(::testing::HasSubstr(anotherToken)));
    }
    EXPECT_THAT(service.keys(), ::testing::ElementsAre("appToken"));
}

// A keychain that works on several calls at once: user A's store is done
// only after A logged out and user B signed in (B's store confirmed at
// once), over B's item. The next launch, as B, must not be signed in as A.
// (A's store is held until B's is confirmed, then done: a fixed delay could
// not be sure to fall between two launches on a loaded machine.)
TEST(KeychainAcrossLaunches, AStoreThatLandsAfterTheNextUsersNeverSignsThePreviousUserIn) {
    test::StandInSecretService service(test::StandInSecretService::Calls::severalAtOnce);
    if (!service.unusable().empty()) GTEST_SKIP() << service.unusable();
    Launches launches;
    service.answerLate("CreateItem", 600s);
    ASSERT_TRUE(launches.run(signInAndLogOut, launches.user("a"))) << launches.output();
    EXPECT_TRUE(service.keys().empty()) << "A's store is held";

    const auto userB = launches.user("b");
    ASSERT_TRUE(launches.run(signIn, userB)) << launches.output();
    EXPECT_THAT(service.keys(), ::testing::ElementsAre("appToken")) << "B's store was confirmed";
    service.answerHeldCallsNow();
    ASSERT_TRUE(service.waitUntilIdle(30s));
    EXPECT_EQ(service.calls("CreateItem"), 2);

    ASSERT_TRUE(launches.run(openTwice, userB)) << launches.output();
    EXPECT_THAT(launches.output(), ::testing::Not(::testing::HasSubstr(anotherToken)));
}

// The token a user's launches run with: the first line of its file.
std::string tokenOf(const fs::path& user) {
    std::ifstream file(user);
    std::string token;
    std::getline(file, token);
    return token;
}

// The keychain holds B's item and others under the key (a stale token X, as
// another collection's; A, another user's), unlocked or locked on their own.
// The settings record B: the next launch is signed in as B, and B's item is
// the only one left. With B unlocked, a locked X is not unlocked (no prompt)
// and is left, as the log says.
TEST(KeychainAcrossLaunches, ALaunchKeepsTheRecordedItemAmongSeveral) {
    using Held = test::StandInSecretService::HeldItem;
    struct Case {
        const char* name;
        std::function<std::vector<Held>(const std::string& a, const std::string& b)> items;
        bool xLeftLocked;
    };
    const std::string x = "token-stale-x";
    const std::vector<Case> cases = {
        {"[X, B]", [&](auto&, auto& b) { return std::vector<Held>{{x}, {b}}; }, false},
        {"[B, X]", [&](auto&, auto& b) { return std::vector<Held>{{b}, {x}}; }, false},
        {"[A, B]", [&](auto& a, auto& b) { return std::vector<Held>{{a}, {b}}; }, false},
        {"[X, B locked]", [&](auto&, auto& b) { return std::vector<Held>{{x}, {b, true}}; }, false},
        {"[B locked, X]", [&](auto&, auto& b) { return std::vector<Held>{{b, true}, {x}}; }, false},
        {"[B, X locked]", [&](auto&, auto& b) { return std::vector<Held>{{b}, {x, true}}; }, true},
    };
    test::StandInSecretService service;
    if (!service.unusable().empty()) GTEST_SKIP() << service.unusable();
    Launches launches;
    const auto userB = launches.user("b");
    const std::string a = tokenOf(launches.user("a"));
    const std::string b = tokenOf(userB);
    ASSERT_TRUE(launches.run(signIn, userB)) << launches.output();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.setItems("appToken", c.items(a, b));
        const int unlocks = service.calls("Unlock");
        const std::size_t leftBefore = count(launches.log(), "locked item(s) of \"appToken\"");
        ASSERT_TRUE(launches.run(openThrice, userB)) << launches.output();
        EXPECT_THAT(launches.output(), ::testing::HasSubstr(expectedToken));
        EXPECT_THAT(launches.output(), ::testing::Not(::testing::HasSubstr(anotherToken)));
        EXPECT_EQ(service.itemsHolding("appToken", b), 1) << launches.log();
        EXPECT_EQ(service.itemsHolding("appToken", x), c.xLeftLocked ? 1 : 0);
        EXPECT_EQ(service.itemsHolding("appToken", a), 0);
        if (c.xLeftLocked) {
            EXPECT_EQ(service.calls("Unlock"), unlocks) << "no prompt";
            EXPECT_EQ(count(launches.log(), "Left 1 locked item(s) of \"appToken\""), leftBefore + 1)
                << launches.log();
        }
    }
}

// The stand-in's refusals echo the token in their error text: the read's, the
// store's and the removal's. Neither the log nor the program's output holds
// it.
TEST(KeychainAcrossLaunches, ServiceErrorsThatEchoTheTokenNeverReachTheLog) {
    using Refusal = test::StandInSecretService::Refusal;
    test::StandInSecretService service;
    if (!service.unusable().empty()) GTEST_SKIP() << service.unusable();
    Launches launches;
    const auto user = launches.user("b");
    const std::string token = tokenOf(user);
    // What the test prints on a failure, with the token cut out.
    const auto withoutToken = [&token](std::string text) {
        for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at)) {
            text.replace(at, token.size(), "<the token>");
        }
        return text;
    };
    ASSERT_TRUE(launches.run(signIn, user)) << withoutToken(launches.output());

    std::string output;
    service.refuseNext("GetSecrets", Refusal::echoingTheSecret);
    ASSERT_TRUE(launches.run(openTwice, user)) << withoutToken(launches.output());
    output += launches.output();
    // Signed in from the keychain: the log-out's removal and the next
    // sign-in's store are refused.
    service.refuseNext("Delete", Refusal::echoingTheSecret);
    service.refuseNext("CreateItem", Refusal::echoingTheSecret);
    ASSERT_TRUE(launches.run(std::string("title Log out and sign in again\n") + articleLine + R"(
toolbar
open "https://www.zavro.com/library/" "Library"
toolbar
expect tab Lesson
click logOutButton
expect tab Login
click loginButton
sign-in
expect tab Lesson
)",
                             user))
        << withoutToken(launches.output());
    output += launches.output();

    const std::string log = launches.log();
    EXPECT_GE(count(log, "org.freedesktop.DBus.Error.AccessDenied"), 3u) << withoutToken(log);
    EXPECT_EQ(count(log, token), 0u) << "the log holds the token";
    EXPECT_EQ(count(output, token), 0u) << "the output holds the token";
}

// The real gnome-keyring-daemon: B signed in (its item in the login
// collection) and a stale item under the key in the session collection. The
// next launch is signed in as B, and the stale item is gone.
TEST(KeychainAcrossLaunches, AStaleItemInAnotherGnomeKeyringCollectionLeavesTheRecordedOne) {
    if (!test::GnomeKeyringOnPrivateBus::installed()) GTEST_SKIP() << "gnome-keyring-daemon is not installed";
    test::GnomeKeyringOnPrivateBus keyring;
    ASSERT_EQ(keyring.unusable(), "");
    Launches launches;
    const auto userB = launches.user("b");
    ASSERT_TRUE(launches.run(signIn, userB)) << launches.output();
    ASSERT_TRUE(keyring.addItem("/org/freedesktop/secrets/collection/session", "appToken", "token-stale-x"));
    ASSERT_EQ(keyring.items("appToken"), 2);

    ASSERT_TRUE(launches.run(openThrice, userB)) << launches.output();
    EXPECT_THAT(launches.output(), ::testing::HasSubstr(expectedToken));
    EXPECT_EQ(keyring.items("appToken"), 1) << launches.log();
    ASSERT_TRUE(launches.run(openThrice, userB)) << launches.output();
    EXPECT_THAT(launches.output(), ::testing::HasSubstr(expectedToken));
}

// Two launches at once over one settings folder: user A is signed in from an
// earlier launch; the other launch has started (and, in most rows, opened
// its popover signed in as A) when the first logs out or switches to user B.
// Then the other launch does something: its change of a setting must not put
// A's record back, its keychain read must not take B's item for a stale one,
// and a gesture of its own finds A's session ended and shows the login tab.
struct TwoLaunchesCase {
    const char* name;
    // The first launch logs out with the keychain refusing the removal; else
    // it logs out and signs in as B.
    bool logOutRefused;
    // The other launch opened its popover, signed in as A, before.
    bool otherOpenedBefore;
    // What the other launch does then, with what it must show.
    std::string otherLaunch;
    // The launch after both: signed in as B, else signed out with the
    // keychain's item removed.
    bool nextSignedInAsB;
};

class TwoLaunchesAtOnce : public ::testing::TestWithParam<TwoLaunchesCase> {};

TEST_P(TwoLaunchesAtOnce, NoLaunchUndoesTheOthersSession) {
    const TwoLaunchesCase& c = GetParam();
    test::StandInSecretService service;
    if (!service.unusable().empty()) GTEST_SKIP() << service.unusable();
    Launches launches;
    const auto userA = launches.user("a");
    const auto userB = launches.user("b");
    ASSERT_TRUE(launches.run(signIn, userA)) << launches.output();

    const fs::path go = launches.signal("go");
    std::string other = std::string("title The other launch\n") + articleLine + "\n";
    if (c.otherOpenedBefore) other += "toolbar\nexpect tab Lesson\n";
    other += "wait-for \"" + go.string() + "\"\n" + c.otherLaunch;
    auto otherLaunch = launches.start(other, userA);
    ASSERT_TRUE(Launches::waitForOutput(otherLaunch, c.otherOpenedBefore ? "== toolbar" : "== open"))
        << otherLaunch.printed;

    if (c.logOutRefused) service.refuseNext("Delete");
    const std::string first = std::string("title The first launch\n") + articleLine + R"(
toolbar
expect tab Lesson
click logOutButton
expect tab Login
)" + (c.logOutRefused ? "" : "click loginButton\nsign-in\nexpect tab Lesson\n");
    ASSERT_TRUE(launches.run(first, c.logOutRefused ? userA : userB)) << launches.output();
    if (c.logOutRefused) {
        EXPECT_THAT(service.keys(), ::testing::ElementsAre("appToken")) << "the removal was refused";
    }

    launches.raise(go);
    ASSERT_TRUE(launches.finish(otherLaunch, 240s)) << launches.output();

    if (c.nextSignedInAsB) {
        const std::string next = std::string("title The next launch\n") + articleLine + R"(
toolbar
expect tab Lesson
expect popover "Quick Imports"
)";
        ASSERT_TRUE(launches.run(next, userB)) << launches.output() << launches.log();
        EXPECT_THAT(launches.output(), ::testing::HasSubstr(expectedToken));
        EXPECT_THAT(launches.output(), ::testing::Not(::testing::HasSubstr(anotherToken)));
        EXPECT_THAT(service.keys(), ::testing::ElementsAre("appToken"));
    } else {
        ASSERT_TRUE(launches.run(openThePopover, userA)) << launches.output() << launches.log();
        EXPECT_TRUE(service.keys().empty()) << launches.log();
    }
    EXPECT_EQ(count(launches.log(), "Removed \"appToken\" from the keychain"), c.nextSignedInAsB ? 0u : 1u)
        << launches.log();
}

const std::string pickALevel = R"(choose levelButton "Intermediate 1"
expect tab Login
)";

INSTANTIATE_TEST_SUITE_P(
    Cases, TwoLaunchesAtOnce,
    ::testing::Values(
        TwoLaunchesCase{"LogOutRefusedThenTheOtherWritesASetting", true, true, pickALevel, false},
        TwoLaunchesCase{"SwitchToBThenTheOtherWritesASetting", false, true, pickALevel, true},
        // Its first read of the keychain comes after the switch: it finds B
        // recorded and opens as B, as any later launch would.
        TwoLaunchesCase{"SwitchToBThenTheOthersFirstOpening", false, false, "toolbar\nexpect tab Lesson\n",
                        true},
        TwoLaunchesCase{"SwitchToBThenTheOthersNextOpening", false, true,
                        "open \"https://www.zavro.com/library/\" \"Library\"\ntoolbar\nexpect tab Login\n", true},
        TwoLaunchesCase{"SwitchToBThenTheOtherPicksACourse", false, true,
                        "choose coursePicker \"Viajes por España\"\nexpect tab Login\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The settings file is damaged between two launches: cut short after a
// log-out whose removal the keychain refused, or emptied to zero bytes while
// the user was signed in. It is set aside as it was and counts as a log-out:
// that launch and the next open signed out, and the keychain's item goes.
struct DamagedSettingsCase {
    const char* name;
    bool logOutRefused;
    // What becomes of the file's text.
    std::function<std::string(const std::string&)> damage;
};

class DamagedSettings : public ::testing::TestWithParam<DamagedSettingsCase> {};

TEST_P(DamagedSettings, SignNobodyInAndTheItemGoes) {
    const DamagedSettingsCase& c = GetParam();
    test::StandInSecretService service;
    if (!service.unusable().empty()) GTEST_SKIP() << service.unusable();
    Launches launches;
    if (c.logOutRefused) service.refuseNext("Delete");
    ASSERT_TRUE(launches.run(c.logOutRefused ? signInAndLogOut : signIn)) << launches.output();
    ASSERT_THAT(service.keys(), ::testing::ElementsAre("appToken"));
    const std::string damaged = c.damage(readFile(launches.settings()));
    std::ofstream(launches.settings(), std::ios::trunc) << damaged;

    for (int launch = 2; launch <= 3; ++launch) {
        ASSERT_TRUE(launches.run(openThePopover)) << "launch " << launch << ":\n" << launches.output();
        EXPECT_TRUE(service.keys().empty()) << launches.log();
    }
    EXPECT_EQ(count(launches.log(), "Removed \"appToken\" from the keychain"), 1u) << launches.log();
    std::vector<std::string> setAside;
    for (const auto& entry : fs::directory_iterator(launches.settings().parent_path())) {
        if (entry.path().filename().string().find(".corrupt-") != std::string::npos) {
            setAside.push_back(readFile(entry.path()));
        }
    }
    EXPECT_THAT(setAside, ::testing::ElementsAre(damaged)) << "set aside as it was";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSettings,
    ::testing::Values(
        DamagedSettingsCase{"UnparsableAfterARefusedLogOut", true,
                            [](const std::string& text) { return text.substr(0, text.size() / 2); }},
        DamagedSettingsCase{"ZeroBytes", false, [](const std::string&) { return std::string(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The real gnome-keyring-daemon: the user logs out while its login keyring
// is locked. The next launch, unlocked, opens signed out and removes the
// item.
TEST(KeychainAcrossLaunches, ALogOutWhileGnomeKeyringIsLockedHoldsAtTheNextUnlockedLaunch) {
    if (!test::GnomeKeyringOnPrivateBus::installed()) GTEST_SKIP() << "gnome-keyring-daemon is not installed";
    test::GnomeKeyringOnPrivateBus keyring;
    ASSERT_EQ(keyring.unusable(), "");
    Launches launches;
    ASSERT_TRUE(launches.run(signInLockAndLogOut)) << launches.output();
    EXPECT_EQ(keyring.items("appToken"), 1) << "the removal found it locked\n" << launches.log();
    EXPECT_EQ(count(launches.log(), "Keychain could not remove the item \"appToken\": the item is locked"), 1u)
        << launches.log();

    ASSERT_TRUE(keyring.unlock());
    ASSERT_TRUE(launches.run(openThePopover)) << launches.output();
    EXPECT_EQ(keyring.items("appToken"), 0) << launches.log();
}

}  // namespace keychain_end_to_end_test
