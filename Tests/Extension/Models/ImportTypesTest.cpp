#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Extension/Source/Localization/ZVL.hpp"
#include "Extension/Source/Models/ImportAction.hpp"
#include "Extension/Source/Models/ImportSource.hpp"
#include "Extension/Source/Models/SupportedTypes.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Tests/Support/TemporaryBundle.hpp"

using platform::foundation::ScopedMainBundle;
using zavro::ImportAction;
using zavro::ImportSource;
using zavro::SupportedFileType;
using zavro::SupportedImportType;
using zavro::test::stringsEntry;
using zavro::test::TemporaryBundle;

namespace {

std::vector<std::string> sourceTitles() {
    std::vector<std::string> titles;
    for (const ImportSource source : ImportSource::allCases) titles.push_back(source.title());
    return titles;
}

TEST(ImportSource, TitlesAreLookedUpExceptForSubtitles) {
    TemporaryBundle english;
    const ScopedMainBundle scope(english.path());
    const auto importsArea = zavro::ZVLImports::catalogClass().lifecycle().objectInits;
    EXPECT_EQ(sourceTitles(), (std::vector<std::string>{"Text", "URL", "File", "Subtitles"}));
    EXPECT_EQ(zavro::ZVLImports::catalogClass().lifecycle().objectInits, importsArea + 1);
    EXPECT_EQ(ImportSource(ImportSource::url).title(), zavro::ZVL::imports().url_source());

    {
        TemporaryBundle translated;
        translated.writeStrings("en", stringsEntry("imports.text_source", "Texte") +
                                          stringsEntry("imports.file_source", "Fichier") +
                                          stringsEntry("Subtitles", "Sous-titres"));
        const ScopedMainBundle inner(translated.path());
        EXPECT_EQ(sourceTitles(),
                  (std::vector<std::string>{"Texte", "URL", "Fichier", "Subtitles"}));
    }
    EXPECT_EQ(sourceTitles(), (std::vector<std::string>{"Text", "URL", "File", "Subtitles"}));
}

TEST(ImportSource, RawValuesMatchExactly) {
    std::unordered_set<ImportSource> seen;
    for (const ImportSource source : ImportSource::allCases) {
        EXPECT_EQ(ImportSource::fromRawValue(source.rawValue()), source);
        seen.insert(source);
    }
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(ImportSource(ImportSource::subtitles).rawValue(), "subtitles");
    for (const char* text : {"URL", "Text", " url", "", "subtitle"}) {
        EXPECT_EQ(ImportSource::fromRawValue(text), std::nullopt) << text;
    }
}

TEST(SupportedImportType, MediaTypesNamesAndAudioByExtension) {
    struct Row {
        std::string_view rawValue;
        std::string_view mimeType;
        std::string_view name;
        bool isAudio;
    };
    const Row rows[] = {
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
         "Word (docx)", false},
        {"epub", "application/epub+zip", "EPUB", false},
        {"htm", "text/html", "HTML", false},
        {"html", "text/html", "HTML", false},
        {"m4a", "audio/mpeg", "M4A", true},
        {"md", "text/plain", "Markdown", false},
        {"mp3", "audio/mpeg", "MP3", true},
        {"pdf", "application/pdf", "PDF", false},
        {"txt", "text/plain", "Text", false},
        {"ttml", "text/ttml", "TTML", false},
        {"vtt", "text/vtt", "VTT", false},
    };
    ASSERT_EQ(std::size(rows), SupportedImportType::allCases.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const SupportedImportType type = SupportedImportType::allCases[i];
        EXPECT_EQ(type.rawValue(), rows[i].rawValue);
        EXPECT_EQ(type.mimeType(), rows[i].mimeType) << rows[i].rawValue;
        EXPECT_EQ(type.name(), rows[i].name) << rows[i].rawValue;
        EXPECT_EQ(type.isAudio(), rows[i].isAudio) << rows[i].rawValue;
        EXPECT_EQ(SupportedImportType::fromRawValue(rows[i].rawValue), type);
        EXPECT_TRUE(type.utType().conforms(platform::foundation::UniformType::data()));
    }
    EXPECT_EQ(SupportedImportType(SupportedImportType::md).utType().identifier(),
              "net.daringfireball.markdown");
    // Matched exactly: callers lowercase first.
    EXPECT_EQ(SupportedImportType::fromRawValue("M4A"), std::nullopt);
    EXPECT_EQ(SupportedImportType::fromRawValue("jpeg"), std::nullopt);
}

TEST(SupportedFileType, TheFileChoosersTypesInOrder) {
    std::vector<std::string_view> rawValues;
    for (const SupportedFileType type : SupportedFileType::allCases) {
        rawValues.push_back(type.rawValue());
        const auto same = SupportedImportType::fromRawValue(type.rawValue());
        ASSERT_TRUE(same);
        EXPECT_EQ(type.mimeType(), same->mimeType());
        EXPECT_EQ(type.name(), same->name());
        EXPECT_EQ(SupportedFileType::fromRawValue(type.rawValue()), type);
    }
    EXPECT_EQ(rawValues,
              (std::vector<std::string_view>{"md", "txt", "htm", "html", "epub", "pdf", "docx"}));
    EXPECT_EQ(SupportedFileType::fromRawValue("mp3"), std::nullopt);
}

TEST(ImportAction, RawValuesAndCaseOrder) {
    EXPECT_EQ(ImportAction(ImportAction::extension).rawValue(), "iOS");
    EXPECT_EQ(ImportAction(ImportAction::feed).rawValue(), "Feed iOS");
    EXPECT_EQ(ImportAction(ImportAction::importPage).rawValue(), "Import Page iOS");
    EXPECT_EQ(ImportAction(ImportAction::safari).rawValue(), "Safari");
    EXPECT_EQ(ImportAction::fromRawValue("Safari"), ImportAction::safari);
    EXPECT_EQ(ImportAction::fromRawValue("safari"), std::nullopt);
    EXPECT_LT(ImportAction(ImportAction::extension), ImportAction(ImportAction::safari));
    EXPECT_LT(ImportAction(ImportAction::feed), ImportAction(ImportAction::importPage));
}

}  // namespace
