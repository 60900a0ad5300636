/*
 * Takes the database-backed cache through a request's whole life: a lookup on the database thread,
 * a read from the bundle or Documents, or else a download, a save and a record, and at last the
 * answers on the main thread. Most tests prepare bundle files, call start, ask for URLs and run
 * the loop until idle, then compare the answers with the files, the rows and the server's request
 * count. Others hold the server, the database lock or the operation queue still, so that a delete,
 * merge or shutdown meets a request at a chosen moment.
 */
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <sqlite3.h>

#include "CacheFixture.h"
#include "framework/display/cache/KTCacheOperations.h"
#include "framework/display/cache/KTDatabaseThread.h"
#include "platform/graphics/Image.h"
#include "platform/foundation/NotificationCenter.h"

using namespace cachetest;

namespace {

// The "failed_asset_load" notifications while it lives: the asset each names
// and whether it came on the main thread. It stops listening however the
// test ends, so a late notification never reaches a finished test.
class FailedLoads {
public:
    FailedLoads()
        : id_(NotificationCenter::defaultCenter().addObserver(
              "failed_asset_load", Callback([this](const Value& info) {
                  // A notification arrives on the thread that posts it, here a download's, while
                  // the test thread may be reading the list; hence the lock on both sides.
                  std::lock_guard lock(mutex_);
                  posted_.emplace_back(info.stringForKey("asset"), RunLoop::isMainThread());
              }))) {}
    ~FailedLoads() { NotificationCenter::defaultCenter().removeObserver(id_); }
    // The registered callback holds this object's address, so a copy would share the observer id
    // and remove it twice while receiving nothing itself.
    FailedLoads(const FailedLoads&) = delete;
    FailedLoads& operator=(const FailedLoads&) = delete;

    std::vector<std::pair<std::string, bool>> posted() const {
        // The list is copied under the lock, so the caller can go on using it after the listener
        // is gone.
        std::lock_guard lock(mutex_);
        return posted_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, bool>> posted_;  // (asset, on the main thread)
    // Declared last on purpose: members are initialised in this order, so the mutex and the list
    // exist before the observer is registered and a notification can come in.
    ObserverId id_;
};

// All three requests are queued before the loop turns, so the later two join the first one's entry
// and each still gets an answer of its own.
TEST_F(CacheFixture, OverlappingRequestsShareOneLookupDownloadAndSave) {
    start();
    serve("ui/icons/a.png", "PNGBYTES");
    std::string url = prefix + "ui/icons/a.png";
    ask(url);
    ask(url);
    ask(url);
    loop.runUntilIdle();

    ASSERT_EQ(answers.size(), 3u);
    for (const auto& a : answers) {
        EXPECT_EQ(text(a.data), "PNGBYTES");
        EXPECT_TRUE(a.onMain);
    }
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(readFile(documents / "graphics/ui/icons/a.png"), "PNGBYTES");
    auto row = db->legacyURLCacheDBRead(url);
    ASSERT_TRUE(row.has_value());
    // The row holds the key without the prefix, the version passed at setup, the source folder,
    // and 0 for a file that was downloaded rather than shipped.
    EXPECT_EQ(*row, (KTDatabaseEntry{"ui/icons/a.png", 99999, "graphics", 0}));
    EXPECT_EQ(db->statusOf(url), KTCacheEntryResolved);

    // Resolved: read again from the saved file with no lookup and no request.
    ask(url);
    loop.runUntilIdle();
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(text(answers[3].data), "PNGBYTES");
    EXPECT_EQ(server.requestCount(), 1u);
}

// Every callback adds its own number to the data, so a changed order or a doubled answer would
// show in the list.
TEST_F(CacheFixture, CallbacksAreAnsweredInRequestOrderThroughTheirHandler) {
    start();
    serve("b.txt", "B");
    std::vector<std::string> order;
    std::string url = prefix + "b.txt";
    for (int i = 0; i < 3; ++i) {
        db->request(url, Callback([&order, i](const Value& data) { order.push_back(text(data) + std::to_string(i)); }),
                    false);
    }
    loop.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"B0", "B1", "B2"}));
}

TEST_F(CacheFixture, ShippedRowsAreReadFromTheBundleAndMissingOnesDownloaded) {
    writeFile(bundle / "graphics/ui/shipped.png", "SHIPPED");
    // The file has to exist while start builds the shipped database, so that it gets a row; it is
    // removed afterwards to leave that row without a file.
    writeFile(bundle / "graphics/ui/gone.png", "x");
    start();
    fs::remove(bundle / "graphics/ui/gone.png");  // recorded, but the bundle lacks it
    serve("ui/gone.png", "DOWNLOADED");

    ask(prefix + "ui/shipped.png");
    ask(prefix + "ui/gone.png");
    loop.runUntilIdle();

    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(text(answers[0].data), "SHIPPED");
    EXPECT_EQ(text(answers[1].data), "DOWNLOADED");
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/graphics/ui/gone.png");
    // The download's record takes the shipped row's place.
    auto row = db->legacyURLCacheDBRead(prefix + "ui/gone.png");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->fromApp, 0u);
}

