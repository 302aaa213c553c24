#include "Platform/Concurrency/IssueReporting.hpp"

#include <cstdio>
#include <utility>

namespace platform::concurrency {
namespace {

foundation::Overridable<IssueReporter>& installedReporter() {
    static foundation::Overridable<IssueReporter> reporter;
    return reporter;
}

}  // namespace

void reportIssue(const std::string& message, const std::source_location& location) {
    if (const IssueReporter reporter = installedReporter().get()) {
        reporter(message, location);
        return;
    }
    std::fprintf(stderr, "Issue at %s:%u: %s\n", location.file_name(),
                 static_cast<unsigned>(location.line()), message.c_str());
}

ScopedIssueReporter::ScopedIssueReporter(IssueReporter reporter)
    : override_(installedReporter(), std::move(reporter)) {}

}  // namespace platform::concurrency
