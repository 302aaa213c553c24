#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Extension/Source/Models/LessonImport.hpp"
#include "Platform/Foundation/Data.hpp"
#include "Platform/Foundation/JSON.hpp"

namespace zavro {

// What the clients read from the service's answers. Each reader takes the
// answer as it came and never fails on a value of an unexpected kind: such an
// element is skipped, or the whole answer reads as none.

// The codes of the user's languages: each element of "results" whose
// "language" holds a "code" text, in order. None when "results" is no list.
std::optional<std::vector<std::string>> decodeLanguages(const platform::foundation::JSONValue& answer);

// The user's courses: each element of "results" with an integer "id" (else
// "pk") and a "title" text, in order. None when "results" is no list.
std::optional<std::vector<LessonImport::Course>> decodeCourses(
    const platform::foundation::JSONValue& answer);

// The titles of the lesson tags: each "title" text of the "results" list, in
// order; empty when there is no such list.
std::vector<std::string> decodeTagTitles(const platform::foundation::JSONValue& answer);

// The published extension version in the body of a successful answer: the
// UTF-8 text without surrounding white space, when it is a version
// (`isVersionText`: "2", "1.4.2", "1.0.1-beta"). An error page must not pass
// for a version (it would light the update badge).
std::optional<std::string> decodeLatestVersion(const platform::foundation::Data& body);

}  // namespace zavro
