// How the root feature's effects run: where, when their sends arrive, and what
// a cancellation stops. (One file: each feature test file is compiled alone.)
#include <gtest/gtest.h>

#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Extension/Source/Dependencies/ImportClient.hpp"
#include "Extension/Source/Dependencies/TagsClient.hpp"
#include "Extension/Source/Dependencies/ZavroClient.hpp"
#include "Extension/Source/Features/App/AppFeature.hpp"
#include "Extension/Source/Features/Import/ImportFlowFeature.hpp"
#include "Platform/Concurrency/BackgroundPool.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Concurrency/TaskExecutor.hpp"
#include "Platform/Concurrency/TestClock.hpp"
#include "Platform/Store/Store.hpp"
#include "Tests/Extension/Features/App/AppFeatureTestSupport.hpp"
#include "Tests/Extension/Features/Import/ImportTestSupport.hpp"
#include "Tests/Support/LoopbackServer.hpp"
#include "Tests/Support/ScopedSessionSource.hpp"

namespace zavro::testing {
// A named namespace of its own: the file compiles in a batch with the other
// tests of its folder, whose helpers and aliases may have the same names.
namespace effects_test {

using namespace std::chrono_literals;
using AF = AppFeature;
using Delegate = ImportLessonFeature::Delegate;
using LS = AppFeature::LoadingState;
using platform::concurrency::TestClock;
using platform::concurrency::blockingWorkInFlight;
using platform::concurrency::drainMain;
using platform::concurrency::isMainThread;
using platform::concurrency::mainContext;
using platform::concurrency::runMainUntil;
using platform::store::DependencyContext;
using platform::store::DependencyValues;
using platform::store::SharedRegistry;
using platform::store::Store;
using platform::store::withDependencies;

// What an effect sends is delivered on the main thread, later than the effect
// sent it. These tests step the main loop one handler at a time to stop in
// that gap, with the send already queued, and handle a cancelling action
// there: the queued send must be dropped.

// Runs one handler of the main loop.
void step() {
    if (mainContext().stopped()) mainContext().restart();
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
    std::vector<Action> handled;
    std::optional<Store<State, Action>> store;

    void start(const std::function<void(DependencyValues&)>& prepare,
               const std::function<State()>& makeState = [] { return State(); }) {
        withDependencies(
            [&](DependencyValues& values) {
                values.setContext(DependencyContext::test);
                values.set<platform::store::ContinuousClockKey>(clock.clock());
                values.set<platform::store::SharedRegistryKey>(registry);
                setUnimplementedClients(values);
                prepare(values);
            },
            [&] {
                Feature feature;
                store.emplace(makeState(), [this, feature](State& state, const Action& action) {
                    handled.push_back(action);
                    return feature.reduce(state, action);
                });
            });
    }

    template <class Case>
    std::size_t timesHandled() const {
        return static_cast<std::size_t>(
            std::count_if(handled.begin(), handled.end(),
                          [](const Action& action) { return platform::store::is<Case>(action); }));
    }

    ~HandStepped() {
        if (store) {
            store->cancelAllEffects();
            drainMain();
        }
    }
};

struct Root : HandStepped<AF> {
    std::shared_ptr<ServiceStandIn> service = std::make_shared<ServiceStandIn>();

    Root() {
        start([this](DependencyValues& values) {
            values.set<ZavroClientKey>(ServiceStandIn::client(service));
        });
        service->setClock(clock.clock());
    }

    const AF::State& state() const { return store->state(); }
};

TEST(QueuedSends, ALanguagesAnswerQueuedWhenLogOutIsHandledNeverReachesTheForm) {
    Root root;
    root.store->send(AF::_fetchLanguages{});
    while (root.service->languageCalls.empty()) step();
    // The answer is sent and waits in the main queue.
    ASSERT_EQ(root.timesHandled<AF::_languagesLoaded>(), 0u);

    root.store->send(sessionAction(SessionFeature::logOut{}));
    drainMain();

    EXPECT_EQ(root.timesHandled<AF::_languagesLoaded>(), 0u);
    EXPECT_TRUE(root.state().importRoot.form.languages->empty());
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
    step();
    ASSERT_EQ(root.timesHandled<AF::_fetchLanguages>(), 1u);

    root.store->send(sessionAction(SessionFeature::logOut{}));
    drainMain();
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

    root.service->latency = 1s;
    root.store->send(formDelegate(Delegate::courseQueryChanged{"Nov"}));
    drainMain();
    // The pause in typing is over: the search is sent and waits in the queue.
    root.clock.wakeDue(AF::courseSearchDebounce);
    step();
    ASSERT_EQ(root.timesHandled<AF::_fetchCourses>(), 1u);

    root.store->send(formDelegate(Delegate::languageChanged{"de"}));
    drainMain();
    root.clock.advance(1s);

    ASSERT_EQ(root.service->courseCalls.size(), 2u);
    EXPECT_EQ(root.service->courseCalls.back().language, "de");
    EXPECT_EQ(root.service->courseCalls.back().query, std::nullopt);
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

    flow.store->cancelAllEffects();
    drainMain();

    EXPECT_EQ(flow.timesHandled<ImportFlowFeature::_lessonImported>(), 0u);
    EXPECT_TRUE(flow.store->state().importedLessonURL->isLoading());
    EXPECT_EQ(flow.store->runningEffectCount(), 0u);
}

// Where the root's work runs in the running extension: every update on the
// main thread, every client call of an effect off it (on the shared task
// executor), so that a client that blocks never freezes the popover.

// The clients' calls, by name, with whether each came on the main thread.
struct Calls {
    std::mutex mutex;
    std::vector<std::string> names;
    std::set<std::string> onMain;

