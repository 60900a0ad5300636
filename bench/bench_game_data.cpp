// A game-server reply of 100 entries from its bytes to the dictionary the data
// factory hands its delegate (percent decoding, JSON, dispatch through the
// parser table, duplicate-key filing), against simdjson's bare parse of the
// same bytes. The "ratio" counter of BM_ReplyToDelegate is its time over the
// bare parse's time.
#include "bench/SimdjsonBaseline.h"
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <string>

#include "game/data/KTServerDataFactory.h"
#include "game/data/XRJsonResponder.h"
#include "platform/foundation/Handlers.h"

namespace benchdata {

class BenchFactory : public KTServerDataFactory {
    XR_OBJECT(BenchFactory, KTServerDataFactory)

public:
    BenchFactory() {
        Value table = Value::dictionary();
        table.setObjectForKey(Value("do_job"), dictionaryWithSelector("parseJob:"));
        table.setObjectForKey(Value("playerData"), dictionaryWithSelector("parsePlayer:"));
        table.setObjectForKey(Value("hero"), dictionaryWithSelector("parseHero:"));
        setParsers(table);
    }
    std::string getGenericIdentifier() override { return "XRGenericPopup"; }

    Value parseJob(const Value& data) {
        return Value::dictionary({{Value("job_id"), data["job_id"]},
                                  {Value("reward"), Value(data.longForKey("reward"))},
                                  {Value("title"), data["title"]}});
    }
    Value parsePlayer(const Value& data) {
        return Value::dictionary({{Value("cash"), Value(data.longForKey("cash"))},
                                  {Value("energy"), Value(data.intForKey("energy"))},
                                  {Value("name"), data["name"]}});
    }
    Value parseHero(const Value& data) {
        return Value::dictionary({{Value("id"), data["hero_id"]},
                                  {Value("rarity"), data["general_rarity"]},
                                  {Value("stars"), Value(data.intForKey("general_stars"))},
                                  {Value("image"), data["general"]},
                                  {Value("stats"), data["stats"]}});
    }
};

class Sink : public KTDataFactoryDelegate {
public:
    Value last;
    void dataFactoryLoadingIdentifer(KTDataFactoryProtocol*, const Value&) override {}
    void dataFactoryDataReceived(KTDataFactoryProtocol*, const Value& reply) override { last = reply; }
    void dataFactoryError(KTDataFactoryProtocol*, const Error&) override {}
    void dataFactoryMovedToForeground(KTDataFactoryProtocol*) override {}
    void dataFactoryMovedToForegroundAfterInterval(KTDataFactoryProtocol*) override {}
};

}  // namespace benchdata

XR_HANDLERS(benchdata::BenchFactory,
            XR_HANDLER("parseJob:", parseJob),
            XR_HANDLER("parsePlayer:", parsePlayer),
            XR_HANDLER("parseHero:", parseHero));

namespace {

// One main result and 99 common entries, shaped like the server's.
std::string makeReply() {
    std::string out =
        R"({"action":"do_job","results":{"job_id":"j-17","reward":"1500","title":"Clear the docks"},"results_common":[)";
    for (int i = 0; i < 99; ++i) {
        if (i) out += ',';
        if (i % 3 == 0) {
            out += R"({"action":"playerData","cash":)" + std::to_string(100000 + i) +
                   R"(,"energy":"42","name":"Player%20)" + std::to_string(i) + R"("})";
        } else {
            out += R"({"action":"hero","hero_id":)" + std::to_string(5000 + i) +
                   R"(,"general_rarity":"epic","general_stars":3,"general":"heroes/h)" + std::to_string(i) +
                   R"(.png","stats":{"attack":)" + std::to_string(i % 50) + R"(,"defense":)" + std::to_string(i % 40) +
                   R"(,"tags":["brawler","event"]}})";
        }
    }
    out += "]}";
    return out;
}

void BM_SimdjsonBareParse(benchmark::State& state) {
    const std::string text = makeReply();
    const simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        auto doc = parser.parse(padded);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ReplyToDelegate(benchmark::State& state) {
    const std::string text = makeReply();
    auto factory = make<benchdata::BenchFactory>();
    auto sink = std::make_shared<benchdata::Sink>();
    factory->assignDelegate(sink);
    auto transport = XRJsonResponder::shared();
    const KTJsonTarget target = factory;
    const double bare = simdjsonParseSeconds(text, 200);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        transport->ProcessJsonWithTarget(text, target);
        benchmark::DoNotOptimize(sink->last);
    }
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                        static_cast<double>(state.iterations());
    if (sink->last.count() != 100) state.SkipWithError("the reply did not give 100 entries");
    state.counters["ratio"] = bare > 0 ? ours / bare : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_SimdjsonBareParse);
BENCHMARK(BM_ReplyToDelegate);
BENCHMARK_MAIN();
