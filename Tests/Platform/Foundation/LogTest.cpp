#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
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

std::string fileText(const fs::path& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Sets (or with nullopt unsets) an environment variable for its lifetime.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedVariable() { set(old_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

// A uid that is not ours, for files planted by another user.
constexpr uid_t kOtherUser = 4242;

mode_t modeOf(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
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

// A page's text reaches log lines: nothing in it may break the line, forge
// another, drive a terminal, reorder what a reader sees, or make the file
// binary.
TEST(Log, EveryLineControlAndEveryByteThatIsNoUTF8IsEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\u0085Zavro[1] forged", "a\\u{85}Zavro[1] forged"},
        {"\u009b31m red", "\\u{9B}31m red"},
        {"\u0080\u009f", "\\u{80}\\u{9F}"},
        {"one\u2028two\u2029three", "one\\u{2028}two\\u{2029}three"},
        {"\u202etxt.exe\u202c", "\\u{202E}txt.exe\\u{202C}"},
        {"\u202a\u202b\u202d\u2066\u2067\u2068\u2069",
         "\\u{202A}\\u{202B}\\u{202D}\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
        {"\u061c\u200e\u200f", "\\u{61C}\\u{200E}\\u{200F}"},
        {"caf\xe9 \xff\xfe", "caf\\xe9 \\xff\\xfe"},
        {"\xc3", "\\xc3"},                             // cut short
        {"\xc0\xaf", "\\xc0\\xaf"},                     // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},             // a surrogate
        {"\x1b[2J\x7f", "\\x1b[2J\\x7f"},
        {"x\nIgnored safari message: got_html", "x\\nIgnored safari message: got_html"},
        {"x\r\u2028Ignored safari message: y", "x\\r\\u{2028}Ignored safari message: y"},
        {"caf\u00e9 \u05e9\u05dc\u05d5\u05dd \u00a0\ttab", "caf\u00e9 \u05e9\u05dc\u05d5\u05dd \u00a0\ttab"},
    };
    for (const auto& [argument, message] : cases) {
        LogCapture capture;
        writeLog("Received info: {}", argument);
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_EQ(capture.lines()[0], "Received info: " + message);
    }
    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(endsWith(lines[i], "Received info: " + cases[i].second)) << lines[i];
    }
}

// Sends stderr to /dev/null while it lives.
class SilencedStderr {
  public:
    SilencedStderr() : saved_(::dup(STDERR_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    ~SilencedStderr() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    SilencedStderr(const SilencedStderr&) = delete;
    SilencedStderr& operator=(const SilencedStderr&) = delete;

  private:
    int saved_;
};

TEST(Log, ALongMessageIsCutWithItsLengthNoted) {
    using platform::foundation::maximumLogMessageLength;
    LogCapture capture;
    // The cut falls inside a two-byte character: it is left out whole.
    const std::string text(maximumLogMessageLength - 16, 'a');
    std::string accents;
    for (int i = 0; i < 20'000; ++i) accents += "\u00e9";
    writeLog("Long {}", text + accents);
    writeLog("Long {}", text + std::string(20'000, '\xE9'));  // no UTF-8: escaped, then cut
    writeLog("Fits {}", std::string(maximumLogMessageLength - 5, 'b'));

    const auto messages = capture.lines();
    ASSERT_EQ(messages.size(), 3u);
    const std::string firstNote = "… (" + std::to_string(5 + text.size() + 40'000) + " bytes)";
    EXPECT_EQ(messages[0].size(), maximumLogMessageLength - 1 + firstNote.size());
    EXPECT_TRUE(endsWith(messages[0], "\u00e9" + firstNote));
    EXPECT_TRUE(endsWith(messages[1], "… (" + std::to_string(5 + text.size() + 80'000) + " bytes)"));
    EXPECT_EQ(messages[2], "Fits " + std::string(maximumLogMessageLength - 5, 'b'));
    for (const auto& message : messages) {
        EXPECT_LE(message.size(), maximumLogMessageLength + 32);
    }
    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(endsWith(lines[0], messages[0]));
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

// The messages of the lines in a file, without their time stamps.
std::vector<std::string> messagesIn(const fs::path& path) {
    std::ifstream file(path);
    std::vector<std::string> messages;
    for (std::string line; std::getline(file, line);) {
        const auto end = line.find("] ");
        messages.push_back(end == std::string::npos ? line : line.substr(end + 2));
    }
    return messages;
}

using Messages = std::vector<std::string>;

TEST(Log, EveryLineGoesToTheFileThePathNamesThen) {
    const fs::path path = logFilePath();
    const fs::path rotated = fs::path(path) += ".1";
    LogCapture capture;
    writeLog("one");

    fs::rename(path, rotated);  // rotated away: a new file starts
    writeLog("two");
    EXPECT_EQ(messagesIn(rotated), Messages{"one"});
    EXPECT_EQ(messagesIn(path), Messages{"two"});

    fs::remove(path);  // removed: made again, private whatever the umask
    const mode_t previous = ::umask(0);
    writeLog("three");
    ::umask(previous);
    EXPECT_EQ(messagesIn(path), Messages{"three"});
    EXPECT_EQ(modeOf(path) & 07777, 0600u);

    const fs::path replacement = path.parent_path() / "replacement";
    std::ofstream(replacement) << "other\n";
    fs::rename(replacement, path);  // replaced by another file of this user
    writeLog("four");
    EXPECT_EQ(messagesIn(path), (Messages{"other", "four"}));

    std::ofstream(path, std::ios::trunc).close();  // emptied in place
    ::chmod(path.c_str(), 0644);
    writeLog("five");
    EXPECT_EQ(messagesIn(path), Messages{"five"});
    EXPECT_EQ(modeOf(path) & 07777, 0600u);

    // Another link to the file: it takes no more lines, as a file found
    // linked at the first line would not.
    fs::create_hard_link(path, path.parent_path() / "second-name");
    writeLog("six");
    EXPECT_EQ(messagesIn(path), Messages{"five"});
    const auto lines = capture.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("(linked elsewhere); lines go to stderr only") !=
                                       std::string::npos;
                            }),
              1);
    EXPECT_EQ(lines.back(), "six");
}

// The file stays under its bound: when full it becomes the one older file,
// which a later full file replaces, so the log's disk use is bounded.
TEST(Log, TheFileIsMovedAsideWhenFullAndOnlyOneOlderFileIsKept) {
    using platform::foundation::maximumLogFileSize;
    using platform::foundation::olderLogFilePath;
    EXPECT_EQ(olderLogFilePath(), fs::path(logFilePath()) += ".1");
    const std::string filler(1000, 'x');
    const int count = static_cast<int>(3 * maximumLogFileSize / filler.size());
    {
        SilencedStderr silenced;
        for (int i = 0; i < count; ++i) writeLog("line {} {}", i, filler);
    }
    ASSERT_TRUE(fs::exists(olderLogFilePath()));
    EXPECT_LT(fs::file_size(logFilePath()), maximumLogFileSize);
    EXPECT_LT(fs::file_size(olderLogFilePath()), maximumLogFileSize);
    EXPECT_GT(fs::file_size(olderLogFilePath()), maximumLogFileSize - 2 * filler.size());
    EXPECT_EQ(modeOf(olderLogFilePath()) & 07777, 0600u);
    std::vector<std::string> logFiles;
    for (const auto& entry : fs::directory_iterator(logFilePath().parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("Zavro")) logFiles.push_back(name);
    }
    std::sort(logFiles.begin(), logFiles.end());
    EXPECT_EQ(logFiles, (std::vector<std::string>{"Zavro.log", "Zavro.log.1"}));

    // No line is lost at the move and none is cut: the older file ends where
    // the new one starts, and the last line is the last one written.
    const auto older = messagesIn(olderLogFilePath());
    const auto current = messagesIn(logFilePath());
    ASSERT_FALSE(older.empty());
    ASSERT_FALSE(current.empty());
    const auto number = [](const std::string& message) {
        return std::stoi(message.substr(5, message.find(' ', 5) - 5));
    };
    EXPECT_EQ(number(current.front()), number(older.back()) + 1);
    EXPECT_EQ(current.back(), "line " + std::to_string(count - 1) + " " + filler);
    for (const auto* messages : {&older, &current}) {
        for (const auto& message : *messages) ASSERT_TRUE(endsWith(message, filler)) << message;
    }
}

// Runs `body` in `count` child processes at once (each told its number) and
// waits for them; the exit codes, in order.
std::vector<int> inProcesses(int count, const std::function<int(int)>& body) {
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            ::dup2(null, STDERR_FILENO);
            std::_Exit(body(i));
        }
        children.push_back(child);
    }
    std::vector<int> codes;
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return codes;
}

// Processes that find the file full at once move it aside once: the older
// file is the full one, never another process's fresh file.
TEST(Log, SeveralProcessesMoveAsideOnlyTheFullFile) {
    using platform::foundation::maximumLogFileSize;
    using platform::foundation::olderLogFilePath;
    const std::string filler(1000, 'x');
    constexpr int processes = 4;
    // Each round fills the file once more, so that it moves aside once, with
    // every process writing near the bound.
    const int each = static_cast<int>(maximumLogFileSize / filler.size() / processes + 64);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto codes = inProcesses(processes, [&](int process) {
            for (int i = 0; i < each; ++i) writeLog("process {} line {} {}", process, i, filler);
            return 0;
        });
        ASSERT_THAT(codes, ::testing::Each(0));
        if (round == 0) continue;
        ASSERT_TRUE(fs::exists(olderLogFilePath()));
        EXPECT_LT(fs::file_size(logFilePath()), maximumLogFileSize);
        EXPECT_GT(fs::file_size(olderLogFilePath()), maximumLogFileSize - 2 * filler.size());
        for (const auto& path : {logFilePath(), olderLogFilePath()}) {
            for (const auto& message : messagesIn(path)) {
                ASSERT_TRUE(endsWith(message, filler)) << message;
            }
        }
    }
}

// Another process of this user holds the lock under which the full file is
// moved aside, for 20 s: lines of this process are not held up by it (a wait
// for the lock would take the whole 20 s; the bound only guards that), they
// go to stderr while the file keeps its bound, and once the lock is free the
// file is moved aside as before.
TEST(Log, AProcessHoldingTheRotationLockHoldsNoLineUp) {
    using platform::foundation::maximumLogFileSize;
    using platform::foundation::olderLogFilePath;
    {
        SilencedStderr silenced;
        writeLog("first line");
    }
    const std::uintmax_t full = maximumLogFileSize - 1;
    fs::resize_file(logFilePath(), full);

    int locked[2];
    int release[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(release[1]);
        const int fd = ::open(logFilePath().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) std::_Exit(1);
        const char byte = 'l';
        if (::write(locked[1], &byte, 1) != 1) std::_Exit(1);
        pollfd told{release[0], POLLIN, 0};
        ::poll(&told, 1, 20000);
        std::_Exit(0);
    }
    ::close(locked[1]);
    ::close(release[0]);
    char byte = 0;
    ASSERT_EQ(::read(locked[0], &byte, 1), 1) << "the other process took the lock";
    ::close(locked[0]);

    LogCapture capture;
    const auto started = std::chrono::steady_clock::now();
    {
        SilencedStderr silenced;
        for (int i = 0; i < 3; ++i) writeLog("held line {}", i);
    }
    const auto took = std::chrono::steady_clock::now() - started;
    ::close(release[1]);
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);

    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"held line 0", "held line 1", "held line 2"}));
    EXPECT_EQ(fs::file_size(logFilePath()), full) << "the file keeps its bound";
    EXPECT_FALSE(fs::exists(olderLogFilePath()));

    {
        SilencedStderr silenced;
        writeLog("after the release");
    }
    ASSERT_TRUE(fs::exists(olderLogFilePath()));
    EXPECT_EQ(fs::file_size(olderLogFilePath()), full);
    EXPECT_EQ(messagesIn(logFilePath()), (std::vector<std::string>{"after the release"}));
}

// A folder in the way of the older file: the file still keeps its bound, by
// starting again empty, and each process says so once.
TEST(Log, WhenTheOlderFileCannotBeReplacedTheFileStartsAgainEmpty) {
    using platform::foundation::maximumLogFileSize;
    using platform::foundation::olderLogFilePath;
    fs::create_directory(olderLogFilePath());
    std::ofstream(olderLogFilePath() / "kept") << "kept";
    const std::string filler(1000, 'x');
    constexpr int processes = 3;
    const int each = static_cast<int>(3 * maximumLogFileSize / filler.size() / processes);
    const auto codes = inProcesses(processes, [&](int process) {
        LogCapture capture;
        for (int i = 0; i < each; ++i) writeLog("process {} line {} {}", process, i, filler);
        const auto lines = capture.lines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("cannot be replaced") != std::string::npos &&
                   line.find("starts again empty") != std::string::npos;
        }));
    });
    EXPECT_THAT(codes, ::testing::Each(::testing::Le(1))) << "said once at most";
    EXPECT_THAT(codes, ::testing::Contains(1));
    EXPECT_LT(fs::file_size(logFilePath()), maximumLogFileSize);
    EXPECT_GT(fs::file_size(logFilePath()), 0u);
    EXPECT_EQ(fileText(olderLogFilePath() / "kept"), "kept");
    for (const auto& message : messagesIn(logFilePath())) ASSERT_TRUE(endsWith(message, filler)) << message;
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

void expectPrivateFolder(const fs::path& folder) {
    struct stat status {};
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0) << folder;
    EXPECT_TRUE(S_ISDIR(status.st_mode)) << folder;
    EXPECT_EQ(status.st_uid, ::geteuid()) << folder;
    EXPECT_EQ(status.st_mode & 07777, 0700u) << folder;
}

