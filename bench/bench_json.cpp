// JSON text to Value against simdjson's bare parse of the same text, on
// generated server replies of 10 KB to 1 MB. The "ratio" counter of
// BM_JsonToValue is its time over the bare parse's time.
#include "bench/SimdjsonBaseline.h"
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <string>

#include "platform/foundation/Json.h"

namespace {

// A reply shaped like the server's: a status block and a list of records.
std::string makeReply(size_t targetBytes) {
    std::string out = R"({"status":"ok","server_time":1700000000,"user":{"id":"u-12345","level":37,"coins":"15000"},"items":[)";
    for (int i = 0; out.size() < targetBytes; ++i) {
        if (i) out += ',';
        out += R"({"id":)" + std::to_string(100000 + i) + R"(,"name":"Item number )" + std::to_string(i) +
               R"(","price":)" + std::to_string(i % 97) + ".25" + R"(,"owned":)" + (i % 3 ? "true" : "false") +
               R"(,"tags":["rare","event","caf\u00e9"],"stats":{"attack":)" + std::to_string(i % 50) +
               R"(,"defense":)" + std::to_string(i % 40) + R"(,"bonus":null}})";
    }
    out += "]}";
    return out;
}

void BM_SimdjsonBareParse(benchmark::State& state) {
    const std::string text = makeReply(static_cast<size_t>(state.range(0)));
    const simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        auto doc = parser.parse(padded);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_JsonToValue(benchmark::State& state) {
    const std::string text = makeReply(static_cast<size_t>(state.range(0)));
    const double bare = simdjsonParseSeconds(text, 20);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Value v = parseJson(text);
        benchmark::DoNotOptimize(v);
    }
    const double ours =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / static_cast<double>(state.iterations());
    state.counters["ratio"] = bare > 0 ? ours / bare : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ValueToJson(benchmark::State& state) {
    const Value v = parseJson(makeReply(static_cast<size_t>(state.range(0))));
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = toJson(v);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

}  // namespace

BENCHMARK(BM_SimdjsonBareParse)->RangeMultiplier(10)->Range(10 << 10, 1 << 20);
BENCHMARK(BM_JsonToValue)->RangeMultiplier(10)->Range(10 << 10, 1 << 20);
BENCHMARK(BM_ValueToJson)->RangeMultiplier(10)->Range(10 << 10, 1 << 20);
BENCHMARK_MAIN();
