/*
 * Holds the process's purchase manager, chat cache and web alert loader behind one mutex. An
 * accessor returns what was installed, or makes a default when there is none. The mutex is not
 * recursive, so initStore, reading the cache from disk and the view loader run after the lock is
 * released. The purchase maker runs while it is held and must not call back into these functions.
 */
#include "game/data/XRGameSeams.h"

#include <mutex>

#include "platform/foundation/Log.h"

namespace {

// A function's static, so it is ready when another file's static initialiser calls setMaker,
// whatever order the files are initialised in.
std::mutex& mutex() {
    static std::mutex m;
    return m;
}

// A replaceable shared service: the installed one, else a stand-in made on first use.
template <class T>
struct Slot {
    std::shared_ptr<T> service;
    std::shared_ptr<T> get() {
        std::lock_guard lock(mutex());
        if (!service) service = std::make_shared<T>();
        return service;
    }
    void set(std::shared_ptr<T> s) {
        std::lock_guard lock(mutex());
        service = std::move(s);
    }
};

Slot<KTInAppPurchase> purchases;
// A function's static: the store's layer installs its maker from a static initialiser.
KTInAppPurchase::Maker& purchaseMaker() {
    static KTInAppPurchase::Maker maker;
    return maker;
}
Slot<KTChatCache> chatCache;
XRWebAlertView::Loader webAlertLoader;

}  // namespace

KTInAppPurchaseDelegate::~KTInAppPurchaseDelegate() = default;
KTInAppPurchase::~KTInAppPurchase() = default;
XRWebAlertView::~XRWebAlertView() = default;

void KTInAppPurchase::setInAppPurchaseDelegate(std::weak_ptr<KTInAppPurchaseDelegate> delegate) {
    // Held weakly: the manager does not keep its delegate alive, and inAppPurchaseDelegate() gives
    // null once it is gone.
    delegate_ = std::move(delegate);
}
bool KTInAppPurchase::buyProductForTargetAndSelector(const std::string& productId, const ObjectPtr&,
                                                     const std::string&) {
    XR_LOG("no store in this program: %@ is not bought", productId);
    return false;
}
std::shared_ptr<KTInAppPurchase> KTInAppPurchase::sharedInstance() {
    std::shared_ptr<KTInAppPurchase> made;
    {
        std::lock_guard lock(mutex());
        if (purchases.service) return purchases.service;
        made = purchaseMaker() ? purchaseMaker()() : std::make_shared<KTInAppPurchase>();
        purchases.service = made;
    }
    // Reached only by the call that made the manager, so one put in place with setSharedInstance
    // is not started here.
    made->initStore();
    return made;
}
void KTInAppPurchase::setSharedInstance(std::shared_ptr<KTInAppPurchase> manager) { purchases.set(std::move(manager)); }
void KTInAppPurchase::setMaker(Maker maker) {
    std::lock_guard lock(mutex());
    purchaseMaker() = std::move(maker);
}

std::shared_ptr<KTChatCache> KTChatCache::sharedCache() {
    {
        std::lock_guard lock(mutex());
        if (chatCache.service) return chatCache.service;
    }
    auto loaded = loadFromDisk();
    std::lock_guard lock(mutex());
    // Checked again because another thread may have stored a cache during the read. The first one
    // stored wins and this copy is dropped.
    if (!chatCache.service) chatCache.service = std::move(loaded);
    return chatCache.service;
}
void KTChatCache::setSharedCache(std::shared_ptr<KTChatCache> cache) { chatCache.set(std::move(cache)); }

std::shared_ptr<XRWebAlertView> XRWebAlertView::loadFirstViewOfInterfaceFile(const std::string& interfaceFile) {
    Loader loader;
    {
        std::lock_guard lock(mutex());
        loader = webAlertLoader;
    }
    // Called on a copy taken under the lock, so a loader may itself call setLoader.
    if (loader) return loader(interfaceFile);
    XR_LOG("interface file %@ has no view on this host; a stand-in view records the alert", interfaceFile);
    return std::make_shared<XRWebAlertView>();
}

void XRWebAlertView::setLoader(Loader loader) {
    std::lock_guard lock(mutex());
    webAlertLoader = std::move(loader);
}
