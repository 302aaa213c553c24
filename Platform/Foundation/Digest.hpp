#pragma once

#include <string>
#include <string_view>

namespace platform::foundation {

// The SHA-256 digest of `data`, as 64 lowercase hexadecimal digits.
std::string sha256Hex(std::string_view data);

}  // namespace platform::foundation