TEST_F(CacheFixture, WithFoldersOffTwoURLsWithOneLastComponentShareAFile) {
    // Without folders the key is just the last path component, so both URLs become shared.png and
    // the file lies directly in Documents.
    start(/*useFolders=*/false);
    serve("one/shared.png", "FIRST");
    serve("two/shared.png", "SECOND");
    ask(prefix + "one/shared.png");
    // Lets the first download be saved and recorded before the second URL is asked for. That one
    // then finds the row and gets FIRST, and its own route is not called.
    loop.runUntilIdle();
    ask(prefix + "two/shared.png");
    loop.runUntilIdle();

    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(text(answers[0].data), "FIRST");
    EXPECT_EQ(text(answers[1].data), "FIRST");
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(readFile(documents / "shared.png"), "FIRST");
}

// Whether a requester wants the path or the bytes is kept per request, not per entry: the two
// requests for fresh.png share a download and get different answers.
TEST_F(CacheFixture, FileNameRequestersGetThePathAtEveryStageThatHasAFile) {
    writeFile(bundle / "graphics/shipped.png", "S");
    start();
    serve("fresh.png", "F");
    ask(prefix + "fresh.png", /*wantsPath=*/true);
    ask(prefix + "fresh.png", /*wantsPath=*/false);
    ask(prefix + "shipped.png", /*wantsPath=*/true);
    ask(server.url("/elsewhere/x.png"), /*wantsPath=*/true);  // no folder: no file is kept
    server.route("GET", "/elsewhere/x.png", [](const xrtest::RecordedRequest&) {
        return xrtest::TestResponse{200, "X", "image/png", {}};
    });
    loop.runUntilIdle();

    ASSERT_EQ(answers.size(), 4u);
    // The answers come from different stages and their order is not fixed, so they are sorted by
    // kind: two paths, one set of bytes, and one empty answer for the URL that belongs to no
    // folder and so has no file to name.
    std::set<std::string> paths;
    int none = 0, bytes = 0;
    for (const auto& a : answers) {
        if (a.data.isText()) paths.insert(a.data.asText());
        else if (a.data.isBytes()) ++bytes;
        else ++none;
    }
    EXPECT_EQ(paths, (std::set<std::string>{(documents / "graphics/fresh.png").string(),
                                            (bundle / "graphics/shipped.png").string()}));
    EXPECT_EQ(bytes, 1);
    EXPECT_EQ(none, 1);
}

// ---- failures ----------------------------------------------------------------------------------

struct FailureCase {
    // Used for messages and, with its punctuation replaced, as the test's name.
    const char* name;
    int status;
    std::string body;
    xrtest::ServerMode mode;
};

// Adds a parameter to the fixture, so each failure runs with a server, folders and database of its
// own.
class CacheFailureTest : public CacheFixture, public ::testing::WithParamInterface<FailureCase> {};

// Every kind of failure must leave the same traces: one notification with the key, one empty
// answer, and no file, row or entry. The second half shows that nothing left behind blocks a later
// attempt.
TEST_P(CacheFailureTest, PostsFailedAssetLoadAnswersNoneAndStoresNothing) {
    const FailureCase& c = GetParam();
    start();
    serve("ui/f.png", c.body, c.status);
    server.setMode(c.mode);

    // Held in an optional so that listening can end partway through the test: the list is taken
    // out first, then the listener is dropped before the retry starts.
    std::optional<FailedLoads> failed(std::in_place);
    std::string url = prefix + "ui/f.png";
    ask(url);
    loop.runUntilIdle();
    const auto posted = failed->posted();
    failed.reset();

    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].data.isAbsent()) << c.name;
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, "ui/f.png");
    EXPECT_FALSE(posted[0].second) << "posted on the download's thread";
    EXPECT_FALSE(fs::exists(documents / "graphics/ui/f.png"));
    EXPECT_FALSE(db->legacyURLCacheDBRead(url).has_value());
    // The failed entry is removed altogether. Were it kept, the next request might join a download
    // that has already ended.
    EXPECT_FALSE(db->statusOf(url).has_value());

    // Mended, the next request downloads again and succeeds.
    server.setMode(xrtest::ServerMode::Normal);
    serve("ui/f.png", "GOOD");
    ask(url);
    loop.runUntilIdle();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(text(answers[1].data), "GOOD");
}

