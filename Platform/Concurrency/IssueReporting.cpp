#include "Platform/Concurrency/IssueReporting.hpp"

#include <cstdio>
#include <mutex>
#include <utility>

namespace platform::concurrency {
namespace {

std::mutex& reporterMutex() {
    static std::mutex mutex;
    return mutex;
}

IssueReporter& installedReporter() {
    static IssueReporter reporter;
    return reporter;
}

}  // namespace

void reportIssue(const std::string& message, const std::source_location& location) {
    IssueReporter reporter;
    {
        std::lock_guard lock(reporterMutex());
        reporter = installedReporter();
    }
    if (reporter) {
        reporter(message, location);
        return;
    }
    std::fprintf(stderr, "Issue at %s:%u: %s\n", location.file_name(),
                 static_cast<unsigned>(location.line()), message.c_str());
}

ScopedIssueReporter::ScopedIssueReporter(IssueReporter reporter) {
    std::lock_guard lock(reporterMutex());
    previous_ = std::exchange(installedReporter(), std::move(reporter));
}

ScopedIssueReporter::~ScopedIssueReporter() {
    std::lock_guard lock(reporterMutex());
    installedReporter() = std::move(previous_);
}

}  // namespace platform::concurrency
