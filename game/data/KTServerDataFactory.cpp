#include "game/data/KTServerDataFactory.h"

#include "platform/app/SystemEvents.h"

#include <exception>
#include <unordered_map>

#include "game/data/KTEncoding.h"
#include "platform/foundation/Log.h"

namespace {

constexpr const char* kDispatchDescription = "Error getting data";

// Identifiers are texts; a number sent in their place is read as its text.
std::string identifierText(const Value& identifier) {
    return identifier.isText() ? identifier.asText() : identifier.stringValue();
}

bool flag(const Value& row, const char* key) { return row.objectForKey(key).boolValue(); }

// Files an entry under "identifier:N" with the first N that is free, as the
// duplicate-key filing does, remembering where each identifier's search
// stopped so that a reply with many entries of one identifier stays linear.
// Every key is "identifier:" and digits, so keys of two identifiers never
// meet (the last colon tells the identifier) and the N after the last one
// filed is always free: each key is built once, straight into its place.
class EntrySet {
public:
    void add(const std::string& identifier, const Value& value) {
        auto found = next_.find(identifier);
        if (found == next_.end()) found = next_.emplace(identifier, Numbering{0, identifier + ":"}).first;
        Numbering& n = found->second;
        const size_t baseSize = n.text.size();
        n.text += std::to_string(n.next++);
        entries_->setObjectForKey(Value(std::string_view(n.text)), value);
        n.text.resize(baseSize);
    }
    Value value() const { return Value(entries_); }
    void reserve(size_t n) { entries_->reserve(n); }

private:
    struct Numbering {
        unsigned next;
        std::string text;  // "identifier:", the number appended while a key is made
    };
    std::shared_ptr<OrderedDictionary> entries_ = std::make_shared<OrderedDictionary>();
    std::unordered_map<std::string, Numbering> next_;
};

// Thrown inside the dispatch to stop with a reason.
struct DispatchStop {
    const char* reason;
};

}  // namespace

// ---- requests ------------------------------------------------------------------------

KTJsonTarget KTServerDataFactory::selfAsTarget() {
    return std::static_pointer_cast<KTJsonResponderDelegate>(sharedSelfAs<KTServerDataFactory>());
}

void KTServerDataFactory::notifyLoading(const Value& identifier) {
    if (auto d = delegate_.lock()) d->dataFactoryLoadingIdentifer(this, identifier);
}

void KTServerDataFactory::deliver(const Value& data) {
    if (auto d = delegate_.lock()) d->dataFactoryDataReceived(this, data);
}

void KTServerDataFactory::assignDelegate(std::weak_ptr<KTDataFactoryDelegate> delegate) {
    delegateIdentity_ = delegate.lock().get();
    delegate_ = std::move(delegate);
}

void KTServerDataFactory::clearDelegate(const KTDataFactoryDelegate* delegate) {
    // A scene clears itself from its destructor, when its weak reference can
    // no longer be locked: the address it was assigned with tells it apart.
    if (delegate == nullptr || delegate != delegateIdentity_) return;
    auto owner = owner_.lock();
    auto ownerAsDelegate = std::dynamic_pointer_cast<KTDataFactoryDelegate>(owner);
    if (ownerAsDelegate && ownerAsDelegate.get() != delegate) {
        assignDelegate(ownerAsDelegate);
    } else {
        assignDelegate({});
    }
}

void KTServerDataFactory::assignChatConnection(std::shared_ptr<ChatConnectionProtocol> connection) {
    chat_ = connection;
    if (connection) {
        connection->setChatDataFactoryDelegate(
            std::static_pointer_cast<ChatDataFactoryProtocol>(sharedSelfAs<KTServerDataFactory>()));
    }
}

void KTServerDataFactory::assignDataFactoryOwner(std::weak_ptr<KTDataFactoryOwnerProtocol> owner) {
    owner_ = std::move(owner);
}

void KTServerDataFactory::movedToForegroundAfterInterval() {
    if (auto d = delegate_.lock()) d->dataFactoryMovedToForegroundAfterInterval(this);
}

