#pragma once

#include <string_view>

namespace zavro::test {

// Whether the text is a UUID's standard text: 36 characters, upper-case
// hexadecimal digits in groups of 8-4-4-4-12 joined by hyphens.
inline bool isUUIDText(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

}  // namespace zavro::test
