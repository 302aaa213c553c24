// What an effect sends is delivered on the main thread, later than the effect
// sent it. These tests step the main loop one handler at a time to stop in
// that gap, with the send already queued, and handle a cancelling action
// there: the queued send must be dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Extension/Source/Features/App/AppFeature.hpp"
#include "Extension/Source/Features/Import/ImportFlowFeature.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Concurrency/TestClock.hpp"
#include "Platform/Store/Store.hpp"
#include "Tests/Extension/Features/App/AppFeatureTestSupport.hpp"
#include "Tests/Extension/Features/Import/ImportTestSupport.hpp"

namespace zavro::testing {
namespace {

using namespace std::chrono_literals;
using AF = AppFeature;
using LS = AppFeature::LoadingState;
using Delegate = ImportLessonFeature::Delegate;
using platform::concurrency::drainMain;
using platform::concurrency::mainContext;
using platform::concurrency::TestClock;
using platform::store::DependencyContext;
using platform::store::DependencyValues;
using platform::store::SharedRegistry;
using platform::store::Store;
using platform::store::withDependencies;

// Runs one handler of the main loop.
void step() {
    // A context that has run out of work counts as stopped, and poll_one would then run nothing
    // until restart is called.
    if (mainContext().stopped()) mainContext().restart();
    // Runs at most one ready handler and doesn't wait for one, so a loop around step() spins until
    // another thread or the clock has queued something.
    mainContext().poll_one();
}

// A feature in a plain store (not the test store, which drains the loop after
// every action), with the actions it handled recorded by case.
template <class Feature>
struct HandStepped {
    using State = typename Feature::State;
    using Action = typename Feature::Action;

    TestClock clock;
    std::shared_ptr<SharedRegistry> registry = SharedRegistry::temporary();
    // The store's reducer appends to this list, so it is declared before the store and is
    // destroyed after it.
    std::vector<Action> handled;
    std::optional<Store<State, Action>> store;

    // Builds the feature and its store inside withDependencies, so both are made while the test
    // values are current. It is separate from construction because the values may need members of
    // a derived type, which don't exist yet when the base is built.
    void start(const std::function<void(DependencyValues&)>& prepare,
               const std::function<State()>& makeState = [] { return State(); }) {
        withDependencies(
            [&](DependencyValues& values) {
                values.setContext(DependencyContext::test);
                values.set<platform::store::ContinuousClockKey>(clock.clock());
                values.set<platform::store::SharedRegistryKey>(registry);
                setUnimplementedClients(values);
                // Runs after the unimplemented clients are set, so a test replaces just the
                // clients it expects to be used.
                prepare(values);
            },
            [&] {
                Feature feature;
                // The reducer captures this, so the object must stay where it is once start has
                // run. The feature is copied into the closure because the local one ends with this
                // block.
                store.emplace(makeState(), [this, feature](State& state, const Action& action) {
                    // Recorded before the reducer runs, so an action counts as handled even if the
                    // feature ignores it. An action still in the main queue doesn't count, and the
                    // tests rely on that difference.
                    handled.push_back(action);
                    return feature.reduce(state, action);
                });
            });
    }

    // Counts by case alone; the payload is not compared.
    template <class Case>
    std::size_t timesHandled() const {
        return static_cast<std::size_t>(
            std::count_if(handled.begin(), handled.end(),
                          [](const Action& action) { return platform::store::is<Case>(action); }));
    }

    ~HandStepped() {
        if (store) {
            // Cancel first, then drain: handlers already queued get to run while the store and the
            // list still exist, and cancelled effects add no further work. The check above covers
            // a fixture whose start was not called.
            store->cancelAllEffects();
            drainMain();
        }
    }
};

struct Root : HandStepped<AF> {
    std::shared_ptr<ServiceStandIn> service = std::make_shared<ServiceStandIn>();

    Root() {
        // Called in the constructor's body, when the service member exists; the base part is built
        // before it.
        start([this](DependencyValues& values) {
            values.set<ZavroClientKey>(ServiceStandIn::client(service));
        });
        service->setClock(clock.clock());
    }

