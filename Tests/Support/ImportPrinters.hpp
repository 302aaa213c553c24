#pragma once

// How test failures print the import features' states and actions: the
// states field by field (StateFields.hpp), the actions by their case names
// with their payloads. Tokens are shown by their length only.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>
#include <variant>

#include "Extension/Source/Features/Import/ImportFlowFeature.hpp"
#include "Extension/Source/Features/Import/ImportLessonFeature.hpp"
#include "Extension/Source/Features/Import/ImportRootFeature.hpp"
#include "Extension/Source/Models/LatestVersion.hpp"
#include "Extension/Source/Models/LessonImport.hpp"
#include "Extension/Source/Models/SubtitleData.hpp"
#include "Tests/Support/ModelPrinters.hpp"
#include "Tests/Support/StateFields.hpp"

namespace zavro {

namespace detail {

template <class T>
void printValue(const T& value, std::ostream* os) {
    *os << ::testing::PrintToString(value);
}

inline void printCourse(const LessonImport::Course& course, std::ostream* os) {
    *os << "(id: " << (course.id ? std::to_string(*course.id) : "none") << ", \"" << course.title
        << "\")";
}

}  // namespace detail

inline void PrintTo(const ImportSource& source, std::ostream* os) {
    *os << source.rawValue();
}

inline void PrintTo(const LessonImport::Course& course, std::ostream* os) {
    detail::printCourse(course, os);
}

inline void PrintTo(const ImportLessonFeature::State::CourseTextState& state, std::ostream* os) {
    *os << (state.isEditing() ? "editing(\"" : "displaying(\"") << state.text() << "\")";
}

inline void PrintTo(const SubtitleData& data, std::ostream* os) {
    *os << "{tracks: " << ::testing::PrintToString(data.subtitles)
        << ", title: " << ::testing::PrintToString(data.title) << "}";
}

inline void PrintTo(const LatestVersion& version, std::ostream* os) {
    *os << version.version;
}

inline void PrintTo(const LessonImport& lesson, std::ostream* os) {
    *os << "LessonImport{source: " << lesson.source.rawValue() << ", title: \"" << lesson.title
        << "\", url: \"" << lesson.urlContent << "\", text: \"" << lesson.textContent
        << "\", subtitles: \"" << lesson.subtitlesContent << "\", language: \"" << lesson.language
        << "\", level: " << (lesson.level ? lesson.level->rawValue() : 0) << ", course: ";
    detail::printCourse(lesson.course, os);
    *os << ", tags: " << ::testing::PrintToString(lesson.tags) << "}";
}

inline void PrintTo(const LessonImportError& error, std::ostream* os) {
    *os << "LessonImportError(" << ::testing::PrintToString(error.errorDescription()) << ")";
}

// The states' fields, one name a field in each binding: a field added to a
// state and not here fails to compile.
inline void describeFields(testing::FieldList& fields, const ImportLessonFeature::State& state) {
    const auto& [title, urlContent, textContent, subtitlesContent, subtitleTrack, fileContent, tags,
                 source, level, course, courseTextState, image, lessonDescription, html, tagsQuery,
                 tagsResults, language, languages, courses, subtitles, autoOpenLesson,
                 latestVersion, savedCourseName, savedCourseId, savedLevelRaw] = state;
    fields("title", title)("urlContent", urlContent)("textContent", textContent)(
        "subtitlesContent", subtitlesContent)("subtitleTrack", subtitleTrack)(
        "fileContent", fileContent)("tags", tags)(
        "source", source)("level", level)("course", course)("courseTextState", courseTextState)(
        "image", image)("lessonDescription", lessonDescription)("html", html)(
        "tagsQuery", tagsQuery)("tagsResults", tagsResults)("language", language)(
        "languages", languages)("courses", courses)("subtitles", subtitles)(
        "autoOpenLesson", autoOpenLesson)("latestVersion", latestVersion)(
        "savedCourseName", savedCourseName)("savedCourseId", savedCourseId)("savedLevelRaw",
                                                                            savedLevelRaw);
}

inline void describeFields(testing::FieldList& fields, const ImportFlowFeature::State& state) {
    const auto& [importedLessonURL, shouldDismissPopover, autoOpenLesson, language] = state;
    fields("importedLessonURL", importedLessonURL)("shouldDismissPopover", shouldDismissPopover)(
        "autoOpenLesson", autoOpenLesson)("language", language);
}

inline void describeFields(testing::FieldList& fields, const ImportRootFeature::State& state) {
    const auto& [form, flow] = state;
    fields("form", form)("flow", flow);
}

namespace detail {

// A case struct's type name without its namespaces and enclosing types.
template <class Case>
std::string caseName() {
    std::string name = ::testing::internal::GetTypeName<Case>();
    if (const auto colon = name.rfind("::"); colon != std::string::npos) {
        name = name.substr(colon + 2);
    }
    return name;
}

template <class Variant>
void printCase(const Variant& value, std::ostream* os);

template <class Case>
void printPayload(const Case& value, std::ostream* os) {
    if constexpr (requires { value.action; }) {
        printCase(value.action, os);
    } else if constexpr (requires { value.value; }) {
        printCase(value.value, os);
    } else if constexpr (requires { value.message; }) {
        PrintTo(value.message, os);
    } else if constexpr (requires { value.result; }) {
        std::visit([os](const auto& result) { *os << ::testing::PrintToString(result); },
                   value.result);
    } else if constexpr (requires { value.lesson; }) {
        PrintTo(value.lesson, os);
    } else if constexpr (requires { value.token; }) {
        *os << "<" << value.token.size() << " characters>";
    } else if constexpr (requires { value.courseName; }) {
        *os << "\"" << value.courseName << "\", "
            << (value.courseId ? std::to_string(*value.courseId) : "none") << ", "
            << value.level.rawValue();
    } else if constexpr (requires {
                             value.title;
                             value.url;
                         }) {
        *os << "\"" << value.title << "\", \"" << value.url << "\"";
    } else if constexpr (requires {
                             value.query;
                             value.results;
                         }) {
        *os << "\"" << value.query << "\", " << ::testing::PrintToString(value.results);
    } else if constexpr (std::is_empty_v<Case>) {
    } else {
        // One member of a printable type.
        const auto& [member] = value;
        *os << ::testing::PrintToString(member);
    }
}

template <class Variant>
void printCase(const Variant& value, std::ostream* os) {
    std::visit(
        [os](const auto& c) {
            using Case = std::decay_t<decltype(c)>;
            *os << caseName<Case>() << "(";
            printPayload(c, os);
            *os << ")";
        },
        value);
}

}  // namespace detail

inline void PrintTo(const ImportLessonFeature::Action& action, std::ostream* os) {
    detail::printCase(action, os);
}
inline void PrintTo(const ImportFlowFeature::Action& action, std::ostream* os) {
    detail::printCase(action, os);
}
inline void PrintTo(const ImportRootFeature::Action& action, std::ostream* os) {
    detail::printCase(action, os);
}

}  // namespace zavro
