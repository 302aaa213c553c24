#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/AppKit/Workspace.hpp"
#include "Platform/Foundation/Log.hpp"

namespace {

using namespace platform::appkit;
using platform::foundation::URL;
namespace fs = std::filesystem;

URL url(const char* text) {
    const auto parsed = URL::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value();
}

const char* const refused[] = {
    "file:///etc/passwd",
    "javascript:alert(1)",
    "JavaScript:alert(1)",
    "data:text/html,hi",
    "ftp://example.com/a",
    "mailto:a@example.com",
    "x-safari-https://example.com/",
    "https:///no-host",
    "/library/",
};

TEST(RecordingWorkspace, RecordsWebURLsAndRefusesEveryOtherScheme) {
    RecordingWorkspace workspace;
    for (const char* text : refused) EXPECT_FALSE(workspace.openURL(url(text))) << text;
    EXPECT_TRUE(workspace.openURL(url("https://www.zavro.com/library/")));
    EXPECT_TRUE(workspace.openURL(url("HTTP://127.0.0.1:8080/a?b=c")));
    EXPECT_EQ(workspace.openedURLs(), (std::vector{url("https://www.zavro.com/library/"),
                                                   url("HTTP://127.0.0.1:8080/a?b=c")}));
}

// File URLs that name the log file only nearly: each is refused.
std::vector<URL> nearlyTheLogFile() {
    const std::string text = platform::foundation::logFileURL().absoluteString();
    const std::string path = platform::foundation::logFilePath().string();
    const std::string afterScheme = text.substr(std::string("file:").size());
    std::vector<URL> urls;
    for (const std::string& variant :
         {"FILE:" + afterScheme, "file://localhost" + path, text + "?x=1", text + "#end",
          text + ".1", text.substr(0, text.size() - 9) + "zavro.log",
          text.substr(0, text.size() - 9) + "./Zavro.log", std::string("file:") + path}) {
        if (auto parsed = URL::parse(variant)) urls.push_back(*parsed);
    }
    return urls;
}

TEST(RecordingWorkspace, AcceptsTheLogFileURLExactlyAndNoOtherFileURL) {
    RecordingWorkspace workspace;
    const URL log = platform::foundation::logFileURL();
    ASSERT_TRUE(log.isFileURL());
    EXPECT_EQ(log.lastPathComponent(), "Zavro.log");
    EXPECT_TRUE(isOpenableURL(log));
    const auto nearly = nearlyTheLogFile();
    EXPECT_GE(nearly.size(), 7u);
    for (const auto& other : nearly) {
        EXPECT_FALSE(isOpenableURL(other)) << other.absoluteString();
        EXPECT_FALSE(workspace.openURL(other)) << other.absoluteString();
    }
    EXPECT_TRUE(workspace.openURL(log));
    EXPECT_EQ(workspace.openedURLs(), std::vector<URL>{log});
}

TEST(Workspace, TheSharedWorkspaceIsTheInstalledOneWhileItIsInstalled) {
    EXPECT_NE(dynamic_cast<LiveWorkspace*>(&Workspace::shared()), nullptr);
    RecordingWorkspace recording;
    {
        const ScopedWorkspace installed(recording);
        EXPECT_EQ(&Workspace::shared(), &recording);
        Workspace::shared().openURL(url("https://www.zavro.com/"));
    }
    EXPECT_NE(dynamic_cast<LiveWorkspace*>(&Workspace::shared()), nullptr);
    EXPECT_EQ(recording.openedURLs().size(), 1u);
}

// A stand-in for xdg-open that writes its argument count and arguments, one per
// line, into a FIFO the test reads.
struct FakeOpener {
    fs::path directory = makeDirectory();
    fs::path fifo = directory / "opener.fifo";
    fs::path program = directory / "fake-xdg-open";
    int readEnd = -1;

    FakeOpener() {
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << fifo.string()
                               << "'\n";
        fs::permissions(program, fs::perms::owner_all);
        readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        EXPECT_GE(readEnd, 0);
    }
    ~FakeOpener() {
        ::close(readEnd);
        fs::remove_all(directory);
    }

    static fs::path makeDirectory() {
        std::string pattern = (fs::temp_directory_path() / "opener-XXXXXX").string();
        return ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path();
    }

    // Everything the opener wrote, once it has closed the FIFO; "" when it
    // does not finish within the bound.
    std::string output() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string text;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd descriptor{readEnd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&descriptor, 1, int(left.count())) <= 0) return "";
            char buffer[512];
            const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
            if (n > 0) {
                text.append(buffer, std::size_t(n));
            } else if (n == 0) {
                return text;  // the writer has been and gone
            }
        }
    }
};

// Switches the browser setting on for one test.
struct BrowserOn {
    BrowserOn() { setOpensURLsInBrowser(true); }
    ~BrowserOn() { setOpensURLsInBrowser(false); }
};

TEST(LiveWorkspace, OpensNothingWhileTheBrowserSettingIsOff) {
    FakeOpener opener;
    LiveWorkspace workspace(opener.program.string());
    ASSERT_FALSE(opensURLsInBrowser());
    EXPECT_FALSE(workspace.openURL(url("https://www.zavro.com/")));
}

TEST(LiveWorkspace, HandsAWebURLToTheOpenerAsItsOneArgumentWithoutAShell) {
    FakeOpener opener;
    LiveWorkspace workspace(opener.program.string());
    const BrowserOn browserOn;

    for (const char* text : refused) EXPECT_FALSE(workspace.openURL(url(text))) << text;

    // A shell would split this at ; and & and run what follows.
    const char* hostile = "https://example.com/a;touch$IFS/tmp/x?q=$(id)&r='b'";
    ASSERT_TRUE(workspace.openURL(url(hostile)));
    EXPECT_EQ(opener.output(), std::string("1\n") + hostile + "\n");
}

TEST(LiveWorkspace, HandsTheLogFileURLToTheOpenerAsItsOneArgument) {
    FakeOpener opener;
    LiveWorkspace workspace(opener.program.string());
    const BrowserOn browserOn;

    for (const auto& other : nearlyTheLogFile()) {
        EXPECT_FALSE(workspace.openURL(other)) << other.absoluteString();
    }
    const URL log = platform::foundation::logFileURL();
    ASSERT_TRUE(workspace.openURL(log));
    EXPECT_EQ(opener.output(), "1\n" + log.absoluteString() + "\n");
}

TEST(LiveWorkspace, AnOpenerThatCannotStartOpensNothing) {
    const BrowserOn browserOn;
    LiveWorkspace workspace((fs::temp_directory_path() / "no-such-opener").string());
    EXPECT_FALSE(workspace.openURL(url("https://www.zavro.com/")));
}

}  // namespace
