#pragma once

// How test failures print model values. The API token is left out, so a
// failing comparison never shows it (without these, GoogleTest would print
// the objects' bytes, short tokens included).

#include <gtest/gtest.h>

#include <ostream>
#include <variant>

#include "Extension/Source/Models/Level.hpp"
#include "Extension/Source/Models/Loadable.hpp"
#include "Extension/Source/Models/SafariExtensionMessage.hpp"
#include "Extension/Source/Models/Session.hpp"
#include "Platform/Store/CasePath.hpp"

namespace zavro {

inline void PrintTo(const Level& level, std::ostream* os) {
    *os << "Level(rawValue: " << level.rawValue() << ")";
}

inline void PrintTo(const Session& session, std::ostream* os) {
    *os << "Session(token: <" << session.token.size() << " characters>)";
}

// One branch a message, and none for the rest: a new message fails to
// compile here until it has its own.
inline void PrintTo(const SafariExtensionMessage& message, std::ostream* os) {
    using M = SafariExtensionMessage;
    std::visit(
        platform::store::Overloaded{
            [os](const M::selection& m) { *os << "selection(" << m.text.size() << " bytes)"; },
            [os](const M::html& m) { *os << "html(" << m.pageHTML.size() << " bytes)"; },
            [os](const M::subtitles& m) {
                *os << "subtitles(" << m.data.subtitles.size() << " tracks)";
            },
            [os](const M::apiToken& m) {
                *os << "apiToken(<" << m.token.size() << " characters>)";
            },
            [os](const M::subtitlesFailed&) { *os << "subtitlesFailed"; },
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
