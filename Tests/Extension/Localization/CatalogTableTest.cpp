// The area tables against the golden fixture: every entry of every area, in
// order, with its key, kind, English default and comment, answered directly
// and by name, without a strings table and with one.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Extension/Source/Localization/ZVL.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Tests/Extension/Localization/CatalogFixture.hpp"
#include "Tests/Support/TemporaryBundle.hpp"

using platform::foundation::ScopedMainBundle;
using zavro::CatalogClass;
using zavro::EntryKind;
using zavro::test::brokenLimits;
using zavro::test::catalogFixture;
using zavro::test::CatalogFixtureRow;
using zavro::test::TemporaryBundle;

namespace {

std::string kindName(EntryKind kind) {
    switch (kind) {
        case EntryKind::plain: return "plain";
        case EntryKind::composed: return "composed";
        case EntryKind::sharedAlias: return "sharedAlias";
        case EntryKind::newAlias: return "newAlias";
    }
    return "?";
}

// The fixture's classes in the order they first appear.
std::vector<std::string> fixtureClasses() {
    std::vector<std::string> classes;
    for (const auto& row : catalogFixture()) {
        if (classes.empty() || classes.back() != row.className) classes.push_back(row.className);
    }
    return classes;
}

const CatalogClass& classOf(const CatalogFixtureRow& row) {
    const auto* cls = zavro::catalogClassNamed(row.className);
    if (cls == nullptr) throw std::runtime_error("no catalog class " + row.className);
    return *cls;
}

// Calls every fixture entry on a fresh object of its class, directly and by
// name, and hands both answers to `check`.
template <class Check>
void answerEveryEntry(Check check) {
    for (const auto& className : fixtureClasses()) {
        const auto* cls = zavro::catalogClassNamed(className);
        ASSERT_NE(cls, nullptr) << className;
        const auto object = cls->makeObject();
        for (const auto& row : catalogFixture()) {
            if (row.className != className) continue;
            const auto* info = cls->entry(row.name);
            ASSERT_NE(info, nullptr) << className << "." << row.name;
            const std::string direct = info->answer(*object);
            EXPECT_TRUE(object->respondsToSelector(row.name)) << className << "." << row.name;
            const auto byName = object->valueForKey(row.name);
            ASSERT_TRUE(std::holds_alternative<std::string>(byName)) << className << "." << row.name;
            check(row, *info, direct, std::get<std::string>(byName));
        }
    }
}

}  // namespace

TEST(CatalogTable, EveryAreaHoldsTheFixturesEntriesInItsOrder) {
    for (const auto& className : fixtureClasses()) {
        const auto* cls = zavro::catalogClassNamed(className);
        ASSERT_NE(cls, nullptr) << className;
        std::vector<std::string> expected;
        for (const auto& row : catalogFixture()) {
            if (row.className == className) expected.push_back(row.name);
        }
        std::vector<std::string> actual;
        for (const auto& info : cls->entries()) actual.emplace_back(info.name);
        EXPECT_EQ(actual, expected) << className;
    }
}

TEST(CatalogTable, EveryEntryCarriesTheFixturesKeyKindDefaultAndComment) {
    for (const auto& row : catalogFixture()) {
        const auto* info = classOf(row).entry(row.name);
        ASSERT_NE(info, nullptr) << row.className << "." << row.name;
        const auto where = row.className + "." + row.name;
        EXPECT_EQ(kindName(info->kind), row.kind) << where;
        EXPECT_EQ(info->text->key, row.key) << where;
        if (row.englishDefault) {
            EXPECT_EQ(info->text->englishDefault, *row.englishDefault) << where;
        }
        EXPECT_EQ(brokenLimits(row, std::string(info->text->englishDefault)), std::vector<std::string>{})
            << where << ": " << info->text->englishDefault;
        if (row.comment) {
            EXPECT_EQ(info->text->comment, *row.comment) << where;
        } else {
            EXPECT_FALSE(info->text->comment.empty()) << where;
        }
        EXPECT_EQ(info->suffix, row.suffix) << where;
        EXPECT_EQ(info->via, row.via) << where;
        EXPECT_EQ(info->target, row.target) << where;
    }
}

TEST(CatalogTable, WithoutAStringsTableEveryEntryAnswersItsEnglishDefault) {
    TemporaryBundle empty;
    const ScopedMainBundle scope(empty.path());
    answerEveryEntry([](const CatalogFixtureRow& row, const zavro::EntryInfo& info,
                        const std::string& direct, const std::string& byName) {
        const auto where = row.className + "." + row.name;
        const auto expected = row.expectedText().value_or(std::string(info.text->englishDefault) + row.suffix);
        EXPECT_EQ(direct, expected) << where;
        EXPECT_EQ(byName, expected) << where;
        EXPECT_EQ(brokenLimits(row, direct), std::vector<std::string>{}) << where;
    });
}

