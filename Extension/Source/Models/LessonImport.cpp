#include "Extension/Source/Models/LessonImport.hpp"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>

#include "Extension/Source/Models/SupportedTypes.hpp"
#include "Platform/Foundation/PercentEncoding.hpp"
#include "Platform/Foundation/Text.hpp"

namespace zavro {

namespace foundation = platform::foundation;

namespace {

// The bytes of a local file; empty when it cannot be read.
foundation::Data readLocalFile(const std::string& path) {
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return {};
        foundation::Data bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        if (in.bad()) return {};
        return bytes;
    } catch (const std::exception&) {
        return {};
    }
}

// The lesson text as the service wants it: trimmed, with one empty line
// between paragraphs. Only a line feed that is a character of its own cuts
// the text: a CR LF pair is one character and stays inside its piece.
std::string paragraphText(std::string_view text) {
    const std::string trimmed = foundation::trimmingWhitespaceAndNewlines(text);
    const std::string_view whole = trimmed;
    std::string out;
    std::size_t pieceStart = 0;
    const auto takePiece = [&](std::size_t end) {
        if (end > pieceStart) {
            if (!out.empty()) out += "\n\n";
            out.append(whole.substr(pieceStart, end - pieceStart));
        }
    };
    for (const auto character : foundation::graphemeClusters(whole)) {
        if (character == "\n") {
            const auto offset = static_cast<std::size_t>(character.data() - whole.data());
            takePiece(offset);
            pieceStart = offset + 1;
        }
    }
    takePiece(whole.size());
    return out;
}

}  // namespace

LessonImport::LessonImport(ImportSource source, std::string textContent, std::string urlContent,
                           std::string fileContent, std::string language,
                           std::optional<std::string> html, std::string title,
                           std::optional<Level> level, Course course)
    : source(source),
      textContent(std::move(textContent)),
      urlContent(std::move(urlContent)),
      fileContent(std::move(fileContent)),
      language(std::move(language)),
      html(std::move(html)),
      title(std::move(title)),
      level(level),
      course(std::move(course)) {}

LessonImport LessonImport::emptyLesson() {
    return LessonImport(ImportSource::text, "", "", "", "", std::nullopt, "", std::nullopt,
                        Course{std::nullopt, quickImportsCourseTitle});
}

namespace {

std::string urlText(const std::string& urlContent) {
    if (urlContent.find("://") != std::string::npos) return urlContent;
    return "https://" + urlContent;
}

}  // namespace

std::optional<foundation::URL> LessonImport::url() const {
    return foundation::URL::parse(urlText(urlContent));
}

bool LessonImport::isYouTubeURL() const {
    const auto parsed = url();
    if (!parsed) return false;
    std::string host = parsed->host().value_or("");
    host.erase(std::remove(host.begin(), host.end(), '.'), host.end());
    return foundation::asciiLowercased(host).find("youtube") != std::string::npos;
}

bool LessonImport::isValid() const {
    if (course.title.empty()) return false;
    switch (source.value()) {
        case ImportSource::text:
            return !textContent.empty() && !title.empty();
        case ImportSource::url: {
            const auto parsed = url();
            if (!parsed) return false;
            const auto host = parsed->host();
            return host && host->find('.') != std::string::npos;
        }
        case ImportSource::file:
            return !fileContent.empty();
        case ImportSource::subtitles:
            return !subtitlesContent.empty();
    }
    return false;
}

std::string LessonImport::filename() const {
    std::string name = foundation::URL::fileURL(fileContent).lastPathComponent();
    if (auto decoded = foundation::removingPercentEncoding(name)) return std::move(*decoded);
    return name;
}

MultiPartForm::File LessonImport::file() const {
    // A text without a scheme is a path, not a relative URL: it could never
    // be read as one.
    auto location = foundation::URL::parse(fileContent);
    if (!location || !location->scheme()) location = foundation::URL::fileURL(fileContent);

    const std::string extension = foundation::asciiLowercased(location->pathExtension());
    const auto type = SupportedImportType::fromRawValue(extension);

    MultiPartForm::File file;
    file.filename = location->lastPathComponent();
    file.contentType = type ? std::string(type->mimeType()) : "text/plain";
    // Only local files are read: a lesson's file never starts a download.
    if (location->isFileURL()) file.data = readLocalFile(location->path());
    return file;
}

MultiPartParameters LessonImport::asDictionary(ImportAction /*action*/) const {
    MultiPartParameters fields;
    if (course.id) {
        fields["collection"] = *course.id;
    } else {
        fields["collection_title"] = course.title;
    }
    if (image) fields["external_image"] = *image;
    if (level) fields["level"] = level->rawValue();
    fields["save"] = "true";
    fields["status"] = "private";
    if (!tags.empty()) {
        foundation::Value::List list(tags.begin(), tags.end());
        fields["tags"] = std::move(list);
    }
    if (!title.empty()) fields["title"] = foundation::trimmingWhitespaceAndNewlines(title);
    if (description) fields["description"] = *description;
    switch (source.value()) {
        case ImportSource::text:
            fields["text"] = paragraphText(textContent);
            break;
        case ImportSource::file: {
            auto part = file();
            const char* key = part.contentType == "audio/mpeg" ? "audio" : "file";
            fields[key] = std::move(part);
            break;
        }
        case ImportSource::url:
        case ImportSource::subtitles:
            fields["url"] = urlContent;
            break;
    }
    return fields;
}

}  // namespace zavro
