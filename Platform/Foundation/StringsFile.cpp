#include "Platform/Foundation/StringsFile.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Platform/Foundation/StringEncoding.hpp"
#include "Platform/Foundation/Text.hpp"

namespace platform::foundation {
namespace {


class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<StringsTable> parse() {
        StringsTable table;
        for (;;) {
            if (!skipSpaceAndComments()) return std::nullopt;
            if (atEnd()) return table;
            auto key = quotedString();
            if (!key) return std::nullopt;
            if (!skipSpaceAndComments() || !consume('=')) return std::nullopt;
            if (!skipSpaceAndComments()) return std::nullopt;
            auto value = quotedString();
            if (!value) return std::nullopt;
            if (!skipSpaceAndComments() || !consume(';')) return std::nullopt;
            table.insert_or_assign(std::move(*key), std::move(*value));
        }
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }

    bool consume(char c) {
        if (atEnd() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    // False for a block comment that never ends.
    bool skipSpaceAndComments() {
        while (!atEnd()) {
            const char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (text_.compare(pos_, 2, "/*") == 0) {
                const auto end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) return false;
                pos_ = end + 2;
            } else if (text_.compare(pos_, 2, "//") == 0) {
                const auto end = text_.find('\n', pos_ + 2);
                pos_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else {
                break;
            }
        }
        return true;
    }

    std::optional<char32_t> hexUnit() {
        if (pos_ + 4 > text_.size()) return std::nullopt;
        char32_t unit = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = text_[pos_++];
            unit <<= 4;
            if (h >= '0' && h <= '9') {
                unit |= char32_t(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                unit |= char32_t(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                unit |= char32_t(h - 'A' + 10);
            } else {
                return std::nullopt;
            }
        }
        return unit;
    }

    // After "\U": one UTF-16 unit, or a surrogate pair written as two escapes.
    std::optional<char32_t> unicodeEscape() {
        auto unit = hexUnit();
        if (!unit || isLowSurrogate(*unit)) return std::nullopt;
        if (!isHighSurrogate(*unit)) return unit;
        if (text_.compare(pos_, 2, "\\U") != 0) return std::nullopt;
        pos_ += 2;
        auto low = hexUnit();
        if (!low || !isLowSurrogate(*low)) return std::nullopt;
        return 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
    }

    std::optional<std::string> quotedString() {
        if (!consume('"')) return std::nullopt;
        std::string out;
        while (!atEnd()) {
            const char c = text_[pos_++];
            if (c == '"') return out;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (atEnd()) return std::nullopt;
            const char e = text_[pos_++];
            switch (e) {
                case 'n': out.push_back('\n'); break;
                case 't': out.push_back('\t'); break;
                case 'r': out.push_back('\r'); break;
                case 'U': {
                    auto cp = unicodeEscape();
                    if (!cp) return std::nullopt;
                    appendUTF8(out, *cp);
                    break;
                }
                default: out.push_back(e); break;  // \" \\ and any other character
            }
        }
        return std::nullopt;  // no closing quote
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<StringsTable> parseStringsFile(const Data& bytes) {
    const auto text = decodedText(bytes);
    if (!text) return std::nullopt;
    return Parser(*text).parse();
}

}  // namespace platform::foundation
