// The token in the live keychain end to end: the demo's host program signs in
// and logs out against a stand-in Secret Service that answers late or refuses
// a call, and a later launch of the program (a new process over the same
// settings and the same Secret Service) shows what the log-out left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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
    Launches() {
        std::string pattern = (fs::temp_directory_path() / "zavro-launches-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~Launches() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Runs the scenario in a new process; whether every step did what it
    // expected. What the program printed is in `output()`.
    bool run(const std::string& scenario) {
        const fs::path file = root_ / ("launch-" + std::to_string(++count_) + ".scenario");
        std::ofstream(file) << scenario;
        const fs::path printed = root_ / ("launch-" + std::to_string(count_) + ".out");
        std::vector<std::string> arguments{ZAVRO_DEMO_PROGRAM, "--secret-service", "--home",
                                           root_.string(), file.string()};
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, printed.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t pid = -1;
        const int failed =
            ::posix_spawn(&pid, ZAVRO_DEMO_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            output_ = "the program could not be started";
            return false;
        }
        // A bound against a hang, far above what a launch takes.
        const auto deadline = std::chrono::steady_clock::now() + 180s;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                output_ = readFile(printed) + "\n(stopped: it did not end)";
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        output_ = readFile(printed);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    const std::string& output() const { return output_; }
    // The extension's log of every launch so far.
    std::string log() const { return readFile(root_ / "tmp" / "Zavro.log"); }

  private:
    fs::path root_;
    int count_ = 0;
    std::string output_;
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
    EXPECT_LT(took, 2 * SecretServiceKeychain::answerTimeout)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

}  // namespace keychain_end_to_end_test
