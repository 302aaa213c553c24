// A program that returns from main while work is under way ends at once and
// cleanly: a body inside its hop to the main loop, transfers to a server that
// never answers, a sleeping retry, blocking work, an import waiting for the
// video site, a task that asks again after a cancelled request, a page call
// that nothing answers, work and a task step that ignore their cancellation
// for longer than the exit waits, and a child reading the cancellation of a
// task that has ended hold nothing up and touch nothing that the exit has
// destroyed, whatever the runtime made first; work that keeps taking digests
// never meets OpenSSL's state cleaned up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Monotonic = std::chrono::steady_clock;

struct Ending {
    bool returned = false;  // main told that it returns
    bool exited = false;    // the process ended within the bound after that
    int status = -1;
    std::chrono::milliseconds took{};  // from main's return to the process's end
};

// The monotonic time that the probe writes ("returning <ns>") right before
// its main returns; none when the probe ends or `deadline` passes first.
std::optional<Monotonic::time_point> mainReturned(int output, Monotonic::time_point deadline) {
    std::string text;
    for (;;) {
        if (const auto at = text.find("returning "); at != std::string::npos) {
            const auto end = text.find('\n', at);
            if (end != std::string::npos) {
                const long long ns = std::stoll(text.substr(at + 10, end - at - 10));
                return Monotonic::time_point(std::chrono::nanoseconds(ns));
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Monotonic::now());
        if (left <= 0ms) return std::nullopt;
        pollfd readable{output, POLLIN, 0};
        if (::poll(&readable, 1, int(left.count())) != 1) return std::nullopt;
        char buffer[256];
        const ssize_t got = ::read(output, buffer, sizeof buffer);
        if (got <= 0) return std::nullopt;
        text.append(buffer, std::size_t(got));
    }
}

// Runs the probe in `mode`. The start (a sanitizer's set-up, the servers, the
// work) is not timed; the ending is, from the moment main returns, and the
// probe is killed once it has gone on `bound` past that.
Ending runProbe(const std::string& mode, std::chrono::milliseconds bound) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    pid_t pid = 0;
    std::string program = ZAVRO_EXIT_PROBE;
    char* argv[] = {program.data(), const_cast<char*>(mode.c_str()), nullptr};
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        ADD_FAILURE() << "cannot start " << program;
        return {};
    }
    Ending ending;
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const auto returned = mainReturned(output[0], Monotonic::now() + 60s);
    ending.returned = returned.has_value();
    if (returned && handle >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*returned + bound - Monotonic::now());
        pollfd ended{handle, POLLIN, 0};
        ending.exited = ::poll(&ended, 1, int(std::max(left, 0ms).count())) == 1;
        ending.took = std::chrono::duration_cast<std::chrono::milliseconds>(Monotonic::now() - *returned);
    }
    if (!ending.exited) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (handle >= 0) ::close(handle);
    ::close(output[0]);
    ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ending;
}

// The fault this guards is an exit that waits for ever or for a request's
// 60 s time-out; a normal one takes well under a second after main returns,
// a sanitizer's end-of-process checks included.
TEST(Exit, AProgramWithWorkUnderWayEndsAtOnceAndCleanly) {
    constexpr auto kBound = 20s;
    for (const char* mode :
         {"tag-search", "hop", "loop-first", "pools-first", "youtube-import",
          "request-after-cancel", "page-call", "timeout-continuation", "background-pool-first",
          "dependencies-after-pools", "detached-child", "digest"}) {
        const Ending ending = runProbe(mode, kBound);
        ASSERT_TRUE(ending.returned) << mode << ": main did not return with its work under way";
        EXPECT_TRUE(ending.exited) << mode << ": still running " << kBound.count()
                                   << " s after main returned";
        // A sanitizer's report ends the process with a status of its own.
        EXPECT_EQ(ending.status, 0) << mode;
        RecordProperty(std::string(mode) + ".ending_ms", int(ending.took.count()));
    }
}

}  // namespace
