// JSON text to Value and back against the libraries a client developer
// would pick instead, on generated server replies of 10 KB to 1 MB:
// simdjson's bare parse, RapidJSON's DOM and nlohmann-json. BM_JsonToValue
// reports its time over each peer's parse of the same text (ratio_to_*),
// BM_ValueToJson its time over RapidJSON's Writer of the same document.
// Each peer is timed inside the same benchmark: simdjson's and RapidJSON's
// parses alternately with ours in every iteration (their time counts in the
// benchmark's own), nlohmann-json's before ours.
#include "bench/SimdjsonBaseline.h"
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <algorithm>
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

// Mean thread CPU seconds of one call of f, repeated for at least a
// twentieth of a second (CPU time, so a loaded machine skews both sides alike).
template <class F>
double meanSeconds(F&& f) {
    const double start = threadCpuSeconds();
    int rounds = 0;
    double elapsed = 0;
    do {
        f();
        ++rounds;
        elapsed = threadCpuSeconds() - start;
    } while (elapsed < 0.05 || rounds < 3);
    return elapsed / rounds;
}

double nlohmannParseSeconds(const std::string& text) {
    return meanSeconds([&] {
        nlohmann::json doc = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(doc);
    });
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

void BM_RapidJsonDomParse(benchmark::State& state) {
    const std::string text = makeReply(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(text.data(), text.size());
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_NlohmannParse(benchmark::State& state) {
    const std::string text = makeReply(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        nlohmann::json doc = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Thread CPU seconds of `rounds` calls of f.
template <class F>
double secondsOf(int rounds, F&& f) {
    const double start = threadCpuSeconds();
    for (int i = 0; i < rounds; ++i) f();
    return threadCpuSeconds() - start;
}

void BM_JsonToValue(benchmark::State& state) {
    const std::string text = makeReply(static_cast<size_t>(state.range(0)));
    const double nlohmann = nlohmannParseSeconds(text);
    const simdjson::padded_string padded(text);
    simdjson::dom::parser simdParser;
    // Each side parses about 256 KB per turn, so reading the clock costs little.
    const int rounds = std::max(1, static_cast<int>((256u << 10) / text.size()));
    double ours = 0, rapid = 0, simd = 0;
    for (auto _ : state) {
        simd += secondsOf(rounds, [&] {
            auto doc = simdParser.parse(padded);
            benchmark::DoNotOptimize(doc);
        });
        rapid += secondsOf(rounds, [&] {
            rapidjson::Document doc;
            doc.Parse(text.data(), text.size());
            benchmark::DoNotOptimize(doc);
        });
        ours += secondsOf(rounds, [&] {
            Value v = parseJson(text);
            benchmark::DoNotOptimize(v);
        });
    }
    const double calls = static_cast<double>(state.iterations()) * rounds;
    state.counters["ratio"] = ours / simd;
    state.counters["ratio_to_rapidjson"] = ours / rapid;
    state.counters["ratio_to_nlohmann"] = ours / calls / nlohmann;
    state.SetBytesProcessed(static_cast<int64_t>(calls * static_cast<double>(text.size())));
}

void BM_ValueToJson(benchmark::State& state) {
    const std::string reply = makeReply(static_cast<size_t>(state.range(0)));
    const Value v = parseJson(reply);
    rapidjson::Document doc;
    doc.Parse(reply.data(), reply.size());
    const double rapid = meanSeconds([&] {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        doc.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    });
    size_t bytes = 0;
    const double start = threadCpuSeconds();
    for (auto _ : state) {
        std::string text = toJson(v);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    const double ours = (threadCpuSeconds() - start) / static_cast<double>(state.iterations());
    state.counters["ratio_to_rapidjson"] = ours / rapid;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

}  // namespace

BENCHMARK(BM_SimdjsonBareParse)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20);
BENCHMARK(BM_RapidJsonDomParse)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20);
BENCHMARK(BM_NlohmannParse)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20);
BENCHMARK(BM_JsonToValue)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20);
BENCHMARK(BM_ValueToJson)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20);
BENCHMARK_MAIN();