    const AF::State& state() const { return store->state(); }
};

TEST(QueuedSends, ALanguagesAnswerQueuedWhenLogOutIsHandledNeverReachesTheForm) {
    Root root;
    // The test's own send is handled at once, but the effect's answer needs a later turn of the
    // main loop. The loop below stops as soon as the service has been asked, which leaves the
    // answer undelivered.
    root.store->send(AF::_fetchLanguages{});
    while (root.service->languageCalls.empty()) step();
    // The answer is sent and waits in the main queue.
    ASSERT_EQ(root.timesHandled<AF::_languagesLoaded>(), 0u);

    // Handled directly, ahead of the answer that is already queued. Draining the loop first would
    // deliver the answer and the test would miss the gap.
    root.store->send(sessionAction(SessionFeature::logOut{}));
    drainMain();

    EXPECT_EQ(root.timesHandled<AF::_languagesLoaded>(), 0u);
    EXPECT_TRUE(root.state().importRoot.form.languages->empty());
    // A missing value and an empty one both pass: either way the late answer has stored no
    // language.
    EXPECT_EQ(root.registry->userDefaults()->string("appLanguage").value_or(""), "");
    EXPECT_EQ(root.store->runningEffectCount(), 0u);
}

TEST(QueuedSends, ALanguagesRetryQueuedWhenLogOutIsHandledAsksTheServiceNoMore) {
    Root root;
    root.service->languagesFail = true;
    root.store->send(AF::_fetchLanguages{});
    drainMain();
    ASSERT_EQ(root.timesHandled<AF::_languagesFetchFailed>(), 1u);

    // The 5 s wait ends and the retry is sent; it waits in the main queue.
    root.clock.wakeDue(AF::retryDelay);
    // One handler only: it resumes the waiting effect, which sends the retry. A full drain would
    // also deliver that send.
    step();
    // The one counted is the test's own send at the top; the retry is not handled yet.
    ASSERT_EQ(root.timesHandled<AF::_fetchLanguages>(), 1u);

    root.store->send(sessionAction(SessionFeature::logOut{}));
    drainMain();
    // Enough time for 12 more retries at 5 s each, so a chain that survived the log out would show
    // in the counts below.
    root.clock.advance(60s);

    EXPECT_EQ(root.timesHandled<AF::_fetchLanguages>(), 1u);
    EXPECT_EQ(root.service->languageCalls.size(), 1u);
    EXPECT_EQ(root.store->runningEffectCount(), 0u);
}

TEST(QueuedSends, ASearchQueuedWhenTheLanguageChangesDoesNotCancelTheNewLanguagesCourses) {
    Root root;
    root.store->send(formDelegate(Delegate::languageChanged{"fr"}));
    drainMain();
    ASSERT_EQ(root.service->courseCalls.size(), 1u);

    // Set after the French courses have arrived, so only later requests take 1 s. The German
    // request is then still under way when the queued search would be delivered.
    root.service->latency = 1s;
    root.store->send(formDelegate(Delegate::courseQueryChanged{"Nov"}));
    drainMain();
    // The pause in typing is over: the search is sent and waits in the queue.
    root.clock.wakeDue(AF::courseSearchDebounce);
    step();
    // This one came from the change to French; the search for "Nov" is queued but not counted.
    ASSERT_EQ(root.timesHandled<AF::_fetchCourses>(), 1u);

    root.store->send(formDelegate(Delegate::languageChanged{"de"}));
    drainMain();
    root.clock.advance(1s);

    // French and German make two. A third call would be the stale search.
    ASSERT_EQ(root.service->courseCalls.size(), 2u);
    EXPECT_EQ(root.service->courseCalls.back().language, "de");
    EXPECT_EQ(root.service->courseCalls.back().query, std::nullopt);
    // Had the stale search been handled, it would have cancelled the German request in its 1 s of
    // latency, and the German courses would not have loaded.
    EXPECT_EQ(root.state().coursesLoadState, LS::loaded);
    EXPECT_EQ(root.state().importRoot.form.courses.get(), root.service->courses);
    EXPECT_EQ(root.store->runningEffectCount(), 0u);
}

TEST(QueuedSends, AnImportResultQueuedWhenItsTaskIsCancelledIsNotApplied) {
    HandStepped<ImportFlowFeature> flow;
    ImportDouble imports;
    imports.answer("https://www.zavro.com/lesson/es/42/");
    flow.start(
        [&](DependencyValues& values) {
            values.set<ImportClientKey>(imports.client(flow.clock.clock()));
        },
        [] {
            ImportFlowFeature::State state;
            state.language = "es";
            return state;
        });
    flow.store->send(ImportFlowFeature::importRequested{LessonImport(
        ImportSource::url, "", "https://elpais.com/a", "", "es", std::nullopt, "Un artículo",
        Level::beginner2, LessonImport::Course{std::nullopt, "Quick Imports"})});
    while (imports.calls().empty()) step();
    ASSERT_EQ(flow.timesHandled<ImportFlowFeature::_lessonImported>(), 0u);

    // Called between the queued result and its delivery, with no action involved: here the store
    // itself must drop the send.
    flow.store->cancelAllEffects();
    drainMain();

    EXPECT_EQ(flow.timesHandled<ImportFlowFeature::_lessonImported>(), 0u);
    // Cancelling effects doesn't touch the state, so the import still shows as loading, as the
    // request left it.
    EXPECT_TRUE(flow.store->state().importedLessonURL->isLoading());
    EXPECT_EQ(flow.store->runningEffectCount(), 0u);
}

}  // namespace
}  // namespace zavro::testing
