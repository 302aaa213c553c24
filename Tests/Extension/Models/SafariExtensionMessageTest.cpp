#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "Extension/Source/Models/SafariExtensionMessage.hpp"
#include "Tests/Support/ModelPrinters.hpp"

namespace pf = platform::foundation;
using zavro::SafariExtensionMessage;
using zavro::SubtitleData;

namespace {

using Map = pf::Value::Map;
using Message = SafariExtensionMessage;
using Parsed = std::optional<SafariExtensionMessage>;

const Map tracks = {{"en", "https://v/en.vtt"}, {"de", "https://v/de.vtt"}};

TEST(SafariExtensionMessage, ParsesTheFourMessagesOrGivesNone) {
    struct Case {
        const char* description;
        std::string name;
        std::optional<Map> userInfo;
        Parsed expected;
    };
    const Case cases[] = {
        // Without user info nothing parses, whatever the name.
        {"selection, no info", "got_selection", std::nullopt, std::nullopt},
        {"html, no info", "got_html", std::nullopt, std::nullopt},
        {"subtitles, no info", "got_subtitles", std::nullopt, std::nullopt},
        {"token, no info", "got_api_token", std::nullopt, std::nullopt},

        {"selection", "got_selection", Map{{"selection", "Hallo Welt"}},
         Message::selection{"Hallo Welt"}},
        {"empty selection", "got_selection", Map{{"selection", ""}}, std::nullopt},
        {"numeric selection", "got_selection", Map{{"selection", 42}}, std::nullopt},
        {"selection, empty info", "got_selection", Map{}, std::nullopt},
        {"selection under another key", "got_selection", Map{{"pageHTML", "x"}}, std::nullopt},

        {"html", "got_html", Map{{"pageHTML", "<p>x</p>"}}, Message::html{"<p>x</p>"}},
        {"empty html", "got_html", Map{{"pageHTML", ""}}, Message::html{""}},
        {"html as a list", "got_html", Map{{"pageHTML", pf::Value::List{"<p>"}}}, std::nullopt},
        {"html, empty info", "got_html", Map{}, std::nullopt},

        {"token", "got_api_token", Map{{"token", "t0k3n"}, {"other", 1}},
         Message::apiToken{"t0k3n"}},
        {"empty token", "got_api_token", Map{{"token", ""}}, Message::apiToken{""}},
        {"Boolean token", "got_api_token", Map{{"token", true}}, std::nullopt},
        {"token, empty info", "got_api_token", Map{}, std::nullopt},

        // Names are compared exactly.
        {"capitalised", "Got_selection", Map{{"selection", "x"}}, std::nullopt},
        {"trailing blank", "got_selection ", Map{{"selection", "x"}}, std::nullopt},
        {"outgoing name", "message", Map{{"selection", "x"}}, std::nullopt},
        {"empty name", "", Map{{"selection", "x"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SafariExtensionMessage::parse(c.name, c.userInfo), c.expected) << c.description;
    }
}

TEST(SafariExtensionMessage, SubtitlesOrSubtitlesFailed) {
    const Parsed failed = Message::subtitlesFailed{};
    struct Case {
        const char* description;
        Map userInfo;
        Parsed expected;
    };
    const Case cases[] = {
        {"empty info", Map{}, failed},
        {"no subtitles", Map{{"title", "Video"}}, failed},
        {"one level only", Map{{"subtitles", tracks}}, failed},
        {"two outer entries", Map{{"subtitles", Map{{"a", tracks}, {"b", tracks}}}}, failed},
        {"no outer entry", Map{{"subtitles", Map{}}}, failed},
        {"subtitles as text", Map{{"subtitles", "en"}}, failed},
        {"a track that is no text",
         Map{{"subtitles", Map{{"tracks", Map{{"en", "https://v/en.vtt"}, {"de", 3}}}}}}, failed},
        {"no tracks", Map{{"subtitles", Map{{"tracks", Map{}}}}},
         Message::subtitles{SubtitleData{}}},
        {"tracks and texts",
         Map{{"subtitles", Map{{"ignored key", tracks}}},
             {"title", "Video"},
             {"description", "About"},
             {"image", "https://v/i.jpg"}},
         Message::subtitles{SubtitleData{{{"de", "https://v/de.vtt"}, {"en", "https://v/en.vtt"}},
                                         "Video",
                                         "About",
                                         "https://v/i.jpg"}}},
        {"numeric title",
         Map{{"subtitles", Map{{"x", tracks}}}, {"title", 7}, {"image", "https://v/i.jpg"}},
         Message::subtitles{SubtitleData{{{"de", "https://v/de.vtt"}, {"en", "https://v/en.vtt"}},
                                         std::nullopt,
                                         std::nullopt,
                                         "https://v/i.jpg"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SafariExtensionMessage::parse("got_subtitles", c.userInfo), c.expected)
            << c.description;
    }
}

TEST(SafariExtensionMessage, Equality) {
    const SubtitleData base{{{"en", "https://v/en.vtt"}}, "T", "D", "https://v/1.jpg"};
    auto otherImage = base;
    otherImage.image = "https://v/2.jpg";
    auto noImage = base;
    noImage.image = std::nullopt;
    EXPECT_NE(Message(Message::subtitles{base}), Message(Message::subtitles{otherImage}));
    EXPECT_NE(Message(Message::subtitles{base}), Message(Message::subtitles{noImage}));
    EXPECT_EQ(Message(Message::subtitles{base}), Message(Message::subtitles{base}));
    EXPECT_EQ(Message(Message::subtitlesFailed{}), Message(Message::subtitlesFailed{}));
    EXPECT_NE(Message(Message::selection{"x"}), Message(Message::html{"x"}));
    EXPECT_NE(Message(Message::apiToken{"x"}), Message(Message::apiToken{"y"}));
}

// Each incoming message name, with user info that carries what it needs,
// parses to its own case: a name the parser has no branch for fails here.
TEST(SafariExtensionMessage, EveryIncomingMessageNameParsesToItsCase) {
    const SubtitleData data{{{"en", "https://v/en.vtt"}}, "Video", std::nullopt, std::nullopt};
    const std::map<std::string_view, std::pair<Map, Message>> samples = {
        {zavro::selectionMessageName, {Map{{"selection", "Hallo"}}, Message::selection{"Hallo"}}},
        {zavro::htmlMessageName, {Map{{"pageHTML", "<p>x</p>"}}, Message::html{"<p>x</p>"}}},
        {zavro::subtitlesMessageName,
         {Map{{"subtitles", Map{{"t", Map{{"en", "https://v/en.vtt"}}}}}, {"title", "Video"}},
          Message::subtitles{data}}},
        {zavro::apiTokenMessageName, {Map{{"token", "t0k3n"}}, Message::apiToken{"t0k3n"}}},
    };
    for (const std::string_view name : zavro::incomingMessageNames) {
        const auto sample = samples.find(name);
        if (sample == samples.end()) {
            ADD_FAILURE() << "no sample user info for the message \"" << name << "\" in this test";
            continue;
        }
        const auto& [userInfo, message] = sample->second;
        EXPECT_EQ(Message::parse(name, userInfo), Parsed(message))
            << "the message \"" << name << "\" does not parse to its case";
    }
}

// The fuzz target's dictionary holds each message name as an entry of its
// own (the name and the newline that ends it in a fuzz input), and no name
// that the parser does not know.
TEST(SafariExtensionMessage, TheFuzzDictionaryHoldsExactlyTheMessageNames) {
    std::ifstream dictionary(std::string(ZAVRO_FUZZ_DICT_DIR) + "/safari_message.dict");
    ASSERT_TRUE(dictionary.is_open());
    const std::string suffix = "\\x0a\"";
    std::set<std::string> names;
    for (std::string line; std::getline(dictionary, line);) {
        if (line.size() > suffix.size() + 1 && line.front() == '"' && line.ends_with(suffix)) {
            names.insert(line.substr(1, line.size() - 1 - suffix.size()));
        }
    }
    const std::set<std::string> expected(zavro::incomingMessageNames.begin(),
                                         zavro::incomingMessageNames.end());
    EXPECT_EQ(names, expected);
}

}  // namespace
