// How a test is judged, from each way it can end: the cases of
// Tests/Programs/VerdictCases.cpp, each run as a process of its own as CTest
// runs a test. A recorded failure fails the test whatever the exit status and
// whichever thread recorded it; a sanitizer's report from a runtime thread
// while the process ends fails it with the whole report, at once, never
// after a wait for CTest's time-out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

extern char** environ;

namespace verdict_test {

using namespace std::chrono_literals;

enum class Verdict { passed, skipped, failed, stillRunning };

const char* name(Verdict verdict) {
    switch (verdict) {
        case Verdict::passed: return "passed";
        case Verdict::skipped: return "skipped";
        case Verdict::failed: return "failed";
        case Verdict::stillRunning: return "still running";
    }
    return "?";
}

struct Ending {
    Verdict verdict = Verdict::stillRunning;
    std::string output;  // stdout and stderr
};

// A case ends within a second or two; the bound only catches a case left
// waiting for the time-out.
constexpr auto kBound = 90s;

Ending runCase(const std::string& caseName) {
    Ending ending;
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return ending;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    std::string program = ZAVRO_VERDICT_CASES;
    std::string filter = "--gtest_filter=Cases/Judged.Ends/" + caseName;
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        ADD_FAILURE() << "cannot start " << program;
        return ending;
    }
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    bool ended = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{output[0], POLLIN, 0};
        if (left <= 0ms || ::poll(&readable, 1, int(left.count())) != 1) break;
        char buffer[4096];
        const ssize_t got = ::read(output[0], buffer, sizeof buffer);
        if (got <= 0) {
            ended = true;
            break;
        }
        ending.output.append(buffer, std::size_t(got));
    }
    ::close(output[0]);
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!ended) return ending;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        ending.verdict = Verdict::passed;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == ZAVRO_TEST_SKIP_CODE) {
        ending.verdict = Verdict::skipped;
    } else {
        ending.verdict = Verdict::failed;
    }
    return ending;
}

struct Case {
    const char* name;
    Verdict verdict;
    // What the output holds: the failure's own message, or, for a runtime
    // thread's fault, a line of the report's stack and its summary.
    const char* told;
    bool runtimeFault;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr std::string_view kReportSummary = "SUMMARY: AddressSanitizer: heap-use-after-free";
#elif defined(__SANITIZE_THREAD__)
constexpr std::string_view kReportSummary = "SUMMARY: ThreadSanitizer: heap-use-after-free";
#else
constexpr std::string_view kReportSummary;
#endif

class Verdicts : public ::testing::TestWithParam<Case> {};

TEST_P(Verdicts, AreTaken) {
    const Case& c = GetParam();
    if (c.runtimeFault && kReportSummary.empty()) {
        GTEST_SKIP() << "only a sanitizer sees a runtime thread meet freed memory";
    }
    const Ending ending = runCase(c.name);
    EXPECT_EQ(name(ending.verdict), std::string(name(c.verdict))) << ending.output;
    EXPECT_NE(ending.output.find(c.told), std::string::npos) << ending.output;
    if (c.runtimeFault) {
        EXPECT_NE(ending.output.find(kReportSummary), std::string::npos) << ending.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Verdicts,
    ::testing::Values(
        Case{"FailureThenExitZero", Verdict::failed, "recorded before exit(0)", false},
        Case{"FailureFromTheBackgroundPoolDuringTheExitWait", Verdict::failed,
             "recorded from the background pool while the exit waits", false},
        Case{"UseAfterFreeFromARuntimeThreadDuringStaticDestruction", Verdict::failed,
             "readAfterItIsFreed", true},
        Case{"ReadOfADestroyedFunctionLocalStaticFromAPoolThread", Verdict::failed,
             "readAfterItIsFreed", true},
        Case{"SkipThenCrash", Verdict::failed, "skipped, and then the tear-down crashes", false},
        Case{"CleanPass", Verdict::passed, "[  PASSED  ] 1 test", false},
        Case{"CleanSkip", Verdict::skipped, "skipped cleanly", false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace verdict_test