// An empty body counts as a failure even with status 200, as does a transfer that breaks off
// before its 4000 bytes are complete.
INSTANTIATE_TEST_SUITE_P(
    Failures, CacheFailureTest,
    ::testing::Values(FailureCase{"404 with a body", 404, "not here", xrtest::ServerMode::Normal},
                      FailureCase{"500 with a body", 500, "<html>error</html>", xrtest::ServerMode::Normal},
                      FailureCase{"200 empty", 200, "", xrtest::ServerMode::Normal},
                      FailureCase{"dropped mid-body", 200, std::string(4000, 'z'), xrtest::ServerMode::DropMidBody}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "404 with a body" becomes
        // "404_with_a_body". The cast to unsigned char is needed because isalnum is undefined for
        // negative values.
        std::string n = info.param.name;
        for (auto& ch : n) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(CacheFixture, ADownloadStalledPastThirtySecondsFailsOnTheTestClock) {
    start();
    db->setDownloadsCountAsPending(false);  // virtual time passes while the server holds the answer
    serve("s.png", "SLOW");
    server.setMode(xrtest::ServerMode::Stall);
    std::optional<FailedLoads> failed(std::in_place);
    std::string url = prefix + "s.png";
    ask(url);
    // The request must have reached the server before the clock moves, or the time would pass
    // before the download had begun.
    ASSERT_TRUE(server.waitForRequests(1));
    // After 29 virtual seconds the download is still waiting. The next 5 seconds cross the limit
    // of 30, so the failure arrives within them.
    loop.advance(29);
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(loop.runUntil([&] { return !answers.empty(); }, 5));
    const auto posted = failed->posted();
    failed.reset();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].data.isAbsent());
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, "s.png");
    EXPECT_FALSE(posted[0].second);
    EXPECT_FALSE(fs::exists(documents / "graphics/s.png"));
    EXPECT_FALSE(db->statusOf(url).has_value());

    server.setMode(xrtest::ServerMode::Normal);
    server.releaseStalled();
    // Back to the usual counting, so that runUntilIdle waits for the retry's download to finish.
    db->setDownloadsCountAsPending(true);
    ask(url);
    loop.runUntilIdle();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(text(answers[1].data), "SLOW");
}

// The URL matches no registered folder, so there is no key to report and the notification carries
// a fixed word in its place.
TEST_F(CacheFixture, AFailedURLWithoutFolderIsReportedWithoutKey) {
    start();
    FailedLoads failed;
    ask(server.url("/nowhere/y.png"));
    loop.runUntilIdle();
    const auto posted = failed.posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, "no_key_supplied");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].data.isAbsent());
}

TEST_F(CacheFixture, AFileLeftEmptyOrMissingUnderItsRowIsDownloadedAgain) {
    // Empty when the shipped database is built, so a row exists for a file without contents.
    writeFile(bundle / "graphics/empty.png", "");
    start();
    serve("empty.png", "SHIPPED-AGAIN");
    serve("a.png", "FULL");
    ask(prefix + "a.png");
    loop.runUntilIdle();
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(server.requestCount(), 1u);

    // As a power cut can leave them: the saved file emptied, then gone, while
    // its row stands; and a shipped file that is empty.
    writeFile(documents / "graphics/a.png", "");
    ask(prefix + "a.png");
    loop.runUntilIdle();
    fs::remove(documents / "graphics/a.png");
    ask(prefix + "a.png");
    loop.runUntilIdle();
    ask(prefix + "empty.png");
    loop.runUntilIdle();

    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(text(answers[1].data), "FULL");
    EXPECT_EQ(text(answers[2].data), "FULL");
    EXPECT_EQ(text(answers[3].data), "SHIPPED-AGAIN");
    // One request for the first download of a.png, one after it was emptied, one after it was
    // removed, and one for the empty shipped file.
    EXPECT_EQ(server.requestCount(), 4u);
    EXPECT_EQ(readFile(documents / "graphics/a.png"), "FULL");
    EXPECT_EQ(readFile(documents / "graphics/empty.png"), "SHIPPED-AGAIN");
    // The download has taken over the shipped row, so the file in Documents is used from now on
    // and not the empty one in the bundle.
    EXPECT_EQ(db->legacyURLCacheDBRead(prefix + "empty.png")->fromApp, 0u);
}

TEST(CacheFiles, AReadFailingAfterSomeBytesIsAFailure) {
    // A folder opens but every read of it fails: no partial file comes back.
    TemporaryPaths paths;
    EXPECT_FALSE(KTCacheFiles::readChunked(paths.root()).has_value());
    std::string path = paths.root() + "/f";
    // The counterpart to the failing read: 2500 bytes written in chunks come back the same in
    // length and content.
    Bytes data(2500, 7);
    ASSERT_TRUE(KTCacheFiles::writeChunked(path, data));
    EXPECT_EQ(KTCacheFiles::readChunked(path), data);
}

// ---- unsafe keys ------------------------------------------------------------------------------------

