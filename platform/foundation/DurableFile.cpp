/*
 * Replaces a file's content in a fixed order: make the parent folders, fill a temporary file,
 * fsync it, close it, rename it over the target, then fsync the folder. Flushing before the rename
 * keeps the target's name from reaching data that is not yet on disk.
 */
#include "platform/foundation/DurableFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

bool fail(std::string* why, const std::string& text) {
    if (why) *why = text + ": " + std::strerror(errno);
    return false;
}

}  // namespace

bool syncFolderOf(const std::string& path) {
    std::string folder = fs::path(path).parent_path().string();
    // A bare name such as "save.dat" has an empty parent, and opening "" would fail.
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool writeFileDurably(const std::string& path, std::string_view data, std::string* why) {
    std::error_code ec;
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    // Kept beside the target because rename cannot cross file systems.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail(why, "cannot create a temporary file");
    // A failed step leaves the target as it was: the temporary file goes
    // (its reason is taken before closing can change errno).
    auto abandon = [&](const char* step, bool stillOpen) {
        fail(why, step);
        if (stillOpen) ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon("write failed", true);
        }
        // write may take fewer bytes than asked, so the loop resumes at done.
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) return abandon("flush failed", true);
    // After a failed close the descriptor must not be closed again: Linux has already released its
    // number.
    if (::close(fd) != 0) return abandon("close failed", false);
    if (::rename(temp.c_str(), path.c_str()) != 0) return abandon("rename failed", false);
    if (!syncFolderOf(path)) return fail(why, "flushing the folder failed");
    return true;
}
