#pragma once
// The records of the asset cache: one table row, one requester, one pending
// entry of the provider's table.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Callback.h"

// One row of the "images" table.
struct KTDatabaseEntry {
    std::string localImgName;
    uint32_t version = 0;
    std::string sourceTarget;
    uint32_t fromApp = 0;

    static KTDatabaseEntry entryWithFileNameFileVersionSourceFromApp(std::string name, uint32_t version,
                                                                      std::string source, uint32_t fromApp) {
        return KTDatabaseEntry{std::move(name), version, std::move(source), fromApp};
    }
    bool operator==(const KTDatabaseEntry&) const = default;
};

// One requester: the callback, and whether it wants the local path instead
// of the bytes.
struct KTDatabaseCallback {
    Callback callback;
    bool wantsPath = false;
};

enum KTCacheEntryStatus : int32_t {
    KTCacheEntryResolved = 0,        // dbEntry holds the row
    KTCacheEntryNew = 1,             // database lookup queued
    KTCacheEntrySaved = 2,           // database write queued
    KTCacheEntryReadQueued = 3,      // file read queued
    KTCacheEntryDownloaded = 4,      // file save queued
    KTCacheEntryDownloadQueued = 5,  // download queued
};

// One pending entry. Every field is guarded by the provider's table lock.
struct KTDatabaseCacheEntry {
    int32_t status = KTCacheEntryNew;
    std::vector<KTDatabaseCallback> callbackList;
    std::optional<KTDatabaseEntry> dbEntry;

    void addCallback(KTDatabaseCallback callback) { callbackList.push_back(std::move(callback)); }
    std::vector<KTDatabaseCallback> takeCallbacks() { return std::exchange(callbackList, {}); }
};
using KTDatabaseCacheEntryPtr = std::shared_ptr<KTDatabaseCacheEntry>;
