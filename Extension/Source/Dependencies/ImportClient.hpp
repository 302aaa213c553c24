#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>

#include "Extension/Source/Models/ImportAction.hpp"
#include "Extension/Source/Models/ImportedLesson.hpp"
#include "Extension/Source/Models/LessonImport.hpp"

namespace zavro {

// The lesson import: creates a lesson in the user's library on the service.
struct ImportClient {
    // The lesson, its origin and a number that no caller gives; the new
    // lesson, or a thrown LessonImportError, request-layer, transfer or
    // caption error. Only the lesson shapes the request.
    std::function<asio::awaitable<ImportedLesson>(LessonImport lesson, ImportAction origin,
                                                  std::optional<std::int64_t> number)>
        importLesson;

    // The lesson's form fields, with a YouTube video's captions as the
    // caption file or the page's WebVTT file for a subtitles lesson, sent as
    // a multipart POST to the service's import call with the user's token.
    // Previews and tests use it too.
    static ImportClient liveValue();
};

// The dependency key `importClient`.
struct ImportClientKey {
    using Value = ImportClient;
    static ImportClient liveValue() { return ImportClient::liveValue(); }
};

}  // namespace zavro
