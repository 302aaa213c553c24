#include "Platform/AppKit/Workspace.hpp"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "Platform/Foundation/Log.hpp"

extern char** environ;

namespace platform::appkit {
namespace {

std::atomic<bool> browserEnabled{false};

foundation::Overridable<Workspace*>& installed() {
    static foundation::Overridable<Workspace*> slot;
    return slot;
}

// Starts `program` with the argument vector {program, argument}; the child is
// reaped in the background so that no zombie stays behind.
bool spawnDetached(const std::string& program, const std::string& argument) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
        // The opener gets none of the extension's open files (log, sockets).
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    std::string programArgument = program;
    std::string urlArgument = argument;
    char* argv[] = {programArgument.data(), urlArgument.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace

bool isOpenableURL(const foundation::URL& url) {
    return url.isWebURL() || url == foundation::logFileURL();
}

Workspace& Workspace::shared() {
    if (Workspace* workspace = installed().get()) return *workspace;
    static LiveWorkspace live;
    return live;
}

bool opensURLsInBrowser() {
    return browserEnabled.load();
}

void setOpensURLsInBrowser(bool enabled) {
    browserEnabled.store(enabled);
}

bool LiveWorkspace::openURL(const foundation::URL& url) {
    if (!isOpenableURL(url) || !opensURLsInBrowser()) return false;
    return spawnDetached(opener_, url.absoluteString());
}

bool RecordingWorkspace::openURL(const foundation::URL& url) {
    if (!isOpenableURL(url)) return false;
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    return true;
}

std::vector<foundation::URL> RecordingWorkspace::openedURLs() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

ScopedWorkspace::ScopedWorkspace(Workspace& workspace) : override_(installed(), &workspace) {}

}  // namespace platform::appkit
