#include "framework/display/cache/KTCacheOperations.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>

#include "framework/display/cache/KTDatabase.h"
#include "framework/ui/util/KTSharedLibStrings.h"
#include "framework/ui/util/KTUtilities.h"
#include "platform/app/Alert.h"
#include "platform/foundation/DurableFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ReadFile.h"
#include "platform/foundation/RunLoop.h"

namespace fs = std::filesystem;

void KTCacheOperation::setUp(std::shared_ptr<KTDatabase> db, std::string url, KTDatabaseCacheEntryPtr entry) {
    db_ = std::move(db);
    url_ = std::move(url);
    entry_ = std::move(entry);
}

void KTCacheOperation::main() {
    if (isCancelled()) {
        std::lock_guard lock(db_->cacheQueueLock());
        db_->removeIfCurrent(url_, entry_);
        if (isAsynchronous()) finish();
        return;
    }
    operationLogic();
}

// ---- database stages ---------------------------------------------------------------------

void KTDatabaseReadOperation::operationLogic() {
    auto thread = db_->threadForOperation();
    if (!thread) {
        // Shut down meanwhile: the lookup waits for the next database thread.
        db_->queueDatabaseRead(url_, entry_);
        return;
    }
    auto keys = db_->keyAndSource(url_);
    std::optional<KTDatabaseEntry> row;
    if (keys.key && keys.source) row = thread->read(*keys.key, *keys.source);

    std::lock_guard lock(db_->cacheQueueLock());
    if (!db_->isCurrent(url_, entry_)) return;
    if (row) {
        entry_->status = KTCacheEntryReadQueued;
        entry_->dbEntry = std::move(row);
        db_->queueFileRead(url_, entry_);
    } else {
        entry_->status = KTCacheEntryDownloadQueued;
        db_->queueDownload(url_, entry_);
    }
}

void KTDatabaseWriteOperation::operationLogic() {
    auto records = db_->takePendingRecords();
    if (records.empty()) return;  // an earlier write stored this one
    auto thread = db_->threadForOperation();
    if (!thread) {
        for (auto& r : records) db_->queueDatabaseWrite(r.url, r.entry, std::move(r.data));
        return;
    }
    const auto version = static_cast<uint32_t>(std::strtoul(thread->appVersionNumber().c_str(), nullptr, 10));
    std::vector<KTDatabaseThread::Row> rows;
    std::vector<std::optional<std::size_t>> rowOf(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto keys = db_->keyAndSource(records[i].url);
        if (!keys.key || !keys.source) continue;
        rowOf[i] = rows.size();
        rows.push_back({KTDatabaseEntry{*keys.key, version, *keys.source, 0}, *keys.key});
    }
    std::vector<bool> stored = thread->write(rows);
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto& r = records[i];
        std::optional<KTDatabaseEntry> record;
        if (rowOf[i] && stored[*rowOf[i]]) record = rows[*rowOf[i]].first;
        std::vector<KTDatabaseCallback> callbacks;
        {
            std::lock_guard lock(db_->cacheQueueLock());
            if (db_->isCurrent(r.url, r.entry)) {
                callbacks = r.entry->takeCallbacks();
                if (record) {
                    r.entry->dbEntry = record;
                    r.entry->status = KTCacheEntryResolved;
                } else {
                    db_->removeIfCurrent(r.url, r.entry);
                }
            }
        }
        KTDatabase::deliver(std::move(callbacks), Value::bytes(std::move(r.data)), db_->savePathFor(r.url));
    }
}

void KTDatabaseDeleteOperation::main() {
    if (isCancelled()) return;
    auto thread = db->threadForOperation();
    if (!thread) {
        auto again = make<KTDatabaseDeleteOperation>();
        again->db = db;
        again->url = url;
        again->extension = extension;
        again->setPriority(Priority::VeryHigh);
        db->getDBOperationQueue().addOperation(again);
        return;
    }
    if (!extension.empty()) {
        thread->deleteExtension(extension);
        std::lock_guard lock(db->cacheQueueLock());
        db->removeForExtensionDelete(extension);
        return;
    }
    auto keys = db->keyAndSource(url);
    if (keys.key && keys.source) thread->deleteOne(*keys.key, *keys.source);
    std::lock_guard lock(db->cacheQueueLock());
    db->removeForDelete(url);
}

// ---- file stages -----------------------------------------------------------------------------

