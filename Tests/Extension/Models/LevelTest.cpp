#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Extension/Source/Localization/ZVL.hpp"
#include "Extension/Source/Models/Level.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Tests/Support/ModelPrinters.hpp"
#include "Tests/Support/TemporaryBundle.hpp"

using platform::foundation::ScopedMainBundle;
using zavro::Level;
using zavro::test::stringsEntry;
using zavro::test::TemporaryBundle;

namespace {

constexpr auto largest = std::numeric_limits<std::int64_t>::max();
constexpr auto smallest = std::numeric_limits<std::int64_t>::min();

TEST(Level, FromRawValuesAndIndices) {
    struct Case {
        std::int64_t number;
        std::optional<Level> byRawValue;
        std::optional<Level> byIndex;
    };
    const Case cases[] = {
        {-1, std::nullopt, std::nullopt},  // a menu without selection
        {0, std::nullopt, Level::beginner1},
        {1, Level::beginner1, Level::beginner2},
        {3, Level::intermediate1, Level::intermediate2},
        {5, Level::advanced1, Level::advanced2},
        {6, Level::advanced2, std::nullopt},
        {7, std::nullopt, std::nullopt},
        {largest, std::nullopt, std::nullopt},
        {smallest, std::nullopt, std::nullopt},
        {(std::int64_t{1} << 32) + 1, std::nullopt, std::nullopt},  // no truncation to 1
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Level::fromRawValue(c.number), c.byRawValue) << c.number;
        EXPECT_EQ(Level::fromIndex(c.number), c.byIndex) << c.number;
    }

    std::unordered_set<Level> seen;
    int position = 0;
    for (const Level level : Level::allCases) {
        EXPECT_EQ(level.index(), position);
        EXPECT_EQ(level.rawValue(), position + 1);
        EXPECT_EQ(Level::fromIndex(level.index()), level);
        EXPECT_EQ(Level::fromRawValue(level.rawValue()), level);
        seen.insert(level);
        ++position;
    }
    EXPECT_EQ(seen.size(), 6u);
}

std::vector<std::string> allTitles() {
    std::vector<std::string> titles;
    for (const Level level : Level::allCases) titles.push_back(level.title());
    return titles;
}

TEST(Level, TitlesAreTheLevelTextsWithAnUntranslatedNumber) {
    TemporaryBundle english;
    const ScopedMainBundle scope(english.path());
    const auto levelsArea = zavro::ZVLLevels::catalogClass().lifecycle().objectInits;

    EXPECT_EQ(allTitles(),
              (std::vector<std::string>{"Beginner 1", "Beginner 2", "Intermediate 1",
                                        "Intermediate 2", "Advanced 1", "Advanced 2"}));
    // The titles are the catalog's entries, and asking for one made its
    // shared levels area.
    EXPECT_EQ(zavro::ZVLLevels::catalogClass().lifecycle().objectInits, levelsArea + 1);
    EXPECT_EQ(Level(Level::intermediate2).title(), zavro::ZVL::levels().intermediate_2());

    {
        // Only "levels.intermediate" is left out: its levels keep the English
        // default.
        TemporaryBundle translated;
        translated.writeStrings("en", stringsEntry("levels.beginner", "Anfänger") +
                                          stringsEntry("levels.advanced", "Fortgeschritten"));
        const ScopedMainBundle inner(translated.path());
        EXPECT_EQ(allTitles(), (std::vector<std::string>{
                                   "Anfänger 1", "Anfänger 2", "Intermediate 1", "Intermediate 2",
                                   "Fortgeschritten 1", "Fortgeschritten 2"}));
    }
    // Without the table the English defaults are back.
    EXPECT_EQ(Level(Level::beginner2).title(), "Beginner 2");

    TemporaryBundle corrupt;
    corrupt.writeStrings("en", "\"levels.beginner\" = \"Anfänger\"  /* unterminated");
    const ScopedMainBundle broken(corrupt.path());
    EXPECT_EQ(Level(Level::beginner1).title(), "Beginner 1");
}

}  // namespace
