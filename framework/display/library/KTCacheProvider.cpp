/*
 * Decides which cache provider serves the display engine's file requests and gives providers their
 * base behaviour. The factory keeps one mutex-guarded state and looks there in a fixed order: an
 * override object, then the accessor registered under the chosen class name, then a fallback that
 * answers each file request with none. The choice is made again on each lookup, so a provider
 * class has to be registered before the lookup that should find it. The base request and URL
 * methods only report themselves as unrecognized, so a concrete provider overrides them.
 */
#include "framework/display/library/KTCacheProvider.h"

#include <map>
#include <mutex>

#include "platform/foundation/Callback.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Url.h"

namespace fs = std::filesystem;

bool KTCacheProvider::getFileOfTypeWithCallbackTargetAndSelectorAndParams(const std::string&, int32_t,
                                                                          std::weak_ptr<Object>,
                                                                          const std::string&, const Value&) {
    unrecognized("getFile:ofType:withCallbackTarget:andSelector:andParams:");
}

void KTCacheProvider::getLocalFileNameOfTypeWithCallbackTargetAndSelectorAndParams(const std::string&, int32_t,
                                                                                   std::weak_ptr<Object>,
                                                                                   const std::string&,
                                                                                   const Value&) {
    unrecognized("getLocalFileName:ofType:withCallbackTarget:andSelector:andParams:");
}

std::string KTCacheProvider::buildUrlForNameAndType(std::string_view, int32_t) {
    unrecognized("buildUrlForName:andType:");
}

// Unlike the requests above, this has a usable default: a provider without local files can leave
// it alone, and its callers get an absent value.
Value KTCacheProvider::localDataForURL(const std::string&) { return Value(); }

namespace {
// Answers every request with none, on the main run loop: the provider when the
// named class is not linked into the program.
class KTMissingCacheProvider : public KTCacheProvider {
    XR_OBJECT(KTMissingCacheProvider, KTCacheProvider)
public:
    bool getFileOfTypeWithCallbackTargetAndSelectorAndParams(const std::string&, int32_t,
                                                             std::weak_ptr<Object> target,
                                                             const std::string& selector,
                                                             const Value& params) override {
        // The request counts as accepted, and the none arrives through the callback, so a caller
        // waiting for its answer still gets one.
        answerNone(std::move(target), selector, params);
        return true;
    }
    void getLocalFileNameOfTypeWithCallbackTargetAndSelectorAndParams(const std::string&, int32_t,
                                                                      std::weak_ptr<Object> target,
                                                                      const std::string& selector,
                                                                      const Value& params) override {
        answerNone(std::move(target), selector, params);
    }
    std::string buildUrlForNameAndType(std::string_view, int32_t) override { return {}; }

private:
    static void answerNone(std::weak_ptr<Object> target, const std::string& selector, const Value& params) {
        // Posted, not called here, so the callback never runs inside the request. The lambda
        // copies selector and params because the references may be gone by then, and holds the
        // target weakly so a pending answer doesn't keep it alive.
        RunLoop::main().post([target = std::move(target), selector, params] {
            if (!target.expired()) Callback(target, selector, params).call(Value());
        });
    }
};

struct FactoryState {
    std::mutex mutex;
    std::string className;  // empty: "KTDatabase"
    std::shared_ptr<KTCacheProvider> override;
    std::shared_ptr<KTCacheProvider> missing;
    std::map<std::string, KTCacheFactory::InstanceAccessor, std::less<>> classes;
};
// Built on first use, so a class that registers from a static initializer finds a constructed
// state whatever order the initializers run in.
FactoryState& factory() {
    static FactoryState state;
    return state;
}
}  // namespace

std::shared_ptr<KTCacheProvider> KTCacheFactory::cacheProvider() {
    InstanceAccessor accessor = nullptr;
    std::string name;
    {
        auto& f = factory();
        std::lock_guard lock(f.mutex);
        if (f.override) return f.override;
        name = f.className.empty() ? std::string("KTDatabase") : f.className;
        if (auto it = f.classes.find(name); it != f.classes.end()) accessor = it->second;
        // Reached for an unknown name and for one registered with a null accessor. The fallback is
        // kept, so the error is logged once.
        if (!accessor) {
            if (!f.missing) {
                XR_LOG_ERROR("cache provider class %@ is not linked: every file request is answered with none", name);
                f.missing = std::make_shared<KTMissingCacheProvider>();
            }
            return f.missing;
        }
    }
    // Outside the lock: the class's accessor may itself ask the factory.
    return accessor();
}

// Takes effect at the next cacheProvider() call; providers already handed out stay with their
// holders, and an override still wins.
void KTCacheFactory::setProviderClass(std::string className) {
    auto& f = factory();
    std::lock_guard lock(f.mutex);
    f.className = std::move(className);
}

std::string KTCacheFactory::providerClass() {
    auto& f = factory();
    std::lock_guard lock(f.mutex);
    return f.className.empty() ? std::string("KTDatabase") : f.className;
}

void KTCacheFactory::setCacheProvider(std::shared_ptr<KTCacheProvider> provider) {
    auto& f = factory();
    std::lock_guard lock(f.mutex);
    f.override = std::move(provider);
}

bool KTCacheFactory::registerProviderClass(std::string className, InstanceAccessor accessor) {
    auto& f = factory();
    std::lock_guard lock(f.mutex);
    // A second registration under the same name replaces the first accessor.
    f.classes[std::move(className)] = accessor;
    return true;
}
