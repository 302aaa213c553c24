// The main of every test program. Each test runs in its own process, and each
// process gets a private HOME, XDG config folder and temporary folder, so user
// defaults, the log file, the root store and the other per-process things
// never leak from one test into another.
//
// CTest starts the program once per test. Started for several tests, or for
// repetitions (`--gtest_repeat=3 --gtest_shuffle`), the program runs each
// test, each time, as a child process of its own, in the order gtest would
// (shuffled with its seed when asked), and reports every test's outcome.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kChildVariable = "ZAVRO_TEST_IN_ITS_OWN_PROCESS";

struct Run {
    int status = -1;
    std::string output;
};

// Runs this program with `arguments`, its output captured.
Run runSelf(const std::string& program, const std::vector<std::string>& arguments) {
    int pipe[2];
    if (::pipe(pipe) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    Run run;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, n);
    ::close(pipe[0]);
    if (spawned != 0) return run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// The full names of the tests the filter selects, in the program's order.
std::vector<std::string> selectedTests(const std::string& program) {
    const Run listing = runSelf(
        program, {"--gtest_list_tests", "--gtest_filter=" + GTEST_FLAG_GET(filter)});
    std::vector<std::string> names;
    std::istringstream lines(listing.output);
    std::string suite;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        const std::string word = line.substr(0, line.find_first_of(" #", line[0] == ' ' ? 2 : 0));
        if (line[0] != ' ') {
            suite = word;
        } else {
            names.push_back(suite + line.substr(2, line.find_first_of(" #", 2) - 2));
        }
    }
    return names;
}

// Runs every selected test in a process of its own, as many times as asked.
int runEachInItsOwnProcess(const std::string& program, std::vector<std::string> tests) {
    const int repeat = std::max(1, int(GTEST_FLAG_GET(repeat)));
    const bool shuffle = GTEST_FLAG_GET(shuffle);
    int seed = int(GTEST_FLAG_GET(random_seed));
    if (seed == 0) seed = int(std::chrono::steady_clock::now().time_since_epoch().count() % 99991) + 1;
    std::mt19937 random(static_cast<unsigned>(seed));
    std::vector<std::string> failed;
    for (int round = 1; round <= repeat; ++round) {
        if (shuffle) {
            std::shuffle(tests.begin(), tests.end(), random);
            std::cout << "Repetition " << round << " of " << repeat
                      << ", each test in its own process (random seed " << seed << ")\n";
        } else {
            std::cout << "Repetition " << round << " of " << repeat
                      << ", each test in its own process\n";
        }
        for (const auto& test : tests) {
            std::cout << "[ RUN      ] " << test << std::endl;
            const auto start = std::chrono::steady_clock::now();
            const Run run = runSelf(program, {"--gtest_filter=" + test});
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            if (run.status == 0) {
                std::cout << "[       OK ] " << test << " (" << took.count() << " ms)\n";
            } else {
                std::cout << run.output << "[  FAILED  ] " << test << " (status " << run.status
                          << ", " << took.count() << " ms)\n";
                failed.push_back(test);
            }
        }
    }
    std::cout << "[==========] " << tests.size() << " tests, " << repeat << " repetition(s): ";
    if (failed.empty()) {
        std::cout << "all passed\n";
        return 0;
    }
    std::cout << failed.size() << " failed run(s):\n";
    for (const auto& test : failed) std::cout << "[  FAILED  ] " << test << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);

    // Several tests, or repetitions: each run in a process of its own.
    // (A filter naming one test, as CTest gives it, needs no listing.)
    const std::string filter = GTEST_FLAG_GET(filter);
    const bool oneTestNamed = filter.find_first_of("*?:-") == std::string::npos;
    const bool child = std::getenv(kChildVariable) != nullptr;
    const bool repeated = GTEST_FLAG_GET(repeat) != 1;
    if (!child && !GTEST_FLAG_GET(list_tests) && (!oneTestNamed || repeated)) {
        const std::string program = fs::canonical("/proc/self/exe").string();
        ::setenv(kChildVariable, "1", 1);
        const std::vector<std::string> tests = selectedTests(program);
        if (tests.size() > 1 || repeated) {
            return runEachInItsOwnProcess(program, tests);
        }
        ::unsetenv(kChildVariable);
    }

    std::string pattern = (fs::temp_directory_path() / "zavro-test-XXXXXX").string();
    const char* dir = ::mkdtemp(pattern.data());
    if (dir == nullptr) {
        return 2;
    }
    const fs::path root{dir};
    fs::create_directories(root / "home" / ".config");
    fs::create_directories(root / "tmp");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "home" / ".config").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);

    const int rc = RUN_ALL_TESTS();

    std::error_code ec;
    fs::remove_all(root, ec);
    return rc;
}
