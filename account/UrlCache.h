#pragma once
// The account SDK's store of backend replies, which answers GET requests while the network is
// away: successful replies kept in memory (4 MiB) and on disk (32 MiB, one private file per
// URL under the caches folder), the oldest dropped first. Replies marked "no-store" and replies
// to requests that carry the maker-account auth token are never kept.
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/net/Http.h"

namespace account {

struct CachedReply {
    int status = 200;
    std::string contentType;
    std::string body;
};

class UrlCache {
public:
    UrlCache(std::string directory, std::size_t memoryCapacity, std::size_t diskCapacity);

    // Paths::caches()/swagger_url_cache, 4 MiB in memory, 32 MiB on disk.
    static UrlCache& shared();

    // Whether the reply to that request may be kept.
    static bool storable(const net::Request& request, const net::Response& response);

    std::optional<CachedReply> lookup(const std::string& url);
    void store(const std::string& url, const CachedReply& reply);
    void clear();

    const std::string& directory() const { return directory_; }

private:
    std::string fileFor(const std::string& url) const;
    void trimMemory();
    void trimDisk();

    std::string directory_;
    std::size_t memoryCapacity_;
    std::size_t diskCapacity_;
    std::mutex mutex_;
    std::list<std::string> order_;  // most recent first
    std::unordered_map<std::string, std::pair<CachedReply, std::list<std::string>::iterator>> memory_;
    std::size_t memoryBytes_ = 0;
};

}  // namespace account
