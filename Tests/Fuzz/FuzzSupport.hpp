#pragma once

// What the fuzz targets share: the check of an invariant, and the input as
// text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace zavro::fuzz {

// Prints the broken invariant and aborts, which libFuzzer reports as a crash
// and saves the input that caused it.
[[noreturn]] inline void invariantViolated(const char* file, int line, const char* condition,
                                           std::string_view detail) {
    std::fprintf(stderr, "\n==FUZZ== invariant violated at %s:%d: %s\n", file, line, condition);
    if (!detail.empty()) {
        std::fprintf(stderr, "==FUZZ== %.*s\n", static_cast<int>(detail.size()), detail.data());
    }
    std::abort();
}

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The text with every byte outside printable ASCII written as \xHH, for the
// message of a broken invariant.
inline std::string printable(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(ch);
        } else {
            out += "\\x";
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

}  // namespace zavro::fuzz

// Checks an invariant of the code under test; the optional detail (a string)
// is printed with it.
#define FUZZ_CHECK(condition, ...)                                                         \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            ::zavro::fuzz::invariantViolated(__FILE__, __LINE__, #condition,               \
                                             std::string_view(__VA_ARGS__));               \
        }                                                                                  \
    } while (false)
