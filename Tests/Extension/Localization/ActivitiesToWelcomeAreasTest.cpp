// The areas activities, quick start, timeline events, lesson complete, upgrade
// and welcome, beyond what the golden fixture proves: piece entries inside the
// texts that hold them, the texts written from a description, irregular keys
// that only their exact spelling serves, paths that name methods rather than
// keys, and the trickiest literals checked byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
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

const zavro::EntryText& entryText(const char* className, const char* name) {
    const auto* cls = zavro::catalogClassNamed(className);
    if (cls == nullptr) throw std::runtime_error(std::string("no catalog class ") + className);
    const auto* info = cls->entry(name);
    if (info == nullptr) throw std::runtime_error(std::string("no entry ") + className + "." + name);
    return *info->text;
}

// The spans between pairs of "**" marks, in order; an unpaired mark ends the
// list.
std::vector<std::string> boldSpans(const std::string& text) {
    std::vector<std::string> spans;
    for (auto open = text.find("**"); open != std::string::npos; open = text.find("**", open)) {
        const auto close = text.find("**", open + 2);
        if (close == std::string::npos) break;
        spans.push_back(text.substr(open + 2, close - open - 2));
        open = close + 2;
    }
    return spans;
}

// Whether `amount` is a number, a blank and then `noun`.
bool isAmountOf(const std::string& amount, const std::string& noun) {
    const auto blank = amount.find(' ');
    return blank > 0 && blank != std::string::npos &&
           amount.find_first_not_of("0123456789") == blank && amount.substr(blank + 1) == noun;
}

}  // namespace

TEST(CatalogActivitiesToWelcome, EveryPieceStandsInsideTheDefaultOfTheEntryThatHoldsIt) {
    struct Piece {
        const char* className;
        const char* piece;
        const char* holder;
    };
    const std::vector<Piece> pieces = {
        {"ZVLUpgrade", "substring_free", "try_it_free"},
        {"ZVLUpgrade", "month_match_12_month", "subscribe_to_6_or_12"},
        {"ZVLUpgrade", "substring_unlimited", "continue_unlimited"},
        {"ZVLUpgrade", "substring_lessons", "continue_imports"},
        {"ZVLUpgrade", "substring_zavros", "continue_unlimited"},
        {"ZVLUpgrade", "substring_upgrade", "continue_unlimited"},
        {"ZVLUpgrade", "reach_your_goals_zavro_premium", "reach_your_goals"},
        {"ZVLWelcome", "terms_of_service", "by_using_zavro"},
        {"ZVLWelcome", "privacy_policy", "by_using_zavro"},
    };
    TemporaryBundle empty;
    const ScopedMainBundle scope(empty.path());
    std::set<std::string> listed;
    for (const auto& p : pieces) {
        const auto where = std::string(p.className) + "." + p.piece;
        const auto& piece = entryText(p.className, p.piece);
        const auto& holder = entryText(p.className, p.holder);
        EXPECT_TRUE(piece.key.starts_with(std::string(holder.key) + ".substring.")) << where << ": " << piece.key;
        EXPECT_NE(holder.englishDefault.find(piece.englishDefault), std::string_view::npos)
            << where << ": \"" << piece.englishDefault << "\" is not in \"" << holder.englishDefault << '"';
        // What the entries answer without a table, too.
        const auto object = zavro::catalogClassNamed(p.className)->makeObject();
        const auto pieceText = std::get<std::string>(object->valueForKey(p.piece));
        EXPECT_NE(std::get<std::string>(object->valueForKey(p.holder)).find(pieceText), std::string::npos) << where;
        listed.insert(std::string(piece.key));
    }
    // The table covers every piece of the two areas.
    for (const char* className : {"ZVLUpgrade", "ZVLWelcome"}) {
        for (const auto& info : zavro::catalogClassNamed(className)->entries()) {
            if (info.text->key.find(".substring.") == std::string_view::npos) continue;
            EXPECT_TRUE(listed.contains(std::string(info.text->key))) << className << "." << info.name;
        }
    }
}

