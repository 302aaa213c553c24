// The service's answers as the clients read them: the languages, the courses
// and the tags (strict JSON), the published version (text), and the import's
// answer (an imported lesson, or the failure shown to the user).

#include <string>
#include <utility>

#include "Extension/Source/Models/ImportedLesson.hpp"
#include "Extension/Source/Models/LessonImport.hpp"
#include "Extension/Source/Models/LessonImportError.hpp"
#include "Extension/Source/Models/ServiceAnswers.hpp"
#include "Platform/Foundation/JSON.hpp"
#include "Platform/Foundation/URLSession.hpp"
#include "Tests/Fuzz/FuzzSupport.hpp"

namespace {

namespace pf = platform::foundation;
using pf::JSONValue;

std::size_t resultCount(const JSONValue& answer) {
    return answer["results"].arrayValue().size();
}

// Checks the three decoders against the one parsed answer. A body that is not JSON ends the check,
// as there is nothing to decode.
void checkJSONAnswers(const pf::Data& body) {
    JSONValue answer;
    try {
        answer = JSONValue::parse(body);
    } catch (const pf::JSONError&) {
        return;
    }
    const bool hasResults = answer["results"].isArray();

    const auto languages = zavro::decodeLanguages(answer);
    // Whether there is a value depends on "results" being an array and on nothing else:
    // {"results": []} must give an empty list, not none.
    FUZZ_CHECK(languages.has_value() == hasResults);
    // The decoder may leave entries out but must not add any, hence an upper limit and not
    // equality.
    if (languages) FUZZ_CHECK(languages->size() <= resultCount(answer));

    const auto courses = zavro::decodeCourses(answer);
    FUZZ_CHECK(courses.has_value() == hasResults);
    if (courses) {
        FUZZ_CHECK(courses->size() <= resultCount(answer));
        for (const auto& course : *courses) FUZZ_CHECK(course.id.has_value());
    }

    const auto tags = zavro::decodeTagTitles(answer);
    // The tag titles come as a plain list without a "none" state, so only their number is checked.
    FUZZ_CHECK(tags.size() <= resultCount(answer));
}

// Whether a text is dot-separated identifiers, none empty, each of ASCII
// letters, digits and "-".
bool isIdentifiers(const std::string& text) {
    // The empty text is ruled out first, since front() and back() need at least one character.
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    if (text.find("..") != std::string::npos) return false;
    return text.find_first_not_of("0123456789.-ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                  "abcdefghijklmnopqrstuvwxyz") == std::string::npos;
}

void checkVersion(const pf::Data& body) {
    const auto version = zavro::decodeLatestVersion(body);
    if (!version) return;
    // Numbers joined by dots, then maybe "-" and a pre-release, then maybe
    // "+" and build metadata.
    const auto buildAt = version->find('+');
    // The build metadata is cut off first, so that a "-" inside it does not start a pre-release.
    // 1.2.0-beta.1+5 splits into 1.2.0, beta.1 and 5, while 1.2.0+a-b has no pre-release.
    const std::string release = version->substr(0, buildAt);
    const auto preReleaseAt = release.find('-');
    const std::string numbers = release.substr(0, preReleaseAt);
    FUZZ_CHECK(!numbers.empty() && numbers.front() != '.' && numbers.back() != '.', *version);
    FUZZ_CHECK(numbers.find("..") == std::string::npos, *version);
    FUZZ_CHECK(numbers.find_first_not_of("0123456789.") == std::string::npos, *version);
    if (preReleaseAt != std::string::npos) {
        FUZZ_CHECK(isIdentifiers(release.substr(preReleaseAt + 1)), *version);
    }
    if (buildAt != std::string::npos) {
        FUZZ_CHECK(isIdentifiers(version->substr(buildAt + 1)), *version);
    }
    // The version must stand in the body as it is, not be put together from separate pieces.
    FUZZ_CHECK(pf::stringFromData(body).find(*version) != std::string::npos, *version);
}

void checkImportAnswer(const pf::Data& body) {
    if (const auto lesson = zavro::ImportedLesson::decode(body)) {
        const auto again = zavro::ImportedLesson::decode(lesson->encode());
        // Both sides are optionals, so an encoded lesson that can no longer be decoded fails here
        // as well as one that comes back changed.
        FUZZ_CHECK(again == lesson, pf::stringFromData(lesson->encode()));
        return;
    }
    auto videoImport = zavro::LessonImport::emptyLesson();  // a video page
    videoImport.source = zavro::ImportSource::url;
    videoImport.urlContent = "https://www.youtube.com/watch?v=abc";
    const auto textImport = zavro::LessonImport::emptyLesson();
    // The status 400 is the one in the text compared below; the two must change together.
    const pf::HTTPURLResponse response("https://www.zavro.com/api/v3/import/", 400, {});

    // as_const gives both pointers the same type, which the braced list needs; videoImport is not
    // const because its fields are set above.
    for (const auto* lessonImport : {&std::as_const(videoImport), &textImport}) {
        const auto withStatus = zavro::LessonImportError::failedAnswer(body, &response, *lessonImport);
        const auto withoutStatus = zavro::LessonImportError::failedAnswer(body, nullptr, *lessonImport);
        FUZZ_CHECK(withStatus.errorDescription().has_value());
        FUZZ_CHECK(withoutStatus.errorDescription().has_value());
        // The status stands in only for a body that holds no messages.
        if (*withStatus.errorDescription() != "Server responded with code 400") {
            // When the text is anything but the status message, it came from the body, so leaving
            // out the response must not change the error.
            FUZZ_CHECK(withStatus == withoutStatus, *withStatus.errorDescription());
        }
        FUZZ_CHECK(pf::isValidUTF8(withoutStatus.localizedDescription()));
    }
}

}  // namespace

// Each check gets the same bytes and decides for itself whether they concern it, so one input can
// serve all the decoders.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pf::Data body(data, data + size);
    checkJSONAnswers(body);
    checkVersion(body);
    checkImportAnswer(body);
    return 0;
}
