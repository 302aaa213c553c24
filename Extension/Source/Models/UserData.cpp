#include "Extension/Source/Models/UserData.hpp"

#include <algorithm>

#include "Extension/Source/Extensions/LocalizedLanguageName.hpp"
#include "Extension/Source/Models/LanguageCodes.hpp"
#include "Platform/Foundation/Text.hpp"

namespace zavro {

namespace foundation = platform::foundation;

namespace {

struct CodeMapping {
    std::string_view platformCode;
    std::string_view serviceCode;
};

// The platform codes the service spells differently (matched exactly).
constexpr CodeMapping serviceCodes[] = {
    {"zh-Hant", "zh-t"}, {"zh-Hans", "zh"}, {"hr", "hrv"},
    {"nb", "no"},        {"nn", "no"},      {"sr", serbianServiceLanguageCode},
};

std::string serviceCode(std::string_view platformCode) {
    for (const auto& mapping : serviceCodes) {
        if (mapping.platformCode == platformCode) return std::string(mapping.serviceCode);
    }
    return std::string(platformCode);
}

bool contains(const std::vector<std::string>& codes, std::string_view code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

std::vector<std::string> UserData::knownCodes() const {
    if (const auto* list = languages.loadedValue()) return *list;
    const auto* chosen = language.loadedValue();
    return {chosen ? *chosen : std::string()};
}

std::optional<std::string> UserData::matchingLanguage(std::string_view code) const {
    const auto known = knownCodes();
    std::string mapped = serviceCode(code);
    if (contains(known, mapped)) return mapped;

    const std::string_view first = primaryLanguagePiece(mapped);
    if (first.empty() || first == "zh") return std::nullopt;
    if (contains(known, first)) return std::string(first);
    return std::nullopt;
}

std::vector<LanguageOption> UserData::availableLanguages() const {
    if (!language.isLoaded() && !languages.isLoaded()) return {};

    std::vector<std::string> candidates;
    if (const auto* tracks = subtitles.loadedValue()) {
        for (const auto& [code, url] : tracks->subtitles) candidates.push_back(code);
    } else if (const auto* list = languages.loadedValue()) {
        candidates = *list;
    } else {
        candidates.push_back(*language.loadedValue());
    }

    struct Named {
        LanguageOption option;
        std::string sortKey;  // the name, canonically composed
    };
    std::vector<Named> named;
    for (auto& code : candidates) {
        if (!matchingLanguage(code)) continue;
        std::string name = localizedLanguageName(code);
        std::string sortKey = foundation::precomposedWithCanonicalMapping(name);
        named.push_back({{std::move(code), std::move(name)}, std::move(sortKey)});
    }
    // By Unicode scalar values, which is the byte order of UTF-8; codes with
    // the same name keep their order.
    std::stable_sort(named.begin(), named.end(),
                     [](const Named& a, const Named& b) { return a.sortKey < b.sortKey; });

    std::vector<LanguageOption> options;
    options.reserve(named.size());
    for (auto& entry : named) options.push_back(std::move(entry.option));
    return options;
}

LanguageOption UserData::languageOption(const LanguageOption& option) const {
    return {matchingLanguage(option.first).value_or(option.first), option.second};
}

}  // namespace zavro