TEST(CatalogActivitiesToWelcome, TheTextsDescribedInWordsKeepTheirBoldSpansAndLines) {
    TemporaryBundle empty;
    const ScopedMainBundle scope(empty.path());
    const zavro::ZVLUpgrade upgrade;

    const auto effective = upgrade.most_effective();
    const auto praised = boldSpans(effective);
    EXPECT_EQ(std::set<std::string>(praised.begin(), praised.end()),
              (std::set<std::string>{"Zavro", "most effective language learning app"}))
        << effective;

    // Two amounts, each a number with its noun, both repeated in the comment.
    const auto learned = upgrade.i_learned_7_languages();
    const auto amounts = boldSpans(learned);
    ASSERT_EQ(amounts.size(), 2u) << learned;
    EXPECT_TRUE(isAmountOf(amounts[0], "languages")) << amounts[0];
    EXPECT_TRUE(isAmountOf(amounts[1], "years")) << amounts[1];
    const std::string comment(zavro::ZVLUpgrade::zvl_text_i_learned_7_languages.comment);
    for (const auto& amount : amounts) EXPECT_NE(comment.find(amount), std::string::npos) << comment;

    // The signature: the name after a hyphen and a blank, then the titles.
    const auto signature = upgrade.who_is_marnek();
    const auto lineBreak = signature.find('\n');
    ASSERT_NE(lineBreak, std::string::npos) << signature;
    EXPECT_EQ(signature.substr(0, lineBreak), "- Marnek Dralle,");
    const auto titles = signature.substr(lineBreak + 1);
    EXPECT_EQ(titles.find('\n'), std::string::npos) << signature;
    EXPECT_TRUE(titles.ends_with("co-founder of Zavro")) << titles;

    for (const auto& text : {effective, learned, signature}) EXPECT_EQ(text.find('%'), std::string::npos) << text;
}

TEST(CatalogActivitiesToWelcome, AnIrregularKeyIsServedOnlyUnderItsExactSpelling) {
    // Near misses of the irregular keys, and a key that shares its entry's
    // English default: none of them may reach the entries below.
    std::string table;
    for (const char* key :
         {"upgrade.save_amount", "upgrade.save_amount(1)", "upgrade.SAVE_AMOUNT(1)", "upgrade.save_AMOUNT",
          "events.ago", "events.time(1)_ago", "events.TIME_ago", "welcome.tap_blue_words",
          "welcome.terms_of_service", "welcome.reset_successful", "activities.dictation_enter_word",
          "activities.activities", "upgrade.unlimited_zavros", "upgrade.subscribe_to_6_or_12"}) {
        table += stringsEntry(key, std::string("wrong key ") + key);
    }
    table += stringsEntry("upgrade.save_percentage", "Spare %1$@");
    TemporaryBundle bundle;
    bundle.writeStrings("en", table);
    const ScopedMainBundle scope(bundle.path());

    const zavro::ZVLUpgrade upgrade;
    const zavro::ZVLWelcome welcome;
    const zavro::ZVLActivities activities;
    struct Case {
        const char* entry;
        std::function<std::string()> answer;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"save_percentage", [&] { return upgrade.save_percentage(); }, "Spare %1$@"},
        {"save_amount", [&] { return upgrade.save_amount(); }, "Save %1$@"},
        {"ago", [] { return zavro::ZVLTimelineEvents().ago(); }, "%1$@ ago"},
        {"tap_blue_words", [&] { return welcome.tap_blue_words(); }, "Tap Blue Words"},
        {"terms_of_service", [&] { return welcome.terms_of_service(); }, "Terms of Service"},
        {"reset_successful", [&] { return welcome.reset_successful(); }, "Reset successful"},
        {"dictation_enter_word", [&] { return activities.dictation_enter_word(); }, "Enter word"},
        {"activities", [&] { return activities.activities(); }, "Activities"},
        {"unlimited_zavros", [&] { return upgrade.unlimited_zavros(); }, "Unlimited Zavros"},
        {"subscribe_to_6_or_12", [&] { return upgrade.subscribe_to_6_or_12(); },
         "Subscribe to a 6 or 12 month plan and save!"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.answer(), c.expected) << c.entry;
}

