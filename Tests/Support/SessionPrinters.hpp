#pragma once

// How test failures print the session feature's state and actions. Tokens and
// passwords are shown by their length only.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Extension/Source/Features/Session/SessionFeature.hpp"
#include "Tests/Support/ModelPrinters.hpp"
#include "Tests/Support/StateFields.hpp"

namespace zavro {

inline std::string secretLength(const std::string& secret) {
    return "<" + std::to_string(secret.size()) + " characters>";
}

inline void describeFields(testing::FieldList& fields, const SessionFeature::State& state) {
    const auto& [session, storedToken] = state;
    fields("session", session).printed("storedToken", secretLength(storedToken.get()));
}

inline void PrintTo(const SessionFeature::login& action, std::ostream* os) {
    *os << "login(username: \"" << action.username
        << "\", password: " << secretLength(action.password) << ")";
}
inline void PrintTo(const SessionFeature::loginResponse& action, std::ostream* os) {
    if (const auto* success = std::get_if<SessionFeature::loginResponse::success>(&action.result)) {
        *os << "loginResponse(success(" << secretLength(success->token) << "))";
    } else {
        *os << "loginResponse(failure(\""
            << std::get<SessionFeature::loginResponse::failure>(action.result).error.message
            << "\"))";
    }
}
inline void PrintTo(const SessionFeature::loggedIn& action, std::ostream* os) {
    *os << "loggedIn(token: " << secretLength(action.token) << ")";
}
inline void PrintTo(const SessionFeature::logOut&, std::ostream* os) {
    *os << "logOut";
}
inline void PrintTo(const SessionFeature::loadSavedSession&, std::ostream* os) {
    *os << "loadSavedSession";
}

inline void PrintTo(const SessionFeature::endedElsewhere&, std::ostream* os) {
    *os << "endedElsewhere";
}

}  // namespace zavro
