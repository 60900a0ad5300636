#pragma once
// Reading a whole file of the client's own (a picture, a manifest, a cache,
// a settings file) into memory. Only a regular file is read: a folder, a
// device or a pipe is refused before its first read, and a file larger than
// the bound is refused rather than taken whole into memory. Every refusal
// is an Error in the "File" domain whose code says why and whose reason
// names the path.

#include <cstddef>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

// The codes of a refused read (apart from the codes of failed writes).
enum class FileReadError {
    Missing = 11,     // nothing at the path (or a part of it is no folder)
    Folder = 12,      // the path names a folder
    NotAFile = 13,    // a device, a pipe, a socket
    Unreadable = 14,  // refused by permission, or the read failed
    TooLarge = 15,    // larger than the bound
};

// The bound a read takes unless the caller gives one.
inline constexpr size_t kFileReadDefaultLimit = size_t(256) << 20;

// The file's bytes, or nothing with *error set (when given). An empty file
// gives an empty text, which is not an error.
std::optional<std::string> readFile(const std::string& path, Error* error = nullptr,
                                    size_t limit = kFileReadDefaultLimit);

// True when the error is a refused read of this kind.
bool isFileReadError(const Error& error, FileReadError kind);
