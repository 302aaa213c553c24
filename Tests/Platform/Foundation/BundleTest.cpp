#include <gtest/gtest.h>

#include <cstdlib>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Tests/Support/TemporaryBundle.hpp"

using platform::foundation::Bundle;
using platform::foundation::localizedString;
using platform::foundation::localizedStringInMainBundle;
using platform::foundation::LogCapture;
using platform::foundation::preferredLocalizationsFrom;
using platform::foundation::ScopedMainBundle;
using platform::foundation::userPreferredLanguages;
using zavro::test::stringsEntry;
using zavro::test::TemporaryBundle;

namespace {

// Clears the locale settings so that each test states its own.
void clearLocaleSettings() {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(variable);
}

}  // namespace

TEST(Bundle, AnswersTheTableTextElseTheGivenValueElseTheKey) {
    clearLocaleSettings();
    TemporaryBundle folder;
    folder.writeStrings("en", stringsEntry("levels.beginner", "Anfänger") + stringsEntry("blank", ""));
    const Bundle bundle(folder.path());

    EXPECT_EQ(bundle.localizedString("levels.beginner", "Beginner"), "Anfänger");
    EXPECT_EQ(bundle.localizedString("levels.advanced", "Advanced"), "Advanced");
    EXPECT_EQ(bundle.localizedString("levels.advanced", ""), "levels.advanced");
    EXPECT_EQ(bundle.localizedString("blank", "Default"), "");
    // A table of another name is looked up only when named.
    EXPECT_EQ(bundle.localizedString("levels.beginner", "Beginner", "Other"), "Beginner");
    EXPECT_EQ(localizedString("levels.beginner", std::nullopt, bundle, "Beginner", "a comment"), "Anfänger");
}

TEST(Bundle, AStringsFileThatCannotBeReadOrParsedCountsAsNoTable) {
    clearLocaleSettings();
    TemporaryBundle corrupt;
    corrupt.writeStrings("en", "\"levels.beginner\" = \"Anfänger\"  /* no semicolon");
    EXPECT_EQ(Bundle(corrupt.path()).localizedString("levels.beginner", "Beginner"), "Beginner");

    TemporaryBundle unreadable;  // a folder where the file should be
    std::filesystem::create_directories(unreadable.path() / "en.lproj" / "Localizable.strings");
    EXPECT_EQ(Bundle(unreadable.path()).localizedString("levels.beginner", "Beginner"), "Beginner");

    EXPECT_EQ(Bundle("/nonexistent/bundle").localizedString("levels.beginner", "Beginner"), "Beginner");
}

TEST(Bundle, ABrokenStringsFileIsLoggedOnceWithItsFileAndLine) {
    clearLocaleSettings();
    TemporaryBundle folder;
    folder.writeStrings("en", "\"levels.beginner\" = \"Anfänger\";\r\n\"levels.advanced\" = \"Fortgeschritten;\n");
    const Bundle bundle(folder.path());
    LogCapture log;
    EXPECT_EQ(bundle.localizedString("levels.beginner", "Beginner"), "Beginner");
    EXPECT_EQ(bundle.localizedString("levels.advanced", "Advanced"), "Advanced");
    const auto file = (folder.path() / "en.lproj" / "Localizable.strings").string();
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"Strings file " + file + " is no table: unterminated string on line 2"});
}

// A table written with CR alone at its line ends, as some editors save it,
// loads whole: a // comment ends at the CR.
TEST(Bundle, AStringsFileWithCarriageReturnLineEndsLoadsEveryEntry) {
    clearLocaleSettings();
    TemporaryBundle folder;
    folder.writeStrings("en", "// Levels\r\"levels.beginner\" = \"Anfänger\"; // the first\r"
                              "// the second\r\"levels.advanced\" = \"Fortgeschritten\";\r");
    const Bundle bundle(folder.path());
    EXPECT_EQ(bundle.localizedString("levels.beginner", "Beginner"), "Anfänger");
    EXPECT_EQ(bundle.localizedString("levels.advanced", "Advanced"), "Fortgeschritten");
}

