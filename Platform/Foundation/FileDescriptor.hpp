#pragma once

#include <string_view>

namespace platform::foundation {

// Writes every byte to the open file descriptor, going on after a partial or
// interrupted write; false (errno tells why) when a write fails.
bool writeAll(int fd, std::string_view bytes);

}  // namespace platform::foundation
