// The import flow driven through the test store, every client a double.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Extension/Source/Extensions/ValueTransforms.hpp"
#include "Extension/Source/Features/Import/ImportFlowFeature.hpp"
#include "Extension/Source/Networking/ServiceHosts.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Store/Observation.hpp"
#include "Tests/Extension/Features/Import/ImportTestSupport.hpp"
#include "Tests/Support/TestStore.hpp"

namespace zavro {
// A named namespace of its own: the file compiles in a batch with the other
// tests of its folder, whose helpers and aliases may have the same names.
namespace import_flow_feature_test {

using namespace std::chrono_literals;
using platform::foundation::URL;
using testing::Doubles;
using testing::OtherError;
using testing::TestStore;
using testing::url;
using Flow = ImportFlowFeature;
using State = Flow::State;
using Outcome = Loadable<URL>;

const char* const lessonAddress = "https://www.zavro.com/lesson/es/42/";

// The default language differs from the "es" that the stores below start with, so a test can see
// which of the two is sent.
LessonImport aLesson(std::string language = "de") {
    LessonImport lesson(ImportSource::url, "", "https://elpais.com/a", "", std::move(language),
                        std::nullopt, "Un artículo", Level::beginner2,
                        LessonImport::Course{std::nullopt, "Quick Imports"});
    lesson.tags = {"news"};
    return lesson;
}

// Builds the failed state from a text. Two failures count as the same state whatever their errors
// (see the notification test), so tests that care about the text also read
// importFailurePresentation().
Outcome failedWith(const std::string& text) {
    return Outcome::failed{makeSharedError(LessonImportError::custom(text))};
}

Flow::Action imported(URL address) {
    return Flow::_lessonImported{std::move(address)};
}
// Success and failure travel in the same action case; only the payload differs, an address or an
// error.
Flow::Action importFailed(LessonImportError error) {
    return Flow::_lessonImported{std::move(error)};
}

// GoogleTest makes a new fixture for each test, so the doubles start without recorded calls or
// scripted answers. Tests that loop over cases make their own Doubles per round for the same
// reason.
class ImportFlow : public ::testing::Test {
  protected:
    Doubles doubles;

    std::unique_ptr<TestStore<Flow>> makeStore(std::function<void(State&)> seed = {}) {
        // The state is passed as a function, not ready-made, because its shared fields, such as
        // the language, belong to the registry that is current when they are built.
        return std::make_unique<TestStore<Flow>>(
            [seed] {
                State state;
                state.language = "es";
                // Applied after the default language, so a seed can override it, even with an
                // empty one.
                if (seed) seed(state);
                return state;
            },
            doubles.prepare());
    }

