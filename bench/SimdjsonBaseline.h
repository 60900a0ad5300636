#pragma once
// The baseline our JSON benchmarks report their ratio against: simdjson's
// own DOM parse of the same text, averaged over a few rounds.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <string>

inline double simdjsonParseSeconds(const std::string& text, int rounds) {
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(text);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        auto doc = parser.parse(padded);
        benchmark::DoNotOptimize(doc);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}
