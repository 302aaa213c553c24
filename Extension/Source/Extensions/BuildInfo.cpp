#include "Extension/Source/Extensions/BuildInfo.hpp"

namespace zavro {

// The compiler writes both in exactly these forms.
std::string BuildInfo::compileDate() {
    return __DATE__;
}
std::string BuildInfo::compileTime() {
    return __TIME__;
}

}  // namespace zavro
