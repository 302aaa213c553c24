#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unordered_set>

#include "Extension/Source/Models/LessonImport.hpp"
#include "Platform/Foundation/Value.hpp"
#include "Tests/Support/ModelPrinters.hpp"

namespace pf = platform::foundation;
using zavro::ImportAction;
using zavro::ImportSource;
using zavro::LessonImport;
using zavro::Level;
using zavro::MultiPartParameters;

namespace {

using Course = LessonImport::Course;

LessonImport lesson(ImportSource source) {
    auto result = LessonImport::emptyLesson();
    result.source = source;
    return result;
}

MultiPartParameters fields(const LessonImport& lesson) {
    return lesson.asDictionary(ImportAction::safari);
}

TEST(LessonImport, EmptyLessonAndInitializer) {
    const auto empty = LessonImport::emptyLesson();
    EXPECT_EQ(empty.source, ImportSource::text);
    EXPECT_EQ(empty.urlContent, "");
    EXPECT_EQ(empty.title, "");
    EXPECT_EQ(empty.course, (Course{std::nullopt, "Quick Imports"}));
    EXPECT_EQ(empty.courseName(), "Quick Imports");
    EXPECT_EQ(empty.courseId(), std::nullopt);
    EXPECT_FALSE(empty.level || empty.image || empty.html || empty.description);
    EXPECT_TRUE(empty.tags.empty());

    const LessonImport made(ImportSource::url, "text", "example.com/a", "", "de", "<p>", "Title",
                            Level::advanced1, Course{7, "Mine"});
    EXPECT_EQ(made.subtitlesContent, "");
    EXPECT_EQ(made.html, "<p>");
    EXPECT_EQ(made.courseId(), 7);
    EXPECT_FALSE(made.image || made.description);

    auto changed = made;
    EXPECT_EQ(changed, made);
    changed.tags = {"b", "a"};
    auto reordered = made;
    reordered.tags = {"a", "b"};
    EXPECT_NE(changed, reordered);  // tags compare as ordered lists
}

TEST(LessonImport, CoursesCompareAndHashByIdPresenceIdAndTitle) {
    const Course cases[] = {
        {std::nullopt, "Quick Imports"}, {0, "Quick Imports"}, {1, "Quick Imports"}, {1, "Other"}};
    std::unordered_set<Course> set(std::begin(cases), std::end(cases));
    EXPECT_EQ(set.size(), 4u);
    for (const auto& a : cases) {
        for (const auto& b : cases) EXPECT_EQ(a == b, &a == &b);
    }
}

TEST(LessonImport, CourseFieldsByIdOrTitle) {
    auto withoutId = lesson(ImportSource::url);
    withoutId.course = {std::nullopt, "Quick Imports"};
    auto sent = fields(withoutId);
    EXPECT_EQ(sent.at("collection_title"), pf::Value("Quick Imports"));
    EXPECT_FALSE(sent.contains("collection"));

    auto withZero = lesson(ImportSource::url);
    withZero.course = {0, "Ignored"};
    sent = fields(withZero);
    EXPECT_EQ(sent.at("collection"), pf::Value(std::int64_t{0}));
    EXPECT_FALSE(sent.contains("collection_title"));
}

TEST(LessonImport, FixedAndOptionalFields) {
    auto full = lesson(ImportSource::url);
    full.urlContent = "example.com/article";
    full.image = "https://example.com/i.png";
    full.level = Level::intermediate2;
    full.tags = {"news", "b1"};
    full.title = "  A title\n";
    full.description = "";
    full.html = "<html>";
    const auto sent = fields(full);
    EXPECT_EQ(sent, (MultiPartParameters{
                        {"collection_title", "Quick Imports"},
                        {"external_image", "https://example.com/i.png"},
                        {"level", 4},
                        {"save", "true"},
                        {"status", "private"},
                        {"tags", pf::Value::List{"news", "b1"}},
                        {"title", "A title"},
                        {"description", ""},
                        {"url", "example.com/article"},  // no scheme added
                    }));

    // Absent options send nothing; a blank title is sent empty, an empty one
    // not at all.
    auto bare = lesson(ImportSource::subtitles);
    bare.title = " \t\r\n ";
    bare.subtitlesContent = "https://example.com/en.vtt";
    EXPECT_EQ(fields(bare), (MultiPartParameters{{"collection_title", "Quick Imports"},
                                                 {"save", "true"},
                                                 {"status", "private"},
                                                 {"title", ""},
                                                 {"url", ""}}));
    bare.title = "";
    EXPECT_FALSE(fields(bare).contains("title"));
}

TEST(LessonImport, TextIsTrimmedWithOneEmptyLineBetweenParagraphs) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"one\n\n\ntwo", "one\n\ntwo"},
        {"  one\ntwo  \n", "one\n\ntwo"},
        {"one\n \ntwo", "one\n\n \n\ntwo"},  // a blank line is no empty piece
        {"\n \n\t\n  ", ""},
        {"", ""},
        {"one\r\ntwo\r\n", "one\r\ntwo"},    // CR LF is one character, not a line feed
        {"one\r\n\ntwo", "one\r\n\n\ntwo"},  // the lone line feed still cuts
        {"one\r\rtwo", "one\r\rtwo"},
        {"caf\xC3\xA9\n\n\xE2\x80\xA8", "caf\xC3\xA9"},  // a line separator is trimmed
    };
    for (const auto& c : cases) {
        auto textLesson = lesson(ImportSource::text);
        textLesson.textContent = c.text;
        const auto sent = fields(textLesson);
        EXPECT_EQ(sent.at("text"), pf::Value(c.expected)) << c.text;
        EXPECT_FALSE(sent.contains("url"));
    }
}

