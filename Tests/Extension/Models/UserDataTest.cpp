#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Extension/Source/Models/LanguageCodes.hpp"
#include "Extension/Source/Models/UserData.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Tests/Support/LocaleSettings.hpp"
#include "Tests/Support/ModelPrinters.hpp"
#include "Tests/Support/TemporaryBundle.hpp"

using platform::foundation::ScopedMainBundle;
using zavro::LanguageOption;
using zavro::Loadable;
using zavro::SubtitleData;
using zavro::UserData;
using zavro::test::stringsEntry;
using zavro::test::TemporaryBundle;

namespace {

using Codes = std::vector<std::string>;
using Options = std::vector<LanguageOption>;

// English names from the locale, and a strings table that names the
// service's own codes.
class UserDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zavro::test::clearLocaleSettings();
        bundle_.writeStrings("en", stringsEntry("zh-t", "Chinese (Traditional)"));
    }

    static UserData withLanguages(Codes codes) {
        UserData data;
        data.languages = Loadable<Codes>::loaded{std::move(codes)};
        return data;
    }

    static SubtitleData tracks(const Codes& codes) {
        SubtitleData subtitles;
        for (const auto& code : codes) subtitles.subtitles[code] = "https://v/" + code + ".vtt";
        return subtitles;
    }

    TemporaryBundle bundle_;
    ScopedMainBundle scope_{bundle_.path()};
};

