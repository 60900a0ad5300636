/*
 * Answers asset URLs with bytes or a local path through a chain of queued stages. A first request
 * for a URL puts an entry into cacheQueue_ and queues a database lookup; later requests join that
 * entry, and the queue functions pass it on to the file, download, save and record stages. Answers
 * leave through deliver(), which posts them to the main run loop. Lookups wait on a suspended
 * queue until startDBThread() or getDBThread() has run, and the file names must be set before
 * that, because the thread is given its paths when it is made. Each group of state has its own
 * lock, and several functions end a lock's scope early because what they call next takes the same
 * one.
 */
#include "framework/display/cache/KTDatabase.h"

#include <filesystem>

#include "framework/display/cache/KTCacheOperations.h"
#include "framework/display/image/KTImageReference.h"
#include "framework/ui/util/KTConstants.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Shutdown.h"
#include "platform/graphics/ImageDecoder.h"
#include "platform/net/HttpClient.h"

namespace fs = std::filesystem;

namespace {
// The call registers the provider during static initialisation; the bool only gives that call a
// place to run.
const bool databaseRegistered = KTCacheFactory::registerProviderClass("KTDatabase", &KTDatabase::cacheProvider);

std::mutex& instanceLock() {
    static std::mutex m;
    return m;
}

// With an error_code the check does not throw: a missing or unreadable path gives false, as does a
// folder.
bool isRegularFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// Every stage carries the entry as well as the URL, so that it can ask isCurrent() whether the
// table still holds the request it was made for.
template <class Op>
std::shared_ptr<Op> makeStage(std::shared_ptr<KTDatabase> db, const std::string& url,
                              const KTDatabaseCacheEntryPtr& entry, Operation::Priority priority) {
    auto op = make<Op>();
    op->setUp(std::move(db), url, entry);
    op->setPriority(priority);
    return op;
}
}  // namespace

KTDatabase::KTDatabase() {
    (void)databaseRegistered;
    dbOpQueue_.setSuspended(true);
}

KTDatabase::~KTDatabase() {
    fileSystemAccessQueue_.cancelAllOperations();
    networkLoadOpQueue_.cancelAllOperations();
    dbOpQueue_.cancelAllOperations();
    shutdownDBThread();
}

std::shared_ptr<KTDatabase> KTDatabase::database() {
    std::shared_ptr<KTDatabase> db;
    {
        std::lock_guard lock(instanceLock());
        static std::shared_ptr<KTDatabase> instance = make<KTDatabase>();
        db = instance;
    }
    // clearCache() takes cacheQueueLock_ itself and std::mutex is not recursive, so the flag is
    // copied and the lock released first. While clearing is still not allowed, clearCache() leaves
    // the flag set and the next call tries again.
    bool owed;
    {
        std::lock_guard lock(db->cacheQueueLock_);
        owed = db->needToClearCache_;
    }
    if (owed) db->clearCache();
    return db;
}

std::shared_ptr<KTCacheProvider> KTDatabase::cacheProvider() { return database(); }

// ---- set-up -------------------------------------------------------------------------------------

int64_t KTDatabase::setupDBWithBatchFileAndVersionNumberAndUseFolders(std::string dbFileName,
                                                                       std::string batchFileName,
                                                                       std::string buildNumber, bool useFolders) {
    {
        // The scope ends before the copy is made, because getWritableDBPath() and
        // copyDBFileToPath() take settingsLock_ again.
        std::lock_guard lock(settingsLock_);
        useDatabaseFolders_ = useFolders;
        dbFileName_ = std::move(dbFileName);
        dbBatchFileName_ = std::move(batchFileName);
        buildNumber_ = std::move(buildNumber);
    }
    return createEditableCopyOfDatabaseIfNeeded();
}

std::string KTDatabase::getWritableDBPath() const {
    std::lock_guard lock(settingsLock_);
    return Paths::documentsFile(dbFileName_);
}