    void record(const std::string& name) {
        std::lock_guard lock(mutex);
        names.push_back(name);
        if (isMainThread()) onMain.insert(name);
    }
    bool made(const std::string& name) {
        std::lock_guard lock(mutex);
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

TEST(EffectThreads, ClientsAreCalledOffTheMainThreadAndEveryUpdateRunsOnIt) {
    auto calls = std::make_shared<Calls>();
    ZavroClient service;
    service.fetchLanguages = [calls](ZavroClient::Token) -> asio::awaitable<std::vector<std::string>> {
        calls->record("fetchLanguages");
        co_return std::vector<std::string>{"es"};
    };
    service.fetchCourses = [calls](std::string, std::optional<std::string>, ZavroClient::Token)
        -> asio::awaitable<std::vector<LessonImport::Course>> {
        calls->record("fetchCourses");
        co_return std::vector<LessonImport::Course>{{7, "News"}};
    };
    TagsClient tags;
    tags.fetchTags = [calls](std::string) -> asio::awaitable<std::optional<std::vector<std::string>>> {
        calls->record("fetchTags");
        co_return std::vector<std::string>{"news"};
    };
    ImportClient imports;
    imports.importLesson = [calls](LessonImport, ImportAction,
                                   std::optional<std::int64_t>) -> asio::awaitable<ImportedLesson> {
        calls->record("importLesson");
        co_return ImportedLesson{7, "https://www.zavro.com/lesson/es/7/", ""};
    };

    std::atomic<int> updatesOffMain{0};
    std::atomic<int> updates{0};
    auto registry = platform::store::SharedRegistry::temporary();
    registry->userDefaults()->setString("appLanguage", "es");
    auto store = platform::store::withDependencies(
        [&](DependencyValues& values) {
            values.setContext(DependencyContext::test);
            values.set<platform::store::TaskExecutorKey>(
                platform::concurrency::sharedTaskExecutor());
            values.set<platform::store::SharedRegistryKey>(registry);
            setUnimplementedClients(values);
            values.set<ZavroClientKey>(service);
            values.set<TagsClientKey>(tags);
            values.set<ImportClientKey>(imports);
        },
        [&] {
            AppFeature feature;
            return platform::store::Store<AF::State, AF::Action>(
                AF::State(), [&, feature](AF::State& state, const AF::Action& action) {
                    ++updates;
                    if (!isMainThread()) ++updatesOffMain;
                    return feature.reduce(state, action);
                });
        });

    store.send(AF::_fetchLanguages{});
    store.send(AF::_fetchCourses{std::nullopt});
    store.send(AF::importRoot{ImportRootFeature::form{ImportLessonFeature::tagsQueryChanged{"n"}}});
    store.send(formDelegate(Delegate::importRequested{LessonImport(
        ImportSource::url, "", "https://elpais.com/a", "", "es", std::nullopt, "Un artículo",
        Level::beginner2, LessonImport::Course{std::nullopt, "Quick Imports"})}));

    const bool settled = platform::concurrency::runMainUntil(
        [&] {
            return store.state().importRoot.form.languages->size() == 1 &&
                   store.state().importRoot.form.courses->size() == 1 &&
                   store.state().importRoot.flow.importedLessonURL->isLoaded() &&
                   calls->made("fetchTags") && store.runningEffectCount() == 0;
        },
        10s);
    ASSERT_TRUE(settled) << "the effects did not all answer";

    for (const auto* name : {"fetchLanguages", "fetchCourses", "fetchTags", "importLesson"}) {
        EXPECT_TRUE(calls->made(name)) << name;
        EXPECT_EQ(calls->onMain.count(name), 0u) << name << " was called on the main thread";
    }
    EXPECT_GT(updates.load(), 4);
    EXPECT_EQ(updatesOffMain.load(), 0);
}

// Each appearance of the form reloads the language and course lists and
// cancels the reload before it. With the real clients against a slow
// service on loopback: a cancelled reload's requests stop at once (or never
// start), so they neither delay the user's import nor go on after the
// popover has closed.

constexpr auto languagesPath = "/api/v2/contexts/";
constexpr auto coursesPath = "/api/v3/es/collections/my/";
constexpr auto importPath = "/api/v3/es/lessons/import/";
constexpr auto reloadToken = "reload-test-token";

// The service with slow lists and a quick import, and the root feature in a
// store as the running extension has it: the live clients, the shared task
// executor, the continuous clock.
struct SlowService {
    LoopbackServer service{{"www.zavro.com"}};
    ScopedLoopbackHosts hosts{service};
    ScopedSessionSource session{ScopedSessionSource::signedIn(reloadToken)};
    std::shared_ptr<platform::store::SharedRegistry> registry =
        platform::store::SharedRegistry::temporary();
    std::optional<platform::store::Store<AF::State, AF::Action>> store;

    explicit SlowService(std::chrono::milliseconds listDelay) {
        // The answer's first byte comes after the delay.
        service.on(languagesPath,
                   Reply::trickle({R"({"results": [{"language": {"code": "es"}}]})"}, listDelay)
                       .header("Content-Type", "application/json"));
        service.on(coursesPath, Reply::trickle({R"({"results": [{"id": 7, "title": "A"}]})"},
                                               listDelay)
                                    .header("Content-Type", "application/json"));
        service.setParsesMultipartForms(true);
        service.on(importPath, Reply::json(R"({"contentId": 42, "url": "u",
            "lessonURL": "https://www.zavro.com/es/lesson/42/"})",
                                           201));
        registry->userDefaults()->setString("appLanguage", "es");
        store.emplace(platform::store::withDependencies(
            [&](DependencyValues& values) {
                values.set<platform::store::SharedRegistryKey>(registry);
            },
            [] {
                AF::State state;
                state.session.session = signedIn(reloadToken);
                return platform::store::Store<AF::State, AF::Action>(std::move(state),
                                                                     AppFeature());
            }));
    }

