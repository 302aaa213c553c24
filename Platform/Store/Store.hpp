#pragma once

// The state store: one place that holds a feature's state, runs its update
// function for every action, and runs the effects that the update returns.
//
// Writing a feature
// -----------------
// A feature is a value type with a State, an Action and an update function:
//
//   struct SearchFeature {
//       struct State {
//           Tracked<std::string> query;
//           Tracked<std::vector<std::string>> results;
//           Shared<std::string> language{UserDefaultsStorage{"appLanguage"}, ""};
//           bool operator==(const State&) const = default;
//       };
//
//       // One struct per action case; a case that carries a child feature's
//       // action holds it in a member (see CasePath.hpp), and a feature that
//       // reports to its parent has a `delegate` case holding its own Delegate
//       // variant. Actions whose names begin with an underscore come from the
//       // feature's own effects.
//       struct queryChanged {
//           std::string query;
//           bool operator==(const queryChanged&) const = default;
//       };
//       struct _resultsLoaded {
//           std::vector<std::string> results;
//           bool operator==(const _resultsLoaded&) const = default;
//       };
//       using Action = std::variant<queryChanged, _resultsLoaded>;
//
//       enum class CancelID { search };
//
//       // The dependencies it reads, declared as fields.
//       Dependency<SearchClientKey> searchClient;
//       Dependency<ContinuousClockKey> clock;
//
//       Effect<Action> reduce(State& state, const Action& action) const {
//           return std::visit(Overloaded{
//               [&](const queryChanged& a) {
//                   state.query = a.query;          // change the state in place...
//                   return Effect<Action>::run(     // ...and return what runs next
//                       [client = searchClient.get(), clock = clock.get(), q = a.query](
//                           Send<Action> send) -> asio::awaitable<void> {
//                           co_await clock.sleep(std::chrono::milliseconds(300));
//                           auto results = co_await client.search(q);
//                           send(_resultsLoaded{std::move(results)});
//                       })
//                       .cancellable(CancelID::search, /*cancelInFlight=*/true);
//               },
//               [&](const _resultsLoaded& a) {
//                   state.results = a.results;
//                   return Effect<Action>::none();
//               },
//           }, action);
//       }
//   };
//
// The effects (Effect.hpp): none(); send(action), delivered right after the
// update function returns, before anything else, in the order returned;
// run(operation), a coroutine run as a task on the store's task executor
// (TaskExecutorKey: a strand of the shared pool live, the main executor in
// tests) that sends actions back through its Send; merge(...), started in the order given;
// cancellable(id, cancelInFlight) and cancel(id). A cancelled task wakes from
// its sleep at once, its blocking work that has not started never starts
// (whatever the task awaited before), its URL transfer stops or never starts,
// and nothing it sends is delivered any more,
// including a send still waiting in the main queue when the cancel was
// handled.
//
// Threads: the update function runs on the main thread; an effect's body and
// the clients it calls run on the task executor, so they must not touch the
// store, the state or a view (a client that must, hops with runOnMain()). A
// URL transfer is awaited on the transfer loop (awaitData()), holding no
// thread; other blocking work goes to the background pool (runBlocking()).
// Every send hops to the main thread. The executor is read from the
// dependencies in force where the store was built; a test that wants real
// threads sets TaskExecutorKey to concurrency::sharedTaskExecutor().
//
// Inside an effect, await into a local and build the action after it, as
// above: g++ 12 destroys an aggregate (an action case) or a capturing lambda
// twice when it is made in the same expression as a co_await (Task.hpp).
//
// State fields are Tracked (Tracked.hpp), so that a view re-renders when a
// value it read changes (observe(), Observation.hpp), and settings shared
// between features and kept across launches are Shared (Shared.hpp). A field
// reads and writes like its value: `state.query = a.query;`, `state.query->empty()`,
// `state.results.modify([](auto& list) { list.clear(); })`.
//
// A parent composes its children before its own step, so that it sees the
// state as they left it, with Scope and combine() (Reducer.hpp):
//
//   Effect<Action> reduce(State& state, const Action& action) const {
//       return combine(Scope(&State::search, &search::action, SearchFeature()),
//                      [this](State& s, const Action& a) { return own(s, a); })
//           .reduce(state, action);
//   }
//
// The store lives on the main thread: send() and state() are called there
// only (another thread hops with runOnMain() or postToMain()). scope() derives
// a child store for a view: it reads the child's part of the parent's current
// state, and its send() is the parent's send of the embedded action. A view
// holds such a store and reads the state through it inside an observation
// closure. Build a store, its feature and its initial state inside the
// dependency scope they should use (Dependencies.hpp): the state's shared
// values bind to that scope's registry. Tests drive a feature through
// Tests/Support/TestStore.hpp.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Concurrency/IssueReporting.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Store/CasePath.hpp"
#include "Platform/Store/Dependencies.hpp"
#include "Platform/Store/Effect.hpp"
#include "Platform/Store/EffectRuntime.hpp"
#include "Platform/Store/Observation.hpp"
#include "Platform/Store/Reducer.hpp"
#include "Platform/Store/Shared.hpp"
#include "Platform/Store/Tracked.hpp"

