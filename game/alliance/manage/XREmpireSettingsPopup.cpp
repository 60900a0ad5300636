/*
 * Shows the alliance settings as a column of rows and turns taps and server replies into calls on
 * a settings delegate. Configuring fills the rows, locks those above the player's rank and binds
 * the others by identifier. The popup keeps the recent news, the description and the recruitment
 * switch; replies update them, and later taps read them, so an input or the recruitment popup
 * starts from current values. Text inputs come back through a delegate object kept until the text
 * arrives. Closing plays an animation whose last frame finishes the job and, unless told
 * otherwise, asks for a refresh.
 */
#include "game/alliance/manage/XREmpireSettingsPopup.h"

#include "game/data/XRViewData.h"
#include "platform/foundation/Handlers.h"

// The strings in dataMap, handlerForIdentifier, bindClick and the input delegates must each match
// an entry here. "actionClose:" and "actionClose" are different handlers: the first also plays the
// back sound.
XR_HANDLERS(XREmpireSettingsPopup, XR_HANDLER("postNews:withParams:", postNewsWithParams),
            XR_HANDLER("setDescription:withParams:", setDescriptionWithParams),
            XR_HANDLER("invitePlayers:withParams:", invitePlayersWithParams),
            XR_HANDLER("selectedOpenRecruitment:withParams:", selectedOpenRecruitmentWithParams),
            XR_HANDLER("selectedChangeBanner:withParams:", selectedChangeBannerWithParams),
            XR_HANDLER("manageMembers:withParams:", manageMembersWithParams),
            XR_HANDLER("quitEmpire:withParams:", quitEmpireWithParams),
            XR_HANDLER("selectedPendingRequests:withParams:", selectedPendingRequestsWithParams),
            XR_HANDLER("selectedItem:withParams:", selectedItemWithParams),
            XR_HANDLER("popup:userEnteredNewsText:", popupUserEnteredNewsText),
            XR_HANDLER("popup:userEnteredDescriptionText:", popupUserEnteredDescriptionText),
            XR_HANDLER("popup:userEnteredInvitationText:", popupUserEnteredInvitationText),
            XR_HANDLER("playerHasQuitEmpire:data:", playerHasQuitEmpireData),
            XR_HANDLER("playerHasUpdatedDescription:data:", playerHasUpdatedDescriptionData),
            XR_HANDLER("openRecruitment:data:", openRecruitmentData), XR_HANDLER("postedNews:data:", postedNewsData),
            XR_HANDLER("identifier:closeInResponse:", identifierCloseInResponse),
            XR_HANDLER("actionClose:", actionCloseButton), XR_HANDLER("actionClose", actionClose),
            XR_HANDLER("close:atFrame:", closeAtFrame));
XR_HANDLERS(XRPlayerInvitePopupDelegate,
            XR_HANDLER("genericPopupAutoCapitalizationType:", genericPopupAutoCapitalizationType));

using namespace empiremanage;
using XRViewData::localized;

namespace {

// The first n code points of a UTF-8 text, or nullopt when it has no more than n.
std::optional<std::string> cutAfter(const std::string& text, size_t n) {
    size_t points = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character, so only lead bytes are counted and the
        // cut falls between characters. For "héllo" and n = 2, the third lead byte is at index 3
        // and the result is the three bytes of "hé".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // Tested before counting, so the cut needs one code point more than n; a text of exactly n
        // is left whole and gets no dots.
        if (points == n) return text.substr(0, i);
        ++points;
    }
    return std::nullopt;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string newsBlock(const Value& entry, bool excerpt) {
    std::string text = entry["text"].stringValue();
    // The cut is made on the bare text, so the dots end up inside the quotation marks that are
    // added afterwards.
    if (excerpt)
        if (auto cut = cutAfter(text, XREmpireSettingsPopup::kNewsExcerpt)) text = *cut + "...";
    return entry["date"].stringValue() + "\n" + quoted(text);
}

}  // namespace

// ---- rows --------------------------------------------------------------------------------------

void XREmpireSettingsGeneric::populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) {
    XRPlank::populateWithDictionaryAndLoader(dictionary, loader);
    auto star = std::dynamic_pointer_cast<KTMovieClip>(getChildByName("star"));
    // Level 1 shows the silver star, 2 and above the gold one; a lower level leaves the star on
    // its present frame.
    const int64_t level = dictionary["authorizationLevel"].longValue();
    if (star && level == 1) star->gotoAndStop(Value("silver"));
    if (star && level >= 2) star->gotoAndStop(Value("gold"));
}

