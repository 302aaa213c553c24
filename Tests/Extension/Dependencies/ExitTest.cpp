// A program that returns from main while work is under way ends at once: a
// body inside its hop to the main loop, transfers to a server that never
// answers, a sleeping retry and blocking work hold nothing up.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

extern char** environ;

namespace {

struct Ending {
    bool exited = false;
    int status = -1;
    std::chrono::milliseconds took{};
};

// Runs the probe and waits for it at most `bound`; kills it past that.
Ending runProbe(const std::string& mode, std::chrono::milliseconds bound) {
    pid_t pid = 0;
    std::string program = ZAVRO_EXIT_PROBE;
    char* argv[] = {program.data(), const_cast<char*>(mode.c_str()), nullptr};
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return {};
    }
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    pollfd ended{handle, POLLIN, 0};
    const bool exited = handle >= 0 && ::poll(&ended, 1, int(bound.count())) == 1;
    if (!exited) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (handle >= 0) ::close(handle);
    Ending ending;
    ending.exited = exited;
    ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ending.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return ending;
}

TEST(Exit, AProgramWithWorkUnderWayEndsAtOnceAndCleanly) {
    for (const char* mode : {"tag-search", "hop", "transfers"}) {
        const Ending ending = runProbe(mode, std::chrono::seconds(10));
        EXPECT_TRUE(ending.exited) << mode << ": still running after 10 s";
        EXPECT_EQ(ending.status, 0) << mode;
        EXPECT_LT(ending.took, std::chrono::seconds(2)) << mode;
    }
}

}  // namespace
