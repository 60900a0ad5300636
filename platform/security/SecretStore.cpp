/*
 * Keeps each item in a file of its own whose name is derived from the item's name. get, set and
 * remove hold the store's mutex for the whole operation, so calls within the process do not
 * overlap on one store. A write goes to a temporary file first and takes the item's name only once
 * its content is complete and flushed. The process-wide store is created on first use and keeps
 * its identity when its root changes.
 */
#include "platform/security/SecretStore.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sec {

namespace {

// Item names become file names: letters, digits, "-" and "_" as they stand, every other
// byte (and so any "/" or leading ".") as %XX, so no name can leave the root.
std::string fileNameFor(std::string_view item) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : item) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            // "%" is not plain either and becomes "%25", so different item names give different
            // file names: "a/b.c" becomes "a%2Fb%2Ec".
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    return out;
}

// The error number comes as an argument because errno may have changed by the time the message is
// built.
void setError(std::string* error, std::string_view item, const char* step, int err) {
    if (error != nullptr) {
        *error = "secret store: cannot " + std::string(step) + " item \"" + std::string(item) +
                 "\": " + std::strerror(err);
    }
}

bool makePrivateFolders(const std::filesystem::path& dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return true;
    // Climbs to the nearest existing folder and creates the rest on the way back down. The second
    // test ends the climb at "/", which is its own parent.
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        if (!makePrivateFolders(dir.parent_path())) return false;
    }
    // EEXIST is accepted because another process may create the folder after the check above.
    // Folders that already exist keep their mode.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return true;
}

struct SharedStore {
    std::mutex mutex;
    std::unique_ptr<SecretStore> store;
};

SharedStore& sharedStore() {
    static SharedStore s;
    return s;
}

}  // namespace

SecretStore::SecretStore(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path SecretStore::defaultRoot() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    // A relative XDG_DATA_HOME is ignored, so the root does not depend on the working directory
    // through it.
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr && home[0] != '\0' ? home : "/tmp") / ".local" / "share";
    }
    return base / "xr" / "secrets";
}

SecretStore& SecretStore::shared() {
    auto& s = sharedStore();
    std::lock_guard lock(s.mutex);
    if (!s.store) s.store = std::make_unique<SecretStore>(defaultRoot());
    return *s.store;
}

void SecretStore::setSharedRoot(const std::filesystem::path& root) {
    auto& s = sharedStore();
    std::lock_guard lock(s.mutex);
    // The old store object stays valid for callers holding a reference: only its root
    // moves, under its own lock.
    if (!s.store) {
        s.store = std::make_unique<SecretStore>(root);
        return;
    }
    // Waits for a running get, set or remove to finish under the old root. The lock order is
    // shared mutex, then store mutex; the item operations take only the latter. Files already
    // stored stay where they are.
    std::lock_guard storeLock(s.store->mutex_);
    s.store->root_ = root;
}

// Takes no lock itself: the item operations call it while holding mutex_, which is not recursive.
std::filesystem::path SecretStore::pathFor(std::string_view item) const {
    if (item.empty()) return {};
    return root_ / fileNameFor(item);
}

std::optional<std::string> SecretStore::get(std::string_view item) const {
    std::lock_guard lock(mutex_);
    auto path = pathFor(item);
    if (path.empty()) return std::nullopt;
    // O_NOFOLLOW makes the open fail when the item's file is a symbolic link, and O_CLOEXEC keeps
    // the descriptor out of programs started by exec.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Checks the opened descriptor rather than the path, so the file tested is the one that is
    // read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string value;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            // A failed read discards what was gathered so far, so a caller never gets part of a
            // value.
            return std::nullopt;
        }
        if (n == 0) break;
        value.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // An empty file gives an empty string, which differs from an absent item.
    return value;
}

bool SecretStore::set(std::string_view item, std::string_view value, std::string* error) {
    std::lock_guard lock(mutex_);
    auto path = pathFor(item);
    if (path.empty()) {
        if (error != nullptr) *error = "secret store: an item needs a name";
        return false;
    }
    if (!makePrivateFolders(root_)) {
        setError(error, item, "create the folder for", errno);
        return false;
    }
    // The same folder means the same file system, which rename needs to be atomic. The "." cannot
    // occur in an item's file name, so the two cannot clash.
    std::string temp = path.string() + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        setError(error, item, "create", errno);
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0;
    std::size_t done = 0;
    // write may take fewer bytes than asked: if 4 of 10 are written, the next round starts at
    // offset 4.
    while (ok && done < value.size()) {
        ssize_t n = ::write(fd, value.data() + done, value.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that after a crash the item's name does not lead to content
    // that never reached the disk.
    ok = ok && ::fsync(fd) == 0;
    // Saved here because close and unlink below may overwrite errno.
    int err = errno;
    // close stands first so that it runs even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    // The earlier value is untouched here, since only a successful rename replaces it.
    if (!ok) {
        ::unlink(temp.c_str());
        setError(error, item, "write", err);
        return false;
    }
    // Make the rename itself durable.
    int dirFd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failure to open or flush the folder is not reported: the new value is already in place.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool SecretStore::remove(std::string_view item, std::string* error) {
    std::lock_guard lock(mutex_);
    auto path = pathFor(item);
    // set refuses an empty name, so there is nothing to remove.
    if (path.empty()) return true;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        setError(error, item, "remove", errno);
        return false;
    }
    return true;
}

}  // namespace sec
