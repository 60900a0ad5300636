#pragma once
// The asset cache the game uses: every file fetched from the asset servers
// is looked up in an SQLite table ("images"), read from the application
// bundle or from Documents when known, else downloaded, saved below
// Documents and recorded. Requests for one URL share one pending entry, so
// overlapping requests run one lookup, at most one read or download and one
// save; every accepted request is answered once, on the main run loop, in
// the order it joined.
//
// Work runs on three operation queues (database: one at a time, suspended
// until the database thread has opened the connection; files: one; downloads:
// three) and the database thread. The table lock guards the pending entries
// and is never taken while the database lock is held.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/display/cache/KTDatabaseEntry.h"
#include "framework/display/cache/KTDatabaseThread.h"
#include "framework/display/library/KTCacheProvider.h"
#include "platform/foundation/Queues.h"
#include "platform/graphics/ImageReceiver.h"
#include "platform/net/HttpClient.h"

class KTDatabase : public KTCacheProvider {
    XR_OBJECT(KTDatabase, KTCacheProvider)
public:
    KTDatabase();
    ~KTDatabase() override;

    // The process's instance (clears the table first when a clear is owed).
    static std::shared_ptr<KTDatabase> database();
    static std::shared_ptr<KTCacheProvider> cacheProvider();

    // ---- set-up -----------------------------------------------------------------------
    // Stores the names, the build number and the folder mode, then makes the
    // working copy of the shipped database when there is none (0: it existed,
    // 1: copied, -1: the copy failed).
    int64_t setupDBWithBatchFileAndVersionNumberAndUseFolders(std::string dbFileName, std::string batchFileName,
                                                              std::string buildNumber, bool useFolders);
    std::string getWritableDBPath() const;
    int64_t createEditableCopyOfDatabaseIfNeeded();
    int64_t copyDBFileToPath(const std::string& path);
    // Replaces the working database by the shipped one.
    int64_t overwriteOldWithNew();
    void mergeNewWithOld();
    // Runs the batch file's lines on the database thread, then the handler on
    // the main run loop (not when stopMerge came first).
    void mergeNewWithOldForTargetAndSelector(std::weak_ptr<Object> target, const std::string& selector);
    void stopMerge();

    // ---- URL folders ------------------------------------------------------------------
    bool addURLFolderTheFolderWithType(const std::string& prefix, const std::string& source, int32_t type);
    bool addURLFolderTheFolder(const std::string& prefix, const std::string& source) {
        return addURLFolderTheFolderWithType(prefix, source, Graphics);
    }
    void clearURLFolders();
    Value getFolderLinks() const;
    Value getFolderLinksForType(int32_t type) const;
    bool IsUsingDatabaseFolders() const;
    bool ignoreDomain(const std::string& text);
    bool alwaysIgnore(const std::string& url) const;

    // ---- database thread and queues ------------------------------------------------------
    void startDBThread();
    void shutdownDBThread();
    std::shared_ptr<KTDatabaseThread> getDBThread();
    OperationQueue& getDBOperationQueue() { return dbOpQueue_; }
    OperationQueue& getFileSystemOperationQueue() { return fileSystemAccessQueue_; }
    OperationQueue& getNetworkLoadOperationQueue() { return networkLoadOpQueue_; }

    // ---- pending table ------------------------------------------------------------------
    std::optional<KTDatabaseEntry> getDBEntry(const std::string& url);
    std::optional<int32_t> statusOf(const std::string& url);
    size_t pendingCount();
    // Empties the table (or, while clearing is not allowed, on the next database()).
    // Entries still in work hand their requesters to a fresh request each.
    void clearCache();
    void setCanClearCache(bool can);

    // ---- keys ---------------------------------------------------------------------------
    struct KeyAndSource {
        std::optional<std::string> source;
        std::optional<std::string> key;
    };
    struct URLFolder {
        std::string urlkey;
        std::string source;
        int32_t folderType = Graphics;
    };
    // The first folder whose prefix occurs in the URL decides the source; the
    // key is the path below the prefix (folders on) or the last component.
    // A key that is empty, holds a ".." component or a NUL byte counts as no
    // key and no source: such a file is delivered but never saved or recorded.
    static KeyAndSource keyAndSourceFor(const std::string& url, const std::vector<URLFolder>& folders,
                                        bool useFolders);
    KeyAndSource keyAndSource(const std::string& url) const;
    // {"source": text, "key": text}, either absent.
    Value getKeyAndSource(const std::string& url) const;
    static bool isSafeKey(std::string_view key);

    // ---- clearing -------------------------------------------------------------------------
    void clearImagePathFromDB(const std::string& url);
    void clearFiletypeFromDB(const std::string& extension);
    // Reads the row at once on the calling thread, bypassing the table.
    std::optional<KTDatabaseEntry> legacyURLCacheDBRead(const std::string& url);
    void saveImageEntryToDBForPath(const Value&, const std::string&) {}

    // ---- requests ------------------------------------------------------------------------
    bool getFileOfTypeWithCallbackTargetAndSelectorAndParams(const std::string& url, int32_t type,
                                                             std::weak_ptr<Object> target,
                                                             const std::string& selector,
                                                             const Value& params) override;
    void getLocalFileNameOfTypeWithCallbackTargetAndSelectorAndParams(const std::string& url, int32_t type,
                                                                      std::weak_ptr<Object> target,
                                                                      const std::string& selector,
                                                                      const Value& params) override;
    std::string buildUrlForNameAndType(std::string_view name, int32_t type) override;
    // The string table: the bundle file below the first graphics folder's
    // source, else one direct GET (30 s), neither saved nor recorded. Blocks
    // the calling thread (never the main thread's job).
    Value localDataForURL(const std::string& url) override;
    // Any callback: called on the main run loop with (bytes or path, or none).
    bool request(const std::string& url, Callback callback, bool wantsPath);

