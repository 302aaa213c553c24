// The areas periods, texts, help, settings, lesson and review beyond what the
// golden fixture proves: their tricky literals byte for byte, and the root's
// lookup by path across their irregular keys and keyword entries.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Extension/Source/Localization/ZVL.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Tests/Support/TemporaryBundle.hpp"

using platform::foundation::ScopedMainBundle;
using zavro::ZVL;
using zavro::test::stringsEntry;
using zavro::test::TemporaryBundle;

namespace {

const zavro::EntryText& textOf(const char* className, const char* name) {
    const auto* cls = zavro::catalogClassNamed(className);
    if (cls == nullptr) throw std::runtime_error(std::string("no catalog class ") + className);
    const auto* info = cls->entry(name);
    if (info == nullptr) throw std::runtime_error(std::string("no entry ") + className + "." + name);
    return *info->text;
}

std::string bytes(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 0xF];
        hex += ' ';
    }
    return hex;
}

}  // namespace

// Each expected text is spelled out in bytes where an escape could hide a
// slip: \x0a is the one line break, \x22 a plain double quote, \x5c a
// backslash, \xc3\xa8 the letter è. Line breaks, blanks after them, double
// spaces and quote marks all have to survive exactly.
TEST(PeriodsToLessonAreas, TrickyLiteralsMatchByteForByte) {
    TemporaryBundle empty;
    const ScopedMainBundle scope(empty.path());
    struct Case {
        const char* className;
        const char* name;
        bool comment;  // the comment rather than the English default
        std::string expected;
    };
    const std::vector<Case> cases = {
        // A line break with a blank after it, before "Swipe".
        {"ZVLTexts", "swipe_to_finish_lesson", false, "All done Zavroing?\x0a Swipe again to complete."},
        // A backslash and an "n", no line break; two double spaces.
        {"ZVLTexts", "swipe_to_finish_lesson", true,
         "Tool tip to let users know they should finish the lesson.  Should have a newline (`\x5cn`)  between "
         "the sentences."},
        // Two line breaks, an empty line between the paragraphs.
        {"ZVLTexts", "tap_review_to_get_started", false,
         "All Zavros you create are immediately 'Due for Review' in our SRS - Spaced Repetition System.\x0a\x0a"
         "Tap 'Review' to get started."},
        // One line break and no blank.
        {"ZVLTexts", "learn_more_languages", false,
         "Want to study more languages?\x0aGet the Zavro multi-language app!"},
        // Double spaces after a full stop.
        {"ZVLTexts", "learning_matches_dictionary", false,
         "Your learning language matches your dictionary language (%1$@).  Open settings and choose a new "
         "dictionary language?"},
        {"ZVLTexts", "special_characters", false,
         "To type special characters, tap and hold the base letter on the keyboard.  For example, to type "
         "'\xc3\xa8', tap and hold 'e'."},
        {"ZVLTexts", "special_characters", true,
         "To type special characters, tap and hold the base letter on the keyboard.  For example, to type "
         "'\xc3\xa8', tap and hold 'e'."},
        {"ZVLTexts", "add_to_playlist", true,
         "This text explains how to add lessons to your playlist.  YYYYY and XXXXX will be replaced with an image."},
        {"ZVLTexts", "open_getting_started", true,
         "Help message for users who have no lessons in their current language.  '%1$@' will be replaced with "
         "the language name.  'XXXXX' will be replaced with a 'Library' icon."},
        // A plain percent sign next to bold marks.
        {"ZVLTexts", "for_every_friend", false,
         "For every friend who signs up for Zavro, you both get **100 free Zavros**. If they upgrade to Zavro "
         "Premium, you earn **20% of what they pay**."},
        // Plain double quotes in the text and in the comment.
        {"ZVLLesson", "not_interest_feedback_message", false,
         "Your \x22Not interested\x22 and \x22" "Don't recommend\x22 feedback is used for your Library "
         "recommendations."},
        {"ZVLLesson", "library_not_interested_deleted", false,
         "Library \x22Not interested\x22 feedback successfully deleted"},
        {"ZVLLesson", "library_not_interested_deleted", true,
         "As in 'Library \x22Not interested\x22 feedback successfully deleted'"},
        // A line break in the text, none in the comment; the "*" is a letter.
        {"ZVLLesson", "ja_word_split_message", false,
         "We recommend optimizing splits using AI.\x0a*Lesson will lock for a few minutes."},
        {"ZVLLesson", "ja_word_split_message", true,
         "As in 'We recommend optimizing splits using AI.*Lesson will lock for a few minutes.'"},
        // Keys with capitals and parentheses.
        {"ZVLLesson", "reading_words_count", false, "%1$@ Words"},
        {"ZVLSettings", "line_spacing_description", false, "%1$@x Font Size"},
    };
    for (const auto& c : cases) {
        const auto where = std::string(c.className) + "." + c.name + (c.comment ? " (comment)" : "");
        const auto& text = textOf(c.className, c.name);
        const std::string actual(c.comment ? text.comment : text.englishDefault);
        EXPECT_EQ(bytes(actual), bytes(c.expected)) << where;
        if (!c.comment) {
            // What the entry answers, directly and by name, is the same bytes.
            const auto object = zavro::catalogClassNamed(c.className)->makeObject();
            EXPECT_EQ(object->objectClass().entry(c.name)->answer(*object), c.expected) << where;
            EXPECT_EQ(std::get<std::string>(object->valueForKey(c.name)), c.expected) << where;
        }
    }
}

