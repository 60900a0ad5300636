/*
 * Creates the SQLite file that holds the images table and can fill it with one row for each file
 * below a source folder. Both public functions open the database through openWithSchema, so the
 * table exists before any row is written. Failures come back as false or -1, with a text in error
 * if the caller passed one.
 */
#include "framework/display/cache/KTCacheDatabaseFile.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace KTCacheDatabaseFile {

// The UNIQUE pair is what lets INSERT OR REPLACE overwrite a row instead of adding a second one
// for the same file and source.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS images ("
    "local_img_name TEXT, target_file_path TEXT NOT NULL, version INTEGER NOT NULL DEFAULT 0, "
    "source_target TEXT NOT NULL, from_app INTEGER NOT NULL DEFAULT 0, "
    "UNIQUE (target_file_path, source_target));";

namespace {
struct Connection {
    sqlite3* db = nullptr;
    // Runs after a failed open too, since SQLite usually hands out a handle even then; closing
    // null does nothing.
    ~Connection() { sqlite3_close(db); }
};

bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}
}  // namespace

static bool openWithSchema(Connection& c, const std::string& path, std::string* error) {
    if (sqlite3_open(path.c_str(), &c.db) != SQLITE_OK) {
        return fail(error, "cannot open " + path + ": " + (c.db ? sqlite3_errmsg(c.db) : "out of memory"));
    }
    char* message = nullptr;
    if (sqlite3_exec(c.db, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
        // The text is copied first because SQLite allocated the message and it has to be freed
        // here.
        std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        return fail(error, "cannot create the images table in " + path + ": " + text);
    }
    return true;
}

bool create(const std::string& path, std::string* error) {
    Connection c;
    return openWithSchema(c, path, error);
}

long buildShipped(const std::string& bundleDir, const std::string& source, const std::string& path,
                  std::string* error) {
    fs::path root = fs::path(bundleDir) / source;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        fail(error, "no folder " + root.string());
        return -1;
    }
    std::vector<std::string> keys;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Keys are relative to the source folder with forward slashes, such as a/b.png, on every
        // platform.
        if (it->is_regular_file(ec)) keys.push_back(it->path().lexically_relative(root).generic_string());
    }
    // Directory order is unspecified; sorting makes the insert order repeatable.
    std::sort(keys.begin(), keys.end());
    Connection c;
    if (!openWithSchema(c, path, error)) return -1;
    sqlite3_stmt* stmt = nullptr;
    const char* sql =
        "INSERT OR REPLACE INTO images (local_img_name, target_file_path, version, source_target, from_app) "
        "VALUES (?, ?, 0, ?, 1);";
    if (sqlite3_prepare_v2(c.db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        fail(error, std::string("cannot prepare: ") + sqlite3_errmsg(c.db));
        return -1;
    }
    // One transaction around the loop spares a separate commit for each row.
    sqlite3_exec(c.db, "BEGIN;", nullptr, nullptr, nullptr);
    long rows = 0;
    for (const auto& key : keys) {
        sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, source.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) == SQLITE_DONE) ++rows;
        // A stepped statement must be reset before new values can be bound to it.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
    // Must come before the connection closes, as sqlite3_close refuses while a statement is open.
    sqlite3_finalize(stmt);
    if (sqlite3_exec(c.db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail(error, std::string("cannot write ") + path + ": " + sqlite3_errmsg(c.db));
        return -1;
    }
    return rows;
}

}  // namespace KTCacheDatabaseFile