TEST(Bundle, ChoosesTheLocalizationFromTheUsersLocaleSettings) {
    TemporaryBundle folder;
    folder.writeStrings("en", stringsEntry("k", "English"));
    folder.writeStrings("de", stringsEntry("k", "Deutsch"));
    folder.addLocalization("Base");

    clearLocaleSettings();
    ::setenv("LANG", "de_AT.UTF-8", 1);
    const Bundle german(folder.path());
    EXPECT_EQ(german.localizations(), (std::vector<std::string>{"de", "en"}));
    EXPECT_EQ(german.preferredLocalizations(), std::vector<std::string>{"de"});
    EXPECT_EQ(german.localizedString("k", "Default"), "Deutsch");

    ::setenv("LANG", "ja_JP.UTF-8", 1);
    const Bundle fallback(folder.path());
    EXPECT_EQ(fallback.preferredLocalizations(), std::vector<std::string>{"en"});
    EXPECT_EQ(fallback.localizedString("k", "Default"), "English");
}

TEST(Bundle, ReadsTheUsersLanguagesFromLanguageThenTheFirstLocaleVariableSet) {
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {nullptr, nullptr, nullptr, nullptr, {}},
        {nullptr, nullptr, nullptr, "pt_BR.UTF-8", {"pt-BR"}},
        {nullptr, "fr_FR@euro", "de_DE", "pt_BR", {"fr-FR"}},
        {nullptr, nullptr, "de_DE", "pt_BR", {"de-DE"}},
        {"sv:nb_NO", nullptr, nullptr, "sv_SE.UTF-8", {"sv", "nb-NO", "sv-SE"}},
        {"", "C", nullptr, "en_US", {}},
        {"::", nullptr, nullptr, "POSIX", {}},
        {nullptr, "C.UTF-8", nullptr, nullptr, {}},
    };
    for (const auto& c : cases) {
        clearLocaleSettings();
        if (c.language) ::setenv("LANGUAGE", c.language, 1);
        if (c.lcAll) ::setenv("LC_ALL", c.lcAll, 1);
        if (c.lcMessages) ::setenv("LC_MESSAGES", c.lcMessages, 1);
        if (c.lang) ::setenv("LANG", c.lang, 1);
        EXPECT_EQ(userPreferredLanguages(), c.expected)
            << (c.language ? c.language : "-") << " " << (c.lcAll ? c.lcAll : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

TEST(Bundle, MatchesPreferencesAgainstTheLocalizationsItHolds) {
    using List = std::vector<std::string>;
    struct Case {
        List available;
        List preferences;
        List expected;
    };
    const std::vector<Case> cases = {
        {{"en", "fr"}, {"fr-FR"}, {"fr"}},
        {{"en", "pt", "pt-BR"}, {"pt-BR"}, {"pt-BR"}},
        {{"en", "pt-BR"}, {"pt"}, {"pt-BR"}},
        {{"en", "zh_TW"}, {"ZH-tw"}, {"zh_TW"}},
        {{"de", "en"}, {"ja", "de-AT"}, {"de"}},
        {{"en", "fr"}, {"ja"}, {"en"}},
        {{"en", "fr"}, {}, {"en"}},
        {{"fr"}, {"ja"}, {"fr"}},       // no match and no English: still one it holds
        {{"de", "fr"}, {}, {"de"}},
        {{}, {"en"}, {}},
        {{"en", "fr"}, {"-", "fr"}, {"fr"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(preferredLocalizationsFrom(c.available, c.preferences), c.expected)
            << ::testing::PrintToString(c.available) << " " << ::testing::PrintToString(c.preferences);
    }
}

TEST(Bundle, ReadsTheShortVersionStringFromTheInfoDictionary) {
    // The build's own bundle carries the project version.
    EXPECT_EQ(Bundle::main()->shortVersionString(), std::optional<std::string>(ZAVRO_VERSION));

    struct Case {
        const char* info;  // nullptr: no Info.json
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {R"({"CFBundleShortVersionString": "2.3.4"})", "2.3.4"},
        {nullptr, std::nullopt},
        {R"({"CFBundleName": "Zavro"})", std::nullopt},
        {R"({"CFBundleShortVersionString": 2})", std::nullopt},
        {R"(["CFBundleShortVersionString"])", std::nullopt},
        {R"({"CFBundleShortVersionString": "2.3)", std::nullopt},
    };
    for (const auto& c : cases) {
        TemporaryBundle folder;
        if (c.info) folder.writeInfo(c.info);
        EXPECT_EQ(Bundle(folder.path()).shortVersionString(), c.expected) << (c.info ? c.info : "none");
    }
}

TEST(Bundle, AScopedOverridePointsTheMainBundleElsewhereAndNests) {
    const auto original = Bundle::main();
    EXPECT_EQ(original->resourcePath(), std::filesystem::path(ZAVRO_RESOURCES_DIR));
    TemporaryBundle outer;
    TemporaryBundle inner;
    {
        const ScopedMainBundle outerScope(outer.path());
        EXPECT_EQ(Bundle::main()->resourcePath(), outer.path());
        {
            const ScopedMainBundle innerScope(inner.path());
            EXPECT_EQ(Bundle::main()->resourcePath(), inner.path());
        }
        EXPECT_EQ(Bundle::main()->resourcePath(), outer.path());
    }
    EXPECT_EQ(Bundle::main(), original);
}

// The catalog's lookup keeps the main bundle per thread; it follows every
// change of the main bundle, on the thread that changed it and on others.
TEST(Bundle, TheLookupInTheMainBundleFollowsEachChangeOnEveryThread) {
    clearLocaleSettings();
    TemporaryBundle outer;
    outer.writeStrings("en", stringsEntry("k", "outer"));
    TemporaryBundle inner;
    inner.writeStrings("en", stringsEntry("k", "inner"));
    const auto lookup = [] { return localizedStringInMainBundle("k", "default"); };

    EXPECT_EQ(lookup(), "default");
    std::optional<ScopedMainBundle> outerScope(std::in_place, outer.path());
    EXPECT_EQ(lookup(), "outer");

    std::latch seenOuter(2);
    std::latch changed(2);
    std::string before;
    std::string after;
    std::thread other([&] {
        before = lookup();
        seenOuter.arrive_and_wait();
        changed.arrive_and_wait();
        after = lookup();
    });
    seenOuter.arrive_and_wait();
    {
        const ScopedMainBundle innerScope(inner.path());
        EXPECT_EQ(lookup(), "inner");
        changed.arrive_and_wait();
        other.join();
    }
    EXPECT_EQ(before, "outer");
    EXPECT_EQ(after, "inner");
    EXPECT_EQ(lookup(), "outer");
    outerScope.reset();
    EXPECT_EQ(lookup(), "default");
}

TEST(Bundle, TablesAreReadOncePerBundleObject) {
    clearLocaleSettings();
    TemporaryBundle folder;
    folder.writeStrings("en", stringsEntry("k", "first"));
    const Bundle bundle(folder.path());
    EXPECT_EQ(bundle.localizedString("k", "Default"), "first");

    folder.writeStrings("en", stringsEntry("k", "second"));
    EXPECT_EQ(bundle.localizedString("k", "Default"), "first");
    EXPECT_EQ(Bundle(folder.path()).localizedString("k", "Default"), "second");
}

TEST(Bundle, LookupsFromManyThreadsAtOnceAgree) {
    clearLocaleSettings();
    TemporaryBundle folder;
    std::string table;
    for (int i = 0; i < 200; ++i) table += stringsEntry("key" + std::to_string(i), "text" + std::to_string(i));
    folder.writeStrings("en", table);
    const Bundle bundle(folder.path());

    constexpr int threadCount = 8;
    std::latch start(threadCount);
    std::vector<int> mismatches(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < 200; ++i) {
                if (bundle.localizedString("key" + std::to_string(i), "") != "text" + std::to_string(i)) {
                    ++mismatches[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(threadCount, 0));
}