    ~SlowService() {
        store->cancelAllEffects();
        runMainUntil([&] { return store->runningEffectCount() == 0; }, 10s);
    }

    std::size_t listRequests() const {
        std::size_t count = 0;
        for (const auto& request : service.requests())
            if (request.path() == languagesPath || request.path() == coursesPath) ++count;
        return count;
    }

    void appear() { store->send(formDelegate(Delegate::viewWillAppear{})); }
};

LessonImport aLesson() {
    return LessonImport(ImportSource::text, "Hola mundo", "", "", "es", std::nullopt, "",
                        std::nullopt, {std::nullopt, LessonImport::quickImportsCourseTitle});
}

TEST(Reloads, TenOpeningsDuringSlowListsDoNotHoldUpTheImport) {
    // Far slower than an import takes, also on a loaded machine.
    SlowService slow(60s);
    for (std::size_t opening = 1; opening <= 10; ++opening) {
        slow.appear();
        // This opening's two requests are under way before the next one.
        ASSERT_TRUE(runMainUntil([&] { return slow.listRequests() == 2 * opening; }, 10s))
            << "opening " << opening << ": " << slow.listRequests() << " list requests";
    }

    // Held up by the cancelled reloads, it would wait for their answers.
    slow.store->send(formDelegate(Delegate::importRequested{aLesson()}));
    ASSERT_TRUE(runMainUntil(
        [&] { return slow.store->state().importRoot.flow.importedLessonURL->isLoaded(); }, 20s))
        << "the import waited for the cancelled reloads";
}

TEST(Reloads, OpeningsCancelledBeforeTheirRequestsWentOutSendNothing) {
    SlowService slow(1s);
    // The service takes the connections but reads no request from them, so
    // that none of the openings' requests can go out before the next opening
    // cancels it, however quickly the reloads start.
    slow.service.holdConnections();
    for (int opening = 0; opening < 5; ++opening) slow.appear();
    // The first four openings' reloads end while their connections (if they
    // made one) are held; the last opening's two wait for the service.
    ASSERT_TRUE(runMainUntil([&] { return slow.store->runningEffectCount() == 2; }, 15s))
        << slow.store->runningEffectCount() << " effects still running";
    slow.service.releaseConnections();
    ASSERT_TRUE(runMainUntil(
        [&] {
            return slow.store->state().importRoot.form.courses->size() == 1 &&
                   slow.store->runningEffectCount() == 0;
        },
        15s));
    // Only the last opening's reload reached the service.
    EXPECT_EQ(slow.listRequests(), 2u);
}

TEST(Reloads, AThousandQuickOpeningsLeaveNothingRunningSoonAfter) {
    SlowService slow(1s);
    for (int opening = 0; opening < 1000; ++opening) {
        slow.appear();
        platform::concurrency::drainMain();
    }
    // The last reload answers within its second; everything before it was
    // cancelled and has stopped.
    ASSERT_TRUE(runMainUntil(
        [&] { return slow.store->runningEffectCount() == 0 && blockingWorkInFlight() == 0; },
        15s))
        << slow.store->runningEffectCount() << " effects still running, "
        << blockingWorkInFlight() << " requests under way";
    EXPECT_EQ(slow.store->state().importRoot.form.courses->size(), 1u);
}

// A log-out during an import, with the live clients against the service and
// the video site on loopback: the import stops with the signed-out user's
// other work. It asks nothing more of either host, and its outcome never
// reaches the popover of the user who signs in next.

constexpr auto playerPath = "/youtubei/v1/player";
constexpr auto captionsPath = "/api/timedtext";
constexpr auto firstUser = "first-user-token";
constexpr auto nextUser = "next-user-token";
constexpr auto playerAnswer = R"({"videoDetails": {"title": "Un video"}, "captions":
    {"playerCaptionsTracklistRenderer": {"captionTracks":
    [{"languageCode": "es", "baseUrl": "/api/timedtext?v=abc&lang=es"}]}}})";
