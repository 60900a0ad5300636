#pragma once
// A second cache provider, for hosts that name it: the known files are
// entries of a small store ("ktcache.sqlite" under Caches), keyed by the URL
// with the server's graphics URL removed; unknown files are downloaded on a
// background queue to Documents/graphics and recorded. Requesters are called
// on the main run loop, never inside the request; store, file and download
// errors go to the error handler.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/display/cache/KTDatabaseEntry.h"
#include "framework/display/library/KTCacheProvider.h"
#include "platform/net/HttpClient.h"

struct sqlite3;

class KTCoreDataCache : public KTCacheProvider {
    XR_OBJECT(KTCoreDataCache, KTCacheProvider)
public:
    KTCoreDataCache() = default;
    ~KTCoreDataCache() override;

    static std::shared_ptr<KTCacheProvider> cacheProvider();
    static std::shared_ptr<KTCoreDataCache> instance();
    // The particles folder URL of the game server (set at start-up, beside the graphics URL).
    static void setParticlesURLSource(std::function<std::string()> source);
    static std::string particlesURLText();

    bool getFileOfTypeWithCallbackTargetAndSelectorAndParams(const std::string& url, int32_t type,
                                                             std::weak_ptr<Object> target,
                                                             const std::string& selector,
                                                             const Value& params) override;
    void getLocalFileNameOfTypeWithCallbackTargetAndSelectorAndParams(const std::string& url, int32_t type,
                                                                      std::weak_ptr<Object> target,
                                                                      const std::string& selector,
                                                                      const Value& params) override;
    std::string buildUrlForNameAndType(std::string_view name, int32_t type) override;
    // The client downloads go through (the shared one unless set).
    void setHttpClient(std::shared_ptr<net::HttpClient> client) { httpClient_ = std::move(client); }

    // Every request is answered: with none when the store cannot be read, as
    // after a failed download (and true then too). A recorded file that is
    // absent or empty is downloaded again.
    bool request(const std::string& url, Callback callback, bool wantsPath);

    bool hasBeenPopulated();
    void populate();
    void repopulate();
    void doPopulateDownloaded(const std::string& folder, bool downloaded);

    // The key of a URL: its text with the server's graphics URL removed.
    static std::string keyFor(const std::string& url);
    std::string downloadUrl() const;  // Documents/graphics
    std::string graphicsUrl() const;  // bundle/graphics
    std::string persistentStoreUrl() const;
    // Writes atomically, making missing folders; the error text, or empty.
    static std::string saveDataToFile(const Bytes& data, const std::string& path);

private:
    struct Pending {
        KTDatabaseCallback callback;
    };
    sqlite3* store();  // under storeLock_
    // Under storeLock_: the entry's "downloaded", none when absent; error text on failure.
    std::optional<bool> fetchEntry(const std::string& key, std::string* error);
    bool saveEntry(const std::string& key, bool downloaded, std::string* error);
    void download(const std::string& key);
    void notify(const std::string& key, bool downloaded);
    std::string pathFor(const std::string& key, bool downloaded) const;
    bool hasContent(const std::string& key, bool downloaded) const;
    void fail(const std::string& key);
    std::vector<KTDatabaseCallback> takeCallbacks(const std::string& key);
    void report(const std::string& text);

    std::shared_ptr<net::HttpClient> httpClient_;
    std::mutex storeLock_;
    sqlite3* store_ = nullptr;
    std::mutex lock_;  // guards callbacks_
    std::map<std::string, std::vector<KTDatabaseCallback>> callbacks_;
};