namespace platform::store {

namespace detail {

void reportUnhandledEffectError(const std::exception_ptr& error);

template <class State, class Action>
class StoreCore : public std::enable_shared_from_this<StoreCore<State, Action>> {
  public:
    using Reduce = std::function<Effect<Action>(State&, const Action&)>;

    StoreCore(State state, Reduce reduce, DependencyValues dependencies)
        : state_(std::move(state)),
          reduce_(std::move(reduce)),
          dependencies_(std::move(dependencies)),
          runtime_(std::make_shared<EffectRuntime>()) {}

    const State& state() const { return state_; }
    const std::shared_ptr<EffectRuntime>& runtime() const { return runtime_; }

    void send(Action action) {
        if (!concurrency::isMainThread()) {
            concurrency::reportIssue("A store's send was called off the main thread");
            concurrency::postToMain(
                [weak = this->weak_from_this(), action = std::move(action)]() mutable {
                    if (auto core = weak.lock()) {
                        core->send(std::move(action));
                    }
                });
            return;
        }
        buffer_.push_back(std::move(action));
        if (sending_) {
            // An update in progress (this send came from inside it): the action
            // runs after it, in order.
            return;
        }
        sending_ = true;
        // What the update reads belongs to no observation, also when an
        // observation closure sent the action.
        UntrackedScope untracked;
        try {
            while (!buffer_.empty()) {
                Action next = std::move(buffer_.front());
                buffer_.pop_front();
                Effect<Action> effect;
                {
                    DependencyScope scope(dependencies_);
                    effect = reduce_(state_, next);
                }
                std::vector<EffectID> ids;
                start(effect, ids);
            }
        } catch (...) {
            // An update that throws is a programming error; the actions queued
            // behind it go with it, and the store keeps working.
            buffer_.clear();
            sending_ = false;
            throw;
        }
        sending_ = false;
    }

  private:
    void start(const Effect<Action>& effect, std::vector<EffectID>& ids) {
        using E = Effect<Action>;
        std::visit(Overloaded{
                       [](const typename E::None&) {},
                       [&](const typename E::Emit& emit) { buffer_.push_back(emit.action); },
                       [&](const typename E::Run& run) { spawn(run.operation, ids); },
                       [&](const typename E::Merge& merge) {
                           for (const auto& child : merge.effects) {
                               start(child, ids);
                           }
                       },
                       [&](const typename E::Cancellable& cancellable) {
                           if (cancellable.cancelInFlight) {
                               runtime_->cancel(cancellable.id);
                           }
                           ids.push_back(cancellable.id);
                           start(cancellable.effect.front(), ids);
                           ids.pop_back();
                       },
                       [&](const typename E::Cancel& cancel) { runtime_->cancel(cancel.id); },
                   },
                   effect.node());
    }

