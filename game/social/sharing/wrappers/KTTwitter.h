#pragma once
// Posts one status message with the account that the device's account store
// holds, and reports the service's answer or an error to a delegate. At
// creation it chooses the implementation by which service kinds the system
// has (the current kind before the older one); with neither it offers
// nothing. Errors made here have the domain "KTTwitter": -2 no
// implementation, -1 no usable account, else the HTTP status of a refused
// post; a transport error passes unchanged. Every report runs on the main
// thread and the reporting thread waits for it.

#include <memory>
#include <string>

#include "game/data/KTSocialServices.h"
#include "platform/services/SocialNetwork.h"

class TwitterInterface {
public:
    virtual ~TwitterInterface();
    virtual bool userHasTwitterAcct() const = 0;
    virtual void postTweetWithDelegate(const std::string& message,
                                       std::weak_ptr<KTTwitterResponseDelegate> delegate) = 0;
};

// Both implementations post the same request, each through its own kind of service.
class TwitterKindImpl : public TwitterInterface {
public:
    explicit TwitterKindImpl(svc::ShortMessageKind kind) : kind_(kind) {}
    svc::ShortMessageKind kind() const { return kind_; }
    bool userHasTwitterAcct() const override;
    void postTweetWithDelegate(const std::string& message, std::weak_ptr<KTTwitterResponseDelegate> delegate) override;

private:
    svc::ShortMessageKind kind_;
};

class TwitterWithSocialFrameworkImpl : public TwitterKindImpl {
public:
    TwitterWithSocialFrameworkImpl() : TwitterKindImpl(svc::ShortMessageKind::Current) {}
};

class TwitterWithTwitterFrameworkImpl : public TwitterKindImpl {
public:
    TwitterWithTwitterFrameworkImpl() : TwitterKindImpl(svc::ShortMessageKind::Older) {}
};

class KTTwitter : public KTTwitterService {
public:
    static constexpr const char* kErrorDomain = "KTTwitter";
    static constexpr const char* kStatusPath = "/1.1/statuses/update.json";

    // Chooses the implementation from the current short-message service.
    KTTwitter();

    bool userCanUseTwitter() const override;
    bool userHasTwitterAcct() const override;
    void postToTwitterWithDelegate(const std::string& message,
                                   std::weak_ptr<KTTwitterResponseDelegate> delegate) override;

    const std::shared_ptr<TwitterInterface>& twitterInterface() const { return twitterInterface_; }
    bool hasAccountStore() const { return accountStore_; }

    // Calls the delegate on the main thread and waits until it has run (at
    // once on the main thread); nothing when the delegate is gone. With an
    // error the error callback, else the data callback.
    static void sendObjectToDelegate(const std::weak_ptr<KTTwitterResponseDelegate>& delegate, const Value& data,
                                     const std::optional<Error>& error);

private:
    bool accountStore_ = false;
    std::shared_ptr<TwitterInterface> twitterInterface_;
};
