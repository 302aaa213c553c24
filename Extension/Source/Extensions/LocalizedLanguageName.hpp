#pragma once

#include <string>
#include <string_view>

namespace zavro {

// The display name of a language code: its entry in the main bundle's strings
// table when that differs from the code (so the table can name the service's
// own codes, such as "zh-t"), else the current locale's name for it, else the
// code itself.
std::string localizedLanguageName(std::string_view code);

}  // namespace zavro
