#pragma once

// A small example app for the store's tests: a note search (a child feature
// with a debounced, cancellable search and a delegate) inside a notes screen
// (the parent, with a ticker that can be stopped).

#include <asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Store/Store.hpp"

namespace example {

using platform::store::Dependency;
using platform::store::Effect;
using platform::store::Overloaded;
using platform::store::Send;

// The notes that a search looks through.
struct NotesCatalog {
    std::vector<std::string> notes;

    std::vector<std::string> matching(const std::string& query) const {
        std::vector<std::string> found;
        for (const auto& note : notes) {
            if (note.find(query) != std::string::npos) {
                found.push_back(note);
            }
        }
        return found;
    }
};

struct NotesCatalogKey {
    using Value = NotesCatalog;
    static NotesCatalog liveValue() { return {{"live note"}}; }
    static NotesCatalog testValue() { return {{"apple pie", "apricot jam", "banana bread"}}; }
};

struct SearchFeature {
    struct State {
        std::string query;
        std::vector<std::string> results;
        int updates = 0;  // how many actions this feature's update handled
        bool operator==(const State&) const = default;
    };

    struct searchCleared {
        bool operator==(const searchCleared&) const = default;
    };
    using Delegate = std::variant<searchCleared>;

    struct queryChanged {
        std::string query;
        bool operator==(const queryChanged&) const = default;
    };
    struct clearTapped {
        bool operator==(const clearTapped&) const = default;
    };
    struct _resultsLoaded {
        std::vector<std::string> results;
        bool operator==(const _resultsLoaded&) const = default;
    };
    struct delegate {
        Delegate value;
        bool operator==(const delegate&) const = default;
    };
    using Action = std::variant<queryChanged, clearTapped, _resultsLoaded, delegate>;

    enum class CancelID { search };

    static constexpr std::chrono::milliseconds debounce{300};

    Dependency<platform::store::ContinuousClockKey> clock;
    Dependency<NotesCatalogKey> catalog;

    Effect<Action> reduce(State& state, const Action& action) const {
        ++state.updates;
        return std::visit(
            Overloaded{
                [&](const queryChanged& changed) {
                    state.query = changed.query;
                    return Effect<Action>::run(
                               [clock = clock.get(), catalog = catalog.get(),
                                query = changed.query](Send<Action> send) -> asio::awaitable<void> {
                                   co_await clock.sleep(debounce);
                                   send(_resultsLoaded{catalog.matching(query)});
                               })
                        .cancellable(CancelID::search, true);
                },
                [&](const clearTapped&) {
                    state.query.clear();
                    state.results.clear();
                    return Effect<Action>::merge(Effect<Action>::cancel(CancelID::search),
                                                 Effect<Action>::send(delegate{searchCleared{}}));
                },
                [&](const _resultsLoaded& loaded) {
                    state.results = loaded.results;
                    return Effect<Action>::none();
                },
                [](const delegate&) { return Effect<Action>::none(); },
            },
            action);
    }
};

struct NotesFeature {
    struct State {
        SearchFeature::State search;
        std::vector<int> pings;
        int ticks = 0;
        int tickLimit = 0;  // 0: no limit
        int clears = 0;
        std::string queryWhenParentRan;
        bool operator==(const State&) const = default;
    };

    struct search {
        SearchFeature::Action action;
        bool operator==(const search&) const = default;
    };
    struct pingTwiceTapped {
        bool operator==(const pingTwiceTapped&) const = default;
    };
    struct _pinged {
        int number;
        bool operator==(const _pinged&) const = default;
    };
    struct startTickerTapped {
        int limit;
        bool operator==(const startTickerTapped&) const = default;
    };
    struct stopTickerTapped {
        bool operator==(const stopTickerTapped&) const = default;
    };
    struct _tick {
        int number;
        bool operator==(const _tick&) const = default;
    };
    using Action =
        std::variant<search, pingTwiceTapped, _pinged, startTickerTapped, stopTickerTapped, _tick>;

    enum class CancelID { ticker };

    Dependency<platform::store::ContinuousClockKey> clock;

