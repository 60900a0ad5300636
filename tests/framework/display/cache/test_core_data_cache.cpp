/*
 * Drives the core data cache from request to answer against a local server and temporary folders.
 * A request is answered from a recorded file where one can be used; otherwise the file is
 * downloaded on a background queue, saved under Documents, recorded, and handed over on the main
 * thread. The test therefore has to turn the run loop until the answers have arrived, and it tells
 * a cached answer from a downloaded one by the server's request count.
 */
#include <gtest/gtest.h>

#include "CacheFixture.h"
#include "framework/display/cache/KTCoreDataCache.h"
#include "framework/display/library/KTLibrary.h"

using namespace cachetest;

namespace {

// Keeps the text of every reported error. The cache is given a plain pointer to it, so it must
// outlive the cache: it is declared before it and the teardown drops the cache first.
struct Errors : KTCacheProviderErrorHandler {
    std::vector<std::string> seen;
    void cacheProviderError(KTCacheProvider*, const Value& error) override { seen.push_back(error.asText()); }
};

class CoreDataCacheTest : public CacheFixture {
protected:
    // The base setup comes first because it fills in the server's prefix. The URL source captures
    // a copy of that prefix, so it does not reach back into the fixture.
    void SetUp() override {
        CacheFixture::SetUp();
        KTLibrary::setGraphicsURLSource([url = prefix] { return url; });
        cache = make<KTCoreDataCache>();
        cache->setHttpClient(client);
        cache->setErrorHandler(&errors);
    }
    // Pending callbacks write into this fixture, so the loop is drained before the cache goes. The
    // URL sources are static and would carry over into the next test, hence the resets.
    void TearDown() override {
        loop.runUntilIdle();
        cache.reset();
        KTLibrary::setGraphicsURLSource(nullptr);
        KTCoreDataCache::setParticlesURLSource(nullptr);
        CacheFixture::TearDown();
    }
    void get(const std::string& url) {
        EXPECT_TRUE(cache->request(url, Callback([this](const Value& data) {
                                       answers.push_back({data, RunLoop::isMainThread()});
                                   }),
                                   false));
    }
    // Waits for `count` answers (the downloads run on a background queue).
    void waitFor(size_t count) {
        // Gives up after 2000 turns instead of hanging, so callers check the number of answers
        // themselves. Yielding lets the download thread get on.
        for (int i = 0; i < 2000 && answers.size() < count; ++i) {
            loop.runUntilIdle();
            if (answers.size() < count) std::this_thread::yield();
        }
    }

    Errors errors;
    std::shared_ptr<KTCoreDataCache> cache;
};

// Both requests are made before the loop turns, so the second finds the first still under way and
// joins it: two answers, one request at the server.
TEST_F(CoreDataCacheTest, TwoRequestsForANewKeyShareOneDownload) {
    serve("ui/a.png", "A");
    get(prefix + "ui/a.png");
    get(prefix + "ui/a.png");
    waitFor(2);
    ASSERT_EQ(answers.size(), 2u);
    for (const auto& a : answers) {
        EXPECT_EQ(text(a.data), "A");
        EXPECT_TRUE(a.onMain);
    }
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(readFile(documents / "graphics/ui/a.png"), "A");
    // Recorded: the next request reads the file.
    get(prefix + "ui/a.png");
    waitFor(3);
    EXPECT_EQ(text(answers.at(2).data), "A");
    EXPECT_EQ(server.requestCount(), 1u);
}

// The text does not begin with the graphics URL, so nothing is cut from it to form the key. The
// answer still comes from the route under the graphics folder, which shows where the key was
// fetched.
TEST_F(CoreDataCacheTest, AURLOutsideTheGraphicsURLKeepsItsWholeTextAsKey) {
    serve("other/b.png", "B");
    EXPECT_EQ(KTCoreDataCache::keyFor("other/b.png"), "other/b.png");
    get("other/b.png");
    waitFor(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(text(answers[0].data), "B");
}

// Of the three bundle files the .png and .json ones are recorded, one of them in a subfolder, and
// the .txt one is not. A request count of zero proves that the first two were read from the
// bundle.
TEST_F(CoreDataCacheTest, PopulateRecordsTheRecognisedShippedFiles) {
    writeFile(bundle / "graphics/a.png", "PA");
    writeFile(bundle / "graphics/b.txt", "PB");
    writeFile(bundle / "graphics/sub/c.json", "PC");
    EXPECT_FALSE(cache->hasBeenPopulated());
    cache->populate();
    EXPECT_TRUE(cache->hasBeenPopulated());
    get(prefix + "a.png");
    get(prefix + "sub/c.json");
    waitFor(2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(text(answers[0].data), "PA");
    EXPECT_EQ(text(answers[1].data), "PC");
    EXPECT_EQ(server.requestCount(), 0u);
    get(prefix + "b.txt");  // not recorded: downloaded (and missing on the server)
    waitFor(3);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_TRUE(answers[2].data.isAbsent());
    EXPECT_EQ(server.requestCount(), 1u);
}

// The body of a 404 is not passed on as data. The second key would climb out of the graphics
// folder to Documents, so it is answered without a file being written there.
TEST_F(CoreDataCacheTest, FailuresAndUnsafeKeysAnswerNone) {
    serve("gone.png", "nope", 404);
    get(prefix + "gone.png");
    get(prefix + "../escape.png");
    waitFor(2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].data.isAbsent());
    EXPECT_TRUE(answers[1].data.isAbsent());
    EXPECT_FALSE(errors.seen.empty());
    EXPECT_FALSE(fs::exists(documents / "escape.png"));
}

// A record alone is not enough: an empty file counts as missing, so the second request downloads
// again and refills it.
TEST_F(CoreDataCacheTest, ARecordedFileLeftEmptyIsDownloadedAgain) {
    serve("ui/a.png", "A");
    get(prefix + "ui/a.png");
    waitFor(1);
    ASSERT_EQ(server.requestCount(), 1u);
    // Emptied by a power cut while its record stands.
    writeFile(documents / "graphics/ui/a.png", "");
    get(prefix + "ui/a.png");
    waitFor(2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(text(answers[1].data), "A");
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(readFile(documents / "graphics/ui/a.png"), "A");
}

TEST_F(CoreDataCacheTest, AStoreThatCannotBeReadStillAnswersEveryRequest) {
    // Must be in place before the first request, so that the cache meets a store that is not a
    // database. Both requesters are then told there is no data, and the error handler hears why.
    writeFile(cache->persistentStoreUrl(), std::string(4096, 'x'));
    serve("ui/a.png", "A");
    get(prefix + "ui/a.png");
    get(prefix + "ui/a.png");
    waitFor(2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].data.isAbsent());
    EXPECT_TRUE(answers[1].data.isAbsent());
    EXPECT_FALSE(errors.seen.empty());
}

TEST_F(CoreDataCacheTest, URLsOfNamesByFolderType) {
    // This base has no trailing slash while the graphics prefix has one; the joined URLs have a
    // single slash in either case. Types other than 0 and 1 have no base, and type 2 gives an
    // empty string.
    KTCoreDataCache::setParticlesURLSource([] { return std::string("https://p.test/particles"); });
    EXPECT_EQ(cache->buildUrlForNameAndType("x.png", 0), prefix + "x.png");
    EXPECT_EQ(cache->buildUrlForNameAndType("fire.plist", 1), "https://p.test/particles/fire.plist");
    EXPECT_EQ(cache->buildUrlForNameAndType("x", 2), "");
}

}  // namespace
