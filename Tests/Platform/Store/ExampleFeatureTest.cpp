// The example app driven through the test store: every effect kind at work.
#include <gtest/gtest.h>

#include <chrono>

#include "Tests/Platform/Store/ExampleFeatures.hpp"
#include "Tests/Support/TestStore.hpp"

namespace example {
namespace {

using namespace std::chrono_literals;
using zavro::testing::TestStore;
using Notes = NotesFeature;
using Search = SearchFeature;

Notes::Action searchAction(Search::Action action) {
    return Notes::search{std::move(action)};
}

TEST(ExampleFeature, AMergeOfTwoSendsDeliversThemInOrder) {
    TestStore<Notes> store(Notes::State{});
    store.send(Notes::pingTwiceTapped{});
    store.receive(Notes::_pinged{1}, [](auto& state) { state.pings = {1}; });
    store.receive(Notes::_pinged{2}, [](auto& state) { state.pings = {1, 2}; });
}

TEST(ExampleFeature, TwoDebouncedSearchesCancelInFlightSoOnlyTheSecondAnswers) {
    TestStore<Notes> store(Notes::State{});
    store.send(searchAction(Search::queryChanged{"ap"}), queryTyped("ap", 1));
    store.advance(100ms);
    store.send(searchAction(Search::queryChanged{"apr"}), queryTyped("apr", 2));
    store.advance(199ms);  // 0.299 s after the second change: nothing yet
    store.advance(201ms);  // 0.5 s of test time in all
    store.receive(searchAction(Search::_resultsLoaded{{"apricot jam"}}), [](auto& state) {
        state.search.results = {"apricot jam"};
        state.search.updates = 3;
    });
}

TEST(ExampleFeature, ClearingDuringTheDebounceSendsNothingAlsoAfterALaterAdvance) {
    TestStore<Notes> store(Notes::State{});
    store.send(searchAction(Search::queryChanged{"ba"}), queryTyped("ba", 1));
    store.advance(200ms);
    store.send(searchAction(Search::clearTapped{}), [](auto& state) {
        state.search.query = "";
        state.search.updates = 2;
        state.queryWhenParentRan = "";
    });
    // The child's delegate comes back wrapped in the parent's case, and the
    // parent's own step sees it after the child.
    store.receive(searchAction(Search::delegate{Search::searchCleared{}}), [](auto& state) {
        state.search.updates = 3;
        state.clears = 1;
    });
    store.advance(10s);
}

TEST(ExampleFeature, ASendQueuedBeforeItsEffectIsCancelledIsDropped) {
    TestStore<Notes> store(Notes::State{});
    // The ticker sends three ticks at once; the second reaches the limit and
    // cancels it while the third is already queued.
    store.send(Notes::startTickerTapped{2}, [](auto& state) { state.tickLimit = 2; });
    store.receive(Notes::_tick{1}, [](auto& state) { state.ticks = 1; });
    store.receive(Notes::_tick{2}, [](auto& state) { state.ticks = 2; });
    store.advance(5s);
}

TEST(ExampleFeature, CancellingATickerDuringItsSleepSendsNothingMore) {
    TestStore<Notes> store(Notes::State{});
    store.send(Notes::startTickerTapped{0});
    store.receive(Notes::_tick{1}, [](auto& state) { state.ticks = 1; });
    store.receive(Notes::_tick{2}, [](auto& state) { state.ticks = 2; });
    store.receive(Notes::_tick{3}, [](auto& state) { state.ticks = 3; });
    store.advance(1s);
    store.receive(Notes::_tick{4}, [](auto& state) { state.ticks = 4; });
    store.advance(500ms);
    store.send(Notes::stopTickerTapped{});
    store.advance(10s);
}

TEST(ExampleFeature, AScopedChildStoreSendsThroughTheParent) {
    TestStore<Notes> store(Notes::State{});
    auto child = store.store().scope(&Notes::State::search, &Notes::search::action);
    child.send(Search::queryChanged{"pie"});
    EXPECT_EQ(store.state().queryWhenParentRan, "pie")
        << "the parent's step ran for the child's send";
    store.advance(300ms);
    EXPECT_EQ(child.state().results, (std::vector<std::string>{"apple pie"}));
    // The test store saw both as the parent's actions.
    store.receive(searchAction(Search::queryChanged{"pie"}), queryTyped("pie", 1));
    store.receive<Notes::search>([](auto& state) {
        state.search.results = {"apple pie"};
        state.search.updates = 2;
    });
}

TEST(ExampleFeature, TheTestOverridesADependencyTheFeatureDeclares) {
    TestStore<Notes> store(Notes::State{}, [](auto& values) {
        values.template set<NotesCatalogKey>(NotesCatalog{{"cherry tart"}});
    });
    store.send(searchAction(Search::queryChanged{"tart"}), queryTyped("tart", 1));
    store.advance(300ms);
    store.receive(searchAction(Search::_resultsLoaded{{"cherry tart"}}), [](auto& state) {
        state.search.results = {"cherry tart"};
        state.search.updates = 2;
    });
}

}  // namespace
}  // namespace example
