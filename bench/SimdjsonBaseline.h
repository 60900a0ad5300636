#pragma once
// The baseline our JSON benchmarks report their ratio against: simdjson's
// own DOM parse of the same text, averaged over a few rounds. Times are the
// thread's CPU time, so a loaded machine skews a ratio's two sides alike.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <string>

#include "bench/ThreadCpuTime.h"

inline double simdjsonParseSeconds(const std::string& text, int rounds) {
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(text);
    const double start = threadCpuSeconds();
    for (int i = 0; i < rounds; ++i) {
        auto doc = parser.parse(padded);
        benchmark::DoNotOptimize(doc);
    }
    return (threadCpuSeconds() - start) / rounds;
}
