#include "Tests/Extension/Localization/CatalogFixture.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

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

// The fixture is split into one file per range of areas, named after the
// range (catalog-playlist-to-card.json); each area's rows stay together, in
// class order, inside one file.
std::vector<CatalogFixtureRow> load() {
    const std::filesystem::path folder(ZAVRO_CATALOG_FIXTURES_DIR);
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

std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The format placeholders of a text in order, joined by commas ("%1$@,%lu"):
// a percent sign, an optional position ("1$"), a width, a length (l, ll, h)
// and a conversion (@ d i u f, or % for a literal one).
std::string placeholders(std::string_view text) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::string joined;
    for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
        std::size_t end = at + 1;
        auto digitsFrom = [&](std::size_t from) {
            while (from < text.size() && isDigit(text[from])) ++from;
            return from;
        };
        if (const auto position = digitsFrom(end); position > end && position < text.size() && text[position] == '$') {
            end = position + 1;
        }
        end = digitsFrom(end);
        if (text.substr(end, 2) == "ll") {
            end += 2;
        } else if (end < text.size() && (text[end] == 'l' || text[end] == 'h')) {
            ++end;
        }
        if (end >= text.size() || std::string_view("@diuf%").find(text[end]) == std::string_view::npos) continue;
        if (!joined.empty()) joined += ',';
        joined += text.substr(at, end + 1 - at);
        at = end;
    }
    return joined;
}

// The limits on the shape of the longer texts written in words:
//   lines:N          N non-empty lines, one line break between each two
//   bold:N           N spans between "**" marks and no image mark
//   opensBold        the first sentence is a bold span
//   placeholders:P   exactly the placeholders P, in this order ("%1$@")
//   contains:T       the text holds T
bool meetsShapeLimit(const std::string& limit, const std::string& text) {
    if (limit == "opensBold") {
        const auto close = text.find("**", 2);
        return text.starts_with("**") && close != std::string::npos && close > 2 &&
               std::string_view(".!?").find(text[close - 1]) != std::string_view::npos;
    }
    const auto colon = limit.find(':');
    if (colon == std::string::npos) return false;
    const auto word = limit.substr(0, colon);
    const auto value = limit.substr(colon + 1);
    if (word == "lines") {
        if (text.empty() || text.starts_with('\n') || text.ends_with('\n') || text.find("\n\n") != std::string::npos ||
            text.find('\r') != std::string::npos) {
            return false;
        }
        return occurrences(text, "\n") + 1 == std::stoul(value);
    }
    if (word == "bold") {
        return occurrences(text, "**") == 2 * std::stoul(value) && text.find("{{") == std::string::npos &&
               text.find("XXXXX") == std::string::npos && text.find("YYYYY") == std::string::npos;
    }
    if (word == "placeholders") return placeholders(text) == value;
    if (word == "contains") return text.find(value) != std::string::npos;
    return false;
}

}  // namespace

const std::vector<CatalogFixtureRow>& catalogFixture() {
    static const std::vector<CatalogFixtureRow> rows = load();
    return rows;
}

std::vector<std::string> brokenLimits(const CatalogFixtureRow& row, const std::string& text) {
    std::vector<std::string> broken;
    for (const auto& limit : row.limits) {
        const bool met = limit == "nonEmpty"        ? !text.empty()
                         : limit == "singleLine"    ? text.find_first_of("\r\n") == std::string::npos
                         : limit == "noPlaceholder" ? text.find('%') == std::string::npos
                         : limit == "noMarkup"      ? text.find("**") == std::string::npos &&
                                                     text.find("{{") == std::string::npos &&
                                                     text.find("XXXXX") == std::string::npos &&
                                                     text.find("YYYYY") == std::string::npos
                         : limit == "noDoubleQuote" ? text.find('"') == std::string::npos
                         : limit == "atMostFiveCharacters" ? characterCount(text) <= 5
                                                    : meetsShapeLimit(limit, text);
        if (!met) broken.push_back(limit);
    }
    return broken;
}

}  // namespace zavro::test