void KTServerDataFactory::movedToForeground() {
    if (auto d = delegate_.lock()) d->dataFactoryMovedToForeground(this);
}

void KTServerDataFactory::submitUserActionWithParams(const Value& identifier, const Value& params) {
    notifyLoading(identifier);
    if (!jsonClass_) {
        XR_LOG_ERROR("no transport: %@ not sent", identifier);
        return;
    }
    jsonClass_->SendRequestWithParamsWithTarget(identifierText(identifier), params, selfAsTarget());
}

void KTServerDataFactory::getInformationForIdentifierWithParams(const Value& identifier, const Value& params) {
    const Value row = parsers_.objectForKey(identifierText(identifier));
    if (flag(row, "nilDictionary")) {
        auto answer = std::make_shared<OrderedDictionary>();
        answer->setObjectForKey(Value(identifierText(identifier)), params.isAbsent() ? Value::null() : params);
        deliver(Value(answer));
        return;
    }
    submitUserActionWithParams(identifier, params);
}

void KTServerDataFactory::receivedTokenFromApple(const std::vector<uint8_t>& token) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (uint8_t b : token) {
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 15]);
    }
    if (!jsonClass_) return;
    jsonClass_->SendRequestWithParamsWithTarget("got_device_token",
                                                Value::dictionary({{Value("token"), Value(hex)}}), selfAsTarget());
}

void KTServerDataFactory::initialScene() {
    // Badge, sound and alert.
    app::SystemServices::registerForRemoteNotificationTypes(1 | 2 | 4);
}

// ---- abstract ---------------------------------------------------------------------------

void KTServerDataFactory::loginToIos() { unrecognized("loginToIos"); }
void KTServerDataFactory::logout() { unrecognized("logout"); }
void KTServerDataFactory::losingFocus() { unrecognized("losingFocus"); }
std::string KTServerDataFactory::getGenericIdentifier() { unrecognized("getGenericIdentifier"); }
bool KTServerDataFactory::processRemoteNotification(const Value&) { unrecognized("processRemoteNotification:"); }
void KTServerDataFactory::chatDataReceivedOnChannel(const Value&, const Value&) {
    unrecognized("chatDataReceived:onChannel:");
}
void KTServerDataFactory::presenceDataReceivedOnChannel(const Value&, const Value&) {
    unrecognized("presenceDataReceived:onChannel:");
}

// ---- parser specs -----------------------------------------------------------------------

Value KTServerDataFactory::nilDictionary() { return Value::dictionary({{Value("nilDictionary"), Value(true)}}); }

Value KTServerDataFactory::dictionaryWithSelector(const std::string& name) {
    return Value::dictionary({{Value("selector"), Value(name)}});
}

Value KTServerDataFactory::dictionaryWithSelectorAllowEmpty(const std::string& name) {
    return Value::dictionary({{Value("selector"), Value(name)}, {Value("wantsEmpty"), Value(true)}});
}

Value KTServerDataFactory::userActionAsPopup(const std::string& className) {
    return Value::dictionary({{Value("isUserAction"), Value(true)}, {Value("popup"), Value(className)}});
}

Value KTServerDataFactory::userActionVariable(const std::string& name) {
    return Value::dictionary({{Value("isUserAction"), Value(true)}, {Value("selector"), Value(name)}});
}

Value KTServerDataFactory::genericPopup(const std::string& name) {
    return Value::dictionary({{Value("generic"), Value(true)}, {Value("selector"), Value(name)}});
}

// ---- reply dispatch -----------------------------------------------------------------------

Value KTServerDataFactory::translateActionWithData(const Value& identifier, const Value& envelope) {
    if (identifier.isNil()) return Value();
    const Value row = parsers_.objectForKey(identifierText(identifier));
    if (!flag(row, "isUserAction")) return identifier;
    const Value popup = row.objectForKey("popup");
    if (!popup.isNil()) return popup;
    const Value selector = row.objectForKey("selector");
    if (!selector.isText()) throw KTParseFailure("user action without a chooser");
    return runParser(selector.asText(), envelope, true);
}

