#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "Platform/Foundation/Log.hpp"

namespace {

namespace fs = std::filesystem;
using platform::foundation::LogCapture;
using platform::foundation::logFilePath;
using platform::foundation::LogFormat;
using platform::foundation::writeLog;

// Only a literal is a format: text from outside can only be an argument.
static_assert(!std::is_constructible_v<LogFormat<>, std::string>);
static_assert(!std::is_constructible_v<LogFormat<>, const char*>);
static_assert(!std::is_constructible_v<LogFormat<>, std::string_view>);

std::vector<std::string> fileLines() {
    std::ifstream file(logFilePath());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(Log, LinesGoToStderrAndAPrivateFileInTheTemporaryDirectory) {
    EXPECT_EQ(logFilePath(), fs::path(std::getenv("TMPDIR")) / "Zavro.log");
    const mode_t previous = ::umask(0);  // the file's mode must not depend on the umask
    LogCapture capture;

    ::testing::internal::CaptureStderr();
    writeLog("Starting YouTube download for {}", "https://www.youtube.com/watch?v=abc");
    writeLog("{} download unsuccessful: {} ({} of {}, {})", "ttml", "empty", 1, 3, true);
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    ::umask(previous);

    const std::vector<std::string> expected = {
        "Starting YouTube download for https://www.youtube.com/watch?v=abc",
        "ttml download unsuccessful: empty (1 of 3, true)"};
    EXPECT_EQ(capture.lines(), expected);
    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(endsWith(lines[0], " " + expected[0])) << lines[0];
    EXPECT_TRUE(endsWith(lines[1], " " + expected[1])) << lines[1];
    EXPECT_EQ(stderrText, lines[0] + "\n" + lines[1] + "\n");

    struct stat status {};
    ASSERT_EQ(::stat(logFilePath().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(Log, ArgumentsCannotBreakTheLineOrActAsAFormat) {
    LogCapture capture;

    writeLog("Ignored safari message: {}", "evil\nZavro[1] forged line\r{}");

    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "Ignored safari message: evil\\nZavro[1] forged line\\r{}");
    EXPECT_EQ(fileLines().size(), 1u);
}

TEST(Log, ExistingFileIsMadePrivateAndLinksAreNotFollowed) {
    {
        std::ofstream(logFilePath()) << "earlier line\n";
        ::chmod(logFilePath().c_str(), 0644);
        writeLog("Received info: {}", "{}");
        struct stat status {};
        ASSERT_EQ(::stat(logFilePath().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        EXPECT_EQ(fileLines().size(), 2u);
        EXPECT_EQ(fileLines()[0], "earlier line");
    }
    {
        const fs::path target = logFilePath().parent_path() / "elsewhere.txt";
        std::ofstream(target) << "untouched\n";
        fs::remove(logFilePath());
        fs::create_symlink(target, logFilePath());
        writeLog("Received info: {}", "{}");
        std::ifstream file(target);
        std::string content((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
        EXPECT_EQ(content, "untouched\n");
    }
}

TEST(Log, LinesFromManyThreadsStayWhole) {
    LogCapture capture;
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i)
                writeLog("thread {} line {} {}", t, i, std::string(200, 'x'));
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(capture.lines().size(), std::size_t(kThreads * kEach));
    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), std::size_t(kThreads * kEach));
    for (const auto& line : lines) EXPECT_TRUE(endsWith(line, std::string(200, 'x'))) << line;
}

}  // namespace
