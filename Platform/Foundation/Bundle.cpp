#include "Platform/Foundation/Bundle.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Text.hpp"

namespace platform::foundation {
namespace {

// The bytes of a regular file; nothing when it is missing, is no regular file
// or cannot be read.
std::optional<Data> readFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return std::nullopt;
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Lower case with "-" between the parts: "pt_BR" and "PT-br" compare equal.
std::string normalizedTag(std::string_view tag) {
    std::string out = asciiLowercased(tag);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

std::string languageOf(std::string_view normalized) {
    return std::string(normalized.substr(0, normalized.find('-')));
}

// "de_DE.UTF-8@euro" gives "de-DE"; "C" and "POSIX" give nothing.
std::optional<std::string> languageTagFromLocaleName(std::string_view name) {
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
    std::string tag(name);
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

Overridable<std::shared_ptr<const Bundle>>& mainSlot() {
    static Overridable<std::shared_ptr<const Bundle>> slot(
        std::make_shared<const Bundle>(ZAVRO_RESOURCES_DIR));
    return slot;
}

}  // namespace

Bundle::Bundle(std::filesystem::path resourcePath) : resourcePath_(std::move(resourcePath)) {}

std::shared_ptr<const Bundle> Bundle::main() { return mainSlot().get(); }

const nlohmann::json& Bundle::info() const {
    std::call_once(infoOnce_, [this] {
        if (const auto bytes = readFile(resourcePath_ / "Info.json")) {
            info_ = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
        }
    });
    return info_;
}

std::optional<std::string> Bundle::infoString(std::string_view key) const {
    const auto& dictionary = info();
    if (!dictionary.is_object()) return std::nullopt;
    const auto it = dictionary.find(key);
    if (it == dictionary.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> Bundle::shortVersionString() const {
    return infoString("CFBundleShortVersionString");
}

std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(resourcePath_, ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto& path = it->path();
        if (path.extension() != ".lproj" || !it->is_directory(ec)) continue;
        auto name = path.stem().string();
        if (!name.empty() && name != "Base") names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

const std::vector<std::string>& Bundle::preferredLocalizations() const {
    std::call_once(preferredOnce_, [this] {
        preferred_ = preferredLocalizationsFrom(localizations(), userPreferredLanguages());
    });
    return preferred_;
}

std::shared_ptr<const StringsTable> Bundle::table(const std::string& localization,
                                                  std::string_view tableName) const {
    std::string id = localization;
    id.append("/").append(tableName);
    {
        std::shared_lock lock(tablesMutex_);
        if (const auto it = tables_.find(id); it != tables_.end()) return it->second;
    }
    std::unique_lock lock(tablesMutex_);
    if (const auto it = tables_.find(id); it != tables_.end()) return it->second;
    std::shared_ptr<const StringsTable> parsed;
    const auto file = resourcePath_ / (localization + ".lproj") / (std::string(tableName) + ".strings");
    if (const auto bytes = readFile(file)) {
        StringsFileError error;
        if (auto table = parseStringsFile(*bytes, &error)) {
            parsed = std::make_shared<const StringsTable>(std::move(*table));
        } else {
            writeLog("Strings file {} is no table: {} on line {}", file.string(), error.reason, error.line);
        }
    }
    tables_.emplace(std::move(id), parsed);
    return parsed;
}

std::string Bundle::localizedString(std::string_view key, std::string_view value,
                                    std::optional<std::string_view> tableName) const {
    const auto& preferred = preferredLocalizations();
    if (!preferred.empty()) {
        if (const auto table = this->table(preferred.front(), tableName.value_or(defaultTableName))) {
            if (const auto it = table->find(std::string(key)); it != table->end()) return it->second;
        }
    }
    return std::string(value.empty() ? key : value);
}

ScopedMainBundle::ScopedMainBundle(std::filesystem::path resourcePath)
    : override_(mainSlot(), std::make_shared<const Bundle>(std::move(resourcePath))) {}

std::vector<std::string> userPreferredLanguages() {
    std::vector<std::string> languages;
    auto add = [&](std::string_view name) {
        if (auto tag = languageTagFromLocaleName(name)) {
            if (std::find(languages.begin(), languages.end(), *tag) == languages.end()) {
                languages.push_back(std::move(*tag));
            }
        }
    };
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            add(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        }
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            add(value);
            break;
        }
    }
    return languages;
}

std::vector<std::string> preferredLocalizationsFrom(const std::vector<std::string>& available,
                                                    const std::vector<std::string>& preferences) {
    auto find = [&](auto&& matches) -> std::optional<std::string> {
        for (const auto& candidate : available) {
            if (matches(normalizedTag(candidate))) return candidate;
        }
        return std::nullopt;
    };
    for (const auto& preference : preferences) {
        const auto wanted = normalizedTag(preference);
        const auto language = languageOf(wanted);
        if (language.empty()) continue;
        if (auto hit = find([&](const std::string& c) { return c == wanted; })) return {*hit};
        if (auto hit = find([&](const std::string& c) { return c == language; })) return {*hit};
        if (auto hit = find([&](const std::string& c) { return languageOf(c) == language; })) return {*hit};
    }
    if (auto hit = find([](const std::string& c) { return c == normalizedTag(Bundle::developmentLocalization); })) {
        return {*hit};
    }
    // A bundle that holds localizations always answers in one of them.
    if (!available.empty()) return {available.front()};
    return {};
}

std::string localizedString(std::string_view key, std::optional<std::string_view> tableName,
                            const Bundle& bundle, std::string_view value, std::string_view /*comment*/) {
    return bundle.localizedString(key, value, tableName);
}

}  // namespace platform::foundation
