/*
 * Answers requests for files by URL from two folders, one in the bundle and one for downloads,
 * with a SQLite table that remembers which of the two holds each key. A request cuts its URL down
 * to a key and looks up the row. It then answers from the disk, or joins or starts a download that
 * saves the file, records it on the main loop and answers everyone waiting. storeLock_ guards the
 * database handle and lock_ the waiting callbacks; neither is held while callbacks are delivered.
 * The populate methods fill the table by walking the folders.
 */
#include "framework/display/cache/KTCoreDataCache.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "framework/display/cache/KTCacheOperations.h"
#include "framework/display/cache/KTDatabase.h"
#include "framework/display/library/KTLibrary.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Queues.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"

namespace fs = std::filesystem;

namespace {
const bool registered = KTCacheFactory::registerProviderClass("KTCoreDataCache", &KTCoreDataCache::cacheProvider);

// A static inside a function is built at its first use, so the lock and the source also work when
// another file's static initialiser calls in.
std::mutex& hookLock() {
    static std::mutex m;
    return m;
}
std::function<std::string()>& particlesSource() {
    static std::function<std::string()> source;
    return source;
}

// A URL text with a path component appended.
std::string appendComponent(std::string base, std::string_view name) {
    // "a/b" and "c.png" give "a/b/c.png". An empty base adds no slash, so the name comes back as
    // it is.
    if (!base.empty() && base.back() != '/' && (name.empty() || name.front() != '/')) base += '/';
    return base + std::string(name);
}

}  // namespace

KTCoreDataCache::~KTCoreDataCache() {
    std::lock_guard lock(storeLock_);
    // sqlite3_close refuses a connection that still has open statements, so each method here that
    // prepares one finalizes it before it returns.
    if (store_) sqlite3_close(store_);
}

std::shared_ptr<KTCoreDataCache> KTCoreDataCache::instance() {
    (void)registered;
    static std::shared_ptr<KTCoreDataCache> provider = make<KTCoreDataCache>();
    return provider;
}

std::shared_ptr<KTCacheProvider> KTCoreDataCache::cacheProvider() { return instance(); }

void KTCoreDataCache::setParticlesURLSource(std::function<std::string()> source) {
    std::lock_guard lock(hookLock());
    particlesSource() = std::move(source);
}

std::string KTCoreDataCache::particlesURLText() {
    std::function<std::string()> source;
    {
        // Only the copy is made under the lock. The source then runs unlocked, so it may be slow
        // or set a new source without blocking on hookLock().
        std::lock_guard lock(hookLock());
        source = particlesSource();
    }
    return source ? source() : std::string();
}

// With a library text of "base/", the URL "base/a/b.png" becomes the key "a/b.png", the same form
// the folder walk records. A URL without that text is its own key.
std::string KTCoreDataCache::keyFor(const std::string& url) {
    std::string key = url;
    std::string graphics = KTLibrary::graphicsURLText();
    // An empty text is found at position 0 every time and erasing it removes nothing, so without
    // this test the loop would never end.
    if (!graphics.empty()) {
        for (size_t at; (at = key.find(graphics)) != std::string::npos;) key.erase(at, graphics.size());
    }
    return key;
}

std::string KTCoreDataCache::downloadUrl() const { return Paths::documentsFile("graphics"); }
std::string KTCoreDataCache::graphicsUrl() const { return Paths::bundleFile("graphics"); }
std::string KTCoreDataCache::persistentStoreUrl() const { return Paths::cachesFile("ktcache.sqlite"); }

void KTCoreDataCache::report(const std::string& text) {
    XR_LOG_WARNING("KTCoreDataCache: %@", text);
    if (errorHandler_) errorHandler_->cacheProviderError(this, Value(text));
}