void XREmpireSettingsRequest::populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) {
    XREmpireSettingsGeneric::populateWithDictionaryAndLoader(dictionary, loader);
    // The badge reads the same row as the plank, so whatever it shows must be a field of that row.
    if (auto badge = std::dynamic_pointer_cast<KTMovieClip>(getChildByName("badge")))
        badge->populateWithDictionaryAndLoader(dictionary, loader);
}

Value XREmpireSettingsRequest::badgeParamsForNewText(float newWidth, float oldWidth, float middleScaleX, float rightCapX) {
    constexpr float kCaps = 7.1f;
    // kCaps is taken off both widths, so only the part between the caps stretches. Going from 27.1
    // to 47.1 at scale 1 gives 1 x 40 / 20 = 2, and a right cap at 30 moves by the full difference
    // of 20 to 50. An old width equal to kCaps would divide by zero, so the scale is then kept.
    const float scale = oldWidth - kCaps == 0 ? middleScaleX : middleScaleX * (newWidth - kCaps) / (oldWidth - kCaps);
    return Value::dictionary({{"middleScaleX", Value(static_cast<double>(scale))},
                              {"rightCapOriginX", Value(static_cast<double>(rightCapX + (newWidth - oldWidth)))},
                              {"labelWidth", Value(static_cast<double>(newWidth))}});
}

std::shared_ptr<XRPlayerInvitePopupDelegate> XRPlayerInvitePopupDelegate::delegateWithParentSelector(const ObjectPtr& parent,
                                                                                                     std::string selector) {
    auto delegate = make<XRPlayerInvitePopupDelegate>();
    delegate->setParentSelector(parent, std::move(selector));
    return delegate;
}

// ---- the popup ---------------------------------------------------------------------------------

bool XREmpireSettingsPopup::initWithDictionary(const Value& dictionary) {
    return initWithLinkageAndDictionary("popup_empire_settings", dictionary);
}

const Value& XREmpireSettingsPopup::dataMap() const {
    // Two kinds of entry: the first four update this popup or report that the player has left,
    // while the six that share one handler mean that the player is moving on to another layer or a
    // battle, and close it.
    static const Value map = Value::dictionary({{"empire_quit_action", "playerHasQuitEmpire:data:"},
                                                {"empire_set_description_action", "playerHasUpdatedDescription:data:"},
                                                {"change_open_recruitment", "openRecruitment:data:"},
                                                {"empire_post_news_action", "postedNews:data:"},
                                                {"XRDuelLayer", "identifier:closeInResponse:"},
                                                {"XRInvadeLayer", "identifier:closeInResponse:"},
                                                {"XREmpireOtherLayer", "identifier:closeInResponse:"},
                                                {"XREmpireLayer", "identifier:closeInResponse:"},
                                                {"XRProfileLayer", "identifier:closeInResponse:"},
                                                {"battle_list_battle_action", "identifier:closeInResponse:"}});
    return map;
}

std::string XREmpireSettingsPopup::handlerForIdentifier(const std::string& identifier) {
    static const std::pair<const char*, const char*> kHandlers[] = {
        {"requests", "selectedPendingRequests:withParams:"},
        {"postNews", "postNews:withParams:"},
        {"setDescription", "setDescription:withParams:"},
        {"invitePlayers", "invitePlayers:withParams:"},
        {"openRecruitment", "selectedOpenRecruitment:withParams:"},
        {"changeBanner", "selectedChangeBanner:withParams:"},
        {"manageMembers", "manageMembers:withParams:"},
        {"quitEmpire", "quitEmpire:withParams:"},
    };
    // An identifier that is not in the table goes to the general handler, which passes its row to
    // the settings delegate; a new kind of row therefore needs an entry here only if it needs a
    // handler of its own.
    for (const auto& [id, handler] : kHandlers)
        if (identifier == id) return handler;
    return "selectedItem:withParams:";
}

