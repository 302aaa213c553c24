#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Store/Dependencies.hpp"
#include "Platform/Store/Store.hpp"

namespace platform::store {
namespace {

struct GreetingKey {
    using Value = std::string;
    static inline int liveBuilds = 0;
    static std::string liveValue() {
        ++liveBuilds;
        return "live";
    }
    static std::string previewValue() { return "preview"; }
    static std::string testValue() { return "test"; }
};

// Only a live value: it answers in every context.
struct PlainKey {
    using Value = int;
    static int liveValue() { return 1; }
};

struct TestOnlyKey {
    using Value = int;
    static int liveValue() { return 10; }
    static int testValue() { return 20; }
};

DependencyValues inContext(DependencyContext context) {
    DependencyValues values = DependencyValues::current();
    values.setContext(context);
    return values;
}

TEST(Dependencies, EachContextAnswersWithItsValueAndFallsBackToLive) {
    EXPECT_EQ(DependencyValues::current().context(), DependencyContext::live);
    EXPECT_EQ(inContext(DependencyContext::live).get<GreetingKey>(), "live");
    EXPECT_EQ(inContext(DependencyContext::preview).get<GreetingKey>(), "preview");
    EXPECT_EQ(inContext(DependencyContext::test).get<GreetingKey>(), "test");
    EXPECT_EQ(inContext(DependencyContext::test).get<PlainKey>(), 1);
    EXPECT_EQ(inContext(DependencyContext::preview).get<TestOnlyKey>(), 10)
        << "a preview without its own value takes the live one, not the test one";
}

TEST(Dependencies, ADefaultValueIsBuiltOncePerContext) {
    EXPECT_EQ(DependencyValues::current().get<GreetingKey>(), "live");
    const int built = GreetingKey::liveBuilds;
    EXPECT_GE(built, 1);
    EXPECT_EQ(DependencyValues::current().get<GreetingKey>(), "live");
    EXPECT_EQ(inContext(DependencyContext::live).get<GreetingKey>(), "live");
    EXPECT_EQ(GreetingKey::liveBuilds, built);
}

TEST(Dependencies, TheProcessContextIsChosenExplicitly) {
    DependencyValues::setProcessContext(DependencyContext::test);
    EXPECT_EQ(DependencyValues::current().get<GreetingKey>(), "test");
    DependencyValues::setProcessContext(DependencyContext::live);
    EXPECT_EQ(DependencyValues::current().get<GreetingKey>(), "live");
}

TEST(Dependencies, OverridesHoldForTheScopeOnlyAndNest) {
    withDependencies([](DependencyValues& values) { values.set<GreetingKey>("outer"); },
                     [] {
                         EXPECT_EQ(DependencyValues::current().get<GreetingKey>(), "outer");
                         withDependencies(
                             [](DependencyValues& values) { values.set<PlainKey>(2); },
                             [] {
                                 EXPECT_EQ(DependencyValues::current().get<GreetingKey>(), "outer");
                                 EXPECT_EQ(DependencyValues::current().get<PlainKey>(), 2);
                             });
                         EXPECT_EQ(DependencyValues::current().get<PlainKey>(), 1);
                     });
    EXPECT_EQ(DependencyValues::current().get<GreetingKey>(), "live");
    EXPECT_FALSE(DependencyScope::active());
}

TEST(Dependencies, ADeclaredDependencyKeepsTheValuesWhereItWasMade) {
    auto greeting = withDependencies(
        [](DependencyValues& values) {
            values.setContext(DependencyContext::test);
            values.set<PlainKey>(3);
        },
        [] { return std::make_pair(Dependency<GreetingKey>(), Dependency<PlainKey>()); });
    EXPECT_EQ(greeting.first.get(), "test");
    EXPECT_EQ(greeting.second.get(), 3);
    // A scope around a later read overrides what it sets, nothing else.
    withDependencies([](DependencyValues& values) { values.set<PlainKey>(4); },
                     [&] {
                         EXPECT_EQ(greeting.second.get(), 4);
                         EXPECT_EQ(*greeting.first.operator->(), "live")
                             << "the scope's context holds inside it";
                     });
}

TEST(Dependencies, AStoreRunsItsUpdateInTheValuesItWasBuiltIn) {
    struct State {
        std::string seen;
    };
    struct look {};
    using Action = std::variant<look>;
    auto store =
        withDependencies([](DependencyValues& values) { values.set<GreetingKey>("store's own"); },
                         [] {
                             return Store<State, Action>(State{}, [](State& state, const Action&) {
                                 state.seen = DependencyValues::current().get<GreetingKey>();
                                 return Effect<Action>::none();
                             });
                         });
    store.send(look{});
    EXPECT_EQ(store.state().seen, "store's own");
    EXPECT_FALSE(DependencyScope::active());
}

}  // namespace
}  // namespace platform::store
