#include "Extension/Source/Models/SafariExtensionMessage.hpp"

namespace zavro {

namespace foundation = platform::foundation;

namespace {

using Map = foundation::Value::Map;

// The string under the key; none when the key is missing or holds anything
// but a string (a number, a Boolean, a list).
std::optional<std::string> stringValue(const Map& userInfo, std::string_view key) {
    const auto it = userInfo.find(std::string(key));
    if (it == userInfo.end()) return std::nullopt;
    if (const auto* text = it->second.getIf<std::string>()) return *text;
    return std::nullopt;
}

// A map whose every value is a string, as such.
std::optional<std::map<std::string, std::string>> stringMap(const foundation::Value& value) {
    const auto* map = value.getIf<Map>();
    if (map == nullptr) return std::nullopt;
    std::map<std::string, std::string> texts;
    for (const auto& [key, element] : *map) {
        const auto* text = element.getIf<std::string>();
        if (text == nullptr) return std::nullopt;
        texts.emplace(key, *text);
    }
    return texts;
}

// The tracks of a subtitles message: "subtitles" must map exactly one key
// (which is not read) to a map of texts.
std::optional<std::map<std::string, std::string>> subtitleTracks(const Map& userInfo) {
    const auto it = userInfo.find("subtitles");
    if (it == userInfo.end()) return std::nullopt;
    const auto* outer = it->second.getIf<Map>();
    if (outer == nullptr || outer->size() != 1) return std::nullopt;
    return stringMap(outer->begin()->second);
}

}  // namespace

std::optional<SafariExtensionMessage> SafariExtensionMessage::parse(
    std::string_view name, const std::optional<Map>& userInfo) {
    if (!userInfo) return std::nullopt;
    // Each message reads only its own keys, a fixed few levels deep: how deep
    // the rest of the user info nests (the page decides) changes nothing.
    const Map& info = *userInfo;

    if (name == selectionMessageName) {
        auto text = stringValue(info, "selection");
        if (!text || text->empty()) return std::nullopt;
        return selection{std::move(*text)};
    }
    if (name == htmlMessageName) {
        auto page = stringValue(info, "pageHTML");
        if (!page) return std::nullopt;
        return html{std::move(*page)};
    }
    if (name == subtitlesMessageName) {
        auto tracks = subtitleTracks(info);
        if (!tracks) return subtitlesFailed{};
        return subtitles{SubtitleData{std::move(*tracks), stringValue(info, "title"),
                                      stringValue(info, "description"),
                                      stringValue(info, "image")}};
    }
    if (name == apiTokenMessageName) {
        auto token = stringValue(info, "token");
        if (!token) return std::nullopt;
        return apiToken{std::move(*token)};
    }
    return std::nullopt;
}

}  // namespace zavro
