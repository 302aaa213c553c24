#include "Platform/Foundation/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace platform::foundation {

bool isWhitespaceOrNewline(char32_t scalar) {
    if ((scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x85) return true;
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
    return (mask & U_GC_Z_MASK) != 0;
}

bool isLetterMarkOrDigit(char32_t scalar) {
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::optional<DecodedScalar> decodeScalar(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    auto i = static_cast<std::int32_t>(offset);
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return std::nullopt;
    return DecodedScalar{static_cast<char32_t>(c), static_cast<std::size_t>(i) - offset};
}

bool isValidUTF8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {  // the common case, without a call
            ++i;
            continue;
        }
        const auto decoded = decodeScalar(text, i);
        if (!decoded) return false;
        i += decoded->length;
    }
    return true;
}

void appendUTF8(std::string& out, char32_t scalar) {
    std::uint8_t buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    UBool error = false;
    U8_APPEND(buffer, length, U8_MAX_LENGTH, static_cast<UChar32>(scalar), error);
    if (!error) out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    std::size_t begin = text.size();  // start of the first kept scalar
    std::size_t end = 0;              // end of the last kept scalar
    std::size_t i = 0;
    while (i < text.size()) {
        const auto decoded = decodeScalar(text, i);
        const std::size_t length = decoded ? decoded->length : 1;
        if (!decoded || !isWhitespaceOrNewline(decoded->scalar)) {
            if (begin == text.size()) begin = i;
            end = i + length;
        }
        i += length;
    }
    if (begin >= end) return {};
    return std::string(text.substr(begin, end - begin));
}

}  // namespace platform::foundation