// Opens the database on first use; callers hold storeLock_. After a failure store_ stays null, so
// the next call tries again.
sqlite3* KTCoreDataCache::store() {
    if (store_) return store_;
    sqlite3* db = nullptr;
    if (sqlite3_open(persistentStoreUrl().c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS KTCacheEntry (url TEXT PRIMARY KEY, downloaded INTEGER NOT NULL);",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        // The message belongs to the handle and must be read before the close. A failed open
        // usually still yields a handle that has to be closed, and closing null does nothing.
        report(std::string("cannot open the store: ") + (db ? sqlite3_errmsg(db) : "out of memory"));
        sqlite3_close(db);
        return nullptr;
    }
    store_ = db;
    return store_;
}

// True means a downloaded file, false a shipped one. None means no row if error is untouched and a
// failure if it is set, so the caller must pass in an empty string and test it afterwards.
std::optional<bool> KTCoreDataCache::fetchEntry(const std::string& key, std::string* error) {
    sqlite3* db = store();
    if (!db) {
        *error = "no store";
        return std::nullopt;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT downloaded FROM KTCacheEntry WHERE url = ?;", -1, &stmt, nullptr) != SQLITE_OK) {
        *error = sqlite3_errmsg(db);
        return std::nullopt;
    }
    sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    std::optional<bool> found;
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) found = sqlite3_column_int(stmt, 0) != 0;
    else if (rc != SQLITE_DONE) *error = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return found;
}

// The url is the primary key, so a second save for a key replaces its flag instead of adding a
// row. Without a store it returns false and leaves error as it was, since store() has already
// reported the cause.
bool KTCoreDataCache::saveEntry(const std::string& key, bool downloaded, std::string* error) {
    sqlite3* db = store();
    if (!db) return false;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO KTCacheEntry (url, downloaded) VALUES (?, ?);", -1, &stmt,
                           nullptr) != SQLITE_OK) {
        *error = sqlite3_errmsg(db);
        return false;
    }
    sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt, 2, downloaded ? 1 : 0);
    bool ok = sqlite3_step(stmt) == SQLITE_DONE;
    if (!ok) *error = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return ok;
}

bool KTCoreDataCache::request(const std::string& url, Callback callback, bool wantsPath) {
    std::string key = keyFor(url);
    if (!KTDatabase::isSafeKey(key)) {
        // A key that would leave the folders is answered with none.
        KTDatabase::deliver({{std::move(callback), wantsPath}}, Value(), std::string());
        return true;
    }
    std::string error;
    std::optional<bool> found;
    {
        // Held for the lookup alone; the file check and the delivery below run without it.
        std::lock_guard lock(storeLock_);
        found = fetchEntry(key, &error);
    }
    if (!error.empty()) {
        // Answered all the same, with none, as a failed download is.
        report("cannot read the store: " + error);
        KTDatabase::deliver({{std::move(callback), wantsPath}}, Value(), std::string());
        return true;
    }
    // A recorded file that is absent or empty (a download is never empty; a
    // crash can leave one so) is missing: downloaded again.
    if (found && !hasContent(key, *found)) {
        XR_LOG_WARNING("KTCoreDataCache: %@ is missing or empty; downloading it again", key);
        found.reset();
    }
    bool pending;
    {
        std::lock_guard lock(lock_);
        auto& list = callbacks_[key];
        // The first request for a missing key finds the list empty and starts the download; a
        // second one finds one callback there and only waits. The callback is stored before the
        // download is queued, so even a very quick answer finds it.
        pending = !list.empty();
        list.push_back({std::move(callback), wantsPath});
    }
    // This answers everyone waiting under the key, not just this caller. If a download for it is
    // still finishing, its own notify then finds no callbacks and returns.
    if (found) notify(key, *found);
    else if (!pending) {
        // The download blocks its thread until the answer comes, so it runs on the global queue;
        // the captured reference keeps the provider alive meanwhile.
        auto self = sharedSelfAs<KTCoreDataCache>();
        DispatchQueue::global().async([self, key] { self->download(key); });
    }
    return true;
}

// An empty result means the key has no place in the folder, and callers must test for it.
std::string KTCoreDataCache::pathFor(const std::string& key, bool downloaded) const {
    return Paths::joinInside(downloaded ? downloadUrl() : graphicsUrl(), key);
}

