// The catalog root: the lookup by path, the shared objects behind the root
// properties, display names of languages and the root by name. Tests that
// count creations rely on running in a process of their own, as CTest runs
// every test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <latch>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "Extension/Source/Localization/ZVL.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Tests/Support/TemporaryBundle.hpp"

using platform::foundation::ObjectValue;
using platform::foundation::ScopedMainBundle;
using zavro::ZVL;
using zavro::test::stringsEntry;
using zavro::test::TemporaryBundle;

namespace {

std::size_t runtimeCreations(const zavro::CatalogClass& cls) { return cls.lifecycle().objectInits; }

constexpr const char* freshProcessNeeded = "this test counts creations and needs a process of its own";

}  // namespace

TEST(CatalogRoot, APathOfARootPropertyAndAnEntryNameAnswersThatEntrysText) {
    TemporaryBundle empty;
    const ScopedMainBundle scope(empty.path());
    struct Case {
        const char* path;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"ui.ok", "Ok"},
        {"ui.return", "Return"},
        {"ui.copy_text", "Copy"},
        {"levels.beginner_1", "Beginner 1"},
        {"levels.level", "Level"},
        {"zavro.import_lesson", "Import Lesson"},
        {"imports.import_lesson", "Import Lesson"},
        {"imports.url_source", "URL"},
        {"streak.repair_it", "Repair it!"},
    };
    for (const auto& c : cases) EXPECT_EQ(ZVL::localizedString(c.path), c.expected) << c.path;
    EXPECT_EQ(ZVL::localizedString("zavro.import_lesson"), zavro::ZVLImports().import_lesson());
}

TEST(CatalogRoot, EveryOtherPathAnswersNothing) {
    TemporaryBundle empty;
    const ScopedMainBundle scope(empty.path());
    EXPECT_EQ(ZVL::localizedString(std::nullopt), std::nullopt);
    const std::vector<const char*> paths = {
        "",                          // the empty path
        "ui",                        // a sub-catalog object, not a text
        ".ui", "ui.", "ui..ok", ".", "..",
        "UI.ok", "ui.OK",            // names match exactly
        "ui.nothing_here",           // a name that the area lacks
        "ui.copy",                   // a key, not an entry name
        "ui.continue",
        "ui.description", "ui.self", "ui.init", "ui.class",  // inherited from the base object
        "ui.ok.more",                // a component after a text
        "ui.ok.length",
        "description", "self", "init", "alloc", "new",       // the class's own inherited names
        "titleWithLanguage:", "localizedStringWithPath:",    // operations with arguments
        "levels.advanced_1.", "hk", "languageNames.hk", "ZVLanguageNames.hk",  // no property leads there
        "zavro.i_understand",        // key of a UI entry under the service area's prefix
    };
    for (const char* path : paths) EXPECT_EQ(ZVL::localizedString(path), std::nullopt) << '"' << path << '"';
}

TEST(CatalogRoot, AValidFirstComponentCreatesItsAreaEvenWhenTheRestFails) {
    const auto& cls = zavro::ZVLStreak::catalogClass();
    ASSERT_EQ(runtimeCreations(cls), 0u) << freshProcessNeeded;
    EXPECT_EQ(ZVL::localizedString("streak.not_an_entry"), std::nullopt);
    EXPECT_EQ(runtimeCreations(cls), 1u);
    ZVL::streak();
    ZVL::localizedString("streak.repair_it");
    EXPECT_EQ(runtimeCreations(cls), 1u);
}

TEST(CatalogRoot, APropertyAnswersTheSameObjectCreatedOnceOnFirstRead) {
    const auto& cls = zavro::ZVLZavro::catalogClass();
    ASSERT_EQ(runtimeCreations(cls), 0u) << freshProcessNeeded;
    auto& first = ZVL::zavro();
    EXPECT_EQ(&ZVL::zavro(), &first);
    EXPECT_EQ(runtimeCreations(cls), 1u);
    // The shared object answers like any other object of its class.
    EXPECT_EQ(first.import_lesson(), zavro::ZVLZavro().import_lesson());
    // Neither an alias nor the path creates another.
    zavro::ZVLImports().import_lesson();
    ZVL::localizedString("zavro.zavro");
    EXPECT_EQ(runtimeCreations(cls), 1u);
    EXPECT_EQ(cls.lifecycle().deallocs, 1u);  // only the temporary one above
}

