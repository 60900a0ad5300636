/*
 * Runs the popups for sharing a message, asking Facebook friends for help, helping friends and
 * confirming success. Each binds its buttons by handler name when configured. Sharing and asking
 * then continue from replies routed by dataMap: a share goes from connecting through the publish
 * permission to the post, while asking goes from connecting through a promo check to the friends'
 * pictures. Social operations run through the server data factory, game actions through
 * shell::submit.
 */
#include "game/social/sharing/XRSocialPopups.h"

#include <algorithm>
#include <vector>

#include "framework/display/input/KTMovieClipHelper.h"
#include "game/data/KTLogin.h"
#include "game/data/KTServerDataFactory.h"
#include "game/shell/XRLocalizeDataFactory.h"
#include "game/shell/XRScreenCalls.h"
#include "game/social/sharing/wrappers/KTFacebook2.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Url.h"

// Press handlers here take the sender, hence the single colon; the popups below use names without
// a colon for presses that take no argument.
XR_HANDLERS(XRSocialSharePopup, XR_HANDLER("pressClose:", pressClose), XR_HANDLER("pressFacebook:", pressFacebook),
            XR_HANDLER("pressTwitter:", pressTwitter),
            XR_HANDLER("identifier:facebookConnected:", identifierFacebookConnected),
            XR_HANDLER("identifier:facebookReauth:", identifierFacebookReauth),
            XR_HANDLER("identifier:facebookWallPost:", identifierFacebookWallPost),
            XR_HANDLER("identifier:twitterPostResponse:", identifierTwitterPostResponse));

XR_HANDLERS(XRFacebookAskFriendsPopup, XR_HANDLER("pressConnect", pressConnect), XR_HANDLER("pressAsk", pressAsk),
            XR_HANDLER("pressCollect", pressCollect), XR_HANDLER("pressClose", pressClose),
            XR_HANDLER("identifier:facebookConnected:", identifierFacebookConnected),
            XR_HANDLER("identifier:facebookPromoData:", identifierFacebookPromoData),
            XR_HANDLER("identifier:facebookFriends:", identifierFacebookFriends),
            XR_HANDLER("identifier:facebookAppRequest:", identifierFacebookAppRequest));

XR_HANDLERS(XRFacebookHelpFriendsPopup, XR_HANDLER("pressCheckAll", pressCheckAll),
            XR_HANDLER("pressAccept", pressAccept), XR_HANDLER("pressClose", pressClose));

XR_HANDLERS(XRFacebookSuccessPopup, XR_HANDLER("pressClose", pressClose));

namespace {

// A null start, a missing child or a child of another type all give null. listen and switchOff
// accept null, so lookups can be nested without tests between them.
std::shared_ptr<KTMovieClip> clipAt(const std::shared_ptr<KTMovieClip>& from, std::string_view path) {
    return from ? std::dynamic_pointer_cast<KTMovieClip>(from->getChildByNameSequence(path)) : nullptr;
}

void listen(const std::shared_ptr<KTMovieClip>& clip, KTLayerBase& popup, const std::string& handler) {
    if (!clip) return;
    // Removing the same listener first keeps a popup that is configured twice from running its
    // handler twice per click.
    KTClipEvents::removeEventListener(*clip, "ON_CLICK", &popup, handler);
    KTClipEvents::attachEventListener(*clip, "ON_CLICK", popup.shared_from_this(), handler);
}

// Grey, and deaf to touches.
void switchOff(const std::shared_ptr<KTMovieClip>& button) {
    if (!button) return;
    button->setGrayscale(true);
    button->setMouseEnabled(false);
}

// The generic click, then the root's closing animation.
void closeWithClick(KTLayerBase& popup) {
    shell::click(&popup);
    if (auto d = popup.baseDelegate()) d->basePopupCloseWithAnimationEnd(&popup, Value("close"), Value());
}

// The data factory's social operations; none when the popup's factory is not the game server's.
std::shared_ptr<KTServerDataFactory> socialFactory(const KTLayerBase& popup) {
    auto server = std::dynamic_pointer_cast<KTServerDataFactory>(popup.factory());
    if (!server) XR_LOG_WARNING("%@ has no data factory for social operations", popup.className());
    return server;
}

// Ids may arrive as text or as numbers: 42 and "42" both give "42", so getFriendsResponse can
// compare them. Anything else gives empty text.
std::string textOf(const Value& v) {
    if (v.isText()) return v.asText();
    if (v.isNumber()) return std::to_string(v.longValue());
    return std::string();
}

}  // namespace

