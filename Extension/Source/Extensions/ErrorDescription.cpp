#include "Extension/Source/Extensions/ErrorDescription.hpp"

namespace zavro {

std::string genericErrorDescription(std::string_view typeName, int code) {
    return "The operation couldn’t be completed. (zavro." + std::string(typeName) + " error " +
           std::to_string(code) + ".)";
}

}  // namespace zavro
