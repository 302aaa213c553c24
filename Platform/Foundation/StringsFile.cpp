#include "Platform/Foundation/StringsFile.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Platform/Foundation/StringEncoding.hpp"
#include "Platform/Foundation/Text.hpp"

namespace platform::foundation {
namespace {

// U+2028 LINE SEPARATOR and U+2029 PARAGRAPH SEPARATOR in UTF-8.
constexpr std::string_view lineSeparator = "\xE2\x80\xA8";
constexpr std::string_view paragraphSeparator = "\xE2\x80\xA9";

// The length of the line end at `pos` (LF, CR, CR LF, U+2028, U+2029), or 0.
std::size_t lineEndAt(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0;
    if (text[pos] == '\n') return 1;
    if (text[pos] == '\r') return text.compare(pos + 1, 1, "\n") == 0 ? 2 : 1;
    if (text.compare(pos, 3, lineSeparator) == 0 || text.compare(pos, 3, paragraphSeparator) == 0) return 3;
    return 0;
}

// The line (from 1) that the byte at `pos` stands on.
std::size_t lineAt(std::string_view text, std::size_t pos) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < pos && i < text.size();) {
        if (const auto length = lineEndAt(text, i)) {
            ++line;
            i += length;
        } else {
            ++i;
        }
    }
    return line;
}

bool isUnquotedCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '$' || c == ':' || c == '/' || c == '-';
}

std::optional<unsigned> hexDigit(char c) {
    if (c >= '0' && c <= '9') return unsigned(c - '0');
    if (c >= 'a' && c <= 'f') return unsigned(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return unsigned(c - 'A' + 10);
    return std::nullopt;
}

bool isOctalDigit(char c) { return c >= '0' && c <= '7'; }

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<StringsTable> parse(StringsFileError* error) {
        auto table = entries();
        if (!table && error != nullptr) *error = {lineAt(text_, faultPos_), faultReason_};
        return table;
    }

private:
    std::optional<StringsTable> entries() {
        StringsTable table;
        for (;;) {
            if (!skipSpaceAndComments()) return std::nullopt;
            if (atEnd()) return table;
            auto key = string("a key");
            if (!key || !skipSpaceAndComments()) return std::nullopt;
            if (consume(';')) {  // "key"; stands for "key" = "key";
                std::string value = *key;
                table.insert_or_assign(std::move(*key), std::move(value));
                continue;
            }
            if (!consume('=')) return fault(pos_, "missing '=' or ';' after a key");
            if (!skipSpaceAndComments()) return std::nullopt;
            auto value = string("a value");
            if (!value || !skipSpaceAndComments()) return std::nullopt;
            if (!consume(';')) return fault(pos_, "missing ';'");
            table.insert_or_assign(std::move(*key), std::move(*value));
        }
    }

    std::nullopt_t fault(std::size_t pos, std::string reason) {
        faultPos_ = pos;
        faultReason_ = std::move(reason);
        return std::nullopt;
    }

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
            if (const auto length = lineEndAt(text_, pos_)) {
                pos_ += length;
            } else if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (text_.compare(pos_, 2, "/*") == 0) {
                const auto end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) {
                    fault(pos_, "unterminated comment");
                    return false;
                }
                pos_ = end + 2;
            } else if (text_.compare(pos_, 2, "//") == 0) {
                // To the end of the line; the line end itself is white space.
                while (!atEnd() && lineEndAt(text_, pos_) == 0) ++pos_;
            } else {
                break;
            }
        }
        return true;
    }

    // A quoted or unquoted string; `what` names it in a fault.
    std::optional<std::string> string(const char* what) {
        if (!atEnd() && text_[pos_] == '"') return quotedString();
        const auto start = pos_;
        while (!atEnd() && isUnquotedCharacter(text_[pos_])) ++pos_;
        if (pos_ == start) return fault(pos_, std::string("missing ") + what);
        return std::string(text_.substr(start, pos_ - start));
    }

    // After "\U": one to four hex digits, one UTF-16 unit.
    std::optional<char32_t> hexUnit() {
        char32_t unit = 0;
        int digits = 0;
        for (; digits < 4 && !atEnd(); ++digits) {
            const auto digit = hexDigit(text_[pos_]);
            if (!digit) break;
            unit = (unit << 4) | *digit;
            ++pos_;
        }
        if (digits == 0) return std::nullopt;
        return unit;
    }

    // After "\U": a unit that is no surrogate, or a surrogate pair written as
    // two escapes.
    std::optional<char32_t> unicodeEscape(std::size_t escapeStart) {
        auto unit = hexUnit();
        if (!unit) return fault(escapeStart, "\\U without a hex digit");
        if (isLowSurrogate(*unit)) return fault(escapeStart, "lone surrogate");
        if (!isHighSurrogate(*unit)) return unit;
        if (text_.compare(pos_, 2, "\\U") != 0) return fault(escapeStart, "lone surrogate");
        pos_ += 2;
        auto low = hexUnit();
        if (!low || !isLowSurrogate(*low)) return fault(escapeStart, "lone surrogate");
        return 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
    }

    // After a backslash and its first octal digit: up to two more digits.
    char32_t octalEscape(char first) {
        char32_t code = char32_t(first - '0');
        for (int more = 0; more < 2 && !atEnd() && isOctalDigit(text_[pos_]); ++more) {
            code = (code << 3) | char32_t(text_[pos_++] - '0');
        }
        return code;  // at most \377: a Latin-1 character
    }

    std::optional<std::string> quotedString() {
        const auto start = pos_;
        ++pos_;  // the opening quote
        std::string out;
        while (!atEnd()) {
            const char c = text_[pos_++];
            if (c == '"') return out;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (atEnd()) break;
            const auto escapeStart = pos_ - 1;
            const char e = text_[pos_++];
            switch (e) {
                case 'a': out.push_back('\a'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'v': out.push_back('\v'); break;
                case 'U': {
                    const auto scalar = unicodeEscape(escapeStart);
                    if (!scalar) return std::nullopt;
                    appendUTF8(out, *scalar);
                    break;
                }
                default:
                    if (isOctalDigit(e)) {
                        appendUTF8(out, octalEscape(e));
                    } else {
                        out.push_back(e);  // \" \\ and any other character
                    }
                    break;
            }
        }
        return fault(start, "unterminated string");
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t faultPos_ = 0;
    std::string faultReason_;
};

// Where bytes that are not valid text in their encoding break: the line of
// the first ill-formed sequence, counted in the well-formed text before it.
StringsFileError encodingFault(const Data& bytes, std::size_t validPrefix) {
    const bool utf16 = bytes.size() >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) ||
                                             (bytes[0] == 0xFF && bytes[1] == 0xFE));
    const Data prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(validPrefix));
    const auto text = decodedText(prefix).value_or("");
    return {lineAt(text, text.size()), utf16 ? "not valid UTF-16" : "not valid UTF-8"};
}

}  // namespace

std::optional<StringsTable> parseStringsFile(const Data& bytes, StringsFileError* error) {
    std::size_t validPrefix = 0;
    const auto text = decodedText(bytes, &validPrefix);
    if (!text) {
        if (error != nullptr) *error = encodingFault(bytes, validPrefix);
        return std::nullopt;
    }
    return Parser(*text).parse(error);
}

}  // namespace platform::foundation
