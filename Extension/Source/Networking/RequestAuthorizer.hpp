#pragma once

// Authorized requests: HTTPRequest::authorized() (declared with HTTPRequest)
// adds the signed-in user's API token to a request of the service's API. The
// lesson import and the lesson-tag search use it; their callers never hand
// them the token.
//
// The session lives in the root store's state, which belongs to the main
// thread, so it is read there: inline on the main thread, and from any other
// thread through the synchronous hop, the caller waiting for the answer.

#include <functional>

#include "Extension/Source/Models/Loadable.hpp"
#include "Extension/Source/Models/Session.hpp"

namespace zavro {

// Where the session is read: the session of the root store's state. It is
// called on the main thread only. Until one is set, and for an empty one,
// there is no session.
using AuthorizationSessionSource = std::function<Loadable<Session>()>;

// Replaces the source (any thread) and gives back the one it replaced.
AuthorizationSessionSource setAuthorizationSessionSource(AuthorizationSessionSource source);

// The session as the source gives it, read on the main thread; `preparing`
// without a source.
Loadable<Session> authorizationSession();

}  // namespace zavro
