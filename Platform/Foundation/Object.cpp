#include "Platform/Foundation/Object.hpp"

#include <algorithm>
#include <array>

namespace platform::foundation {

bool Object::isBaseSelector(std::string_view selector) {
    static constexpr std::array<std::string_view, 9> names{
        "init", "self", "class", "description", "debugDescription", "hash",
        "isEqual:", "respondsToSelector:", "valueForKey:"};
    return std::find(names.begin(), names.end(), selector) != names.end();
}

bool Object::respondsToSelector(std::string_view selector) const { return isBaseSelector(selector); }

ObjectValue Object::valueForKey(std::string_view key) const {
    if (key == "self") return this;
    if (key == "description" || key == "debugDescription") {
        return "<" + std::string(className()) + ">";
    }
    return std::monostate{};
}

ObjectValue Object::perform(std::string_view /*selector*/, const ObjectValue& /*argument*/) const {
    return std::monostate{};
}

}  // namespace platform::foundation