TEST_F(CacheFixture, UnsafeKeysAreDeliveredButNeverWrittenOutsideTheCache) {
    start();
    // The client sends dot segments resolved, so the server sees the plain paths.
    for (const char* path : {"/x", "/XRDatabase.sqlite", "/graphics//abs/x"}) {
        // Replies with the path it was asked for, so the file saved below also shows which path
        // reached the server.
        server.route("GET", path, [](const xrtest::RecordedRequest& r) {
            return xrtest::TestResponse{200, "EVIL" + r.path, "text/plain", {}};
        });
    }
    // The first key leaves the graphics folder and the second aims at the working database. Both
    // are downloaded and handed over but get neither a file nor a row, while the third becomes
    // usable once its leading slash is gone.
    ask(prefix + "../x");
    ask(prefix + "a/../../XRDatabase.sqlite");
    ask(prefix + "/abs/x");
    loop.runUntilIdle();

    ASSERT_EQ(answers.size(), 3u);
    for (const auto& a : answers) EXPECT_EQ(text(a.data).substr(0, 4), "EVIL");
    EXPECT_FALSE(db->legacyURLCacheDBRead(prefix + "a/../../XRDatabase.sqlite").has_value());
    // These 15 characters begin every SQLite 3 file, so the database has not been replaced by the
    // server's reply.
    EXPECT_EQ(readFile(db->getWritableDBPath()).substr(0, 15), "SQLite format 3");
    EXPECT_FALSE(fs::exists(documents / "x"));
    EXPECT_FALSE(fs::exists(fs::path(paths.root()) / "x"));
    // A leading "/" is stripped: that key is an ordinary one inside the folder.
    EXPECT_EQ(readFile(documents / "graphics/abs/x"), "EVIL/graphics//abs/x");
    // Walks everything below the temporary root, so a file written in an unexpected place is found
    // too. rfind with position 0 is a test for a prefix.
    for (const auto& entry : fs::recursive_directory_iterator(paths.root())) {
        auto rel = fs::relative(entry.path(), paths.root()).string();
        EXPECT_TRUE(rel.rfind("bundle", 0) == 0 || rel.rfind("Documents", 0) == 0 || rel.rfind("Caches", 0) == 0 ||
                    rel.rfind("config", 0) == 0 || rel == "anchor.pem")
            << rel;
    }
}

