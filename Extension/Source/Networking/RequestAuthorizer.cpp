#include "Extension/Source/Networking/RequestAuthorizer.hpp"

#include <mutex>
#include <utility>

#include "Extension/Source/Extension/RootStore.hpp"
#include "Extension/Source/Networking/HTTPRequest.hpp"
#include "Platform/Concurrency/MainQueue.hpp"

namespace zavro {

namespace {

std::mutex sourceMutex;
AuthorizationSessionSource sessionSource;

AuthorizationSessionSource currentSource() {
    std::lock_guard lock(sourceMutex);
    return sessionSource;
}

}  // namespace

AuthorizationSessionSource setAuthorizationSessionSource(AuthorizationSessionSource source) {
    std::lock_guard lock(sourceMutex);
    return std::exchange(sessionSource, std::move(source));
}

Loadable<Session> authorizationSession() {
    return platform::concurrency::runOnMain([]() -> Loadable<Session> {
        if (const auto source = currentSource()) return source();
        return rootStore().state().session.session.get();
    });
}

HTTPRequest HTTPRequest::authorized() const {
    const Loadable<Session> session = authorizationSession();
    if (const Session* signedIn = session.loadedValue()) return authorized(signedIn->token);
    return *this;
}

}  // namespace zavro
