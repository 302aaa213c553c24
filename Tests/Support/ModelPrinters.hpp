#pragma once

// How test failures print model values. The API token is left out, so a
// failing comparison never shows it (without these, GoogleTest would print
// the objects' bytes, short tokens included).

#include <gtest/gtest.h>

#include <ostream>
#include <type_traits>
#include <variant>

#include "Extension/Source/Models/Level.hpp"
#include "Extension/Source/Models/Loadable.hpp"
#include "Extension/Source/Models/SafariExtensionMessage.hpp"
#include "Extension/Source/Models/Session.hpp"

namespace zavro {

inline void PrintTo(const Level& level, std::ostream* os) {
    *os << "Level(rawValue: " << level.rawValue() << ")";
}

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

template <class T>
void PrintTo(const Loadable<T>& loadable, std::ostream* os) {
    if (const auto* value = loadable.loadedValue()) {
        *os << "loaded(" << ::testing::PrintToString(*value) << ")";
    } else if (loadable.isFailed()) {
        const auto error = loadable.failedError();
        *os << "failed(" << (error ? error->localizedDescription() : "no error") << ")";
    } else {
        *os << (loadable.isLoading() ? "loading" : "preparing");
    }
}

}  // namespace zavro
