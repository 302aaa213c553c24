#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Data.hpp"

namespace zavro {

// The service's answer to a successful import: a JSON object with
// "contentId" (integer), "lessonURL" and "url" (texts).
struct ImportedLesson {
    std::int64_t contentId = 0;
    std::string lessonURL;
    std::string url;

    // The answer read from a body; none unless the body is a JSON object with
    // all three keys holding values of their types (other keys are ignored).
    static std::optional<ImportedLesson> decode(const platform::foundation::Data& body);
    // "contentId", "lessonURL" and "url", in that order; throws JSONError
    // (unwritable) for a text that is not well-formed UTF-8.
    platform::foundation::Data encode() const;

    bool operator==(const ImportedLesson&) const = default;
};

}  // namespace zavro
