#pragma once
// The shipped cache database: the "images" table and a builder that records
// every file of a bundle folder as shipped with the application.

#include <string>

namespace KTCacheDatabaseFile {

// The table the cache's statements work on; a row is (target_file_path, source_target).
extern const char* const kSchema;

// Creates (or opens) the database at `path` with the table. False with `error` set on failure.
bool create(const std::string& path, std::string* error = nullptr);

// Records every regular file below bundleDir/source: key and local name its
// path below that folder, version 0, from_app 1. Returns the number of rows,
// or -1 with `error` set (a missing folder, an unwritable database).
long buildShipped(const std::string& bundleDir, const std::string& source, const std::string& path,
                  std::string* error = nullptr);

}  // namespace KTCacheDatabaseFile
