#pragma once
// The single gateway between the screens and the game server. It tells its
// delegate that loading starts, posts the action through its transport, and
// turns each reply into a set of view dictionaries by running, for every
// identifier of the reply, the parser its parser table names. The parsed set
// goes to one delegate (the application at start-up, then the shell). It also
// routes the social-network and short-message answers, and the push token.
//
// A parser is a handler of the subclass, named by the row's "selector" and
// declared with XR_HANDLERS; it takes the data and returns the view
// dictionary (absent: no entry). A parser that cannot read what it requires
// throws (any std::exception); the reply then fails as a whole.

#include <memory>
#include <optional>
#include <string>

#include "framework/ui/screens/KTDataFactoryProtocols.h"
#include "game/data/KTJsonResponder2.h"
#include "game/data/KTLogin.h"
#include "game/data/KTSocialServices.h"
#include "platform/foundation/Object.h"

// A parser's way to say that the data lacks what it requires.
class KTParseFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class KTServerDataFactory : public Object,
                            public KTDataFactoryProtocol,
                            public KTJsonResponderDelegate,
                            public KTLoginDelegate,
                            public ChatDataFactoryProtocol,
                            public KTFacebookDelegate,
                            public KTTwitterResponseDelegate {
    XR_OBJECT(KTServerDataFactory, Object)

public:
    // Failure reasons of a reply that cannot be dispatched.
    static constexpr const char* kReasonEnvelope = "Action or results_common not found";
    static constexpr const char* kReasonCommon = "Error parsing common results";
    static constexpr const char* kReasonMain = "Error parsing main response";

    // ---- requests -------------------------------------------------------------
    void assignDelegate(std::weak_ptr<KTDataFactoryDelegate> delegate) override;
    void clearDelegate(const KTDataFactoryDelegate* delegate) override;
    void submitUserActionWithParams(const Value& identifier, const Value& params) override;
    void getInformationForIdentifierWithParams(const Value& identifier, const Value& params) override;
    void assignChatConnection(std::shared_ptr<ChatConnectionProtocol> connection);
    void assignDataFactoryOwner(std::weak_ptr<KTDataFactoryOwnerProtocol> owner);
    void movedToForegroundAfterInterval();
    void movedToForeground();
    void setJsonClass(std::shared_ptr<KTJsonResponderProtocol> jsonClass) { jsonClass_ = std::move(jsonClass); }
    // Sends "got_device_token" with the token as upper-case hexadecimal.
    virtual void receivedTokenFromApple(const std::vector<uint8_t>& token);
    void launchOptions(const Value& options) { launchOptions_ = options; }
    // Registers for remote notifications (badge, sound and alert).
    virtual void initialScene();

    // Social-network and short-message requests: loading notice, then the wrapper.
    virtual void connectToFacebook();
    virtual void facebookReauthWithPublishPermissions(const Value& permissions);
    virtual void getFacebookFriends();
    virtual void sendFacebookAppRequestWithSuggestedFBidsAndMetaData(const std::string& message,
                                                                     const Value& suggestedIds, const Value& metaData);
    virtual void postToFacebookWallWithImgUrlAndLinkWithLinkTitle(const std::string& text, const std::string& imageUrl,
                                                          const std::string& link, const std::string& linkTitle);
    virtual void postMessageToTwitter(const std::string& text);

    // ---- abstract: the game's subclass supplies these --------------------------
    virtual void loginToIos();
    virtual void logout();
    virtual void losingFocus();
    virtual std::string getGenericIdentifier();
    virtual bool processRemoteNotification(const Value& payload);
    void chatDataReceivedOnChannel(const Value& data, const Value& channel) override;
    void presenceDataReceivedOnChannel(const Value& data, const Value& channel) override;

    // ---- reply dispatch ----------------------------------------------------------
    bool jsonResponderResponseReceivedError(KTJsonResponder2* responder, const Value& reply,
                                            std::optional<Error>* error) override;
    void jsonResponderErrorReceived(KTJsonResponder2* responder, const Error& error) override;

    // The identifier after the row's user-action rule (absent for null/absent).
    Value translateActionWithData(const Value& identifier, const Value& envelope);
    // getGenericIdentifier() for a "generic" row, else the identifier.
    Value convertToGeneric(const Value& identifier);
    // The main result's view (absent: nothing); throws when it cannot be parsed.
    Value getDictionaryForStringWithData(const Value& identifier, const Value& envelope);
    // One common element's view (absent: nothing); throws when its parser does.
    Value getCommonDictionaryForAction(const Value& element, const Value& identifier);

    // ---- parser specs ---------------------------------------------------------------
    static Value nilDictionary();
    static Value dictionaryWithSelector(const std::string& name);
    static Value dictionaryWithSelectorAllowEmpty(const std::string& name);
    static Value userActionAsPopup(const std::string& className);
    static Value userActionVariable(const std::string& name);
    static Value genericPopup(const std::string& name);

    // ---- KTLoginDelegate ------------------------------------------------------------
    void loginFailedWithError(const Error& error) override;
    void logoutSucceeded() override;

    // ---- social answers -----------------------------------------------------------------
    void KTFacebookConnected() override;
    void KTFacebookMe(const Value& user) override;
    void KTFacebookReauthWithPermissions(const Value& permissions) override;
    void KTFacebookFriends(const Value& friends) override;
    void KTFacebookRequestResultUrl(const Value& url) override;
    void KTFacebookWallPostResult(const Value& result) override;
    void KTFacebookError(const Error& error) override;
    void KTFacebookDisconnected() override;
    void twitterResponseWithSenderWithData(const Value& data) override;
    void twitterResponseWithSenderWithError(const Error& error) override;

    // ---- properties ------------------------------------------------------------------
    const Value& parsers() const { return parsers_; }
    void setParsers(Value parsers) { parsers_ = std::move(parsers); }
    const std::shared_ptr<KTJsonResponderProtocol>& jsonClass() const { return jsonClass_; }
    std::shared_ptr<KTDataFactoryDelegate> dataFactoryDelegate() const { return delegate_.lock(); }
    std::shared_ptr<KTDataFactoryOwnerProtocol> dataFactoryOwner() const { return owner_.lock(); }
    const Value& getLaunchOptions() const { return launchOptions_; }
    std::shared_ptr<ChatConnectionProtocol> chatConnection() const { return chat_.lock(); }
    const Value& myFacebookUser() const { return myFacebookUser_; }

protected:
    // Runs the parser a row names on its data (chooser: a user action's
    // identifier chooser, given the whole envelope). Throws when the factory
    // has no such parser.
    virtual Value runParser(const std::string& selector, const Value& data, bool chooser);

    void notifyLoading(const Value& identifier);
    void deliver(const Value& data);
    KTJsonTarget selfAsTarget();

    Value parsers_ = Value::dictionary();
    std::shared_ptr<KTJsonResponderProtocol> jsonClass_;
    std::weak_ptr<KTDataFactoryDelegate> delegate_;
    // The delegate's address, by which it is known when it clears itself as
    // it is destroyed (its weak reference has gone by then). Never used to reach it.
    const KTDataFactoryDelegate* delegateIdentity_ = nullptr;
    std::weak_ptr<KTDataFactoryOwnerProtocol> owner_;
    Value launchOptions_;
    std::weak_ptr<ChatConnectionProtocol> chat_;
    Value myFacebookUser_;
};
