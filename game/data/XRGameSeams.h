#pragma once
// Services of higher layers that the game's data factory calls: the purchase
// manager, the chat cache and the web alert view (the ad-provider registry is
// KTAdProviders.h).
// The layers that own them install theirs at launch; until then recording
// stand-ins keep what they were asked (and do nothing else), so a run without
// those layers, and the data layer's tests, see every hand-off.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "game/data/KTAdProviders.h"

// What the purchase manager reports to its delegate.
class KTInAppPurchaseDelegate {
public:
    virtual ~KTInAppPurchaseDelegate();
    virtual void inAppPurchaseProductRequestSent() = 0;
    virtual void inAppPurchaseProductRequestCompleted() = 0;
    virtual void inAppPurchaseProductRequestFailedWithError(const Error& error) = 0;
    // productIdentifier: absent when the store named none.
    virtual void inAppPurchaseTransactionFailedWithErrorForProductIdentifier(const Error& error,
                                                                             const Value& productIdentifier) = 0;
};

// The purchase manager. The stand-in keeps its delegate and buys nothing;
// the store's layer installs the real one (setMaker, a static registration).
class KTInAppPurchase {
public:
    using Maker = std::function<std::shared_ptr<KTInAppPurchase>()>;

    virtual ~KTInAppPurchase();
    virtual void setInAppPurchaseDelegate(std::weak_ptr<KTInAppPurchaseDelegate> delegate);
    std::shared_ptr<KTInAppPurchaseDelegate> inAppPurchaseDelegate() const { return delegate_.lock(); }

    // Starts buying the product; the target's handler (one argument, the
    // result {"success", "data"}) is called when the purchase ends. False
    // when the purchase cannot start (the user has been told why).
    virtual bool buyProductForTargetAndSelector(const std::string& productId, const ObjectPtr& target,
                                                const std::string& selector);
    // The application went to the background / came back.
    virtual void pausePurchaseRedemptions() {}
    virtual void resumePurchaseRedemptions() {}

    // The first call makes the manager (the installed maker's, else the
    // stand-in) and lets it start watching the store (initStore).
    static std::shared_ptr<KTInAppPurchase> sharedInstance();
    // Null makes the next sharedInstance() a fresh one.
    static void setSharedInstance(std::shared_ptr<KTInAppPurchase> manager);
    static void setMaker(Maker maker);

protected:
    virtual void initStore() {}

protected:
    std::weak_ptr<KTInAppPurchaseDelegate> delegate_;
};

// The chat cache; the stand-in stores nothing: it counts the offers and keeps
// the last one (a long session offers every message).
class KTChatCache {
public:
    struct Offer {
        Value chat;
        Value channel;
        std::string type;
    };
    virtual ~KTChatCache();
    virtual void addChatFromDictionaryInChannelWithType(const Value& chat, const Value& channel,
                                                        const std::string& type);
    size_t offerCount() const { return offerCount_; }
    const Offer& lastOffer() const { return lastOffer_; }

    static std::shared_ptr<KTChatCache> sharedCache();
    static void setSharedCache(std::shared_ptr<KTChatCache> cache);

protected:
    size_t offerCount_ = 0;
    Offer lastOffer_;
};

// The web alert view of the interface file "XRWebAlert"; the stand-in keeps
// its frame and the address it was started with.
class XRWebAlertView {
public:
    struct Frame {
        double x = 0, y = 0, width = 320, height = 480;
    };
    using Loader = std::function<std::shared_ptr<XRWebAlertView>(const std::string& interfaceFile)>;

    virtual ~XRWebAlertView();
    virtual void setFrame(Frame frame) { frame_ = frame; }
    const Frame& frame() const { return frame_; }
    virtual void startWithURL(const std::string& url) { url_ = url; }
    const std::string& url() const { return url_; }

    // The first view of an interface file (a stand-in view until a loader is installed).
    static std::shared_ptr<XRWebAlertView> loadFirstViewOfInterfaceFile(const std::string& interfaceFile);
    // Null restores the stand-in.
    static void setLoader(Loader loader);

protected:
    Frame frame_;
    std::string url_;
};