TEST(CatalogTable, WithATableMappingEveryKeyToAMarkerEveryEntryAnswersItsOwnKeysMarker) {
    auto marker = [](const std::string& key) { return "⟦" + key + "⟧"; };
    std::set<std::string> keys;
    std::string table;
    for (const auto& row : catalogFixture()) {
        if (keys.insert(row.key).second) table += zavro::test::stringsEntry(row.key, marker(row.key));
    }
    TemporaryBundle bundle;
    bundle.writeStrings("en", table);
    const ScopedMainBundle scope(bundle.path());

    answerEveryEntry([&](const CatalogFixtureRow& row, const zavro::EntryInfo&, const std::string& direct,
                         const std::string& byName) {
        const auto where = row.className + "." + row.name;
        // A composed entry's suffix is never looked up.
        EXPECT_EQ(direct, marker(row.key) + row.suffix) << where;
        EXPECT_EQ(byName, direct) << where;
    });
}

TEST(CatalogTable, KeywordEntriesCarryATrailingUnderscoreInCodeOnly) {
    TemporaryBundle empty;
    const ScopedMainBundle scope(empty.path());
    const zavro::ZVLUI ui;
    EXPECT_EQ(ui.return_(), "Return");
    EXPECT_EQ(std::get<std::string>(ui.valueForKey("return")), "Return");
    EXPECT_EQ(std::get<std::string>(ui.valueForKey("delete")), ui.delete_());
    EXPECT_FALSE(ui.respondsToSelector("return_"));
    EXPECT_EQ(zavro::ZVLZavro().export_(), zavro::ZVLZavro::zvl_text_export_.englishDefault);
}

TEST(CatalogTable, EntriesAnswerPlaceholdersAndMarkupUnformatted) {
    TemporaryBundle empty;
    const ScopedMainBundle scope(empty.path());
    const zavro::ZVLStreak streak;
    EXPECT_EQ(streak.you_lost_your_n_day_streak(), "You lost your %1$@ day streak.");
    EXPECT_EQ(streak.hit_goal_next_n_days(),
              "Hit your daily goal each of the next **%lu** days to complete your **%lu** day streak challenge");
    EXPECT_EQ(zavro::ZVLUI().n_of_total(), "%lu of %lu");

    // A table text is answered as it stands, placeholders and all.
    TemporaryBundle bundle;
    bundle.writeStrings("en", zavro::test::stringsEntry("ui.n_of_total", "%2$lu / %1$lu %%"));
    const ScopedMainBundle translated(bundle.path());
    EXPECT_EQ(zavro::ZVLUI().n_of_total(), "%2$lu / %1$lu %%");
}

TEST(CatalogTable, TwoObjectsOfAClassAnswerAlikeAndEntriesSharingAKeyAnswerTheSameText) {
    TemporaryBundle bundle;
    bundle.writeStrings("en", zavro::test::stringsEntry("zavro.import_lesson", "Lektion importieren") +
                                  zavro::test::stringsEntry("zh-cn", "简体中文") +
                                  zavro::test::stringsEntry("levels.beginner", "Anfänger"));
    const ScopedMainBundle scope(bundle.path());

    EXPECT_EQ(zavro::ZVLImports().import_lesson(), "Lektion importieren");
    EXPECT_EQ(zavro::ZVL::zavro().import_lesson(), zavro::ZVLZavro().import_lesson());

    // The same English default under two keys: each entry follows its own key.
    const zavro::ZVLanguageNames names;
    EXPECT_EQ(names.zh_cn(), "简体中文");
    EXPECT_EQ(names.zh(), "Chinese (Simplified)");
    EXPECT_EQ(names.zh_t(), names.zh_tw());

    // The numbered levels follow the level's text; the short forms do not.
    const zavro::ZVLLevels levels;
    EXPECT_EQ(levels.beginner_2(), "Anfänger 2");
    EXPECT_EQ(levels.beginner_short(), "Beg.");
}

TEST(CatalogTable, CreationAndReleaseGoThroughTheSharedOperationsOfTheirClass) {
    const auto& cls = zavro::ZVLStreak::catalogClass();
    const auto before = cls.lifecycle();
    {
        const zavro::ZVLStreak own;
        const auto throughRuntime = cls.makeObject();
        EXPECT_EQ(throughRuntime->className(), "ZVLStreak");
        const auto during = cls.lifecycle();
        EXPECT_EQ(during.inits, before.inits + 1);
        EXPECT_EQ(during.objectInits, before.objectInits + 1);
        EXPECT_EQ(during.deallocs, before.deallocs);
    }
    EXPECT_EQ(cls.lifecycle().deallocs, before.deallocs + 2);

    // The root is made and released the same way.
    const auto rootBefore = zavro::ZVL::catalogClass().lifecycle();
    { const zavro::ZVL root; }
    EXPECT_EQ(zavro::ZVL::catalogClass().lifecycle().inits, rootBefore.inits + 1);
    EXPECT_EQ(zavro::ZVL::catalogClass().lifecycle().deallocs, rootBefore.deallocs + 1);
}
