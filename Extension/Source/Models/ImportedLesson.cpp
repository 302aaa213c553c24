#include "Extension/Source/Models/ImportedLesson.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JSON.hpp"

namespace zavro {

namespace foundation = platform::foundation;

namespace {

// A JSON number that is exactly a 64-bit integer (1.0 is one, 1.5 is not).
std::optional<std::int64_t> exactInteger(const nlohmann::json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 itself is out of range; every double below it converts exactly.
        if (std::trunc(number) != number || number < -9223372036854775808.0 ||
            number >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

}  // namespace

std::optional<ImportedLesson> ImportedLesson::decode(const foundation::Data& body) {
    const auto document = foundation::JSONValue::parseLenient(body);
    if (!document.isObject()) return std::nullopt;
    const auto contentId = document["contentId"];
    auto lessonURL = document["lessonURL"].string();
    auto url = document["url"].string();
    if (!contentId.exists() || !lessonURL || !url) return std::nullopt;
    const auto id = exactInteger(*contentId.raw());
    if (!id) return std::nullopt;
    return ImportedLesson{*id, std::move(*lessonURL), std::move(*url)};
}

foundation::Data ImportedLesson::encode() const {
    nlohmann::json json;
    json["contentId"] = contentId;
    json["lessonURL"] = lessonURL;
    json["url"] = url;
    // The writer orders keys by name, which is this order too.
    return foundation::jsonData(json, /*prettyPrinted=*/false);
}

}  // namespace zavro
