// Encoding a multipart body with a large file should cost about what copying
// the file's bytes once costs: the encoder writes into one buffer sized up
// front, so the file is copied exactly once.
#include <benchmark/benchmark.h>

#include "Extension/Source/Networking/MultiPartForm.hpp"

namespace {

namespace pf = platform::foundation;

constexpr std::size_t fileSize = 64u << 20;  // 64 MiB

const pf::Data& fileData() {
    static const pf::Data data = [] {
        pf::Data bytes(fileSize);
        std::uint32_t state = 2463534242u;  // xorshift: bytes that do not compress into a pattern
        for (auto& byte : bytes) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            byte = static_cast<std::uint8_t>(state);
        }
        return bytes;
    }();
    return data;
}

void plainCopy(benchmark::State& state) {
    const auto& source = fileData();
    for (auto _ : state) {
        pf::Data copy = source;
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
}

void multipartEncode(benchmark::State& state) {
    const zavro::MultiPartForm form(
        {
            {"collection_title", "Quick Imports"},
            {"level", 3},
            {"save", "true"},
            {"status", "private"},
            {"tags", pf::Value::List{"news", "travel"}},
            {"title", "A long recording"},
            {"audio", zavro::MultiPartForm::File{"recording.mp3", "audio/mpeg", fileData()}},
        },
        zavro::MultiPartForm::makeBoundary(), pf::StringEncoding::utf8);
    for (auto _ : state) {
        auto body = form.encode();
        benchmark::DoNotOptimize(body->data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
}

BENCHMARK(plainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(multipartEncode)->Unit(benchmark::kMillisecond);

}  // namespace
