#pragma once

#include <string>
#include <string_view>

namespace zavro {

// The platform's description of one of the system's errors that brings no
// text of its own: "The operation couldn’t be completed. (zavro.<type> error
// <code>.)", the code being the case's position.
std::string genericErrorDescription(std::string_view typeName, int code);

}  // namespace zavro
