// Where the root's work runs in the running extension: every update on the
// main thread, every client call of an effect off it (on the shared task
// executor), so that a client that blocks never freezes the popover.
#include <gtest/gtest.h>

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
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
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Concurrency/TaskExecutor.hpp"
#include "Platform/Store/Store.hpp"
#include "Tests/Extension/Features/App/AppFeatureTestSupport.hpp"

namespace zavro::testing {
namespace {

using namespace std::chrono_literals;
using AF = AppFeature;
using Delegate = ImportLessonFeature::Delegate;
using platform::concurrency::isMainThread;
using platform::store::DependencyContext;
using platform::store::DependencyValues;

// The clients' calls, by name, with whether each came on the main thread.
struct Calls {
    // Guards both containers: clients record from executor threads while the test polls made()
    // from the main thread.
    std::mutex mutex;
    std::vector<std::string> names;
    std::set<std::string> onMain;

    void record(const std::string& name) {
        std::lock_guard lock(mutex);
        names.push_back(name);
        // One call on the main thread marks the name for good; later calls off it do not clear the
        // mark.
        if (isMainThread()) onMain.insert(name);
    }
    bool made(const std::string& name) {
        std::lock_guard lock(mutex);
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

TEST(EffectThreads, ClientsAreCalledOffTheMainThreadAndEveryUpdateRunsOnIt) {
    // Each client below is a coroutine lambda. Its body starts only when the awaitable is awaited,
    // so record() sees the thread that runs the call, not the one that built it. The body reaches
    // `calls` through the closure, which must therefore outlive the call.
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

    // Atomic because an update on a wrong thread, the very case being counted, could overlap with
    // one on the main thread. Both counters are declared before the store, whose reducer refers to
    // them, so they are destroyed after it.
    std::atomic<int> updatesOffMain{0};
    std::atomic<int> updates{0};
    auto registry = platform::store::SharedRegistry::temporary();
    // Set before the state is built below, like a language kept from an earlier launch.
    registry->userDefaults()->setString("appLanguage", "es");
    auto store = platform::store::withDependencies(
        [&](DependencyValues& values) {
            values.setContext(DependencyContext::test);
            // The off-main expectations at the end rest on this executor: it is where the effects'
            // bodies run.
            values.set<platform::store::TaskExecutorKey>(
                platform::concurrency::sharedTaskExecutor());
            values.set<platform::store::SharedRegistryKey>(registry);
            // Comes before the three recording clients, so that their own values are the ones that
            // stay.
            setUnimplementedClients(values);
            values.set<ZavroClientKey>(service);
            values.set<TagsClientKey>(tags);
            values.set<ImportClientKey>(imports);
        },
        [&] {
            AppFeature feature;
            // `feature` is captured by value because it is a local of this factory lambda and is
            // gone once the store is returned.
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
            // One language ("es") and one course ("News") match the clients' answers above. The
            // tags are checked by the call alone, and the zero effect count holds the wait until
            // trailing work has ended.
            return store.state().importRoot.form.languages->size() == 1 &&
                   store.state().importRoot.form.courses->size() == 1 &&
                   store.state().importRoot.flow.importedLessonURL->isLoaded() &&
                   calls->made("fetchTags") && store.runningEffectCount() == 0;
        },
        10s);
    ASSERT_TRUE(settled) << "the effects did not all answer";

    for (const auto* name : {"fetchLanguages", "fetchCourses", "fetchTags", "importLesson"}) {
        // Without this check, a client that was never called would pass the next one with a count
        // of 0.
        EXPECT_TRUE(calls->made(name)) << name;
        // Reads the set without the mutex, which relies on the wait having ended with no effect
        // running.
        EXPECT_EQ(calls->onMain.count(name), 0u) << name << " was called on the main thread";
    }
    // The four sends make four updates by themselves; a fifth shows that an effect's own action
    // went through the reducer too.
    EXPECT_GT(updates.load(), 4);
    EXPECT_EQ(updatesOffMain.load(), 0);
}

}  // namespace
}  // namespace zavro::testing