// ---- share -------------------------------------------------------------------------------------

bool XRSocialSharePopup::initWithDictionary(const Value& d) {
    // The fields are filled before the base initialisation, so message_ is ready whenever
    // configureWithDictionary reads it.
    message_ = textOf(d["msg"]);
    trackingContext_ = textOf(d["tracking_context"]);
    fbShareLink_ = textOf(d["fb_share_link"]);
    fbSharePicUrl_ = textOf(d["fb_share_pic_url"]);
    return initWithLinkageAndDictionary("popup_share", d);
}

const Value& XRSocialSharePopup::dataMap() const {
    // Each entry is the next step of a share: connected leads to the permission check,
    // reauthorised to the post, and a finished post to the closing of the popup.
    static const Value map = Value::dictionary({{"facebookConnect", "identifier:facebookConnected:"},
                                                {"facebookReauthPublish", "identifier:facebookReauth:"},
                                                {"facebookWallPost", "identifier:facebookWallPost:"},
                                                {"twitterMessagePost", "identifier:twitterPostResponse:"}});
    return map;
}

std::shared_ptr<KTMovieClip> XRSocialSharePopup::scaledContents() { return clipAt(mV(), "background"); }
std::shared_ptr<KTMovieClip> XRSocialSharePopup::centeredContents() { return clipAt(mV(), "popup"); }
// Here the centred clip is itself the card, so both methods return the same child; the ask popup
// nests its card one level deeper.
std::shared_ptr<KTMovieClip> XRSocialSharePopup::contents() const { return clipAt(mV(), "popup"); }

void XRSocialSharePopup::configureWithDictionary(const Value& d) {
    XRPopupBase::configureWithDictionary(d);
    auto popup = contents();
    if (!popup) return;
    listen(clipAt(popup, "close_btn"), *this, "pressClose:");
    listen(clipAt(popup, "facebook_btn"), *this, "pressFacebook:");
    listen(clipAt(popup, "twitter_btn"), *this, "pressTwitter:");
    switchOff(clipAt(popup, "twitter_btn"));
    // An empty message leaves nothing to post. pressFacebook tests it again, so no request starts
    // even if the handler is reached another way.
    if (message_.empty()) {
        XR_LOG("the share entry has no message: nothing to share");
        switchOff(clipAt(popup, "facebook_btn"));
    }
    shell::setLabel(popup->getChildByName("txt"), message_);
    if (auto holder = clipAt(popup, "bg_holder"); holder && !d["img"].isNil())
        loadImageToHolderWithFilename(holder.get(), d["img"]);
}

void XRSocialSharePopup::pressClose(const Value&) { closeWithClick(*this); }

// With an open session the permission check follows at once. Otherwise connecting comes first, and
// identifierFacebookConnected resumes at the same check.
void XRSocialSharePopup::pressFacebook(const Value&) {
    if (message_.empty()) return;
    if (KTFacebookService::facebook()->isSessionOpen()) {
        checkPublishPermissions();
    } else if (auto server = socialFactory(*this)) {
        server->connectToFacebook();
    }
}

// An open session is not enough to post, since publishing needs its own permission. Permissions
// that are not an array count as none granted, which leads to the request for kPublishPermission.
void XRSocialSharePopup::checkPublishPermissions() {
    const Value granted = KTFacebookService::facebook()->getActiveSessionPermissions();
    const auto list = granted.asArray();
    const bool canPublish =
        list && std::any_of(list->begin(), list->end(), [](const Value& p) { return p.stringValue() == kPublishPermission; });
    if (canPublish) {
        postToFacebook();
    } else if (auto server = socialFactory(*this)) {
        server->facebookReauthWithPublishPermissions(Value::array({Value(kPublishPermission)}));
    }
}