void XREmpireSettingsPopup::configureWithDictionary(const Value& dictionary) {
    XREmpireManagePopupBase::configureWithDictionary(dictionary);
    auto popup = contents();
    auto self = sharedSelfAs<Object>();
    // The button uses the selector with the colon, so the player hears the back sound; closings
    // started by the code call actionClose directly and stay silent.
    bindClick(popup, "close_btn", self, "actionClose:");
    // Anything but an array becomes an empty one, and the news input then shows its invitation to
    // post.
    recentNews_ = dictionary["recent_news"].isArray() ? dictionary["recent_news"] : Value::array();
    currentDescription_ = dictionary["description"].stringValue();

    const int64_t rank = dictionary["playerEmpireRank"].longValue();
    const Value rows = dictionary["planks"];
    Planks planks;
    for (size_t i = 0; i < rows.count(); ++i) {
        const Value row = rows.at(i);
        const std::string identifier = row["identifier"].stringValue();
        // Read before the asset and the lock are looked at, so the switch is known even when its
        // row is locked or cannot be built.
        if (identifier == "openRecruitment") isOpenRecruitment_ = row["value"].boolValue();
        const bool requests = identifier == "requests";
        auto asset = std::dynamic_pointer_cast<KTMovieClip>(
            getAssetForLinkName(requests ? "plank_pending_requests" : "plank_settings"));
        if (!asset) continue;
        auto plank = fillPlank(asset, row, self);
        // The place comes from the row's index, not from the number of planks built: row 2 stands
        // 2 x kRowStep + 1 below the origin, whatever became of rows 0 and 1.
        asset->setPosition({0, -kRowStep * static_cast<float>(i) - 1});
        if (requests) setTextAt(plank, "txt", localized("pending_requests_caps", "PENDING REQUESTS"));
        // A rank equal to the row's level is enough: a row of level 2 is locked for rank 1 and
        // open for rank 2. A locked row gets no listener at all, so showing the lock and refusing
        // the tap go together.
        const bool locked = row["authorizationLevel"].longValue() > rank;
        setVisibleAt(plank, "locked", locked);
        if (!locked) bindClick(plank, "", self, handlerForIdentifier(identifier), row);
        planks.push_back(asset);
    }
    if (auto holder = clipAt(popup, "holder")) {
        // Scrolling is switched off before the planks go in, so the rows stay where they were
        // placed.
        holder->setScrollEnabled(false);
        addPlanksToHolder(planks, holder.get());
    }
    setTextAt(popup, "title", localized("empire_settings", "ALLIANCE SETTINGS"));
}

XREmpireSettingsPopupDelegate* XREmpireSettingsPopup::settingsDelegate() const {
    // Null when the delegate has gone or does not implement the settings interface, which is why
    // callers test it. The pointer is borrowed and owns nothing: fetch it anew for each use and do
    // not store it.
    return dynamic_cast<XREmpireSettingsPopupDelegate*>(delegate_.lock().get());
}

std::string XREmpireSettingsPopup::latestNewsText(const Value& news) {
    const size_t n = news.isArray() ? news.count() : 0;
    // Takes the last two entries in array order, each cut to an excerpt: of five items, those at
    // index 3 and 4. A single item is shown in full, as it has the space to itself.
    if (n >= 2) return newsBlock(news.at(n - 2), true) + "\n\n" + newsBlock(news.at(n - 1), true);
    if (n == 1) return newsBlock(news.at(0), false);
    return localized("empire_start_convo",
                     "\"No recent news items. Post something to start the empire conversation!\"");
}

void XREmpireSettingsPopup::openInput(const Value& params, const ObjectPtr& delegate) {
    // The callers pass a freshly made delegate and keep no reference, so this member holds it
    // while the input is open. Opening another input replaces it.
    retainedGenericDelegate_ = delegate;
    if (auto d = baseDelegate()) d->baseLayerShowGenericInputPopupDelegate(this, params, delegate);
}

void XREmpireSettingsPopup::postNewsWithParams(const Value&, const Value&) {
    playClick();
    // The news last received is shown above the field. The entered text returns through the
    // selector given to the delegate, here to popupUserEnteredNewsText.
    openInput(Value::dictionary({{"title", Value(localized("empire_post_news_caps", "POST NEWS"))},
                                 {"info", Value(latestNewsText(recentNews_))},
                                 {"value", Value(localized("empire_post_news_here", "Post News here..."))},
                                 {"identifier", "empire_post_news_action"},
                                 {"character_cap", Value(static_cast<int64_t>(kNewsCap))}}),
              XRGenericInputPopupDelegateBase::delegateWithParentSelector(sharedSelfAs<Object>(),
                                                                          "popup:userEnteredNewsText:"));
}

