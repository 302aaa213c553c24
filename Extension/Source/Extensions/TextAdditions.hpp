#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

namespace zavro {

// Small additions to texts and values. Nothing in the extension calls them
// yet.

// Whether the text has at least one character.
inline bool isNotEmpty(std::string_view text) {
    return !text.empty();
}

// The part of the text from the first `start` character to the `end`
// character that balances it, both included: "(b(c)d)" in "a(b(c)d)e". Empty
// when the text has no `start`, or ends before the bracket closes, and always
// when `start` and `end` are the same character. Characters are user-perceived
// characters (a bracket carrying a combining mark is no bracket).
std::string_view extractBracketMatch(std::string_view text, std::string_view start,
                                     std::string_view end);

// Whether the list holds a value equal to this one.
template <class T>
bool isContained(const T& value, const std::vector<T>& list) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace zavro
