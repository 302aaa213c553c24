// The ThreadSanitizer suppressions that the test runs read hide no race made
// by our own code: a race planted in our callback, with GLib's dispatch or a
// cpp-httplib server on the callback's stack, is still reported with the
// suppressions in place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace race_report_test {

using namespace std::chrono_literals;
using Monotonic = std::chrono::steady_clock;

#if defined(__SANITIZE_THREAD__)
constexpr bool threadSanitizer = true;
#else
constexpr bool threadSanitizer = false;
#endif

struct ProbeRun {
    int status = -1;  // the exit status, or 128 + the signal
    bool ended = false;
    std::string errors;  // what it wrote to stderr
};

// Runs the probe in `mode` with ThreadSanitizer reading the suppressions
// file; killed once `bound` has passed.
ProbeRun runProbe(const std::string& mode, std::chrono::seconds bound) {
    ProbeRun run;
    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0) return run;
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string_view(*entry).starts_with("TSAN_OPTIONS=")) continue;
        environment.emplace_back(*entry);
    }
    // Our own exit code, so that the report alone can give it.
    environment.emplace_back("TSAN_OPTIONS=halt_on_error=1:exitcode=66:suppressions=" +
                             std::string(ZAVRO_TSAN_SUPPRESSIONS));
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = ZAVRO_RACE_PROBE;
    std::string argument = mode;
    char* argv[] = {program.data(), argument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(errors[1]);
    if (spawned != 0) {
        ::close(errors[0]);
        return run;
    }
    const auto deadline = Monotonic::now() + bound;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Monotonic::now());
        pollfd readable{errors[0], POLLIN, 0};
        if (left <= 0ms || ::poll(&readable, 1, int(left.count())) != 1) break;
        const ssize_t got = ::read(errors[0], buffer, sizeof buffer);
        if (got <= 0) {
            run.ended = true;
            break;
        }
        run.errors.append(buffer, std::size_t(got));
    }
    if (!run.ended) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(errors[0]);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

class RaceInOurCallback : public ::testing::TestWithParam<const char*> {};

TEST_P(RaceInOurCallback, IsReportedWithTheSuppressionsInPlace) {
    if (!threadSanitizer) GTEST_SKIP() << "a ThreadSanitizer build finds races";
    // The bound guards a hang; the probe ends in well under a second.
    const ProbeRun run = runProbe(GetParam(), 120s);
    ASSERT_TRUE(run.ended) << "the probe did not end";
    EXPECT_EQ(run.status, 66) << run.errors;
    EXPECT_NE(run.errors.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("writeFromOurCallback"), std::string::npos) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(Dispatchers, RaceInOurCallback, ::testing::Values("glib", "httplib", "format"));

}  // namespace race_report_test
