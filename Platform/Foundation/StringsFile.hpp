#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "Platform/Foundation/Data.hpp"

namespace platform::foundation {

// The texts of one strings table, key to text, both UTF-8.
using StringsTable = std::unordered_map<std::string, std::string>;

// Reads a strings file: entries `"key" = "value";`, separated by white space
// and comments (`/* ... */` and `// ...` to the end of the line). Inside a
// quoted string the escapes \" \\ \n \t \r and \UXXXX (four hex digits, a
// UTF-16 unit; a surrogate pair is two of them in a row) are understood; any
// other character after a backslash stands for itself. A later entry with the
// same key replaces an earlier one.
//
// The bytes are UTF-8 (an optional byte-order mark is skipped) or UTF-16 with a
// byte-order mark in either byte order.
//
// Answers nothing for a file that is not valid text in its encoding or does
// not follow the format; the caller treats that as no table at all.
std::optional<StringsTable> parseStringsFile(const Data& bytes);

}  // namespace platform::foundation
