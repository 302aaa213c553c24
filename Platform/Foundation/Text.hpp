#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

// Unicode helpers over UTF-8 text. The character classes are the platform's:
// white space and newlines are the separators (Zs, Zl, Zp) plus tab, line
// feed, vertical tab, form feed, carriage return and next line; the
// "alphanumerics" are every letter, mark and digit (L*, M*, N*), in any script.

bool isWhitespaceOrNewline(char32_t scalar);
bool isLetterMarkOrDigit(char32_t scalar);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUTF8(std::string_view text);

struct DecodedScalar {
    char32_t scalar;
    std::size_t length;  // bytes taken
};

// Decodes the scalar that starts at `offset`; none for an ill-formed sequence.
std::optional<DecodedScalar> decodeScalar(std::string_view text, std::size_t offset);

// Appends the UTF-8 form of a scalar (which must be a valid scalar value).
void appendUTF8(std::string& out, char32_t scalar);

// The halves of a UTF-16 surrogate pair.
constexpr bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// ASCII letter case: A-Z against a-z, every other byte as it is. Protocol
// names (schemes, header fields, language tags, name extensions) compare
// this way, whatever the process's locale.
bool equalsIgnoringASCIICase(std::string_view lhs, std::string_view rhs);
std::string asciiLowercased(std::string_view text);

// The text without white space and newlines at both ends. Bytes that are not
// well-formed UTF-8 count as text and are never trimmed.
std::string trimmingWhitespaceAndNewlines(std::string_view text);

// The text in Unicode normalization form C (canonical composition). Text that
// is not well-formed UTF-8 comes back unchanged.
std::string precomposedWithCanonicalMapping(std::string_view text);

// The user-perceived characters of the text (extended grapheme clusters), in
// order, as views into it: a carriage return followed by a line feed is one
// character, and so is a letter with its combining marks. An ill-formed UTF-8
// sequence reads as one replacement character.
std::vector<std::string_view> graphemeClusters(std::string_view text);

}  // namespace platform::foundation
