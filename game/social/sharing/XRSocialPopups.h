#pragma once
// The popups of the social-network features: sharing a message the server
// composes on the player's feed, asking friends to play, the friends list
// and the confirmation.
//
//   pop_ups/popup_share.xml, popup_share: background, popup (bg_holder,
//     close_btn, twitter_btn, facebook_btn, txt)
//   social/popup_facebook.xml, popup_ask_friends: background,
//     centered_contents|popup (close_btn, connect|connect_btn, ask|ask_btn,
//     collect|collect_btn, fb_friend_1 to fb_friend_3); popup_help_friends:
//     background, centered_contents|popup (close_btn, scroll_friends,
//     accept_btn, check_all_btn); popup_success: background,
//     centered_contents|popup (close_btn)
//
// The popups ask the wrappers only whether a session is open or an account
// exists; every social operation goes through the data factory, whose
// answers come back as entries to the popup's data map. Each closes on the
// label "close" of its root.

#include <memory>
#include <string>

#include "framework/display/clip/KTCustomType.h"
#include "game/shell/XRBases.h"

class KTServerDataFactory;

class XRSocialShareInterface : public KTCustomType {
    XR_OBJECT(XRSocialShareInterface, KTCustomType)
};
class XRSocialShareContents : public KTCustomType {
    XR_OBJECT(XRSocialShareContents, KTCustomType)
};
class XRFacebookAskFriendsInterface : public KTCustomType {
    XR_OBJECT(XRFacebookAskFriendsInterface, KTCustomType)
};
class XRFacebookAskFriendsContents : public KTCustomType {
    XR_OBJECT(XRFacebookAskFriendsContents, KTCustomType)
};
class XRFacebookHelpFriendsInterface : public KTCustomType {
    XR_OBJECT(XRFacebookHelpFriendsInterface, KTCustomType)
};
class XRFacebookHelpFriendsContents : public KTCustomType {
    XR_OBJECT(XRFacebookHelpFriendsContents, KTCustomType)
};
class XRFacebookSuccessInterface : public KTCustomType {
    XR_OBJECT(XRFacebookSuccessInterface, KTCustomType)
};
class XRFacebookSuccessContents : public KTCustomType {
    XR_OBJECT(XRFacebookSuccessContents, KTCustomType)
};

// Shares the server's message (text, picture, link) on the player's feed and
// tells the server of the post. A message without text greys the feed
// button: there is nothing to share. The short-message button is offered
// grey and untouchable.
class XRSocialSharePopup : public XRPopupBase {
    XR_OBJECT(XRSocialSharePopup, XRPopupBase)
public:
    static constexpr const char* kPublishPermission = "publish_stream";

    std::string libraryName() const override { return "pop_ups/popup_share.xml"; }
    bool initWithDictionary(const Value& d) override;
    const Value& dataMap() const override;
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void configureWithDictionary(const Value& dictionary) override;

    void pressClose(const Value& sender);
    void pressFacebook(const Value& sender);
    void pressTwitter(const Value& sender);
    void checkPublishPermissions();
    void postToFacebook();
    void identifierFacebookConnected(const Value& identifier, const Value& data);
    void identifierFacebookReauth(const Value& identifier, const Value& data);
    void identifierFacebookWallPost(const Value& identifier, const Value& data);
    void identifierTwitterPostResponse(const Value& identifier, const Value& data);

    const std::string& message() const { return message_; }
    const std::string& trackingContext() const { return trackingContext_; }
    const std::string& fbShareLink() const { return fbShareLink_; }
    const std::string& fbSharePicUrl() const { return fbSharePicUrl_; }
    // The contents: the popup clip with the buttons.
    std::shared_ptr<KTMovieClip> contents() const;

private:
    std::string message_, trackingContext_, fbShareLink_, fbSharePicUrl_;
};

// Connects the player's social-network account, shows up to three friends
// who accepted an earlier request, and asks friends through the network's
// request dialog. Exactly one of the blocks connect (0), ask (1) and
// collect (2) shows; collecting does nothing yet.
class XRFacebookAskFriendsPopup : public XRPopupBase {
    XR_OBJECT(XRFacebookAskFriendsPopup, XRPopupBase)
public:
    static constexpr size_t kFriendHolders = 3;

    std::string libraryName() const override { return "social/popup_facebook.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_ask_friends", d); }
    const Value& dataMap() const override;
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void configureWithDictionary(const Value& dictionary) override;

    void updateButtonState(int state);
    void pressConnect();
    void pressAsk();
    void pressCollect() {}
    void pressClose();
    void identifierFacebookConnected(const Value& identifier, const Value& data);
    void identifierFacebookPromoData(const Value& identifier, const Value& data);
    void identifierFacebookFriends(const Value& identifier, const Value& data);
    void identifierFacebookAppRequest(const Value& identifier, const Value& data);
    void getFriendsResponse(const Value& data);
    void appRequestResponse(const Value& data);

    // The request id and the recipients of a dialog's result URL: the query's
    // "request", and every other key holding "to" in query order. Absent
    // ("requestId" missing or no recipient): nothing to report.
    static Value appRequestParams(const std::string& resultUrl);

    const Value& deepLinkedFriends() const { return deepLinkedFriends_; }
    bool canCollect() const { return canCollect_; }
    std::shared_ptr<KTMovieClip> contents() const;

private:
    Value deepLinkedFriends_ = Value::array();
    bool canCollect_ = false;
};

// The friends list: its buttons only click.
class XRFacebookHelpFriendsPopup : public XRPopupBase {
    XR_OBJECT(XRFacebookHelpFriendsPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "social/popup_facebook.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_help_friends", d); }
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void configureWithDictionary(const Value& dictionary) override;

    void pressCheckAll();
    void pressAccept();
    void pressClose();
};

// The confirmation: a tap anywhere on it closes it.
class XRFacebookSuccessPopup : public XRPopupBase {
    XR_OBJECT(XRFacebookSuccessPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "social/popup_facebook.xml"; }
    bool initWithDictionary(const Value& d) override { return initWithLinkageAndDictionary("popup_success", d); }
    void setPopupDelegate(std::weak_ptr<Object>) override {}
    std::shared_ptr<KTMovieClip> scaledContents() override;
    std::shared_ptr<KTMovieClip> centeredContents() override;
    void configureWithDictionary(const Value& dictionary) override;

    void pressClose();
};
