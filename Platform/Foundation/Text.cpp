#include "Platform/Foundation/Text.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace platform::foundation {
namespace {

char asciiLowercase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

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

bool equalsIgnoringASCIICase(std::string_view lhs, std::string_view rhs) {
    return std::equal(lhs.begin(), lhs.end(), rhs.begin(), rhs.end(),
                      [](char a, char b) { return asciiLowercase(a) == asciiLowercase(b); });
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text.size(), '\0');
    std::transform(text.begin(), text.end(), out.begin(), asciiLowercase);
    return out;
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

std::string precomposedWithCanonicalMapping(std::string_view text) {
    if (!isValidUTF8(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    const auto source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return std::string(text);
    status = U_ZERO_ERROR;
    const icu::UnicodeString normalized = nfc->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

std::vector<std::string_view> graphemeClusters(std::string_view text) {
    std::vector<std::string_view> clusters;
    if (text.empty()) return clusters;

    const auto oneByteEach = [&] {
        clusters.clear();
        for (std::size_t i = 0; i < text.size(); ++i) clusters.push_back(text.substr(i, 1));
        return clusters;
    };
    UErrorCode status = U_ZERO_ERROR;
    // Over UTF-8 the break positions are byte offsets into `text`; an
    // ill-formed byte reads as U+FFFD, a character of its own.
    std::unique_ptr<UText, decltype(&utext_close)> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status),
        &utext_close);
    if (U_FAILURE(status)) return oneByteEach();
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) return oneByteEach();
    breaks->setText(utext.get(), status);
    if (U_FAILURE(status)) return oneByteEach();

    std::int32_t start = breaks->first();
    for (std::int32_t end = breaks->next(); end != icu::BreakIterator::DONE;
         start = end, end = breaks->next()) {
        clusters.push_back(
            text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    }
    return clusters;
}

}  // namespace platform::foundation