TEST(Log, TheFileIsInATemporaryFolderOfThisUser) {
    const fs::path tmp = std::getenv("TMPDIR");
    const ScopedVariable tmpdir("TMPDIR", std::nullopt);
    {
        const ScopedVariable runtime("XDG_RUNTIME_DIR", (tmp / "run").string());
        EXPECT_EQ(logFilePath(), tmp / "run" / "Zavro.log");
    }
    // Not the shared /tmp/Zavro.log, where another user could plant a file.
    const ScopedVariable runtime("XDG_RUNTIME_DIR", "relative/run");
    const fs::path folder = logFilePath().parent_path();
    EXPECT_EQ(folder.parent_path(), "/tmp");
    EXPECT_EQ(folder.filename().string().rfind("zavro-" + std::to_string(::geteuid()), 0), 0u)
        << folder;
    expectPrivateFolder(folder);
}

TEST(Log, ThePrivateFolderIsNeverALinkNorAnotherUsersFolder) {
    using platform::foundation::detail::privateFolderUnder;
    const fs::path tmp = std::getenv("TMPDIR");
    const std::string own = "zavro-" + std::to_string(::geteuid());
    for (const char* parent : {"new", "loose", "linked", "taken"})
        fs::create_directories(tmp / parent);

    const mode_t previous = ::umask(0777);  // the mode must not depend on the umask
    EXPECT_EQ(privateFolderUnder(tmp / "new"), tmp / "new" / own);
    ::umask(previous);
    expectPrivateFolder(tmp / "new" / own);

    fs::create_directories(tmp / "loose" / own);
    ::chmod((tmp / "loose" / own).c_str(), 0777);
    EXPECT_EQ(privateFolderUnder(tmp / "loose"), tmp / "loose" / own);
    expectPrivateFolder(tmp / "loose" / own);

    fs::create_directories(tmp / "elsewhere");
    ::chmod((tmp / "elsewhere").c_str(), 0755);
    fs::create_directory_symlink(tmp / "elsewhere", tmp / "linked" / own);
    const fs::path instead = privateFolderUnder(tmp / "linked");
    EXPECT_EQ(instead.parent_path(), tmp / "linked");
    EXPECT_NE(instead, tmp / "linked" / own);
    expectPrivateFolder(instead);
    EXPECT_EQ(modeOf(tmp / "elsewhere") & 07777, 0755u) << "the link is not followed";

    fs::create_directories(tmp / "taken" / own);
    ::chmod((tmp / "taken" / own).c_str(), 0777);
    if (::chown((tmp / "taken" / own).c_str(), kOtherUser, kOtherUser) != 0) {
        GTEST_SKIP() << "this user may not give a folder to another user";
    }
    const fs::path other = privateFolderUnder(tmp / "taken");
    EXPECT_EQ(other.parent_path(), tmp / "taken");
    EXPECT_NE(other, tmp / "taken" / own);
    expectPrivateFolder(other);
    EXPECT_EQ(privateFolderUnder(tmp / "taken"), other) << "made once";
    EXPECT_EQ(modeOf(tmp / "taken" / own) & 07777, 0777u) << "left alone";
}

