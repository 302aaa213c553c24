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

// The answers of the service are tested through the import client; an answer
// that is no HTTP answer cannot come from it.
TEST(LessonImportError, TextOfAFailedAnswerThatIsNoHTTPAnswer) {
    const auto article = lessonAt("https://example.com/article");
    const struct {
        std::string body;
        const char* expected;
    } cases[] = {
        {"plain failure", "plain failure"},
        {"<html>Bad Gateway</html>", "<html>Bad Gateway</html>"},
        {"", ""},
        {"\xFF\xFE\x41", "Unknown error"},
        {R"(["m"])", "m"},
        {"[]", ""},
    };
    for (const auto& c : cases) {
        const auto error = LessonImportError::failedAnswer(pf::dataFromString(c.body), nullptr, article);
        EXPECT_EQ(error.errorDescription(), std::optional<std::string>(c.expected)) << c.body;
        EXPECT_EQ(error.localizedDescription(), c.expected) << c.body;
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