bool KTCoreDataCache::hasContent(const std::string& key, bool downloaded) const {
    const std::string path = pathFor(key, downloaded);
    std::error_code ec;
    // On failure file_size returns the largest possible number, which passes the "> 0" test, so
    // the error code has to be checked after it.
    return !path.empty() && fs::file_size(path, ec) > 0 && !ec;
}

// Moving the list out and erasing it under one lock means each callback is answered once, and the
// next request for the key starts with an empty list.
std::vector<KTDatabaseCallback> KTCoreDataCache::takeCallbacks(const std::string& key) {
    std::lock_guard lock(lock_);
    auto it = callbacks_.find(key);
    if (it == callbacks_.end()) return {};
    auto callbacks = std::move(it->second);
    callbacks_.erase(it);
    return callbacks;
}

void KTCoreDataCache::notify(const std::string& key, bool downloaded) {
    std::vector<KTDatabaseCallback> callbacks = takeCallbacks(key);
    if (callbacks.empty()) return;
    std::string path = pathFor(key, downloaded);
    // The file is read outside lock_, so other requests can go on. If it cannot be read, the
    // callbacks are still answered, with no value and no path.
    auto data = path.empty() ? std::nullopt : KTCacheFiles::readChunked(path);
    if (!data) report("cannot read " + (path.empty() ? key : path));
    KTDatabase::deliver(std::move(callbacks), data ? Value::bytes(std::move(*data)) : Value(),
                        data ? path : std::string());
}

void KTCoreDataCache::fail(const std::string& key) {
    // Every accepted request is answered: a failed download or save answers none.
    KTDatabase::deliver(takeCallbacks(key), Value(), std::string());
}

void KTCoreDataCache::download(const std::string& key) {
    std::string error;
    net::HttpClient& client = httpClient_ ? *httpClient_ : net::HttpClient::shared();
    // Puts back the text that keyFor removed.
    auto data = KTCacheFiles::fetchWhole(client, appendComponent(KTLibrary::graphicsURLText(), key), &error);
    if (!data) {
        report(error);
        fail(key);
        return;
    }
    std::string path = Paths::joinInside(downloadUrl(), key);
    // From here on an empty error means success, which is what saveDataToFile returns when the
    // file is written.
    error = path.empty() ? "no place for " + key : saveDataToFile(*data, path);
    if (!error.empty()) {
        report(error);
        fail(key);
        return;
    }
    auto self = sharedSelfAs<KTCoreDataCache>();
    // The row is written only after the file is whole on the disk, so it never points at an
    // unfinished download. If recording fails, that is only reported: the requesters still get the
    // saved file.
    RunLoop::main().post([self, key] {
        std::string error;
        bool saved;
        {
            std::lock_guard lock(self->storeLock_);
            saved = self->saveEntry(key, true, &error);
        }
        if (!saved) self->report("cannot record " + key + ": " + error);
        self->notify(key, true);
    });
}

std::string KTCoreDataCache::saveDataToFile(const Bytes& data, const std::string& path) {
    if (!KTCacheFiles::writeReplacing(path, data)) return "cannot write " + path;
    return {};
}

// The type is ignored, as the key comes from the URL alone. This variant asks for the bytes, the
// next one for the path.
bool KTCoreDataCache::getFileOfTypeWithCallbackTargetAndSelectorAndParams(const std::string& url, int32_t,
                                                                          std::weak_ptr<Object> target,
                                                                          const std::string& selector,
                                                                          const Value& params) {
    return request(url, Callback(std::move(target), selector, params), false);
}

void KTCoreDataCache::getLocalFileNameOfTypeWithCallbackTargetAndSelectorAndParams(const std::string& url, int32_t,
                                                                                   std::weak_ptr<Object> target,
                                                                                   const std::string& selector,
                                                                                   const Value& params) {
    request(url, Callback(std::move(target), selector, params), true);
}

