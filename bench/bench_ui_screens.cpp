// Reply routing: a 100-entry reply through the shell, with a central screen
// and three popups that each map 50 identifiers to a handler, against a
// loop that calls the same handler members directly on the screens whose
// tables hold the identifier. The "ratio" counter of BM_RouteReply is its
// time over the direct loop's, measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_set>
#include <vector>

#include "framework/ui/screens/KTDataFactoryScene.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"

namespace benchscreens {

constexpr int kMapped = 50;
constexpr int kEntries = 100;

std::string identifierOf(int i) { return "entry" + std::to_string(i); }

class Receiver : public KTLayerBase {
    XR_OBJECT(Receiver, KTLayerBase)
public:
    const Value& dataMap() const override {
        static const Value map = [] {
            Value m = Value::dictionary();
            for (int i = 0; i < kMapped; ++i) m.setObjectForKey(Value(identifierOf(i * 2)), Value("identifier:take:"));
            return m;
        }();
        return map;
    }
    bool handles(const std::string& identifier) const {
        static const std::unordered_set<std::string> names = [] {
            std::unordered_set<std::string> s;
            for (int i = 0; i < kMapped; ++i) s.insert(identifierOf(i * 2));
            return s;
        }();
        return names.count(identifier) != 0;
    }
    void identifierTake(const Value& identifier, const Value& data) {
        taken += data.intValue() + static_cast<int64_t>(identifier.count());
    }
    int64_t taken = 0;
};

class Popup : public Receiver {
    XR_OBJECT(Popup, Receiver)
public:
    bool isPopup() const override { return true; }
};

class Shell : public KTDataFactoryScene {
    XR_OBJECT(Shell, KTDataFactoryScene)
public:
    LayerPtr getCurrentScene() override { return central; }
    std::vector<LayerPtr> getAllPopups() override { return popups; }
    LayerPtr central;
    std::vector<LayerPtr> popups;
};

}  // namespace benchscreens

XR_HANDLERS(benchscreens::Receiver, XR_HANDLER("identifier:take:", identifierTake));

namespace {

using namespace benchscreens;

struct Setup {
    std::shared_ptr<Shell> shell = std::make_shared<Shell>();
    std::vector<std::shared_ptr<Receiver>> receivers;
    Value reply = Value::dictionary();
    Setup() {
        setLogLevel(LogLevel::Error);
        shell->setThePopupQueue(std::make_shared<KTPopupQueue>());
        auto central = std::make_shared<Receiver>();
        shell->central = central;
        receivers.push_back(central);
        for (int i = 0; i < 3; ++i) {
            auto popup = std::make_shared<Popup>();
            shell->popups.push_back(popup);
            receivers.push_back(popup);
        }
        for (int i = 0; i < kEntries; ++i)
            reply.setObjectForKey(Value(identifierOf(i)), Value::dictionary({{"value", Value(i)}}));
    }
    int64_t taken() const {
        int64_t t = 0;
        for (auto& r : receivers) t += r->taken;
        return t;
    }
};

// The same deliveries, without the shell: each entry to each screen whose
// table holds its identifier, by a direct member call.
void directLoop(Setup& s) {
    auto entries = s.reply.asDictionary();
    for (size_t i = 0; i < entries->count(); ++i) {
        std::string identifier = entries->keyAt(i).asText();
        const Value data = entries->valueAt(i);
        for (auto& r : s.receivers)
            if (r->handles(identifier)) r->identifierTake(Value(identifier), data);
    }
}

double directSeconds(Setup& s) {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 200; ++i) directLoop(s);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 200);
    }
    return best;
}

void BM_DirectCalls(benchmark::State& state) {
    Setup s;
    for (auto _ : state) directLoop(s);
    benchmark::DoNotOptimize(s.taken());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEntries);
}

void BM_RouteReply(benchmark::State& state) {
    Setup s;
    const double direct = directSeconds(s);
    const int64_t before = s.taken();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) s.shell->dataFactoryDataReceived(nullptr, s.reply);
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                        static_cast<double>(state.iterations());
    // Each routed reply reaches the four screens with their 50 entries each.
    Setup check;
    directLoop(check);
    if ((s.taken() - before) != check.taken() * static_cast<int64_t>(state.iterations()))
        state.SkipWithError("the routed reply did not reach the same handlers");
    state.counters["ratio"] = direct > 0 ? ours / direct : 0;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEntries);
}

}  // namespace

BENCHMARK(BM_DirectCalls);
BENCHMARK(BM_RouteReply);
BENCHMARK_MAIN();