TEST_F(UserDataTest, MatchesPlatformCodesToTheUsersServiceCodes) {
    const auto data = withLanguages({"en", "zh-t", "hrv", "no"});
    struct Case {
        const char* code;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"zh-Hant", "zh-t"},
        {"hr", "hrv"},
        {"nn", "no"},
        {"nb", "no"},
        {"en", "en"},
        {"en-GB", "en"},
        {"--en", "en"},           // empty pieces are dropped
        {"zh-HK", std::nullopt},  // Chinese never falls back
        {"zh-Hant-TW", std::nullopt},
        {"zh-Hans", std::nullopt},  // zh, which the user does not have
        {"hr-HR", std::nullopt},    // the first piece is not mapped again
        {"nb-NO", std::nullopt},
        {"zh-t", "zh-t"},      // a service code matches itself
        {"EN", std::nullopt},  // exact, case-sensitive
        {"", std::nullopt},
        {"-", std::nullopt},
        {"---", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(data.matchingLanguage(c.code), c.expected) << c.code;
}

TEST_F(UserDataTest, SerbianMatchesTheServicesCode) {
    EXPECT_EQ(zavro::serbianServiceLanguageCode, "srp");
    EXPECT_EQ(withLanguages({"srp"}).matchingLanguage("sr"), "srp");
    EXPECT_EQ(withLanguages({"srp"}).matchingLanguage("sr-Latn"), std::nullopt);
    EXPECT_EQ(withLanguages({"spr"}).matchingLanguage("sr"), std::nullopt);
    EXPECT_EQ(withLanguages({"sr"}).matchingLanguage("sr"), std::nullopt);
}

TEST_F(UserDataTest, KnownCodesComeFromTheLanguagesElseTheChosenLanguage) {
    UserData nothingLoaded;
    EXPECT_EQ(nothingLoaded.matchingLanguage(""), "");
    EXPECT_EQ(nothingLoaded.matchingLanguage("en"), std::nullopt);
    nothingLoaded.subtitles = Loadable<SubtitleData>::loaded{tracks({"en"})};
    EXPECT_EQ(nothingLoaded.availableLanguages(), Options{});

    UserData chosen;
    chosen.language = Loadable<std::string>::loaded{"de"};
    EXPECT_EQ(chosen.matchingLanguage("de-AT"), "de");
    EXPECT_EQ(chosen.availableLanguages(), (Options{{"de", "German"}}));

    // The languages win over the chosen language.
    auto both = withLanguages({"fr"});
    both.language = Loadable<std::string>::loaded{"de"};
    EXPECT_EQ(both.matchingLanguage("de"), std::nullopt);
    EXPECT_EQ(both.availableLanguages(), (Options{{"fr", "French"}}));

    const auto none = withLanguages({});
    EXPECT_EQ(none.matchingLanguage("en"), std::nullopt);
    EXPECT_EQ(none.availableLanguages(), Options{});
    auto noneWithSubtitles = none;
    noneWithSubtitles.subtitles = Loadable<SubtitleData>::loaded{tracks({"en", ""})};
    EXPECT_EQ(noneWithSubtitles.availableLanguages(), Options{});
}

TEST_F(UserDataTest, OffersTheUsersLanguagesSortedByName) {
    const auto data = withLanguages({"en", "zh-t", "hrv", "no"});
    EXPECT_EQ(data.availableLanguages(), (Options{{"zh-t", "Chinese (Traditional)"},
                                                  {"hrv", "Croatian"},
                                                  {"en", "English"},
                                                  {"no", "Norwegian"}}));
}

TEST_F(UserDataTest, OffersThePagesSubtitleLanguagesThatTheUserHas) {
    auto data = withLanguages({"zh-t", "fr"});
    data.subtitles = Loadable<SubtitleData>::loaded{tracks({"zh-Hant", "de", "fr"})};
    const auto available = data.availableLanguages();
    EXPECT_EQ(available, (Options{{"zh-Hant", "Chinese (Traditional)"}, {"fr", "French"}}));
    EXPECT_EQ(data.languageOption(available[0]), (LanguageOption{"zh-t", "Chinese (Traditional)"}));
    EXPECT_EQ(data.languageOption(available[1]), (LanguageOption{"fr", "French"}));

    data.subtitles = Loadable<SubtitleData>::loaded{SubtitleData{}};
    EXPECT_EQ(data.availableLanguages(), Options{});
    data.subtitles = Loadable<SubtitleData>::loading{};  // not loaded: the languages count
    EXPECT_EQ(data.availableLanguages().size(), 2u);
}

TEST_F(UserDataTest, AskingAgainFollowsTheListsTheLocaleAndTheBundle) {
    // The answer is kept between questions; each of these changes must show.
    EXPECT_EQ(withLanguages({"fr", "de"}).availableLanguages(),
              (Options{{"fr", "French"}, {"de", "German"}}));
    EXPECT_EQ(withLanguages({"fr", "de"}).availableLanguages(),
              (Options{{"fr", "French"}, {"de", "German"}}));
    EXPECT_EQ(withLanguages({"fr", "de", "es"}).availableLanguages(),
              (Options{{"fr", "French"}, {"de", "German"}, {"es", "Spanish"}}));

    // The same subtitle languages against other languages of the user's.
    auto data = withLanguages({"fr", "de"});
    data.subtitles = Loadable<SubtitleData>::loaded{tracks({"de", "fr"})};
    EXPECT_EQ(data.availableLanguages(), (Options{{"fr", "French"}, {"de", "German"}}));
    auto fewer = withLanguages({"fr"});
    fewer.subtitles = data.subtitles;
    EXPECT_EQ(fewer.availableLanguages(), (Options{{"fr", "French"}}));
    UserData chosen;
    chosen.language = Loadable<std::string>::loaded{"de"};
    chosen.subtitles = data.subtitles;
    EXPECT_EQ(chosen.availableLanguages(), (Options{{"de", "German"}}));

    ::setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(withLanguages({"fr", "de"}).availableLanguages(),
              (Options{{"de", "Deutsch"}, {"fr", "Franz\xC3\xB6sisch"}}));
    zavro::test::clearLocaleSettings();

    TemporaryBundle other;
    other.writeStrings("en", stringsEntry("fr", "Zz"));
    const ScopedMainBundle scope(other.path());
    EXPECT_EQ(withLanguages({"fr", "de"}).availableLanguages(),
              (Options{{"de", "German"}, {"fr", "Zz"}}));
}

TEST_F(UserDataTest, SortIsStableAndByScalarValuesAfterComposition) {
    // "é" written as e + combining acute composes to U+00E9, which sorts
    // after "f"; upper case sorts before lower case.
    TemporaryBundle names;
    names.writeStrings("en", stringsEntry("x1", "Same") + stringsEntry("x2", "Same") +
                                 stringsEntry("e1", "e\xCC\x81") + stringsEntry("e2", "\xC3\xA9") +
                                 stringsEntry("f1", "f") + stringsEntry("z1", "Zulu") +
                                 stringsEntry("a1", "alpha"));
    const ScopedMainBundle scope(names.path());

    EXPECT_EQ(withLanguages({"x2", "x1"}).availableLanguages(),
              (Options{{"x2", "Same"}, {"x1", "Same"}}));
    EXPECT_EQ(withLanguages({"x1", "x2"}).availableLanguages(),
              (Options{{"x1", "Same"}, {"x2", "Same"}}));
    EXPECT_EQ(withLanguages({"e1", "f1", "e2"}).availableLanguages(),
              (Options{{"f1", "f"}, {"e1", "e\xCC\x81"}, {"e2", "\xC3\xA9"}}));
    EXPECT_EQ(withLanguages({"a1", "z1"}).availableLanguages(),
              (Options{{"z1", "Zulu"}, {"a1", "alpha"}}));
}

}  // namespace
