#pragma once

#include <string_view>

namespace zavro {

// The service's code for Serbian. The platform-to-service language table and
// the caption-track table both use it and must agree on it.
inline constexpr std::string_view serbianServiceLanguageCode = "srp";

}  // namespace zavro