    void spawn(const typename Effect<Action>::Operation& operation,
               const std::vector<EffectID>& ids) {
        // The runtime keeps the task, and with it its cancellation
        // identifiers, until its body has ended and every send it queued has
        // been delivered or dropped: a cancel(id) handled while a send still
        // waits in the main queue drops that send.
        struct Pending {
            std::atomic<std::size_t> queued{0};
            bool ended = false;  // main thread
        };
        auto pending = std::make_shared<Pending>();
        auto runtime = std::weak_ptr<EffectRuntime>(runtime_);
        auto release = [runtime, pending](const concurrency::Task& task) {
            if (pending->ended && pending->queued.load() == 0) {
                if (auto live = runtime.lock()) {
                    live->finished(task);
                }
            }
        };
        const concurrency::Task task = concurrency::Task::prepare(
            dependencies_.template get<TaskExecutorKey>(),
            [pending, release](const concurrency::Task& task, std::exception_ptr error) {
                pending->ended = true;
                release(task);
                if (error && !concurrency::isCancellation(error)) {
                    reportUnhandledEffectError(error);
                }
            });
        Send<Action> send([core = this->weak_from_this(), task, pending,
                           release](Action action) {
            if (task.isCancelled()) {
                return;
            }
            pending->queued.fetch_add(1);
            concurrency::postToMain([core, task, pending, release,
                                     action = std::move(action)]() mutable {
                pending->queued.fetch_sub(1);
                // Checked at the moment of delivery: a send queued before its
                // task was cancelled is dropped here.
                if (!task.isCancelled()) {
                    if (auto store = core.lock()) {
                        store->send(std::move(action));
                    }
                }
                release(task);
            });
        });
        runtime_->track(task, ids);
        task.start([operation, send] { return operation(send); });
    }

    State state_;
    Reduce reduce_;
    DependencyValues dependencies_;
    std::shared_ptr<EffectRuntime> runtime_;
    std::deque<Action> buffer_;
    bool sending_ = false;
};

}  // namespace detail

template <class State, class Action>
class Store {
  public:
    // A root store with `initialState`, running `reducer` (a feature or an
    // update function) in the dependency values current here.
    template <ReducerOf<State, Action> Reducer>
    Store(State initialState, Reducer reducer) {
        auto core = std::make_shared<detail::StoreCore<State, Action>>(
            std::move(initialState),
            [reducer = std::move(reducer)](State& state, const Action& action) {
                return runReducer<State, Action>(reducer, state, action);
            },
            DependencyValues::current());
        runtime_ = core->runtime();
        read_ = [raw = core.get()]() -> const State& { return raw->state(); };
        send_ = [raw = core.get()](Action action) { raw->send(std::move(action)); };
        root_ = std::move(core);
    }

    // The current state. Main thread only (another thread reads it through
    // runOnMain()).
    const State& state() const {
        if (!concurrency::isMainThread()) {
            concurrency::reportIssue("A store's state was read off the main thread");
        }
        return read_();
    }

    // Runs the update function for `action` (and the actions its send effects
    // deliver), then starts the effects. Main thread only.
    void send(Action action) const { send_(std::move(action)); }

    // A child store for the part of the state that `statePath` names (a member
    // pointer or a function from the state to a reference of the part) and the
    // action case that `casePath` names.
    template <std::invocable<const State&> StatePath, class Case, class ChildAction>
    auto scope(StatePath statePath, ChildAction Case::*casePath) const {
        static_assert(HasCase<Action, Case>, "the case path belongs to another action type");
        using ChildState =
            std::remove_cvref_t<std::invoke_result_t<const StatePath&, const State&>>;
        return Store<ChildState, ChildAction>(
            root_, runtime_,
            [read = read_, statePath = std::move(statePath)]() -> const ChildState& {
                return std::invoke(statePath, read());
            },
            [send = send_, casePath](ChildAction action) {
                send(embed<Action>(casePath, std::move(action)));
            });
    }

    // Tasks of this store's tree still running (for tests and teardown).
    std::size_t runningEffectCount() const { return runtime_->running(); }
    void cancelAllEffects() const { runtime_->cancelAll(); }

  private:
    template <class, class>
    friend class Store;

    Store(std::shared_ptr<void> root, std::shared_ptr<detail::EffectRuntime> runtime,
          std::function<const State&()> read, std::function<void(Action)> send)
        : root_(std::move(root)),
          runtime_(std::move(runtime)),
          read_(std::move(read)),
          send_(std::move(send)) {}

    std::shared_ptr<void> root_;  // keeps the root store alive
    std::shared_ptr<detail::EffectRuntime> runtime_;
    std::function<const State&()> read_;
    std::function<void(Action)> send_;
};

}  // namespace platform::store
