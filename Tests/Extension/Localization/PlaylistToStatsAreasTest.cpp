// The areas playlist, feed, search, sort, statistics and card beyond what the
// golden fixture proves: their aliases and what those do to the shared objects
// of other areas, their paths, and their tricky literals byte for byte. Tests
// that count creations rely on running in a process of their own, as CTest
// runs every test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "Extension/Source/Localization/ZVL.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Tests/Extension/Localization/CatalogFixture.hpp"
#include "Tests/Support/TemporaryBundle.hpp"

using platform::foundation::ScopedMainBundle;
using zavro::ZVL;
using zavro::test::stringsEntry;
using zavro::test::TemporaryBundle;

namespace {

constexpr const char* freshProcess = "this test counts creations and needs a process of its own";

const zavro::EntryText& textOf(const zavro::CatalogClass& cls, std::string_view name) {
    const auto* info = cls.entry(name);
    if (info == nullptr) throw std::runtime_error("no entry " + std::string(name));
    return *info->text;
}

// In a fresh process: the first call of an alias creates the shared object of
// its target area, and neither later calls nor the target's own property
// create another; every call answers the table's text under the target's key.
void expectTheFirstCallCreatesTheSharedObjectOnce(
    const zavro::CatalogClass& target, const std::string& key,
    const std::function<std::string()>& first,
    const std::vector<std::function<std::string()>>& later) {
    ASSERT_EQ(target.lifecycle().objectInits, 0u) << freshProcess;
    const std::string text = "⟦" + key + "⟧";
    TemporaryBundle bundle;
    bundle.writeStrings("en", stringsEntry(key, text));
    const ScopedMainBundle scope(bundle.path());

    EXPECT_EQ(first(), text);
    EXPECT_EQ(target.lifecycle().objectInits, 1u);
    for (std::size_t i = 0; i < later.size(); ++i)
        EXPECT_EQ(later[i](), text) << "later call " << i;
    EXPECT_EQ(target.lifecycle().objectInits, 1u);
    EXPECT_EQ(target.lifecycle().deallocs, 0u);
}

}  // namespace

TEST(PlaylistToStatsAreas,
     TheCardsSortByMakesAndReleasesASortObjectPerCallAndLeavesTheSharedOneUncreated) {
    const auto& sort = zavro::ZVLSort::catalogClass();
    ASSERT_EQ(sort.lifecycle().objectInits, 0u) << freshProcess;
    TemporaryBundle bundle;
    bundle.writeStrings("en", stringsEntry("sort.sort_by", "Sortieren nach"));
    const ScopedMainBundle scope(bundle.path());

    const zavro::ZVLCard card;
    EXPECT_EQ(card.sort_by(), "Sortieren nach");
    EXPECT_EQ(std::get<std::string>(card.valueForKey("sort_by")), "Sortieren nach");
    EXPECT_EQ(ZVL::localizedString("card.sort_by"), "Sortieren nach");
    // One object per call, made through the runtime and gone before the call returns.
    EXPECT_EQ(sort.lifecycle().objectInits, 3u);
    EXPECT_EQ(sort.lifecycle().deallocs, 3u);

    // The root's shared sort object was never filled: its first read creates it now.
    auto& shared = ZVL::sort();
    EXPECT_EQ(sort.lifecycle().objectInits, 4u);
    EXPECT_EQ(shared.sort_by(), card.sort_by());
    EXPECT_EQ(sort.lifecycle().objectInits, 5u);
    EXPECT_EQ(sort.lifecycle().deallocs, 4u);  // the shared object lives on
    EXPECT_EQ(&ZVL::sort(), &shared);
}

TEST(PlaylistToStatsAreas, TheFeedsAndTheSearchsLevelCreateTheSharedLevelsObjectOnce) {
    const zavro::ZVLSearch search;
    expectTheFirstCallCreatesTheSharedObjectOnce(
        zavro::ZVLLevels::catalogClass(), "search.level", [&] { return search.level(); },
        {[&] { return std::get<std::string>(search.valueForKey("level")); },
         [] { return zavro::ZVLFeed().level(); },
         [] { return ZVL::localizedString("feed.level").value_or(""); },
         [] { return ZVL::levels().level(); }});
}

TEST(PlaylistToStatsAreas, TheStatisticsZavrosCreatesTheSharedServiceObjectOnce) {
    const zavro::ZVLStats stats;
    expectTheFirstCallCreatesTheSharedObjectOnce(
        zavro::ZVLZavro::catalogClass(), "zavro.zavros", [&] { return stats.zavros(); },
        {[&] { return std::get<std::string>(stats.valueForKey("zavros")); },
         [] { return ZVL::localizedString("stats.zavros").value_or(""); },
         [] { return ZVL::zavro().zavros(); }});
}

