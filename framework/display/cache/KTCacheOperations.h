#pragma once
// The stages of a fetch, each an operation on one of the provider's queues.
// A stage is queued for one pending entry object and delivers only to it: an
// entry that was removed (and perhaps made again by a later request) while
// the stage worked is left alone.

#include <memory>
#include <string>

#include "framework/display/cache/KTDatabaseEntry.h"
#include "platform/foundation/Queues.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"

class KTDatabase;

// Base of the stages: the provider, the URL and the entry it serves. A stage
// cancelled before it ran removes its entry, whose requesters stay unanswered.
class KTCacheOperation : public Operation {
    XR_OBJECT(KTCacheOperation, Operation)
public:
    void setUp(std::shared_ptr<KTDatabase> db, std::string url, KTDatabaseCacheEntryPtr entry);

protected:
    void main() final;
    virtual void operationLogic() = 0;

    std::shared_ptr<KTDatabase> db_;
    std::string url_;
    KTDatabaseCacheEntryPtr entry_;
};

// Looks the URL up in the table: a row queues a file read, none a download.
class KTDatabaseReadOperation : public KTCacheOperation {
    XR_OBJECT(KTDatabaseReadOperation, KTCacheOperation)
protected:
    void operationLogic() override;
};

// Records a saved download, then answers the requesters that joined
// meanwhile. It stores every record waiting when it runs, in one transaction,
// its own among them unless an earlier write already took it.
class KTDatabaseWriteOperation : public KTCacheOperation {
    XR_OBJECT(KTDatabaseWriteOperation, KTCacheOperation)
protected:
    void operationLogic() override;
};

// Deletes one URL's row (or the downloaded rows of an extension) and the
// matching pending entries.
class KTDatabaseDeleteOperation : public Operation {
    XR_OBJECT(KTDatabaseDeleteOperation, Operation)
public:
    std::shared_ptr<KTDatabase> db;
    std::string url;
    std::string extension;  // non-empty: an extension delete

protected:
    void main() override;
};

// Reads a known file in chunks of at most 1024 bytes; a file that is absent
// or empty under its row is downloaded again.
class KTReadFileOperation : public KTCacheOperation {
    XR_OBJECT(KTReadFileOperation, KTCacheOperation)
protected:
    void operationLogic() override;
};

// Writes a download in chunks of at most 1024 bytes, then marks it for no backup.
class KTSaveFileOperation : public KTCacheOperation {
    XR_OBJECT(KTSaveFileOperation, KTCacheOperation)
public:
    Bytes data;

protected:
    void operationLogic() override;
};

// Downloads the URL on one of the provider's download workers; its answer,
// its 30 s time-out and its delivery all run on that worker.
class KTLoadNetworkFileOperation : public KTCacheOperation {
    XR_OBJECT(KTLoadNetworkFileOperation, KTCacheOperation)
public:
    bool isAsynchronous() const override { return true; }
    static constexpr double kTimeout = 30.0;

protected:
    void operationLogic() override;

private:
    void begin();
    void answered(const net::Result& result);
    void end(bool success, Bytes data);

    std::shared_ptr<WorkerThread> worker_;
    net::RequestId request_ = 0;
    TimerId timer_ = 0;
    bool ended_ = false;  // touched on the worker only
};

namespace KTCacheFiles {
// The whole file, read in chunks of at most 1024 bytes; none when it cannot
// be opened or a read fails.
std::optional<Bytes> readChunked(const std::string& path);
// Writes (replacing) in chunks of at most 1024 bytes, making missing folders,
// and flushes the file to the disk; false on any failure.
bool writeChunked(const std::string& path, const Bytes& data);
// Writes under a temporary name beside the path, then renames it to the path,
// so the path holds either its old file or the whole new one, never a part
// (the file and the rename are flushed before it returns); false on any
// failure (the temporary file is then removed).
bool writeReplacing(const std::string& path, const Bytes& data);
// Marks a file as not to be backed up; errors are ignored.
void excludeFromBackup(const std::string& path);
// One GET with the download time-out, waited for on the calling thread: the
// body of a final 2xx answer with at least one byte, else none with `error` set.
std::optional<Bytes> fetchWhole(net::HttpClient& client, const std::string& url, std::string* error);
}  // namespace KTCacheFiles
