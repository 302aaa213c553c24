#include "Platform/Concurrency/IssueReporting.hpp"

#include <cstdio>
#include <utility>

namespace platform::concurrency {
namespace {

// Never destroyed: any thread may report while the process exits.
foundation::Overridable<IssueReporter>& installedReporter() {
    static auto* const reporter = new foundation::Overridable<IssueReporter>();
    return *reporter;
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