TEST(PlaylistToStatsAreas, PathsReachTheEntriesByNameNeverByKey) {
    TemporaryBundle empty;
    const ScopedMainBundle scope(empty.path());
    struct Case {
        const char* path;
        const char* expected;
    };
    const std::vector<Case> texts = {
        {"playlist.rename_playlist", "Rename Playlist"},
        {"feed.import", "Import"},
        {"feed.recent_lessons", "Recent Lessons"},
        {"search.see_all", "See all '%1$@'"},
        {"sort.new_words_percent", "New Words %"},
        {"stats.written_words", "Written Words"},
        {"card.srs_date", "SRS Date"},
        {"card.mark_known", "Mark Known"},
    };
    for (const auto& c : texts) EXPECT_EQ(ZVL::localizedString(c.path), c.expected) << c.path;
    for (const char* key : {"feed.recent", "feed.courses.new", "card.srs_Date", "card.sort_alpha",
                            "card.edit.select_all", "stats.view_all_stats"}) {
        EXPECT_EQ(ZVL::localizedString(key), std::nullopt) << key;
    }
}

TEST(PlaylistToStatsAreas, TrickyLiteralsMatchByteForByte) {
    TemporaryBundle empty;
    const ScopedMainBundle scope(empty.path());
    // Double spaces, a lone percent sign, placeholders and bold marks are answered as they stand.
    EXPECT_EQ(zavro::ZVLFeed().import_error(),
              "There was an error importing your lesson.\x20\x20Please try again later.");
    EXPECT_EQ(zavro::ZVLSort().new_words_percent(), "New Words %");
    EXPECT_EQ(zavro::ZVLSearch().see_all(), "See all '%1$@'");
    EXPECT_EQ(zavro::ZVLStats().n_known_words_to_level(), "**%1ld** Known Words to **%2$@**");

    struct Comment {
        const zavro::CatalogClass& cls;
        const char* name;
        std::string expected;
    };
    const std::vector<Comment> comments = {
        {zavro::ZVLSearch::catalogClass(), "see_all",
         "Button to \"See all 'SOME_STRING'\" lessons"},
        {zavro::ZVLSearch::catalogClass(), "meanings", "Search by 'Meanings''"},
        {zavro::ZVLFeed::catalogClass(), "currently_studying",
         "'Currently Studying' section title'"},
        {zavro::ZVLStats::catalogClass(), "language_stats",
         "Title for '{{LANGUAGE}} Stats'\x20\x20screen"},
        {zavro::ZVLStats::catalogClass(), "streak_days_count",
         "Should pluralize so that it reads like '1 Day Streak', '0 Day Streak'.\x20\x20'Streak' "
         "will appear separately underneath. ** DO NOT INCLUDE 'Streak' in the translation!"},
        {zavro::ZVLSort::catalogClass(), "new_words_percent",
         "Lowest 'New Words %' lessons first in the search"},
    };
    for (const auto& c : comments) EXPECT_EQ(textOf(c.cls, c.name).comment, c.expected) << c.name;
}

TEST(PlaylistToStatsAreas, WrittenCommentsKeepTheStatedLimits) {
    auto lower = [](std::string_view text) {
        std::string result(text);
        std::transform(result.begin(), result.end(), result.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return result;
    };
    // No card comment speaks of plural forms, nor any statistics comment
    // outside those that the fixture fixes.
    for (const auto& row : zavro::test::catalogFixture()) {
        const bool open = row.className == "ZVLStats" && !row.comment;
        if (row.className != "ZVLCard" && !open) continue;
        const auto* cls = zavro::catalogClassNamed(row.className);
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(lower(textOf(*cls, row.name).comment).find("plural"), std::string::npos)
            << row.className << "." << row.name;
    }
    // The four daily-goal levels name their coins a day.
    const auto& stats = zavro::ZVLStats::catalogClass();
    const std::vector<std::pair<const char*, const char*>> levels = {
        {"streak_casual", "50 coins a day"},
        {"streak_steady", "100 coins a day"},
        {"streak_keen", "200 coins a day"},
        {"streak_intense", "400 coins a day"},
    };
    for (const auto& [name, coins] : levels) {
        EXPECT_NE(std::string(textOf(stats, name).comment).find(coins), std::string::npos) << name;
    }
}
