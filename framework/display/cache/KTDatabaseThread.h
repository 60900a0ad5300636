#pragma once
// The thread that owns the cache database's SQLite connection: it opens the
// working file, prepares the four statements, runs merges of the batch file
// and closes the connection when cancelled. Any thread may use the connection
// and the statements while holding dbLock.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/display/cache/KTDatabaseEntry.h"
#include "platform/foundation/Queues.h"

struct sqlite3;
struct sqlite3_stmt;

class KTDatabaseThread {
public:
    // dbPath: the working database; batchPath: the batch file of merge lines.
    KTDatabaseThread(std::string dbPath, std::string batchPath, std::string appVersionNumber);
    ~KTDatabaseThread();
    KTDatabaseThread(const KTDatabaseThread&) = delete;
    KTDatabaseThread& operator=(const KTDatabaseThread&) = delete;

    // Opens and prepares on the thread, then calls `opened` there.
    void start(std::function<void()> opened);
    // Ends the thread and waits for it (a merge in progress stops before its
    // next line), then closes the connection (waiting for a statement in
    // use); the connection and statements then read as none. On the thread
    // itself it only asks the thread to end.
    void cancel();
    bool isCancelled() const { return cancelled_.load(); }

    // Runs the batch file's lines on the thread, then `done` on the main
    // run loop unless stopMerge came first.
    void mergeWithCompletion(std::function<void()> done);
    void stopMerge();

    // ---- used under dbLock -------------------------------------------------------
    std::mutex dbLock;
    sqlite3* local_database = nullptr;
    sqlite3_stmt* get_image_from_db_stmt = nullptr;
    sqlite3_stmt* set_image_to_db_stmt = nullptr;
    sqlite3_stmt* delete_image_from_db_stmt = nullptr;
    sqlite3_stmt* delete_extension_from_db_stmt = nullptr;

    // The statements, each taking dbLock itself. Lookup: the row of (key,
    // source), none on a miss or without a connection.
    std::optional<KTDatabaseEntry> read(const std::string& key, const std::string& source);
    // A row to store: the entry and its key.
    using Row = std::pair<KTDatabaseEntry, std::string>;
    // Stores the rows in one transaction (a single row on its own); for each
    // row, true when it was stored.
    std::vector<bool> write(const std::vector<Row>& rows);
    void deleteOne(const std::string& key, const std::string& source);
    void deleteExtension(const std::string& extension);

    const std::string& appVersionNumber() const { return appVersionNumber_; }
    const std::string& dbPath() const { return dbPath_; }

private:
    void open();
    void close();
    void synchronizeDatabases(std::function<void()> done);

    std::string dbPath_, batchPath_, appVersionNumber_;
    std::atomic<bool> allowDBMerge_{true};
    std::atomic<bool> cancelled_{false};
    WorkerThread worker_{"cache database"};
};