TEST(CatalogRoot, AnAliasEntryCreatesTheSharedObjectOfItsTargetArea) {
    const auto& cls = zavro::ZVLZavro::catalogClass();
    ASSERT_EQ(runtimeCreations(cls), 0u) << freshProcessNeeded;
    const zavro::ZVLImports imports;
    imports.import_lesson();
    EXPECT_EQ(runtimeCreations(cls), 1u);
    imports.import_lesson();
    std::get<std::string>(imports.valueForKey("import_lesson"));
    ZVL::zavro();
    EXPECT_EQ(runtimeCreations(cls), 1u);
    EXPECT_EQ(cls.lifecycle().deallocs, 0u);
}

TEST(CatalogRoot, APathCreatesTheSharedObjectOfItsArea) {
    const auto& cls = zavro::ZVLLevels::catalogClass();
    ASSERT_EQ(runtimeCreations(cls), 0u) << freshProcessNeeded;
    ZVL::localizedString("levels.advanced_2");
    EXPECT_EQ(runtimeCreations(cls), 1u);
    const auto byName = ZVL::classObject().valueForKey("levels");
    ASSERT_TRUE(std::holds_alternative<const platform::foundation::Object*>(byName));
    EXPECT_EQ(std::get<const platform::foundation::Object*>(byName), &ZVL::levels());
    EXPECT_EQ(runtimeCreations(cls), 1u);
}

TEST(CatalogRoot, SixteenThreadsRacingOnOnePropertyCreateOneObject) {
    const auto& cls = zavro::ZVLUI::catalogClass();
    ASSERT_EQ(runtimeCreations(cls), 0u) << freshProcessNeeded;
    constexpr int threadCount = 16;
    std::latch start(threadCount);
    std::vector<const zavro::ZVLUI*> seen(threadCount, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[static_cast<std::size_t>(i)] = &ZVL::ui();
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::set<const zavro::ZVLUI*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(seen.front(), &ZVL::ui());
    EXPECT_EQ(runtimeCreations(cls), 1u);
}

TEST(CatalogRoot, TheRootPropertiesStandInTheirDeclaredOrderAndTheLanguageNamesHaveNone) {
    std::vector<std::string> properties;
    for (const auto* cls : zavro::catalogClasses()) {
        if (!cls->rootProperty().empty()) properties.emplace_back(cls->rootProperty());
    }
    // Every area's property, in the root's declared order.
    const std::vector<std::string> declared = {
        "levels", "ui", "zavro", "playlist", "feed", "search", "sort", "stats", "periods", "texts",
        "help", "settings", "lesson", "activities", "card", "quickstart", "chat", "enable_imports",
        "events", "complete", "upgrade", "welcome", "review", "milestones", "challenges", "audio",
        "imports", "streak", "feedTopics", "tooltips", "method", "widget", "lessonEditor"};
    EXPECT_EQ(properties, declared);
    EXPECT_EQ(zavro::ZVLanguageNames::catalogClass().rootProperty(), "");

    const auto& root = ZVL::classObject();
    for (const auto& name : declared) {
        EXPECT_TRUE(root.respondsToSelector(name)) << name;
        EXPECT_TRUE(root.declares(name)) << name;
        EXPECT_TRUE(ZVL::localizedString(name) == std::nullopt) << name;
    }
    EXPECT_TRUE(root.respondsToSelector("titleWithLanguage:"));
    EXPECT_TRUE(root.respondsToSelector("localizedStringWithPath:"));
    EXPECT_FALSE(root.declares("titleWithLanguage:"));
    EXPECT_FALSE(root.respondsToSelector("languageNames"));
}

TEST(CatalogRoot, TheTwoLookupsAnswerByTheirRuntimeNames) {
    TemporaryBundle empty;
    const ScopedMainBundle scope(empty.path());
    const auto& root = ZVL::classObject();
    EXPECT_EQ(root.perform("localizedStringWithPath:", std::string("ui.ok")), ObjectValue(std::string("Ok")));
    EXPECT_EQ(root.perform("localizedStringWithPath:", std::string("ui.copy")), ObjectValue());
    EXPECT_EQ(root.perform("localizedStringWithPath:", ObjectValue()), ObjectValue());
    EXPECT_EQ(root.perform("titleWithLanguage:", std::string("qqq")), ObjectValue(std::string("qqq")));
    // Without a code, the empty code.
    EXPECT_EQ(root.perform("titleWithLanguage:", ObjectValue()), ObjectValue(std::string()));
}

TEST(CatalogRoot, ALanguagesTitleComesFromTheTableElseThePreferredLocalizationElseEnglish) {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) ::unsetenv(variable);
    ::setenv("LANG", "de_DE.UTF-8", 1);
    TemporaryBundle bundle;
    bundle.writeStrings("de", stringsEntry("hk", "Kantonesisch") + stringsEntry("fr", "fr"));
    bundle.addLocalization("en");
    const ScopedMainBundle scope(bundle.path());

    struct Case {
        const char* code;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"hk", "Kantonesisch"},  // the table's text
        {"fr", "Französisch"},   // the table maps it to itself: the preferred localization names it
        {"it", "Italienisch"},   // not in the table
        {"qqq", "qqq"},          // nobody knows it
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ZVL::title(c.code), c.expected) << c.code;
}

