// The areas enable imports, chat, milestones, challenges, audio, feed topics,
// tool tips, method, widget and lesson editor, beyond what the golden fixture
// proves: the tool tips' alias into the shared enable-imports area, the tool
// tips' pieces inside the texts that hold them, keys that are never read and
// the paths that reach these areas. Tests that count creations rely on running
// in a process of their own, as CTest runs every test.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Extension/Source/Localization/ZVL.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Tests/Support/TemporaryBundle.hpp"

using platform::foundation::ScopedMainBundle;
using zavro::ZVL;
using zavro::test::stringsEntry;
using zavro::test::TemporaryBundle;

namespace {

constexpr const char* enableTheImportExtension =
    "Enable the Zavro Share Extension to import any page from Safari or your favorite apps.";

std::string answer(const zavro::CatalogClass& cls, std::string_view entry) {
    const auto* info = cls.entry(entry);
    if (info == nullptr) throw std::runtime_error("no entry " + std::string(entry));
    return info->answer(*cls.makeObject());
}

}  // namespace

TEST(EnableImportsToEditorAreas, TheToolTipsImportLessonCreatesTheSharedEnableImportsObjectOnce) {
    const auto& cls = zavro::ZVLEnableImports::catalogClass();
    ASSERT_EQ(cls.lifecycle().objectInits, 0u)
        << "this test counts creations and needs a process of its own";
    TemporaryBundle empty;
    const ScopedMainBundle scope(empty.path());

    const zavro::ZVLToolTips tips;
    EXPECT_EQ(tips.import_lesson(), enableTheImportExtension);
    EXPECT_EQ(cls.lifecycle().objectInits, 1u);

    // The root now holds that object: neither the property nor further calls
    // create another, and none is released.
    EXPECT_EQ(ZVL::enable_imports().enable_the_import_extension(), enableTheImportExtension);
    tips.import_lesson();
    ZVL::localizedString("tooltips.import_lesson");
    EXPECT_EQ(cls.lifecycle().objectInits, 1u);
    EXPECT_EQ(cls.lifecycle().deallocs, 0u);
}

TEST(EnableImportsToEditorAreas, OneTableTextOfTheEnableImportsKeyServesBothEntries) {
    TemporaryBundle bundle;
    bundle.writeStrings("en", stringsEntry("enable_imports.enable_the_import_extension",
                                           "Aktiviere die Erweiterung.") +
                                  stringsEntry("tooltips.import_lesson", "not this one"));
    const ScopedMainBundle scope(bundle.path());
    EXPECT_EQ(zavro::ZVLToolTips().import_lesson(), "Aktiviere die Erweiterung.");
    EXPECT_EQ(zavro::ZVLEnableImports().enable_the_import_extension(),
              "Aktiviere die Erweiterung.");
    EXPECT_EQ(ZVL::localizedString("tooltips.import_lesson"), "Aktiviere die Erweiterung.");
}

// A piece is translated on its own; with the English defaults each stands
// letter for letter in the text that its key names, but one: "yellow" is not a
// word of the first Zavro's text.
TEST(EnableImportsToEditorAreas, EveryToolTipPieceStandsInItsHoldersDefaultButYellow) {
    TemporaryBundle empty;
    const ScopedMainBundle scope(empty.path());
    const auto& tips = zavro::ZVLToolTips::catalogClass();
    struct Piece {
        const char* piece;
        const char* holder;
        bool standsInHolder;
    };
    const std::vector<Piece> pieces = {
        {"substring_yellow", "first_zavro", false},
        {"substring_reading_and_listening", "choose_first_lesson", true},
        {"substring_you", "you_decide", true},
        {"substring_save_and_study", "tap_meaning", true},
        {"substring_save", "save_all_words", true},
        {"substring_review", "save_all_words", true},
        {"substring_read_and_save_read_and_save", "read_and_save", true},
        {"substring_read_and_save_review", "read_and_save", true},
        {"substring_read_and_save_swipe_to_continue", "read_and_save", true},
        {"substring_blue_words_turn_white", "blue_words_turn_white", true},
        {"substring_check_a_dictionary", "check_dictionary", true},
        {"substring_tap_again", "gray_shading", true},
        {"substring_phrases", "gray_shading", true},
        {"substring_add_zavro", "create_phrase", true},
    };
    std::size_t pieceEntries = 0;
    for (const auto& info : tips.entries())
        pieceEntries += info.name.starts_with("substring_") ? 1 : 0;
    EXPECT_EQ(pieceEntries, pieces.size());

    for (const auto& p : pieces) {
        const auto piece = answer(tips, p.piece);
        const auto holder = answer(tips, p.holder);
        ASSERT_FALSE(piece.empty()) << p.piece;
        EXPECT_EQ(holder.find(piece) != std::string::npos, p.standsInHolder)
            << p.piece << " \"" << piece << "\" in " << p.holder << " \"" << holder << '"';
        // The piece's key names its holder's key.
        const auto holderKey = std::string(tips.entry(p.holder)->text->key) + ".";
        EXPECT_TRUE(tips.entry(p.piece)->text->key.starts_with(holderKey)) << p.piece;
    }
}