constexpr auto importAnswer =
    R"({"contentId": 42, "url": "u", "lessonURL": "https://www.zavro.com/es/lesson/42/"})";

LessonImport aVideo() {
    return LessonImport(ImportSource::text, "Hola mundo", "https://www.youtube.com/watch?v=abc",
                        "", "es", std::nullopt, "", std::nullopt,
                        {std::nullopt, LessonImport::quickImportsCourseTitle});
}

// The root feature signed in as the first user, its requests signed with the
// session of its own state, as the running extension's are.
struct ImportAtLogOut {
    LoopbackServer service{{"www.zavro.com"}};
    LoopbackServer youTube{{"www.youtube.com"}};
    ScopedLoopbackHosts hosts{service, youTube};
    std::shared_ptr<SharedRegistry> registry = SharedRegistry::temporary();
    std::optional<Store<AF::State, AF::Action>> store;
    ScopedSessionSource session{[this] { return store->state().session.session.get(); }};

    // The task bodies run on `bodies` (the shared task executor unless
    // given); the import goes through `imports`.
    explicit ImportAtLogOut(std::optional<platform::concurrency::TaskExecutor> bodies = {},
                            ImportClient imports = ImportClient::liveValue()) {
        service.setParsesMultipartForms(true);
        registry->userDefaults()->setString("appLanguage", "es");
        store.emplace(withDependencies(
            [&](DependencyValues& values) {
                values.set<platform::store::SharedRegistryKey>(registry);
                if (bodies) values.set<platform::store::TaskExecutorKey>(*bodies);
                values.set<ImportClientKey>(imports);
            },
            [] {
                AF::State state;
                state.session.session = signedIn(firstUser);
                return Store<AF::State, AF::Action>(std::move(state), AppFeature());
            }));
    }

    ~ImportAtLogOut() {
        store->cancelAllEffects();
        runMainUntil([&] { return store->runningEffectCount() == 0; }, 10s);
    }

    void importLesson(LessonImport lesson) {
        store->send(formDelegate(Delegate::importRequested{std::move(lesson)}));
    }

    void logOutAndLetTheNextUserSignIn() {
        store->send(sessionAction(SessionFeature::logOut{}));
        store->send(sessionAction(SessionFeature::loggedIn{nextUser}));
    }

    std::size_t requestCount() const {
        return service.requests().size() + youTube.requests().size();
    }

    const Loadable<platform::foundation::URL>& outcome() const {
        return store->state().importRoot.flow.importedLessonURL.get();
    }
};

