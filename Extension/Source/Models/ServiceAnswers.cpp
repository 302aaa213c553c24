#include "Extension/Source/Models/ServiceAnswers.hpp"

#include <string_view>
#include <utility>

#include "Extension/Source/Models/LatestVersion.hpp"
#include "Platform/Foundation/Text.hpp"

namespace zavro {

namespace pf = platform::foundation;

std::optional<std::vector<std::string>> decodeLanguages(const pf::JSONValue& answer) {
    const auto results = answer["results"].array();
    if (!results) return std::nullopt;
    std::vector<std::string> codes;
    for (const auto& element : *results) {
        if (auto code = element["language"]["code"].string()) codes.push_back(std::move(*code));
    }
    return codes;
}

std::optional<std::vector<LessonImport::Course>> decodeCourses(const pf::JSONValue& answer) {
    const auto results = answer["results"].array();
    if (!results) return std::nullopt;
    std::vector<LessonImport::Course> courses;
    for (const auto& element : *results) {
        auto id = element["id"].integer();
        if (!id) id = element["pk"].integer();
        auto title = element["title"].string();
        if (!id || !title) continue;
        courses.push_back(LessonImport::Course{id, std::move(*title)});
    }
    return courses;
}

std::vector<std::string> decodeTagTitles(const pf::JSONValue& answer) {
    std::vector<std::string> titles;
    for (const auto& tag : answer["results"].arrayValue()) {
        if (auto title = tag["title"].string()) titles.push_back(std::move(*title));
    }
    return titles;
}

std::optional<std::string> decodeLatestVersion(const pf::Data& body) {
    const std::string text = pf::stringFromData(body);
    if (!pf::isValidUTF8(text)) return std::nullopt;
    std::string version = pf::trimmingWhitespaceAndNewlines(text);
    if (!isVersionText(version)) return std::nullopt;
    return version;
}

}  // namespace zavro
