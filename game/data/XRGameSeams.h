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

// The local log of chat lines: per channel a time-ordered list of chat view
// dictionaries, capped by channel type, with an unread count, the newest
// line, a default channel and the time of the newest line seen, kept in the
// caches folder between runs. Which channel types it stores, and how many
// lines each, is set class-wide; until then it stores nothing. Every line
// added posts kChatAddedNotification with {"channel_name", "chat_dict"}.
// Main thread only. Tests replace the shared cache with setSharedCache.
class KTChatCache {
public:
    static constexpr const char* kChatAddedNotification = "ktChatAddedToCacheNotification";
    static constexpr const char* kFileName = "chat_cache.plist";

    KTChatCache();
    // From the stored dictionary (the file's form, below).
    explicit KTChatCache(const Value& stored);
    virtual ~KTChatCache();

    // Adds a line to the channel's log when its type is cacheable and it is
    // no duplicate; the log stays sorted and capped.
    virtual void addChatFromDictionaryInChannelWithType(const Value& chat, const Value& channel,
                                                        const std::string& type);
    // Whether the log holds a line equal to the chat (same "hash", or where
    // either lacks one, the same time, player id and text).
    static bool channelHasChat(const Value& log, const Value& chat);
    // Posts every line of the channel's log again, its age text made anew.
    void notifyChatsForChannel(const std::string& channel) const;
    bool hasChatsForChannel(const std::string& channel) const;
    void flushCache();

    // {"chatlogs", "last_update_ts", "default_channel", "newest_chat"}.
    Value getStorageDictionary() const;
    void saveToDisk() const;
    static std::string cacheFilePath();
    // A cache read from the file; an empty one when it is missing or unreadable.
    static std::shared_ptr<KTChatCache> loadFromDisk();

    // Channel type → most lines kept per channel; absent: nothing is stored.
    static void setCacheableChannelTypes(const Value& types);
    static Value cacheableChannelTypes();

    const Value& cache() const { return cache_; }
    uint32_t lastViewedTimestamp() const { return lastViewedTimestamp_; }
    void setLastViewedTimestamp(uint32_t t) { lastViewedTimestamp_ = t; }
    uint32_t unreadCount() const { return unreadCount_; }
    void setUnreadCount(uint32_t n);
    const Value& newestChat() const { return newestChat_; }
    void setNewestChat(const Value& chat);
    const std::string& defaultChannel() const { return defaultChannel_; }
    void setDefaultChannel(const std::string& channel);

    // The process's cache: the installed one, else loadFromDisk() on first use.
    static std::shared_ptr<KTChatCache> sharedCache();
    static void setSharedCache(std::shared_ptr<KTChatCache> cache);

private:
    Value cache_ = Value::dictionary();
    uint32_t lastViewedTimestamp_ = 0;
    uint32_t unreadCount_ = 0;
    Value newestChat_;
    std::string defaultChannel_;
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
