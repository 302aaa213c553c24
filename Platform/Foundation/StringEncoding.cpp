#include "Platform/Foundation/StringEncoding.hpp"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <memory>

#include "Platform/Foundation/Text.hpp"

namespace platform::foundation {
namespace {

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void appendText(Data& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

void appendNonLossyASCII(Data& out, std::string_view text) {
    std::size_t i = 0;
    char escape[16];
    while (i < text.size()) {
        const auto decoded = decodeScalar(text, i);  // the caller checked the text
        const char32_t c = decoded->scalar;
        i += decoded->length;
        if (c == '\\') {
            appendText(out, "\\\\");
        } else if (c < 0x80) {
            out.push_back(static_cast<std::uint8_t>(c));
        } else if (c <= 0xFF) {
            std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned>(c));
            appendText(out, escape);
        } else if (c <= 0xFFFF) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            appendText(out, escape);
        } else {
            const char32_t v = c - 0x10000;
            std::snprintf(escape, sizeof escape, "\\u%04x",
                          static_cast<unsigned>(0xD800 + (v >> 10)));
            appendText(out, escape);
            std::snprintf(escape, sizeof escape, "\\u%04x",
                          static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
            appendText(out, escape);
        }
    }
}


// The UTF-16 units from `start` on, as UTF-8; on an ill-formed unit, none,
// with the offset of that unit in `fault`.
std::optional<std::string> utf16ToUTF8(const Data& bytes, std::size_t start, bool bigEndian,
                                       std::size_t& fault) {
    std::string out;
    out.reserve(bytes.size());
    const auto unitAt = [&](std::size_t i) -> char32_t {
        return bigEndian ? char32_t((bytes[i] << 8) | bytes[i + 1])
                         : char32_t((bytes[i + 1] << 8) | bytes[i]);
    };
    for (std::size_t i = start; i < bytes.size(); i += 2) {
        fault = i;
        if (i + 1 >= bytes.size()) return std::nullopt;  // an odd byte at the end
        char32_t unit = unitAt(i);
        if (isHighSurrogate(unit)) {
            if (i + 3 >= bytes.size()) return std::nullopt;
            const char32_t low = unitAt(i + 2);
            if (!isLowSurrogate(low)) return std::nullopt;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (isLowSurrogate(unit)) {
            return std::nullopt;
        }
        appendUTF8(out, unit);
    }
    return out;
}

bool hasByteOrderMark(const Data& bytes) {
    return (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) ||
           (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) ||
           (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF);
}

// Whether the text can be the name of a character set: the registered names
// and their aliases are letters, digits and a few marks, 45 at the most
// (EUC-JP's full name). The name comes from a server; anything else names no
// set, and never reaches the converters, which read a comma as the start of
// options and could take other text for a data file's name.
bool isCharacterSetName(std::string_view name) {
    constexpr std::size_t longestName = 45;
    if (name.empty() || name.size() > longestName) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
    });
}

struct ConverterClose {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

// The bytes in the named character set, as UTF-8; none when the set is
// unknown or a byte sequence is invalid or unmapped in it: a file read wrong
// must not go out with replacement characters in place of its letters.
std::optional<std::string> convertedToUTF8(const Data& bytes, const std::string& characterSet) {
    if (!isCharacterSetName(characterSet)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const Converter source(ucnv_open(characterSet.c_str(), &status));
    if (U_FAILURE(status) || !source) return std::nullopt;
    const Converter target(ucnv_open("UTF-8", &status));
    if (U_FAILURE(status) || !target) return std::nullopt;
    ucnv_setToUCallBack(source.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(target.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    if (U_FAILURE(status)) return std::nullopt;

    std::string out;
    std::array<UChar, 1024> pivot{};
    UChar* pivotSource = pivot.data();
    UChar* pivotTarget = pivot.data();
    std::array<char, 16384> chunk{};
    const char* next = reinterpret_cast<const char*>(bytes.data());
    const char* const end = next + bytes.size();
    for (bool reset = true;; reset = false) {
        char* written = chunk.data();
        status = U_ZERO_ERROR;
        ucnv_convertEx(target.get(), source.get(), &written, chunk.data() + chunk.size(), &next,
                       end, pivot.data(), &pivotSource, &pivotTarget, pivot.data() + pivot.size(),
                       reset, /*flush=*/true, &status);
        out.append(chunk.data(), written);
        if (status == U_BUFFER_OVERFLOW_ERROR) continue;  // the chunk is full: more to come
        if (U_FAILURE(status)) return std::nullopt;
        return out;
    }
}

}  // namespace

std::optional<std::string> decodedText(const Data& bytes,
                                       const std::optional<std::string>& characterSet) {
    if (!characterSet || hasByteOrderMark(bytes)) return decodedText(bytes);
    if (auto text = decodedText(bytes)) return text;
    return convertedToUTF8(bytes, *characterSet);
}

std::optional<std::string> decodedText(const Data& bytes, std::size_t* validPrefix) {
    std::size_t fault = 0;
    std::optional<std::string> text;
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        text = utf16ToUTF8(bytes, 2, true, fault);
    } else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        text = utf16ToUTF8(bytes, 2, false, fault);
    } else {
        std::size_t start = 0;
        if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) start = 3;
        text.emplace(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
        if (!isValidUTF8(*text)) {
            fault = start;
            while (const auto decoded = decodeScalar(*text, fault - start)) fault += decoded->length;
            text.reset();
        }
    }
    if (!text && validPrefix != nullptr) *validPrefix = fault;
    return text;
}

std::optional<std::string> ianaCharSetName(StringEncoding encoding) {
    switch (encoding) {
        case StringEncoding::utf8:
            return "utf-8";
        case StringEncoding::ascii:
            return "us-ascii";
        case StringEncoding::nonLossyASCII:
            return std::nullopt;
    }
    return std::nullopt;
}

bool canBeConverted(std::string_view text, StringEncoding encoding) {
    switch (encoding) {
        case StringEncoding::ascii:
            return isASCII(text);
        case StringEncoding::utf8:
        case StringEncoding::nonLossyASCII:
            return isValidUTF8(text);
    }
    return false;
}

bool appendEncoded(Data& out, std::string_view text, StringEncoding encoding) {
    if (!canBeConverted(text, encoding)) return false;
    if (encoding == StringEncoding::nonLossyASCII) {
        appendNonLossyASCII(out, text);
    } else {
        appendText(out, text);  // ASCII and UTF-8 texts are already their bytes
    }
    return true;
}

std::optional<Data> encodedData(std::string_view text, StringEncoding encoding) {
    Data out;
    if (!appendEncoded(out, text, encoding)) return std::nullopt;
    return out;
}

}  // namespace platform::foundation