// Entries follow their own keys only: a table holding texts under the keys that
// their names or their area's prefix would suggest leaves them on their
// defaults.
TEST(EnableImportsToEditorAreas, KeysThatMerelyLookLikeAnEntrysKeyAreNeverRead) {
    struct Case {
        const zavro::CatalogClass& cls;
        const char* entry;
        const char* decoyKey;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {zavro::ZVLChat::catalogClass(), "will_be_taken_to_library",
         "chat.will_be_taken_to_library",
         "After that, you’ll be taken to the **Library**. Once you’re there, choose a lesson "
         "that looks interesting and get started learning."},
        {zavro::ZVLChat::catalogClass(), "read_and_tap", "chat.read_and_tap",
         "Read and tap words you don't know:"},
        {zavro::ZVLChallenges::catalogClass(), "challenge_started", "challenges.started",
         "STARTED: %1$@"},
        {zavro::ZVLChallenges::catalogClass(), "challenge_starts", "challenges.challenge_starts",
         "STARTS: %1$@"},
        {zavro::ZVLChallenges::catalogClass(), "challenge_share", "challenges.share",
         "You joined the %1$@!\nTell your friends! Get them to join the challenge!"},
        {zavro::ZVLChallenges::catalogClass(), "challenge_join_share", "challenges.join_share",
         "I just signed up for the %1$@ on Zavro! "},
        {zavro::ZVLToolTips::catalogClass(), "import_lesson", "tooltips.import_lesson",
         enableTheImportExtension},
        {zavro::ZVLToolTips::catalogClass(), "substring_you", "tooltips.you_decide.substring.you",
         "You"},
        {zavro::ZVLFeedTopics::catalogClass(), "song", "feed_topics.songs", "Songs"},
    };
    std::string table;
    for (const auto& c : cases) table += stringsEntry(c.decoyKey, "decoy");
    TemporaryBundle bundle;
    bundle.writeStrings("en", table);
    const ScopedMainBundle scope(bundle.path());
    for (const auto& c : cases)
        EXPECT_EQ(answer(c.cls, c.entry), c.expected) << c.cls.name() << "." << c.entry;
}

TEST(EnableImportsToEditorAreas, PathsReachTheseAreasByPropertyAndEntryNameNeverByKey) {
    TemporaryBundle empty;
    const ScopedMainBundle scope(empty.path());
    struct Case {
        const char* path;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"enable_imports.enable_imports", "Enable Imports"},
        {"chat.read_and_tap", "Read and tap words you don't know:"},
        {"chat.read_and_chat", std::nullopt},  // the key's last part, not an entry
        {"milestones.milestones", "Milestones"},
        {"challenges.challenge_started", "STARTED: %1$@"},
        {"challenge.started", std::nullopt},  // the key; the root has no "challenge"
        {"audio.playback_rate", "Playback Rate"},
        {"feedTopics.please_choose_at_least",
         "Please choose at least %1$@ topics.\n\nYou can update these later at any time."},
        {"feed_topics.song", std::nullopt},  // the key prefix, not the property
        {"tooltips.import_lesson", enableTheImportExtension},
        {"tooltips.substring_you", "You"},
        {"method.how_coins_change_title", "How to earn coins"},
        {"widget.tap_and_hold",
         "Tap and hold the widget to set a specific language or force dark mode."},
        {"lessonEditor.start_plus_3", "Start +3"},
        {"lesson_editor.start_plus_3", std::nullopt},
        {"lessonEditor.start_plus_3.more", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ZVL::localizedString(c.path), c.expected) << c.path;

    const auto& root = ZVL::classObject();
    for (const auto* property : {"chat", "enable_imports", "milestones", "challenges", "audio",
                                 "feedTopics", "tooltips", "method", "widget", "lessonEditor"}) {
        EXPECT_TRUE(root.declares(property)) << property;
    }
}
