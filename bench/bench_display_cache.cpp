// The asset cache: requests of resolved URLs (rate and latency, as a ratio to
// plain reads of the same files), lookups in a 100,000-row database (as a
// ratio to bare SQLite SELECTs through a prepared statement) and downloads of
// 64 KiB files from a local HTTPS server, three at once (as a ratio to
// libcurl alone fetching the same files into memory).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/display/cache/KTCacheDatabaseFile.h"
#include "framework/display/cache/KTCacheOperations.h"
#include "framework/display/cache/KTDatabase.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "tools/fakeserver/TestHttpsServer.h"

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

// libcurl alone, the peer of the downloads: `urls` fetched into memory over
// at most `connections` kept-alive connections of one multi handle, trusting
// the same authority file; the number of bodies of `size` bytes it got.
int curlFetchAll(const std::vector<std::string>& urls, int connections, const std::string& caFile,
                 std::size_t size) {
    struct Slot {
        CURL* easy = nullptr;
        std::string body;
    };
    auto onBody = +[](char* data, size_t one, size_t count, void* user) {
        static_cast<std::string*>(user)->append(data, one * count);
        return one * count;
    };
    CURLM* multi = curl_multi_init();
    std::vector<Slot> slots(static_cast<std::size_t>(connections));
    std::size_t next = 0;
    int got = 0;
    auto start = [&](Slot& slot) {
        slot.body.clear();
        curl_easy_setopt(slot.easy, CURLOPT_URL, urls[next++].c_str());
        curl_multi_add_handle(multi, slot.easy);
    };
    for (auto& slot : slots) {
        slot.easy = curl_easy_init();
        curl_easy_setopt(slot.easy, CURLOPT_PRIVATE, &slot);
        curl_easy_setopt(slot.easy, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(slot.easy, CURLOPT_WRITEDATA, &slot.body);
        curl_easy_setopt(slot.easy, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(slot.easy, CURLOPT_NOSIGNAL, 1L);
        if (next < urls.size()) start(slot);
    }
    for (int running = 1; running > 0 || next < urls.size();) {
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Slot* slot = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &slot);
            long status = 0;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
            if (msg->data.result == CURLE_OK && status == 200 && slot->body.size() == size) ++got;
            curl_multi_remove_handle(multi, slot->easy);
            if (next < urls.size()) {
                start(*slot);
                running = 1;
            }
        }
        if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (auto& slot : slots) curl_easy_cleanup(slot.easy);
    curl_multi_cleanup(multi);
    return got;
}

// 200 downloads of 64 KiB from a local HTTPS server (a certificate made at
// run time, trusted through the client's authority file), three at once,
// saved and recorded; beside libcurl alone fetching the same 200 files over
// three connections into memory (`ratio_to_libcurl`: our time over the peer's, same
// run). `handshakes_*`: full TLS handshakes each side made per round (the
// server ends a connection after five requests; the peer resumes its TLS
// sessions, which the server does not count).
void BM_Downloads(benchmark::State& state) {
    setLogLevel(LogLevel::Error);
    xrtest::TestHttpsServer server;
    TemporaryPaths anchorFolder;
    const std::string ca = anchorFolder.root() + "/anchor.pem";
    std::ofstream(ca) << server.certificate().pem();
    net::HttpClient::setTrustedCAFile(ca);
    const std::string body(64 * 1024, 'd');
    server.route("GET", "/graphics/*", [&](const xrtest::RecordedRequest&) {
        xrtest::TestResponse r;
        r.body = body;
        r.contentType = "application/octet-stream";
        return r;
    });
    const std::string prefix = server.url("/graphics/");
    const int n = 200;
    double ours = 0, peer = 0, lastAnswer = 0;
    std::size_t oursHandshakes = 0, peerHandshakes = 0;
    int round = 0;
    for (auto _ : state) {
        std::vector<std::string> urls;
        for (int i = 0; i < n; ++i) urls.push_back(prefix + "r" + std::to_string(round) + "/f" + std::to_string(i) + ".bin");
        int answered = 0;
        {
            Setup s(0, prefix);
            // Its own client, gone with the round, so every round starts without connections.
            auto client = std::make_shared<net::HttpClient>();
            s.db->setHttpClient(client);
            std::size_t before = server.handshakeCount();
            auto start = std::chrono::steady_clock::now();
            for (const auto& url : urls) {
                s.db->request(url, Callback([&](const Value& data) {
                                  answered += data.isBytes() ? 1 : 0;
                                  if (answered == n) lastAnswer += secondsSince(start);
                              }),
                              false);
            }
            s.loop.runUntilIdle();
            ours += secondsSince(start);
            oursHandshakes += server.handshakeCount() - before;
        }
        if (answered != n) state.SkipWithError("a download failed");

        std::size_t before = server.handshakeCount();
        auto start = std::chrono::steady_clock::now();
        int fetched = curlFetchAll(urls, 3, ca, body.size());
        peer += secondsSince(start);
        peerHandshakes += server.handshakeCount() - before;
        if (fetched != n) state.SkipWithError("a peer download failed");
        ++round;
    }
    net::HttpClient::setTrustedCAFile("");
    const double rounds = static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * n * static_cast<int64_t>(body.size()));
    state.counters["MB_per_s"] = ours > 0 ? n * rounds * body.size() / ours / 1e6 : 0;
    state.counters["peer_MB_per_s"] = peer > 0 ? n * rounds * body.size() / peer / 1e6 : 0;
    state.counters["ratio_to_libcurl"] = peer > 0 ? ours / peer : 0;
    // The last requester answered (with the downloaded bytes, before their
    // save and record) as a share of our whole time.
    state.counters["answered_share"] = ours > 0 ? lastAnswer / ours : 0;
    state.counters["handshakes_ours"] = static_cast<double>(oursHandshakes) / rounds;
    state.counters["handshakes_peer"] = static_cast<double>(peerHandshakes) / rounds;
}
BENCHMARK(BM_Downloads)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
