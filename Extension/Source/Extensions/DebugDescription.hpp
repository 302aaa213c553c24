#pragma once

#include <string>
#include <string_view>

#include "Platform/Foundation/Value.hpp"

namespace zavro {

// A text as the platform's debug description writes it: in double quotes,
// with quotes, backslashes and control characters escaped ("\n", "\t",
// "\u{1B}"), so that it always stays on one line.
std::string debugQuoted(std::string_view text);

// A value as the platform's debug description writes it: texts quoted as
// above, numbers and Booleans as their description, lists as [a, b],
// dictionaries as ["key": value] ("[:]" when empty), null as nil, bytes by
// their count.
std::string debugDescription(const platform::foundation::Value& value);

}  // namespace zavro