    Effect<Action> reduce(State& state, const Action& action) const {
        using platform::store::combine;
        using platform::store::Scope;
        return combine(Scope(&State::search, &search::action, SearchFeature()),
                       [this](State& s, const Action& a) { return own(s, a); })
            .reduce(state, action);
    }

  private:
    Effect<Action> own(State& state, const Action& action) const {
        return std::visit(
            Overloaded{
                [&](const search& child) {
                    state.queryWhenParentRan = state.search.query;
                    if (platform::store::is<SearchFeature::delegate>(child.action)) {
                        ++state.clears;
                    }
                    return Effect<Action>::none();
                },
                [](const pingTwiceTapped&) {
                    return Effect<Action>::merge(Effect<Action>::send(_pinged{1}),
                                                 Effect<Action>::send(_pinged{2}));
                },
                [&](const _pinged& pinged) {
                    state.pings.push_back(pinged.number);
                    return Effect<Action>::none();
                },
                [&](const startTickerTapped& start) {
                    state.tickLimit = start.limit;
                    // Three ticks at once, then one a second.
                    return Effect<Action>::run(
                               [clock = clock.get()](Send<Action> send) -> asio::awaitable<void> {
                                   int number = 0;
                                   for (; number < 3; ++number) {
                                       send(_tick{number + 1});
                                   }
                                   for (;;) {
                                       co_await clock.sleep(std::chrono::seconds(1));
                                       send(_tick{++number});
                                   }
                               })
                        .cancellable(CancelID::ticker);
                },
                [](const stopTickerTapped&) { return Effect<Action>::cancel(CancelID::ticker); },
                [&](const _tick& tick) {
                    state.ticks = tick.number;
                    if (state.tickLimit != 0 && tick.number >= state.tickLimit) {
                        return Effect<Action>::cancel(CancelID::ticker);
                    }
                    return Effect<Action>::none();
                },
            },
            action);
    }
};

// The state change of typing `query` into the search field when it is the
// search's `updates`-th action: the child takes the text, then the parent's
// own step sees it.
inline auto queryTyped(std::string query, int updates) {
    return [query, updates](NotesFeature::State& state) {
        state.search.query = query;
        state.search.updates = updates;
        state.queryWhenParentRan = query;
    };
}

// An account screen whose state keeps the settings in shared values: the
// token in the keychain, the language in the user defaults.
struct AccountFeature {
    struct State {
        platform::store::Tracked<std::optional<std::string>> session;  // the signed-in token
        platform::store::Shared<std::string> storedToken{platform::store::KeychainStorage{"appToken"}};
        platform::store::Shared<std::string> language{
            platform::store::UserDefaultsStorage{"appLanguage"}, ""};
        bool operator==(const State&) const = default;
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
    struct languageChosen {
        std::string language;
        bool operator==(const languageChosen&) const = default;
    };
    using Action = std::variant<loggedIn, logOut, loadSavedSession, languageChosen>;

    Effect<Action> reduce(State& state, const Action& action) const {
        std::visit(Overloaded{
                       [&](const loggedIn& a) {
                           state.session = a.token;
                           state.storedToken = a.token;
                       },
                       [&](const logOut&) {
                           state.session = std::nullopt;
                           state.storedToken = "";
                       },
                       [&](const loadSavedSession&) {
                           if (const std::string token = state.storedToken; !token.empty()) {
                               state.session = token;
                           }
                       },
                       [&](const languageChosen& a) { state.language = a.language; },
                   },
                   action);
        return Effect<Action>::none();
    }
};

// Readable failures.
inline void PrintTo(const SearchFeature::State& state, std::ostream* os) {
    *os << "{query: \"" << state.query << "\", results: " << state.results.size()
        << ", updates: " << state.updates << "}";
}
inline void PrintTo(const AccountFeature::State& state, std::ostream* os) {
    // The session holds the token: only whether there is one is printed.
    *os << "{session: " << (state.session->has_value() ? "signed in" : "none")
        << ", storedToken: " << state.storedToken << ", language: \"" << state.language << "\"}";
}
inline void PrintTo(const NotesFeature::State& state, std::ostream* os) {
    *os << "{search: ";
    PrintTo(state.search, os);
    *os << ", pings: " << state.pings.size() << ", ticks: " << state.ticks
        << ", clears: " << state.clears << "}";
}

}  // namespace example