void XREmpireSettingsPopup::setDescriptionWithParams(const Value&, const Value&) {
    playClick();
    // The description is quoted only when there is one, so that the notice about a missing one
    // does not read as the alliance's own words.
    const std::string info = currentDescription_.empty()
                                 ? localized("empire_no_desc", "Description has not been set.")
                                 : quoted(currentDescription_);
    openInput(Value::dictionary({{"title", Value(localized("empire_set_desc_caps", "ENTER DESCRIPTION"))},
                                 {"info", Value(info)},
                                 {"value", Value(localized("empire_new_desc", "Enter new description..."))},
                                 {"identifier", "empire_set_description_action"},
                                 {"character_cap", Value(static_cast<int64_t>(kNewsCap))}}),
              XRGenericInputPopupDelegateBase::delegateWithParentSelector(sharedSelfAs<Object>(),
                                                                          "popup:userEnteredDescriptionText:"));
}

void XREmpireSettingsPopup::invitePlayersWithParams(const Value&, const Value&) {
    playClick();
    // This input uses the invite delegate rather than the generic one because that class also
    // answers which capitalization the field should have, and it has its own length cap.
    openInput(Value::dictionary({{"title", Value(localized("empire_player_invite_caps", "INVITE PLAYERS"))},
                                 {"info", Value(localized("empire_player_invite",
                                                          "Enter a player's unique army code to send them a guild invite."))},
                                 {"value", Value(localized("empire_player_code", "Enter player code..."))},
                                 {"identifier", "empire_invite_player_action"},
                                 {"character_cap", Value(static_cast<int64_t>(kInviteCap))}}),
              XRPlayerInvitePopupDelegate::delegateWithParentSelector(sharedSelfAs<Object>(),
                                                                      "popup:userEnteredInvitationText:"));
}

// The shared end of the three inputs: the caller supplies the key under which the text is sent and
// the delegate method that receives it. Without a settings delegate the text is dropped, but the
// input still closes.
void XREmpireSettingsPopup::enteredText(const Value& popup, const char* key, const Value& text,
                                        void (XREmpireSettingsPopupDelegate::*call)(const XREmpireSettingsPopupDelegate::LayerPtr&, const Value&)) {
    if (auto* d = settingsDelegate())
        (d->*call)(sharedSelfAs<KTLayerBase>(), Value::dictionary({{Value(key), Value(text.stringValue())}}));
    // It is the input that closes here, not the settings popup, which stays open for the reply.
    if (auto input = std::dynamic_pointer_cast<KTLayerBase>(popup.asObject()))
        if (auto base = baseDelegate()) base->basePopupCloseWithAnimationEnd(input.get(), Value("close"), Value());
    // Let go only after the input has been told to close, since the delegate serves a single entry
    // and the next input makes a new one.
    retainedGenericDelegate_.reset();
}

void XREmpireSettingsPopup::popupUserEnteredNewsText(const Value& popup, const Value& text) {
    enteredText(popup, "empire_news_post", text, &XREmpireSettingsPopupDelegate::empireSettingsPopupPostNews);
}

void XREmpireSettingsPopup::popupUserEnteredDescriptionText(const Value& popup, const Value& text) {
    enteredText(popup, "empire_new_description", text, &XREmpireSettingsPopupDelegate::empireSettingsPopupSetDescription);
}

void XREmpireSettingsPopup::popupUserEnteredInvitationText(const Value& popup, const Value& text) {
    enteredText(popup, "empire_invite_player_armycode", text,
                &XREmpireSettingsPopupDelegate::empireSettingsPopupInvitePlayers);
}

void XREmpireSettingsPopup::selectedOpenRecruitmentWithParams(const Value&, const Value& row) {
    playClick();
    // The row still holds the value from when the popup was configured, and the switch may have
    // changed since. The current state is written into a copy, which leaves the row bound to the
    // listener as it was; a row that is no dictionary starts from an empty one.
    Value params = row.isDictionary() ? row.copy() : Value::dictionary();
    params.setObjectForKey(Value("value"), Value(isOpenRecruitment_));
    if (auto* d = settingsDelegate()) d->empireSettingsPopupSelectedOpenRecruitmentWithParams(sharedSelfAs<KTLayerBase>(), params);
}

void XREmpireSettingsPopup::selectedChangeBannerWithParams(const Value&, const Value& row) {
    playClick();
    if (auto* d = settingsDelegate()) d->empireSettingsPopupSelectedChangeBannerWithParams(sharedSelfAs<KTLayerBase>(), row);
}

void XREmpireSettingsPopup::manageMembersWithParams(const Value&, const Value& row) {
    playClick();
    if (auto* d = settingsDelegate()) d->empireSettingsPopupManageMembers(sharedSelfAs<KTLayerBase>(), row);
}

