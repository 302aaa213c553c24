#pragma once

#include <algorithm>
#include <string_view>

namespace zavro {

// The service's code for Serbian. The platform-to-service language table and
// the caption-track table both use it and must agree on it.
inline constexpr std::string_view serbianServiceLanguageCode = "srp";

// The language of a code: its first piece between hyphens that is not empty
// ("en" for "en-GB", "de" for "-de-AT"); empty when the code has none. The
// language matching of the form and the caption-track choice both read it.
constexpr std::string_view primaryLanguagePiece(std::string_view code) {
    std::size_t begin = 0;
    while (begin < code.size()) {
        const auto end = std::min(code.find('-', begin), code.size());
        if (end > begin) return code.substr(begin, end - begin);
        begin = end + 1;
    }
    return {};
}

}  // namespace zavro
