#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/NameIndex.hpp"
#include "Platform/Foundation/ScopedOverride.hpp"
#include "Platform/Foundation/StringsFile.hpp"

namespace platform::foundation {

// A bundle's resources folder:
//   Info.json                            the info dictionary (a JSON object)
//   <lang>.lproj/<table>.strings         strings tables, "Localizable" by default
// Every operation may be called from any thread. Strings tables are read once
// per bundle object and kept unchanged; a file that cannot be read or parsed
// counts as no table (one that cannot be parsed is logged with its line).
class Bundle {
public:
    // The localization the bundle falls back to when none of the user's
    // languages matches one of its own.
    static constexpr std::string_view developmentLocalization = "en";
    static constexpr std::string_view defaultTableName = "Localizable";

    explicit Bundle(std::filesystem::path resourcePath);

    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    // The bundle of the running program: the build's copy of Resources/, or
    // the folder of the innermost live ScopedMainBundle.
    static std::shared_ptr<const Bundle> main();

    const std::filesystem::path& resourcePath() const { return resourcePath_; }

    // A string value of the info dictionary; nothing when the dictionary is
    // missing or unreadable, or the value is missing or not a string.
    std::optional<std::string> infoString(std::string_view key) const;

    // The short version string ("CFBundleShortVersionString"); callers answer
    // "0.0.0" when there is none.
    std::optional<std::string> shortVersionString() const;

    // The names of the bundle's .lproj folders, sorted ("Base" is not a
    // localization).
    std::vector<std::string> localizations() const;

    // The localization chosen for the user's locale settings (LANGUAGE, then
    // LC_ALL, LC_MESSAGES, LANG) among the bundle's localizations: one
    // element, or none when the bundle has no localization to offer. Read once
    // per bundle object.
    const std::vector<std::string>& preferredLocalizations() const;

    // The text of the key in the table of the preferred localization; else the
    // given value when it is not empty; else the key.
    std::string localizedString(std::string_view key, std::string_view value,
                                std::optional<std::string_view> tableName = std::nullopt) const;

private:
    friend std::string localizedStringInMainBundle(std::string_view key, std::string_view value);

    // A loaded strings table with an index of its keys, so that a text is
    // found by one hash of the key as the caller holds it.
    class LoadedTable {
    public:
        explicit LoadedTable(StringsTable texts);
        LoadedTable(const LoadedTable&) = delete;
        LoadedTable& operator=(const LoadedTable&) = delete;

        // The text of the key, or null.
        const std::string* text(std::string_view key) const {
            const auto at = keys_.find(key);
            return at == NameIndex::npos ? nullptr : values_[at];
        }

    private:
        StringsTable texts_;
        NameIndex keys_;                          // views of the keys in texts_
        std::vector<const std::string*> values_;  // in the order of keys_
    };

    // The text of the key in the table, else the value when it is not empty,
    // else the key.
    static std::string textOrFallback(const LoadedTable* table, std::string_view key, std::string_view value);

    // The table of a localization, read on first use; null for no usable table.
    // Tables are never dropped or changed, so the pointer lives as long as the
    // bundle.
    const LoadedTable* table(std::string_view localization, std::string_view tableName) const;
    // The default table of the preferred localization: the one that nearly
    // every lookup reads, found without a lock once it is loaded.
    const LoadedTable* defaultTable() const;

    std::filesystem::path resourcePath_;
    // The info dictionary, read once per bundle (null when it cannot be read).
    const nlohmann::json& info() const;
    mutable std::once_flag infoOnce_;
    mutable nlohmann::json info_;
    mutable std::once_flag preferredOnce_;
    mutable std::vector<std::string> preferred_;
    mutable std::once_flag defaultTableOnce_;
    mutable std::atomic<bool> defaultTableLoaded_{false};
    mutable const LoadedTable* defaultTable_ = nullptr;
    mutable std::shared_mutex tablesMutex_;
    // Parsed tables by "<localization>/<table>"; null for no usable table.
    mutable std::map<std::string, std::unique_ptr<const LoadedTable>, std::less<>> tables_;
};

// Points Bundle::main() at another resources folder for the scope's lifetime
// (tests use it to supply their own strings tables). Scopes nest; each restores
// what was main before it.
class ScopedMainBundle {
public:
    explicit ScopedMainBundle(std::filesystem::path resourcePath);
    ~ScopedMainBundle();
    ScopedMainBundle(const ScopedMainBundle&) = delete;
    ScopedMainBundle& operator=(const ScopedMainBundle&) = delete;

private:
    std::shared_ptr<const Bundle> previous_;
};

// The user's preferred languages from the locale settings, most preferred
// first, as language tags ("pt_BR.UTF-8" gives "pt-BR"); "C" and "POSIX" name
// no language.
std::vector<std::string> userPreferredLanguages();

// The first localization of `available` that matches one of `preferences`, in
// the order of the preferences: the same tag (ignoring case and "-" against
// "_"), else the preference's language alone ("pt" for "pt-BR"), else another
// region or script of the same language. With no match, the development
// localization when it is available, else the first of `available`; nothing
// only when `available` is empty.
std::vector<std::string> preferredLocalizationsFrom(const std::vector<std::string>& available,
                                                    const std::vector<std::string>& preferences);

// The localized-string lookup: the key's text in the bundle's table (the
// default table when no name is given), else the value, else the key. The
// comment is for translators and plays no part at run time.
std::string localizedString(std::string_view key, std::optional<std::string_view> tableName,
                            const Bundle& bundle, std::string_view value, std::string_view comment);

// The same lookup in the main bundle's default table, as
// localizedString(key, std::nullopt, *Bundle::main(), value, comment), on the
// hot path of the text catalog: it takes no lock and counts no reference.
// Each thread keeps the main bundle it last looked up in and asks for it again
// only after a ScopedMainBundle has changed it.
std::string localizedStringInMainBundle(std::string_view key, std::string_view value);

}  // namespace platform::foundation