void XREmpireSettingsPopup::quitEmpireWithParams(const Value&, const Value&) {
    playClick();
    // Only the request goes out here. The popup does not close or report the departure until the
    // quit action's reply reaches playerHasQuitEmpireData.
    if (auto* d = settingsDelegate()) d->empireSettingsPopupQuitEmpire(sharedSelfAs<KTLayerBase>());
}

void XREmpireSettingsPopup::selectedPendingRequestsWithParams(const Value&, const Value& row) {
    playClick();
    if (auto* d = settingsDelegate())
        d->empireSettingsPopupSelectedPendingRequestsWithParams(sharedSelfAs<KTLayerBase>(), row);
    // Must be cleared before closing: when there are no centred contents, actionClose runs the
    // final step at once, and that step reads the flag.
    refreshOnClose_ = false;
    actionClose();
}

void XREmpireSettingsPopup::selectedItemWithParams(const Value&, const Value& row) {
    playClick();
    if (auto* d = settingsDelegate()) d->empireSettingsPopupSelectedItemWithParams(sharedSelfAs<KTLayerBase>(), row);
}

// ---- replies -----------------------------------------------------------------------------------

void XREmpireSettingsPopup::playerHasQuitEmpireData(const Value&, const Value&) {
    if (auto* d = settingsDelegate()) d->empireSettingsPopupPlayerHasQuitEmpire(sharedSelfAs<KTLayerBase>());
}

void XREmpireSettingsPopup::playerHasUpdatedDescriptionData(const Value&, const Value& data) {
    // Kept so that the next description input quotes the new text without the popup being
    // configured again.
    currentDescription_ = data["description"].stringValue();
}

void XREmpireSettingsPopup::openRecruitmentData(const Value&, const Value& data) {
    // The field may be nested under the action's name or lie at the top of the reply, hence
    // replyField rather than a plain lookup.
    isOpenRecruitment_ = replyField(data, "change_open_recruitment", "isOpen").boolValue();
}

void XREmpireSettingsPopup::postedNewsData(const Value&, const Value& data) {
    // A reply without a news array keeps the list already held, so the input does not fall back to
    // saying that there is no news.
    if (data["news"].isArray()) recentNews_ = data["news"];
}

void XREmpireSettingsPopup::identifierCloseInResponse(const Value&, const Value&) {
    // The player is already on the way elsewhere, so this closing skips the alliance refresh.
    refreshOnClose_ = false;
    actionClose();
}

// ---- closing -----------------------------------------------------------------------------------

void XREmpireSettingsPopup::actionCloseButton(const Value&, const Value&) {
    playSound("cancel_and_back_button_press");
    actionClose();
}

void XREmpireSettingsPopup::actionClose() {
    auto centered = centeredContents();
    // With nothing to animate, the final step runs straight away instead of waiting for a frame
    // that would not come.
    if (!centered) {
        closeAtFrame(Value(), Value());
        return;
    }
    // The index of the last frame: 20 frames give 19, and a clip with none gives 0 rather than -1.
    const Value last(static_cast<int64_t>(std::max(0, centered->frameCount() - 1)));
    // A callback left by an earlier call is removed first, so that closing twice does not run the
    // final step twice.
    centered->removeCallbackFromFrameWithTargetAndSelector(last, this, "close:atFrame:");
    // The popup is passed weakly, so its own clip does not keep it alive. The frame is passed
    // along as the parameter because closeAtFrame needs it to remove the callback. This is set
    // before the clip plays, so even a very short animation reaches it.
    centered->addCallbackToFrameWithTargetSelectorAndParams(last, weakSelf(), "close:atFrame:", last);
    centered->gotoAndPlay(Value("close"));
    if (auto root = mV()) {
        // Input is off for the length of the animation, so a further tap cannot open something
        // from a popup that is closing.
        root->setMouseEnabled(false);
        root->setMouseChildren(false);
    }
}

void XREmpireSettingsPopup::closeAtFrame(const Value&, const Value& frame) {
    // Removed on arrival so that it runs once. On the direct path the frame is nil, but then there
    // are no centred contents and this is skipped.
    if (auto centered = centeredContents()) centered->removeCallbackFromFrameWithTargetAndSelector(frame, this, "close:atFrame:");
    // This strong reference keeps the popup alive to the end of the method, even if the base lets
    // go of it while closing.
    auto self = sharedSelfAs<KTLayerBase>();
    // The refresh is asked for before the base closes the popup, so the delegate still receives an
    // open layer.
    if (refreshOnClose_)
        if (auto* d = settingsDelegate()) d->empireSettingsPopupRefreshEmpire(self);
    if (auto base = baseDelegate()) base->basePopupClose(this);
}
