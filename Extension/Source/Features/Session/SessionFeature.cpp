#include "Extension/Source/Features/Session/SessionFeature.hpp"

#include <exception>
#include <utility>

namespace zavro {

namespace {

using Action = SessionFeature::Action;
using platform::store::Effect;
using platform::store::Overloaded;
using platform::store::Send;

void signIn(SessionFeature::State& state, const std::string& token) {
    state.session = Loadable<Session>::loaded{Session{token}};
    state.storedToken = token;
}

// What a failed sign-in call threw, as the text a user could be shown.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::foundation::Error& e) {
        return e.localizedDescription();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "";
    }
}

asio::awaitable<void> runLogin(ZavroClient client, std::string username, std::string password,
                               Send<Action> send) {
    std::exception_ptr failure;
    std::string token;
    try {
        token = co_await client.login(std::move(username), std::move(password));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        SessionFeature::LoginError error(describe(failure));
        send(SessionFeature::loginResponse{
            SessionFeature::loginResponse::failure{std::move(error)}});
    } else {
        send(SessionFeature::loginResponse{
            SessionFeature::loginResponse::success{std::move(token)}});
    }
}

}  // namespace

Effect<Action> SessionFeature::reduce(State& state, const Action& action) const {
    return std::visit(
        Overloaded{
            [&](const login& a) {
                state.session = Loadable<Session>::loading{};
                return Effect<Action>::run([client = zavroClient.get(), username = a.username,
                                            password = a.password](Send<Action> send) {
                    return runLogin(client, username, password, std::move(send));
                });
            },
            [&](const loginResponse& a) {
                std::visit(Overloaded{
                               [&](const loginResponse::success& success) {
                                   signIn(state, success.token);
                               },
                               [&](const loginResponse::failure& failure) {
                                   state.session =
                                       Loadable<Session>::failed{makeSharedError(failure.error)};
                               },
                           },
                           a.result);
                return Effect<Action>::none();
            },
            [&](const loggedIn& a) {
                signIn(state, a.token);
                return Effect<Action>::none();
            },
            [&](const logOut&) {
                state.session = Loadable<Session>::preparing{};
                state.storedToken = "";
                return Effect<Action>::none();
            },
            [&](const endedElsewhere&) {
                state.session = Loadable<Session>::preparing{};
                return Effect<Action>::none();
            },
            [&](const loadSavedSession&) {
                if (std::string token = state.storedToken; !token.empty()) {
                    state.session = Loadable<Session>::loaded{Session{std::move(token)}};
                }
                return Effect<Action>::none();
            },
        },
        action);
}

}  // namespace zavro
