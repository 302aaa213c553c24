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

}  // namespace

bool UserData::knows(std::string_view code) const {
    // Asked twice for every language offered: a sorted copy searched in
    // halves rather than a scan of a list that may hold a hundred codes.
    if (!known_) {
        std::vector<std::string> codes;
        if (const auto* list = languages.loadedValue()) {
            codes = *list;
        } else {
            const auto* chosen = language.loadedValue();
            codes.push_back(chosen ? *chosen : std::string());
        }
        std::sort(codes.begin(), codes.end());
        known_ = std::make_shared<const std::vector<std::string>>(std::move(codes));
    }
    return std::binary_search(known_->begin(), known_->end(), code, std::less<>());
}

std::optional<std::string> UserData::matchingLanguage(std::string_view code) const {
    std::string mapped = serviceCode(code);
    if (knows(mapped)) return mapped;

    const std::string_view first = primaryLanguagePiece(mapped);
    if (first.empty() || first == "zh") return std::nullopt;
    if (knows(first)) return std::string(first);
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
    std::vector<std::string> matched;
    for (auto& code : candidates) {
        if (matchingLanguage(code)) matched.push_back(std::move(code));
    }
    auto names = localizedLanguageNames(matched);
    std::vector<Named> named;
    named.reserve(matched.size());
    for (std::size_t i = 0; i < matched.size(); ++i) {
        std::string sortKey = foundation::precomposedWithCanonicalMapping(names[i]);
        named.push_back({{std::move(matched[i]), std::move(names[i])}, std::move(sortKey)});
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
