// Building and signing account requests: the signed serializer against the bare request
// build it stands on, so the cost of stamping and the HMAC shows as a ratio.
#include <benchmark/benchmark.h>

#include "account/RequestSerializer.h"
#include "account/Settings.h"
#include "platform/foundation/Json.h"

namespace {

void setUp() {
    static bool done = [] {
        auto s = account::Settings::fromOptions(Value::dictionary(
            {{"ClientId", "dovk"}, {"ClientMobileKey", "bench-key"}, {"HoxaUrl", "https://hoxa.bench.invalid"}}));
        account::setCurrentSettings(std::make_shared<const account::Settings>(*s));
        account::RequestSerializer::setNonceSource([] { return 42u; });
        return true;
    }();
    (void)done;
}

const Value& body() {
    static const Value b = Value::dictionary({{"email", "player@example.invalid"}, {"password", "pw"}, {"playerId", "p1"}});
    return b;
}

void BM_BareRequest(benchmark::State& state) {
    setUp();
    for (auto _ : state) {
        net::Request r;
        r.method = "POST";
        r.url = "https://hoxa.bench.invalid/velto/accounts/authTokens";
        r.setBody(toJson(body()));
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareRequest);

void BM_SignedRequest(benchmark::State& state) {
    setUp();
    account::RequestSerializer serializer(20);
    for (auto _ : state) {
        auto r = serializer.serialize("POST", "https://hoxa.bench.invalid/velto/accounts/authTokens", body());
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignedRequest);

}  // namespace

// A 20,000-phrase translations reply turned into the lookup table: parsed and stored on the
// calling thread, against the same work handed to the worker queue and waited for (the hop's
// cost shows as the ratio).
#include <future>

#include "account/Localization.h"
#include "platform/foundation/Queues.h"

namespace {

const std::string& translationsReply() {
    static const std::string text = [] {
        std::string t = "[";
        for (int i = 0; i < 20000; ++i) {
            if (i) t += ',';
            t += R"({"phrase":"velto.nuvo.phrase.)" + std::to_string(i) + R"(","trans":"Übersetzung Nummer )" +
                 std::to_string(i) + R"("})";
        }
        return t + "]";
    }();
    return text;
}

void BM_TranslationsTableOnCaller(benchmark::State& state) {
    const std::string& text = translationsReply();
    for (auto _ : state) {
        Value reply = parseJson(text);
        account::LocalizationService::storeBackendTranslations("de", reply);
    }
    state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_TranslationsTableOnCaller)->Unit(benchmark::kMillisecond);

void BM_TranslationsTableOnWorker(benchmark::State& state) {
    const std::string& text = translationsReply();
    for (auto _ : state) {
        Value reply = parseJson(text);
        std::promise<void> done;
        DispatchQueue::global().async([&] {
            account::LocalizationService::storeBackendTranslations("de", reply);
            done.set_value();
        });
        done.get_future().wait();
    }
    state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_TranslationsTableOnWorker)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
