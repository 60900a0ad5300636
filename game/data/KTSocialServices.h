#pragma once
// The seams between the data factory and the social-network wrapper, the
// short-message wrapper and the chat transport. The social subsystem installs
// the real wrappers; until then stand-ins log each request and answer as a
// device without those services would.

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

// Answers of the social-network wrapper.
class KTFacebookDelegate {
public:
    virtual ~KTFacebookDelegate();
    virtual void KTFacebookConnected() = 0;
    virtual void KTFacebookMe(const Value& user) = 0;
    virtual void KTFacebookReauthWithPermissions(const Value& permissions) = 0;
    virtual void KTFacebookFriends(const Value& friends) = 0;
    virtual void KTFacebookRequestResultUrl(const Value& url) = 0;
    virtual void KTFacebookWallPostResult(const Value& result) = 0;
    virtual void KTFacebookError(const Error& error) = 0;
    virtual void KTFacebookDisconnected() = 0;
};

// The social-network wrapper.
class KTFacebookService {
public:
    virtual ~KTFacebookService();
    virtual void setFacebookDelegate(std::weak_ptr<KTFacebookDelegate> delegate);
    virtual void login();
    virtual void getMyInfo();
    virtual void reauthWithPublishPermissions(const Value& permissions);
    // Without a session: the error 104 of the framework domain.
    virtual void getFriends();
    virtual void sendRequestWithMessageWithSuggestionsAndMetaData(const std::string& message, const Value& suggestions,
                                                                  const Value& metaData);
    virtual void postStatusUpdateWithImageUrlWithLinkAndLinkTitle(const std::string& text, const std::string& imageUrl,
                                                                  const std::string& link,
                                                                  const std::string& linkTitle);
    // Whether the active session holds any permissions (none without a session).
    virtual bool activeSessionHasPermissions() const { return false; }
    // Whether the active session is open, and its permission names (an array).
    virtual bool isSessionOpen() const { return false; }
    virtual Value getActiveSessionPermissions() const { return Value::array(); }
    // An opened URL of the social network's scheme; deep-link data goes to the
    // callback ({"success", "results"}). Whether the URL was handled.
    virtual bool handleOpenURLSourceApplication(const std::string& url, const std::string& sourceApplication,
                                                std::function<void(const Value& deepLinkData)> callback) {
        (void)url;
        (void)sourceApplication;
        (void)callback;
        return false;
    }

    // The shared wrapper (the logging stand-in unless one was installed).
    static std::shared_ptr<KTFacebookService> facebook();
    static void setFacebook(std::shared_ptr<KTFacebookService> service);

protected:
    std::weak_ptr<KTFacebookDelegate> delegate_;
};

// Answers of the short-message wrapper.
class KTTwitterResponseDelegate {
public:
    virtual ~KTTwitterResponseDelegate();
    virtual void twitterResponseWithSenderWithData(const Value& data) = 0;
    virtual void twitterResponseWithSenderWithError(const Error& error) = 0;
};

// The short-message wrapper.
class KTTwitterService {
public:
    virtual ~KTTwitterService();
    // The stand-in has no service: it answers the error -2.
    virtual void postToTwitterWithDelegate(const std::string& text, std::weak_ptr<KTTwitterResponseDelegate> delegate);
    // Whether the service and an account store exist, and whether an account is set up.
    virtual bool userCanUseTwitter() const { return false; }
    virtual bool userHasTwitterAcct() const { return false; }

    static std::shared_ptr<KTTwitterService> twitter();
    static void setTwitter(std::shared_ptr<KTTwitterService> service);
};

// The chat transport's receiver: the data factory.
class ChatDataFactoryProtocol {
public:
    virtual ~ChatDataFactoryProtocol();
    virtual void chatDataReceivedOnChannel(const Value& data, const Value& channel) = 0;
    virtual void presenceDataReceivedOnChannel(const Value& data, const Value& channel) = 0;
};

// The chat transport, as the data factory holds it.
class ChatConnectionProtocol {
public:
    virtual ~ChatConnectionProtocol();
    virtual void setChatDataFactoryDelegate(std::weak_ptr<ChatDataFactoryProtocol> delegate) = 0;
    // Channels joined and left from the chat popup, and the channel the mini
    // chat panel previews.
    virtual void subscribeToChannel(const std::string&) {}
    virtual void unsubscribeFromChannel(const std::string&) {}
    virtual void setMiniChatChannel(const std::string&) {}
    virtual std::string miniChatChannel() const { return {}; }

    // The connection a new shell makes: the installed maker's (the chat
    // library installs the live one when it is linked), else none.
    using Maker = std::function<std::shared_ptr<ChatConnectionProtocol>()>;
    static void setConnectionMaker(Maker maker);
    static std::shared_ptr<ChatConnectionProtocol> newConnection();
};
