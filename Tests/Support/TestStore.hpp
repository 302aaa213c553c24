#pragma once

// An exhaustive test store. It runs a feature in the test dependency context
// with a test clock, and the test states, step by step, everything that
// happens:
//
//   zavro::testing::TestStore<SearchFeature> store(SearchFeature::State{});
//   store.send(SearchFeature::queryChanged{"ab"}, [](auto& state) { state.query = "ab"; });
//   store.advance(std::chrono::milliseconds(300));
//   store.receive(SearchFeature::_resultsLoaded{{"abc"}},
//                 [](auto& state) { state.results = {"abc"}; });
//
// send() runs an action and compares the state right after its update with the
// last asserted state changed by the given function; receive() takes the next
// action that the effects delivered (waiting a little for one that comes from
// another thread: a transfer, the background pool) and checks it and the
// state it left. The test fails when an action arrived that it did not
// receive, when it sends while received actions are waiting, and when an
// effect is still running at its end. States and actions are compared with
// ==; give them a PrintTo for readable failures, and a state a describeFields
// (StateFields.hpp), so that a failing comparison names only the fields that
// differ.
//
// A state that holds shared values binds them where it is built: pass a
// function that builds it, and the store builds it in its own test context,
//
//   TestStore<SessionFeature> store([] { return SessionFeature::State(); });
//
// The states the store keeps for its comparisons are snapshots: their shared
// values are copies of the values at that moment, so a later write does not
// reach the "before" state, and the function given to send() or receive()
// writes its expected shared values into the expected state only. Tests read
// and seed the real values through the registry of the test context
// (SharedRegistryKey) or through the store's state.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <utility>

#include "Platform/Concurrency/IssueReporting.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Concurrency/TestClock.hpp"
#include "Platform/Store/Store.hpp"
#include "Tests/Support/StateFields.hpp"

namespace zavro::testing {

template <class Feature>
class TestStore {
  public:
    using State = typename Feature::State;
    using Action = typename Feature::Action;
    using Prepare = std::function<void(platform::store::DependencyValues&)>;
    using Update = std::function<void(State&)>;
    using Store = platform::store::Store<State, Action>;

    // The feature is built (by `makeFeature`) inside the test dependency
    // context, with the test clock as the continuous clock and the overrides
    // that `prepare` makes.
    explicit TestStore(
        State initialState, Prepare prepare = {},
        std::function<Feature()> makeFeature = [] { return Feature(); },
        std::source_location location = std::source_location::current())
        : TestStore([&initialState] { return std::move(initialState); }, std::move(prepare),
                    std::move(makeFeature), location) {}

    // The initial state is built by `makeState` in the same context as the
    // feature.
    template <std::invocable MakeState>
        requires std::convertible_to<std::invoke_result_t<MakeState&>, State>
    explicit TestStore(
        MakeState makeState, Prepare prepare = {},
        std::function<Feature()> makeFeature = [] { return Feature(); },
        std::source_location location = std::source_location::current())
        : location_(location) {
        store_.emplace(platform::store::withDependencies(
            [&](platform::store::DependencyValues& values) {
                values.setContext(platform::store::DependencyContext::test);
                values.set<platform::store::ContinuousClockKey>(clock_.clock());
                if (prepare) {
                    prepare(values);
                }
            },
            [&] {
                values_.emplace(platform::store::DependencyValues::current());
                Feature feature = makeFeature();
                State initialState = makeState();
                return Store(
                    std::move(initialState), [this, feature](State& state, const Action& action) {
                        auto effect =
                            platform::store::runReducer<State, Action>(feature, state, action);
                        record(action, state);
                        return effect;
                    });
            }));
        expected_.emplace(snapshot(store_->state()));
    }

    ~TestStore() { finish(location_); }

    TestStore(const TestStore&) = delete;
    TestStore& operator=(const TestStore&) = delete;

    const State& state() const { return store_->state(); }
    Store& store() { return *store_; }
    platform::concurrency::TestClock& clock() { return clock_; }

    // How long receive() waits for an action that has not arrived yet (one
    // that comes from another thread: a transfer, the background pool).
    void setReceiveTimeout(std::chrono::milliseconds timeout) { receiveTimeout_ = timeout; }

    void send(Action action, Update update = {},
              std::source_location location = std::source_location::current()) {
        if (!received_.empty()) {
            fail(location, "Must handle " + std::to_string(received_.size()) +
                               " received action(s) before sending an action:" + pendingList());
            expected_.emplace(snapshot(received_.back().state));
            received_.clear();
        }
        const std::string what = "sending " + ::testing::PrintToString(action);
        sentState_.reset();
        awaitingSent_ = true;
        store_->send(std::move(action));
        awaitingSent_ = false;
        if (sentState_) {
            expectState(*sentState_, update, location, what);
        }
        platform::concurrency::drainMain();
    }