TEST(LessonImport, YouTubeURLsByHostWithoutDots) {
    struct Case {
        const char* urlContent;
        bool expected;
    };
    const Case cases[] = {
        {"https://www.youtube.com/watch?v=abc", true},
        {"www.YouTube.com/watch?v=abc", true},  // no scheme, mixed case
        {"m.youtube.com/watch?v=abc", true},
        {"https://youtu.be/abc", true},  // the short-link host
        {"https://YOUTU.BE/abc", true},
        {"https://example.com/youtube", false},  // only the host counts
        {"https://vimeo.com/1", false},
        {"file:///youtube.com/a", false},  // no host
        {"not a url", false},
        {"https://you tube.com", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto urlLesson = lesson(ImportSource::url);
        urlLesson.urlContent = c.urlContent;
        EXPECT_EQ(urlLesson.isYouTubeURL(), c.expected) << c.urlContent;
    }
    auto schemeless = lesson(ImportSource::url);
    schemeless.urlContent = "example.com/a";
    ASSERT_TRUE(schemeless.url());
    EXPECT_EQ(schemeless.url()->absoluteString(), "https://example.com/a");
}

TEST(LessonImport, Validity) {
    struct Case {
        const char* name;
        LessonImport lesson;
        bool expected;
    };
    auto text = lesson(ImportSource::text);
    text.textContent = "t";
    text.title = "T";
    auto untitled = text;
    untitled.title = "";
    auto blank = text;
    blank.textContent = " ";  // nothing is trimmed for the test
    auto noCourse = text;
    noCourse.course.title = "";
    auto url = lesson(ImportSource::url);
    url.urlContent = "example.com";
    auto dotless = lesson(ImportSource::url);
    dotless.urlContent = "https://localhost/a";
    auto unparsable = lesson(ImportSource::url);
    unparsable.urlContent = "a b.com";
    auto file = lesson(ImportSource::file);
    file.fileContent = "/tmp/a.txt";
    auto subtitles = lesson(ImportSource::subtitles);
    subtitles.subtitlesContent = "x";
    const Case cases[] = {
        {"text", text, true},
        {"untitled text", untitled, false},
        {"blank text", blank, true},
        {"text without course", noCourse, false},
        {"url", url, true},
        {"dotless host", dotless, false},
        {"unparsable url", unparsable, false},
        {"empty url", lesson(ImportSource::url), false},
        {"file", file, true},
        {"empty file", lesson(ImportSource::file), false},
        {"subtitles", subtitles, true},
        {"empty subtitles", lesson(ImportSource::subtitles), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.lesson.isValid(), c.expected) << c.name;
}

class LessonImportFile : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / "lesson files";
        std::filesystem::create_directories(folder_);
    }

    std::string write(const std::string& name, const std::string& contents) const {
        const auto path = folder_ / name;
        std::ofstream(path, std::ios::binary) << contents;
        return path.string();
    }

    static LessonImport fileLesson(std::string fileContent) {
        auto result = lesson(ImportSource::file);
        result.fileContent = std::move(fileContent);
        return result;
    }

    std::filesystem::path folder_;
};

