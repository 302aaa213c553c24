// The page script's messages: the name up to the first line feed, then the
// user info as a JSON object (none when nothing follows). What the parser
// makes of a message is checked against what the message carries, and the
// description the log shows of it must be one line of UTF-8 without a line
// control, however deep or odd the message.

#include <map>
#include <optional>
#include <string>

#include "Extension/Source/Extensions/DebugDescription.hpp"
#include "Extension/Source/Models/SafariExtensionMessage.hpp"
#include "Platform/Foundation/JSON.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Text.hpp"
#include "Tests/Fuzz/FuzzSupport.hpp"

namespace {

using platform::foundation::Value;
using zavro::SafariExtensionMessage;

// A JSON value as the browser hands it over: numbers, texts, lists and maps.
// (Recursive: the input's length, which libFuzzer bounds, bounds its depth.)
Value valueOf(const nlohmann::json& json) {
    switch (json.type()) {
        case nlohmann::json::value_t::boolean:
            return Value(json.get<bool>());
        case nlohmann::json::value_t::number_integer:
            return Value(json.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return Value(json.get<double>());
        case nlohmann::json::value_t::string:
            return Value(json.get<std::string>());
        case nlohmann::json::value_t::array: {
            Value::List list;
            for (const auto& element : json) list.push_back(valueOf(element));
            return Value(std::move(list));
        }
        case nlohmann::json::value_t::object: {
            Value::Map map;
            for (const auto& [key, element] : json.items()) map.emplace(key, valueOf(element));
            return Value(std::move(map));
        }
        default:
            return Value();
    }
}

const std::string* textAt(const Value::Map& map, const std::string& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second.getIf<std::string>();
}

std::optional<std::string> optionalText(const Value::Map& map, const std::string& key) {
    const auto* text = textAt(map, key);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The tracks a subtitles message carries: one entry whose value is a map of
// texts.
std::optional<std::map<std::string, std::string>> tracksOf(const Value::Map& info) {
    const auto it = info.find("subtitles");
    if (it == info.end()) return std::nullopt;
    const auto* outer = it->second.getIf<Value::Map>();
    if (!outer || outer->size() != 1) return std::nullopt;
    const auto* inner = outer->begin()->second.getIf<Value::Map>();
    if (!inner) return std::nullopt;
    std::map<std::string, std::string> tracks;
    for (const auto& [code, url] : *inner) {
        const auto* text = url.getIf<std::string>();
        if (!text) return std::nullopt;
        tracks.emplace(code, *text);
    }
    return tracks;
}

std::optional<SafariExtensionMessage> expected(std::string_view name,
                                               const std::optional<Value::Map>& userInfo) {
    if (!userInfo) return std::nullopt;
    const Value::Map& info = *userInfo;
    if (name == zavro::selectionMessageName) {
        const auto* text = textAt(info, "selection");
        if (!text || text->empty()) return std::nullopt;
        return SafariExtensionMessage::selection{*text};
    }
    if (name == zavro::htmlMessageName) {
        const auto* page = textAt(info, "pageHTML");
        if (!page) return std::nullopt;
        return SafariExtensionMessage::html{*page};
    }
    if (name == zavro::subtitlesMessageName) {
        auto tracks = tracksOf(info);
        if (!tracks) return SafariExtensionMessage::subtitlesFailed{};
        return SafariExtensionMessage::subtitles{
            zavro::SubtitleData{std::move(*tracks), optionalText(info, "title"),
                                optionalText(info, "description"), optionalText(info, "image")}};
    }
    if (name == zavro::apiTokenMessageName) {
        const auto* token = textAt(info, "token");
        if (!token) return std::nullopt;
        return SafariExtensionMessage::apiToken{*token};
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = zavro::fuzz::text(data, size);
    const auto newline = input.find('\n');
    const std::string_view name = input.substr(0, newline);

    std::optional<Value::Map> userInfo;
    if (newline != std::string_view::npos) {
        const auto rest = input.substr(newline + 1);
        const auto json =
            platform::foundation::JSONValue::parseLenient({rest.begin(), rest.end()});
        if (!json.isObject()) return 0;
        userInfo = *valueOf(*json.raw()).getIf<Value::Map>();
    }

    const auto message = SafariExtensionMessage::parse(name, userInfo);
    FUZZ_CHECK(message == expected(name, userInfo), zavro::fuzz::printable(input));

    if (userInfo) {
        const std::string description = zavro::debugDescription(Value(*userInfo));
        for (std::size_t i = 0; i < description.size();) {
            const auto decoded = platform::foundation::decodeScalar(description, i);
            FUZZ_CHECK(decoded && !platform::foundation::isLineControl(decoded->scalar),
                       zavro::fuzz::printable(input));
            i += decoded->length;
        }
    }
    return 0;
}
