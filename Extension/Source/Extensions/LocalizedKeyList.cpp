#include "Extension/Source/Extensions/LocalizedKeyList.hpp"

#include "Platform/Foundation/Bundle.hpp"

namespace zavro {

namespace foundation = platform::foundation;

std::string localizedKeyList(std::string_view keyList) {
    constexpr std::string_view separator = "%%";
    const auto bundle = foundation::Bundle::main();
    std::string text;
    for (;;) {
        const auto end = keyList.find(separator);
        // The empty piece (around a leading, doubled or trailing "%%") names no
        // text: it adds nothing, whatever a table might hold under "".
        if (const auto key = keyList.substr(0, end); !key.empty()) {
            text += foundation::localizedString(key, std::nullopt, *bundle, "", "");
        }
        if (end == std::string_view::npos) break;
        keyList.remove_prefix(end + separator.size());
    }
    return text;
}

const KeyListTextProperty* keyListTextProperty(std::string_view controlClass,
                                               std::string_view name) {
    for (const auto& property : keyListTextProperties) {
        if (property.controlClass == controlClass && property.name == name) return &property;
    }
    return nullptr;
}

std::string keyListPropertyText(const std::optional<std::string>& keyList) {
    return localizedKeyList(keyList.value_or(""));
}

}  // namespace zavro
