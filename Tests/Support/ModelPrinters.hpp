#pragma once

// How test failures print the model values that hold the API token: the token
// is left out, so a failing comparison never shows it.

#include <ostream>
#include <variant>

#include "Extension/Source/Models/SafariExtensionMessage.hpp"
#include "Extension/Source/Models/Session.hpp"

namespace zavro {

inline void PrintTo(const Session& session, std::ostream* os) {
    *os << "Session(token: <" << session.token.size() << " characters>)";
}

inline void PrintTo(const SafariExtensionMessage& message, std::ostream* os) {
    std::visit(
        [os](const auto& value) {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, SafariExtensionMessage::selection>) {
                *os << "selection(" << value.text.size() << " bytes)";
            } else if constexpr (std::is_same_v<Case, SafariExtensionMessage::html>) {
                *os << "html(" << value.pageHTML.size() << " bytes)";
            } else if constexpr (std::is_same_v<Case, SafariExtensionMessage::subtitles>) {
                *os << "subtitles(" << value.data.subtitles.size() << " tracks)";
            } else if constexpr (std::is_same_v<Case, SafariExtensionMessage::apiToken>) {
                *os << "apiToken(<" << value.token.size() << " characters>)";
            } else {
                *os << "subtitlesFailed";
            }
        },
        message.value);
}

}  // namespace zavro
