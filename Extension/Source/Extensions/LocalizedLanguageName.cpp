#include "Extension/Source/Extensions/LocalizedLanguageName.hpp"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/Locale.hpp"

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

// The names worked out so far for one main bundle and one locale: the form
// names every language of the user on each render, and a locale's display
// names are slow to look up. Another bundle or locale starts afresh.
struct NameCache {
    std::mutex mutex;
    std::shared_ptr<const foundation::Bundle> bundle;  // held, so its address names it
    std::string locale;
    std::unordered_map<std::string, std::string> names;
};

NameCache& nameCache() {
    static NameCache cache;
    return cache;
}

}  // namespace

std::vector<std::string> localizedLanguageNames(const std::vector<std::string>& codes) {
    auto bundle = foundation::Bundle::main();
    const auto locale = foundation::Locale::current();
    NameCache& cache = nameCache();
    std::lock_guard lock(cache.mutex);
    if (cache.bundle != bundle || cache.locale != locale.identifier()) {
        cache.bundle = std::move(bundle);
        cache.locale = locale.identifier();
        cache.names.clear();
    }
    std::vector<std::string> names;
    names.reserve(codes.size());
    for (const auto& code : codes) {
        auto found = cache.names.find(code);
        if (found == cache.names.end()) {
            found = cache.names.emplace(code, lookUpName(code, *cache.bundle, locale)).first;
        }
        names.push_back(found->second);
    }
    return names;
}

std::string localizedLanguageName(std::string_view code) {
    return std::move(localizedLanguageNames({std::string(code)}).front());
}

}  // namespace zavro