namespace KTCacheFiles {

std::optional<Bytes> readChunked(const std::string& path) {
    // A read that fails part-way is a failure, never a shorter file.
    const auto bytes = readFile(path);
    if (!bytes) return std::nullopt;
    return Bytes(bytes->begin(), bytes->end());
}

bool writeChunked(const std::string& path, const Bytes& data) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = true;
    for (size_t offset = 0; offset < data.size() && ok;) {
        size_t chunk = std::min<size_t>(1024, data.size() - offset);
        size_t wrote = std::fwrite(data.data() + offset, 1, chunk, file);
        ok = wrote == chunk;
        offset += wrote;
    }
    // On the disk before anything (a rename, a record) can point at it: after
    // a power cut a file is whole or absent, never empty under its name.
    ok = ok && std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

bool writeReplacing(const std::string& path, const Bytes& data) {
    std::string temporary = path + ".part";
    std::error_code ec;
    if (writeChunked(temporary, data)) {
        fs::rename(temporary, path, ec);
        if (!ec) {
            // The rename is flushed too before the caller records the file; a
            // rename lost anyway leaves the file absent, which a read treats
            // as missing and downloads again.
            (void)syncFolderOf(path);
            return true;
        }
    }
    fs::remove(temporary, ec);
    return false;
}

void excludeFromBackup(const std::string& path) {
    static const char kValue[] = "false";
    (void)::setxattr(path.c_str(), "user.xdg.robots.backup", kValue, sizeof kValue - 1, 0);
}

std::optional<Bytes> fetchWhole(net::HttpClient& client, const std::string& url, std::string* error) {
    net::Request request;
    request.url = url;
    request.timeout = KTLoadNetworkFileOperation::kTimeout;
    struct Wait {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<net::Result> result;
    };
    auto wait = std::make_shared<Wait>();
    net::Destination inline_;
    inline_.post = [](std::function<void()> call) { call(); };
    client.send(
        std::move(request),
        [wait](const net::Result& r) {
            std::lock_guard lock(wait->mutex);
            wait->result = r;
            wait->done.notify_all();
        },
        inline_);
    std::unique_lock lock(wait->mutex);
    wait->done.wait(lock, [&] { return wait->result.has_value(); });
    const net::Result& r = *wait->result;
    if (!r.ok()) {
        *error = r.error->text();
        return std::nullopt;
    }
    if (r.response.status < 200 || r.response.status >= 300 || r.response.body.empty()) {
        *error = "download of " + url + " answered " + std::to_string(r.response.status) + " with " +
                 std::to_string(r.response.body.size()) + " bytes";
        return std::nullopt;
    }
    return r.response.body;
}
}  // namespace KTCacheFiles

void KTReadFileOperation::operationLogic() {
    std::string path;
    {
        std::lock_guard lock(db_->cacheQueueLock());
        if (!db_->isCurrent(url_, entry_)) return;
        if (entry_->dbEntry) path = db_->readPathFor(url_, *entry_->dbEntry);
        if (path.empty()) {
            // A shipped row whose file the bundle lacks: download it instead.
            entry_->status = KTCacheEntryDownloadQueued;
            db_->queueDownload(url_, entry_);
            return;
        }
    }
    std::optional<Bytes> data = KTCacheFiles::readChunked(path);
    // A saved file is never empty (an empty download is a failure): one that
    // is absent, unreadable or empty under its row (left so by a crash) is
    // missing, and is downloaded again instead of answered with nothing.
    if (!data || data->empty()) {
        XR_LOG_WARNING("cache: %@ is missing or empty; downloading it again", path);
        std::lock_guard lock(db_->cacheQueueLock());
        if (!db_->isCurrent(url_, entry_)) return;
        entry_->status = KTCacheEntryDownloadQueued;
        db_->queueDownload(url_, entry_);
        return;
    }
    std::vector<KTDatabaseCallback> callbacks;
    {
        std::lock_guard lock(db_->cacheQueueLock());
        if (!db_->isCurrent(url_, entry_)) return;
        callbacks = entry_->takeCallbacks();
        entry_->status = KTCacheEntryResolved;
    }
    KTDatabase::deliver(std::move(callbacks), Value::bytes(std::move(*data)), path);
}

void KTSaveFileOperation::operationLogic() {
    std::string path = db_->savePathFor(url_);
    // Under a temporary name first: a crash while writing never leaves a part
    // of a file where a record (of another source sharing the name) points.
    bool ok = !path.empty() && KTCacheFiles::writeReplacing(path, data);
    if (ok) KTCacheFiles::excludeFromBackup(path);
    else XR_LOG_WARNING("cache: cannot save %@", path.empty() ? url_ : path);
    std::vector<KTDatabaseCallback> callbacks;
    {
        std::lock_guard lock(db_->cacheQueueLock());
        if (!db_->isCurrent(url_, entry_)) return;
        callbacks = entry_->takeCallbacks();
        if (ok) entry_->status = KTCacheEntrySaved;
        else db_->removeIfCurrent(url_, entry_);
    }
    Bytes kept = ok ? data : Bytes();
    KTDatabase::deliver(std::move(callbacks), Value::bytes(std::move(data)), ok ? path : std::string());
    if (ok) db_->queueDatabaseWrite(url_, entry_, std::move(kept));
}

