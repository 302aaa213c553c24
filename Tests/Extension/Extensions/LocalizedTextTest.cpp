#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "Extension/Source/Extensions/LocalizedKeyList.hpp"
#include "Extension/Source/Extensions/LocalizedLanguageName.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Tests/Support/LocaleSettings.hpp"
#include "Tests/Support/TemporaryBundle.hpp"

using platform::foundation::ScopedMainBundle;
using zavro::keyListPropertyText;
using zavro::localizedKeyList;
using zavro::localizedLanguageName;
using zavro::test::clearLocaleSettings;
using zavro::test::stringsEntry;
using zavro::test::TemporaryBundle;

namespace {

TEST(LocalizedLanguageName, FromTheTableElseTheCurrentLocaleElseTheCode) {
    clearLocaleSettings();
    TemporaryBundle bundle;
    bundle.writeStrings("en", stringsEntry("zh-t", "Chinese (Traditional)") +
                                  stringsEntry("fa", "Farsi") + stringsEntry("de", "de") +
                                  stringsEntry("hk", "Cantonese"));
    const ScopedMainBundle scope(bundle.path());
    struct Case {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        {"zh-t", "Chinese (Traditional)"},  // the table names the service's codes
        {"fa", "Farsi"},                    // the table wins over the locale
        {"hk", "Cantonese"},
        {"de", "German"},  // an entry equal to the code: the locale
        {"zh-Hant", "Chinese (Traditional)"},
        {"en-GB", "English (United Kingdom)"},
        {"qqq", "qqq"},  // nobody knows it
        {"", ""},
        {"abcdefghijkl", "abcdefghijkl"},  // a page's subtitle key past ICU's language buffer
        {"abcdefghijklmnopqrstuvwxyz-US", "abcdefghijklmnopqrstuvwxyz-US"},
    };
    for (const auto& c : cases) EXPECT_EQ(localizedLanguageName(c.code), c.expected) << c.code;

    ::setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(localizedLanguageName("fr"), "Französisch");
    EXPECT_EQ(localizedLanguageName("fa"), "Farsi");
}

TEST(LocalizedKeyList, LooksUpEveryPieceAndJoinsThem) {
    clearLocaleSettings();
    TemporaryBundle bundle;
    bundle.writeStrings("en", stringsEntry("ui.log_in", "Log in") + stringsEntry("ui.to", " to ") +
                                  stringsEntry("zavro", "Zavro") + stringsEntry("", "EMPTY KEY"));
    const ScopedMainBundle scope(bundle.path());
    struct Case {
        const char* keyList;
        const char* expected;
    };
    const Case cases[] = {
        {"ui.log_in", "Log in"},
        {"ui.unknown", "ui.unknown"},  // a piece without entry stands as written
        {"ui.log_in%%ui.to%%zavro", "Log in to Zavro"},
        {"ui.log_in%%: %%zavro", "Log in: Zavro"},
        // The empty piece is looked up too; a table cannot give it a text.
        {"ui.log_in%%", "Log in"},
        {"%%zavro", "Zavro"},
        {"%%%%", ""},
        {"", ""},
        {"50%", "50%"},
        {"a%%%b", "a%b"},
    };
    for (const auto& c : cases) EXPECT_EQ(localizedKeyList(c.keyList), c.expected) << c.keyList;

    EXPECT_EQ(keyListPropertyText(std::nullopt), "");
    EXPECT_EQ(keyListPropertyText("zavro"), "Zavro");
    EXPECT_EQ(zavro::keyListPropertyValue(), "");
}

TEST(LocalizedKeyList, ThePropertiesByControlClass) {
    const auto* title = zavro::keyListTextProperty("NSButton", "zvl_title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->setterSelector, "setZvl_title:");
    EXPECT_EQ(title->targetProperty, "title");
    const auto* placeholder = zavro::keyListTextProperty("NSTextField", "zvl_placeholderString");
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->targetProperty, "placeholderString");
    const auto* value = zavro::keyListTextProperty("NSTextField", "zvl_stringValue");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->setterSelector, "setZvl_stringValue:");
    EXPECT_EQ(zavro::keyListTextProperty("NSTextField", "zvl_title"), nullptr);
    EXPECT_EQ(zavro::keyListTextProperty("NSButton", "zvl_stringValue"), nullptr);
}

}  // namespace
