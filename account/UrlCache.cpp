/*
 * Caches reply bodies by URL in two layers: a memory map with a recency list, and a folder with
 * one file per URL. store() writes to both and then trims each to its capacity; lookup() asks
 * memory first and then the disk. store() does not check whether a reply may be kept, so callers
 * have to ask storable() first. One mutex covers both layers, and the private helpers expect it to
 * be held where they touch shared state.
 */
#include "account/UrlCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/foundation/Paths.h"
#include "platform/foundation/ReadFile.h"
#include "platform/security/Digest.h"

namespace account {
namespace {

// First line of each cache file. After a change here, files written earlier no longer match and
// count as misses.
constexpr const char* kMagic = "XRURLCACHE 1";

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char may hold.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Touches no disk; an empty directory makes the cache memory-only.
UrlCache::UrlCache(std::string directory, std::size_t memoryCapacity, std::size_t diskCapacity)
    : directory_(std::move(directory)), memoryCapacity_(memoryCapacity), diskCapacity_(diskCapacity) {}

UrlCache& UrlCache::shared() {
    static UrlCache cache(Paths::cachesFile("swagger_url_cache"), 4u << 20, 32u << 20);
    return cache;
}

bool UrlCache::storable(const net::Request& request, const net::Response& response) {
    if (request.method != "GET" || response.status < 200 || response.status > 299) return false;
    // The reply to an auth-token request holds the token and the e-mail: it would outlive logout.
    if (net::findHeader(request.headers, "X-VLT-AuthToken")) return false;
    // Lower-cased first, so "Private, No-Store" is refused too.
    auto control = response.header("Cache-Control");
    return !(control && lower(*control).find("no-store") != std::string::npos);
}

// The hash gives a name of fixed length without slashes, however long the URL is.
std::string UrlCache::fileFor(const std::string& url) const {
    return (std::filesystem::path(directory_) / sec::sha256Hex(url)).string();
}

void UrlCache::store(const std::string& url, const CachedReply& reply) {
    std::lock_guard lock(mutex_);
    // The old entry goes first so that its bytes are not counted twice: replacing a 100-byte body
    // with a 300-byte one raises memoryBytes_ by 200.
    if (auto it = memory_.find(url); it != memory_.end()) {
        memoryBytes_ -= it->second.first.body.size();
        order_.erase(it->second.second);
        memory_.erase(it);
    }
    order_.push_front(url);
    // The map keeps the URL's position in order_. List iterators stay valid while other entries
    // come and go, so a hit can be moved without a search.
    memory_.emplace(url, std::make_pair(reply, order_.begin()));
    memoryBytes_ += reply.body.size();
    // A body larger than the whole memory capacity pushes out every entry, itself included, and
    // may still go to disk.
    trimMemory();

    if (directory_.empty() || reply.body.size() > diskCapacity_) return;
    std::error_code ec;
    std::filesystem::create_directories(directory_, ec);
    ::chmod(directory_.c_str(), 0700);
    const std::string path = fileFor(url);
    // Written under a temporary name and renamed when complete, so that a failed write leaves no
    // partial file under the final name.
    const std::string temp = path + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::ostringstream head;
    // lookup() reads these four fields back line by line, so none may contain a newline; the body
    // after them may hold any bytes.
    head << kMagic << '\n' << url << '\n' << reply.status << '\n' << reply.contentType << '\n';
    const std::string data = head.str() + reply.body;
    bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    ::close(fd);
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::filesystem::remove(temp, ec);
        return;
    }
    trimDisk();
}

// A disk hit is not copied into memory, nor does it renew the file's time, so eviction on disk
// goes by when a reply was written and not by when it was last used.
std::optional<CachedReply> UrlCache::lookup(const std::string& url) {
    std::lock_guard lock(mutex_);
    if (auto it = memory_.find(url); it != memory_.end()) {
        order_.splice(order_.begin(), order_, it->second.second);
        return it->second.first;
    }
    if (directory_.empty()) return std::nullopt;
    const auto stored = readFile(fileFor(url));
    if (!stored) return std::nullopt;
    std::istringstream in(*stored);
    std::string magic, storedUrl, status;
    CachedReply reply;
    if (!std::getline(in, magic) || magic != kMagic || !std::getline(in, storedUrl) || storedUrl != url ||
        !std::getline(in, status) || !std::getline(in, reply.contentType)) {
        return std::nullopt;  // another version, or a digest collision: not ours to answer
    }
    reply.status = std::atoi(status.c_str());
    // Stream-buffer iterators take the rest unchanged, white space and newlines included.
    reply.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return reply;
}

void UrlCache::clear() {
    std::lock_guard lock(mutex_);
    memory_.clear();
    order_.clear();
    memoryBytes_ = 0;
    std::error_code ec;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ec);
}

// order_ and memory_ hold the same URLs, which is why the result of find() is used unchecked.
void UrlCache::trimMemory() {
    while (memoryBytes_ > memoryCapacity_ && !order_.empty()) {
        auto it = memory_.find(order_.back());
        memoryBytes_ -= it->second.first.body.size();
        memory_.erase(it);
        order_.pop_back();
    }
}

// Removes files from the oldest write time on: with 40 MiB stored against a limit of 32, dropping
// an oldest file of 10 MiB leaves 30 and ends the loop.
void UrlCache::trimDisk() {
    std::error_code ec;
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> files;
    std::size_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory_, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        total += entry.file_size(ec);
        files.emplace_back(entry.last_write_time(ec), entry.path());
    }
    if (total <= diskCapacity_) return;
    std::sort(files.begin(), files.end());
    for (const auto& [time, path] : files) {
        if (total <= diskCapacity_) break;
        // The size has to be read before the file is removed.
        total -= std::filesystem::file_size(path, ec);
        std::filesystem::remove(path, ec);
    }
}

}  // namespace account
