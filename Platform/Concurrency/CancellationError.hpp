#pragma once

#include <string>

#include "Platform/Foundation/Error.hpp"

namespace platform::concurrency {

// Thrown by the runtime's suspension points once the task has been cancelled,
// and by a hop to the main thread once the main loop no longer runs (at exit).
class CancellationError : public foundation::Error {
  public:
    std::string localizedDescription() const override { return "The task was cancelled."; }
};

}  // namespace platform::concurrency
