#include "Extension/Source/Models/UserData.hpp"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <numeric>
#include <string_view>

#include "Extension/Source/Extensions/LocalizedLanguageName.hpp"
#include "Extension/Source/Models/LanguageCodes.hpp"

namespace zavro {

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

std::vector<std::string_view> UserData::knownCodes() const {
    if (const auto* list = languages.loadedValue()) return {list->begin(), list->end()};
    const auto* chosen = language.loadedValue();
    return {chosen ? std::string_view(*chosen) : std::string_view()};
}

bool UserData::knows(std::string_view code) const {
    // Asked once or twice for every language offered: a hashed copy of the
    // codes rather than a scan of a list that may hold a hundred.
    if (!known_) {
        const auto codes = knownCodes();
        auto known = std::make_shared<KnownCodes>();
        known->reserve(codes.size());
        for (const auto each : codes) known->emplace(each);
        known_ = std::move(known);
    }
    return known_->contains(code);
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
    std::vector<LanguageOption> options;
    auto offered = offeredLanguages();
    options.reserve(offered.size());
    for (auto& each : offered) options.emplace_back(std::move(each.code), std::move(each.name));
    return options;
}

namespace {

// The languages last offered, with what they were worked out from: the form
// asks on every render, nearly always about the same lists, and matching,
// naming and sorting a hundred languages each time costs several times what
// filling the menu does.
struct OfferedMemo {
    std::mutex mutex;
    bool filled = false;
    std::vector<std::string> candidates;
    std::vector<std::string> known;
    LanguageNameSource source;
    std::vector<OfferedLanguage> offered;
};

OfferedMemo& offeredMemo() {
    static OfferedMemo memo;
    return memo;
}

bool sameCodes(const std::vector<std::string>& kept, const std::vector<std::string_view>& codes) {
    return std::equal(kept.begin(), kept.end(), codes.begin(), codes.end());
}

}  // namespace

std::vector<OfferedLanguage> UserData::offeredLanguages() const {
    if (!language.isLoaded() && !languages.isLoaded()) return {};

    std::vector<std::string_view> candidates;
    if (const auto* tracks = subtitles.loadedValue()) {
        candidates.reserve(tracks->subtitles.size());
        for (const auto& [code, url] : tracks->subtitles) candidates.push_back(code);
    } else {
        candidates = knownCodes();
    }
    auto known = knownCodes();
    auto source = LanguageNameSource::current();

    OfferedMemo& memo = offeredMemo();
    std::lock_guard lock(memo.mutex);
    if (!memo.filled || memo.source != source || !sameCodes(memo.candidates, candidates) ||
        !sameCodes(memo.known, known)) {
        memo.filled = false;
        memo.offered = workOutOffered(candidates, source);
        memo.candidates.assign(candidates.begin(), candidates.end());
        memo.known.assign(known.begin(), known.end());
        memo.source = std::move(source);
        memo.filled = true;
    }
    return memo.offered;
}

std::vector<OfferedLanguage> UserData::workOutOffered(
    const std::vector<std::string_view>& candidates, const LanguageNameSource& source) const {
    std::vector<std::string_view> codes;
    std::vector<std::string> serviceCodes;
    for (const auto code : candidates) {
        if (auto matched = matchingLanguage(code)) {
            codes.push_back(code);
            serviceCodes.push_back(std::move(*matched));
        }
    }

    const auto names = localizedLanguageNames(codes, source);
    // By Unicode scalar values of the composed names, which is the byte
    // order of UTF-8; codes with the same name keep their order.
    std::vector<std::size_t> order(codes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return names[a]->sortKey < names[b]->sortKey;
    });

    std::vector<OfferedLanguage> offered;
    offered.reserve(order.size());
    for (const auto i : order) {
        offered.push_back({std::string(codes[i]), std::move(serviceCodes[i]), names[i]->name});
    }
    return offered;
}

LanguageOption UserData::languageOption(const LanguageOption& option) const {
    return {matchingLanguage(option.first).value_or(option.first), option.second};
}

}  // namespace zavro