std::string KTCoreDataCache::buildUrlForNameAndType(std::string_view name, int32_t type) {
    if (type == Graphics) return appendComponent(KTLibrary::graphicsURLText(), name);
    if (type == Particles) return appendComponent(particlesURLText(), name);
    return {};
}

// One row of either kind is enough, so a single recorded download also counts. A store that cannot
// be opened or read gives false.
bool KTCoreDataCache::hasBeenPopulated() {
    std::lock_guard lock(storeLock_);
    sqlite3* db = store();
    if (!db) return false;
    sqlite3_stmt* stmt = nullptr;
    bool any = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM KTCacheEntry LIMIT 1;", -1, &stmt, nullptr) == SQLITE_OK) {
        any = sqlite3_step(stmt) == SQLITE_ROW;
    } else {
        report(std::string("cannot read the store: ") + sqlite3_errmsg(db));
    }
    sqlite3_finalize(stmt);
    return any;
}

void KTCoreDataCache::populate() { doPopulateDownloaded(graphicsUrl(), false); }

void KTCoreDataCache::repopulate() {
    {
        // The lock must be released before the walks below, which take it themselves. Clearing
        // store_ makes the first of them open a new, empty database.
        std::lock_guard lock(storeLock_);
        if (store_) sqlite3_close(store_);
        store_ = nullptr;
        std::error_code ec;
        fs::remove(persistentStoreUrl(), ec);
        if (ec) report("cannot remove the store: " + ec.message());
    }
    doPopulateDownloaded(downloadUrl(), true);
    // The shipped folder comes second, so its rows win: a key present in both folders is first
    // saved with 1 and then replaced with 0.
    doPopulateDownloaded(graphicsUrl(), false);
}

void KTCoreDataCache::doPopulateDownloaded(const std::string& folder, bool downloaded) {
    // The comparison is case-sensitive and sees only the last extension: "a.pvr.ccz" counts as
    // ".ccz", while "a.PNG" is not recorded.
    static const std::set<std::string> kExtensions{".jpg", ".xml", ".png", ".gif", ".ccz",
                                                   ".plist", ".manifest", ".index", ".json", ".model"};
    std::error_code ec;
    fs::path root = fs::canonical(folder, ec);
    // A folder that does not exist, such as the download folder before the first download, simply
    // adds nothing.
    if (ec) return;
    std::lock_guard lock(storeLock_);
    sqlite3* db = store();
    if (!db) return;
    // One transaction for the whole walk spares a separate commit to the disk for each file.
    // storeLock_ is held throughout, so lookups wait until the walk ends.
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    // Folder by folder: one that cannot be read (or read further) is skipped
    // with a log line, and the walk goes on with the rest.
    std::vector<fs::path> folders{root};
    while (!folders.empty()) {
        const fs::path current = std::move(folders.back());
        folders.pop_back();
        std::error_code walkError;
        fs::directory_iterator it(current, fs::directory_options::skip_permission_denied, walkError);
        for (; !walkError && it != fs::directory_iterator(); it.increment(walkError)) {
            std::error_code itemError;
            // Folders are entered once, by their own path (a link to one is not followed).
            if (it->is_directory(itemError) && !it->is_symlink(itemError)) {
                folders.push_back(it->path());
                continue;
            }
            // Links to files are resolved, so the key names the target. Below a root "/r", a link
            // to "/r/b/c.png" is recorded as "b/c.png", while one to "/x/c.png" becomes
            // "../x/c.png" and is dropped by the test for "..".
            fs::path item = fs::canonical(it->path(), itemError);
            if (itemError || !kExtensions.count(item.extension().string())) continue;
            std::string key = item.lexically_relative(root).generic_string();
            if (key.empty() || key.rfind("..", 0) == 0) continue;
            std::string error;
            // A file that cannot be recorded is passed over and the walk goes on.
            saveEntry(key, downloaded, &error);
        }
        if (walkError) XR_LOG_WARNING("cache: %@ skipped while recording files: %@", current.string(), walkError.message());
    }
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
}
