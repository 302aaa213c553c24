#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Extension/Source/Extensions/LocalizedLanguageName.hpp"
#include "Extension/Source/Models/LessonImport.hpp"
#include "Extension/Source/Models/Loadable.hpp"
#include "Extension/Source/Models/SubtitleData.hpp"
#include "Platform/Foundation/URL.hpp"

namespace zavro {

// A language offered to the user: its code and its display name.
using LanguageOption = std::pair<std::string, std::string>;

// A language offered to the user, with the user's service code it matches.
struct OfferedLanguage {
    std::string code;         // as the page or the user's list names it
    std::string serviceCode;  // the matching code of the user's
    std::string name;         // the display name of `code`
};

// The popover's loaded values, bundled so that the form can work out which
// languages to offer. Built as a temporary and stored nowhere.
//
// The service names most languages by the platform's codes, but not all:
// traditional Chinese is "zh-t", Croatian "hrv", Norwegian "no", Serbian
// "srp". The page's subtitle tracks carry the platform's codes.
struct UserData {
    Loadable<std::string> language;                // the service code
    Loadable<std::vector<std::string>> languages;  // the user's service codes
    Loadable<std::vector<LessonImport::Course>> courses;
    Loadable<platform::foundation::URL> importedLessonURL;
    Loadable<SubtitleData> subtitles;  // keyed by the page's codes
    Loadable<std::string> pageHTML;
    Loadable<std::string> selectedText;
    bool autoOpenLesson = true;

    // The user's service code that a platform code stands for: the code
    // through the table of differing codes when the user has it, else its
    // language alone ("en" for "en-GB") when the user has that. Chinese
    // variants the table does not name never fall back to simplified Chinese.
    std::optional<std::string> matchingLanguage(std::string_view code) const;

    // The languages to offer: the page's subtitle languages when subtitles are
    // loaded, else the user's languages; only those that match a language of
    // the user's, each with its own code (not the matched one) and display
    // name, sorted by name. Empty while no language is loaded.
    std::vector<LanguageOption> availableLanguages() const;
    // The same languages with each one's matching service code.
    std::vector<OfferedLanguage> offeredLanguages() const;

    // An offered language with the matching service code in place of its own.
    // The code must have a match, as every code of availableLanguages() has.
    LanguageOption languageOption(const LanguageOption& option) const;

  private:
    // The user's codes: the language list, else the chosen language alone.
    std::vector<std::string_view> knownCodes() const;
    // offeredLanguages() worked out afresh.
    std::vector<OfferedLanguage> workOutOffered(const std::vector<std::string_view>& candidates,
                                                const LanguageNameSource& source) const;
    // Whether the code is one of the user's (the language list, else the
    // chosen language alone). The codes are gathered on the first query, so
    // set the loaded values before asking.
    bool knows(std::string_view code) const;

    // Looked up by string_view without making a string.
    struct CodeHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view code) const {
            return std::hash<std::string_view>()(code);
        }
    };
    using KnownCodes = std::unordered_set<std::string, CodeHash, std::equal_to<>>;
    mutable std::shared_ptr<const KnownCodes> known_;
};

}  // namespace zavro
