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
