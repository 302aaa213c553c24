#pragma once

// Authorized requests: HTTPRequest::authorized() (declared with HTTPRequest)
// adds the signed-in user's API token to a request of the service's API. The
// lesson import and the lesson-tag search use it; their callers never hand
// them the token.
//
// The session lives in the root store's state, which belongs to the main
// thread, so it is read there: inline on the main thread, and from any other
// thread through the synchronous hop, the caller waiting for the answer.
// Reaching the root store creates it when nothing has yet (a request made
// before any view exists finds no session then).

#include <functional>

#include "Extension/Source/Models/Loadable.hpp"
#include "Extension/Source/Models/Session.hpp"

namespace zavro {

// Where the session is read, called on the main thread only. Without one set
// (an empty one included) it is the session of the root store's state; tests
// set one of their own.
using AuthorizationSessionSource = std::function<Loadable<Session>()>;

// Replaces the source (any thread) and gives back the one it replaced.
AuthorizationSessionSource setAuthorizationSessionSource(AuthorizationSessionSource source);

// The session as the source gives it, read on the main thread.
Loadable<Session> authorizationSession();

}  // namespace zavro
