#pragma once
// The asset cache as the display engine sees it: a provider that fetches a
// file by URL and folder type and calls back on the main run loop with
// (bytes or absent, the request's params), never inside the request.
//
// KTFolderCacheProvider serves files from a local folder; the database-backed
// cache implements the same interface.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class KTCacheProvider;

class KTCacheProviderErrorHandler {
public:
    virtual ~KTCacheProviderErrorHandler() = default;
    virtual void cacheProviderError(KTCacheProvider* provider, const Value& error) = 0;
};

class KTCacheProvider : public Object {
    XR_OBJECT(KTCacheProvider, Object)
public:
    enum FolderType : int32_t { Graphics = 0, Particles = 1 };

    // Asks for a file. The handler is called on the target, on the main run
    // loop, with (bytes or absent, params). False when the request was refused.
    virtual bool getFileOfTypeWithCallbackTargetAndSelectorAndParams(const std::string& url, int32_t type,
                                                                     std::weak_ptr<Object> target,
                                                                     const std::string& selector,
                                                                     const Value& params);
    // The same, answering with a local file path (text) instead of the bytes.
    virtual void getLocalFileNameOfTypeWithCallbackTargetAndSelectorAndParams(const std::string& url,
                                                                              int32_t type,
                                                                              std::weak_ptr<Object> target,
                                                                              const std::string& selector,
                                                                              const Value& params);
    virtual std::string buildUrlForNameAndType(std::string_view name, int32_t type);
    // Bytes of a file the provider has locally, read at once on the calling
    // thread; absent when it has none. Used for string tables.
    virtual Value localDataForURL(const std::string& url);

    KTCacheProviderErrorHandler* errorHandler() const { return errorHandler_; }
    void setErrorHandler(KTCacheProviderErrorHandler* handler) { errorHandler_ = handler; }

protected:
    KTCacheProviderErrorHandler* errorHandler_ = nullptr;
};

// Which provider the framework uses.
class KTCacheFactory {
public:
    // The provider in use; a folder provider over the working folder until one is set.
    static std::shared_ptr<KTCacheProvider> cacheProvider();
    static void setCacheProvider(std::shared_ptr<KTCacheProvider> provider);
};

// Serves files from a folder: a URL's file key (the text after the first
// "graphics/", else the URL's path, else the text itself) is read below the
// root. Paths that would leave the root are refused.
class KTFolderCacheProvider : public KTCacheProvider {
    XR_OBJECT(KTFolderCacheProvider, KTCacheProvider)
public:
    KTFolderCacheProvider() = default;
    explicit KTFolderCacheProvider(std::string root) : root_(std::move(root)) {}
    const std::string& root() const { return root_; }
    void setRoot(std::string root) { root_ = std::move(root); }

    bool getFileOfTypeWithCallbackTargetAndSelectorAndParams(const std::string& url, int32_t type,
                                                             std::weak_ptr<Object> target,
                                                             const std::string& selector,
                                                             const Value& params) override;
    void getLocalFileNameOfTypeWithCallbackTargetAndSelectorAndParams(const std::string& url, int32_t type,
                                                                      std::weak_ptr<Object> target,
                                                                      const std::string& selector,
                                                                      const Value& params) override;
    std::string buildUrlForNameAndType(std::string_view name, int32_t type) override;
    Value localDataForURL(const std::string& url) override;

    // The local path of a URL, empty when it would lie outside the root.
    std::string localPathForURL(const std::string& url) const;
    // How many fetches were asked for (tests and diagnostics).
    int fetchCount() const { return fetchCount_; }

private:
    std::string root_ = ".";
    int fetchCount_ = 0;
};
