// Finding the player interface key in a watch page should cost about what a
// plain search for the key's name costs: the regular expression only runs
// where the quoted name stands, never over the whole page. The third case
// runs the same expression over the whole page, for comparison.
#include <benchmark/benchmark.h>

#include <string>

#include "Extension/Source/Dependencies/YouTubeCaptions.hpp"
#include "Platform/Foundation/RegularExpression.hpp"

namespace {

constexpr std::size_t pageSize = 2u << 20;  // 2 MiB

// A watch page: markup and script with many quotes and some text beyond
// ASCII, with the key in the configuration near the end, as the site serves it.
const std::string& watchPage() {
    static const std::string page = [] {
        const std::string chunk =
            R"(<div class="style-scope ytd-watch-flexy" id="below"><a href="/watch?v=dQw4w9WgXcQ">)"
            "Caf\xc3\xa9 \xe2\x80\x94 l\xe2\x80\x99\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb5</a></div>\n"
            R"(<script nonce="n0nce">var ytInitialData = {"responseContext":{"serviceTrackingParams":)"
            R"([{"service":"GFEEDBACK","params":[{"key":"logged_in","value":"0"},{"key":"e",)"
            R"("value":"23804281,23946420,23966208"}]}],"mainAppWebResponseContext":)"
            R"({"loggedOut":true,"trackingParam":"kx_fmPxhoPZRt3JPjzB0"}}};</script>)"
            "\n";
        const std::string config =
            R"(<script>ytcfg.set({"CLIENT_CANARY_STATE":"none","DEVICE":"cbr=Chrome",)"
            R"("INNERTUBE_API_KEY": "AIzaSyAO_FJ2SlqU8Q4STEHLGCilw_Y9_11qcW8",)"
            R"("INNERTUBE_CLIENT_NAME":"WEB"});</script>)";
        std::string text;
        text.reserve(pageSize);
        while (text.size() + chunk.size() + config.size() < pageSize * 9 / 10) text += chunk;
        text += config;
        while (text.size() + chunk.size() < pageSize) text += chunk;
        text.append(pageSize - text.size(), ' ');
        return text;
    }();
    return page;
}

void plainSubstringSearch(benchmark::State& state) {
    const auto& page = watchPage();
    for (auto _ : state) {
        auto at = page.find("\"INNERTUBE_API_KEY\"");
        benchmark::DoNotOptimize(at);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pageSize));
}

void apiKeyFromWatchPage(benchmark::State& state) {
    const auto& page = watchPage();
    if (zavro::youTubeAPIKey(page) != "AIzaSyAO_FJ2SlqU8Q4STEHLGCilw_Y9_11qcW8") {
        state.SkipWithError("the key was not found");
        return;
    }
    for (auto _ : state) {
        auto key = zavro::youTubeAPIKey(page);
        benchmark::DoNotOptimize(key);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pageSize));
}

void regularExpressionOverWholePage(benchmark::State& state) {
    const auto& page = watchPage();
    const platform::foundation::RegularExpression pattern(
        R"re("INNERTUBE_API_KEY":\s*"([a-zA-Z0-9_-]+)")re");
    for (auto _ : state) {
        auto match = pattern.firstMatch(page);
        benchmark::DoNotOptimize(match);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pageSize));
}

BENCHMARK(plainSubstringSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(apiKeyFromWatchPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(regularExpressionOverWholePage)->Unit(benchmark::kMicrosecond);

}  // namespace
