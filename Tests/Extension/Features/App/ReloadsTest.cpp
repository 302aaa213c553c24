// Each appearance of the form reloads the language and course lists and
// cancels the reload before it. With the real clients against a slow
// service on loopback: a cancelled reload's requests stop at once (or never
// start), so they neither delay the user's import nor go on after the
// popover has closed.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "Extension/Source/Dependencies/ImportClient.hpp"
#include "Extension/Source/Dependencies/ZavroClient.hpp"
#include "Extension/Source/Features/App/AppFeature.hpp"
#include "Platform/Concurrency/BackgroundPool.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Store/Store.hpp"
#include "Tests/Extension/Features/App/AppFeatureTestSupport.hpp"
#include "Tests/Support/LoopbackServer.hpp"
#include "Tests/Support/ScopedSessionSource.hpp"

namespace zavro::testing {
namespace {

using namespace std::chrono_literals;
using AF = AppFeature;
using Delegate = ImportLessonFeature::Delegate;
using platform::concurrency::blockingWorkInFlight;
using platform::concurrency::runMainUntil;
using platform::store::DependencyValues;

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
    SlowService slow(8s);
    for (std::size_t opening = 1; opening <= 10; ++opening) {
        slow.appear();
        // This opening's two requests are under way before the next one.
        ASSERT_TRUE(runMainUntil([&] { return slow.listRequests() == 2 * opening; }, 10s))
            << "opening " << opening << ": " << slow.listRequests() << " list requests";
    }

    const auto started = std::chrono::steady_clock::now();
    slow.store->send(formDelegate(Delegate::importRequested{aLesson()}));
    ASSERT_TRUE(runMainUntil(
        [&] { return slow.store->state().importRoot.flow.importedLessonURL->isLoaded(); }, 20s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s)
        << "the import waited for the cancelled reloads";
}

TEST(Reloads, OpeningsBeforeTheirReloadsStartedSendNothing) {
    SlowService slow(1s);
    for (int opening = 0; opening < 5; ++opening) slow.appear();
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

}  // namespace
}  // namespace zavro::testing
