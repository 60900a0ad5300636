// The asset cache: requests of resolved URLs (rate and latency, as a ratio to
// plain reads of the same files), lookups in a 100,000-row database (as a
// ratio to bare SQLite SELECTs through a prepared statement) and downloads of
// 64 KiB files from a local server, three at once (MB/s).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/display/cache/KTCacheDatabaseFile.h"
#include "framework/display/cache/KTCacheOperations.h"
#include "framework/display/cache/KTDatabase.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kPrefix = "http://assets.invalid/graphics/";

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A provider over a temporary bundle with `files` shipped files of 4 KiB.
struct Setup {
    TestRunLoop loop;
    TemporaryPaths paths;
    std::shared_ptr<KTDatabase> db;

    explicit Setup(int files, const std::string& prefix = kPrefix) {
        setLogLevel(LogLevel::Error);
        fs::path graphics = fs::path(paths.root()) / "bundle/graphics";
        fs::create_directories(graphics);
        for (int i = 0; i < files; ++i) std::ofstream(graphics / ("f" + std::to_string(i) + ".png")) << std::string(4096, 'x');
        KTCacheDatabaseFile::buildShipped((fs::path(paths.root()) / "bundle").string(), "graphics",
                                          (fs::path(paths.root()) / "bundle/XRDatabase.sqlite").string());
        db = make<KTDatabase>();
        db->setupDBWithBatchFileAndVersionNumberAndUseFolders("XRDatabase.sqlite", "", "1", true);
        db->addURLFolderTheFolder(prefix, "graphics");
        db->startDBThread();
    }
    ~Setup() {
        loop.runUntilIdle();
        db->shutdownDBThread();
        db.reset();
        loop.runUntilIdle();
    }
};

// 10,000 requests spread over 100 resolved URLs: each one reads its file again.
void BM_ResolvedRequests(benchmark::State& state) {
    Setup s(100);
    auto urlOf = [](int i) { return std::string(kPrefix) + "f" + std::to_string(i % 100) + ".png"; };
    for (int i = 0; i < 100; ++i) s.db->request(urlOf(i), Callback([](const Value&) {}), false);
    s.loop.runUntilIdle();
    const int n = 10000;
    double ours = 0, bare = 0, latency = 0;
    for (auto _ : state) {
        std::vector<std::chrono::steady_clock::time_point> asked(n);
        double waited = 0;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            asked[i] = std::chrono::steady_clock::now();
            s.db->request(urlOf(i), Callback([&, i](const Value&) { waited += secondsSince(asked[i]); }), false);
        }
        s.loop.runUntilIdle();
        ours += secondsSince(start);
        latency += waited / n;

        start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            auto data = KTCacheFiles::readChunked(Paths::bundleFile("graphics/f" + std::to_string(i % 100) + ".png"));
            benchmark::DoNotOptimize(data);
        }
        bare += secondsSince(start);
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["requests_per_s"] = ours > 0 ? n * state.iterations() / ours : 0;
    state.counters["latency_ms"] = latency / state.iterations() * 1e3;
    state.counters["ratio"] = bare > 0 ? ours / bare : 0;
}
BENCHMARK(BM_ResolvedRequests)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// 10,000 lookups in a table of 100,000 rows, against the same SELECT run bare.
void BM_Lookups(benchmark::State& state) {
    TestRunLoop loop;
    TemporaryPaths paths;
    setLogLevel(LogLevel::Error);
    std::string dbPath = Paths::documentsFile("XRDatabase.sqlite");
    {
        KTCacheDatabaseFile::create(dbPath);
        sqlite3* db = nullptr;
        sqlite3_open(dbPath.c_str(), &db);
        sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO images VALUES (?, ?, 0, 'graphics', 1);", -1, &insert, nullptr);
        for (int i = 0; i < 100000; ++i) {
            std::string key = "ui/icons/f" + std::to_string(i) + ".png";
            sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, key.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    auto cache = make<KTDatabase>();
    cache->setupDBWithBatchFileAndVersionNumberAndUseFolders("XRDatabase.sqlite", "", "1", true);
    cache->addURLFolderTheFolder(kPrefix, "graphics");
    cache->startDBThread();
    loop.runUntilIdle();

    sqlite3* bareDb = nullptr;
    sqlite3_open(dbPath.c_str(), &bareDb);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(bareDb,
                       "SELECT local_img_name, version, from_app FROM images WHERE target_file_path = ? AND "
                       "source_target = ?;",
                       -1, &select, nullptr);
    const int n = 10000;
    double ours = 0, bare = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            auto row = cache->legacyURLCacheDBRead(std::string(kPrefix) + "ui/icons/f" + std::to_string(i * 7) + ".png");
            benchmark::DoNotOptimize(row);
        }
        ours += secondsSince(start);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            std::string key = "ui/icons/f" + std::to_string(i * 7) + ".png";
            sqlite3_bind_text(select, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(select, 2, "graphics", -1, SQLITE_STATIC);
            if (sqlite3_step(select) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(select, 0));
            sqlite3_reset(select);
            sqlite3_clear_bindings(select);
        }
        bare += secondsSince(start);
    }
    sqlite3_finalize(select);
    sqlite3_close(bareDb);
    cache->shutdownDBThread();
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ratio"] = bare > 0 ? ours / bare : 0;
}
BENCHMARK(BM_Lookups)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// 200 downloads of 64 KiB from a local server, saved and recorded.
void BM_Downloads(benchmark::State& state) {
    httplib::Server server;
    const std::string body(64 * 1024, 'd');
    server.Get(R"(/graphics/.*)", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const int n = 200;
    double seconds = 0;
    int round = 0;
    for (auto _ : state) {
        std::string prefix = "http://127.0.0.1:" + std::to_string(port) + "/graphics/";
        Setup s(0, prefix);
        int answered = 0;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            s.db->request(prefix + "r" + std::to_string(round) + "/f" + std::to_string(i) + ".bin",
                          Callback([&](const Value& data) { answered += data.isBytes() ? 1 : 0; }), false);
        }
        s.loop.runUntilIdle();
        seconds += secondsSince(start);
        ++round;
        if (answered != n) state.SkipWithError("a download failed");
    }
    server.stop();
    serving.join();
    state.SetBytesProcessed(state.iterations() * n * static_cast<int64_t>(body.size()));
    state.counters["MB_per_s"] = seconds > 0 ? n * state.iterations() * body.size() / seconds / 1e6 : 0;
}
BENCHMARK(BM_Downloads)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
