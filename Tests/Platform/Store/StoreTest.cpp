/*
 * Exercises a store that applies actions to its state through an update function or reducer, then
 * carries out the effect that the update returned. The tests follow one path: a send runs the
 * update, the returned effect sends further actions or starts coroutine bodies, and the sends of
 * those bodies come back through the main loop. Updates write to a log in the state, so a wrong
 * order shows up as a different list of strings. Tests that step the loop by hand create
 * OnTheTestThread before the store, then call drainMain or poll_one. The last test calls a
 * combined reducer directly, without a store.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "Platform/Concurrency/IssueReporting.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Concurrency/TestClock.hpp"
#include "Platform/Store/Store.hpp"
#include "Tests/Platform/Store/ExampleFeatures.hpp"

namespace platform::store {
namespace {

using namespace std::chrono_literals;
using concurrency::drainMain;

// Actions named by letters; the update logs each with the counter it saw.
struct Letter {
    char name;
    bool operator==(const Letter&) const = default;
};
using LetterAction = std::variant<Letter>;

struct Log {
    int counter = 0;
    std::vector<std::string> entries;
};

// The shared update for the ordering tests. The counter goes up before the entry is written, so
// the first action logs 1, and the number records the position in which an action was handled. C
// and D fall to the default branch, which ends the chain started by A.
Effect<LetterAction> follow(Log& state, const LetterAction& action) {
    const char name = std::get<Letter>(action).name;
    ++state.counter;
    state.entries.push_back(std::string(1, name) + std::to_string(state.counter));
    using E = Effect<LetterAction>;
    switch (name) {
        case 'A':
            return E::merge(E::send(Letter{'B'}), E::send(Letter{'C'}));
        case 'B':
            return E::send(Letter{'D'});
        default:
            return E::none();
    }
}

// Effects run on the test thread, as the test steps the main loop (a store
// made outside a test context would run them on the shared pool).
struct OnTheTestThread {
    // The lambda is called at once: it copies the current dependencies, replaces only the task
    // executor, and hands the result to the scope. The override lasts as long as this object, so a
    // test keeps it as a named local declared ahead of its store.
    DependencyScope scope{[] {
        DependencyValues values = DependencyValues::current();
        values.set<TaskExecutorKey>(concurrency::mainTaskExecutor());
        return values;
    }()};
};

TEST(Store, SendsAreDeliveredAfterTheUpdateInTheOrderTheyWereReturned) {
    Store<Log, LetterAction> store(Log{}, follow);
    // After A the waiting sends are B, C; handling B adds D behind them, giving C, D. Delivering
    // B's send at once, ahead of C, would log A1, B2, D3, C4 instead.
    store.send(Letter{'A'});
    // Each send saw the state its predecessor left; B's own send waits for C.
    EXPECT_EQ(store.state().entries, (std::vector<std::string>{"A1", "B2", "C3", "D4"}));
    EXPECT_EQ(drainMain(), 0u) << "immediate sends need no trip through the main loop";
}

TEST(Store, ASendFromAnUpdateInProgressRunsAfterIt) {
    // The update needs the store, but the store is constructed from the update, so the lambda
    // captures a pointer that is filled in afterwards. It must be set before the first send,
    // because handling A dereferences it.
    Store<Log, LetterAction>* self = nullptr;
    Store<Log, LetterAction> store(Log{}, [&self](Log& state, const LetterAction& action) {
        if (std::get<Letter>(action).name == 'A') {
            // If this send ran the nested update on the spot, X would be logged ahead of
            // A-after-send.
            self->send(Letter{'X'});
            state.entries.push_back("A-after-send");
        } else {
            state.entries.push_back("X");
        }
        return Effect<LetterAction>::none();
    });
    self = &store;
    store.send(Letter{'A'});
    EXPECT_EQ(store.state().entries, (std::vector<std::string>{"A-after-send", "X"}));
}

TEST(Store, TasksStartInMergeOrderAndTheirSendsArriveThroughTheMainLoop) {
    OnTheTestThread here;
    concurrency::TestClock clock;
    std::vector<std::string> started;
    Store<Log, LetterAction> store(Log{}, [&](Log& state, const LetterAction& action) {
        const char name = std::get<Letter>(action).name;
        state.entries.push_back(std::string(1, name));
        // Only S starts tasks. The replies 1, 2 and 3 come back through this same update and must
        // return no effect, or they would start tasks again.
        if (name != 'S') {
            return Effect<LetterAction>::none();
        }
        auto task = [&started](std::string tag, char reply) {
            // The tag and reply are copied into the body because the parameters of this helper are
            // gone by the time the body runs; started is a local of the test declared before the
            // store, so a reference is enough.
            return Effect<LetterAction>::run(
                [&started, tag, reply](Send<LetterAction> send) -> asio::awaitable<void> {
                    started.push_back(tag);
                    send(Letter{reply});
                    co_return;
                });
        };
        return Effect<LetterAction>::merge(task("first", '1'), task("second", '2'),
                                           task("third", '3'));
    });
    store.send(Letter{'S'});
    EXPECT_TRUE(started.empty()) << "tasks start after the update, not inside it";
    // The three tasks already count as running although none of their bodies has begun.
    EXPECT_EQ(store.runningEffectCount(), 3u);
    drainMain();
    EXPECT_EQ(started, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(store.state().entries, (std::vector<std::string>{"S", "1", "2", "3"}));
    EXPECT_EQ(store.runningEffectCount(), 0u);
}

TEST(Store, AChildStoreReadsTheParentsCurrentStateAndSendsEmbeddedActions) {
    using example::NotesFeature;
    using example::SearchFeature;
    concurrency::TestClock clock;
    auto store = withDependencies(
        [&](DependencyValues& values) {
            values.setContext(DependencyContext::test);
            values.set<ContinuousClockKey>(clock.clock());
        },
        [] {
            // The store is built inside the second lambda so that its construction sees the test
            // context and the test clock set above.
            return Store<NotesFeature::State, NotesFeature::Action>(NotesFeature::State{},
                                                                    NotesFeature());
        });
    // The child is made before the first send, so reading apple through it below shows that it
    // looks at the parent's present state and not at a copy taken here.
    auto child = store.scope(&NotesFeature::State::search, &NotesFeature::search::action);

    store.send(NotesFeature::search{SearchFeature::queryChanged{"apple"}});
    EXPECT_EQ(child.state().query, "apple") << "a change the parent made later";

    // The second query arrives before the clock has moved, while the search for apple is still
    // pending.
    child.send(SearchFeature::queryChanged{"jam"});
    EXPECT_EQ(store.state().search.query, "jam");
    // The parent's step recorded the query as jam, so it ran after the search feature had changed
    // the state.
    EXPECT_EQ(store.state().queryWhenParentRan, "jam") << "the parent's own step ran for it";

    clock.advance(300ms);
    EXPECT_EQ(child.state().results, (std::vector<std::string>{"apricot jam"}))
        << "only the second search answered (the first was cancelled in flight)";
    EXPECT_EQ(store.runningEffectCount(), 0u);
}

TEST(Store, AChildStoreOfAChildStoreStillReachesTheRoot) {
    struct Inner {
        int value = 0;
    };
    struct Outer {
        Inner inner;
    };
    struct set {
        int value;
    };
    using InnerAction = std::variant<set>;
    struct inner {
        InnerAction action;
    };
    using OuterAction = std::variant<inner>;
    struct wrapped {
        OuterAction action;
    };
    struct Root {
        Outer outer;
    };
    using RootAction = std::variant<wrapped>;

    auto innerReducer = [](Inner& state, const InnerAction& action) {
        state.value = std::get<set>(action).value;
        return Effect<InnerAction>::none();
    };
    Store<Root, RootAction> root(
        Root{}, combine(Scope(&Root::outer, &wrapped::action,
                              Scope(&Outer::inner, &inner::action, innerReducer))));
    // The store in the middle is a temporary that is destroyed at the end of this statement, so
    // the leaf has to work without it.
    auto leaf = root.scope(&Root::outer, &wrapped::action).scope(&Outer::inner, &inner::action);
    // The action is wrapped once per level on its way up: set{5} becomes inner{set{5}}, then
    // wrapped{inner{set{5}}}. The nested Scope reducers unwrap it in the reverse order.
    leaf.send(set{5});
    EXPECT_EQ(root.state().outer.inner.value, 5);
    EXPECT_EQ(leaf.state().value, 5);
}

TEST(Store, KeepsWorkingAfterAnUpdateThrew) {
    Store<Log, LetterAction> store(Log{}, [](Log& state, const LetterAction& action) {
        if (std::get<Letter>(action).name == 'T') {
            // Thrown before the state is touched, so the log that follows still begins at A1.
            throw std::logic_error("bad update");
        }
        return follow(state, action);
    });
    EXPECT_THROW(store.send(Letter{'T'}), std::logic_error);
    // The whole chain is expected again, not just A, which shows that the failed update did not
    // leave the store treating later sends as if an update were still in progress.
    store.send(Letter{'A'});
    EXPECT_EQ(store.state().entries, (std::vector<std::string>{"A1", "B2", "C3", "D4"}));
}

TEST(Store, AnErrorThatEscapesAnEffectIsReported) {
    std::vector<std::string> issues;
    // Declared after the list it appends to and before the store, so it is removed before the list
    // is destroyed but is still in place while the store is torn down.
    concurrency::ScopedIssueReporter reporter(
        [&](const std::string& message, const std::source_location&) {
            issues.push_back(message);
        });
    OnTheTestThread here;
    Store<Log, LetterAction> store(Log{}, [](Log&, const LetterAction&) {
        return Effect<LetterAction>::run([](Send<LetterAction>) -> asio::awaitable<void> {
            throw std::runtime_error("request failed");
            // Never reached, but it makes the lambda a coroutine. Without it the lambda would be
            // an ordinary function that throws when called, instead of a body that fails while
            // running.
            co_return;
        });
    });
    store.send(Letter{'A'});
    drainMain();
    // An assertion that stops the test, since the next line reads the first element.
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_NE(issues[0].find("request failed"), std::string::npos);
    EXPECT_EQ(store.runningEffectCount(), 0u);
}

// A task that has ended with its send still waiting in the main queue is
// still the task of its identifier: cancelling it drops the send.
TEST(Store, ASendQueuedByAnEndedTaskIsDroppedWhenItsIdentifierIsCancelled) {
    OnTheTestThread here;
    bool replied = false;
    Store<Log, LetterAction> store(Log{}, [&](Log& state, const LetterAction& action) {
        const char name = std::get<Letter>(action).name;
        state.entries.push_back(std::string(1, name));
        using E = Effect<LetterAction>;
        if (name == 'S') {
            // The body refers to replied, which outlives the store. It must not use name by
            // reference, because that local is gone once the update returns.
            return E::run([&](Send<LetterAction> send) -> asio::awaitable<void> {
                       send(Letter{'R'});
                       replied = true;
                       co_return;
                   })
                .cancellable("reply");
        }
        if (name == 'C') return E::cancel("reply");
        return E::none();
    });
    store.send(Letter{'S'});
    // Step the loop until the body has run to its end: the reply waits in
    // the main queue.
    auto& loop = concurrency::mainContext();
    // poll_one runs at most one ready handler, so the loop can stop between the end of the body
    // and the delivery of R; drainMain would deliver R as well. A context that ran out of work is
    // stopped and runs nothing until restarted. The assertion ends the test if no handler is
    // ready, instead of spinning forever.
    while (!replied) {
        if (loop.stopped()) loop.restart();
        ASSERT_GT(loop.poll_one(), 0u);
    }
    // Confirms the starting point: R has been sent but not yet handled, so the cancel below has
    // something to drop.
    ASSERT_EQ(store.state().entries, (std::vector<std::string>{"S"}));
    store.send(Letter{'C'});
    drainMain();
    EXPECT_EQ(store.state().entries, (std::vector<std::string>{"S", "C"}));
    EXPECT_EQ(store.runningEffectCount(), 0u);
}

// On the shared pool, as in the running extension: the body runs off the
// main thread, its sends arrive on it, and a cancel stops a long wait.
TEST(Store, OnTheSharedExecutorBodiesRunOffTheMainThreadAndSendsArriveOnIt) {
    // Atomic because the two bodies may run on pool threads at the same time; the count of updates
    // is a plain int, as updates are expected on the main thread alone.
    std::atomic<int> bodiesOnMain{0};
    int updatesOffMain = 0;
    Store<Log, LetterAction> store(Log{}, [&](Log& state, const LetterAction& action) {
        if (!concurrency::isMainThread()) ++updatesOffMain;
        const char name = std::get<Letter>(action).name;
        state.entries.push_back(std::string(1, name));
        using E = Effect<LetterAction>;
        if (name == 'S') {
            return E::merge(
                E::run([&](Send<LetterAction> send) -> asio::awaitable<void> {
                    if (concurrency::isMainThread()) ++bodiesOnMain;
                    send(Letter{'R'});
                    co_return;
                }),
                E::run([&](Send<LetterAction> send) -> asio::awaitable<void> {
                    if (concurrency::isMainThread()) ++bodiesOnMain;
                    co_await concurrency::continuousClock().sleep(std::chrono::hours(1));
                    send(Letter{'L'});
                }).cancellable("long"));
        }
        // The first body's reply cancels the hour-long wait. Were the wait not stopped, the
        // running count would stay at one and the condition below would not be met.
        if (name == 'R') return E::cancel("long");
        return E::none();
    });
    store.send(Letter{'S'});
    // The reply comes from another thread at no fixed moment, so the test runs the main loop until
    // a condition holds instead of draining it once.
    ASSERT_TRUE(concurrency::runMainUntil([&] { return store.runningEffectCount() == 0; }));
    EXPECT_EQ(store.state().entries, (std::vector<std::string>{"S", "R"}));
    EXPECT_EQ(bodiesOnMain.load(), 0);
    EXPECT_EQ(updatesOffMain, 0);
}

TEST(Store, ASendOffTheMainThreadIsReportedAndStillDeliveredOnIt) {
    std::vector<std::string> issues;
    concurrency::ScopedIssueReporter reporter(
        [&](const std::string& message, const std::source_location&) {
            issues.push_back(message);
        });
    bool updatedOnMain = false;
    Store<Log, LetterAction> store(Log{}, [&](Log& state, const LetterAction&) {
        updatedOnMain = concurrency::isMainThread();
        ++state.counter;
        return Effect<LetterAction>::none();
    });
    // Joining first means the send has returned before the state is read. The counter is still 0
    // then, so the update did not run on the calling thread but waits for the main loop.
    std::thread([&] { store.send(Letter{'A'}); }).join();
    EXPECT_EQ(store.state().counter, 0);
    drainMain();
    EXPECT_EQ(store.state().counter, 1);
    EXPECT_TRUE(updatedOnMain);
    EXPECT_EQ(issues.size(), 1u);
}

TEST(Scope, RunsTheChildOnlyForItsCaseAndBeforeTheParentsOwnStep) {
    struct Child {
        int runs = 0;
    };
    struct Parent {
        Child child;
        std::vector<int> childRunsSeenByParent;
    };
    struct poke {};
    using ChildAction = std::variant<poke>;
    struct child {
        ChildAction action;
    };
    struct other {};
    using ParentAction = std::variant<child, other>;

    auto reducer = combine(Scope(&Parent::child, &child::action,
                                 [](Child& state, const ChildAction&) {
                                     ++state.runs;
                                     return Effect<ChildAction>::none();
                                 }),
                           [](Parent& state, const ParentAction&) {
                               state.childRunsSeenByParent.push_back(state.child.runs);
                               return Effect<ParentAction>::none();
                           });
    Parent state;
    // The steps give: poke, child runs 1 and parent sees 1; other, child is skipped and parent
    // sees 1 again; poke, child runs 2 and parent sees 2. With the parent's step first the list
    // would be 0, 1, 1. The returned effects are dropped, which loses nothing as both steps return
    // none.
    reducer.reduce(state, ParentAction(child{poke{}}));
    reducer.reduce(state, ParentAction(other{}));
    reducer.reduce(state, ParentAction(child{poke{}}));
    EXPECT_EQ(state.child.runs, 2);
    EXPECT_EQ(state.childRunsSeenByParent, (std::vector<int>{1, 1, 2}));
}

}  // namespace
}  // namespace platform::store
