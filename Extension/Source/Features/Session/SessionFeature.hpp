#pragma once

// The signed-in session of the popover: the service's API token, in memory
// as a loaded Session and kept across launches in the keychain under
// "appToken" (a token that an earlier version left in the user defaults moves
// into the keychain on the first read).

#include <string>
#include <variant>

#include "Extension/Source/Dependencies/ZavroClient.hpp"
#include "Extension/Source/Models/Loadable.hpp"
#include "Extension/Source/Models/Session.hpp"
#include "Platform/Foundation/Error.hpp"
#include "Platform/Store/Store.hpp"

namespace zavro {

struct SessionFeature {
    // Why a sign-in failed: the description of what the sign-in call threw.
    class LoginError : public platform::foundation::Error {
      public:
        explicit LoginError(std::string message) : message(std::move(message)) {}

        std::string localizedDescription() const override { return message; }

        bool operator==(const LoginError& other) const { return message == other.message; }

        std::string message;
    };

    struct State {
        // loaded: signed in; loading: a sign-in call runs; failed: the last
        // sign-in failed; preparing: signed out.
        platform::store::Tracked<Loadable<Session>> session;
        // "" when signed out.
        platform::store::Shared<std::string> storedToken{
            platform::store::KeychainStorage{"appToken"}};

        bool operator==(const State&) const = default;
    };

    struct login {
        std::string username;
        std::string password;
        bool operator==(const login&) const = default;
    };
    struct loginResponse {
        struct success {
            std::string token;
            bool operator==(const success&) const = default;
        };
        struct failure {
            LoginError error;
            bool operator==(const failure&) const = default;
        };
        std::variant<success, failure> result;
        bool operator==(const loginResponse&) const = default;
    };
    struct loggedIn {
        std::string token;
        bool operator==(const loggedIn&) const = default;
    };
    struct logOut {
        bool operator==(const logOut&) const = default;
    };
    struct loadSavedSession {
        bool operator==(const loadSavedSession&) const = default;
    };
    // Another launch ended the session (its log-out, or another user's
    // sign-in, is recorded): signed out as after a log-out, with the stored
    // token forgotten in memory only; the keychain and the record are that
    // launch's.
    struct endedElsewhere {
        bool operator==(const endedElsewhere&) const = default;
    };
    using Action =
        std::variant<login, loginResponse, loggedIn, logOut, loadSavedSession, endedElsewhere>;

    platform::store::Dependency<ZavroClientKey> zavroClient;

    platform::store::Effect<Action> reduce(State& state, const Action& action) const;
};

}  // namespace zavro