TEST(CacheKeys, KeysAndSourcesFollowTheFirstMatchingFolder) {
    // The second folder's URL is a prefix of the first's, so a URL under g/ matches both and the
    // order decides: it belongs to graphics, and other/b.png falls through to all.
    std::vector<KTDatabase::URLFolder> folders{{"https://h/g/", "graphics", 0}, {"https://h/", "all", 0}};
    struct Case {
        std::string url;
        bool useFolders;
        std::optional<std::string> source, key;
    };
    // With folders the query stays in the key; without them the key is the bare file name. Keys
    // that climb with "..", contain a NUL or are empty give neither key nor source. The NUL case
    // passes its length explicitly, since the string would otherwise end before that character.
    const Case cases[] = {
        {"https://h/g/ui/icons/a.png?v=3", true, "graphics", "ui/icons/a.png?v=3"},
        {"https://h/g/ui/icons/a.png?v=3", false, "graphics", "a.png"},
        {"https://h/other/b.png", true, "all", "other/b.png"},
        {"https://h/g//lead.png", true, "graphics", "lead.png"},
        {"https://h/g/../x", true, std::nullopt, std::nullopt},
        {"https://h/g/a/../../db", true, std::nullopt, std::nullopt},
        {std::string("https://h/g/a\0b", 14), true, std::nullopt, std::nullopt},
        {"https://h/g/", true, std::nullopt, std::nullopt},
        {"ftp://elsewhere/c.png", true, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = KTDatabase::keyAndSourceFor(c.url, folders, c.useFolders);
        EXPECT_EQ(got.source, c.source) << c.url;
        EXPECT_EQ(got.key, c.key) << c.url;
    }
}

// ---- deletes, clearing, merges, the thread ------------------------------------------------------

TEST_F(CacheFixture, DeletesOvertakeLookupsQueuedBeforeThem) {
    start(true, /*startThread=*/false);
    // A download recorded earlier.
    {
        // A second database object over the same Documents folder leaves a row and a saved file
        // holding OLD. It is shut down before the first object's thread starts, so the two do not
        // work on the file at the same time.
        auto seed = make<KTDatabase>();
        seed->setupDBWithBatchFileAndVersionNumberAndUseFolders("XRDatabase.sqlite", "", "1", true);
        seed->addURLFolderTheFolder(prefix, "graphics");
        seed->setHttpClient(client);
        serve("d.png", "OLD");
        seed->request(prefix + "d.png", Callback([](const Value&) {}), false);
        seed->startDBThread();
        loop.runUntilIdle();
        seed->shutdownDBThread();
    }
    ASSERT_EQ(server.requestCount(), 1u);
    serve("d.png", "NEW");
    ask(prefix + "d.png");          // lookup queued (the queue waits for the thread)
    db->clearFiletypeFromDB("png");  // queued after it, runs before it
    db->startDBThread();
    loop.runUntilIdle();
    ASSERT_EQ(answers.size(), 1u);
    // NEW proves the order: had the lookup run first, it would have found the row and returned OLD
    // from the saved file.
    EXPECT_EQ(text(answers[0].data), "NEW");
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(CacheFixture, ClearingDuringADownloadAnswersEachRequesterOnceWithTheFile) {
    start();
    serve("c.png", "C");
    server.setMode(xrtest::ServerMode::Stall);
    ask(prefix + "c.png");
    ask(prefix + "c.png");
    ASSERT_TRUE(server.waitForRequests(1));
    db->clearCache();  // housekeeping: the requesters start again
    // A second request while the first is still held shows that clearing has started the download
    // afresh for the waiting requesters.
    ASSERT_TRUE(server.waitForRequests(2));
    server.releaseStalled();
    loop.runUntilIdle();
    // Two answers and not four: the download begun before the clearing delivers nothing of its
    // own, although it is released as well.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(text(answers[0].data), "C");
    EXPECT_EQ(text(answers[1].data), "C");
    EXPECT_EQ(db->statusOf(prefix + "c.png"), KTCacheEntryResolved);
}

// The request comes first because clearing a path acts on a resolved entry; it then removes both
// the entry in memory and the row.
TEST_F(CacheFixture, ClearImagePathDeletesAResolvedRowOnly) {
    writeFile(bundle / "graphics/r.png", "R");
    start();
    ask(prefix + "r.png");
    loop.runUntilIdle();
    ASSERT_EQ(db->statusOf(prefix + "r.png"), KTCacheEntryResolved);
    db->clearImagePathFromDB(prefix + "r.png");
    loop.runUntilIdle();
    EXPECT_FALSE(db->statusOf(prefix + "r.png").has_value());
    EXPECT_FALSE(db->legacyURLCacheDBRead(prefix + "r.png").has_value());
}

TEST_F(CacheFixture, AMergeRightAfterStartRunsOnTheOpenDatabase) {
    // One valid statement, an empty line and one that is not SQL: the merge passes over the last
    // two and still calls its handler.
    writeFile(bundle / "XRDatabase_batch.txt",
              "INSERT INTO images VALUES ('m.png', 'm.png', 3, 'graphics', 1);\n\nnot sql at all;\n");
    start(true, false);
    db->startDBThread();
    bool merged = false;
    bool onMain = false;
    // Asked for immediately after the thread was started, the merge is queued behind the opening
    // of the file. Its handler is called on the main thread.
    db->getDBThread()->mergeWithCompletion([&] {
        merged = true;
        onMain = RunLoop::isMainThread();
    });
    loop.runUntil([&] { return merged; }, 5);
    EXPECT_TRUE(merged);
    EXPECT_TRUE(onMain);
    auto row = db->legacyURLCacheDBRead(prefix + "m.png");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->version, 3u);
}

TEST_F(CacheFixture, StopMergeStopsBeforeTheNextLineAndSkipsTheHandler) {
    writeFile(bundle / "XRDatabase_batch.txt", "INSERT INTO images VALUES ('s.png', 's.png', 3, 'graphics', 1);\n");
    start();
    auto thread = db->getDBThread();
    bool called = false;
    {
        // Holding the database lock keeps the merge waiting before its first line.
        std::lock_guard hold(thread->dbLock);
        thread->mergeWithCompletion([&] { called = true; });
        // Called while the merge cannot get past the lock. When the block ends and frees the lock,
        // the merge sees the stop before its first line, so neither the row nor the handler call
        // comes.
        db->stopMerge();
    }
    loop.runUntilIdle();  // the merge runs out
    EXPECT_FALSE(called);
    EXPECT_FALSE(db->legacyURLCacheDBRead(prefix + "s.png").has_value());
}

TEST_F(CacheFixture, CancellingTheThreadStopsAMergeBetweenTwoLines) {
    // The first line waits in a function of the connection until the thread
    // is cancelled; the second must then never run.
    writeFile(bundle / "XRDatabase_batch.txt",
              "SELECT hold_merge();\n"
              "INSERT INTO images VALUES ('late.png', 'late.png', 3, 'graphics', 1);\n");
    start();
    // A thread of its own on the working file, so that the function is in
    // place before any merge: the merge is queued behind the opening.
    auto thread = std::make_unique<KTDatabaseThread>(db->getDBThread()->dbPath(),
                                                     (bundle / "XRDatabase_batch.txt").string(), "99999");
    // Shared between this thread and the database thread, hence the atomics. It lives on the
    // test's stack, which holds because cancel returns after the merge has stopped using it.
    struct Gate {
        KTDatabaseThread* thread;
        std::atomic<bool> entered{false};
        std::atomic<int> registered{-1};  // -1 until opened, -2 when no file opened
    } gate{thread.get()};
    thread->start([&gate] {
        std::lock_guard hold(gate.thread->dbLock);
        // Reports a failed opening with a value of its own, so the wait below ends and the
        // assertion fails instead of the test hanging.
        if (gate.thread->local_database == nullptr) return void(gate.registered = -2);
        // SQLite takes a plain function pointer, so the lambda captures nothing and finds the gate
        // through the user data given at registration.
        auto wait = [](sqlite3_context* context, int, sqlite3_value**) {
            auto* g = static_cast<Gate*>(sqlite3_user_data(context));
            g->entered = true;
            while (!g->thread->isCancelled()) std::this_thread::yield();
            sqlite3_result_null(context);
        };
        gate.registered = sqlite3_create_function(gate.thread->local_database, "hold_merge", 0, SQLITE_UTF8, &gate,
                                                  wait, nullptr, nullptr);
    });
    bool called = false;
    thread->mergeWithCompletion([&] { called = true; });
    while (!gate.entered && (gate.registered == -1 || gate.registered == SQLITE_OK)) std::this_thread::yield();
    // The wait above ends either when the first line has entered the function or when registering
    // failed; this tells the two apart.
    ASSERT_EQ(gate.registered, SQLITE_OK);
    thread->cancel();  // returns once the merge has stopped and the file is closed
    loop.runUntilIdle();
    EXPECT_FALSE(called);
    // The thread has closed its connection, so the file is read through a new one.
    sqlite3* file = nullptr;
    ASSERT_EQ(sqlite3_open(thread->dbPath().c_str(), &file), SQLITE_OK);
    // Starts at -1 so that a query that fails, and so never calls back, cannot pass for a count of
    // zero.
    int rows = -1;
    sqlite3_exec(
        file, "SELECT COUNT(*) FROM images WHERE local_img_name = 'late.png';",
        [](void* out, int, char** values, char**) {
            *static_cast<int*>(out) = std::atoi(values[0]);
            return 0;
        },
        &rows, nullptr);
    sqlite3_close(file);
    EXPECT_EQ(rows, 0);
}

// A lookup made while no thread runs stays in the queue: it is neither answered nor refused until
// startDBThread is called again.
TEST_F(CacheFixture, LookupsWaitForTheNextThreadAfterShutdown) {
    writeFile(bundle / "graphics/w.png", "W");
    start();
    db->shutdownDBThread();
    ask(prefix + "w.png");
    loop.runUntilIdle();
    EXPECT_TRUE(answers.empty());
    db->startDBThread();
    loop.runUntilIdle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(text(answers[0].data), "W");
}

TEST_F(CacheFixture, SetupCopiesTheShippedDatabaseOnce) {
    start(true, false);
    // Setup has already made the working copy, so there is nothing left to copy and the result is
    // 0. The forced overwrite replaces the copy regardless and returns 1.
    EXPECT_EQ(db->createEditableCopyOfDatabaseIfNeeded(), 0);
    EXPECT_EQ(db->overwriteOldWithNew(), 1);
    EXPECT_EQ(db->buildUrlForNameAndType("x.png", 0), prefix + "x.png");
    // No folder was registered for type 1, so no URL can be built.
    EXPECT_EQ(db->buildUrlForNameAndType("x.plist", 1), "");
}

// ---- string tables -------------------------------------------------------------------------------------

TEST_F(CacheFixture, AStringTableMissingFromTheBundleComesByOneUnrecordedGet) {
    writeFile(bundle / "graphics/en/shipped.plist", "SHIPPED");
    start();
    serve("en/lib.plist", "TABLE");
    // Returns the data directly and needs no callback: a table found in the bundle costs no
    // request.
    EXPECT_EQ(text(db->localDataForURL(prefix + "en/shipped.plist")), "SHIPPED");
    EXPECT_EQ(server.requestCount(), 0u);

    std::atomic<bool> done{false};
    Value got;
    // The call blocks until the download is complete, so it runs on a thread of its own while this
    // one keeps turning the main loop.
    std::thread parser([&] {
        got = db->localDataForURL(prefix + "en/lib.plist");
        done = true;
    });
    int turns = 0;
    while (!done) {
        // Counts turns of the main loop during the wait, which shows that the blocking call does
        // not hold up the main thread.
        RunLoop::main().post([&] { ++turns; });
        loop.runUntilIdle();
        std::this_thread::yield();
    }
    // After the join the value written by the other thread can be read here without a lock.
    parser.join();
    EXPECT_EQ(text(got), "TABLE");
    EXPECT_GT(turns, 0);
    EXPECT_EQ(server.requestCount(), 1u);
    // The downloaded table is passed on but leaves no file and no row, so it does not enter the
    // cache.
    EXPECT_FALSE(fs::exists(documents / "graphics/en/lib.plist"));
    EXPECT_FALSE(db->legacyURLCacheDBRead(prefix + "en/lib.plist").has_value());
}

// ---- images --------------------------------------------------------------------------------------------

TEST_F(CacheFixture, LoadImageHandsTheDecodedImageToItsReceiver) {
    struct Receiver : gfx::ImageReceiver {
        gfx::Image image;
        void setImage(const gfx::Image& i) override { image = i; }
    };
    gfx::Image source;
    source.width = 8;
    source.height = 4;
    // Four bytes for each of the 8 x 4 pixels, 128 in all, which the encoder needs to match the
    // width and height.
    source.pixels.assign(8 * 4 * 4, 200);
    auto png = gfx::encodePng(source);
    writeFile(bundle / "graphics/img.png", std::string(png.begin(), png.end()));
    start();
    auto whole = std::make_shared<Receiver>();
    auto scaled = std::make_shared<Receiver>();
    // Without a size the receiver gets the image as decoded, 8 x 4; with one it gets the image
    // scaled to 4 x 2. Both start from the same shipped file.
    db->loadImageForObject(prefix + "img.png", whole);
    db->loadImageForObject(prefix + "img.png", scaled, 4, 2);
    loop.runUntilIdle();
    EXPECT_EQ(whole->image.width, 8);
    EXPECT_EQ(whole->image.height, 4);
    EXPECT_EQ(scaled->image.width, 4);
    EXPECT_EQ(scaled->image.height, 2);
}

TEST(CacheFactory, NamesItsProviderByClass) {
    // The factory's state is static, so any provider left by another test is dropped first. An
    // empty class name then selects the shared KTDatabase.
    KTCacheFactory::setCacheProvider(nullptr);
    KTCacheFactory::setProviderClass("");
    EXPECT_EQ(KTCacheFactory::cacheProvider().get(), KTDatabase::database().get());
    KTCacheFactory::setProviderClass("NoSuchProvider");
    auto missing = KTCacheFactory::cacheProvider();
    EXPECT_NE(missing.get(), KTDatabase::database().get());
    // An unknown class name still yields a provider, different from the database, and the factory
    // keeps it: a second call returns the same object.
    EXPECT_EQ(missing.get(), KTCacheFactory::cacheProvider().get());
    // Puts the default back for the tests that follow in this process.
    KTCacheFactory::setProviderClass("");
}

}  // namespace