void XRSocialSharePopup::postToFacebook() {
    if (auto server = socialFactory(*this))
        server->postToFacebookWallWithImgUrlAndLinkWithLinkTitle(message_, fbSharePicUrl_, fbShareLink_, "");
}

void XRSocialSharePopup::identifierFacebookConnected(const Value&, const Value&) { checkPublishPermissions(); }

// Goes straight to the post and not back to the check, so a reauthorisation cannot start a loop of
// requests.
void XRSocialSharePopup::identifierFacebookReauth(const Value&, const Value&) { postToFacebook(); }

void XRSocialSharePopup::identifierFacebookWallPost(const Value&, const Value&) {
    // The tracking context from the opening dictionary goes back to the game, which ties the
    // finished post to the place that offered it.
    shell::submit(this, "facebook_posted_successfully", Value::dictionary({{"tracking_context", trackingContext_}}));
    // Switched off before the closing animation, so a second press during it cannot post again.
    switchOff(clipAt(contents(), "facebook_btn"));
    closeWithClick(*this);
}

void XRSocialSharePopup::pressTwitter(const Value&) {
    auto twitter = KTTwitterService::twitter();
    // Both tests must pass before the message is sent; if either fails, a popup tells the player
    // to set up an account.
    if (twitter->userCanUseTwitter() && twitter->userHasTwitterAcct()) {
        if (auto server = socialFactory(*this)) server->postMessageToTwitter(message_);
        return;
    }
    if (auto d = baseDelegate())
        d->baseLayerShowGenericPopup(
            this, Value::dictionary({{"title", XRLocalized("twitter_no_account", "NO TWITTER ACCT")},
                                     {"message", XRLocalized("twitter_no_account_message",
                                                             "It looks like you don't have a Twitter account set up; "
                                                             "go to your device's Settings and add your credentials.")}}));
}

void XRSocialSharePopup::identifierTwitterPostResponse(const Value&, const Value&) {
    if (auto d = baseDelegate())
        d->baseLayerShowGenericPopup(
            this, Value::dictionary({{"title", XRLocalized("comm_success_caps", "SUCCESS")},
                                     {"message", XRLocalized("twitter_post_success", "You've posted successfully to Twitter!")}}));
    // The popup stays open after a Twitter post, unlike after a Facebook one, so the button is
    // switched off to stop the same message going out twice.
    switchOff(clipAt(contents(), "twitter_btn"));
}

// ---- ask friends -------------------------------------------------------------------------------

const Value& XRFacebookAskFriendsPopup::dataMap() const {
    // check_fb_promo answers a game action sent with shell::submit; the other entries answer
    // operations of the social factory.
    static const Value map = Value::dictionary({{"facebookConnect", "identifier:facebookConnected:"},
                                                {"check_fb_promo", "identifier:facebookPromoData:"},
                                                {"facebookFriends", "identifier:facebookFriends:"},
                                                {"facebookAppRequest", "identifier:facebookAppRequest:"}});
    return map;
}

std::shared_ptr<KTMovieClip> XRFacebookAskFriendsPopup::scaledContents() { return clipAt(mV(), "background"); }
std::shared_ptr<KTMovieClip> XRFacebookAskFriendsPopup::centeredContents() { return clipAt(mV(), "centered_contents"); }
std::shared_ptr<KTMovieClip> XRFacebookAskFriendsPopup::contents() const {
    return clipAt(mV(), "centered_contents|popup");
}

