#include "game/data/KTSocialServices.h"

#include <mutex>

#include "game/data/KTEncoding.h"
#include "platform/foundation/Log.h"

namespace {
// The mutex and slots are function-local statics, so they exist on first use even when another
// file's static initializer installs a wrapper. The mutex is not recursive: code holding it must
// not call these getters or setters.
std::mutex& mutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<KTFacebookService>& facebookSlot() {
    static std::shared_ptr<KTFacebookService> s;
    return s;
}
std::shared_ptr<KTTwitterService>& twitterSlot() {
    static std::shared_ptr<KTTwitterService> s;
    return s;
}
ChatConnectionProtocol::Maker& chatMaker() {
    static ChatConnectionProtocol::Maker m;
    return m;
}
}  // namespace

KTFacebookDelegate::~KTFacebookDelegate() = default;
KTFacebookService::~KTFacebookService() = default;
KTTwitterResponseDelegate::~KTTwitterResponseDelegate() = default;
KTTwitterService::~KTTwitterService() = default;
ChatDataFactoryProtocol::~ChatDataFactoryProtocol() = default;
ChatConnectionProtocol::~ChatConnectionProtocol() = default;

void KTFacebookService::setFacebookDelegate(std::weak_ptr<KTFacebookDelegate> delegate) {
    delegate_ = std::move(delegate);
}

void KTFacebookService::login() { XR_LOG("no social-network service: login ignored"); }

void KTFacebookService::getMyInfo() { XR_LOG("no social-network service: player record not asked for"); }

void KTFacebookService::reauthWithPublishPermissions(const Value&) {
    XR_LOG("no social-network session: publish permissions not asked for");
}

void KTFacebookService::getFriends() {
    XR_LOG("no social-network session: no friend list");
    // The delegate is held weakly, so a receiver that has already gone simply gets no answer.
    if (auto d = delegate_.lock()) d->KTFacebookError(KTError::errorWithKTCode(104));
}

void KTFacebookService::sendRequestWithMessageWithSuggestionsAndMetaData(const std::string&, const Value&,
                                                                         const Value&) {
    XR_LOG("no social-network service: app request not sent");
}

void KTFacebookService::postStatusUpdateWithImageUrlWithLinkAndLinkTitle(const std::string&, const std::string&,
                                                                         const std::string&, const std::string&) {
    XR_LOG("no social-network service: status update not posted");
}

std::shared_ptr<KTFacebookService> KTFacebookService::facebook() {
    std::lock_guard lock(mutex());
    if (!facebookSlot()) facebookSlot() = std::make_shared<KTFacebookService>();
    return facebookSlot();
}

void KTFacebookService::setFacebook(std::shared_ptr<KTFacebookService> service) {
    std::lock_guard lock(mutex());
    facebookSlot() = std::move(service);
}

void KTTwitterService::postToTwitterWithDelegate(const std::string&, std::weak_ptr<KTTwitterResponseDelegate> delegate) {
    XR_LOG("no short-message service available");
    if (auto d = delegate.lock()) {
        d->twitterResponseWithSenderWithError(
            Error(kKTErrorDomain, -2, "No short-message service is available.", "No account"));
    }
}

std::shared_ptr<KTTwitterService> KTTwitterService::twitter() {
    std::lock_guard lock(mutex());
    if (!twitterSlot()) twitterSlot() = std::make_shared<KTTwitterService>();
    return twitterSlot();
}

void KTTwitterService::setTwitter(std::shared_ptr<KTTwitterService> service) {
    std::lock_guard lock(mutex());
    twitterSlot() = std::move(service);
}

void ChatConnectionProtocol::setConnectionMaker(Maker maker) {
    std::lock_guard lock(mutex());
    chatMaker() = std::move(maker);
}

std::shared_ptr<ChatConnectionProtocol> ChatConnectionProtocol::newConnection() {
    Maker m;
    {
        // The maker is copied under the lock and called after it is released, so a maker may
        // itself use the getters and setters here without deadlocking.
        std::lock_guard lock(mutex());
        m = chatMaker();
    }
    return m ? m() : nullptr;
}
