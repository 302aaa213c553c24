#include "Platform/Foundation/PercentEncoding.hpp"

#include "Platform/Foundation/Text.hpp"

namespace platform::foundation {
namespace {

bool isASCIIAlphanumeric(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isUnreserved(char32_t c) {
    return isASCIIAlphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(char32_t c) {
    switch (c) {
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
            return true;
        default:
            return false;
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendEscape(std::string& out, unsigned char byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0F]);
}

}  // namespace

bool isAllowed(char32_t c, PercentEncodingSet set) {
    switch (set) {
        case PercentEncodingSet::queryValue:
            return isUnreserved(c) || c == '/' || c == '?';
        case PercentEncodingSet::urlQuery:
            return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/' ||
                   c == '?';
        case PercentEncodingSet::urlPath:
            return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/';
        case PercentEncodingSet::urlHost:
            return isUnreserved(c) || isSubDelimiter(c);
        case PercentEncodingSet::urlUser:
            return isUnreserved(c) || isSubDelimiter(c) || c == ':';
        case PercentEncodingSet::alphanumerics:
            return isLetterMarkOrDigit(c);
    }
    return false;
}

std::optional<std::string> addingPercentEncoding(std::string_view text,
                                                 PercentEncodingSet allowed) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto decoded = decodeScalar(text, i);
        if (!decoded) return std::nullopt;
        const auto bytes = text.substr(i, decoded->length);
        if (isAllowed(decoded->scalar, allowed)) {
            out.append(bytes);
        } else {
            for (const char byte : bytes) appendEscape(out, static_cast<unsigned char>(byte));
        }
        i += decoded->length;
    }
    return out;
}

std::string escapingBytes(std::string_view text, PercentEncodingSet allowed) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x80 && isAllowed(byte, allowed)) {
            out.push_back(ch);
        } else {
            appendEscape(out, byte);
        }
    }
    return out;
}

std::optional<std::string> removingPercentEncoding(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (text.size() - i < 3) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    if (!isValidUTF8(out)) return std::nullopt;
    return out;
}

bool isPercentEncoded(std::string_view text, PercentEncodingSet allowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            if (text.size() - i < 3) return false;
            if (hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) return false;
            i += 2;
            continue;
        }
        if (c >= 0x80 || !isAllowed(c, allowed)) return false;
    }
    return true;
}

}  // namespace platform::foundation