void XRFacebookAskFriendsPopup::configureWithDictionary(const Value& d) {
    XRPopupBase::configureWithDictionary(d);
    auto popup = contents();
    listen(clipAt(popup, "connect|connect_btn"), *this, "pressConnect");
    listen(clipAt(popup, "ask|ask_btn"), *this, "pressAsk");
    listen(clipAt(popup, "collect|collect_btn"), *this, "pressCollect");
    listen(clipAt(popup, "close_btn"), *this, "pressClose");
    // An already open session skips the connect step: the ask block shows at once while the promo
    // check runs, and its reply may add friends' pictures.
    if (KTFacebookService::facebook()->isSessionOpen()) {
        updateButtonState(1);
        shell::submit(this, "check_fb_promo", Value());
    } else {
        updateButtonState(0);
    }
}

// The state is an index into blocks: 0 shows connect, 1 ask and 2 collect, and the other two are
// hidden. A value outside 0 to 2 hides all three.
void XRFacebookAskFriendsPopup::updateButtonState(int state) {
    auto popup = contents();
    const char* blocks[] = {"connect", "ask", "collect"};
    for (int i = 0; i < 3; ++i)
        if (auto block = clipAt(popup, blocks[i])) block->setVisible(i == state);
}

void XRFacebookAskFriendsPopup::pressConnect() {
    shell::click(this);
    if (auto server = socialFactory(*this)) server->connectToFacebook();
}

void XRFacebookAskFriendsPopup::pressAsk() {
    shell::click(this);
    auto server = socialFactory(*this);
    if (!server) return;
    auto login = KTLogin::getSingleton();
    // No friends are suggested in advance, hence the nil value. A user id or name that is not
    // known goes out as empty text, so both keys are present in the metadata.
    server->sendFacebookAppRequestWithSuggestedFBidsAndMetaData(
        XRLocalized("fb_ask_friends_popup_message", "Play Vantor today and help your friends out!"), Value(),
        Value::dictionary({{"ktUserId", login->getUserId().value_or("")},
                           {"ktUserName", login->getUserName().value_or("")}}));
}

void XRFacebookAskFriendsPopup::pressClose() { closeWithClick(*this); }

// Straight after connecting, the promo check carries the account's name and id, which the check in
// configureWithDictionary does without.
void XRFacebookAskFriendsPopup::identifierFacebookConnected(const Value&, const Value& data) {
    const Value user = data["myAccount"];
    shell::submit(this, "check_fb_promo",
                  Value::dictionary({{"name", textOf(user["name"])}, {"id", textOf(user["identifier"])}, {"loggedIn", true}}));
}

void XRFacebookAskFriendsPopup::identifierFacebookPromoData(const Value&, const Value& data) {
    canCollect_ = data["collect"].boolValue();
    const Value accepted = data["acceptedRequests"];
    if (accepted.isArray() && accepted.count() > 0) {
        // Stored before the friends are requested, because their reply is matched against this
        // list. The ask block then appears from getFriendsResponse; without accepted requests it
        // appears right away.
        deepLinkedFriends_ = accepted.copy();
        if (auto server = socialFactory(*this)) server->getFacebookFriends();
    } else {
        updateButtonState(1);
    }
}

void XRFacebookAskFriendsPopup::identifierFacebookFriends(const Value&, const Value& data) { getFriendsResponse(data); }

// Shows the pictures of friends whose ids are in deepLinkedFriends_. With accepted ids 11 and 22
// and a friend list of 22 and 33, only the picture of 22 is shown, in fb_friend_1.
void XRFacebookAskFriendsPopup::getFriendsResponse(const Value& data) {
    std::vector<std::string> wanted;
    if (auto ids = deepLinkedFriends_.asArray())
        for (const Value& id : *ids) wanted.push_back(textOf(id));
    std::vector<std::string> pictures;
    if (auto friends = data["friends"].asArray())
        for (const Value& f : *friends) {
            const std::string picture = textOf(f["picture"]);
            // Friends without a picture are left out here, so they do not use up a holder. The
            // order is that of the friend list, not of the accepted requests.
            if (!picture.empty() && std::find(wanted.begin(), wanted.end(), textOf(f["identifier"])) != wanted.end())
                pictures.push_back(picture);
        }
    auto popup = contents();
    // Holders are numbered from 1, so picture 0 goes to fb_friend_1; pictures beyond
    // kFriendHolders are dropped.
    for (size_t i = 0; i < std::min(pictures.size(), kFriendHolders); ++i)
        if (auto holder = clipAt(popup, "fb_friend_" + std::to_string(i + 1)))
            loadImageToHolderWithURLPreserveAspectRatio(holder.get(), pictures[i], true);
    updateButtonState(1);
}