    // Loads an image and hands it to the receiver (scaled when width and
    // height are given, then cropped to positive bounds).
    bool loadImageForObject(const std::string& url, std::weak_ptr<gfx::ImageReceiver> receiver, float width = -1,
                            float height = -1, float boundsWidth = 0, float boundsHeight = 0, bool aspectFill = false);

    // ---- local file layout ------------------------------------------------------------------
    // Where the file of a known row is read from; empty when there is none.
    std::string readPathFor(const std::string& url, const KTDatabaseEntry& entry) const;
    // Where a download of the URL is saved; empty when it is not saved.
    std::string savePathFor(const std::string& url) const;

    // The client downloads go through (the shared one unless set).
    void setHttpClient(std::shared_ptr<net::HttpClient> client);
    net::HttpClient& httpClient();
    // Whether a download waiting for its answer counts as work still to come
    // on the main run loop (true). A test that lets virtual time pass while a
    // server holds an answer turns it off.
    void setDownloadsCountAsPending(bool count) { downloadsCountAsPending_ = count; }
    bool downloadsCountAsPending() const { return downloadsCountAsPending_; }

    // ---- for the operations ---------------------------------------------------------------
    std::mutex& cacheQueueLock() { return cacheQueueLock_; }
    // Under cacheQueueLock: the URL's entry when it is still `entry`.
    bool isCurrent(const std::string& url, const KTDatabaseCacheEntryPtr& entry) const;
    // Under cacheQueueLock: removes the URL's entry when it is still `entry`.
    void removeIfCurrent(const std::string& url, const KTDatabaseCacheEntryPtr& entry);
    // Under cacheQueueLock: removes entries by a delete, re-queuing requesters still waiting.
    void removeForDelete(const std::string& url);
    void removeForExtensionDelete(const std::string& extension);
    // The thread for an operation, or null after shutdown (the operation then
    // goes back to the suspended database queue).
    std::shared_ptr<KTDatabaseThread> threadForOperation();
    void queueFileRead(const std::string& url, const KTDatabaseCacheEntryPtr& entry);
    void queueDownload(const std::string& url, const KTDatabaseCacheEntryPtr& entry);
    void queueSave(const std::string& url, const KTDatabaseCacheEntryPtr& entry, Bytes data);
    // Adds the record of a saved download to those waiting, and a write
    // operation that stores every record waiting when it runs.
    void queueDatabaseWrite(const std::string& url, const KTDatabaseCacheEntryPtr& entry, Bytes data);
    struct PendingRecord {
        std::string url;
        KTDatabaseCacheEntryPtr entry;
        Bytes data;
    };
    // Every record waiting to be written, in the order queued.
    std::vector<PendingRecord> takePendingRecords();
    void queueDatabaseRead(const std::string& url, const KTDatabaseCacheEntryPtr& entry);
    // The download workers: at most three downloads run, one per worker.
    // Shared, so that a post from the network thread never outlives its worker.
    // They end with the process's shared services (stopSharedServices), before
    // main returns, and start anew when a download follows.
    std::shared_ptr<WorkerThread> acquireDownloadWorker();
    void releaseDownloadWorker(const WorkerThread* worker);
    // Stops the download workers and waits for their threads to end; a
    // download still running on one is dropped unanswered.
    void stopDownloadWorkers();
    // Calls the requesters on the main run loop: bytes to those that want
    // bytes, `path` (or none when empty) to those that want a path.
    static void deliver(std::vector<KTDatabaseCallback> callbacks, const Value& bytes, const std::string& path);

private:
    // Under cacheQueueLock: hands a removed entry's requesters to a fresh request.
    void requeueCallbacks(const std::string& url, const KTDatabaseCacheEntryPtr& removed);
    std::vector<URLFolder> foldersCopy() const;

    bool useDatabaseFolders_ = false;
    bool needToClearCache_ = false;
    bool canClearCache_ = true;
    OperationQueue fileSystemAccessQueue_{"cache files", 1};
    OperationQueue networkLoadOpQueue_{"cache downloads", 3};
    OperationQueue dbOpQueue_{"cache database", 1};
    mutable std::mutex settingsLock_;  // folders, ignore list, names, folder mode
    std::vector<URLFolder> folderLinks_;
    std::vector<std::string> ignoreLinks_;
    std::string dbFileName_, dbBatchFileName_, buildNumber_;
    std::mutex cacheQueueLock_;
    std::unordered_map<std::string, KTDatabaseCacheEntryPtr> cacheQueue_;
    std::mutex recordsLock_;
    std::vector<PendingRecord> pendingRecords_;
    std::shared_ptr<net::HttpClient> httpClient_;
    std::atomic<bool> downloadsCountAsPending_{true};
    std::mutex threadLock_;
    std::shared_ptr<KTDatabaseThread> dbThread_;
    bool threadStopAdded_ = false;  // under threadLock_
    std::mutex workersLock_;
    std::array<std::shared_ptr<WorkerThread>, 3> downloadWorkers_;
    std::array<bool, 3> workerBusy_{};
    bool workersStopAdded_ = false;
};
