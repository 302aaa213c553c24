#include "Extension/Source/Models/LessonImportError.hpp"

#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "Extension/Source/Extensions/ErrorDescription.hpp"
#include "Platform/Foundation/JSON.hpp"
#include "Platform/Foundation/Text.hpp"

namespace zavro {

namespace foundation = platform::foundation;

namespace {

constexpr std::string_view unavailableMessage = "Importing failed - Unavailable";

// The texts of a JSON array whose every element is a string.
std::optional<std::vector<std::string>> stringList(const nlohmann::json& json) {
    if (!json.is_array()) return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(json.size());
    for (const auto& element : json) {
        if (!element.is_string()) return std::nullopt;
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

// A JSON object whose every value is such an array, by key.
std::optional<std::map<std::string, std::vector<std::string>>> stringListsByKey(
    const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    std::map<std::string, std::vector<std::string>> lists;
    for (const auto& [key, value] : json.items()) {
        auto texts = stringList(value);
        if (!texts) return std::nullopt;
        lists.emplace(key, std::move(*texts));
    }
    return lists;
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

}  // namespace

LessonImportError LessonImportError::failedAnswer(const foundation::Data& body,
                                                  const foundation::HTTPURLResponse* response,
                                                  const LessonImport& lessonImport) {
    // The service's messages, when its answer holds any: a list of texts, or
    // lists of texts by field. Messages without text give an empty text: the
    // failure view says the import failed whatever the text.
    const auto document = foundation::JSONValue::parseLenient(body);
    if (document.exists()) {
        if (const auto messages = stringList(*document.raw())) {
            if (lessonImport.isYouTubeURL() && !messages->empty() &&
                messages->front() == unavailableMessage) {
                return noYouTubeCaptions();
            }
            return LessonImportError(joinedLines(*messages));
        }
        if (const auto messagesByKey = stringListsByKey(*document.raw())) {
            std::vector<std::string> messages;
            for (const auto& [key, texts] : *messagesByKey) {
                messages.push_back(key + " - " + joinedLines(texts));
            }
            return LessonImportError(joinedLines(messages));
        }
    }
    if (response != nullptr) {
        return LessonImportError("Server responded with code " +
                                 std::to_string(response->statusCode()));
    }
    const std::string text = foundation::stringFromData(body);
    if (!foundation::isValidUTF8(text)) return LessonImportError(std::string("Unknown error"));
    return LessonImportError(text);
}

std::string LessonImportError::localizedDescription() const {
    if (errorDescription_) return *errorDescription_;
    return genericErrorDescription("LessonImportError", 1);
}

}  // namespace zavro
