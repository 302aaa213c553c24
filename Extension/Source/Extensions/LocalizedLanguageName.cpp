#include "Extension/Source/Extensions/LocalizedLanguageName.hpp"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/Locale.hpp"
#include "Platform/Foundation/Text.hpp"

namespace zavro {

namespace foundation = platform::foundation;

namespace {

std::string lookUpName(std::string_view code, const foundation::Bundle& bundle,
                       const foundation::Locale& locale) {
    std::string entry = foundation::localizedString(code, std::nullopt, bundle, "", "");
    if (entry != code) return entry;
    if (auto name = locale.localizedStringForIdentifier(code)) return std::move(*name);
    return std::string(code);
}

// The names (with their sort keys) worked out so far for one source: the
// form names every language of the user on each render, and a locale's
// display names are slow to look up. Another source starts afresh.
struct NameCache {
    std::mutex mutex;
    LanguageNameSource source;  // holds the bundle, so its address names it
    std::unordered_map<std::string, std::shared_ptr<const LanguageName>> names;
};

std::shared_ptr<const LanguageName> makeName(std::string_view code,
                                             const foundation::Bundle& bundle,
                                             const foundation::Locale& locale) {
    std::string name = lookUpName(code, bundle, locale);
    std::string sortKey = foundation::precomposedWithCanonicalMapping(name);
    return std::make_shared<const LanguageName>(LanguageName{std::move(name), std::move(sortKey)});
}

NameCache& nameCache() {
    static NameCache cache;
    return cache;
}

}  // namespace

LanguageNameSource LanguageNameSource::current() {
    return {foundation::Bundle::main(), foundation::Locale::current().identifier()};
}

std::vector<std::shared_ptr<const LanguageName>> localizedLanguageNames(
    std::span<const std::string_view> codes, const LanguageNameSource& source) {
    const foundation::Locale locale(source.locale);
    NameCache& cache = nameCache();
    std::lock_guard lock(cache.mutex);
    if (cache.source != source) {
        cache.source = source;
        cache.names.clear();
    }
    std::vector<std::shared_ptr<const LanguageName>> names;
    names.reserve(codes.size());
    std::string key;
    for (const auto code : codes) {
        key.assign(code);
        auto found = cache.names.find(key);
        if (found == cache.names.end()) {
            found = cache.names.emplace(key, makeName(code, *source.bundle, locale)).first;
        }
        names.push_back(found->second);
    }
    return names;
}

std::string localizedLanguageName(std::string_view code) {
    return localizedLanguageNames(std::span(&code, 1)).front()->name;
}

}  // namespace zavro