// A table text is answered as it stands: its line break and the blank after
// it are not trimmed away, and its quotes come back unescaped.
TEST(PeriodsToLessonAreas, TableTextsWithLineBreaksAndQuotesComeBackAsTheyStand) {
    TemporaryBundle bundle;
    bundle.writeStrings("en", stringsEntry("texts.swipe_to_finish_lesson", "Fertig?\n Nochmal wischen. ") +
                                  stringsEntry("lesson.library_not_interested_deleted", "\"Kein Interesse\" gelöscht"));
    const ScopedMainBundle scope(bundle.path());
    EXPECT_EQ(ZVL::texts().swipe_to_finish_lesson(), "Fertig?\n Nochmal wischen. ");
    EXPECT_EQ(ZVL::lesson().library_not_interested_deleted(), "\"Kein Interesse\" gelöscht");
}

// A path names a root property and an entry's runtime name; an entry's key,
// even one that looks like a path, never finds a text.
TEST(PeriodsToLessonAreas, PathsNameEntriesNeverKeys) {
    TemporaryBundle bundle;
    bundle.writeStrings("en", stringsEntry("lesson.extras.video", "Vidéo") +
                                  stringsEntry("texts.type_special_characters", "Sonderzeichen") +
                                  stringsEntry("help.library", "not this one") +
                                  stringsEntry("settings.romaji", "not this one either"));
    const ScopedMainBundle scope(bundle.path());
    struct Case {
        const char* path;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"lesson.video", "Vidéo"},
        {"lesson.extras.video", std::nullopt},  // no entry named "extras"
        {"lesson.extras", std::nullopt},
        {"texts.special_characters", "Sonderzeichen"},
        {"texts.type_special_characters", std::nullopt},
        {"texts.showing_local", "Showing local results."},
        {"texts.showing_local_search_results", std::nullopt},
        {"lesson.report", "Report"},  // key "zavro.report"
        {"zavro.report", std::nullopt},
        {"lesson.reading_words_count", "%1$@ Words"},
        {"lesson.WORDS(1)_words", std::nullopt},
        {"help.library", "Library"},  // looks up "help.library_how_to_find" only
        {"help.library_how_to_find", std::nullopt},
        {"settings.romaji", "Romaji"},  // looks up "settings.asian.romaji" only
        {"settings.settings", "Settings"},
        {"settings.dictionary_language", "Dictionary Language"},
        {"settings.dictionary_locale", std::nullopt},
        {"periods.last_7_days", "Last 7 days"},
        {"review.yes", "Yes!"},
        // Keyword entries answer by their own names only.
        {"texts.new", ZVL::texts().new_()},
        {"texts.new_", std::nullopt},
        {"lesson.private", ZVL::lesson().private_()},
        {"lesson.private_", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ZVL::localizedString(c.path), c.expected) << c.path;
}
