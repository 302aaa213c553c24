#include "Extension/Source/Dependencies/ImportClient.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Extension/Source/Dependencies/YouTubeCaptions.hpp"
#include "Extension/Source/Models/LessonImportError.hpp"
#include "Extension/Source/Networking/Endpoint.hpp"
#include "Extension/Source/Networking/MultiPartForm.hpp"
#include "Extension/Source/Networking/RequestAuthorizer.hpp"
#include "Extension/Source/Networking/URLRequestExecution.hpp"
#include "Platform/Concurrency/BackgroundPool.hpp"
#include "Platform/Concurrency/URLTransfer.hpp"
#include "Platform/Foundation/StringEncoding.hpp"
#include "Platform/Foundation/URL.hpp"

namespace zavro {

namespace pf = platform::foundation;
using platform::concurrency::awaitData;
using platform::concurrency::runBlocking;

namespace {

// The text of a subtitle file on the web, in UTF-8; none when it cannot be
// read. An error page is not the file, so an answer other than 2xx is none
// too. A byte-order mark says how to read it, else bytes that are UTF-8 are
// read so, else the character set the answer names.
std::optional<std::string> webText(const pf::URL& url) {
    try {
        pf::URLSession session(pf::URLSessionConfiguration::ephemeral());
        const auto [body, response] = session.data(url.absoluteString());
        if (!isSuccess(response)) return std::nullopt;
        return pf::decodedText(body, response.textEncodingName());
    } catch (const pf::Error&) {
        return std::nullopt;
    }
}

// Whether a subtitle file's text holds nothing: no byte, or only spaces, tabs,
// line feeds and carriage returns (a byte-order mark is gone once decoded).
// Any other byte is content, whose format is the service's to judge.
bool holdsNothing(std::string_view text) {
    return text.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

// The WebVTT file the page reported for a subtitles lesson. Only a web URL is
// read: the text comes from the page, and a page must not make the extension
// read a local file or speak another protocol. A subtitles lesson goes out
// only with a file that holds something: without a track (none of the page's
// matched the user's languages), with a text that is no web URL, or with a
// file that cannot be read or holds nothing, the import fails as missing
// captions do, for the lesson would be empty and look imported.
MultiPartForm::File subtitleFile(const std::string& subtitlesContent) {
    const auto url = pf::URL::parse(subtitlesContent);
    if (!url || !url->hasWebScheme()) throw LessonImportError::unreadableSubtitles();
    const auto text = webText(*url);
    if (!text || holdsNothing(*text)) throw LessonImportError::unreadableSubtitles();
    return MultiPartForm::File{"subs.vtt", "text/vtt", pf::dataFromString(*text)};
}

// The import form's fields; fetches the captions of a YouTube lesson and
// reads a subtitles lesson's file. Blocking.
MultiPartParameters importFields(const LessonImport& lesson, ImportAction origin) {
    // The subtitle file first: a lesson without one fails before the video
    // site is asked for captions that the file would replace.
    std::optional<MultiPartForm::File> subtitles;
    if (lesson.source == ImportSource::subtitles) subtitles = subtitleFile(lesson.subtitlesContent);

    MultiPartParameters fields = lesson.asDictionary(origin);
    if (lesson.isYouTubeURL()) {
        // The caption downloads get an ephemeral session of this import's own.
        const YouTubeVideoData video = getYouTubeData(lesson.urlContent, lesson.language);
        fields["file"] = video.captionFile();
        fields["external_image"] = video.image;
        fields["title"] = lesson.title.empty() ? video.title : lesson.title;
    }
    if (subtitles) fields["file"] = std::move(*subtitles);
    return fields;
}

HTTPRequest withForm(HTTPRequest request, MultiPartParameters fields) {
    request.body = std::make_shared<const MultiPartForm>(
        std::move(fields), MultiPartForm::makeBoundary(), pf::StringEncoding::utf8);
    return request;
}

// Sends the import. The answer is the lesson when it reads as one, whatever
// its status.
asio::awaitable<ImportedLesson> sendImport(HTTPRequest request, LessonImport lesson) {
    const auto urlRequest = makeURLRequest(request);
    const auto [body, response] = co_await awaitData(pf::URLSession::shared(), urlRequest);
    if (auto imported = ImportedLesson::decode(body)) co_return std::move(*imported);
    throw LessonImportError::failedAnswer(body, &response, lesson);
}

asio::awaitable<ImportedLesson> liveImportLesson(LessonImport lesson, ImportAction origin,
                                                 std::optional<std::int64_t> /*number*/) {
    // The path first: a language that cannot be one path segment fails the
    // import before anything is sent, the caption requests included.
    HTTPRequest path = ImportLesson(lesson.language).httpRequest();
    const auto gather = [lesson, origin] { return importFields(lesson, origin); };
    MultiPartParameters fields = co_await runBlocking(gather);

    // After the captions: the session is read only now (a hop to the main
    // thread), so the token sent is that of the user signed in now.
    const HTTPRequest request = withForm(std::move(path), std::move(fields)).authorized();
    ImportedLesson imported = co_await sendImport(request, lesson);
    co_return imported;
}

}  // namespace

ImportClient ImportClient::liveValue() {
    return ImportClient{&liveImportLesson};
}

}  // namespace zavro
