#pragma once

#include <string_view>

namespace platform::foundation {

// Stops the process after a fault that no caller can recover from: a broken
// resource of the bundle (a storyboard without what the code needs of it),
// an object asked for something it cannot do. The message, which names what
// is missing, goes to the log ("Fatal error: ...") before the process aborts.
[[noreturn]] void fatalError(std::string_view message);

}  // namespace platform::foundation