TEST_F(LessonImportFile, SentUnderAudioOrFileByMediaType) {
    struct Case {
        const char* name;
        const char* key;
        const char* contentType;
    };
    const Case cases[] = {
        {"Song.M4A", "audio", "audio/mpeg"},  // capitals
        {"talk.mp3", "audio", "audio/mpeg"},
        {"notes.md", "file", "text/plain"},
        {"book.epub", "file", "application/epub+zip"},
        {"picture.jpeg", "file", "text/plain"},  // unknown extension
        {"README", "file", "text/plain"},        // none
    };
    for (const auto& c : cases) {
        const std::string path = write(c.name, std::string("contents of ") + c.name);
        const auto sent = fields(fileLesson(path));
        ASSERT_TRUE(sent.contains(c.key)) << c.name;
        EXPECT_FALSE(sent.contains(std::string(c.key) == "audio" ? "file" : "audio"));
        const auto* part = sent.at(c.key).getIf<pf::FilePart>();
        ASSERT_NE(part, nullptr) << c.name;
        EXPECT_EQ(part->filename, c.name);
        EXPECT_EQ(part->contentType, c.contentType) << c.name;
        EXPECT_EQ(pf::stringFromData(part->data), std::string("contents of ") + c.name);
        EXPECT_FALSE(sent.contains("text") || sent.contains("url"));
    }
}

TEST_F(LessonImportFile, ReadFromAFileURLOrAPath) {
    const std::string path = write("my notes.txt", "hello");
    const std::string url = pf::URL::fileURL(path).absoluteString();
    ASSERT_NE(url.find("my%20notes.txt"), std::string::npos);
    for (const std::string& content : {path, url}) {
        const auto file = fileLesson(content).file();
        EXPECT_EQ(file.filename, "my notes.txt") << content;
        EXPECT_EQ(file.contentType, "text/plain");
        EXPECT_EQ(pf::stringFromData(file.data), "hello") << content;
    }
    // A path without blanks is a valid relative URL reference; it is still a
    // path.
    const std::string plain = write("plain.txt", "plain");
    EXPECT_EQ(pf::stringFromData(fileLesson(plain).file().data), "plain");
}

TEST_F(LessonImportFile, AFileThatCannotBeReadIsSentEmpty) {
    for (const std::string& content : {(folder_ / "missing.pdf").string(), folder_.string() + "/",
                                       std::string("https://example.com/remote.pdf")}) {
        const auto file = fileLesson(content).file();
        EXPECT_TRUE(file.data.empty()) << content;
    }
    const auto remote = fileLesson("https://example.com/remote.pdf").file();
    EXPECT_EQ(remote.filename, "remote.pdf");
    EXPECT_EQ(remote.contentType, "application/pdf");
}

TEST_F(LessonImportFile, FilenameIsTheLastComponentPercentDecoded) {
    EXPECT_EQ(fileLesson("/tmp/dir/notes.txt").filename(), "notes.txt");
    EXPECT_EQ(fileLesson("file:///tmp/my%20notes.txt").filename(), "my notes.txt");
    EXPECT_EQ(fileLesson("/tmp/100%.txt").filename(), "100%.txt");  // does not decode
}

}  // namespace
