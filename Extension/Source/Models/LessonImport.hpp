#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Extension/Source/Models/ImportAction.hpp"
#include "Extension/Source/Models/ImportSource.hpp"
#include "Extension/Source/Models/Level.hpp"
#include "Extension/Source/Networking/MultiPartForm.hpp"
#include "Platform/Foundation/URL.hpp"

namespace zavro {

// Everything one lesson import sends: where the lesson comes from and its
// content, language, image, title, description, level, course and tags.
struct LessonImport {
    // A course of the user's library; without id it is named by its title
    // only (the default course "Quick Imports").
    struct Course {
        std::optional<std::int64_t> id;
        std::string title;

        bool operator==(const Course&) const = default;
    };

    static constexpr const char* quickImportsCourseTitle = "Quick Imports";

    ImportSource source = ImportSource::text;
    std::string textContent;       // text source
    std::string urlContent;        // URL source; also the page of a subtitles import
    std::string fileContent;       // file source: a file URL or a path
    std::string subtitlesContent;  // subtitles source: URL text of a WebVTT file
    std::string language;          // the service's language code
    std::optional<std::string> image;
    // The page's HTML; carried along, never sent.
    std::optional<std::string> html;
    std::string title;
    std::optional<std::string> description;
    std::optional<Level> level;
    Course course;
    std::vector<std::string> tags;

    // Subtitles content starts empty, image and description absent, no tags.
    LessonImport(ImportSource source, std::string textContent, std::string urlContent,
                 std::string fileContent, std::string language, std::optional<std::string> html,
                 std::string title, std::optional<Level> level, Course course);

    // The blank lesson every import of the form starts from: a text lesson
    // with empty texts, no level, into "Quick Imports".
    static LessonImport emptyLesson();

    const std::string& courseName() const { return course.title; }
    std::optional<std::int64_t> courseId() const { return course.id; }

    // The URL text ("https://" put in front when the content has no "://"),
    // parsed.
    std::optional<platform::foundation::URL> url() const;
    // Whether the URL's host, without its dots and in lower case, contains
    // "youtube" (so the short-link host youtu.be counts too).
    bool isYouTubeURL() const;
    // Whether the lesson holds what its source needs and names a course.
    bool isValid() const;
    // The file's name, percent-decoded when it decodes.
    std::string filename() const;
    // The file as a form part: its name, its media type by extension
    // ("text/plain" for an unknown one) and its contents. Only local files
    // are read, a path as well as a file URL; a file that cannot be read, or
    // a URL of another scheme, gives empty data.
    MultiPartForm::File file() const;

    // The import request's form fields. The origin does not enter them.
    MultiPartParameters asDictionary(ImportAction action) const;

    bool operator==(const LessonImport&) const = default;
};

}  // namespace zavro

template <>
struct std::hash<zavro::LessonImport::Course> {
    std::size_t operator()(const zavro::LessonImport::Course& course) const noexcept {
        std::size_t seed = std::hash<bool>{}(course.id.has_value());
        const auto combine = [&seed](std::size_t h) {
            seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        };
        combine(std::hash<std::int64_t>{}(course.id.value_or(0)));
        combine(std::hash<std::string>{}(course.title));
        return seed;
    }
};
