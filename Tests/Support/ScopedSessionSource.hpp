#pragma once

// Sets where authorized requests read the session, for one test, and puts
// back the source it replaced.

#include <string>
#include <utility>

#include "Extension/Source/Models/Loadable.hpp"
#include "Extension/Source/Models/Session.hpp"
#include "Extension/Source/Networking/RequestAuthorizer.hpp"

namespace zavro::testing {

class ScopedSessionSource {
  public:
    explicit ScopedSessionSource(AuthorizationSessionSource source)
        : previous_(setAuthorizationSessionSource(std::move(source))) {}
    ~ScopedSessionSource() { setAuthorizationSessionSource(std::move(previous_)); }
    ScopedSessionSource(const ScopedSessionSource&) = delete;
    ScopedSessionSource& operator=(const ScopedSessionSource&) = delete;

    // A source that always answers this session.
    static AuthorizationSessionSource constantly(Loadable<Session> session) {
        return [session = std::move(session)] { return session; };
    }
    // A source signed in with the token.
    static AuthorizationSessionSource signedIn(std::string token) {
        return constantly(Loadable<Session>::loaded{Session{std::move(token)}});
    }

  private:
    AuthorizationSessionSource previous_;
};

}  // namespace zavro::testing
