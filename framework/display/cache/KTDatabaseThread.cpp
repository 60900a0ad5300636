/*
 * Keeps one SQLite connection and four prepared statements, and lets any thread use them while
 * dbLock is held. Opening and batch merges run as tasks on the worker; read, write and the deletes
 * run on the caller's thread and do nothing when the connection or their statement is null. That
 * null check is how they cope with a database that has not opened yet, failed to open or was
 * cancelled. cancel joins the worker before closing, so no task uses a connection that is gone.
 */
#include "framework/display/cache/KTDatabaseThread.h"

#include <sqlite3.h>

#include <sstream>

#include "platform/foundation/Log.h"
#include "platform/foundation/ReadFile.h"
#include "platform/foundation/RunLoop.h"

namespace {
// read takes the columns by position: 0 is the name, 1 the version, 2 from_app. source_target is
// not selected because a matching row has the value that was bound.
constexpr const char* kReadSql =
    "SELECT local_img_name, version, from_app FROM images WHERE target_file_path = ? AND source_target = ?;";
constexpr const char* kWriteSql =
    "INSERT OR REPLACE INTO images (local_img_name, target_file_path, version, source_target, from_app) "
    "VALUES (?, ?, ?, ?, ?);";
constexpr const char* kDeleteSql = "DELETE FROM images WHERE target_file_path = ? AND source_target = ?;";
// Rows with a non-zero from_app survive this delete, whatever their extension.
constexpr const char* kDeleteExtensionSql = "DELETE FROM images WHERE target_file_path LIKE ? AND from_app = 0;";

// Returns null when the SQL does not compile against the open database. The other statements stay
// usable, since each method checks its own pointer.
sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        XR_LOG_WARNING("cache database: cannot prepare a statement: %@", std::string(sqlite3_errmsg(db)));
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

// SQLITE_TRANSIENT makes SQLite copy the text during the call, so a temporary may be passed, as
// deleteExtension does. Indexes start at 1.
void bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Resets and clears a statement whatever happened while it was bound and run.
struct StatementUse {
    sqlite3_stmt* stmt;
    // Callers create this after taking dbLock, so it is destroyed first and the reset still
    // happens under the lock. Without the reset, the next bind on the same statement would be
    // refused.
    ~StatementUse() {
        if (stmt == nullptr) return;
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};
}  // namespace

KTDatabaseThread::KTDatabaseThread(std::string dbPath, std::string batchPath, std::string appVersionNumber)
    : dbPath_(std::move(dbPath)), batchPath_(std::move(batchPath)), appVersionNumber_(std::move(appVersionNumber)) {}

KTDatabaseThread::~KTDatabaseThread() { cancel(); }

void KTDatabaseThread::start(std::function<void()> opened) {
    worker_.post([this, opened = std::move(opened)] {
        open();
        // This runs even when the connection could not be opened, so it is no proof of a usable
        // database.
        if (opened && !cancelled_) opened();
    });
}

void KTDatabaseThread::open() {
    std::lock_guard lock(dbLock);
    // A cancel that came before this task ran leaves nothing open behind it.
    if (cancelled_) return;
    sqlite3* db = nullptr;
    if (sqlite3_open(dbPath_.c_str(), &db) != SQLITE_OK) {
        XR_LOG_ERROR("cache database: cannot open %@", dbPath_);
        // SQLite normally hands back a handle even when opening fails, and it must still be
        // closed.
        sqlite3_close(db);
        return;
    }
    local_database = db;
    get_image_from_db_stmt = prepare(db, kReadSql);
    set_image_to_db_stmt = prepare(db, kWriteSql);
    delete_image_from_db_stmt = prepare(db, kDeleteSql);
    delete_extension_from_db_stmt = prepare(db, kDeleteExtensionSql);
}

void KTDatabaseThread::close() {
    std::lock_guard lock(dbLock);
    // Statements go before the connection, because sqlite3_close refuses to close while any is
    // unfinalized. Finalizing null does nothing, so a partly prepared set is fine.
    for (sqlite3_stmt** stmt : {&get_image_from_db_stmt, &set_image_to_db_stmt, &delete_image_from_db_stmt,
                                &delete_extension_from_db_stmt}) {
        sqlite3_finalize(*stmt);
        *stmt = nullptr;
    }
    if (local_database != nullptr) sqlite3_close(local_database);
    local_database = nullptr;
}

void KTDatabaseThread::cancel() {
    // A merge in progress stops before its next line, so closing waits for one
    // line at most; the flag drops first, so no line starts once the thread
    // reads as cancelled.
    allowDBMerge_ = false;
    // Only the first call gets past this point; the destructor's call after an explicit cancel
    // returns here. The caller must not hold dbLock, since both a worker task and close may need
    // it.
    if (cancelled_.exchange(true)) return;
    // The thread has ended when this returns (unless called on it), so that
    // nothing of it outlives the database's shutdown.
    worker_.join();
    close();
}

void KTDatabaseThread::mergeWithCompletion(std::function<void()> done) {
    // Raised before the task is queued, so a stopMerge that follows this call also stops a merge
    // still waiting its turn.
    allowDBMerge_ = true;
    worker_.post([this, done = std::move(done)] { synchronizeDatabases(done); });
}

void KTDatabaseThread::stopMerge() { allowDBMerge_ = false; }

void KTDatabaseThread::synchronizeDatabases(std::function<void()> done) {
    std::vector<std::string> lines;
    if (const auto batch = readFile(batchPath_)) {
        std::istringstream in(*batch);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
    }
    {
        // The file is read before the lock is taken, but the lock is then held for the whole run
        // of lines, so lookups and writes wait until the merge finishes or is stopped.
        std::lock_guard lock(dbLock);
        if (local_database != nullptr) {
            for (const std::string& line : lines) {
                if (!allowDBMerge_) {
                    XR_LOG("********* stopping DB merge, flag not allowing more");
                    break;
                }
                // Each line is executed by itself, so a statement has to fit on one line. The
                // result is ignored: a failing line does not stop those after it.
                if (!line.empty()) sqlite3_exec(local_database, line.c_str(), nullptr, nullptr, nullptr);
            }
        }
    }
    if (done && allowDBMerge_) RunLoop::main().post(std::move(done));
}

std::optional<KTDatabaseEntry> KTDatabaseThread::read(const std::string& key, const std::string& source) {
    std::lock_guard lock(dbLock);
    if (local_database == nullptr || get_image_from_db_stmt == nullptr) return std::nullopt;
    StatementUse use{get_image_from_db_stmt};
    bindText(use.stmt, 1, key);
    bindText(use.stmt, 2, source);
    // A miss and an error look the same to the caller: no entry.
    if (sqlite3_step(use.stmt) != SQLITE_ROW) return std::nullopt;
    KTDatabaseEntry entry;
    // The text belongs to the statement and dies with its reset, so it is copied into the entry
    // here. A NULL column leaves the name empty.
    if (auto* name = sqlite3_column_text(use.stmt, 0)) entry.localImgName = reinterpret_cast<const char*>(name);
    entry.version = static_cast<uint32_t>(sqlite3_column_int64(use.stmt, 1));
    entry.sourceTarget = source;
    entry.fromApp = static_cast<uint32_t>(sqlite3_column_int64(use.stmt, 2));
    return entry;
}

std::vector<bool> KTDatabaseThread::write(const std::vector<Row>& rows) {
    std::lock_guard lock(dbLock);
    std::vector<bool> stored(rows.size(), false);
    if (local_database == nullptr || set_image_to_db_stmt == nullptr) return stored;
    // One commit, and so one round of syncs, for the whole batch. A row the
    // database refuses fails alone; the others stay in the transaction.
    bool batch = rows.size() > 1 && sqlite3_exec(local_database, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [entry, key] = rows[i];
        // Scoped to one pass, so the statement is reset before the next row binds to it.
        StatementUse use{set_image_to_db_stmt};
        bindText(use.stmt, 1, entry.localImgName);
        bindText(use.stmt, 2, key);
        // Bound as 64 bits so that the full unsigned range survives: 4294967295 is stored as
        // itself, not as -1.
        sqlite3_bind_int64(use.stmt, 3, entry.version);
        bindText(use.stmt, 4, entry.sourceTarget);
        sqlite3_bind_int64(use.stmt, 5, entry.fromApp);
        stored[i] = sqlite3_step(use.stmt) == SQLITE_DONE;
    }
    if (batch && sqlite3_exec(local_database, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        XR_LOG_WARNING("cache database: cannot commit %@ records: %@", static_cast<int64_t>(rows.size()),
                       std::string(sqlite3_errmsg(local_database)));
        sqlite3_exec(local_database, "ROLLBACK;", nullptr, nullptr, nullptr);
        // After a rollback no row of the batch is in the table, so those marked true in the loop
        // are set back to false.
        stored.assign(rows.size(), false);
    }
    return stored;
}

void KTDatabaseThread::deleteOne(const std::string& key, const std::string& source) {
    std::lock_guard lock(dbLock);
    if (local_database == nullptr || delete_image_from_db_stmt == nullptr) return;
    StatementUse use{delete_image_from_db_stmt};
    bindText(use.stmt, 1, key);
    bindText(use.stmt, 2, source);
    sqlite3_step(use.stmt);
}

void KTDatabaseThread::deleteExtension(const std::string& extension) {
    std::lock_guard lock(dbLock);
    if (local_database == nullptr || delete_extension_from_db_stmt == nullptr) return;
    StatementUse use{delete_extension_from_db_stmt};
    // For "png" the pattern is "%.png", which matches keys ending in ".png"; LIKE ignores ASCII
    // case by default.
    bindText(use.stmt, 1, "%." + extension);
    sqlite3_step(use.stmt);
}
