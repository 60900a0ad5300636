#pragma once
// The asset cache as the display engine sees it: a provider that fetches a
// file by URL and folder type and calls back on the main run loop with
// (bytes or absent, the request's params), never inside the request.
//
// The game's provider is the database-backed cache (framework/display/cache);
// tools and tests use a provider over a local folder (tools/foldercache).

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

// Which provider the framework uses: a provider class, by name, answers its
// single instance. The library that defines a provider class registers it at
// start-up, so this library never links the providers.
class KTCacheFactory {
public:
    using InstanceAccessor = std::shared_ptr<KTCacheProvider> (*)();

    // The provider in use: the one set by setCacheProvider, else the single
    // instance of the provider class (none set means "KTDatabase"). When that
    // class is not linked into the program, a provider that answers every
    // request with none (logged once).
    static std::shared_ptr<KTCacheProvider> cacheProvider();
    static void setProviderClass(std::string className);
    static std::string providerClass();
    // For tests and tools: this provider instead of the class's instance;
    // null goes back to the class.
    static void setCacheProvider(std::shared_ptr<KTCacheProvider> provider);
    // Called by a provider class's static registration.
    static bool registerProviderClass(std::string className, InstanceAccessor accessor);
};

