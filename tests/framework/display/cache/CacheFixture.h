#pragma once
// A cache provider over a temporary bundle and Documents folder, a shipped
// database written by the same builder as xr-cachedb, and a local HTTPS
// asset server trusted through the CA-file setting.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/display/cache/KTCacheDatabaseFile.h"
#include "framework/display/cache/KTDatabase.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "tools/fakeserver/TestHttpsServer.h"

namespace cachetest {

namespace fs = std::filesystem;

inline std::string text(const Value& v) {
    const Bytes& b = v.asBytes();
    return std::string(b.begin(), b.end());
}

inline void writeFile(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What one requester received, and on which thread.
struct Answer {
    Value data;
    bool onMain = false;
};

class CacheFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string ca = (fs::path(paths.root()) / "anchor.pem").string();
        writeFile(ca, server.certificate().pem());
        net::HttpClient::setTrustedCAFile(ca);
        bundle = fs::path(paths.root()) / "bundle";
        documents = fs::path(Paths::documents());
        prefix = server.url("/graphics/");
    }
    void TearDown() override {
        loop.runUntilIdle();
        if (db) db->shutdownDBThread();
        db.reset();
        loop.runUntilIdle();
        net::HttpClient::setTrustedCAFile("");
    }

    // Builds the shipped database over bundle/graphics, then the provider in
    // the game's calling order (thread started unless told not to).
    void start(bool useFolders = true, bool startThread = true) {
        std::string error;
        fs::create_directories(bundle / "graphics");
        ASSERT_GE(KTCacheDatabaseFile::buildShipped(bundle.string(), "graphics", (bundle / "XRDatabase.sqlite").string(),
                                                    &error),
                  0)
            << error;
        db = make<KTDatabase>();
        db->setHttpClient(client);
        ASSERT_GE(db->setupDBWithBatchFileAndVersionNumberAndUseFolders("XRDatabase.sqlite", "XRDatabase_batch.txt",
                                                                        "99999", useFolders),
                  0);
        db->addURLFolderTheFolderWithType(prefix, "graphics", 0);
        if (startThread) db->startDBThread();
    }

    // Serves `body` at /graphics/<key>.
    void serve(const std::string& key, std::string body, int status = 200) {
        server.route("GET", "/graphics/" + key, [body, status](const xrtest::RecordedRequest&) {
            xrtest::TestResponse r;
            r.status = status;
            r.body = body;
            r.contentType = "application/octet-stream";
            return r;
        });
    }

    // Asks for a file; the answer lands in `answers` (in the order answered).
    void ask(const std::string& url, bool wantsPath = false) {
        EXPECT_TRUE(db->request(url,
                                Callback([this](const Value& data) {
                                    answers.push_back({data, RunLoop::isMainThread()});
                                }),
                                wantsPath));
    }

    std::vector<Answer> answers;
    TestRunLoop loop;
    TemporaryPaths paths;
    xrtest::TestHttpsServer server;
    // Its own client, gone before the server, so no kept-alive connection holds the server's stop.
    std::shared_ptr<net::HttpClient> client = std::make_shared<net::HttpClient>();
    fs::path bundle, documents;
    std::string prefix;
    std::shared_ptr<KTDatabase> db;
};

}  // namespace cachetest