TEST(CatalogActivitiesToWelcome, APathNamesTheRootPropertyAndTheMethodNeverTheKey) {
    TemporaryBundle empty;
    const ScopedMainBundle scope(empty.path());
    struct Case {
        const char* path;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"activities.dictation_enter_word", "Enter word"},
        {"activities.activities", "Activities"},
        {"activities.results", "Results"},
        {"activities.dictation.enter_word", std::nullopt},
        {"activities.dictation.play_audio", std::nullopt},
        {"activities.text.activities", std::nullopt},
        {"activities.text.results", std::nullopt},
        {"activities.flip_card_again", std::nullopt},
        {"quickstart.enable_notifications", "Enable Notifications"},
        {"events.ago", "%1$@ ago"},
        {"events.TIME(1)_ago", std::nullopt},
        {"timelineEvents.ago", std::nullopt},
        {"complete.lesson_complete", "Lesson Complete!"},
        {"upgrade.unlimited_zavros", "Unlimited Zavros"},
        {"upgrade.save_amount", "Save %1$@"},
        {"upgrade.subscribe_to_6_or_12", "Subscribe to a 6 or 12 month plan and save!"},
        {"upgrade.benefits.unlimited_zavros", std::nullopt},
        {"upgrade.save_AMOUNT(1)", std::nullopt},
        {"upgrade.subscribe", std::nullopt},
        {"upgrade.try_it_free.substring.free", std::nullopt},
        {"welcome.privacy_policy", "Privacy Policy"},
        {"welcome.register", "Register"},
        {"welcome.register_", std::nullopt},
        {"welcome.image.tap_blue_words", std::nullopt},
        {"welcome.by_using_zavro.substring.privacy_policy", std::nullopt},
        {"welcome.password_reset_successful", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ZVL::localizedString(c.path), c.expected) << c.path;

    // Each property answers an object of its own area.
    struct Property {
        const char* name;
        const zavro::CatalogClass& cls;
    };
    const std::vector<Property> properties = {
        {"activities", zavro::ZVLActivities::catalogClass()},   {"quickstart", zavro::ZVLQuickStart::catalogClass()},
        {"events", zavro::ZVLTimelineEvents::catalogClass()},   {"complete", zavro::ZVLLessonComplete::catalogClass()},
        {"upgrade", zavro::ZVLUpgrade::catalogClass()},         {"welcome", zavro::ZVLWelcome::catalogClass()},
    };
    for (const auto& p : properties) {
        EXPECT_EQ(p.cls.rootProperty(), p.name);
        const auto object = ZVL::classObject().valueForKey(p.name);
        ASSERT_TRUE(std::holds_alternative<const platform::foundation::Object*>(object)) << p.name;
        EXPECT_EQ(std::get<const platform::foundation::Object*>(object)->className(), p.cls.name()) << p.name;
    }
    EXPECT_EQ(&ZVL::events(), &ZVL::events());
}

TEST(CatalogActivitiesToWelcome, TheTrickiestLiteralsAreAnsweredByteForByte) {
    TemporaryBundle empty;
    const ScopedMainBundle scope(empty.path());
    const zavro::ZVLActivities activities;
    const zavro::ZVLLessonComplete complete;
    const zavro::ZVLUpgrade upgrade;
    const zavro::ZVLWelcome welcome;
    struct Case {
        const char* entry;
        std::string answer;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // A trailing blank the caller appends the score to.
        {"score", activities.score(), "Score: "},
        // An empty line between the sentences.
        {"srs_text_short", activities.srs_text_short(),
         "SRS Review is just part of the review process.\n\nMost of your reviewing will take place in your lessons."},
        {"ago", zavro::ZVLTimelineEvents().ago(), "%1$@ ago"},
        // The typographic apostrophe here, the plain one in the next.
        {"dont_know_one_of_these", complete.dont_know_one_of_these(),
         "Don\u2019t know one of these? Go back and Zavro it."},
        {"awesome_progress", complete.awesome_progress(), "Check out the awesome progress you've been making!"},
        // The comment asks for underscores; the default has none and gets none.
        {"no_memorization_required", complete.no_memorization_required(),
         "As you see these words in other contexts, you will learn them naturally, no memorization required."},
        // Doubled percent signs inside a format, single ones in plain texts.
        {"save_additional_percent", upgrade.save_additional_percent(),
         "Save an **additional** %lu%% off our regular 12-month plan."},
        {"annual_n_percent_discount_is_here", upgrade.annual_n_percent_discount_is_here(),
         "The annual %lu%% discount sale at Zavro is here!"},
        {"fifty_percent_off", upgrade.fifty_percent_off(), "50% off Tutoring"},
        {"celebrate_valentines_save_35", upgrade.celebrate_valentines_save_35(),
         "Celebrate Valentine's day and **SAVE 35%**!"},
        {"monthly_price", upgrade.monthly_price(), "%1$@ months at %2$@/mo"},
        // Two blanks after each of the first two sentences.
        {"purchase_server_problem", upgrade.purchase_server_problem(),
         "Your purchase was successful, but there was a problem communicating with our server.  Please check "
         "your internet connection and use the '%1$@' button to complete your purchase.  If the problem "
         "persists, please email support via the application settings."},
        {"at_this_pace_learn", welcome.at_this_pace_learn(), "At this pace you will learn **%1d** words in **1 year**."},
        {"minutes_day", welcome.minutes_day(), "%1lu min/day"},
        {"minutes_day_short", welcome.minutes_day_short(), "%1lu min"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.answer, c.expected) << c.entry;
    EXPECT_EQ(activities.score().size(), 7u);
}
