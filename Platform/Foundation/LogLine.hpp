#pragma once

#include <string_view>

namespace platform::foundation::detail {

// Writes one line to the log. The user defaults and the keychain report their
// failures through this one function; callers never pass a stored value (the
// API token in particular) into the line.
void logLine(std::string_view line);

}  // namespace platform::foundation::detail
