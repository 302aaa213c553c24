#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Platform/AppKit/TextField.hpp"
#include "Platform/Foundation/Value.hpp"

namespace zavro {

// A control's object value read as a list of strings: the list when it is one
// and holds only strings, else an empty list.
std::vector<std::string> stringList(const platform::foundation::Value& value);

// Which token the user is typing in a token field: the number of tokens (each
// one object replacement character in the field editor) before the caret;
// 0 when nobody is editing the field.
std::size_t currentTokenIndex(const platform::appkit::TokenField& field);

// The text of the token the user is typing: the element of the field's object
// value at currentTokenIndex(), "" when there is none.
std::string currentToken(const platform::appkit::TokenField& field);

}  // namespace zavro