// Clearing by extension takes the downloaded .png row, leaves the .xml one, and spares the shipped
// .png row, whose file cannot be lost from the bundle by forgetting it.
TEST_F(CacheFixture, AnExtensionDeleteForgetsDownloadsAndKeepsShippedRows) {
    writeFile(bundle / "graphics/shipped.png", "SHIPPED");
    start();
    serve("fetched.png", "FETCHED");
    serve("fetched.xml", "<x/>");
    ask(prefix + "fetched.png");
    ask(prefix + "fetched.xml");
    loop.runUntilIdle();
    ASSERT_TRUE(db->legacyURLCacheDBRead(prefix + "fetched.png"));
    db->clearFiletypeFromDB("png");
    loop.runUntilIdle();
    EXPECT_FALSE(db->legacyURLCacheDBRead(prefix + "fetched.png"));
    EXPECT_TRUE(db->legacyURLCacheDBRead(prefix + "fetched.xml"));
    auto shipped = db->legacyURLCacheDBRead(prefix + "shipped.png");
    ASSERT_TRUE(shipped);
    EXPECT_EQ(shipped->fromApp, 1u);
    // The shipped file is still read from the bundle; the forgotten one comes again.
    answers.clear();
    ask(prefix + "shipped.png");
    ask(prefix + "fetched.png");
    loop.runUntilIdle();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(text(answers[0].data), "SHIPPED");
    EXPECT_EQ(text(answers[1].data), "FETCHED");
    // Two first downloads and the repeated one for fetched.png; the shipped file adds none.
    EXPECT_EQ(server.requestCount(), 3u);
}

