#include "Platform/Foundation/UserDefaults.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::foundation::UserDefaults;
using ::testing::HasSubstr;

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename());
    return files;
}

TEST(UserDefaults, StandardFileLiesInTheXdgConfigFolderElseUnderHome) {
    const fs::path home = std::getenv("HOME");
    EXPECT_EQ(UserDefaults::standardPath(), home / ".config" / "zavro" / "UserDefaults.json");

    ::setenv("XDG_CONFIG_HOME", (home / "elsewhere").c_str(), 1);
    EXPECT_EQ(UserDefaults::standardPath(), home / "elsewhere" / "zavro" / "UserDefaults.json");

    // A relative XDG folder is ignored, as the XDG rules ask.
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(UserDefaults::standardPath(), home / ".config" / "zavro" / "UserDefaults.json");

    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserDefaults::standardPath(), home / ".config" / "zavro" / "UserDefaults.json");
}

TEST(UserDefaults, ValuesSurviveARestartAndTheFileIsPrivate) {
    {
        auto defaults = UserDefaults::standard();
        EXPECT_TRUE(defaults->setString("appLanguage", "de"));
        EXPECT_TRUE(defaults->setBoolean("appAutoOpenLesson", false));
        EXPECT_TRUE(defaults->setInteger("appCourseId", 9'007'199'254'740'993));  // beyond a double's precision
        EXPECT_TRUE(defaults->setInteger("appLevel", -3));
        EXPECT_TRUE(defaults->setString("gone", "soon"));
        EXPECT_TRUE(defaults->remove("gone"));
    }
    auto restarted = UserDefaults::standard();
    EXPECT_EQ(restarted->string("appLanguage"), "de");
    EXPECT_EQ(restarted->boolean("appAutoOpenLesson"), false);
    EXPECT_EQ(restarted->integer("appCourseId"), 9'007'199'254'740'993);
    EXPECT_EQ(restarted->integer("appLevel"), -3);
    EXPECT_FALSE(restarted->contains("gone"));

    struct stat info {};
    ASSERT_EQ(::stat(UserDefaults::standardPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Only the file itself: no temporary file is left behind.
    EXPECT_EQ(filesIn(UserDefaults::standardPath().parent_path()), std::vector<fs::path>{"UserDefaults.json"});
}

TEST(UserDefaults, AValueOfAnotherTypeReadsAsAbsent) {
    writeFile(UserDefaults::standardPath(), R"({
        "text": "1", "flag": true, "number": 1, "fraction": 1.5, "list": [1],
        "huge": 18446744073709551615, "nothing": null })");
    auto defaults = UserDefaults::standard();

    struct Case {
        const char* key;
        std::optional<std::string> text;
        std::optional<bool> flag;
        std::optional<std::int64_t> number;
    };
    const Case cases[] = {
        {"text", "1", std::nullopt, std::nullopt},
        {"flag", std::nullopt, true, std::nullopt},
        {"number", std::nullopt, std::nullopt, 1},
        {"fraction", std::nullopt, std::nullopt, std::nullopt},
        {"list", std::nullopt, std::nullopt, std::nullopt},
        {"huge", std::nullopt, std::nullopt, std::nullopt},
        {"nothing", std::nullopt, std::nullopt, std::nullopt},
        {"missing", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(defaults->string(c.key), c.text);
        EXPECT_EQ(defaults->boolean(c.key), c.flag);
        EXPECT_EQ(defaults->integer(c.key), c.number);
    }

    // Values this layer does not read are written back as they were.
    ASSERT_TRUE(defaults->setString("text", "2"));
    const auto saved = nlohmann::json::parse(contentsOf(UserDefaults::standardPath()));
    EXPECT_EQ(saved["list"], nlohmann::json::array({1}));
    EXPECT_EQ(saved["fraction"], 1.5);
    EXPECT_EQ(saved["text"], "2");
}

TEST(UserDefaults, OneObjectPerFileInTheProcess) {
    const fs::path path = UserDefaults::standardPath();
    auto first = UserDefaults::atPath(path);
    auto second = UserDefaults::atPath(path.parent_path() / "." / "UserDefaults.json");
    EXPECT_EQ(first, second);
    EXPECT_EQ(UserDefaults::standard(), first);
    EXPECT_NE(UserDefaults::atPath(path.parent_path() / "Other.json"), first);
}

TEST(UserDefaults, ConcurrentWritersKeepEveryKey) {
    constexpr int writers = 4;
    constexpr int keysPerWriter = 40;
    {
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w) {
            threads.emplace_back([w] {
                // Each writer opens the defaults on its own, as separate holders do.
                auto defaults = UserDefaults::standard();
                for (int k = 0; k < keysPerWriter; ++k) {
                    defaults->setInteger("writer" + std::to_string(w) + "." + std::to_string(k), k);
                }
            });
        }
        for (auto& thread : threads) thread.join();
    }
    auto restarted = UserDefaults::standard();
    for (int w = 0; w < writers; ++w) {
        for (int k = 0; k < keysPerWriter; ++k) {
            EXPECT_EQ(restarted->integer("writer" + std::to_string(w) + "." + std::to_string(k)), k);
        }
    }
}

TEST(UserDefaults, AWriteInterruptedBeforeTheRenameLeavesThePreviousFile) {
    GTEST_FLAG_SET(death_test_style, "fast");  // the child must write this process's file
    const fs::path path = UserDefaults::standardPath();
    UserDefaults::standard()->setString("appLanguage", "fr");
    const std::string before = contentsOf(path);

    EXPECT_EXIT(
        {
            auto defaults = UserDefaults::standard();
            defaults->setBeforeReplaceHookForTesting([](const fs::path&) { std::_Exit(7); });
            defaults->setString("appLanguage", "es");
        },
        ::testing::ExitedWithCode(7), "");

    EXPECT_EQ(contentsOf(path), before);
    // The crashed write left its complete temporary file behind; the file
    // itself still holds the previous version.
    std::vector<fs::path> files = filesIn(path.parent_path());
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(UserDefaults::standard()->string("appLanguage"), "fr");
    // Loading removed the copy: its writer is gone.
    EXPECT_EQ(filesIn(path.parent_path()), std::vector<fs::path>{"UserDefaults.json"});
}

// A writer in a child process: it writes until it is killed. With `stopAtRename`
// it stops before its first rename (its copy complete on disk) and waits there.
// It reports on `ready` once it is writing (or waiting).
pid_t startWriter(bool stopAtRename, int ready) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    auto defaults = UserDefaults::standard();
    if (stopAtRename) {
        defaults->setBeforeReplaceHookForTesting([ready](const fs::path&) {
            (void)::write(ready, "w", 1);
            for (;;) ::pause();
        });
    }
    // Values of this writer's own, so that every write changes the file.
    const std::int64_t first = static_cast<std::int64_t>(::getpid()) << 32;
    for (std::int64_t n = first;; ++n) {
        defaults->setInteger("count", n);
        if (n == first && !stopAtRename) (void)::write(ready, "w", 1);
    }
}

void waitUntilReady(int ready) {
    char byte = 0;
    ASSERT_EQ(::read(ready, &byte, 1), 1);
}

void killWriter(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

TEST(UserDefaults, CopiesOfKilledWritersAreRemovedAtLoadAndNoClearTextTokenStays) {
    const fs::path path = UserDefaults::standardPath();
    const std::string token = "clear-text-token-of-an-earlier-version";
    writeFile(path, R"({"appToken": ")" + token + R"(", "appLanguage": "fr"})");
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);

    // Every other writer is killed just before its rename (the last one too,
    // so a copy is left for the final load), the others wherever they happen
    // to be. Each writer's own load clears what the ones before it left.
    for (int round = 0; round < 60; ++round) {
        const pid_t writer = startWriter(round % 2 == 1, pipe[1]);
        ASSERT_GT(writer, 0);
        waitUntilReady(pipe[0]);
        killWriter(writer);
    }
    ::close(pipe[0]);
    ::close(pipe[1]);
    ASSERT_GT(filesIn(path.parent_path()).size(), 1u) << "the killed writers left copies";

    // The token moves to the keychain: it is removed from the settings.
    auto defaults = UserDefaults::standard();
    EXPECT_EQ(defaults->string("appLanguage"), "fr");
    ASSERT_TRUE(defaults->remove("appToken"));

    EXPECT_EQ(filesIn(path.parent_path()), std::vector<fs::path>{"UserDefaults.json"});
    for (const auto& entry : fs::recursive_directory_iterator(std::getenv("HOME"))) {
        if (entry.is_regular_file()) {
            EXPECT_THAT(contentsOf(entry.path()), ::testing::Not(HasSubstr(token))) << entry.path();
        }
    }
}

TEST(UserDefaults, ALiveWritersCopyIsLeftAlone) {
    const fs::path path = UserDefaults::standardPath();
    writeFile(path, R"({"appLanguage": "fr"})");
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t writer = startWriter(true, pipe[1]);
    ASSERT_GT(writer, 0);
    waitUntilReady(pipe[0]);
    ::close(pipe[0]);
    ::close(pipe[1]);

    EXPECT_EQ(UserDefaults::standard()->string("appLanguage"), "fr");
    EXPECT_EQ(filesIn(path.parent_path()).size(), 2u) << "the waiting writer's copy stays";

    killWriter(writer);
    EXPECT_EQ(UserDefaults::standard()->string("appLanguage"), "fr");
    EXPECT_EQ(filesIn(path.parent_path()), std::vector<fs::path>{"UserDefaults.json"});
}

TEST(UserDefaults, ACopyOfAnEarlierVersionIsRemovedOnceItIsOld) {
    const fs::path path = UserDefaults::standardPath();
    writeFile(path, R"({"appLanguage": "fr"})");
    const fs::path fresh = path.parent_path() / "UserDefaults.json.tmp-a1B2c3";
    const fs::path old = path.parent_path() / "UserDefaults.json.tmp-Xy9z8W";
    writeFile(fresh, "{}");
    writeFile(old, "{}");
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const fs::path otherFile = path.parent_path() / "Other.json.tmp-1-abcdef";
    writeFile(otherFile, "{}");

    EXPECT_EQ(UserDefaults::standard()->string("appLanguage"), "fr");
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(otherFile)) << "another file's copies are not this file's business";
}

TEST(UserDefaults, AnUnreadableFileIsSetAsideAndTheDefaultsStartEmpty) {
    const std::string cases[] = {
        "{\"appLanguage\": \"de\"",          // cut short
        "[\"appLanguage\"]",                 // not an object
        "",                                  // empty
        "{\"appLanguage\": \"\xff\xfe\"}",  // not UTF-8
        "garbage",
    };
    int index = 0;
    for (const std::string& contents : cases) {
        SCOPED_TRACE(contents);
        const fs::path folder = fs::path(std::getenv("HOME")) / ("case" + std::to_string(index++));
        const fs::path path = folder / "UserDefaults.json";
        writeFile(path, contents);

        ::testing::internal::CaptureStderr();
        auto defaults = UserDefaults::atPath(path);
        const std::string log = ::testing::internal::GetCapturedStderr();

        EXPECT_FALSE(defaults->string("appLanguage").has_value());
        EXPECT_TRUE(defaults->wasSetAsideAtLoad());
        EXPECT_THAT(log, HasSubstr("set aside"));
        const std::vector<fs::path> files = filesIn(folder);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_THAT(files[0].string(), ::testing::StartsWith("UserDefaults.json.corrupt-"));
        EXPECT_EQ(contentsOf(folder / files[0]), contents) << "the original bytes are kept";

        // The defaults work from there on and never touch the set-aside file.
        EXPECT_TRUE(defaults->setString("appLanguage", "it"));
        EXPECT_EQ(contentsOf(folder / files[0]), contents);
        EXPECT_EQ(filesIn(folder).size(), 2u);
    }
}

// A file cut short by an earlier version may hold the token in clear text:
// its set-aside copy is this user's alone, and it stays (it may be the user's
// only copy of the settings).
TEST(UserDefaults, ASetAsideFileIsPrivateAndKept) {
    const fs::path folder = fs::path(std::getenv("HOME")) / "readable";
    const fs::path path = folder / "UserDefaults.json";
    const std::string contents = "{\"appToken\": \"tok-clear-7d21\", \"appLang";
    writeFile(path, contents);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);

    ::testing::internal::CaptureStderr();
    auto defaults = UserDefaults::atPath(path);
    (void)::testing::internal::GetCapturedStderr();
    const std::vector<fs::path> files = filesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    const fs::path aside = folder / files[0];
    struct stat status {};
    ASSERT_EQ(::lstat(aside.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(contentsOf(aside), contents);

    EXPECT_TRUE(defaults->setString("appLanguage", "it"));
    defaults.reset();
    ::testing::internal::CaptureStderr();
    auto again = UserDefaults::atPath(path);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(again->string("appLanguage"), "it");
    EXPECT_EQ(contentsOf(aside), contents) << "kept at the next launch";
}

TEST(UserDefaults, AFailedSaveIsReportedAndLoggedWithoutTheValue) {
    // The folder cannot be created: its parent is a file.
    const fs::path blocker = fs::path(std::getenv("HOME")) / "blocker";
    writeFile(blocker, "a file");
    auto defaults = UserDefaults::atPath(blocker / "zavro" / "UserDefaults.json");

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(defaults->setString("appToken", "secret-token-value"));
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_THAT(log, HasSubstr("could not be saved"));
    EXPECT_THAT(log, ::testing::Not(HasSubstr("secret-token-value")));
    EXPECT_EQ(defaults->string("appToken"), "secret-token-value") << "the change stays in memory";

    // Writing the same value again still reports that the file lags behind.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(defaults->setString("appToken", "secret-token-value"));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::Not(HasSubstr("secret-token-value")));
}

// The settings object in the file as it stands (null when it holds none).
nlohmann::json storedObject(const fs::path& path) {
    return nlohmann::json::parse(contentsOf(path), nullptr, /*allow_exceptions=*/false);
}

// Waits until the file holds `value` under `key`; false after a bound that
// only a hang reaches.
bool waitUntilStored(const fs::path& path, const std::string& key, int value) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const nlohmann::json object = storedObject(path);
        if (object.is_object() && object.contains(key) && object[key] == value) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Two launches that loaded the same file write their own keys in turn, each
// waiting to see the other's write before its next: each write keeps the
// other's keys as the file holds them.
TEST(UserDefaults, TwoProcessesWritingTheirOwnKeysInTurnLoseNoWrite) {
    const fs::path path = UserDefaults::standardPath();
    writeFile(path, R"({"appLanguage": "fr"})");
    auto defaults = UserDefaults::standard();
    ASSERT_EQ(defaults->string("appLanguage"), "fr");
    constexpr int rounds = 5;

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other launch: the same defaults, loaded before any write.
        for (int round = 0; round < rounds; ++round) {
            if (!waitUntilStored(path, "parent", round)) std::_Exit(2);
            defaults->setInteger("child", round);
        }
        std::_Exit(0);
    }
    for (int round = 0; round < rounds; ++round) {
        EXPECT_TRUE(defaults->setInteger("parent", round));
        ASSERT_TRUE(waitUntilStored(path, "child", round)) << "round " << round << ": " << contentsOf(path);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    EXPECT_EQ(storedObject(path), nlohmann::json::parse(R"({"appLanguage": "fr", "parent": 4, "child": 4})"));
    // What this process shows changes only through its own writes; the file
    // as it stands holds the other's too.
    EXPECT_FALSE(defaults->integer("child").has_value());
    EXPECT_EQ(defaults->asStored().string("appLanguage"), "fr");
    EXPECT_TRUE(defaults->asStored().contains("child"));
}

// A save that failed is written with the next write, over what another
// process wrote meanwhile; until then the file as this process reads it
// holds this process's change.
TEST(UserDefaults, ASaveThatFailedAndTheNextWriteAreBothKept) {
    // The folder cannot be created while its parent is a file.
    const fs::path blocker = fs::path(std::getenv("HOME")) / "blocker";
    writeFile(blocker, "a file");
    const fs::path path = blocker / "zavro" / "UserDefaults.json";
    auto defaults = UserDefaults::atPath(path);

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(defaults->setString("appTokenRecord", "none"));
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(defaults->asStored().string("appTokenRecord"), "none");

    fs::remove(blocker);
    writeFile(path, R"({"appTokenRecord": "sha256:other", "appLevel": 3})");
    EXPECT_EQ(defaults->asStored().string("appTokenRecord"), "none") << "this process's unsaved change";
    EXPECT_EQ(defaults->asStored().boolean("appLevel"), std::nullopt) << "an integer is no Boolean";

    EXPECT_TRUE(defaults->setString("appLanguage", "pt"));
    EXPECT_EQ(storedObject(path),
              nlohmann::json::parse(R"({"appTokenRecord": "none", "appLevel": 3, "appLanguage": "pt"})"));
}

// Another process that holds the settings lock and does not let go (stopped
// in the middle of its save) does not hold this one's write for ever: the
// save fails as a failed save does, the change stays in this process, and
// the next write once the lock is free saves both.
TEST(UserDefaults, ALockThatAnotherProcessDoesNotLetGoFailsTheSaveInsteadOfWaitingForEver) {
    const fs::path path = UserDefaults::standardPath();
    writeFile(path, R"({"appLanguage": "fr"})");
    auto defaults = UserDefaults::standard();
    // A lock of its own on the folder, as another process's save takes it.
    const int held = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ::testing::internal::CaptureStderr();
    auto write = std::async(std::launch::async, [&] { return defaults->setInteger("appLevel", 2); });
    // A bound against a hang only.
    const bool ended = write.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    ::flock(held, LOCK_UN);
    ::close(held);
    EXPECT_TRUE(ended) << "the write waits for the lock for ever";
    EXPECT_FALSE(write.get());
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("could not be saved"));
    EXPECT_EQ(defaults->integer("appLevel"), 2);
    EXPECT_EQ(defaults->asStored().integer("appLevel"), 2) << "this process's unsaved change";

    EXPECT_TRUE(defaults->setString("appLanguage", "pt"));
    EXPECT_EQ(nlohmann::json::parse(contentsOf(path)),
              nlohmann::json::parse(R"({"appLanguage": "pt", "appLevel": 2})"));
}

// A file that another process left unreadable while this one runs is set
// aside when this one next reads or writes it, and this process's values
// take its place.
TEST(UserDefaults, AFileDamagedWhileRunningIsSetAsideAndThisProcesssValuesTakeItsPlace) {
    const fs::path path = UserDefaults::standardPath();
    writeFile(path, R"({"appLanguage": "fr"})");
    auto defaults = UserDefaults::standard();
    ASSERT_TRUE(defaults->setString("appTokenRecord", "none"));
    const struct {
        const char* name;
        std::function<void()> use;
    } uses[] = {
        {"a write", [&] { EXPECT_TRUE(defaults->setInteger("appLevel", 2)); }},
        {"a read as stored", [&] { EXPECT_EQ(defaults->asStored().string("appTokenRecord"), "none"); }},
    };
    for (const auto& use : uses) {
        SCOPED_TRACE(use.name);
        for (const auto& entry : fs::directory_iterator(path.parent_path())) {
            if (entry.path() != path) fs::remove(entry.path());
        }
        writeFile(path, "");
        ::testing::internal::CaptureStderr();
        use.use();
        EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("set aside"));
        const nlohmann::json object = storedObject(path);
        ASSERT_TRUE(object.is_object()) << contentsOf(path);
        EXPECT_EQ(object["appLanguage"], "fr");
        EXPECT_EQ(object["appTokenRecord"], "none");
        EXPECT_EQ(filesIn(path.parent_path()).size(), 2u) << "the set-aside file is kept";
    }
    EXPECT_FALSE(defaults->wasSetAsideAtLoad());
}

TEST(UserDefaults, ObserversHearChangesOnly) {
    auto defaults = UserDefaults::standard();
    std::vector<std::string> heard;
    auto observation = defaults->observe([&](const std::string& key) { heard.push_back(key); });

    defaults->setString("appLanguage", "de");
    defaults->setString("appLanguage", "de");  // equal: no change
    defaults->setInteger("appLevel", 2);
    defaults->remove("appLevel");
    defaults->remove("appLevel");  // already absent
    EXPECT_EQ(heard, (std::vector<std::string>{"appLanguage", "appLevel", "appLevel"}));

    observation.cancel();
    defaults->setString("appLanguage", "fr");
    EXPECT_EQ(heard.size(), 3u);

    // An observation that outlives its defaults ends quietly.
    auto other = UserDefaults::atPath(fs::path(std::getenv("HOME")) / "other.json");
    auto late = other->observe([](const std::string&) {});
    other.reset();
    late.cancel();
}

}  // namespace
