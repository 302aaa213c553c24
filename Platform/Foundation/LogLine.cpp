#include "Platform/Foundation/LogLine.hpp"

#include <cstdio>
#include <string>

namespace platform::foundation::detail {

void logLine(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace platform::foundation::detail