int64_t KTDatabase::createEditableCopyOfDatabaseIfNeeded() {
    std::string path = getWritableDBPath();
    // Only the presence of a regular file counts, not its contents: an existing working copy stays
    // even when the bundle ships another one. Changes reach it through the merge or
    // overwriteOldWithNew().
    if (isRegularFile(path)) {
        XR_LOG("local db already exists!");
        return 0;
    }
    return copyDBFileToPath(path);
}

int64_t KTDatabase::copyDBFileToPath(const std::string& path) {
    std::string shipped;
    {
        std::lock_guard lock(settingsLock_);
        shipped = Paths::bundleFile(dbFileName_);
    }
    std::error_code ec;
    // The two empty checks come first, so copy_file never sees an empty path. overwrite_existing
    // lets a file already at the target be replaced instead of making the copy fail.
    if (path.empty() || shipped.empty() ||
        !fs::copy_file(shipped, path, fs::copy_options::overwrite_existing, ec) || ec) {
        XR_LOG_ERROR("cannot copy the shipped database %@ to %@", shipped, path);
        return -1;
    }
    XR_LOG("created new blank db!");
    return 1;
}

int64_t KTDatabase::overwriteOldWithNew() {
    std::string path = getWritableDBPath();
    std::error_code ec;
    // fs::remove also returns false when there is no such file, so without a working database this
    // gives -1 and copies nothing. createEditableCopyOfDatabaseIfNeeded() covers that case.
    if (path.empty() || !fs::remove(path, ec)) return -1;
    return copyDBFileToPath(path);
}

void KTDatabase::mergeNewWithOld() { mergeNewWithOldForTargetAndSelector({}, {}); }

// Starts the database thread when none is running, so the set-up has to come first. An empty
// selector leaves the completion empty and the merge ends without a call.
void KTDatabase::mergeNewWithOldForTargetAndSelector(std::weak_ptr<Object> target, const std::string& selector) {
    std::function<void()> done;
    if (!selector.empty()) {
        done = [target = std::move(target), selector] {
            // The target is held weakly and looked at only when the merge is done; a requester
            // that has gone by then is not called.
            if (!target.expired()) Callback(target, selector).call();
        };
    }
    getDBThread()->mergeWithCompletion(std::move(done));
}

void KTDatabase::stopMerge() {
    std::lock_guard lock(threadLock_);
    // Looks at dbThread_ directly rather than through getDBThread(), which would start a thread
    // just to stop its merge.
    if (dbThread_) dbThread_->stopMerge();
}

// ---- URL folders -----------------------------------------------------------------------------------

bool KTDatabase::addURLFolderTheFolderWithType(const std::string& prefix, const std::string& source, int32_t type) {
    std::lock_guard lock(settingsLock_);
    // Order matters: keyAndSourceFor() takes the first folder whose prefix occurs in the URL. With
    // "cdn/graphics/" and "cdn/graphics/ui/" the longer one must be added first, or it is never
    // reached.
    folderLinks_.push_back({prefix, source, type});
    return true;
}

void KTDatabase::clearURLFolders() {
    std::lock_guard lock(settingsLock_);
    folderLinks_.clear();
}

// Callers walk a copy, so they can read files or call functions that take settingsLock_ while they
// loop.
std::vector<KTDatabase::URLFolder> KTDatabase::foldersCopy() const {
    std::lock_guard lock(settingsLock_);
    return folderLinks_;
}

Value KTDatabase::getFolderLinksForType(int32_t type) const {
    Value list = Value::array();
    for (const auto& f : foldersCopy()) {
        // A negative type passes every folder, which is how getFolderLinks() gets the whole list.
        if (type >= 0 && f.folderType != type) continue;
        list.append(Value::dictionary(
            {{"urlkey", Value(f.urlkey)}, {"source", Value(f.source)}, {"folderType", Value::integer32(f.folderType)}}));
    }
    return list;
}

Value KTDatabase::getFolderLinks() const { return getFolderLinksForType(-1); }

bool KTDatabase::IsUsingDatabaseFolders() const {
    std::lock_guard lock(settingsLock_);
    return useDatabaseFolders_;
}

