#pragma once

// The dependency container. A dependency is a key type:
//
//   struct ZavroClientKey {
//       using Value = ZavroClient;
//       static ZavroClient liveValue();      // the running extension
//       static ZavroClient previewValue();   // optional; defaults to liveValue()
//       static ZavroClient testValue();      // optional; defaults to previewValue()
//   };
//
// A feature declares what it reads as fields, `Dependency<ZavroClientKey>
// zavroClient;`, and calls through them: `zavroClient->fetchLanguages(token)`.
//
// The values come from the context (live, preview or test), chosen explicitly:
// the process starts live; a test sets the test context, for the process or
// for a scope. withDependencies() overrides keys for the code it runs on this
// thread. A Dependency field takes the values in force where the feature is
// built, and a store runs its update function inside the values it was built
// in, so build a store and its feature inside the same scope:
//
//   using AppStore = Store<AppFeature::State, AppFeature::Action>;
//   auto store = withDependencies(
//       [&](DependencyValues& values) { values.set<ContinuousClockKey>(clock.clock()); },
//       [] { return AppStore(AppFeature::State(), AppFeature()); });
//
// Default values are built on the first read in a context and kept for the
// life of the process.

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <utility>

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/TaskExecutor.hpp"

namespace platform::store {

enum class DependencyContext { live, preview, test };

template <class Key>
concept DependencyKey = requires {
    typename Key::Value;
    { Key::liveValue() } -> std::convertible_to<typename Key::Value>;
};

class DependencyValues {
  public:
    // The values in force on this thread: the innermost withDependencies()
    // scope (or store update) around the caller, else the process's values.
    static DependencyValues current();

    // The context of the process's values (live until a test says otherwise).
    static void setProcessContext(DependencyContext context);
    static DependencyContext processContext();

    DependencyContext context() const { return context_; }
    void setContext(DependencyContext context) { context_ = context; }

    template <DependencyKey Key>
    std::shared_ptr<const typename Key::Value> pointer() const {
        if (auto found = overrides_.find(std::type_index(typeid(Key))); found != overrides_.end()) {
            return std::static_pointer_cast<const typename Key::Value>(found->second);
        }
        return std::static_pointer_cast<const typename Key::Value>(
            defaultValue(std::type_index(typeid(Key)), context_, [context = context_] {
                return std::shared_ptr<const void>(
                    std::make_shared<const typename Key::Value>(contextValue<Key>(context)));
            }));
    }

    template <DependencyKey Key>
    typename Key::Value get() const {
        return *pointer<Key>();
    }

    template <DependencyKey Key>
    void set(typename Key::Value value) {
        overrides_[std::type_index(typeid(Key))] =
            std::make_shared<const typename Key::Value>(std::move(value));
    }

    // These values with `other`'s overrides (and context) on top.
    DependencyValues merging(const DependencyValues& other) const;

  private:
    friend class DependencyScope;

    explicit DependencyValues(DependencyContext context) : context_(context) {}

    template <class Key>
    static typename Key::Value contextValue(DependencyContext context) {
        if (context == DependencyContext::test) {
            if constexpr (requires { Key::testValue(); }) {
                return Key::testValue();
            }
        }
        if (context != DependencyContext::live) {
            if constexpr (requires { Key::previewValue(); }) {
                return Key::previewValue();
            }
        }
        return Key::liveValue();
    }

    static std::shared_ptr<const void> defaultValue(
        std::type_index key, DependencyContext context,
        const std::function<std::shared_ptr<const void>()>& make);

    DependencyContext context_;
    std::map<std::type_index, std::shared_ptr<const void>> overrides_;
};

// Makes `values` the current values on this thread for its lifetime.
class DependencyScope {
  public:
    explicit DependencyScope(DependencyValues values);
    ~DependencyScope();
    DependencyScope(const DependencyScope&) = delete;
    DependencyScope& operator=(const DependencyScope&) = delete;

    static bool active();

  private:
    DependencyValues values_;
    const DependencyValues* previous_;
};

// Runs `body` with the current values changed by `update`, and returns what
// `body` returns.
template <std::invocable<DependencyValues&> Update, std::invocable Body>
decltype(auto) withDependencies(Update update, Body body) {
    DependencyValues values = DependencyValues::current();
    update(values);
    DependencyScope scope(std::move(values));
    return body();
}

// A declared dependency: a feature's field. It keeps the values in force where
// it was created; a read inside a withDependencies() scope (or a store update)
// sees that scope's overrides first.
template <DependencyKey Key>
class Dependency {
  public:
    using Value = typename Key::Value;

    Dependency() : captured_(DependencyValues::current()) {}

    std::shared_ptr<const Value> operator->() const { return resolve(); }
    Value get() const { return *resolve(); }
    Value operator()() const { return get(); }

  private:
    std::shared_ptr<const Value> resolve() const {
        if (DependencyScope::active()) {
            return captured_.merging(DependencyValues::current()).template pointer<Key>();
        }
        return captured_.template pointer<Key>();
    }

    DependencyValues captured_;
};

// The continuous clock. Tests give a test clock; a test that forgets gets a
// clock that reports the sleep as an issue.
struct ContinuousClockKey {
    using Value = concurrency::Clock;
    static Value liveValue() { return concurrency::continuousClock(); }
    static Value testValue() { return concurrency::unimplementedClock(); }
};

// Where the store runs its effects' tasks. Live, a strand of the shared pool
// for each task, so that an effect and the clients it calls never run on the
// main thread (the clients hop there for the little that must). A test runs
// them on the main executor instead, that is on the test thread as it drives
// the loop, so that a test store stays exhaustive and deterministic; a test
// of threads sets the shared executor again.
struct TaskExecutorKey {
    using Value = concurrency::TaskExecutor;
    static Value liveValue() { return concurrency::sharedTaskExecutor(); }
    static Value testValue() { return concurrency::mainTaskExecutor(); }
};

}  // namespace platform::store
