/*
 * Loads a whole regular file into a string, with a cap on its size. The path is opened first, its
 * kind and size are then checked on the open descriptor, and a loop reads until the end of the
 * file. Refusals go through one helper that fills the caller's Error, and the descriptor closes
 * itself on whichever return is taken.
 */
#include "platform/foundation/ReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// With a null error the caller learns of the failure from the empty result alone.
bool refuse(Error* error, FileReadError kind, const std::string& path, const std::string& why) {
    if (error) *error = Error(kFileErrorDomain, static_cast<int>(kind), "cannot read " + path + ": " + why, path);
    return false;
}

// Copying is deleted because a second owner would close the same descriptor number again.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::optional<std::string> readFile(const std::string& path, Error* error, size_t limit) {
    if (path.empty()) {
        refuse(error, FileReadError::Missing, "(no path)", "no path was given");
        return std::nullopt;
    }
    // Not blocking, so that a pipe opens at once and is then refused as no file.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        // Saved at once, since building the message strings may change errno.
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR)
            refuse(error, FileReadError::Missing, path, "no such file");
        else
            refuse(error, FileReadError::Unreadable, path, std::strerror(e));
        return std::nullopt;
    }
    // The kind is asked of what was opened, so nothing can swap the file in between.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        refuse(error, FileReadError::Unreadable, path, std::strerror(errno));
        return std::nullopt;
    }
    // Tested before the regular-file check, which would otherwise report a folder as NotAFile.
    if (S_ISDIR(info.st_mode)) {
        refuse(error, FileReadError::Folder, path, "it is a folder");
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        refuse(error, FileReadError::NotAFile, path, "it is not a regular file");
        return std::nullopt;
    }
    const auto tooLarge = [&] {
        refuse(error, FileReadError::TooLarge, path, "it is larger than " + std::to_string(limit) + " bytes");
        return std::nullopt;
    };
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > limit) return tooLarge();

    std::string bytes;
    bytes.resize(static_cast<size_t>(info.st_size));
    // Counts the bytes read so far; bytes.size() is the room for them and never exceeds limit.
    size_t done = 0;
    // The file may grow while it is read: read until its end, within the bound.
    for (;;) {
        if (done == bytes.size()) {
            // With the room full at the limit, one more byte tells a file of exactly limit bytes
            // (read gives 0) from a longer one.
            if (bytes.size() >= limit) {
                char probe;
                const ssize_t n = ::read(fd.get(), &probe, 1);
                if (n == 0) break;
                if (n > 0) return tooLarge();
                if (errno == EINTR) continue;
                refuse(error, FileReadError::Unreadable, path, std::strerror(errno));
                return std::nullopt;
            }
            // Under the default limit a 10-byte file fills its room, grows to 4096, reads 0 and is
            // cut back to 10.
            bytes.resize(std::min(limit, std::max<size_t>(bytes.size() * 2, 4096)));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            refuse(error, FileReadError::Unreadable, path, std::strerror(errno));
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

bool isFileReadError(const Error& error, FileReadError kind) {
    // The domain is compared too, since a code is a plain number that another domain may also use.
    return error.domain() == kFileErrorDomain && error.code() == static_cast<int>(kind);
}
