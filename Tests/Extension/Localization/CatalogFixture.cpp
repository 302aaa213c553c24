#include "Tests/Extension/Localization/CatalogFixture.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zavro::test {
namespace {

std::optional<std::string> optionalString(const nlohmann::json& row, const char* field) {
    const auto it = row.find(field);
    if (it == row.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
}

void appendRows(const std::filesystem::path& path, std::vector<CatalogFixtureRow>& rows) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    const auto json = nlohmann::json::parse(in);
    for (const auto& row : json) {
        CatalogFixtureRow r;
        r.className = row.at("class").get<std::string>();
        r.name = row.at("name").get<std::string>();
        r.key = row.at("key").get<std::string>();
        r.kind = row.at("kind").get<std::string>();
        r.englishDefault = optionalString(row, "default");
        r.suffix = optionalString(row, "suffix").value_or("");
        r.via = optionalString(row, "via").value_or("");
        r.target = optionalString(row, "target").value_or("");
        r.comment = optionalString(row, "comment");
        if (const auto it = row.find("limits"); it != row.end()) r.limits = it->get<std::vector<std::string>>();
        rows.push_back(std::move(r));
    }
}

// The fixture is split into one file per group of areas (catalog*.json); each
// area's rows stay together, in class order, inside one file.
std::vector<CatalogFixtureRow> load() {
    const auto folder = std::filesystem::path(__FILE__).parent_path() / "Fixtures";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with("catalog") && entry.path().extension() == ".json") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<CatalogFixtureRow> rows;
    for (const auto& file : files) appendRows(file, rows);
    return rows;
}

// Characters as a reader counts them: UTF-8 lead bytes, continuation bytes
// left out.
std::size_t characterCount(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The counted limits, "lines:N" (the text has N lines) and "boldSpans:N" (N
// spans between pairs of "**" marks, no mark left unpaired); nothing for any
// other limit.
std::optional<bool> countedLimitMet(const std::string& limit, const std::string& text) {
    const auto colon = limit.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const auto word = limit.substr(0, colon);
    const auto wanted = std::stoul(limit.substr(colon + 1));
    if (word == "lines") {
        if (text.find('\r') != std::string::npos) return false;
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1 == wanted;
    }
    if (word == "boldSpans") {
        std::size_t marks = 0;
        for (auto at = text.find("**"); at != std::string::npos; at = text.find("**", at + 2)) ++marks;
        return marks % 2 == 0 && marks / 2 == wanted;
    }
    return std::nullopt;
}

}  // namespace

const std::vector<CatalogFixtureRow>& catalogFixture() {
    static const std::vector<CatalogFixtureRow> rows = load();
    return rows;
}

std::vector<std::string> brokenLimits(const CatalogFixtureRow& row, const std::string& text) {
    std::vector<std::string> broken;
    for (const auto& limit : row.limits) {
        if (const auto counted = countedLimitMet(limit, text)) {
            if (!*counted) broken.push_back(limit);
            continue;
        }
        const bool met = limit == "nonEmpty"        ? !text.empty()
                         : limit == "singleLine"    ? text.find_first_of("\r\n") == std::string::npos
                         : limit == "noPlaceholder" ? text.find('%') == std::string::npos
                         : limit == "noMarkup"      ? text.find("**") == std::string::npos &&
                                                     text.find("{{") == std::string::npos &&
                                                     text.find("XXXXX") == std::string::npos &&
                                                     text.find("YYYYY") == std::string::npos
                         : limit == "noDoubleQuote" ? text.find('"') == std::string::npos
                         : limit == "atMostFiveCharacters" ? characterCount(text) <= 5
                                                    : false;
        if (!met) broken.push_back(limit);
    }
    return broken;
}

}  // namespace zavro::test
