#pragma once
// Files that survive a crash or a power cut: the new content goes to a
// temporary file beside the target, is flushed to the disk, renamed over the
// target, and the folder is flushed too so that the rename itself is kept.
// A reader sees the old content or the new one, never a mix.

#include <string>
#include <string_view>

// False, with *why, when any step failed; the target is then unchanged.
bool writeFileDurably(const std::string& path, std::string_view data, std::string* why = nullptr);
// Flushes the folder that holds the path (the record of its entries).
bool syncFolderOf(const std::string& path);
