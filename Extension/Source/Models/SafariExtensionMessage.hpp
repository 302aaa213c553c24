#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "Extension/Source/Models/SubtitleData.hpp"
#include "Platform/Foundation/Value.hpp"

namespace zavro {

// The page script's messages. The extension sends the page script
// `requestMessageName` (without user info) to ask for the page's data; the
// script answers with any of the four incoming messages, each with its user
// info:
//   "got_selection"  "selection": the selected text
//   "got_html"       "pageHTML": the page's HTML
//   "got_subtitles"  "subtitles": one entry whose value maps language codes to
//                    WebVTT URL texts; optional "title", "description", "image"
//   "got_api_token"  "token": the service's API token
inline constexpr std::string_view requestMessageName = "message";

// The names of the incoming messages. The parser, the import root and the
// fuzz target (with its dictionary, which a test checks against this list)
// take them from here.
inline constexpr std::string_view selectionMessageName = "got_selection";
inline constexpr std::string_view htmlMessageName = "got_html";
inline constexpr std::string_view subtitlesMessageName = "got_subtitles";
inline constexpr std::string_view apiTokenMessageName = "got_api_token";
inline constexpr std::array<std::string_view, 4> incomingMessageNames{
    selectionMessageName, htmlMessageName, subtitlesMessageName, apiTokenMessageName};

// An incoming page-script message, parsed.
struct SafariExtensionMessage {
    // The selected text, never empty.
    struct selection {
        std::string text;
        bool operator==(const selection&) const = default;
    };
    // The page's HTML, possibly empty.
    struct html {
        std::string pageHTML;
        bool operator==(const html&) const = default;
    };
    struct subtitles {
        SubtitleData data;
        bool operator==(const subtitles&) const = default;
    };
    // The service's API token, possibly empty. A secret: never log it.
    struct apiToken {
        std::string token;
        bool operator==(const apiToken&) const = default;
    };
    // A subtitles message whose tracks cannot be read.
    struct subtitlesFailed {
        bool operator==(const subtitlesFailed&) const = default;
    };
    using Case = std::variant<selection, html, subtitles, apiToken, subtitlesFailed>;

    Case value;

    template <class C>
    requires(!std::is_same_v<std::remove_cvref_t<C>, SafariExtensionMessage> &&
             std::is_constructible_v<Case, C&&>) SafariExtensionMessage(C&& message)
        : value(std::forward<C>(message)) {}

    // The message as Safari delivers it: the name, compared exactly, and the
    // user info, absent when the message carries none. None for another name
    // or for user info that lacks what the message needs; a "got_subtitles"
    // message with user info whose tracks are malformed is `subtitlesFailed`,
    // however deep the user info nests.
    static std::optional<SafariExtensionMessage> parse(
        std::string_view name, const std::optional<platform::foundation::Value::Map>& userInfo);

    bool operator==(const SafariExtensionMessage&) const = default;
};

}  // namespace zavro