TEST(CatalogRoot, WithoutAPreferredLocalizationATitleComesFromEnglishElseTheCode) {
    TemporaryBundle bare;  // no localization at all
    const ScopedMainBundle scope(bare.path());
    ASSERT_TRUE(platform::foundation::Bundle::main()->preferredLocalizations().empty());
    EXPECT_EQ(ZVL::title("fr"), "French");
    EXPECT_EQ(ZVL::title("hk"), "hk");
}

TEST(CatalogRoot, TheBuildsEnglishTableNamesTheLanguagesTheSystemWouldNot) {
    // The main bundle as built: its English table holds the language codes.
    EXPECT_EQ(ZVL::title("hk"), "Cantonese");
    EXPECT_EQ(ZVL::title("zh-tw"), "Chinese (Traditional)");
    EXPECT_EQ(ZVL::title("fa"), "Persian");
}

// What the data model and the popover need of the catalog: the three shared
// areas and the texts their lookups share with the areas' entries.
TEST(CatalogRoot, TheImportsLevelsAndZavroAreasServeThePopover) {
    auto& imports = ZVL::imports();
    auto& levels = ZVL::levels();
    auto& zavroArea = ZVL::zavro();
    EXPECT_EQ(&ZVL::imports(), &imports);
    EXPECT_EQ(&ZVL::levels(), &levels);
    EXPECT_EQ(&ZVL::zavro(), &zavroArea);

    // Once from the build's English table, once from the defaults alone.
    auto check = [&](const char* where) {
        EXPECT_EQ(imports.text_source(), "Text") << where;
        EXPECT_EQ(imports.url_source(), "URL") << where;
        EXPECT_EQ(imports.file_source(), "File") << where;
        EXPECT_EQ(levels.beginner_1(), "Beginner 1") << where;
        EXPECT_EQ(levels.beginner_2(), "Beginner 2") << where;
        EXPECT_EQ(levels.intermediate_1(), "Intermediate 1") << where;
        EXPECT_EQ(levels.intermediate_2(), "Intermediate 2") << where;
        EXPECT_EQ(levels.advanced_1(), "Advanced 1") << where;
        EXPECT_EQ(levels.advanced_2(), "Advanced 2") << where;
        EXPECT_EQ(zavroArea.import_lesson(), "Import Lesson") << where;
    };
    check("English table");
    TemporaryBundle empty;
    const ScopedMainBundle scope(empty.path());
    check("no table");
}