    // Receives the next action, which must equal `expected`.
    void receive(Action expected, Update update = {},
                 std::source_location location = std::source_location::current()) {
        receiveMatching([&](const Action& action) { return action == expected; },
                        ::testing::PrintToString(expected), std::move(update), location);
    }

    // Receives the next action, which must be of the case `Case`.
    template <class Case>
    void receive(Update update = {},
                 std::source_location location = std::source_location::current()) {
        receiveMatching(
            [](const Action& action) { return platform::store::is<Case>(action); },
            std::string("an action of the case ") + ::testing::internal::GetTypeName<Case>(),
            std::move(update), location);
    }

    // Moves the test clock forward, running what falls due.
    void advance(platform::concurrency::Clock::Duration duration) {
        clock_.advance(duration);
        platform::concurrency::drainMain();
    }

    // Checks that nothing is left: no action the test did not receive, no
    // effect still running. Runs at the latest when the store goes.
    void finish(std::source_location location = std::source_location::current()) {
        if (finished_) {
            return;
        }
        finished_ = true;
        platform::concurrency::drainMain();
        if (!received_.empty()) {
            fail(location, "The store received " + std::to_string(received_.size()) +
                               " action(s) that the test did not assert:" + pendingList());
            received_.clear();
        }
        if (const auto running = store_->runningEffectCount(); running > 0) {
            fail(location, std::to_string(running) +
                               " effect(s) still running at the end of the test; every effect "
                               "must finish or be cancelled before the test ends");
            store_->cancelAllEffects();
            platform::concurrency::drainMain();
        }
    }

  private:
    struct Received {
        Action action;
        State state;
    };

    // A copy whose shared values are copies of their current values.
    static State snapshot(const State& state) {
        platform::store::SharedSnapshotScope scope;
        return State(state);
    }

    void record(const Action& action, const State& state) {
        if (awaitingSent_) {
            awaitingSent_ = false;
            sentState_.emplace(snapshot(state));
        } else {
            received_.push_back(Received{action, snapshot(state)});
        }
    }

    void receiveMatching(const std::function<bool(const Action&)>& matches,
                         const std::string& expected, Update update,
                         const std::source_location& location) {
        if (received_.empty()) {
            platform::concurrency::runMainUntil([&] { return !received_.empty(); },
                                                receiveTimeout_);
        }
        if (received_.empty()) {
            fail(location, "Expected to receive " + expected + ", but no action arrived");
            return;
        }
        Received next = std::move(received_.front());
        received_.pop_front();
        if (!matches(next.action)) {
            fail(location, "Received an unexpected action.\n  Expected: " + expected +
                               "\n  Received: " + ::testing::PrintToString(next.action));
        }
        expectState(next.state, update, location,
                    "receiving " + ::testing::PrintToString(next.action));
        platform::concurrency::drainMain();
    }

    void expectState(const State& actual, const Update& update,
                     const std::source_location& location, const std::string& what) {
        State expected = snapshot(*expected_);
        if (update) {
            // A state built here binds its shared values in the store's
            // context, and one assigned here stays a snapshot.
            platform::store::DependencyScope dependencies(*values_);
            platform::store::SharedSnapshotScope scope;
            update(expected);
        }
        if (!(expected == actual)) {
            fail(location, "The state after " + what + " is not the expected one." +
                               difference(expected, actual));
        }
        expected_.emplace(snapshot(actual));
    }

    // The fields that differ, with their paths, for a state that lists its
    // fields (StateFields.hpp); both whole states otherwise.
    static std::string difference(const State& expected, const State& actual) {
        if constexpr (DescribesFields<State>) {
            std::string fields = differingFields(expected, actual);
            if (!fields.empty()) return " The fields that differ:" + fields;
        }
        return "\n  Expected: " + ::testing::PrintToString(expected) +
               "\n  Actual:   " + ::testing::PrintToString(actual);
    }

    std::string pendingList() const {
        std::string list;
        for (const auto& received : received_) {
            list += "\n  " + ::testing::PrintToString(received.action);
        }
        return list;
    }

    static void fail(const std::source_location& location, const std::string& message) {
        ADD_FAILURE_AT(location.file_name(), static_cast<int>(location.line())) << message;
    }

    // Issues that the runtime reports (an effect's unhandled error, a sleep on
    // a clock the test did not set) fail the test.
    platform::concurrency::ScopedIssueReporter reporter_{
        [](const std::string& message, const std::source_location& location) {
            fail(location, message);
        }};
    std::source_location location_;
    platform::concurrency::TestClock clock_;
    std::optional<platform::store::DependencyValues> values_;
    std::optional<State> expected_;
    std::optional<Store> store_;
    std::deque<Received> received_;
    std::optional<State> sentState_;
    bool awaitingSent_ = false;
    bool finished_ = false;
    std::chrono::milliseconds receiveTimeout_{1000};
};

}  // namespace zavro::testing
