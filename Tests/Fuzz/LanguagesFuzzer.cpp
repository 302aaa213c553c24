// The language codes the extension gets from outside: the user's languages in
// the service's answer and the caption languages the page reports. The input
// is lines: the user's chosen language, the user's languages up to an empty
// line, then the page's caption languages (none without that empty line).
// The languages offered must all match one of the user's, sorted by their
// display names, and every code gets a display name.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Extension/Source/Extensions/LocalizedLanguageName.hpp"
#include "Extension/Source/Models/UserData.hpp"
#include "Platform/Foundation/Text.hpp"
#include "Tests/Fuzz/FuzzSupport.hpp"

namespace {

namespace pf = platform::foundation;
using zavro::UserData;

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    for (;;) {
        const auto end = text.find('\n');
        out.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) return out;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = zavro::fuzz::text(data, size);
    // Codes come as JSON texts or from the page script: always UTF-8.
    if (!pf::isValidUTF8(input)) return 0;
    const auto all = lines(input);

    UserData user;
    user.language = zavro::Loadable<std::string>::loaded{all.front()};
    std::vector<std::string> languages;
    std::size_t i = 1;
    for (; i < all.size() && !all[i].empty(); ++i) languages.push_back(all[i]);
    if (!languages.empty()) user.languages = zavro::Loadable<std::vector<std::string>>::loaded{languages};
    if (i < all.size()) {
        zavro::SubtitleData subtitles;
        for (++i; i < all.size(); ++i) subtitles.subtitles.emplace(all[i], "https://example.com/" + std::to_string(i));
        user.subtitles = zavro::Loadable<zavro::SubtitleData>::loaded{std::move(subtitles)};
    }
    const std::vector<std::string> known = languages.empty() ? std::vector{all.front()} : languages;
    const auto isKnown = [&](const std::string& code) {
        return std::find(known.begin(), known.end(), code) != known.end();
    };

    const auto options = user.availableLanguages();
    std::string previous;
    for (const auto& option : options) {
        const auto match = user.matchingLanguage(option.first);
        FUZZ_CHECK(match.has_value() && isKnown(*match), zavro::fuzz::printable(option.first));
        FUZZ_CHECK(user.languageOption(option).first == *match);
        FUZZ_CHECK(option.second == zavro::localizedLanguageName(option.first));
        const std::string key = pf::precomposedWithCanonicalMapping(option.second);
        FUZZ_CHECK(previous <= key, zavro::fuzz::printable(option.second));
        previous = key;
    }
    for (const auto& code : all) {
        if (const auto match = user.matchingLanguage(code)) FUZZ_CHECK(isKnown(*match));
        FUZZ_CHECK(pf::isValidUTF8(zavro::localizedLanguageName(code)), zavro::fuzz::printable(code));
    }
    return 0;
}