Value KTServerDataFactory::convertToGeneric(const Value& identifier) {
    const Value row = parsers_.objectForKey(identifierText(identifier));
    if (flag(row, "generic")) return Value(getGenericIdentifier());
    return identifier;
}

Value KTServerDataFactory::getDictionaryForStringWithData(const Value& identifier, const Value& envelope) {
    const Value row = parsers_.objectForKey(identifierText(identifier));
    Value results = envelope.objectForKey("results");
    if (!results.isDictionary() && flag(row, "wantsEmpty")) results = Value::dictionary();
    if (!results.isDictionary()) return Value();
    // What the client answers itself may still be reported to the server; its reply carries nothing to parse.
    if (flag(row, "nilDictionary")) return Value();
    const Value selector = row.objectForKey("selector");
    if (!selector.isText()) throw KTParseFailure("no parser for " + identifierText(identifier));
    return runParser(selector.asText(), results, false);
}

Value KTServerDataFactory::getCommonDictionaryForAction(const Value& element, const Value& identifier) {
    if (identifier.isNil()) return Value();
    const Value selector = parsers_.objectForKey(identifierText(identifier)).objectForKey("selector");
    if (!selector.isText()) return Value();
    return runParser(selector.asText(), element, false);
}

Value KTServerDataFactory::runParser(const std::string& selector, const Value& data, bool) {
    return perform(selector, data);
}

bool KTServerDataFactory::jsonResponderResponseReceivedError(KTJsonResponder2*, const Value& reply,
                                                             std::optional<Error>* error) {
    EntrySet entries;
    try {
        if (!reply.isDictionary()) throw DispatchStop{kReasonEnvelope};
        const Value action = reply.objectForKey("action");
        const Value common = reply.objectForKey("results_common");

        Value mainIdentifier;
        try {
            mainIdentifier = translateActionWithData(action, reply);
        } catch (const std::exception& e) {
            XR_LOG_ERROR("cannot choose the identifier of %@: %@", action, e.what());
            throw DispatchStop{kReasonMain};
        }

        try {
            if (!common.isNil()) {
                if (!common.isArray()) throw KTParseFailure("results_common is not a list");
                entries.reserve(common.count() + 1);
                for (const Value& element : *common.asArray()) {
                    if (!element.isDictionary()) throw KTParseFailure("a common result is not an object");
                    const Value identifier = translateActionWithData(element.objectForKey("action"), reply);
                    const Value parsed = getCommonDictionaryForAction(element, identifier);
                    if (parsed.isDictionary()) entries.add(identifierText(convertToGeneric(identifier)), parsed);
                }
            }
        } catch (const std::exception& e) {
            XR_LOG_ERROR("common results of %@: %@", action, e.what());
            throw DispatchStop{kReasonCommon};
        }

        if (!mainIdentifier.isNil()) {
            try {
                const Value parsed = getDictionaryForStringWithData(mainIdentifier, reply);
                if (!parsed.isAbsent()) entries.add(identifierText(convertToGeneric(mainIdentifier)), parsed);
            } catch (const std::exception& e) {
                XR_LOG_ERROR("main result of %@: %@", mainIdentifier, e.what());
                throw DispatchStop{kReasonMain};
            }
        }
    } catch (const DispatchStop& stop) {
        if (error) *error = KTError::errorWithKTCodeWithDescriptionAndReason(100, kDispatchDescription, stop.reason);
        return false;
    }
    deliver(entries.value());
    return true;
}

void KTServerDataFactory::jsonResponderErrorReceived(KTJsonResponder2*, const Error& error) {
    if (auto d = delegate_.lock()) d->dataFactoryError(this, error);
}

// ---- login delegate -----------------------------------------------------------------------

void KTServerDataFactory::loginFailedWithError(const Error& error) {
    if (auto o = owner_.lock()) o->dataFactoryLoginFailedWithError(error);
}

void KTServerDataFactory::logoutSucceeded() {
    if (auto o = owner_.lock()) o->dataFactoryLogoutComplete();
}

// ---- social-network and short-message services -----------------------------------------------

