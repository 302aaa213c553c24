// A text found by its path ("levels.level") should cost about what one find of
// its key in a hash map of all the catalog's keys costs, wherever the entry
// stands: each name of the path is one find in its class's name index, and the
// strings table is read without a lock and without a copy of the key.
//
// Each path lookup stands beside the plain find of the same entry's key in a
// std::unordered_map of every key (and, for the cost of the answer itself, the
// find with a copy of the text it finds).
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "Extension/Source/Localization/ZVL.hpp"

namespace {

struct Target {
    std::string path;  // "<root property>.<entry name>"
    std::string key;
};

// The first entry of the first root property, the last entry of the last one,
// and the last entry of the largest area.
Target target(const std::string& which) {
    const zavro::CatalogClass* first = nullptr;
    const zavro::CatalogClass* last = nullptr;
    const zavro::CatalogClass* largest = nullptr;
    for (const auto* cls : zavro::catalogClasses()) {
        if (cls->rootProperty().empty()) continue;
        if (first == nullptr) first = cls;
        last = cls;
        if (largest == nullptr || cls->entries().size() > largest->entries().size()) largest = cls;
    }
    const auto& cls = which == "first" ? *first : which == "last" ? *last : *largest;
    const auto& info = which == "first" ? cls.entries().front() : cls.entries().back();
    return {std::string(cls.rootProperty()) + "." + std::string(info.name), std::string(info.text->key)};
}

const std::unordered_map<std::string, std::string>& allKeys() {
    static const auto map = [] {
        std::unordered_map<std::string, std::string> keys;
        for (const auto* cls : zavro::catalogClasses()) {
            for (const auto& info : cls->entries()) {
                keys.emplace(std::string(info.text->key), std::string(info.text->englishDefault));
            }
        }
        return keys;
    }();
    return map;
}

void plainHashFind(benchmark::State& state, const std::string& which) {
    const auto& keys = allKeys();
    const auto key = target(which).key;
    for (auto _ : state) {
        auto it = keys.find(key);
        benchmark::DoNotOptimize(it);
    }
    state.SetLabel(key + " among " + std::to_string(keys.size()) + " keys");
}

void plainHashFindAndCopy(benchmark::State& state, const std::string& which) {
    const auto& keys = allKeys();
    const auto key = target(which).key;
    for (auto _ : state) {
        std::string text = keys.find(key)->second;
        benchmark::DoNotOptimize(text);
    }
    state.SetLabel(key);
}

void pathLookup(benchmark::State& state, const std::string& which) {
    const auto path = target(which).path;
    if (!zavro::ZVL::localizedString(path)) state.SkipWithError("the path answers no text");
    for (auto _ : state) {
        auto text = zavro::ZVL::localizedString(path);
        benchmark::DoNotOptimize(text);
    }
    state.SetLabel(path);
}

}  // namespace

BENCHMARK_CAPTURE(plainHashFind, first, std::string("first"));
BENCHMARK_CAPTURE(plainHashFindAndCopy, first, std::string("first"));
BENCHMARK_CAPTURE(pathLookup, first, std::string("first"));
BENCHMARK_CAPTURE(plainHashFind, last, std::string("last"));
BENCHMARK_CAPTURE(plainHashFindAndCopy, last, std::string("last"));
BENCHMARK_CAPTURE(pathLookup, last, std::string("last"));
BENCHMARK_CAPTURE(plainHashFind, lastOfLargestArea, std::string("largest"));
BENCHMARK_CAPTURE(plainHashFindAndCopy, lastOfLargestArea, std::string("largest"));
BENCHMARK_CAPTURE(pathLookup, lastOfLargestArea, std::string("largest"));