TEST(LogOutDuringAnImport, TheImportStopsAndTheNextUserSeesTheForm) {
    const struct {
        const char* name;
        bool video;
    } cases[] = {
        {"the video's captions under way", true},
        {"the import's answer under way", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportAtLogOut at;
        // Each host answers a minute after it is asked; the log-out comes
        // before, however busy the machine.
        at.youTube.on(playerPath, Reply::trickle({playerAnswer}, 60s));
        at.youTube.on(captionsPath, Reply::text("<tt>hola</tt>"));
        at.service.on(importPath, Reply::trickle({importAnswer}, 60s));
        at.importLesson(c.video ? aVideo() : aLesson());
        const LoopbackServer& asked = c.video ? at.youTube : at.service;
        ASSERT_TRUE(runMainUntil([&] { return asked.requests().size() == 1; }, 10s));
        const std::size_t before = at.requestCount();

        at.logOutAndLetTheNextUserSignIn();
        ASSERT_TRUE(runMainUntil([&] { return at.store->runningEffectCount() == 0; }, 10s))
            << "the import still runs";
        EXPECT_EQ(at.requestCount(), before) << "the import asked on after the log-out";
        EXPECT_TRUE(at.outcome().isPreparing());
    }
}

// Marks when the live import has its answer, just before the effect sends it.
ImportClient watchedImports(std::shared_ptr<std::atomic<bool>> answered) {
    struct Watched {
        static asio::awaitable<ImportedLesson> importLesson(
            ImportClient live, std::shared_ptr<std::atomic<bool>> answered, LessonImport lesson,
            ImportAction origin, std::optional<std::int64_t> number) {
            ImportedLesson imported = co_await live.importLesson(lesson, origin, number);
            answered->store(true);
            co_return imported;
        }
    };
    return ImportClient{.importLesson = [live = ImportClient::liveValue(), answered](
                                            LessonImport lesson, ImportAction origin,
                                            std::optional<std::int64_t> number) {
        return Watched::importLesson(live, answered, std::move(lesson), origin, number);
    }};
}

TEST(LogOutDuringAnImport, AnAnswerQueuedWhenTheLogOutIsHandledNeverReachesTheNextUser) {
    // The bodies run on the main loop, one handler at a time, so that the
    // test stops right after the handler in which the answer came and the
    // effect sent it; the requests still go over loopback on other threads.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    ImportAtLogOut at(platform::concurrency::mainTaskExecutor(), watchedImports(answered));
    at.service.on(importPath, Reply::json(importAnswer, 201));
    at.importLesson(aLesson());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    const auto waiting = asio::make_work_guard(mainContext());
    while (!answered->load() && std::chrono::steady_clock::now() < deadline) {
        if (mainContext().stopped()) mainContext().restart();
        mainContext().run_one_for(10ms);
    }
    ASSERT_TRUE(answered->load());
    ASSERT_TRUE(at.outcome().isLoading()) << "the answer was applied before the log-out";

    at.logOutAndLetTheNextUserSignIn();
    drainMain();

    EXPECT_TRUE(at.outcome().isPreparing());
    EXPECT_EQ(at.service.requests().size(), 1u);
    EXPECT_EQ(at.store->runningEffectCount(), 0u);
}

// The languages request runs once at a time: during an outage, each
// appearance of the form starts the request again, and the retry chain of the
// one before stops, so the service is asked once every 5 s however often the
// popover opens.

void loading(AF::State& state) {
    state.languagesLoadState = LS::loading;
}
void idle(AF::State& state) {
    state.languagesLoadState = LS::idle;
}

TEST(LanguagesRetry, AnAppearanceDuringAnOutageReplacesTheRetryInsteadOfAddingOne) {
    AppFixture fixture;
    fixture.service->languagesFail = true;
    fixture.store.send(AF::_fetchLanguages{}, loading);
    fixture.store.receive(AF::_languagesFetchFailed{}, idle);
    fixture.store.advance(2s);

    // The popover opens again while the first request waits to retry.
    fixture.store.send(formDelegate(ImportLessonFeature::Delegate::viewWillAppear{}));
    fixture.store.receive(AF::_fetchLanguages{}, loading);
    fixture.store.receive(AF::_fetchCourses{std::nullopt});
    fixture.store.receive(AF::_languagesFetchFailed{}, idle);

    // A minute of the outage: one request every 5 s, not two.
    for (int retry = 0; retry < 12; ++retry) {
        fixture.store.advance(AF::retryDelay);
        fixture.store.receive(AF::_fetchLanguages{}, loading);
        fixture.store.receive(AF::_languagesFetchFailed{}, idle);
    }
    EXPECT_EQ(fixture.service->languageCalls.size(), 14u);

    fixture.store.store().cancelAllEffects();
}

}  // namespace effects_test
}  // namespace zavro::testing
