#include "Platform/Foundation/Bundle.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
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

// Never destroyed: tasks may read the main bundle while the process exits.
Overridable<std::shared_ptr<const Bundle>>& mainSlot() {
    static auto* const slot = new Overridable<std::shared_ptr<const Bundle>>(
        std::make_shared<const Bundle>(ZAVRO_RESOURCES_DIR));
    return *slot;
}

// Counts the changes of the main bundle; a thread's kept main bundle is
// current while the count is the one it was kept at.
std::atomic<std::uint64_t> mainChanges{0};

std::shared_ptr<const Bundle> exchangeMain(std::shared_ptr<const Bundle> next) {
    auto previous = mainSlot().exchange(std::move(next));
    mainChanges.fetch_add(1, std::memory_order_release);
    return previous;
}

// The main bundle as this thread last saw it, refreshed after a change. The
// reference stays valid until the thread's next call.
const Bundle& mainBundleOnThisThread() {
    struct Kept {
        std::uint64_t changes = 0;
        std::shared_ptr<const Bundle> bundle;
    };
    thread_local Kept kept;
    const auto changes = mainChanges.load(std::memory_order_acquire);
    if (!kept.bundle || kept.changes != changes) {
        kept.bundle = Bundle::main();
        kept.changes = changes;
    }
    return *kept.bundle;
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

namespace {

std::vector<std::string_view> keysOf(const StringsTable& texts) {
    std::vector<std::string_view> keys;
    keys.reserve(texts.size());
    for (const auto& [key, text] : texts) keys.emplace_back(key);
    return keys;
}

}  // namespace

Bundle::LoadedTable::LoadedTable(StringsTable texts) : texts_(std::move(texts)), keys_(keysOf(texts_)) {
    values_.reserve(texts_.size());
    for (const auto& [key, text] : texts_) values_.push_back(&text);
}

const Bundle::LoadedTable* Bundle::table(std::string_view localization, std::string_view tableName) const {
    std::string id(localization);
    id.append("/").append(tableName);
    {
        std::shared_lock lock(tablesMutex_);
        if (const auto it = tables_.find(id); it != tables_.end()) return it->second.get();
    }
    std::unique_lock lock(tablesMutex_);
    if (const auto it = tables_.find(id); it != tables_.end()) return it->second.get();
    std::unique_ptr<const LoadedTable> parsed;
    const auto file = resourcePath_ / (std::string(localization) + ".lproj") / (std::string(tableName) + ".strings");
    if (const auto bytes = readFile(file)) {
        StringsFileError error;
        if (auto table = parseStringsFile(*bytes, &error)) {
            parsed = std::make_unique<const LoadedTable>(std::move(*table));
        } else {
            writeLog("Strings file {} is no table: {} on line {}", file.string(), error.reason, error.line);
        }
    }
    return tables_.emplace(std::move(id), std::move(parsed)).first->second.get();
}

const Bundle::LoadedTable* Bundle::defaultTable() const {
    if (defaultTableLoaded_.load(std::memory_order_acquire)) return defaultTable_;
    std::call_once(defaultTableOnce_, [this] {
        const auto& preferred = preferredLocalizations();
        if (!preferred.empty()) defaultTable_ = table(preferred.front(), defaultTableName);
        defaultTableLoaded_.store(true, std::memory_order_release);
    });
    return defaultTable_;
}

std::string Bundle::localizedString(std::string_view key, std::string_view value,
                                    std::optional<std::string_view> tableName) const {
    const LoadedTable* table = nullptr;
    if (!tableName || *tableName == defaultTableName) {
        table = defaultTable();
    } else if (const auto& preferred = preferredLocalizations(); !preferred.empty()) {
        table = this->table(preferred.front(), *tableName);
    }
    return textOrFallback(table, key, value);
}

std::string Bundle::textOrFallback(const LoadedTable* table, std::string_view key, std::string_view value) {
    if (table != nullptr) {
        if (const auto* text = table->text(key)) return *text;
    }
    return std::string(value.empty() ? key : value);
}

ScopedMainBundle::ScopedMainBundle(std::filesystem::path resourcePath)
    : previous_(exchangeMain(std::make_shared<const Bundle>(std::move(resourcePath)))) {}

ScopedMainBundle::~ScopedMainBundle() { exchangeMain(std::move(previous_)); }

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

std::string localizedStringInMainBundle(std::string_view key, std::string_view value) {
    return Bundle::textOrFallback(mainBundleOnThisThread().defaultTable(), key, value);
}

}  // namespace platform::foundation
