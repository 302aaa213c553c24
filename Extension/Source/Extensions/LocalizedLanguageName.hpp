#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zavro {

// The display name of a language code: its entry in the main bundle's strings
// table when that differs from the code (so the table can name the service's
// own codes, such as "zh-t"), else the current locale's name for it, else the
// code itself.
std::string localizedLanguageName(std::string_view code);

// The names of several codes at once, in their order: what the language
// menu asks for on every render. Names are kept per main bundle and locale.
std::vector<std::string> localizedLanguageNames(const std::vector<std::string>& codes);

}  // namespace zavro