void KTServerDataFactory::connectToFacebook() {
    notifyLoading(Value("facebookConnect"));
    auto fb = KTFacebookService::facebook();
    fb->setFacebookDelegate(std::static_pointer_cast<KTFacebookDelegate>(sharedSelfAs<KTServerDataFactory>()));
    fb->login();
}

void KTServerDataFactory::facebookReauthWithPublishPermissions(const Value& permissions) {
    notifyLoading(Value("facebookReauthPublish"));
    auto fb = KTFacebookService::facebook();
    fb->setFacebookDelegate(std::static_pointer_cast<KTFacebookDelegate>(sharedSelfAs<KTServerDataFactory>()));
    fb->reauthWithPublishPermissions(permissions);
}

void KTServerDataFactory::getFacebookFriends() {
    notifyLoading(Value("facebookFriends"));
    auto fb = KTFacebookService::facebook();
    fb->setFacebookDelegate(std::static_pointer_cast<KTFacebookDelegate>(sharedSelfAs<KTServerDataFactory>()));
    fb->getFriends();
}

void KTServerDataFactory::sendFacebookAppRequestWithSuggestedFBidsAndMetaData(const std::string& message,
                                                                              const Value& suggestedIds,
                                                                              const Value& metaData) {
    notifyLoading(Value("facebookAppRequest"));
    auto fb = KTFacebookService::facebook();
    fb->setFacebookDelegate(std::static_pointer_cast<KTFacebookDelegate>(sharedSelfAs<KTServerDataFactory>()));
    fb->sendRequestWithMessageWithSuggestionsAndMetaData(message, suggestedIds, metaData);
}

void KTServerDataFactory::postToFacebookWallWithImgUrlAndLinkWithLinkTitle(const std::string& text,
                                                                           const std::string& imageUrl,
                                                                           const std::string& link,
                                                                           const std::string& linkTitle) {
    notifyLoading(Value("facebookWallPost"));
    auto fb = KTFacebookService::facebook();
    fb->setFacebookDelegate(std::static_pointer_cast<KTFacebookDelegate>(sharedSelfAs<KTServerDataFactory>()));
    fb->postStatusUpdateWithImageUrlWithLinkAndLinkTitle(text, imageUrl, link, linkTitle);
}

void KTServerDataFactory::postMessageToTwitter(const std::string& text) {
    notifyLoading(Value("twitterMessagePost"));
    KTTwitterService::twitter()->postToTwitterWithDelegate(
        text, std::static_pointer_cast<KTTwitterResponseDelegate>(sharedSelfAs<KTServerDataFactory>()));
}

namespace {
Value single(const char* key, const Value& value) { return Value::dictionary({{Value(key), value}}); }
}  // namespace

void KTServerDataFactory::KTFacebookConnected() {
    if (myFacebookUser_.isNil()) KTFacebookService::facebook()->getMyInfo();
}

void KTServerDataFactory::KTFacebookMe(const Value& user) {
    myFacebookUser_ = user;
    deliver(single("facebookConnect", single("myAccount", user)));
}

void KTServerDataFactory::KTFacebookReauthWithPermissions(const Value& permissions) {
    deliver(single("facebookReauthPublish", single("permissions", permissions)));
}

void KTServerDataFactory::KTFacebookFriends(const Value& friends) {
    deliver(single("facebookFriends", single("friends", friends)));
}

void KTServerDataFactory::KTFacebookRequestResultUrl(const Value& url) {
    if (url.isNil()) {
        deliver(Value());
        return;
    }
    deliver(single("facebookAppRequest", single("resultUrl", url)));
}

void KTServerDataFactory::KTFacebookWallPostResult(const Value& result) {
    deliver(single("facebookWallPost", single("results", result)));
}

void KTServerDataFactory::KTFacebookError(const Error& error) {
    if (auto d = delegate_.lock()) d->dataFactoryError(this, error);
}

void KTServerDataFactory::KTFacebookDisconnected() {}

void KTServerDataFactory::twitterResponseWithSenderWithData(const Value& data) {
    deliver(single("twitterMessagePost", data));
}

void KTServerDataFactory::twitterResponseWithSenderWithError(const Error& error) {
    if (auto d = delegate_.lock()) d->dataFactoryError(this, error);
}
