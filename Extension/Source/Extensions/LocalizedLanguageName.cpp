#include "Extension/Source/Extensions/LocalizedLanguageName.hpp"

#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/Locale.hpp"

namespace zavro {

namespace foundation = platform::foundation;

std::string localizedLanguageName(std::string_view code) {
    std::string entry =
        foundation::localizedString(code, std::nullopt, *foundation::Bundle::main(), "", "");
    if (entry != code) return entry;
    if (auto name = foundation::Locale::current().localizedStringForIdentifier(code)) {
        return std::move(*name);
    }
    return std::string(code);
}

}  // namespace zavro
