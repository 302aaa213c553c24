#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// The characters that stay unescaped when a text is percent-encoded; every
// other character becomes %XX escapes (upper-case hexadecimal) of its UTF-8
// bytes.
enum class PercentEncodingSet {
    // A query value: ASCII letters and digits, - . _ ~ / and ?.
    queryValue,
    // Everything a URL query (or fragment) may hold: unreserved characters,
    // sub-delimiters, : @ / ?.
    urlQuery,
    // Everything a URL path may hold: unreserved characters, sub-delimiters,
    // : @ /. A ? # % or space is escaped, so it never ends the path.
    urlPath,
    // Everything a host name may hold: unreserved characters, sub-delimiters.
    urlHost,
    // User and password: unreserved characters, sub-delimiters, :.
    urlUser,
    // Unicode letters, marks and digits in any script (for URL-encoded forms):
    // é stays as it is, while a space, - . _ ~ and every other mark is escaped.
    alphanumerics,
};

// Whether one Unicode scalar stays unescaped under the set.
bool isAllowed(char32_t scalar, PercentEncodingSet set);

// The text with every character outside the set escaped; none when the text is
// not well-formed UTF-8.
std::optional<std::string> addingPercentEncoding(std::string_view text, PercentEncodingSet allowed);

// Escapes byte by byte: every byte outside ASCII, and every ASCII character
// outside the set. It never fails, also on bytes that are not UTF-8, and for
// the ASCII sets (all but the alphanumerics) it gives the same text as
// addingPercentEncoding.
std::string escapingBytes(std::string_view text, PercentEncodingSet allowed);

// The text with every %XX escape replaced by its byte; none when an escape is
// malformed or the result is not well-formed UTF-8.
std::optional<std::string> removingPercentEncoding(std::string_view text);

// Whether the text is already percent-encoded for the set: every byte is an
// allowed ASCII character or starts a well-formed %XX escape.
bool isPercentEncoded(std::string_view text, PercentEncodingSet allowed);

}  // namespace platform::foundation
