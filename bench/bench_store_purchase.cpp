// One change of the redeem queue: a bought transaction's entry added to
// "XR_PENDING_IAPS" and written durably through the user defaults (the
// property-list text of all defaults, a flushed temporary file renamed over
// the old one, the folder flushed), against the same bytes written and
// flushed with plain POSIX calls (open, write, fsync, close, rename, fsync of
// the folder). "ratio" is the queue change's time over the plain write's, so
// it shows what the queue adds beyond the disk's own cost.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "game/store/purchase/KTStoreInAppPurchase.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

namespace {

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void plainWrite(const std::string& folder, const std::string& data) {
    const std::string temp = folder + "/plain.tmp", path = folder + "/plain.plist";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) || ::fsync(fd) != 0)
        std::abort();
    ::close(fd);
    if (::rename(temp.c_str(), path.c_str()) != 0) std::abort();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
}

void BM_RedeemQueueChange(benchmark::State& state) {
    TemporaryPaths paths;
    KTStoreInAppPurchase manager;
    UserDefaults& defaults = UserDefaults::standard();
    // A player's usual defaults beside a queue of three entries.
    for (int i = 0; i < 20; ++i) defaults.setObjectForKey("setting_" + std::to_string(i), Value(i));
    const std::string receipt(2400, 'A');
    for (int i = 0; i < 3; ++i) {
        manager.addToRedeemQueueForTransaction(
            Value::dictionary({{"receipt", Value(receipt)}, {"prodId", Value("pack.1")}, {"transId", Value(std::to_string(i))}}),
            std::to_string(i));
    }
    const Value entry =
        Value::dictionary({{"receipt", Value(receipt)}, {"prodId", Value("pack.2")}, {"transId", Value("new")}});
    manager.addToRedeemQueueForTransaction(entry, "new");
    const std::string bytes = writePropertyList(defaults.dictionaryRepresentation(), PropertyListFormat::Xml);
    const std::string folder = paths.root();
    double queueTime = 0, plainTime = 0;
    for (auto _ : state) {
        double start = seconds();
        if (!manager.addToRedeemQueueForTransaction(entry, "new")) state.SkipWithError("the queue was not stored");
        queueTime += seconds() - start;
        start = seconds();
        plainWrite(folder, bytes);
        plainTime += seconds() - start;
    }
    state.counters["ratio"] = plainTime > 0 ? queueTime / plainTime : 0;
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_RedeemQueueChange)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