void XRFacebookAskFriendsPopup::identifierFacebookAppRequest(const Value&, const Value& data) { appRequestResponse(data); }

// Extracts the request id and the recipients from the address the request dialog ended on. A
// result of "done?request=9&to0=5&to1=6#x" gives requestId 9 and a sendList of 5 and 6 joined by a
// comma.
Value XRFacebookAskFriendsPopup::appRequestParams(const std::string& resultUrl) {
    // The fragment is cut off before the query is split, or it would stick to the last value.
    // Without a '#', find gives npos and substr keeps the whole text.
    std::string query = resultUrl.substr(0, resultUrl.find('#'));
    // Text without a '?' is treated as being the query already.
    if (const size_t mark = query.find('?'); mark != std::string::npos) query = query.substr(mark + 1);
    const Value parts = KTFacebook2::queryParts(query);
    std::string requestId, sendList;
    bool anyRecipient = false;
    if (auto dict = parts.asDictionary())
        dict->forEach([&](const Value& key, const Value& value) {
            const std::string k = key.stringValue();
            if (k == "request") {
                requestId = value.stringValue();
            } else if (k.find("to") != std::string::npos) {
                // The flag is still false for the first recipient, so the list starts without a
                // comma.
                sendList += (anyRecipient ? "," : "") + value.stringValue();
                anyRecipient = true;
            }
            return true;
        });
    // Both parts are required. Nil makes appRequestResponse submit nothing, which covers a result
    // that names no request or no recipient.
    if (requestId.empty() || !anyRecipient) return Value();
    return Value::dictionary({{"requestId", requestId}, {"sendList", sendList}});
}

void XRFacebookAskFriendsPopup::appRequestResponse(const Value& data) {
    const Value params = appRequestParams(textOf(data["resultUrl"]));
    if (params.isNil()) return;
    shell::submit(this, "facebook_sent_app_request", params);
}

// ---- help and success --------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRFacebookHelpFriendsPopup::scaledContents() { return clipAt(mV(), "background"); }
std::shared_ptr<KTMovieClip> XRFacebookHelpFriendsPopup::centeredContents() { return clipAt(mV(), "centered_contents"); }

void XRFacebookHelpFriendsPopup::configureWithDictionary(const Value& d) {
    XRPopupBase::configureWithDictionary(d);
    // If the card is missing, popup is null, the lookups below give null as well, and listen skips
    // them.
    auto popup = clipAt(mV(), "centered_contents|popup");
    listen(clipAt(popup, "check_all_btn"), *this, "pressCheckAll");
    listen(clipAt(popup, "accept_btn"), *this, "pressAccept");
    listen(clipAt(popup, "close_btn"), *this, "pressClose");
}

void XRFacebookHelpFriendsPopup::pressCheckAll() { shell::click(this); }
void XRFacebookHelpFriendsPopup::pressAccept() { shell::click(this); }
void XRFacebookHelpFriendsPopup::pressClose() { closeWithClick(*this); }

std::shared_ptr<KTMovieClip> XRFacebookSuccessPopup::scaledContents() { return clipAt(mV(), "background"); }
std::shared_ptr<KTMovieClip> XRFacebookSuccessPopup::centeredContents() { return clipAt(mV(), "centered_contents"); }

void XRFacebookSuccessPopup::configureWithDictionary(const Value& d) {
    XRPopupBase::configureWithDictionary(d);
    // The listener sits on the whole card and not on a button, so a click anywhere on it closes
    // the popup.
    listen(clipAt(mV(), "centered_contents|popup"), *this, "pressClose");
}

void XRFacebookSuccessPopup::pressClose() { closeWithClick(*this); }