// Unlike clearCache, clearing a single path does not restart a running download. The entry is not
// resolved yet, so the call passes it by and the download goes on to save and record its file.
TEST_F(CacheFixture, ClearingAPathWhileItDownloadsLeavesTheDownloadsRecord) {
    start();
    serve("busy.png", "BUSY");
    server.setMode(xrtest::ServerMode::Stall);
    ask(prefix + "busy.png");
    ASSERT_TRUE(server.waitForRequests(1));
    db->clearImagePathFromDB(prefix + "busy.png");  // not resolved yet: nothing to clear
    server.releaseStalled();
    loop.runUntilIdle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(text(answers[0].data), "BUSY");
    EXPECT_EQ(db->statusOf(prefix + "busy.png"), KTCacheEntryResolved);
    EXPECT_TRUE(db->legacyURLCacheDBRead(prefix + "busy.png"));
}

TEST_F(CacheFixture, DownloadedFilesAreMarkedToStayOutOfBackups) {
    start();
    serve("saved.png", "SAVED");
    ask(prefix + "saved.png");
    loop.runUntilIdle();
    ASSERT_EQ(answers.size(), 1u);
    const std::string path = db->savePathFor(prefix + "saved.png");
    ASSERT_EQ(readFile(path), "SAVED");
    char value[16] = {};
    const ssize_t size = ::getxattr(path.c_str(), "user.xdg.robots.backup", value, sizeof value);
    // Not every file system stores user attributes; there the test is skipped. Any other error,
    // such as a missing attribute, fails at the assertion below.
    if (size < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) GTEST_SKIP() << "no user attributes on this file system";
    ASSERT_GE(size, 0) << std::strerror(errno);
    // getxattr adds no terminating NUL, so the text is built from the returned length.
    EXPECT_EQ(std::string(value, static_cast<size_t>(size)), "false");
}

