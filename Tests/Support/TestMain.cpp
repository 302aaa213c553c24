// The main of every test program. Each test's process gets a private HOME,
// XDG config folder and temporary folder, so user defaults, the log file and
// the other per-user files never leak from one test into another, nor into
// the user's own.
//
// CTest starts the program once per test, so that the root store, the shared
// popover, the log and the other per-process things start fresh for each
// test. Started by hand, the program is plain GoogleTest: name one test with
// --gtest_filter; several tests in one process share those things. CTest
// repeats and shuffles (see the README).
//
// The verdict. A test fails on any failure it records, from any thread, up to
// the very end of its process (a failure and then exit(0), a failure added by
// a pool's thread while the exit waits for it), and on any sanitizer report.
// The exit status alone cannot tell the first two, and the process cannot
// judge itself after its own end. So the program started by CTest is the
// judge: it starts itself again as the test's process, with a pipe on which
// that process tells its first recorded failure, waits until the process has
// ended (its static objects destroyed and its atexit handlers run, as in the
// product), and then returns the verdict as its own status, which CTest reads
// (cmake/Zavro.cmake): ZAVRO_TEST_SKIP_CODE when the test's process returned
// it (every test that ran skipped itself and none failed) and told no
// failure; 0 when it ended with 0 and told none; a failure otherwise (a
// sanitizer's report sets a status of its own, a signal gives 128 and its
// number). The judge also makes and removes the private folders, so nothing
// is left behind even when the test's process is killed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Tests/Support/LastExitStep.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// In the test's process's environment: "<descriptor> <judge's pid>", the
// pipe's end on which it tells a failure.
constexpr const char* kFailureChannel = "ZAVRO_TEST_FAILURE_CHANNEL";

// --- The test's process.

int failureChannel = -1;
std::atomic<bool> failureTold{false};

// Every failure GoogleTest records passes here, whichever thread records it
// and whenever, as long as GoogleTest itself has not been destroyed.
class FailureTeller final : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.failed() || failureTold.exchange(true)) return;
        const char failed = 'F';
        while (::write(failureChannel, &failed, 1) < 0 && errno == EINTR) {
        }
    }
};

// Whether this process is a judge's test process; takes the channel out of
// the environment, so that programs this test starts judge themselves.
bool joinJudge() {
    const char* value = std::getenv(kFailureChannel);
    if (value == nullptr) return false;
    int descriptor = -1;
    long judge = 0;
    const bool parsed = std::sscanf(value, "%d %ld", &descriptor, &judge) == 2;
    ::unsetenv(kFailureChannel);
    if (!parsed || ::fcntl(descriptor, F_SETFD, FD_CLOEXEC) != 0) {
        std::fprintf(stderr, "%s does not name an open pipe.\n", kFailureChannel);
        std::exit(2);
    }
    // A judge killed (CTest's time-out) leaves no test process behind.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != judge) ::_exit(2);
    failureChannel = descriptor;
    return true;
}

int runTests(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    run.listeners().Append(new FailureTeller());

    const int rc = RUN_ALL_TESTS();

    // A filter that matches nothing ran nothing: that is no pass.
    if (rc == 0 && !GTEST_FLAG_GET(list_tests) && run.test_to_run_count() == 0) {
        std::fprintf(stderr, "No test matched: nothing ran.\n");
        return 1;
    }
    if (rc == 0 && run.skipped_test_count() > 0 && run.successful_test_count() == 0 &&
        run.failed_test_count() == 0) {
        return ZAVRO_TEST_SKIP_CODE;
    }
    return rc;
}

// --- The judge.

int judge(char** argv) {
    std::string pattern = (fs::temp_directory_path() / "zavro-test-XXXXXX").string();
    const char* dir = ::mkdtemp(pattern.data());
    if (dir == nullptr) return 2;
    const fs::path root{dir};
    fs::create_directories(root / "home" / ".config");
    fs::create_directories(root / "tmp");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "home" / ".config").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);

    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0 || ::fcntl(channel[1], F_SETFD, 0) != 0) return 2;
    const std::string value = std::to_string(channel[1]) + " " + std::to_string(::getpid());
    ::setenv(kFailureChannel, value.c_str(), 1);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ);
    ::close(channel[1]);
    int status = 0;
    if (spawned == 0) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // Programs the test started may still hold the pipe: read what is there.
    char told = 0;
    ::fcntl(channel[0], F_SETFL, O_NONBLOCK);
    const bool failureRecorded = ::read(channel[0], &told, 1) == 1;
    ::close(channel[0]);
    std::error_code ec;
    fs::remove_all(root, ec);

    if (spawned != 0) {
        std::fprintf(stderr, "Cannot start the test's process: %s\n", std::strerror(spawned));
        return 2;
    }
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "The test's process ended by signal %d (%s).\n", WTERMSIG(status),
                     ::strsignal(WTERMSIG(status)));
        return 128 + WTERMSIG(status);
    }
    const int code = WEXITSTATUS(status);
    if (failureRecorded && (code == 0 || code == ZAVRO_TEST_SKIP_CODE)) {
        std::fprintf(stderr,
                     "A failure was recorded, and the test's process ended with status %d: "
                     "the test failed.\n",
                     code);
        return 1;
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    zavro::testing::requireLastExitStep();
    // GoogleTest's death tests may start the program again for one
    // statement, which it judges itself.
    bool deathTest = false;
    for (int i = 1; i < argc; ++i) {
        deathTest = deathTest || std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0;
    }
    if (!deathTest && !joinJudge()) {
        // The judge made nothing worth destroying nor checking for leaks:
        // it ends at once, which spares each test a second leak check.
        const int verdict = judge(argv);
        std::fflush(nullptr);
        ::_exit(verdict);
    }
    return runTests(argc, argv);
}
