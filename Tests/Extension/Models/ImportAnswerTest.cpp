#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>

#include "Extension/Source/Models/ImportedLesson.hpp"
#include "Extension/Source/Models/LessonImportError.hpp"
#include "Platform/Foundation/JSON.hpp"
#include "Platform/Foundation/URLSession.hpp"

namespace pf = platform::foundation;
using zavro::ImportedLesson;
using zavro::ImportSource;
using zavro::LessonImport;
using zavro::LessonImportError;

namespace {

TEST(ImportedLesson, DecodesOnlyTheCompleteAnswer) {
    const auto lesson = ImportedLesson::decode(pf::dataFromString(
        R"({"contentId": 4242, "lessonURL": "https://www.zavro.com/lesson/4242/", "url": "u", "extra": [1]})"));
    ASSERT_TRUE(lesson);
    EXPECT_EQ(*lesson, (ImportedLesson{4242, "https://www.zavro.com/lesson/4242/", "u"}));

    const char* rejected[] = {
        R"({"contentId": 1, "lessonURL": "l"})",                // no "url"
        R"({"contentId": "1", "lessonURL": "l", "url": "u"})",  // id as a string
        R"({"contentId": 1.5, "lessonURL": "l", "url": "u"})",
        R"({"contentId": 9223372036854775808, "lessonURL": "l", "url": "u"})",
        R"({"contentId": 1, "lessonURL": null, "url": "u"})",
        R"({"ContentId": 1, "lessonURL": "l", "url": "u"})",  // keys are exact
        R"([{"contentId": 1, "lessonURL": "l", "url": "u"}])",
        "<html>502</html>",
        "",
    };
    for (const char* body : rejected) {
        EXPECT_EQ(ImportedLesson::decode(pf::dataFromString(body)), std::nullopt) << body;
    }
    EXPECT_EQ(ImportedLesson::decode(
                  pf::dataFromString(
                      R"({"contentId": -9223372036854775808, "lessonURL": "", "url": ""})"))
                  ->contentId,
              INT64_MIN);
}

TEST(ImportedLesson, EncodesItsThreeKeysInOrder) {
    const ImportedLesson lesson{7, "https://l/", "https://u/"};
    EXPECT_EQ(pf::stringFromData(lesson.encode()),
              R"({"contentId":7,"lessonURL":"https://l/","url":"https://u/"})");
    EXPECT_EQ(ImportedLesson::decode(lesson.encode()), lesson);
}

LessonImport lessonAt(const char* url) {
    auto lesson = LessonImport::emptyLesson();
    lesson.source = ImportSource::url;
    lesson.urlContent = url;
    return lesson;
}

TEST(LessonImportError, TextOfAFailedAnswer) {
    const pf::HTTPURLResponse badGateway("https://www.zavro.com/api/v3/import/", 502, {});
    const pf::HTTPURLResponse ok("https://www.zavro.com/api/v3/import/", 200, {});
    const auto youTube = lessonAt("https://www.youtube.com/watch?v=abc");
    const auto article = lessonAt("https://example.com/article");
    struct Case {
        const char* name;
        std::string body;
        const pf::HTTPURLResponse* response;
        const LessonImport* lesson;
        const char* expected;
    };
    const Case cases[] = {
        {"array of two", R"(["First", "Second"])", &badGateway, &article, "First\nSecond"},
        {"object, one string", R"({"url": ["Enter a valid URL."]})", &badGateway, &article,
         "url - Enter a valid URL."},
        {"object, two strings", R"({"url": ["One", "Two"]})", &badGateway, &article,
         "url - One\nTwo"},
        {"object, two keys", R"({"title": ["T"], "url": ["U"]})", &badGateway, &article,
         "title - T\nurl - U"},
        {"YouTube unavailable", R"(["Importing failed - Unavailable", "more"])", &badGateway,
         &youTube, "Captions not available for this video"},
        {"unavailable elsewhere", R"(["Importing failed - Unavailable", "more"])", &badGateway,
         &article, "Importing failed - Unavailable\nmore"},
        {"unavailable not first", R"(["x", "Importing failed - Unavailable"])", &badGateway,
         &youTube, "x\nImporting failed - Unavailable"},
        {"unavailable in an object", R"({"error": ["Importing failed - Unavailable"]})",
         &badGateway, &youTube, "error - Importing failed - Unavailable"},
        {"object of single strings", R"({"url": "Enter a valid URL."})", &badGateway, &article,
         "Server responded with code 502"},
        {"array of numbers", "[1, 2]", &badGateway, &article, "Server responded with code 502"},
        {"mixed array", R"(["a", 1])", &badGateway, &article, "Server responded with code 502"},
        {"HTML page", "<html><body>Bad Gateway</body></html>", &badGateway, &article,
         "Server responded with code 502"},
        {"empty body", "", &badGateway, &article, "Server responded with code 502"},
        {"answer missing url", R"({"contentId": 1, "lessonURL": "l"})", &ok, &article,
         "Server responded with code 200"},
        // Messages without text tell the user nothing: the status instead.
        {"empty array", "[]", &badGateway, &youTube, "Server responded with code 502"},
        {"empty object", "{}", &badGateway, &article, "Server responded with code 502"},
        {"object of empty arrays", R"({"a": []})", &badGateway, &article,
         "Server responded with code 502"},
        {"blank texts", R"(["", " \n"])", &badGateway, &article, "Server responded with code 502"},
        {"one text among blanks", R"({"a": [], "b": ["B"]})", &badGateway, &article, "a - \nb - B"},
        {"not HTTP, text", "plain failure", nullptr, &article, "plain failure"},
        {"not HTTP, empty", "", nullptr, &article, "Unknown error"},
        {"not HTTP, empty messages", "[]", nullptr, &article, "Unknown error"},
        {"not HTTP, not UTF-8", "\xFF\xFE\x41", nullptr, &article, "Unknown error"},
        {"not HTTP, messages", R"(["m"])", nullptr, &article, "m"},
    };
    for (const auto& c : cases) {
        const auto error =
            LessonImportError::failedAnswer(pf::dataFromString(c.body), c.response, *c.lesson);
        EXPECT_EQ(error.errorDescription(), std::optional<std::string>(c.expected)) << c.name;
        EXPECT_EQ(error.localizedDescription(), c.expected) << c.name;
    }
}

TEST(LessonImportError, EqualByTextAndDescribedByIt) {
    EXPECT_EQ(LessonImportError::noYouTubeCaptions().errorDescription(),
              "Captions not available for this video");
    EXPECT_EQ(LessonImportError::custom("Captions not available for this video"),
              LessonImportError::noYouTubeCaptions());
    EXPECT_NE(LessonImportError::custom("Captions not available for this video."),
              LessonImportError::noYouTubeCaptions());
    const LessonImportError withoutText(std::nullopt);
    const LessonImportError alsoWithoutText(std::nullopt);
    EXPECT_EQ(withoutText, alsoWithoutText);
    EXPECT_NE(withoutText, LessonImportError::custom(""));

    const std::unordered_set<LessonImportError> set = {LessonImportError::custom("a"),
                                                       LessonImportError::custom("a"), withoutText};
    EXPECT_EQ(set.size(), 2u);

    // Thrown, it describes itself by its text; without one, generically.
    try {
        throw LessonImportError::custom("Server returned invalid lesson URL");
    } catch (const pf::Error& error) {
        EXPECT_EQ(error.localizedDescription(), "Server returned invalid lesson URL");
        EXPECT_STREQ(error.what(), "Server returned invalid lesson URL");
    }
    EXPECT_FALSE(withoutText.localizedDescription().empty());
}

}  // namespace
