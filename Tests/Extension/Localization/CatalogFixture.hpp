#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zavro::test {

// One row of the catalog's golden fixture: an entry of an area class as the
// catalog must carry it. A default or comment that the fixture leaves open
// (null) is free text that must meet the row's limits.
struct CatalogFixtureRow {
    std::string className;
    std::string name;  // the runtime name
    std::string key;
    std::string kind;  // plain, composed, sharedAlias, newAlias
    std::optional<std::string> englishDefault;
    std::string suffix;  // composed entries
    std::string via;     // aliases: the root property or the class
    std::string target;  // aliases: the entry answered
    std::optional<std::string> comment;
    std::vector<std::string> limits;  // nonEmpty, singleLine, noPlaceholder, noMarkup, shapes (CatalogFixture.cpp)

    // What the entry answers without a strings table, when the fixture fixes it.
    std::optional<std::string> expectedText() const {
        if (!englishDefault) return std::nullopt;
        return *englishDefault + suffix;
    }
};

// The rows in the fixture's order (area by area, entries in class order).
const std::vector<CatalogFixtureRow>& catalogFixture();

// The limits of a row that `text` breaks, as readable words; empty when it
// meets them all.
std::vector<std::string> brokenLimits(const CatalogFixtureRow& row, const std::string& text);

}  // namespace zavro::test