// What the log path holds instead of a file of ours. `plant` makes it at
// `path` (in a folder of its own) and returns false when this user may not;
// `untouched` tells that nothing reached it.
struct PlantedPath {
    const char* name;
    std::function<bool(const fs::path& path)> plant;
    std::function<void(const fs::path& path)> expectUntouched;
};

void PrintTo(const PlantedPath& planted, std::ostream* out) {
    *out << planted.name;
}

class LogPathHolding : public ::testing::TestWithParam<PlantedPath> {};

TEST_P(LogPathHolding, NeverBlocksNorTakesALine) {
    const fs::path folder = fs::path(std::getenv("TMPDIR")) / GetParam().name;
    fs::create_directories(folder);
    const ScopedVariable tmpdir("TMPDIR", folder.string());
    ASSERT_EQ(logFilePath(), folder / "Zavro.log");
    if (!GetParam().plant(logFilePath())) GTEST_SKIP() << "this user may not plant it";
    const mode_t planted = modeOf(logFilePath());
    LogCapture capture;

    // A watchdog, not a sleep: the lines are written on a thread with a
    // deadline. Past it the test fails, and a reader opened on the path
    // releases a writer stuck on a FIFO.
    ::testing::internal::CaptureStderr();
    std::promise<void> written;
    std::thread writer([&written] {
        writeLog("Received info: {}", "first");
        writeLog("Received info: {}", "second");
        written.set_value();
    });
    std::future<void> done = written.get_future();
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "writing a log line blocked";
        const int reader = ::open(logFilePath().c_str(), O_RDONLY | O_NONBLOCK);
        done.wait();
        if (reader >= 0) ::close(reader);
    }
    writer.join();
    const std::string stderrText = ::testing::internal::GetCapturedStderr();

    EXPECT_THAT(stderrText, ::testing::HasSubstr(" Received info: first\n"));
    EXPECT_THAT(stderrText, ::testing::HasSubstr(" Received info: second\n"));
    const auto lines = capture.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("lines go to stderr only") != std::string::npos;
                            }),
              1)
        << "said once";
    EXPECT_EQ(modeOf(logFilePath()), planted) << "left as it was";
    GetParam().expectUntouched(logFilePath());
}

