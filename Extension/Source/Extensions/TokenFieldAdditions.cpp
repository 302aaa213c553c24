#include "Extension/Source/Extensions/TokenFieldAdditions.hpp"

#include <string_view>

namespace zavro {

namespace appkit = platform::appkit;
namespace foundation = platform::foundation;

std::vector<std::string> stringList(const foundation::Value& value) {
    const auto* list = value.getIf<foundation::Value::List>();
    if (!list) return {};
    std::vector<std::string> strings;
    strings.reserve(list->size());
    for (const auto& element : *list) {
        const auto* text = element.getIf<std::string>();
        if (!text) return {};
        strings.push_back(*text);
    }
    return strings;
}

std::size_t currentTokenIndex(const appkit::TokenField& field) {
    const appkit::FieldEditor* editor = field.currentEditor();
    if (!editor) return 0;
    const std::string before = editor->stringBeforeSelection();
    constexpr std::string_view mark = appkit::TokenField::objectReplacementCharacter;
    std::size_t count = 0;
    for (auto at = before.find(mark); at != std::string::npos; at = before.find(mark, at + mark.size())) {
        ++count;
    }
    return count;
}

std::string currentToken(const appkit::TokenField& field) {
    const auto tokens = stringList(field.objectValue());
    const std::size_t index = currentTokenIndex(field);
    return index < tokens.size() ? tokens[index] : std::string();
}

}  // namespace zavro
