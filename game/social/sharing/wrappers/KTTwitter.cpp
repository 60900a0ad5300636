/*
 * Sends a status message through the device's short-message service and turns each outcome into
 * one call on the delegate. A post asks for account access, takes the first account, sends the
 * request and reads the HTTP status; an early exit on this path still reports through
 * sendObjectToDelegate. The wrapper holds one implementation, picked at construction, and forwards
 * to it. The callbacks carry weak delegates, so a post under way does not keep its listener alive.
 */
#include "game/social/sharing/wrappers/KTTwitter.h"

#include "game/data/XRDataSettings.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Queues.h"

namespace {

Error accountError() { return Error(KTTwitter::kErrorDomain, -1); }

// Installed by registration: every program that links sharing has the wrapper.
const bool registered = [] {
    // The constructor runs while statics are initialised, so the implementation is chosen from the
    // service kinds present at that moment.
    KTTwitterService::setTwitter(std::make_shared<KTTwitter>());
    return true;
}();

}  // namespace

TwitterInterface::~TwitterInterface() = default;

bool TwitterKindImpl::userHasTwitterAcct() const { return svc::ShortMessageService::current().serviceAvailable(kind_); }

void TwitterKindImpl::postTweetWithDelegate(const std::string& message,
                                            std::weak_ptr<KTTwitterResponseDelegate> delegate) {
    auto& service = svc::ShortMessageService::current();
    if (!userHasTwitterAcct() || !service.hasAccountStore()) {
        KTTwitter::sendObjectToDelegate(delegate, Value(), accountError());
        return;
    }
    // The callbacks capture this copy instead of `this`, so they do not depend on the object
    // outliving the request.
    const svc::ShortMessageKind kind = kind_;
    service.requestAccess([kind, message, delegate](bool granted, const std::optional<Error>&) {
        auto& service = svc::ShortMessageService::current();
        // A refusal gives an empty list, so it ends in the same -1 error as a device without
        // accounts.
        const auto accounts = granted ? service.accounts() : std::vector<std::string>{};
        if (accounts.empty()) {
            KTTwitter::sendObjectToDelegate(delegate, Value(), accountError());
            return;
        }
        const std::string url = XRDataSettings::shortMessageApiHost() + KTTwitter::kStatusPath;
        service.postStatus(kind, accounts.front(), url, Value::dictionary({{"status", message}}),
                           [delegate](int status, const std::string& body, const std::optional<Error>& error) {
                               // A 204 counts as success, while a 403 without a transport error
                               // becomes an error with code 403.
                               if (!error && status >= 200 && status <= 299) {
                                   const Value data = parseJson(body);
                                   XR_LOG("response: %@", data.description());
                                   KTTwitter::sendObjectToDelegate(delegate, data, std::nullopt);
                                   return;
                               }
                               KTTwitter::sendObjectToDelegate(
                                   delegate, Value(), error ? *error : Error(KTTwitter::kErrorDomain, status));
                           });
    });
}

KTTwitter::KTTwitter() {
    auto& service = svc::ShortMessageService::current();
    accountStore_ = service.hasAccountStore();
    if (service.hasKind(svc::ShortMessageKind::Current))
        twitterInterface_ = std::make_shared<TwitterWithSocialFrameworkImpl>();
    else if (service.hasKind(svc::ShortMessageKind::Older))
        twitterInterface_ = std::make_shared<TwitterWithTwitterFrameworkImpl>();
}

bool KTTwitter::userCanUseTwitter() const { return accountStore_ && twitterInterface_; }

bool KTTwitter::userHasTwitterAcct() const { return twitterInterface_ && twitterInterface_->userHasTwitterAcct(); }

void KTTwitter::postToTwitterWithDelegate(const std::string& message,
                                          std::weak_ptr<KTTwitterResponseDelegate> delegate) {
    if (!twitterInterface_) {
        sendObjectToDelegate(delegate, Value(), Error(kErrorDomain, -2));
        return;
    }
    twitterInterface_->postTweetWithDelegate(message, std::move(delegate));
}

void KTTwitter::sendObjectToDelegate(const std::weak_ptr<KTTwitterResponseDelegate>& delegate, const Value& data,
                                     const std::optional<Error>& error) {
    // Spares the switch to the main thread when nobody listens; the lock below is still needed, as
    // the delegate can go in between, and it holds the delegate through the callback.
    if (delegate.expired()) return;
    // Capturing by reference is sound because this call returns after the block has run.
    runOnMainSync([&] {
        auto d = delegate.lock();
        if (!d) return;
        if (error)
            d->twitterResponseWithSenderWithError(*error);
        else
            d->twitterResponseWithSenderWithData(data);
    });
}