int fifoReader = -1;

bool plantFile(const fs::path& path, const char* content) {
    std::ofstream(path) << content;
    return fs::exists(path);
}

void expectContent(const fs::path& path, const char* content) {
    EXPECT_EQ(fileText(path), content);
}

INSTANTIATE_TEST_SUITE_P(
    Log, LogPathHolding,
    ::testing::Values(
        PlantedPath{"fifo",
                    [](const fs::path& path) { return ::mkfifo(path.c_str(), 0666) == 0; },
                    [](const fs::path&) {}},
        PlantedPath{"fifoWithAReader",
                    [](const fs::path& path) {
                        if (::mkfifo(path.c_str(), 0666) != 0) return false;
                        fifoReader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
                        return fifoReader >= 0;
                    },
                    [](const fs::path&) {
                        char byte = 0;
                        EXPECT_LE(::read(fifoReader, &byte, 1), 0) << "the reader got a line";
                        ::close(fifoReader);
                    }},
        PlantedPath{"symlink",
                    [](const fs::path& path) {
                        plantFile(path.parent_path() / "target", "untouched\n");
                        fs::create_symlink(path.parent_path() / "target", path);
                        return true;
                    },
                    [](const fs::path& path) {
                        expectContent(path.parent_path() / "target", "untouched\n");
                    }},
        PlantedPath{"danglingSymlink",
                    [](const fs::path& path) {
                        fs::create_symlink(path.parent_path() / "target", path);
                        return true;
                    },
                    [](const fs::path& path) {
                        EXPECT_FALSE(fs::exists(path.parent_path() / "target"));
                    }},
        PlantedPath{"hardLink",
                    [](const fs::path& path) {
                        plantFile(path.parent_path() / "target", "untouched\n");
                        fs::create_hard_link(path.parent_path() / "target", path);
                        return true;
                    },
                    [](const fs::path& path) { expectContent(path, "untouched\n"); }},
        PlantedPath{"fileOfAnotherUser",
                    [](const fs::path& path) {
                        plantFile(path, "untouched\n");
                        ::chmod(path.c_str(), 0666);
                        return ::chown(path.c_str(), kOtherUser, kOtherUser) == 0;
                    },
                    [](const fs::path& path) { expectContent(path, "untouched\n"); }}),
    [](const ::testing::TestParamInfo<PlantedPath>& info) { return std::string(info.param.name); });

}  // namespace