// ---- download ----------------------------------------------------------------------------------

void KTLoadNetworkFileOperation::operationLogic() {
    worker_ = db_->acquireDownloadWorker();
    auto self = sharedSelfAs<KTLoadNetworkFileOperation>();
    worker_->post([self] { self->begin(); });
}

void KTLoadNetworkFileOperation::begin() {
    auto self = sharedSelfAs<KTLoadNetworkFileOperation>();
    // The time-out is a timer of this worker, set before the request leaves.
    timer_ = worker_->after(kTimeout, [self] {
        if (self->ended_) return;
        self->db_->httpClient().cancel(self->request_);
        XR_LOG_WARNING("cache: %@ timed out", self->url_);
        self->end(false, {});
    });
    net::Request request;
    request.url = url_;
    request.headers.emplace_back("Cache-Control", "no-cache");
    std::shared_ptr<WorkerThread> worker = worker_;
    net::Destination destination;
    destination.post = [worker](std::function<void()> call) { worker->post(std::move(call)); };
    if (db_->downloadsCountAsPending()) {
        destination.pending = [] { return std::make_shared<RunLoop::InFlight>(RunLoop::main()); };
    }
    request_ = db_->httpClient().send(
        std::move(request), [self](const net::Result& result) { self->answered(result); }, destination);
}

void KTLoadNetworkFileOperation::answered(const net::Result& result) {
    if (ended_) return;
    worker_->cancel(timer_);
    // Only a final 2xx answer with a body is the file; an error page is not.
    int status = result.response.status;
    bool success = result.ok() && status >= 200 && status < 300 && !result.response.body.empty();
    if (!result.ok()) XR_LOG_WARNING("cache: %@ failed: %@", url_, result.error->text());
    end(success, success ? result.response.body : Bytes());
}

void KTLoadNetworkFileOperation::end(bool success, Bytes data) {
    ended_ = true;
    auto keys = db_->keyAndSource(url_);
    std::vector<KTDatabaseCallback> now;
    bool save = false;
    {
        std::lock_guard lock(db_->cacheQueueLock());
        if (db_->isCurrent(url_, entry_)) {
            if (success && keys.source && keys.key) {
                // Bytes-requesters are served now; path-requesters wait for the saved file.
                entry_->status = KTCacheEntryDownloaded;
                auto& list = entry_->callbackList;
                auto split = std::stable_partition(list.begin(), list.end(),
                                                   [](const KTDatabaseCallback& c) { return c.wantsPath; });
                now.assign(std::make_move_iterator(split), std::make_move_iterator(list.end()));
                list.erase(split, list.end());
                save = true;
            } else {
                // A failure, or a file with no place in the cache: the entry ends here.
                now = entry_->takeCallbacks();
                db_->removeIfCurrent(url_, entry_);
            }
        }
    }
    if (!success) {
        std::string key = keys.key.value_or("no_key_supplied");
        if (KTDebugManager::debugManager().isDebugOn()) {
            RunLoop::main().post([key] {
                auto strings = KTSharedLibStrings::sharedLibStrings();
                std::string message = strings->formattedStringForKeyWithStringReplacementStringContext(
                    "sharedlib_missing_file_format", key, "file");
                std::string ok = strings->localizedStringForKey("sharedlib_ok").value_or("OK");
                app::AlertView::create("", message, {}, ok)->show();
            });
        }
        Value info = Value::dictionary({{"asset", Value(key)}});
        NotificationCenter::defaultCenter().post("failed_asset_load", info, info);
    }
    // The save is queued before the answer goes out, so whoever hears the answer
    // also finds the save under way (a test's idle loop waits for it).
    Value answer = success ? Value::bytes(data) : Value();
    if (save) db_->queueSave(url_, entry_, std::move(data));
    KTDatabase::deliver(std::move(now), std::move(answer), std::string());
    db_->releaseDownloadWorker(worker_.get());
    // The last reference may be this worker's task: keep the operation alive
    // past finish(), and let the provider go on the main thread, never on its
    // own download worker.
    auto self = sharedSelfAs<KTLoadNetworkFileOperation>();
    finish();
    RunLoop::main().post([db = std::move(db_), worker = std::move(worker_)] {});
}
