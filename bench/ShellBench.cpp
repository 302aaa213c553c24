// One page message through the principal class to the root store and back
// out as a state change that an observation sees (no view renders), beside
// the root feature's update function called directly with the same action.
// The handler's path adds the log line "Received info: ...", the parse, the
// hand-over to the main thread and the observation's run. Run with stderr
// sent elsewhere (2>/dev/null): every message writes its log line.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Extension/Source/Extension/RootStore.hpp"
#include "Extension/Source/Extension/SafariExtensionHandler.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/SafariServices/SimulatedSafari.hpp"
#include "Platform/Store/Dependencies.hpp"
#include "Platform/Store/Observation.hpp"

namespace {

using namespace zavro;
namespace safari = platform::safari;

// Keychain, user defaults and the log of the benchmark's own: the test
// dependency context, and a temporary folder for the log file.
void useOwnStorage() {
    static const bool done = [] {
        platform::store::DependencyValues::setProcessContext(platform::store::DependencyContext::test);
        std::string pattern = (std::filesystem::temp_directory_path() / "zavro-bench-XXXXXX").string();
        if (const char* dir = ::mkdtemp(pattern.data())) ::setenv("TMPDIR", dir, 1);
        return true;
    }();
    (void)done;
}

// Two selections in turn, so that every message changes the state, also
// across the runs of one benchmark (the root store outlives them).
const std::string& nextSelectionText() {
    static const std::string texts[2] = {"Hola, ¿qué tal?", "Buenos días"};
    static std::size_t next = 0;
    return texts[next++ % 2];
}

void updateFunctionDirectly(benchmark::State& state) {
    useOwnStorage();
    const AppFeature feature;
    AppFeature::State appState;
    for (auto _ : state) {
        auto effect = feature.reduce(
            appState, AppFeature::importRoot{ImportRootFeature::safariMessageReceived{
                          SafariExtensionMessage::selection{nextSelectionText()}}});
        benchmark::DoNotOptimize(effect);
    }
}

struct Observer {
    std::size_t runs = 0;
};

void messageThroughTheHandler(benchmark::State& state) {
    useOwnStorage();
    safari::SimulatedSafari simulated;
    const safari::Page page = simulated.showPage(safari::PageProperties{});
    SafariExtensionHandler handler;
    const auto observer = std::make_shared<Observer>();
    platform::store::observe(observer, [](Observer& o) {
        benchmark::DoNotOptimize(rootStore().state().importRoot.form.textContent.get());
        ++o.runs;
    });
    std::size_t messages = 0;
    for (auto _ : state) {
        handler.messageReceived("got_selection", page,
                                safari::UserInfo{{"selection", nextSelectionText()}});
        platform::concurrency::drainMain();
        ++messages;
    }
    if (observer->runs != messages + 1) state.SkipWithError("the observation missed a change");
}

// The part of the handler's path that is the log line alone.
void receivedInfoLogLine(benchmark::State& state) {
    useOwnStorage();
    for (auto _ : state) {
        platform::foundation::writeLog(
            "Received info: {}",
            describeReceivedInfo(safari::UserInfo{{"selection", nextSelectionText()}}));
    }
}

BENCHMARK(updateFunctionDirectly);
BENCHMARK(messageThroughTheHandler);
BENCHMARK(receivedInfoLogLine);

}  // namespace
