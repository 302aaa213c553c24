#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Platform/Foundation/Data.hpp"

namespace platform::foundation {

// The texts of one strings table, key to text, both UTF-8.
using StringsTable = std::unordered_map<std::string, std::string>;

// Where and why a strings file breaks the format.
struct StringsFileError {
    std::size_t line = 0;  // from 1; a line ends at LF, CR, CR LF, U+2028 or U+2029
    std::string reason;    // "unterminated string", "missing ';'", ...
};

// Reads a strings file in the format translators write: entries
// `"key" = "value";` and `"key";` (whose text is the key itself), separated by
// white space (U+2028 and U+2029 included) and comments (`/* ... */`, and
// `// ...` to the end of its line, which LF, CR alone or CR LF ends).
//
// A key or value is quoted, or unquoted when it is made only of ASCII letters,
// digits and `_ . $ : / -`. Inside quotes the escapes are \a \b \f \n \r \t
// \v, \" \\, one to three octal digits (a code up to \377, read as Latin-1),
// and \U with one to four hex digits (a UTF-16 unit; a surrogate pair is two
// of them in a row); any other character after a backslash stands for itself.
// A later entry with the same key replaces an earlier one.
//
// The bytes are UTF-8 (an optional byte-order mark is skipped) or UTF-16 with a
// byte-order mark in either byte order.
//
// Answers nothing for a file that is not valid text in its encoding or breaks
// the format (an unterminated string or comment, a missing `;`, an escape of
// a lone surrogate, ...), and then tells where in `error` when given; the
// caller treats such a file as no table at all.
std::optional<StringsTable> parseStringsFile(const Data& bytes, StringsFileError* error = nullptr);

}  // namespace platform::foundation
