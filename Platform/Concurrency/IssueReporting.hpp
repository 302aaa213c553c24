#pragma once

#include <functional>
#include <source_location>
#include <string>

#include "Platform/Foundation/ScopedOverride.hpp"

namespace platform::concurrency {

// A programming error that the runtime notices but survives: an effect that
// throws an error nobody caught, a store used off the main thread, a clock a
// test forgot to replace. The running extension writes it to stderr; a test
// installs a reporter that fails the test.
using IssueReporter = std::function<void(const std::string& message, const std::source_location&)>;

void reportIssue(const std::string& message,
                 const std::source_location& location = std::source_location::current());

// Installs a reporter for its lifetime and restores the previous one after.
class ScopedIssueReporter {
  public:
    explicit ScopedIssueReporter(IssueReporter reporter);

  private:
    foundation::ScopedOverride<IssueReporter> override_;
};

}  // namespace platform::concurrency