    // Has the signature of both a seed and an expected change, so it can be passed to makeStore,
    // send and receive alike.
    static void loaded(State& s) { s.importedLessonURL = Outcome::loaded{url(lessonAddress)}; }
};

// --- The import

TEST_F(ImportFlow, WithoutALessonLanguageARequestIsDropped) {
    auto store = makeStore([](State& s) { s.language = ""; });
    // A send without a change function expects the state to stay as it is, so the flow must not
    // even enter loading here.
    store->send(Flow::importRequested{aLesson()});
    EXPECT_TRUE(doubles.importer.calls().empty());
}

TEST_F(ImportFlow, TheImportSendsTheSharedLanguageAndEndsLoaded) {
    doubles.importer.answer(lessonAddress);
    auto store = makeStore();
    store->send(Flow::importRequested{aLesson("de")},
                [](State& s) { s.importedLessonURL = Outcome::loading{}; });
    store->receive(imported(url(lessonAddress)),
                   [](State& s) { s.importedLessonURL = Outcome::loaded{url(lessonAddress)}; });
    const auto calls = doubles.importer.calls();
    ASSERT_EQ(calls.size(), 1u);
    // Only the language is replaced: the lesson comes in with "de", the shared state holds "es",
    // and the tags, title and course must go out unchanged.
    EXPECT_EQ(calls[0].lesson,
              modified(aLesson("de"), [](LessonImport& lesson) { lesson.language = "es"; }));
    EXPECT_EQ(calls[0].origin, ImportAction::safari);
    EXPECT_EQ(calls[0].number, std::nullopt);
    EXPECT_EQ(store->state().importFailurePresentation(), std::nullopt);
}

TEST_F(ImportFlow, OnlyAWebAddressCountsAsTheNewLesson) {
    // Each answer fails for a reason of its own: empty or unparsable text, a scheme other than
    // http and https, an https address without a host, a bare path, and a leading space before an
    // otherwise good address.
    for (const char* answer :
         {"", "not a url", "javascript:alert(document.cookie)", "file:///etc/passwd",
          "https:///no-host", "ftp://www.zavro.com/lesson/1", "/lesson/es/42/", "data:text/html,hi",
          " https://www.zavro.com/lesson/1"}) {
        SCOPED_TRACE(answer);
        // New doubles for each answer, so the empty lists checked at the end belong to this round
        // alone.
        Doubles own;
        own.importer.answer(answer);
        TestStore<Flow> store(
            [] {
                State s;
                s.language = "es";
                return s;
            },
            own.prepare());
        store.send(Flow::importRequested{aLesson()},
                   [](State& s) { s.importedLessonURL = Outcome::loading{}; });
        // The import itself succeeded; it is the flow that turns an unusable answer into a
        // failure, with one fixed text for all of them.
        store.receive(importFailed(LessonImportError::custom("Server returned invalid lesson URL")),
                      [](State& s) {
                          s.importedLessonURL = failedWith("Server returned invalid lesson URL");
                      });
        EXPECT_EQ(store.state().importFailurePresentation(),
                  (ImportFailurePresentation{"Server returned invalid lesson URL", std::nullopt,
                                             std::nullopt}));
        // Nothing to open or copy, and no help link.
        store.send(Flow::openLessonButtonTapped{});
        // These sends also expect no change of state: a failed import stays failed, where a loaded
        // one would go back to preparing.
        store.send(Flow::copyLessonURLButtonTapped{});
        store.send(Flow::importFailureHelpTapped{});
        EXPECT_TRUE(own.safari.opened().empty());
        EXPECT_TRUE(own.pasteboard.copied().empty());
    }
}

TEST_F(ImportFlow, AnHTTPAddressInAnyLetterCaseCounts) {
    // URL schemes are case-insensitive, so "HTTP" must pass the same check that turns away ftp
    // above.
    doubles.importer.answer("HTTP://www.zavro.com/lesson/1");
    auto store = makeStore();
    store->send(Flow::importRequested{aLesson()},
                [](State& s) { s.importedLessonURL = Outcome::loading{}; });
    store->receive(imported(url("HTTP://www.zavro.com/lesson/1")), [](State& s) {
        s.importedLessonURL = Outcome::loaded{url("HTTP://www.zavro.com/lesson/1")};
    });
}

TEST_F(ImportFlow, ErrorsBecomeTheFailuresTheUserSees) {
    const auto article =
        url("https://forum.zavro.com/t/how-to-import-youtube-videos-without-captions/641794");
    const std::string noCaptionsMessage =
        "It looks like no captions exist for this video.\nStill want to import this video?\n";
    // One row: how the double is scripted, the error the action must carry, and what the user is
    // then shown.
    struct Case {
        std::function<void(testing::ImportDouble&)> script;
        LessonImportError failure;
        ImportFailurePresentation presentation;
    };
    // The link depends on the error's case, not on its words: noYouTubeCaptions has one, while
    // custom errors that also speak of missing captions have none, in either spelling. An error of
    // a foreign type becomes a custom one with its description as the text, and a custom error
    // without a text falls back to its localized description.
    const std::vector<Case> cases = {
        {[](auto& d) { d.fail(LessonImportError::noYouTubeCaptions()); },
         LessonImportError::noYouTubeCaptions(),
         {noCaptionsMessage, "Follow these steps", article}},
        {[](auto& d) {
             d.fail(LessonImportError::custom("Captions not available for this video."));
         },
         LessonImportError::custom("Captions not available for this video."),
         {"Captions not available for this video.", std::nullopt, std::nullopt}},
        {[](auto& d) {
             d.fail(LessonImportError::custom("captions not available for this video"));
         },
         LessonImportError::custom("captions not available for this video"),
         {"captions not available for this video", std::nullopt, std::nullopt}},
        {[](auto& d) { d.fail(OtherError("The request timed out.")); },
         LessonImportError::custom("The request timed out."),
         {"The request timed out.", std::nullopt, std::nullopt}},
        {[](auto& d) { d.fail(LessonImportError::custom(std::nullopt)); },
         LessonImportError::custom(std::nullopt),
         {LessonImportError::custom(std::nullopt).localizedDescription(), std::nullopt,
          std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.presentation.message);
        Doubles own;
        c.script(own.importer);
        TestStore<Flow> store(
            [] {
                State s;
                s.language = "es";
                return s;
            },
            own.prepare());
        store.send(Flow::importRequested{aLesson()},
                   [](State& s) { s.importedLessonURL = Outcome::loading{}; });
        store.receive(importFailed(c.failure), [&](State& s) {
            s.importedLessonURL = Outcome::failed{makeSharedError(c.failure)};
        });
        // Compared separately because the state check above accepts one failure for another, so a
        // wrong message would only show here.
        EXPECT_EQ(store.state().importFailurePresentation(), c.presentation);
        store.send(Flow::importFailureHelpTapped{});
        // Help opens exactly the link that was presented: one address for the first row and an
        // empty list for the other four.
        EXPECT_EQ(own.safari.opened(), c.presentation.linkURL ? std::vector{*c.presentation.linkURL}
                                                              : std::vector<URL>{});
    }
}

TEST_F(ImportFlow, TheHelpLinkIsOnTheForumHost) {
    setForumHost("forum.example.org");
    EXPECT_EQ(
        Flow::noCaptionsArticleURL(),
        url("https://forum.example.org/t/how-to-import-youtube-videos-without-captions/641794"));
    // A space and a slash can't be part of a host name, so the result is no address at all instead
    // of a malformed one.
    setForumHost("no host/");
    EXPECT_EQ(Flow::noCaptionsArticleURL(), std::nullopt);
    // The hosts are set outside the fixture and would carry over into later tests. The checks
    // above are EXPECT, not ASSERT, so a failed one doesn't skip this reset.
    resetServiceHosts();
}

TEST_F(ImportFlow, ThereIsNoPresentationUnlessTheImportFailed) {
    auto store = makeStore();
    EXPECT_EQ(store->state().importFailurePresentation(), std::nullopt);
    // The delay of 1 s keeps the import in loading long enough for the second check. The three
    // checks cover preparing, loading and loaded.
    doubles.importer.answer(lessonAddress, 1s);
    store->send(Flow::importRequested{aLesson()},
                [](State& s) { s.importedLessonURL = Outcome::loading{}; });
    EXPECT_EQ(store->state().importFailurePresentation(), std::nullopt);
    store->advance(1s);
    store->receive(imported(url(lessonAddress)), loaded);
    EXPECT_EQ(store->state().importFailurePresentation(), std::nullopt);
}

TEST_F(ImportFlow, ACancelledImportSendsNothing) {
    // In the second round the double answers in spite of the cancellation, so the store has to
    // discard the answer. In the first the double itself stops.
    for (const bool answersAnyway : {false, true}) {
        SCOPED_TRACE(answersAnyway);
        Doubles own;
        own.importer.answer(lessonAddress, 5s, answersAnyway);
        TestStore<Flow> store(
            [] {
                State s;
                s.language = "es";
                return s;
            },
            own.prepare());
        store.send(Flow::importRequested{aLesson()},
                   [](State& s) { s.importedLessonURL = Outcome::loading{}; });
        // The cancellation comes 1 s into a 5 s answer. The clock then goes on to 11 s, well past
        // the moment when the answer was due, and no action is received.
        store.advance(1s);
        store.store().cancelAllEffects();
        store.advance(10s);
        // The request had been made before the cancellation and is not repeated.
        EXPECT_EQ(own.importer.calls().size(), 1u);
    }
}

TEST_F(ImportFlow, TwoImportsRunAndTheirResultsApplyInArrivalOrder) {
    // Answers are used in the order they are scripted: the first request gets the address after 2
    // s, the second the error after 1 s.
    doubles.importer.answer("https://www.zavro.com/lesson/1", 2s);
    doubles.importer.fail(LessonImportError::custom("Zu lang"), 1s);
    auto store = makeStore();
    store->send(Flow::importRequested{aLesson()},
                [](State& s) { s.importedLessonURL = Outcome::loading{}; });
    // No change is expected because the state is loading already. The new request doesn't cancel
    // the one before it.
    store->send(Flow::importRequested{aLesson()});
    store->advance(1s);
    // At 1 s the later request finishes first and its failure is shown, although the earlier one
    // is still running.
    store->receive(importFailed(LessonImportError::custom("Zu lang")),
                   [](State& s) { s.importedLessonURL = failedWith("Zu lang"); });
    store->advance(1s);
    // At 2 s the earlier request succeeds and replaces the failure: the last result to arrive
    // wins, not the last request made.
    store->receive(imported(url("https://www.zavro.com/lesson/1")), [](State& s) {
        s.importedLessonURL = Outcome::loaded{url("https://www.zavro.com/lesson/1")};
    });
    EXPECT_EQ(doubles.importer.calls().size(), 2u);
}

TEST_F(ImportFlow, AResultIsAppliedWhateverTheStateIsThen) {
    auto store = makeStore();
    // Results are sent by hand, with no import running, to show that the reducer applies them from
    // any of these states: first over preparing, then, after the user has gone back to the form,
    // over preparing again.
    store->send(imported(url(lessonAddress)), loaded);
    store->send(Flow::tryAgainButtonTapped{},
                [](State& s) { s.importedLessonURL = Outcome::preparing{}; });
    store->send(importFailed(LessonImportError::custom("x")),
                [](State& s) { s.importedLessonURL = failedWith("x"); });
}

// --- Change notification

TEST_F(ImportFlow, OnlyAChangeOfCaseOrAddressNotifies) {
    auto store = makeStore(loaded);
    auto owner = std::make_shared<int>(0);
    int runs = 0;
    // The closure runs once right away, which makes the count 1. Reading the outcome inside it is
    // what subscribes it to later changes.
    platform::store::observe(owner, [&](int&) {
        (void)store->state().importedLessonURL.get();
        ++runs;
    });
    ASSERT_EQ(runs, 1);
    // The same address again is an equal value, so the observer must not run.
    store->send(imported(url(lessonAddress)));
    EXPECT_EQ(runs, 1) << "loaded over the same loaded";
    store->send(imported(url("https://www.zavro.com/lesson/2")), [](State& s) {
        s.importedLessonURL = Outcome::loaded{url("https://www.zavro.com/lesson/2")};
    });
    EXPECT_EQ(runs, 2);
    store->send(importFailed(LessonImportError::custom("eins")),
                [](State& s) { s.importedLessonURL = failedWith("eins"); });
    EXPECT_EQ(runs, 3);
    // No change is declared although the error is a different one: failed over failed counts as
    // equal, so observers stay quiet. The new error is stored all the same, which the presentation
    // below proves by its link title.
    store->send(importFailed(LessonImportError::noYouTubeCaptions()));
    EXPECT_EQ(runs, 3) << "a failure over a failure";
    const auto presentation = store->state().importFailurePresentation();
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(presentation);
    EXPECT_EQ(presentation->linkTitle, "Follow these steps") << "the second error is kept";
}

// --- After the import

TEST_F(ImportFlow, TheSuccessViewOpensTheLessonByItselfWhenAutoOpenIsOn) {
    auto store = makeStore(loaded);
    // Auto-open is on by default. The popover is told to close first, and the opening follows as
    // an action of its own, the same one the button sends.
    store->send(Flow::importSuccessViewDidAppear{},
                [](State& s) { s.shouldDismissPopover = true; });
    // Opening uses up the result: the flow returns to preparing, so a second tap has no address to
    // open.
    store->receive(Flow::openLessonButtonTapped{},
                   [](State& s) { s.importedLessonURL = Outcome::preparing{}; });
    EXPECT_EQ(doubles.safari.opened(), std::vector{url(lessonAddress)});
    // The flag stays set until the dismissal is reported, and only then is it cleared.
    store->send(Flow::importSuccessPopoverDismissed{},
                [](State& s) { s.shouldDismissPopover = false; });
}

TEST_F(ImportFlow, NoAutomaticOpeningWhenAutoOpenIsOffOrNothingIsLoaded) {
    // The lesson is loaded here, so the setting alone holds back the opening.
    auto off = makeStore([](State& s) {
        loaded(s);
        s.autoOpenLesson = false;
    });
    off->send(Flow::importSuccessViewDidAppear{});

    Doubles own;
    TestStore<Flow> notLoaded(
        [] {
            State s;
            s.language = "es";
            // The opposite case: auto-open keeps its default of on, but there is no address yet.
            // The popover must not be told to close either, as no change is expected from the send
            // below.
            s.importedLessonURL = Outcome::loading{};
            return s;
        },
        own.prepare());
    notLoaded.send(Flow::importSuccessViewDidAppear{});
    EXPECT_TRUE(doubles.safari.opened().empty());
    EXPECT_TRUE(own.safari.opened().empty());
}

TEST_F(ImportFlow, OpenAndCopyActOnlyOnALoadedLesson) {
    auto store = makeStore();
    // The flow is still preparing, so both buttons must leave the state and the clients alone.
    store->send(Flow::openLessonButtonTapped{});
    store->send(Flow::copyLessonURLButtonTapped{});
    EXPECT_TRUE(doubles.safari.opened().empty());
    EXPECT_TRUE(doubles.pasteboard.copied().empty());

    store->send(imported(url(lessonAddress)), loaded);
    // Copying uses up the result just as opening does, which is why the address has to be loaded
    // again before the open button is tried.
    store->send(Flow::copyLessonURLButtonTapped{},
                [](State& s) { s.importedLessonURL = Outcome::preparing{}; });
    EXPECT_EQ(doubles.pasteboard.copied(), std::vector{url(lessonAddress)});
    store->send(imported(url(lessonAddress)), loaded);
    store->send(Flow::openLessonButtonTapped{},
                [](State& s) { s.importedLessonURL = Outcome::preparing{}; });
    EXPECT_EQ(doubles.safari.opened(), std::vector{url(lessonAddress)});
    // Still the one copy from before: opening doesn't touch the pasteboard.
    EXPECT_EQ(doubles.pasteboard.copied().size(), 1u);
}

TEST_F(ImportFlow, ImportAnotherAndTryAgainGoBackToTheForm) {
    auto store = makeStore(loaded);
    // The two buttons have the same effect on the state, one leaving a success and the other a
    // failure. Neither opens or copies the lesson on the way.
    store->send(Flow::importAnotherButtonTapped{},
                [](State& s) { s.importedLessonURL = Outcome::preparing{}; });
    store->send(importFailed(LessonImportError::custom("x")),
                [](State& s) { s.importedLessonURL = failedWith("x"); });
    store->send(Flow::tryAgainButtonTapped{},
                [](State& s) { s.importedLessonURL = Outcome::preparing{}; });
    EXPECT_TRUE(doubles.safari.opened().empty());
    EXPECT_TRUE(doubles.pasteboard.copied().empty());
}

TEST_F(ImportFlow, TheHelpButtonDoesNothingWithoutAFailureOrALink) {
    auto store = makeStore(loaded);
    store->send(Flow::importFailureHelpTapped{});
    // A custom error is a failure without a link, so the second tap on help has nothing to open
    // either. The first tap met a loaded lesson.
    store->send(importFailed(LessonImportError::custom("Nope")),
                [](State& s) { s.importedLessonURL = failedWith("Nope"); });
    store->send(Flow::importFailureHelpTapped{});
    EXPECT_TRUE(doubles.safari.opened().empty());
}

// --- Shared values and helpers

TEST(ImportFlowState, SeesTheFormsLanguageAndAutoOpenChoiceAtOnce) {
    // No test store sets up the dependencies here, so the scope does it. Both states must be built
    // while it is alive, since the temporary registry it provides is what connects them.
    platform::store::DependencyScope scope{[] {
        auto values = platform::store::DependencyValues::current();
        values.setContext(platform::store::DependencyContext::test);
        values.set<platform::store::SharedRegistryKey>(
            platform::store::SharedRegistry::temporary());
        return values;
    }()};
    ImportLessonFeature::State form;
    // Const, and never assigned to: the new values below can reach it only through the registry it
    // shares with the form.
    const State flow;
    // With an empty registry each field shows its default: no language, auto-open on, no
    // dismissal, and an import that hasn't started.
    EXPECT_EQ(flow.language.get(), "");
    EXPECT_TRUE(flow.autoOpenLesson.get());
    EXPECT_FALSE(flow.shouldDismissPopover.get());
    EXPECT_TRUE(flow.importedLessonURL->isPreparing());
    form.language = "sv";
    form.autoOpenLesson = false;
    EXPECT_EQ(flow.language.get(), "sv");
    EXPECT_FALSE(flow.autoOpenLesson.get());
}

TEST(ValueTransforms, AMutationChangesACopyAndAFailureDiscardsIt) {
    const std::vector<int> numbers{1, 2};
    EXPECT_EQ(modified(numbers, [](std::vector<int>& v) { v.push_back(3); }),
              (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(numbers, (std::vector<int>{1, 2}));
    // The mutation empties its copy before it throws. The copy is lost with the exception, and the
    // original keeps its two elements.
    EXPECT_THROW(modified(numbers,
                          [](std::vector<int>& v) {
                              v.clear();
                              throw std::runtime_error("no");
                          }),
                 std::runtime_error);
    EXPECT_EQ(numbers.size(), 2u);
    // Unlike modified, which returns the changed copy, applied returns whatever the function
    // returns, so the type may change, here from a string to a URL. Exceptions pass through both.
    EXPECT_EQ(applied(std::string("https://a.b/"), &URL::parse), url("https://a.b/"));
    EXPECT_THROW(applied(1, [](int) -> int { throw std::runtime_error("no"); }),
                 std::runtime_error);
}

}  // namespace import_flow_feature_test
}  // namespace zavro
