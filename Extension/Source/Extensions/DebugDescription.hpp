#pragma once

#include <string>
#include <string_view>

#include "Platform/Foundation/Value.hpp"

namespace zavro {

// A text as the platform's debug description writes it: in double quotes,
// with quotes, backslashes and every line control escaped ("\n", "\t",
// "\u{1B}", "\u{85}", "\u{2028}", "\u{202E}"; see isLineControl), so that it
// always stays on one line and reads as it is. A byte that is not UTF-8 is
// shown escaped ("\xFF"). A text longer than 1,000 characters is cut there,
// its full length in bytes noted after the quotes: "abc"… (2000000 bytes).
std::string debugQuoted(std::string_view text);

// A value as the platform's debug description writes it: texts quoted as
// above, numbers and Booleans as their description, lists as [a, b],
// dictionaries as ["key": value] ("[:]" when empty), null as nil, bytes by
// their count. Containers nested deeper than maximumNestingDepth are written
// as "[…]".
std::string debugDescription(const platform::foundation::Value& value);

}  // namespace zavro
