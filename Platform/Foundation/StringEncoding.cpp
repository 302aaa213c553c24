#include "Platform/Foundation/StringEncoding.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdio>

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

}  // namespace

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