bool KTDatabase::ignoreDomain(const std::string& text) {
    std::lock_guard lock(settingsLock_);
    ignoreLinks_.push_back(text);
    return true;
}

// A case-sensitive search of the whole URL, path and query included, not of the host alone. An
// empty text in the list would match every URL.
bool KTDatabase::alwaysIgnore(const std::string& url) const {
    std::lock_guard lock(settingsLock_);
    for (const auto& text : ignoreLinks_) {
        if (url.find(text) != std::string::npos) return true;
    }
    return false;
}

// ---- keys -------------------------------------------------------------------------------------------

bool KTDatabase::isSafeKey(std::string_view key) {
    // C file functions end a path at a NUL, so a key holding one would name a different file from
    // the one recorded.
    if (key.empty() || key.find('\0') != std::string_view::npos) return false;
    size_t start = 0;
    while (start <= key.size()) {
        size_t end = key.find('/', start);
        if (end == std::string_view::npos) end = key.size();
        // Only a whole component counts: "a/../b" is refused at its second piece, while "a..b/c"
        // passes. A leading "/" is not refused here; keyAndSourceFor() and localDataForURL() strip
        // it before they ask.
        if (key.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

KTDatabase::KeyAndSource KTDatabase::keyAndSourceFor(const std::string& url, const std::vector<URLFolder>& folders,
                                                     bool useFolders) {
    // For "cdn/graphics/ui/a.png" and the prefix "cdn/graphics/", the key is "ui/a.png" with
    // folders on and "a.png" with folders off.
    for (const auto& folder : folders) {
        if (url.find(folder.urlkey) == std::string::npos) continue;
        std::optional<std::string> key;
        if (useFolders) key = KTConstants::getLastRelativePathWithBaseFolder(Value(url), folder.urlkey);
        else key = KTStrings::lastPathComponent(url);
        // The source alone is returned here; savePathFor() and legacyURLCacheDBRead() need both
        // parts and treat this as no key.
        if (!key) return {folder.source, std::nullopt};
        // A graphics URL without a trailing "/" leaves one on every key.
        size_t slashes = key->find_first_not_of('/');
        // "//ui/a.png" loses two characters and becomes "ui/a.png". A key made of slashes alone is
        // emptied, and isSafeKey() then refuses it.
        key->erase(0, slashes == std::string::npos ? key->size() : slashes);
        if (!isSafeKey(*key)) return {};
        return {folder.source, std::move(key)};
    }
    return {};
}

KTDatabase::KeyAndSource KTDatabase::keyAndSource(const std::string& url) const {
    std::vector<URLFolder> folders;
    bool useFolders;
    {
        // Folders and mode are copied under one lock, so that a set-up running at the same time
        // cannot pair the old list with the new mode.
        std::lock_guard lock(settingsLock_);
        folders = folderLinks_;
        useFolders = useDatabaseFolders_;
    }
    return keyAndSourceFor(url, folders, useFolders);
}

Value KTDatabase::getKeyAndSource(const std::string& url) const {
    auto keys = keyAndSource(url);
    Value out = Value::dictionary();
    if (keys.source) out.setObjectForKey(Value("source"), Value(*keys.source));
    if (keys.key) out.setObjectForKey(Value("key"), Value(*keys.key));
    return out;
}

// ---- local file layout -----------------------------------------------------------------------------

std::string KTDatabase::readPathFor(const std::string& url, const KTDatabaseEntry& entry) const {
    if (IsUsingDatabaseFolders()) {
        // For a bundled row the last component of the URL is cut out of the row's path and put
        // back at the end. With source "gfx", local name "ui/a.png" and a URL ending in "a.png",
        // the folder becomes "gfx/ui/" and the path "gfx/ui/a.png".
        if (entry.fromApp == 1) {
            std::string relative = entry.sourceTarget + "/" + entry.localImgName;
            std::string name = KTStrings::lastPathComponent(url);
            std::string folder = relative;
            // Searching for an empty name succeeds at 0 each time and erases nothing, so without
            // this check the loop would not end.
            if (!name.empty()) {
                for (size_t at; (at = folder.find(name)) != std::string::npos;) folder.erase(at, name.size());
            }
            std::string path = Paths::bundleFile(folder + name);
            return isRegularFile(path) ? path : std::string();
        }
        // Unlike the bundle path, this one is not checked for existence, so the reader has to cope
        // with a missing file.
        return Paths::documentsFile(entry.sourceTarget + "/" + entry.localImgName);
    }
    // With folders off the row's fromApp is not consulted: a bundle file of that name wins over
    // one in Documents.
    std::string shipped = Paths::bundleFile(entry.localImgName);
    if (isRegularFile(shipped)) return shipped;
    return Paths::documentsFile(entry.localImgName);
}

std::string KTDatabase::savePathFor(const std::string& url) const {
    auto keys = keyAndSource(url);
    if (!keys.key || !keys.source) return {};
    // Must keep the same layout as the Documents paths in readPathFor(), or a saved download would
    // not be found again.
    if (IsUsingDatabaseFolders()) return Paths::documentsFile(*keys.source + "/" + *keys.key);
    return Paths::documentsFile(*keys.key);
}

void KTDatabase::setHttpClient(std::shared_ptr<net::HttpClient> client) {
    std::lock_guard lock(settingsLock_);
    httpClient_ = std::move(client);
}

net::HttpClient& KTDatabase::httpClient() {
    std::lock_guard lock(settingsLock_);
    return httpClient_ ? *httpClient_ : net::HttpClient::shared();
}

// ---- database thread ----------------------------------------------------------------------------------

void KTDatabase::startDBThread() {
    // Held to the end, so that two callers cannot both make a thread. settingsLock_ is taken
    // inside it, so code holding settingsLock_ must not ask for threadLock_.
    std::lock_guard lock(threadLock_);
    if (dbThread_) return;
    if (!threadStopAdded_) {
        // The thread ends with the process's shared services, before main
        // returns, and starts anew when the database is used after that.
        threadStopAdded_ = true;
        addSharedServiceStop([weak = std::weak_ptr<KTDatabase>(sharedSelfAs<KTDatabase>())] {
            auto db = weak.lock();
            if (!db) return;
            {
                std::lock_guard lock(db->threadLock_);
                // Cleared so that the next start registers a new stop. The scope ends here because
                // shutdownDBThread() takes threadLock_ itself.
                db->threadStopAdded_ = false;
            }
            db->shutdownDBThread();
        });
    }
    std::string batch;
    std::string build;
    {
        std::lock_guard settings(settingsLock_);
        batch = Paths::bundleFile(dbBatchFileName_);
        build = buildNumber_;
    }
    // Names and build number are handed over once; a later set-up call has no effect on a thread
    // already made.
    dbThread_ = std::make_shared<KTDatabaseThread>(getWritableDBPath(), batch, build);
    std::weak_ptr<KTDatabase> weak = sharedSelfAs<KTDatabase>();
    KTDatabaseThread* raw = dbThread_.get();
    // The callback only compares the raw pointer and never follows it. A late callback from a
    // thread that was shut down or replaced no longer matches dbThread_, so it cannot resume the
    // queue for a connection that is gone. It takes threadLock_, held here, and so has to come
    // from another thread.
    raw->start([weak, raw] {
        auto db = weak.lock();
        if (!db) return;
        std::lock_guard lock(db->threadLock_);
        if (db->dbThread_.get() == raw) db->dbOpQueue_.setSuspended(false);
    });
}

void KTDatabase::shutdownDBThread() {
    std::shared_ptr<KTDatabaseThread> thread;
    {
        std::lock_guard lock(threadLock_);
        // Suspending and giving up the thread happen under one lock, so a start callback comes
        // either wholly before, and is undone here, or after, and finds no match. cancel() runs
        // outside the lock, which that callback also needs.
        dbOpQueue_.setSuspended(true);
        thread = std::move(dbThread_);
    }
    if (thread) thread->cancel();
}

std::shared_ptr<KTDatabaseThread> KTDatabase::getDBThread() {
    startDBThread();
    std::lock_guard lock(threadLock_);
    return dbThread_;
}

// Does not start a thread, unlike getDBThread(): an operation caught by a shutdown must not bring
// the thread back.
std::shared_ptr<KTDatabaseThread> KTDatabase::threadForOperation() {
    std::lock_guard lock(threadLock_);
    return dbThread_;
}

// ---- pending table ------------------------------------------------------------------------------------

std::optional<KTDatabaseEntry> KTDatabase::getDBEntry(const std::string& url) {
    // None means either that the URL is not in the table or that its entry has no row yet;
    // statusOf() tells the two apart.
    std::lock_guard lock(cacheQueueLock_);
    auto it = cacheQueue_.find(url);
    if (it == cacheQueue_.end()) return std::nullopt;
    return it->second->dbEntry;
}

std::optional<int32_t> KTDatabase::statusOf(const std::string& url) {
    std::lock_guard lock(cacheQueueLock_);
    auto it = cacheQueue_.find(url);
    if (it == cacheQueue_.end()) return std::nullopt;
    return it->second->status;
}

size_t KTDatabase::pendingCount() {
    std::lock_guard lock(cacheQueueLock_);
    return cacheQueue_.size();
}

void KTDatabase::setCanClearCache(bool can) {
    std::lock_guard lock(cacheQueueLock_);
    canClearCache_ = can;
}

void KTDatabase::clearCache() {
    std::lock_guard lock(cacheQueueLock_);
    if (!canClearCache_) {
        needToClearCache_ = true;
        return;
    }
    // The table is emptied before the walk, because requeueCallbacks() puts fresh entries into
    // cacheQueue_, and inserting into the map being walked could invalidate its iterators.
    auto old = std::exchange(cacheQueue_, {});
    for (auto& [url, entry] : old) requeueCallbacks(url, entry);
    needToClearCache_ = false;
}

// Compares the entry's identity, not just the URL. After a clear the same URL may have a fresh
// entry, and a stage still working for the old one must not touch it.
bool KTDatabase::isCurrent(const std::string& url, const KTDatabaseCacheEntryPtr& entry) const {
    auto it = cacheQueue_.find(url);
    return it != cacheQueue_.end() && it->second == entry;
}

void KTDatabase::removeIfCurrent(const std::string& url, const KTDatabaseCacheEntryPtr& entry) {
    if (isCurrent(url, entry)) cacheQueue_.erase(url);
}

// The old entry must already be out of the table. One without requesters is not replaced, and the
// next request for its URL starts with a lookup of its own.
void KTDatabase::requeueCallbacks(const std::string& url, const KTDatabaseCacheEntryPtr& removed) {
    // Housekeeping, not a failure: requesters still waiting start again with a lookup.
    if (removed->callbackList.empty()) return;
    auto fresh = std::make_shared<KTDatabaseCacheEntry>();
    fresh->status = KTCacheEntryNew;
    fresh->callbackList = removed->takeCallbacks();
    cacheQueue_[url] = fresh;
    queueDatabaseRead(url, fresh);
}

void KTDatabase::removeForDelete(const std::string& url) {
    auto it = cacheQueue_.find(url);
    if (it == cacheQueue_.end()) return;
    // This reference keeps the entry alive after the erase, which ends both the iterator and the
    // table's own reference.
    auto removed = it->second;
    cacheQueue_.erase(it);
    requeueCallbacks(url, removed);
}

void KTDatabase::removeForExtensionDelete(const std::string& extension) {
    std::vector<std::pair<std::string, KTDatabaseCacheEntryPtr>> removed;
    for (auto it = cacheQueue_.begin(); it != cacheQueue_.end();) {
        const auto& entry = it->second;
        // Takes only entries whose row has been read and is not from the bundle. The text may
        // stand anywhere in the URL, so ".png" also matches "a.png?v=2".
        if (entry->dbEntry && entry->dbEntry->fromApp == 0 && it->first.find(extension) != std::string::npos) {
            removed.emplace_back(it->first, entry);
            it = cacheQueue_.erase(it);
        } else {
            ++it;
        }
    }
    // Done after the walk, since each fresh entry is inserted into the same map and may rehash it.
    for (auto& [url, entry] : removed) requeueCallbacks(url, entry);
}

// ---- queuing stages ----------------------------------------------------------------------------------

void KTDatabase::queueDatabaseRead(const std::string& url, const KTDatabaseCacheEntryPtr& entry) {
    dbOpQueue_.addOperation(
        makeStage<KTDatabaseReadOperation>(sharedSelfAs<KTDatabase>(), url, entry, Operation::Priority::High));
}

void KTDatabase::queueDatabaseWrite(const std::string& url, const KTDatabaseCacheEntryPtr& entry, Bytes data) {
    {
        // The record is stored before its operation is queued, so the write finds it however soon
        // it runs. Low priority lets lookups and deletes go first; records that gather meanwhile
        // are taken together, and a later write may find none left.
        std::lock_guard lock(recordsLock_);
        pendingRecords_.push_back({url, entry, std::move(data)});
    }
    dbOpQueue_.addOperation(
        makeStage<KTDatabaseWriteOperation>(sharedSelfAs<KTDatabase>(), url, entry, Operation::Priority::Low));
}

std::vector<KTDatabase::PendingRecord> KTDatabase::takePendingRecords() {
    std::lock_guard lock(recordsLock_);
    // The exchange empties the list under the lock, so each record is handed out once.
    return std::exchange(pendingRecords_, {});
}

void KTDatabase::queueFileRead(const std::string& url, const KTDatabaseCacheEntryPtr& entry) {
    fileSystemAccessQueue_.addOperation(
        makeStage<KTReadFileOperation>(sharedSelfAs<KTDatabase>(), url, entry, Operation::Priority::High));
}

void KTDatabase::queueSave(const std::string& url, const KTDatabaseCacheEntryPtr& entry, Bytes data) {
    auto op = makeStage<KTSaveFileOperation>(sharedSelfAs<KTDatabase>(), url, entry, Operation::Priority::Low);
    // Set before the operation is queued, as it may start on another thread at once.
    op->data = std::move(data);
    fileSystemAccessQueue_.addOperation(op);
}

void KTDatabase::queueDownload(const std::string& url, const KTDatabaseCacheEntryPtr& entry) {
    networkLoadOpQueue_.addOperation(
        makeStage<KTLoadNetworkFileOperation>(sharedSelfAs<KTDatabase>(), url, entry, Operation::Priority::Normal));
}

std::shared_ptr<WorkerThread> KTDatabase::acquireDownloadWorker() {
    std::lock_guard lock(workersLock_);
    if (!workersStopAdded_) {
        // A worker still running when the process exits would keep its
        // thread's state (the TLS library's among it) past the libraries'
        // own clean-up at exit.
        workersStopAdded_ = true;
        addSharedServiceStop([weak = std::weak_ptr<KTDatabase>(sharedSelfAs<KTDatabase>())] {
            if (auto db = weak.lock()) db->stopDownloadWorkers();
        });
    }
    // A slot is chosen and marked busy under one lock, and its thread is made on first use. The
    // number of slots has to match the width of networkLoadOpQueue_; change the two together.
    for (size_t i = 0; i < downloadWorkers_.size(); ++i) {
        if (workerBusy_[i]) continue;
        if (!downloadWorkers_[i]) downloadWorkers_[i] = std::make_shared<WorkerThread>("cache download");
        workerBusy_[i] = true;
        return downloadWorkers_[i];
    }
    // The download queue runs three at a time, so a worker is always free.
    XR_LOG_ERROR("cache: no free download worker");
    return downloadWorkers_[0];
}

void KTDatabase::releaseDownloadWorker(const WorkerThread* worker) {
    std::lock_guard lock(workersLock_);
    for (size_t i = 0; i < downloadWorkers_.size(); ++i) {
        // Matching by address means that a worker already swapped out by stopDownloadWorkers()
        // finds no slot, and so cannot free one that now belongs to a new worker.
        if (downloadWorkers_[i].get() == worker) workerBusy_[i] = false;
    }
}

void KTDatabase::stopDownloadWorkers() {
    std::array<std::shared_ptr<WorkerThread>, 3> workers;
    {
        std::lock_guard lock(workersLock_);
        // The workers are taken out under the lock but joined after it, so that a download that is
        // finishing can still take workersLock_ to release its worker. The reset flags let a later
        // download make new workers and register a new stop.
        workers.swap(downloadWorkers_);
        workerBusy_ = {};
        workersStopAdded_ = false;
    }
    for (const auto& worker : workers) {
        if (worker) worker->join();
    }
}

// ---- clearing ---------------------------------------------------------------------------------------

void KTDatabase::clearImagePathFromDB(const std::string& url) {
    std::lock_guard lock(cacheQueueLock_);
    auto it = cacheQueue_.find(url);
    // A URL with a lookup, read or download under way is left alone and the call does nothing. A
    // URL without an entry goes on, since its row may still be in the database. The lock is kept
    // until the delete is queued, so the status cannot change in between.
    if (it != cacheQueue_.end() && it->second->status != KTCacheEntryResolved) return;
    auto op = make<KTDatabaseDeleteOperation>();
    op->db = sharedSelfAs<KTDatabase>();
    op->url = url;
    op->setPriority(Operation::Priority::VeryHigh);
    dbOpQueue_.addOperation(op);
}

void KTDatabase::clearFiletypeFromDB(const std::string& extension) {
    // An empty text occurs in every URL, so removeForExtensionDelete() would take every downloaded
    // entry.
    if (extension.empty()) return;
    std::lock_guard lock(cacheQueueLock_);
    auto op = make<KTDatabaseDeleteOperation>();
    op->db = sharedSelfAs<KTDatabase>();
    op->extension = extension;
    op->setPriority(Operation::Priority::VeryHigh);
    dbOpQueue_.addOperation(op);
}

std::optional<KTDatabaseEntry> KTDatabase::legacyURLCacheDBRead(const std::string& url) {
    auto keys = keyAndSource(url);
    if (!keys.key || !keys.source) return std::nullopt;
    auto thread = getDBThread();
    // None is also the answer for a URL outside the folders and for a thread being shut down, so
    // it does not prove that the row is absent.
    if (!thread || thread->isCancelled()) return std::nullopt;
    return thread->read(*keys.key, *keys.source);
}

// ---- requests ---------------------------------------------------------------------------------------

void KTDatabase::deliver(std::vector<KTDatabaseCallback> callbacks, const Value& bytes, const std::string& path) {
    if (callbacks.empty()) return;
    // Posted rather than called, so callers may hold cacheQueueLock_ and a requester may call
    // request() from its callback. One task answers the whole list, which keeps the order of
    // joining.
    RunLoop::main().post([callbacks = std::move(callbacks), bytes, path] {
        Value pathValue = path.empty() ? Value() : Value(path);
        for (const auto& c : callbacks) c.callback.call(c.wantsPath ? pathValue : bytes);
    });
}

bool KTDatabase::request(const std::string& url, Callback callback, bool wantsPath) {
    std::lock_guard lock(cacheQueueLock_);
    auto it = cacheQueue_.find(url);
    if (it != cacheQueue_.end()) {
        auto& entry = it->second;
        entry->addCallback({std::move(callback), wantsPath});
        // Resolved means that the row is known and no stage is under way, so the lookup is skipped
        // and a file read queued. In any other state the running stage will answer the new
        // requester. The status changes under the lock, so a second request arriving now only
        // joins and does not queue another read.
        if (entry->status == KTCacheEntryResolved) {
            entry->status = KTCacheEntryReadQueued;
            queueFileRead(url, entry);
        }
        return true;
    }
    auto entry = std::make_shared<KTDatabaseCacheEntry>();
    entry->status = KTCacheEntryNew;
    entry->addCallback({std::move(callback), wantsPath});
    cacheQueue_.emplace(url, entry);
    queueDatabaseRead(url, entry);
    return true;
}

// The type is not used: the folder is found from the prefix in the URL.
bool KTDatabase::getFileOfTypeWithCallbackTargetAndSelectorAndParams(const std::string& url, int32_t,
                                                                     std::weak_ptr<Object> target,
                                                                     const std::string& selector,
                                                                     const Value& params) {
    return request(url, Callback(std::move(target), selector, params), false);
}

void KTDatabase::getLocalFileNameOfTypeWithCallbackTargetAndSelectorAndParams(const std::string& url, int32_t,
                                                                              std::weak_ptr<Object> target,
                                                                              const std::string& selector,
                                                                              const Value& params) {
    request(url, Callback(std::move(target), selector, params), true);
}

std::string KTDatabase::buildUrlForNameAndType(std::string_view name, int32_t type) {
    for (const auto& f : foldersCopy()) {
        // The first folder of the type wins, and no separator is added: "cdn/graphics/" and
        // "a.png" give "cdn/graphics/a.png", so the "/" has to come from the prefix or the name.
        if (f.folderType == type) return f.urlkey + std::string(name);
    }
    return {};
}

Value KTDatabase::localDataForURL(const std::string& url) {
    for (const auto& f : foldersCopy()) {
        if (f.folderType != Graphics) continue;
        if (auto relative = KTConstants::getLastRelativePathWithBaseFolder(Value(url), f.urlkey)) {
            size_t slashes = relative->find_first_not_of('/');
            relative->erase(0, slashes == std::string::npos ? relative->size() : slashes);
            // A refused path does not end the call; like a file that is not shipped, it falls
            // through to the download.
            if (isSafeKey(*relative)) {
                std::string path = Paths::bundleFile(f.source + "/" + *relative);
                if (isRegularFile(path)) {
                    if (auto data = KTCacheFiles::readChunked(path)) return Value::bytes(std::move(*data));
                }
            }
        }
        // Ends the search at the first graphics folder whether or not it had the file; later ones
        // are not tried.
        break;
    }
    // Not shipped: one direct GET, neither saved nor recorded.
    std::string error;
    auto data = KTCacheFiles::fetchWhole(httpClient(), url, &error);
    if (!data) {
        XR_LOG_WARNING("cache: no string table at %@: %@", url, error);
        return Value();
    }
    return Value::bytes(std::move(*data));
}

bool KTDatabase::loadImageForObject(const std::string& url, std::weak_ptr<gfx::ImageReceiver> receiver, float width,
                                    float height, float boundsWidth, float boundsHeight, bool aspectFill) {
    // The fraction is dropped, so 63.9 becomes 63. The default of -1 stays negative and turns
    // scaling off.
    int w = static_cast<int>(width);
    int h = static_cast<int>(height);
    return request(
        url,
        Callback([receiver, w, h, boundsWidth, boundsHeight, aspectFill](const Value& data) {
            // The receiver is held weakly, so an image nobody waits for any more is not decoded.
            // On a failed load or decode setImage() is not called at all. Decoding and scaling run
            // on the main run loop, where deliver() calls this.
            auto target = receiver.lock();
            if (!target || !data.isBytes() || data.asBytes().empty()) return;
            const Bytes& bytes = data.asBytes();
            auto image = gfx::decodeImage(bytes.data(), bytes.size(), gfx::ImageOutput::RGBA8888Premultiplied);
            if (!image) return;
            gfx::Image result = std::move(*image);
            // Scaling comes first, so the bounds are in scaled pixels: a 200x100 image scaled to
            // 100x50 is then cropped against bounds of, say, 50x50.
            if (w >= 0 && h >= 0) result = KTImageExtra::scaleImageToWidthAndHeight(result, w, h);
            if (boundsWidth > 0 && boundsHeight > 0) {
                result = KTImageExtra::cropImageWithBoundsAndAspectFill(result, static_cast<int>(boundsWidth),
                                                                         static_cast<int>(boundsHeight), aspectFill);
            }
            target->setImage(result);
        }),
        false);
}