TEST_F(CacheFixture, ARecordThatCannotBeWrittenStillDeliversAndTheNextRequestLooksAgain) {
    // The database refuses every new record.
    writeFile(bundle / "XRDatabase_batch.txt",
              "CREATE TRIGGER refuse BEFORE INSERT ON images BEGIN SELECT RAISE(FAIL, 'refused'); END;\n");
    start(true, false);
    db->startDBThread();
    bool merged = false;
    db->getDBThread()->mergeWithCompletion([&] { merged = true; });
    // The trigger must be in place before the first request, otherwise its record would be
    // accepted.
    ASSERT_TRUE(loop.runUntil([&] { return merged; }, 5));
    serve("w.png", "WRITTEN?");
    ask(prefix + "w.png");
    loop.runUntilIdle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(text(answers[0].data), "WRITTEN?");
    // A failed record ends the entry although the file was delivered. Left resolved, it would
    // claim a row that does not exist; without it the next request looks in the database again.
    EXPECT_FALSE(db->statusOf(prefix + "w.png").has_value());  // the entry ended
    EXPECT_FALSE(db->legacyURLCacheDBRead(prefix + "w.png"));
    ask(prefix + "w.png");
    loop.runUntilIdle();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(text(answers[1].data), "WRITTEN?");
    EXPECT_EQ(server.requestCount(), 2u);  // no record: downloaded again
}

// Brings three records to the database queue together and lets the middle one be refused, to show
// that one failure neither undoes nor blocks the others.
TEST_F(CacheFixture, RecordsWrittenTogetherSucceedOrFailOneByOne) {
    // The database refuses the record of one key only.
    writeFile(bundle / "XRDatabase_batch.txt",
              "CREATE TRIGGER refuse BEFORE INSERT ON images WHEN NEW.target_file_path = 'bad.png' "
              "BEGIN SELECT RAISE(FAIL, 'refused'); END;\n");
    start(true, false);
    db->startDBThread();
    bool merged = false;
    db->getDBThread()->mergeWithCompletion([&] { merged = true; });
    ASSERT_TRUE(loop.runUntil([&] { return merged; }, 5));
    const std::vector<std::string> keys{"a.png", "bad.png", "b.png"};
    server.setMode(xrtest::ServerMode::Stall);
    for (const auto& key : keys) {
        serve(key, "FILE " + key);
        ask(prefix + key);
    }
    // Every lookup done and every download held by the server: the database
    // queue then keeps the records until all three files are saved.
    ASSERT_TRUE(server.waitForRequests(3));
    // With the queue held, each download gets as far as the saved state and stops there, since the
    // next step is its record.
    db->getDBOperationQueue().setSuspended(true);
    server.releaseStalled();
    ASSERT_TRUE(loop.runUntil(
        [&] {
            return std::all_of(keys.begin(), keys.end(),
                               [&](const std::string& key) { return db->statusOf(prefix + key) == KTCacheEntrySaved; });
        },
        60));
    // All three records now wait side by side and are written once the queue runs again.
    db->getDBOperationQueue().setSuspended(false);
    loop.runUntilIdle();

    ASSERT_EQ(answers.size(), 3u);
    // The order in which the released downloads finish is not fixed, so the answers are compared
    // without regard to order, while a doubled one would still show.
    std::multiset<std::string> got;
    for (const auto& a : answers) got.insert(text(a.data));
    EXPECT_EQ(got, (std::multiset<std::string>{"FILE a.png", "FILE bad.png", "FILE b.png"}));
    EXPECT_EQ(db->statusOf(prefix + "a.png"), KTCacheEntryResolved);
    EXPECT_EQ(db->statusOf(prefix + "b.png"), KTCacheEntryResolved);
    // The refused key loses its entry, and its requester has still received the file; the other
    // two keep both entry and row.
    EXPECT_FALSE(db->statusOf(prefix + "bad.png").has_value());
    EXPECT_TRUE(db->legacyURLCacheDBRead(prefix + "a.png"));
    EXPECT_TRUE(db->legacyURLCacheDBRead(prefix + "b.png"));
    EXPECT_FALSE(db->legacyURLCacheDBRead(prefix + "bad.png"));
}
