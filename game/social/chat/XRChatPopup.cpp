/*
 * Runs a tabbed chat window driven by a timeline. A tab press clears the rows and plays the
 * "switch" section; at the "checkpoint" frame the timeline stops and the delegate is asked for the
 * tab's data. The reply comes back through the handler table, becomes a header clip, and the
 * timeline plays on to a label where the rows fade in and the input bar opens. Replies that show a
 * chat also set the state that sending and live lines read later: the joined channel, the submit
 * action and the target. That state is reset before showTab fills it in again.
 */
#include "game/social/chat/XRChatPopup.h"

#include <algorithm>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/ui/util/KTConstants.h"
#include "game/data/XRDefines.h"
#include "game/data/XRDataSettings.h"
#include "game/data/XRViewData.h"
#include "game/heroes/XRHeroSupport.h"
#include "game/shell/XRTextHolders.h"
#include "game/social/chat/XRChatRows.h"
#include "platform/app/DeviceProfile.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/scenegraph/Actions.h"
#include "platform/views/Interface.h"

// Handlers are reached by their text, from button listeners, frame callbacks, the data map and the
// keyboard's context. A renamed handler therefore has to change here and in each string that names
// it.
XR_HANDLERS(XRChatPopup, XR_HANDLER("startChat:withParams:", startChatWithParams), XR_HANDLER("close:", closeClick),
            XR_HANDLER("pressWorldButton:params:", pressWorldButtonParams),
            XR_HANDLER("pressEmpireButton:params:", pressEmpireButtonParams),
            XR_HANDLER("pressMessageButton:params:", pressMessageButtonParams),
            XR_HANDLER("pressChatroomButton:params:", pressChatroomButtonParams),
            XR_HANDLER("pressWarButton:params:", pressWarButtonParams),
            XR_HANDLER("pressWarEmpireButton:params:", pressWarEmpireButtonParams),
            XR_HANDLER("pressWarLogButton:params:", pressWarLogButtonParams),
            XR_HANDLER("pressRoom:params:", pressRoomParams), XR_HANDLER("pressLeaveRoom:params:", pressLeaveRoomParams),
            XR_HANDLER("pressContact:params:", pressContactParams), XR_HANDLER("pressSort:params:", pressSortParams),
            XR_HANDLER("pressRoomSearch:params:", pressRoomSearchParams),
            XR_HANDLER("switched:params:", switchedParams), XR_HANDLER("switchLabelReached:params:", switchLabelReached),
            XR_HANDLER("worldCheckpoint", worldCheckpoint),
            XR_HANDLER("empireCheckpoint:withParams:", empireCheckpointWithParams),
            XR_HANDLER("messageCheckpoint", messageCheckpoint),
            XR_HANDLER("privateChatCheckpoint:", privateChatCheckpoint),
            XR_HANDLER("chatroomCheckpoint:", chatroomCheckpoint),
            XR_HANDLER("chatroomContentsCheckpoint:", chatroomContentsCheckpoint),
            XR_HANDLER("warCheckpoint:", warCheckpoint),
            XR_HANDLER("warEmpireCheckpoint:withParams:", warEmpireCheckpointWithParams),
            XR_HANDLER("warLogCheckpoint:", warLogCheckpoint),
            XR_HANDLER("identifier:handlePersistentData:", identifierHandlePersistentData),
            XR_HANDLER("identifier:handleDefaultData:", identifierHandleDefaultData),
            XR_HANDLER("identifier:mainDataReceived:", identifierMainDataReceived),
            XR_HANDLER("identifier:empireDataReceived:", identifierEmpireDataReceived),
            XR_HANDLER("identifier:messageDataReceived:", identifierMessageDataReceived),
            XR_HANDLER("identifier:chatroomContentsDataReceived:", identifierChatroomContentsDataReceived),
            XR_HANDLER("identifier:contactListReceived:", identifierContactListReceived),
            XR_HANDLER("identifier:privateChatReceived:", identifierPrivateChatReceived),
            XR_HANDLER("identifier:bossDataReceived:", identifierBossDataReceived),
            XR_HANDLER("identifier:warDataReceived:", identifierWarDataReceived),
            XR_HANDLER("identifier:warEmpireDataReceived:", identifierWarEmpireDataReceived),
            XR_HANDLER("identifier:warLogDataReceived:", identifierWarLogDataReceived),
            XR_HANDLER("identifier:chatroomListDataReceived:", identifierChatroomListDataReceived),
            XR_HANDLER("identifier:closeInResponse:", identifierCloseInResponse),
            XR_HANDLER("identifier:handleSuccess:", identifierHandleSuccess),
            XR_HANDLER("identifier:chatConnectionDataReceived:", identifierChatConnectionDataReceived),
            XR_HANDLER("identifier:selectionListData:", identifierSelectionListData),
            XR_HANDLER("pressInput:params:", pressInputParams), XR_HANDLER("finishInput:", finishInput),
            XR_HANDLER("roomSearchDone:", roomSearchDone), XR_HANDLER("pressGear:params:", pressGearParams),
            XR_HANDLER("chatUserClick:withParams:", chatUserClickWithParams),
            XR_HANDLER("chatPopupHeader:chatUserClick:", chatPopupHeaderChatUserClick),
            XR_HANDLER("chatPopupHeader:messageClick:", chatPopupHeaderMessageClick),
            XR_HANDLER("chatPopupHeader:forumClick:", chatPopupHeaderForumClick),
            XR_HANDLER("chatPopupHeader:moreClick:", chatPopupHeaderMoreClick),
            XR_HANDLER("pressMoreButton:params:", pressMoreButtonParams));

using heroes::clipOf;
using heroes::text;
using heroes::textOf;

namespace {

// Text fields are either an XRLabelWrapper or some other node, and the cast picks the route. A
// null node fails the cast too, so it is passed on to shell::setTextLabel.
void setLabel(const sg::NodePtr& node, const std::string& value) {
    if (auto wrapper = std::dynamic_pointer_cast<XRLabelWrapper>(node)) wrapper->setLabelText(value);
    else shell::setTextLabel(node, value);
}

// A missing value counts as false and is not asked for its boolean.
bool isTrue(const Value& v) { return !v.isNil() && v.boolValue(); }

// The channel a tab joins: its "pubnub_key" where the server sends one.
std::string channelOf(const Value& entry, bool keyed) {
    // Without a "pubnub_key" a keyed tab falls back to "channel", so both kinds of tab end with a
    // name as long as the entry holds one.
    if (keyed && !entry["pubnub_key"].isNil()) return textOf(entry["pubnub_key"]);
    return textOf(entry["channel"]);
}

}  // namespace

// ---- making and closing ------------------------------------------------------------------------

bool XRChatPopup::initWithDictionary(const Value& d) {
    const std::string type = textOf(d["type"]);
    // Any type other than "war", "boss" and "boss_fps" gives the main form, a missing one
    // included. "boss_fps" shares the boss form here and differs only in the request that
    // startChatWithParams sends.
    form_ = type == "war" ? Form::War : (type == "boss" || type == "boss_fps") ? Form::Boss : Form::Main;
    params_ = d;
    // The names gathered by getNicks pile up over all tabs of one popup; this is the one place
    // that empties them.
    seenNicks_.clear();
    warChannel_ = textOf(d["war_chat_channel"]);
    bossChannel_ = textOf(d["boss_chat_channel"]);
    allowChatrooms_ = true;
    activeChannel_.clear();
    maxChars_ = 0;
    pmNotificationCount_ = 0;
    const char* root = form_ == Form::War ? "menu_war_chat" : form_ == Form::Boss ? "menu_boss_chat" : "menu_chat";
    if (!initWithLinkageAndDictionary(root, d)) return false;
    // The popup still opens when no panel loads. textEntryView_ is then not set here, and
    // openKeyboard and hideKeyboard do nothing without it.
    const std::string panel = app::device().idiom == app::DeviceIdiom::Tablet ? "TextViewKeyboard_ipad" : "TextViewKeyboard";
    auto views = views::loadInterface(panel, sharedSelfAs<XRChatPopup>());
    if (!views.empty()) textEntryView_ = std::dynamic_pointer_cast<KTTextEntryView>(views.front());
    return true;
}

// Maps the identifier of an incoming reply to the handler text that takes it. The map is built on
// the first call and shared by all popups afterwards, so it must not hold anything that belongs to
// one instance.
const Value& XRChatPopup::dataMap() const {
    static const Value map = [] {
        // Some identifiers share a handler. The reply to "leave_chat_room" goes to the room list's
        // handler, so it has to carry the list in the same shape as "chatRoomListData" for the tab
        // to be redrawn.
        Value m = Value::dictionary({
            {"playerData", "identifier:handlePersistentData:"},
            {"chatDefaultData", "identifier:handleDefaultData:"},
            {"chatMainData", "identifier:mainDataReceived:"},
            {"chatEmpireData", "identifier:empireDataReceived:"},
            {"chatMessageData", "identifier:messageDataReceived:"},
            {"chatRoomContentsData", "identifier:chatroomContentsDataReceived:"},
            {"chatContactList", "identifier:contactListReceived:"},
            {"chatPrivateData", "identifier:privateChatReceived:"},
            {"chatBossData", "identifier:bossDataReceived:"},
            {"chatBossFPSData", "identifier:bossDataReceived:"},
            {"chatWarData", "identifier:warDataReceived:"},
            {"chatWarEmpireData", "identifier:warEmpireDataReceived:"},
            {"chatWarLogData", "identifier:warLogDataReceived:"},
            {"chatConnectionData", "identifier:chatConnectionDataReceived:"},
            {"selectionData", "identifier:selectionListData:"},
            {"chatRoomListData", "identifier:chatroomListDataReceived:"},
            {"leave_chat_room", "identifier:chatroomListDataReceived:"},
        });
        // Data for any of these closes the popup, whatever the entry holds:
        // identifierCloseInResponse ignores its arguments.
        for (const char* id : {"XRDuelLayer", "XRInvadeLayer", "XREmpireOtherLayer", "XREmpireLayer", "XRProfileLayer",
                               "battle_list_battle_action"})
            m.setObjectForKey(Value(id), Value("identifier:closeInResponse:"));
        // The replies to all send actions meet in one handler, which clears the unsent text when
        // the entry reports success.
        for (const char* id : {"submit_world_chat", "submit_empire_chat", "submit_chatroom_chat", "submit_pm_chat",
                               "submit_war_chat", "submit_war_empire_chat", "submit_boss_chat", "send_community_boss_chat"})
            m.setObjectForKey(Value(id), Value("identifier:handleSuccess:"));
        return m;
    }();
    return map;
}

// Looked up on each call instead of being kept, so callers have to check the result: it is null
// while there is no root clip or when the root has no such child.
std::shared_ptr<KTMovieClip> XRChatPopup::headerArea() const { return clipOf(mV() ? mV()->getChildByName("header") : nullptr); }
std::shared_ptr<KTMovieClip> XRChatPopup::bottomBar() const { return clipOf(mV() ? mV()->getChildByName("bottom") : nullptr); }

// Sends a request to the chat delegate or, when that is gone or was not set, to the base delegate.
// The popup is the first argument and the payload the second, even for handler texts with a single
// colon. A request that the receiver does not respond to is dropped silently, so callers cannot
// tell it from one that went out.
void XRChatPopup::callDelegate(const char* handler, const Value& argument) {
    auto d = chatPopupDelegate_.lock();
    if (!d) d = std::dynamic_pointer_cast<Object>(baseDelegate());
    if (!d || !d->respondsTo(handler)) return;
    d->perform(handler, {Value(ObjectPtr(shared_from_this())), argument});
}

void XRChatPopup::configureWithDictionary(const Value& d) {
    XRPopupBase::configureWithDictionary(d);
    auto root = mV();
    if (!root) return;
    // Kept as a member because resetLastInput puts this prompt back whenever the typed text is
    // dropped.
    chatDefault_ = text("chat_popup_default_input_field_text", "Type message here...");
    auto input = root->getChildByNameSequence("bottom|input_wrapper");
    setLabel(input, chatDefault_);
    // The label keeps its font size, since saveLastInput shortens a long text to the label's width
    // instead.
    if (auto label = chat::textLabelOf(input)) label->setAutoscale(false);
    heroes::playSound(shared_from_this(), "UI_window_slides_down");
    setLabel(root->getChildByNameSequence("top|title_txt"), text("chat_popup_main_title", "CHAT"));
    // The first request goes out at "startHeader" (at once when the opening has passed it).
    if (root->currentFrame() >= root->getFrameIndexFromLabel("startHeader")) {
        startChatWithParams(Value(), d);
        return;
    }
    // The callback holds the popup weakly, so a popup that is dropped during its opening is not
    // kept alive by its own timeline.
    root->addCallbackToFrameWithTargetSelectorAndParams(Value("startHeader"), weak_from_this(), "startChat:withParams:", d);
    // A root that stands still would not reach "startHeader", and the first request would not go
    // out.
    if (!root->playing()) root->play();
}

// Opens the first tab. It can be called directly or by the frame callback, and started_ lets only
// the first call with a root through. A "type" picks which data to request and, for war and boss,
// the title.
void XRChatPopup::startChatWithParams(const Value&, const Value& params) {
    auto root = mV();
    if (!root || started_) return;
    started_ = true;
    root->removeCallbackFromFrameWithTargetAndSelector(Value("startHeader"), this, "startChat:withParams:");
    auto title = root->getChildByNameSequence("top|title_txt");
    const Value type = params["type"];
    if (!type.isNil()) {
        const std::string t = textOf(type);
        if (t == "war") {
            callDelegate("chatPopupGetWarData:withParams:", Value::dictionary({{"channel", warChannel_}}));
            setLabel(title, text("chat_popup_main_war_title", "WAR CHAT"));
        } else if (t == "boss" || t == "boss_fps") {
            callDelegate(t == "boss" ? "chatPopupGetBossData:withParams:" : "chatPopupGetBossFPSData:withParams:",
                         Value::dictionary({{"channel", bossChannel_}}));
            setLabel(title, text("chat_popup_main_boss_title", "BOSS CHAT"));
        } else {
            callDelegate("chatPopupGetDefaultData:");
        }
    } else if (params.count() > 0) {
        // No type but some content: the dictionary itself is taken as a default data reply that
        // has already arrived, so nothing is requested.
        identifierHandleDefaultData(Value("chatDefaultData"), params);
    } else {
        callDelegate("chatPopupGetDefaultData:");
    }
    // Paired with the unlock in close() and losingFocus(). A new way of leaving the popup has to
    // release this lock too.
    if (auto shell = baseDelegate()) shell->baseLayerLockUI(this);
    auto self = shared_from_this();
    // Connected only here, so the close button and the input field do not reach the popup's
    // handlers while the opening is still short of "startHeader".
    heroes::listen(root->getChildByNameSequence("top|close_btn"), self, "close:");
    heroes::listen(root->getChildByNameSequence("bottom|input_wrapper"), self, "pressInput:params:");
}

void XRChatPopup::closeClick(const Value&, const Value&) {
    heroes::playSound(shared_from_this(), "cancel_and_back_button_press");
    close();
}

// Puts the keyboard away, folds the input bar and hands the closing animation to the shell.
// Without a shell it stops after the first two steps, and the popup itself stays.
void XRChatPopup::close() {
    hideKeyboard();
    // The bar folds only from its "opened" frame; one that was not opened would otherwise jump
    // into its closing animation.
    if (auto bottom = bottomBar(); bottom && bottom->atFrameLabel("opened")) bottom->gotoAndPlay(Value("close"));
    auto shell = baseDelegate();
    if (!shell) return;
    shell->baseLayerUnlockUI(this);
    // Frames count from 0, so a root of 120 frames ends at 119. The lower bound keeps a root
    // without frames from giving -1.
    const int last = mV() ? std::max(0, mV()->frameCount() - 1) : 0;
    shell->basePopupCloseWithAnimationEnd(this, Value("close"), Value(last));
}

// The popup can lose focus without going through close(), so the lock is released and the keyboard
// hidden here as well.
void XRChatPopup::losingFocus() {
    if (auto shell = baseDelegate()) shell->baseLayerUnlockUI(this);
    hideKeyboard();
}

void XRChatPopup::onExit() {
    if (auto area = headerArea()) area->removeChildByName("current_header");
    currentHeader_.reset();
    // An empty name only leaves. Without this the delegate would not be told that the last joined
    // channel is no longer wanted.
    setActiveChannel("");
    XRPopupBase::onExit();
}

// ---- the live channel --------------------------------------------------------------------------

void XRChatPopup::setActiveChannel(const std::string& channel) {
    // Holds at most one live channel: going from "a" to "b" leaves "a" first and then joins "b",
    // and going to "" only leaves. Passing the name already active leaves and joins it again.
    if (!activeChannel_.empty()) callDelegate("chatPopupLeaveChannel:withName:", Value(activeChannel_));
    // Set before the join request, so that a line delivered during the join already passes the
    // name check in identifierChatConnectionDataReceived.
    activeChannel_ = channel;
    if (!channel.empty()) callDelegate("chatPopupJoinChannel:withName:", Value(channel));
}

// ---- switching tabs ----------------------------------------------------------------------------

std::string XRChatPopup::currentSwitchLabel() const {
    // Gives the label at which rows may appear. The opening and a tab switch each have their own.
    // With "startPlanks" at frame 40, a root at frame 20 is still opening and gets "startPlanks",
    // while one at frame 40 or later gets "switchStartPlanks".
    auto root = mV();
    if (!root) return "startPlanks";
    return root->currentFrame() < root->getFrameIndexFromLabel("startPlanks") ? "startPlanks" : "switchStartPlanks";
}

// First half of a tab change: clears the old rows and plays "switch", leaving the operation to run
// at "checkpoint", where switchedParams takes over. The operation is a handler text from the table
// above.
void XRChatPopup::switchToSelectorParams(const std::string& operation, const Value& params) {
    auto root = mV();
    if (!root) return;
    // data_ holds the private conversation last shown. Left in place, checkPlayerData would put
    // its two players on the live lines of the next tab.
    data_ = Value();
    if (currentHeader_) currentHeader_->removeScrollChildren();
    // The rows have just been removed, so the pointer to the expanded one must go too, or
    // pressMoreButtonParams would compare new taps with a row no longer shown.
    expandedPlank_.reset();
    // A second tab press before the checkpoint replaces the first one's operation, so only the tab
    // pressed last is requested.
    root->removeCallbackFromFrameWithTargetAndSelector(Value("checkpoint"), this, "switched:params:");
    root->addCallbackToFrameWithTargetSelectorAndParams(Value("checkpoint"), weak_from_this(), "switched:params:",
                                                        Value::dictionary({{"operation", operation}, {"params", params}}));
    root->gotoAndPlay(Value("switch"));
    if (auto bottom = bottomBar(); bottom && !bottom->atFrameLabel("closed")) bottom->gotoAndPlay(Value("close"));
}

void XRChatPopup::switchedParams(const Value&, const Value& params) {
    if (auto root = mV()) root->removeCallbackFromFrameWithTargetAndSelector(Value("checkpoint"), this, "switched:params:");
    const std::string operation = textOf(params["operation"]);
    // The colon decides how the handler is called: "worldCheckpoint" gets no argument, while
    // "empireCheckpoint:withParams:" gets one, the queued params, despite its two colons.
    if (operation.find(':') == std::string::npos) perform(operation);
    else perform(operation, {params["params"]});
}

void XRChatPopup::pressWorldButtonParams(const Value&, const Value&) { switchToSelectorParams("worldCheckpoint", Value()); }

void XRChatPopup::pressEmpireButtonParams(const Value&, const Value& params) {
    // Checked before the switch starts, so a refusal leaves the present tab and its rows as they
    // are. The flag comes from the default data.
    if (!allowEmpire_) {
        showGenericMessage(text("chat_popup_no_empire_found_caps", "NO EMPIRE FOUND"),
                           text("chat_popup_no_empire_found_msg_caps",
                                "You are not a part of an empire. Join an empire to access Empire Chat."));
        return;
    }
    switchToSelectorParams("empireCheckpoint:withParams:", params);
}

void XRChatPopup::pressMessageButtonParams(const Value&, const Value&) { switchToSelectorParams("messageCheckpoint", Value()); }

void XRChatPopup::pressChatroomButtonParams(const Value&, const Value&) {
    if (!allowChatrooms_) {
        showGenericMessage(text("comm_coming_soon_caps", "COMING SOON"),
                           text("chat_popup_chatrooms_coming_soon", "Chatrooms Coming Soon!"));
        return;
    }
    switchToSelectorParams("chatroomCheckpoint:", Value());
}

void XRChatPopup::pressWarButtonParams(const Value&, const Value&) {
    // Coming back to this tab needs the channel again, so the one given when the popup was made is
    // sent along.
    switchToSelectorParams("warCheckpoint:", Value::dictionary({{"channel", warChannel_}}));
}
void XRChatPopup::pressWarEmpireButtonParams(const Value&, const Value& params) {
    switchToSelectorParams("warEmpireCheckpoint:withParams:", params);
}
// Works the other way round from the other tabs: the data is requested first and the switch starts
// when the reply arrives. The present tab stays usable while waiting.
void XRChatPopup::pressWarLogButtonParams(const Value&, const Value&) { callDelegate("chatPopupGetWarLogData:"); }

void XRChatPopup::pressRoomParams(const Value&, const Value& room) {
    // A row without a room name gives no channel to open, so the tap is ignored.
    if (room["room_name"].isNil()) return;
    switchToSelectorParams("chatroomContentsCheckpoint:", Value::dictionary({{"channel", room["room_name"]},
                                                                             {"channel_type", room["room_channel_type"]}}));
}

// Goes to the factory as a user action instead of to the delegate, and starts no switch. Its reply
// redraws the room list while the timeline stands still, which is the second case in
// playOnToTheRows.
void XRChatPopup::pressLeaveRoomParams(const Value&, const Value& room) {
    heroes::playSound(shared_from_this(), "cancel_and_back_button_press");
    if (auto f = factory())
        f->submitUserActionWithParams(Value("leave_chat_room"), Value::dictionary({{"channel", room["room_name"]},
                                                                                  {"channel_type", room["room_channel_type"]}}));
}

void XRChatPopup::pressContactParams(const Value&, const Value& contact) {
    switchToSelectorParams("privateChatCheckpoint:", contact);
}

void XRChatPopup::pressSortParams(const Value&, const Value& entry) { callDelegate("chatPopupSortContacts:withParams:", entry); }

// The second argument is the handler that receives the typed text once the keyboard is done.
void XRChatPopup::pressRoomSearchParams(const Value&, const Value&) { openKeyboard("", "roomSearchDone:"); }

// Takes the same route as a tap on a listed room, except that the channel type is fixed here and
// does not come from the room's entry.
void XRChatPopup::roomSearchDone(const Value& typed) {
    switchToSelectorParams("chatroomContentsCheckpoint:",
                           Value::dictionary({{"channel", typed}, {"channel_type", "chatrooms"}}));
}

// Stopping the root makes the timeline wait for the data; playOnToTheRows starts it again. If it
// ran on, it could pass the label for the rows before the new header exists. The other checkpoint
// methods stop it for the same reason.
void XRChatPopup::worldCheckpoint() {
    if (auto root = mV()) root->stop();
    callDelegate("chatPopupGetMainData:");
}
void XRChatPopup::empireCheckpointWithParams(const Value&) {
    if (auto root = mV()) root->stop();
    callDelegate("chatPopupGetEmpireData:");
}
void XRChatPopup::messageCheckpoint() {
    if (auto root = mV()) root->stop();
    callDelegate("chatPopupGetMessageData:withParams:", Value::dictionary({{"sort_type", "level"}}));
}
void XRChatPopup::privateChatCheckpoint(const Value& conversation) {
    if (auto root = mV()) root->stop();
    callDelegate("chatPopupGetPrivateData:withParams:", conversation);
}
void XRChatPopup::chatroomCheckpoint(const Value&) {
    if (auto root = mV()) root->stop();
    // The channel is left already here because the room list's reply handler does not reset the
    // tab state, unlike the handlers of the chat tabs.
    setActiveChannel("");
    callDelegate("chatPopupGetRoomListData:withParams:");
}
void XRChatPopup::chatroomContentsCheckpoint(const Value& params) {
    if (auto root = mV()) root->stop();
    callDelegate("chatPopupGetRoomData:withParams:", params);
}
void XRChatPopup::warCheckpoint(const Value& params) {
    if (auto root = mV()) root->stop();
    callDelegate("chatPopupGetWarData:withParams:", params);
}
void XRChatPopup::warEmpireCheckpointWithParams(const Value&) {
    if (auto root = mV()) root->stop();
    callDelegate("chatPopupGetWarEmpireData:");
}

// ---- installing a tab --------------------------------------------------------------------------

std::shared_ptr<XRChatPopupHeader> XRChatPopup::makeHeader(const std::string& linkage, const Value& entry) {
    // Gives null when the linkage has no asset or the asset is not a chat header. Callers pass the
    // null on to setHeader, which then leaves the header area empty. The popup serves as the
    // header's delegate and also as its asset loader.
    auto header = std::dynamic_pointer_cast<XRChatPopupHeader>(getAssetForLinkName(linkage));
    if (!header) return nullptr;
    header->setMovieClipDelegate(shared_from_this());
    header->populateWithDictionaryAndLoader(entry, shared_from_this());
    return header;
}

// Swaps the shown header. The unsent text goes, and the old header is removed even when the new
// one is null. The child name "current_header" matters: onExit and the live line handler look it
// up.
void XRChatPopup::setHeader(const std::shared_ptr<XRChatPopupHeader>& header) {
    resetLastInput();
    auto area = headerArea();
    if (area) area->removeChildByName("current_header");
    currentHeader_ = header;
    if (!header) return;
    header->setMovieClipDelegate(shared_from_this());
    auto rows = header->rowArea();
    if (rows) rows->setScrollRubberBanding(true);
    // A new header starts without the badge's count. The last known one is applied at once,
    // because not every tab's reply carries "unread_messages".
    header->setPMNotifications(pmNotificationCount_);
    if (area) area->addChildWithName(header, "current_header");
    showRowsAtSwitchLabel();
}

// Hides the new rows until the timeline reaches the label for them. The label travels as the
// callback's parameter, so switchLabelReached knows which frame to unregister from.
void XRChatPopup::showRowsAtSwitchLabel() {
    if (!currentHeader_) return;
    if (auto rows = currentHeader_->rowArea()) rows->setVisible(false);
    if (auto icon = currentHeader_->getChildByName("icon_holder")) icon->setVisible(false);
    auto root = mV();
    if (!root) return;
    const std::string label = currentSwitchLabel();
    root->removeCallbackFromFrameWithTargetAndSelector(Value(label), this, "switchLabelReached:params:");
    root->addCallbackToFrameWithTargetSelectorAndParams(Value(label), weak_from_this(), "switchLabelReached:params:",
                                                        Value(label));
}

// Lets the timeline go on after a reply. With the label at frame 90, a root stopped at 70 plays on
// and the frame callback shows the rows; a root at 95 will not meet the label again, so the
// callback is called directly.
void XRChatPopup::playOnToTheRows() {
    auto root = mV();
    if (!root) return;
    const std::string label = currentSwitchLabel();
    if (root->currentFrame() < root->getFrameIndexFromLabel(label)) {
        root->play();
        return;
    }
    // A reply to an action on the tab shown (leaving a room): the timeline
    // stands past the label and would play on into the closing.
    switchLabelReached(Value(), Value(label));
}

// Second half of showing a tab: fades in the rows and the icon hidden by showRowsAtSwitchLabel,
// then opens the input bar if showTab asked for one.
void XRChatPopup::switchLabelReached(const Value&, const Value& label) {
    if (auto root = mV()) root->removeCallbackFromFrameWithTargetAndSelector(label, this, "switchLabelReached:params:");
    if (currentHeader_) {
        if (auto rows = currentHeader_->rowArea()) {
            rows->setVisible(true);
            // The opacity is read before it is set to 0 and becomes the fade's target: 200 fades
            // back to 200. If it was already 0 the target is 255, since rows fading from 0 to 0
            // would stay invisible.
            const uint8_t full = rows->opacity();
            rows->setOpacity(0);
            rows->runAction(sg::FadeTo::create(XRChatPopupHeader::kGlideSeconds, full ? full : 255));
        }
        if (auto icon = currentHeader_->getChildByName("icon_holder")) {
            const uint8_t had = icon->opacity();
            icon->setVisible(true);
            icon->setOpacity(0);
            icon->runAction(sg::FadeTo::create(XRChatPopupHeader::kGlideSeconds, had));
        }
    }
    if (wantsInputBar_)
        if (auto bottom = bottomBar()) bottom->gotoAndPlay(Value("open"));
}

// Each tab has two clips, the pressable one and its "_on" twin. For "empire_btn" the pressable
// clip is hidden and "empire_btn_on" is shown, and the other tabs get the reverse. That also keeps
// the current tab from being pressed again.
void XRChatPopup::markTab(const std::string& current) {
    if (!currentHeader_ || current.empty()) return;
    static const char* const kMain[] = {"world_btn", "empire_btn", "message_btn", "chatroom_btn"};
    static const char* const kWar[] = {"war_btn", "empire_btn", "war_log_btn"};
    auto mark = [&](const char* name) {
        const bool isCurrent = current == name;
        heroes::setShown(currentHeader_->getChildByName(name), !isCurrent);
        heroes::setShown(currentHeader_->getChildByName(std::string(name) + "_on"), isCurrent);
    };
    // "empire_btn" occurs in both sets, so the form picks the set and not the button's name.
    if (form_ == Form::War)
        for (const char* n : kWar) mark(n);
    else
        for (const char* n : kMain) mark(n);
}

// Connects the header's tab buttons. Each reply builds a new header, so this has to run again for
// each one. The war form is only connected here; the main form also gets its texts.
void XRChatPopup::bindTabButtons(const std::shared_ptr<XRChatPopupHeader>& header) {
    if (!header) return;
    auto self = shared_from_this();
    if (form_ == Form::War) {
        heroes::listen(header->getChildByName("war_btn"), self, "pressWarButton:params:");
        heroes::listen(header->getChildByName("empire_btn"), self, "pressWarEmpireButton:params:");
        heroes::listen(header->getChildByName("war_log_btn"), self, "pressWarLogButton:params:");
        return;
    }
    const std::pair<const char*, std::string> buttons[] = {
        {"world_btn", text("chat_popup_world_caps", "WORLD")},
        {"empire_btn", text("chat_popup_empire_caps", "EMPIRE")},
        {"message_btn", text("chat_popup_message_caps", "MESSAGE")},
        {"chatroom_btn", text("chat_popup_chatroom_caps", "CHATROOM")},
    };
    // Paired with the buttons above by index, so both lists must keep the same order and length.
    const char* handlers[] = {"pressWorldButton:params:", "pressEmpireButton:params:", "pressMessageButton:params:",
                              "pressChatroomButton:params:"};
    for (size_t i = 0; i < 4; ++i) {
        auto button = header->getChildByName(buttons[i].first);
        if (!button) continue;
        setLabel(clipOf(button) ? clipOf(button)->getChildByName("txt") : nullptr, buttons[i].second);
        setLabel(header->getChildByNameSequence(std::string(buttons[i].first) + "_on|txt"), buttons[i].second);
        heroes::listen(button, self, handlers[i]);
    }
}

// Leaves the live channel and forgets where lines were sent. It must run before showTab, which
// sets the channel and the action anew. A leftover player id would matter most: finishInput
// prefers it to a room, so room lines would go to that player.
void XRChatPopup::resetTabState() {
    setActiveChannel("");
    activeAction_.clear();
    activePlayerChat_.clear();
    activeChannelType_.clear();
}

void XRChatPopup::handleUnreadMessages(const Value& entry) {
    // An entry without the count leaves the last known one standing instead of clearing the badge.
    if (entry["unread_messages"].isNil()) return;
    // A negative count is raised to 0 before the cast; as an unsigned number, -1 would otherwise
    // turn into a huge count.
    pmNotificationCount_ = static_cast<uint32_t>(std::max<int64_t>(0, heroes::number(entry["unread_messages"])));
    if (currentHeader_) currentHeader_->setPMNotifications(pmNotificationCount_);
}

// Shared path of the chat tabs: builds the header from the entry, installs it, sets up the tab
// buttons, then joins the channel and lets the timeline run. The tab's record decides which steps
// apply, and the action is what finishInput later sends with each line.
void XRChatPopup::showTab(const Value& entry, const Tab& tab, const std::string& action) {
    // Kept for live lines as well: they arrive without the colours, and checkPlayerData adds them.
    colorMapping_ = entry["color_mappings"];
    auto header = makeHeader(tab.linkage, entry);
    maxChars_ = static_cast<uint32_t>(std::max<int64_t>(0, heroes::number(entry["max_chars"])));
    setHeader(header);
    // Has to follow setHeader, so that the count reaches the new header and not the one just
    // replaced.
    if (tab.readsUnread) handleUnreadMessages(entry);
    if (tab.button) {
        bindTabButtons(header);
        markTab(tab.button);
    }
    // Cleared first, so a tab that reports an error does not inherit the open bar of the tab
    // before it.
    wantsInputBar_ = false;
    // With an error the rows are still shown, but no channel is joined, no action is set and the
    // input bar stays shut. Tabs that do not check errors go through regardless.
    if (!tab.checksError || !isTrue(entry["error"])) {
        if (tab.channel != Channel::None) setActiveChannel(channelOf(entry, tab.channel == Channel::Keyed));
        activeAction_ = action;
        wantsInputBar_ = tab.inputBar;
    }
    // Comes last because switchLabelReached may run at once from here, and it reads currentHeader_
    // and wantsInputBar_.
    playOnToTheRows();
}

void XRChatPopup::showGenericMessage(const std::string& title, const std::string& message) {
    callDelegate("chatPopupGenericMessage:withParams:", Value::dictionary({{"title", title}, {"message", message}}));
}

// ---- replies -----------------------------------------------------------------------------------

void XRChatPopup::identifierHandlePersistentData(const Value&, const Value& entry) { handleUnreadMessages(entry); }

// Unpacks the first reply, which can carry the default channel settings together with the data of
// a tab. The settings are read first, so the tab permissions and the gear's options are in place
// before any tab opens.
void XRChatPopup::identifierHandleDefaultData(const Value&, const Value& entry) {
    const Value data = entry["data"];
    const Value preview = data["preview_channels"];
    if (!preview.isNil()) {
        // Falls back to an empty array, since the loop below uses asArray() without a check.
        availableChannels_ = preview["available_channels"].isArray() ? preview["available_channels"] : Value::array();
        defaultPreview_ = textOf(preview["selected_channel"]);
        Value names = Value::array();
        // Stays in place when no available channel matches the selected one.
        std::string selection = text("chat_popup_default_chat_tab_setting", "World");
        for (const auto& c : *availableChannels_.asArray()) {
            names.append(c["name"]);
            if (textOf(c["channel"]) == defaultPreview_) selection = textOf(c["name"]);
        }
        options_ = Value::dictionary({{"title", text("chat_popup_default_chat_label", "Default Chat")},
                                      {"list", names},
                                      {"selection", selection}});
        // The options are bound to the button as they are now, so they have to be complete before
        // this line.
        if (auto gear = mV() ? mV()->getChildByNameSequence("top|gear_btn") : nullptr)
            heroes::listen(gear, shared_from_this(), "pressGear:params:", options_);
        // The two defaults differ: a missing "allow_empire" permits the tab, while a missing
        // "allow_chatrooms" bars it. Without any preview block chatrooms keep the permission given
        // at the start.
        allowEmpire_ = preview["allow_empire"].isNil() ? true : preview["allow_empire"].boolValue();
        allowChatrooms_ = preview["allow_chatrooms"].isNil() ? false : preview["allow_chatrooms"].boolValue();
    }
    // Each member of the data is handed on under its own key, as if it had arrived as a separate
    // reply; that is how the first tab gets shown.
    if (auto d = data.asDictionary())
        d->forEach([this](const Value& id, const Value& value) {
            dataReceivedWithIdentifier(value, textOf(id));
            return true;
        });
}

// The tab records in this group hold, in order, the header's linkage, the tab button, the channel
// rule, whether an error holds the tab back, whether the unread count is read, and whether the
// input bar opens.
void XRChatPopup::identifierMainDataReceived(const Value&, const Value& entry) {
    getNicks(entry["chats"]);
    setChatBlockData(entry["chat_block_data"]);
    resetTabState();
    // The world tab joins its channel whatever the entry reports.
    showTab(entry, {"header_chat_main", "world_btn", Channel::Plain, false, true, true}, "submit_world_chat");
}

// Uses the same header as the world tab, but an entry with an error gives a view without joining
// or typing.
void XRChatPopup::identifierEmpireDataReceived(const Value&, const Value& entry) {
    getNicks(entry["chats"]);
    setChatBlockData(entry["chat_block_data"]);
    resetTabState();
    showTab(entry, {"header_chat_main", "empire_btn", Channel::Plain, true, false, true}, "submit_empire_chat");
}

// A list of conversations and not a chat: no channel is joined, no action is set and the input bar
// stays shut. The unread count is read here.
void XRChatPopup::identifierMessageDataReceived(const Value&, const Value& entry) {
    setChatBlockData(entry["chat_block_data"]);
    resetTabState();
    showTab(entry, {"header_chat_message", "message_btn", Channel::None, false, true, false}, "");
    activeAction_.clear();
}

void XRChatPopup::identifierPrivateChatReceived(const Value&, const Value& entry) {
    setChatBlockData(entry["chat_block_data"]);
    setActiveChannel("");
    activeAction_.clear();
    activeChannelType_.clear();
    // Kept for as long as this conversation is shown, because live lines lack the two players and
    // checkPlayerData adds them from here.
    data_ = entry;
    // The other side of the conversation. finishInput sends it as "target_id", which takes
    // precedence over any room.
    activePlayerChat_ = textOf(entry["player2"]["player_id"]);
    showTab(entry, {"header_chat_private", "message_btn", Channel::Plain, false, true, true}, "submit_pm_chat");
    // Done after showTab, as the header does not exist before. Back is simply the MESSAGE tab's
    // handler, so it requests the list of conversations afresh.
    if (currentHeader_) {
        heroes::listen(currentHeader_->getChildByName("back_btn"), shared_from_this(), "pressMessageButton:params:");
        setLabel(currentHeader_->getChildByNameSequence("back_btn|txt"), text("comm_back_caps", "BACK"));
    }
}

void XRChatPopup::identifierChatroomContentsDataReceived(const Value&, const Value& entry) {
    setChatBlockData(entry["chat_block_data"]);
    resetTabState();
    // A room can have two names: typed lines go out under "channel", while the live channel
    // prefers "pubnub_key".
    activeChatroomChat_ = textOf(entry["channel"]);
    activeChannelType_ = textOf(entry["room_channel_type"]);
    showTab(entry, {"header_chat_chatroom", "chatroom_btn", Channel::Keyed, true, true, true}, "submit_chatroom_chat");
    if (currentHeader_) heroes::listen(currentHeader_->getChildByName("back_btn"), shared_from_this(), "pressChatroomButton:params:");
}

void XRChatPopup::identifierBossDataReceived(const Value&, const Value& entry) {
    setChatBlockData(entry["chat_block_data"]);
    resetTabState();
    activeChatroomChat_ = textOf(entry["channel"]);
    bossRoomName_ = textOf(entry["room_name"]);
    // The entry may name its own submit action, so boss chats with different send actions can
    // share this handler.
    const std::string action = entry["chat_action"].isNil() ? "submit_boss_chat" : textOf(entry["chat_action"]);
    // No tab button is named, so showTab neither connects nor marks any tabs on this header.
    showTab(entry, {"header_chat_boss", nullptr, Channel::Keyed, true, false, true}, action);
}

void XRChatPopup::identifierWarDataReceived(const Value&, const Value& entry) {
    setChatBlockData(entry["chat_block_data"]);
    resetTabState();
    activeChatroomChat_ = textOf(entry["channel"]);
    warEmpireName_ = textOf(entry["player_empire_name"]);
    warOpponentName_ = textOf(entry["opponent_empire_name"]);
    // The header gets the two empire names under the same keys that checkPlayerData puts on live
    // lines, so both kinds of row can be filled alike. Working on a copy leaves the top level of
    // the received entry as it was.
    Value shown = entry.copy();
    if (!entry["player_empire_name"].isNil()) shown.setObjectForKey(Value("empire_name"), entry["player_empire_name"]);
    if (!entry["opponent_empire_name"].isNil()) shown.setObjectForKey(Value("opponent_name"), entry["opponent_empire_name"]);
    showTab(shown, {"header_chat_war_vs", "war_btn", Channel::Keyed, true, true, true}, "submit_war_chat");
}

void XRChatPopup::identifierWarEmpireDataReceived(const Value&, const Value& entry) {
    getNicks(entry["chats"]);
    setChatBlockData(entry["chat_block_data"]);
    resetTabState();
    showTab(entry, {"header_chat_war_empire", "empire_btn", Channel::Plain, true, false, true}, "submit_war_empire_chat");
}

// The data is already here, so the entry itself rides along as the switch's params and
// warLogCheckpoint shows it without a further request.
void XRChatPopup::identifierWarLogDataReceived(const Value&, const Value& entry) {
    getNicks(entry["chats"]);
    setChatBlockData(entry["chat_block_data"]);
    switchToSelectorParams("warLogCheckpoint:", entry);
}

void XRChatPopup::warLogCheckpoint(const Value& entry) {
    if (auto root = mV()) root->stop();
    resetTabState();
    // The log is followed live like a chat, but has no input bar and no submit action.
    showTab(entry, {"header_chat_war_log", "war_log_btn", Channel::Plain, true, false, false}, "");
    activeAction_.clear();
}

void XRChatPopup::identifierChatroomListDataReceived(const Value&, const Value& entry) { setRoomList(entry); }

// Builds the room list without showTab, since the rows are laid out here and not by the header. It
// serves both the first request and the reply to leaving a room, so it must work with the tab
// already on screen.
void XRChatPopup::setRoomList(const Value& entry) {
    colorMapping_ = entry["color_mappings"];
    auto header = makeHeader("header_chat_roomlist", entry);
    maxChars_ = static_cast<uint32_t>(std::max<int64_t>(0, heroes::number(entry["max_chars"])));
    setHeader(header);
    handleUnreadMessages(entry);
    bindTabButtons(header);
    markTab("chatroom_btn");
    wantsInputBar_ = false;
    if (!header) return;
    auto self = shared_from_this();
    auto search = header->getChildByName("input_txt");
    // When room creation is disabled the field only shows a notice and gets no listener, so the
    // keyboard cannot be opened from it.
    if (isTrue(entry["disabled"])) {
        setLabel(search, text("chat_popup_create_new_chat_disabled_input_field_text", "Room creation disabled"));
    } else {
        roomDefault_ = text("chat_popup_create_new_chat_input_field_text", "Find or Create new chat...");
        setLabel(search, roomDefault_);
        heroes::listen(search, self, "pressRoomSearch:params:");
    }
    setLabel(header->getChildByName("description_txt"),
             text("chat_popup_room_creation_desc_text",
                  "Type a name to find a room or make a new one. A name that is hard to guess keeps the room private."));
    setLabel(header->getChildByName("recommended_txt"), text("chat_popup_room_recommended_text", "Recommended:"));
    auto area = header->rowArea();
    if (!area) return;
    const Value rooms = chat::listOf(entry["rooms"]);
    // An empty list shows one plain row without its leave button and without a tap handler.
    if (rooms.count() == 0) {
        if (auto row = clipOf(getAssetForLinkName("plank_chatroom"))) {
            setLabel(row->getChildByName("plank"), text("chat_popup_no_chatrooms", "No chatrooms"));
            heroes::setShown(row->getChildByName("close_btn"), false);
            area->addChildWithName(row, "empty");
        }
    } else {
        // Rows are stacked downwards, so y falls. At ratio 1 with rows 40 high they sit at 1, -39
        // and -79; at ratio 1.2 the second one sits at -47.
        float y = 1;
        for (size_t i = 0; i < rooms.count(); ++i) {
            auto row = clipOf(getAssetForLinkName("plank_chatroom"));
            if (!row) break;
            const Value room = rooms[i];
            row->setScaleY(XRChatPopupHeader::ratio());
            row->setPosition({0, y});
            auto plank = std::dynamic_pointer_cast<XRChatRoomPlank>(row->getChildByName("plank"));
            if (plank) plank->populateWithDictionaryAndLoader(room, self);
            heroes::listen(plank, self, "pressRoom:params:", room);
            heroes::listen(row->getChildByName("close_btn"), self, "pressLeaveRoom:params:", room);
            area->addChildWithName(row, stringWithFormat("plank_%d", static_cast<int>(i)));
            // The height is read after the row is filled and multiplied by the ratio, because the
            // row is drawn stretched by it. A row without a plank is measured as a whole.
            y -= (plank ? plank->getHeight() : chat::heightOf(row)) * XRChatPopupHeader::ratio();
        }
    }
    // The rows were added after the header was populated, so the scroll range has to be worked out
    // again.
    KTScrollPane::updateScrollPaneContentSize(*area);
    playOnToTheRows();
}

void XRChatPopup::identifierContactListReceived(const Value&, const Value& entry) {
    setContactList(entry);
    // The switch stopped at its checkpoint: the rows fade in further on.
    playOnToTheRows();
}

// Lays out the contacts like the room list, but hands the rows to an animation that adds them to
// the row area instead of adding them itself.
void XRChatPopup::setContactList(const Value& entry) {
    auto header = makeHeader("header_chat_contact_list", entry);
    maxChars_ = static_cast<uint32_t>(std::max<int64_t>(0, heroes::number(entry["max_chars"])));
    setHeader(header);
    handleUnreadMessages(entry);
    if (!header) return;
    auto self = shared_from_this();
    heroes::listen(header->getChildByName("back_btn"), self, "pressMessageButton:params:");
    setLabel(header->getChildByName("sort"), text("chat_popup_sort_label_caps", "SORT"));
    heroes::listen(header->getChildByName("sort"), self, "pressSort:params:", entry);
    setLabel(header->getChildByName("title_txt"), text("chat_popup_contact_list_title_caps", "CONTACT LIST"));
    auto area = header->rowArea();
    if (!area) return;
    Planks planks;
    float y = 0;
    const Value contacts = chat::listOf(entry["contacts"]);
    for (size_t i = 0; i < contacts.count(); ++i) {
        auto row = clipOf(getAssetForLinkName("plank_sort"));
        if (!row) break;
        row->setScaleY(XRChatPopupHeader::ratio());
        row->setPosition({0, y});
        auto plank = std::dynamic_pointer_cast<XRChatSortPlank>(row->getChildByName("plank"));
        if (plank) plank->populateWithDictionaryAndLoader(contacts[i], self);
        // The tap goes to the plank or, if the row has none, to the row itself. The casts give
        // both branches of the conditional the same type.
        heroes::listen(plank ? sg::NodePtr(plank) : sg::NodePtr(row), self, "pressContact:params:", contacts[i]);
        // Added to the row area one by one as they fade in.
        row->setInstanceName(stringWithFormat("plank_%d", static_cast<int>(i)));
        planks.push_back(row);
        y -= (plank ? plank->getPlankHeight() : chat::heightOf(row)) * XRChatPopupHeader::ratio();
    }
    // The label is asked for while the root still stands at its checkpoint, before the caller
    // plays on, so it is the same one that showRowsAtSwitchLabel waits for.
    if (auto root = mV()) animatePlanksWithHolderAtStartLabelOnTimeline(planks, area, currentSwitchLabel(), root.get());
}

void XRChatPopup::identifierCloseInResponse(const Value&, const Value&) { close(); }

void XRChatPopup::identifierHandleSuccess(const Value&, const Value& entry) {
    // After a failed send the text stays, and the next tap on the input field opens the keyboard
    // with it for another try.
    if (isTrue(entry["success"])) resetLastInput();
}

// ---- typing and sending ------------------------------------------------------------------------

void XRChatPopup::openKeyboard(const std::string& shown, const char* context) {
    // The context is a handler text; textEntryViewDoneContext performs it with what was typed.
    // That lets one keyboard serve both the chat line and the room search.
    if (textEntryView_)
        textEntryView_->startWithTextAndKeyboardTypeAndReturnKeyTypeAndContext(shown, 0, 7, Value(context));
}

void XRChatPopup::pressInputParams(const Value&, const Value&) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    // Starts from the full unsent text, not from the shortened one that the field shows.
    openKeyboard(lastInput_, "finishInput:");
}

void XRChatPopup::textEntryViewDoneContext(KTTextEntryView& view, const Value& context) {
    const std::string typed = view.text();
    // Nothing is sent for an empty text, and a context that is not text names no handler to run.
    if (typed.empty() || !context.isText()) return;
    perform(context.asText(), {Value(typed)});
}

// Cancelling drops the unsent text too, and the field goes back to its prompt.
void XRChatPopup::textEntryViewCancelContext(KTTextEntryView&, const Value&) { resetLastInput(); }

// Gathers the typed line and the state left by the current tab into one request. In a private chat
// with player 42 it holds the text, the action "submit_pm_chat" and the target "42".
void XRChatPopup::finishInput(const Value& typed) {
    const std::string line = textOf(typed);
    if (line.empty()) return;
    Value params = Value::dictionary({{"text", line}});
    if (!activeAction_.empty()) params.setObjectForKey(Value("action"), Value(activeAction_));
    if (!bossRoomName_.empty()) params.setObjectForKey(Value("boss_room_name"), Value(bossRoomName_));
    // A player takes precedence over a room, so a line never carries both targets. The channel
    // type is sent only together with a room.
    if (!activePlayerChat_.empty()) {
        params.setObjectForKey(Value("target_id"), Value(activePlayerChat_));
    } else if (!activeChatroomChat_.empty()) {
        params.setObjectForKey(Value("channel"), Value(activeChatroomChat_));
        if (!activeChannelType_.empty()) params.setObjectForKey(Value("channel_type"), Value(activeChannelType_));
    }
    callDelegate("chatPopupSendMessage:withParams:", params);
    saveLastInput(line);
}

// Remembers the full text and shows a version cut to the label's width. Without a font or
// properties to measure with, the text is shown uncut.
void XRChatPopup::saveLastInput(const std::string& typed) {
    lastInput_ = typed;
    auto input = mV() ? mV()->getChildByNameSequence("bottom|input_wrapper") : nullptr;
    auto label = chat::textLabelOf(input);
    std::string shown = typed;
    if (label && label->font() && label->properties())
        shown = KTStrings::truncateStringForWidthWithFont(Value(typed), label->dimensions().width,
                                                          ktTextStyle(*label->font(), *label->properties()))
                    .stringValue();
    setLabel(input, shown);
}

// Runs after a successful send, on cancel and whenever a header is installed, so unsent text does
// not follow the user to another tab.
void XRChatPopup::resetLastInput() {
    lastInput_.clear();
    if (auto root = mV()) setLabel(root->getChildByNameSequence("bottom|input_wrapper"), chatDefault_);
}

void XRChatPopup::hideKeyboard() {
    if (textEntryView_ && textEntryView_->showingKeyboard()) textEntryView_->closeFromUserAction();
}

// Collects the words of the senders' names in lower case for shouldChange. "Iron Wolf" gives
// "iron" and "wolf"; double or trailing spaces give empty words, which are skipped.
void XRChatPopup::getNicks(const Value& chats) {
    if (!chats.isArray()) return;
    for (const auto& line : *chats.asArray()) {
        const std::string name = textOf(line["name_txt"]);
        size_t start = 0;
        while (start <= name.size()) {
            const size_t space = name.find(' ', start);
            const std::string word = name.substr(start, space == std::string::npos ? std::string::npos : space - start);
            if (!word.empty()) seenNicks_.insert(XRViewData::lowerCase(word));
            if (space == std::string::npos) break;
            start = space + 1;
        }
    }
}

void XRChatPopup::setChatBlockData(const Value& blockData) {
    // Without lists in the entry an empty dictionary takes over, so the lists of the tab before do
    // not stay in force. A missing swap text turns off the replacement of live lines.
    chatBlockLists_ = blockData["chat_block_lists"].isNil() ? Value::dictionary() : blockData["chat_block_lists"].copy();
    chatBlockedSwapString_ = blockData["blocked_swap_msg"];
}

bool XRChatPopup::shouldChange(const std::string& current, size_t from, size_t length, const std::string& replacement) const {
    // Typing over a single character and deleting are let through; only replacing two or more
    // characters is checked.
    if (length <= 1 || replacement.empty()) return true;
    // Keeps a known name from being replaced as a whole, as a keyboard correction would do. In "hi
    // Wolf", replacing 4 characters from 3 with "golf" is refused if "wolf" was collected;
    // replacing "hi Wolf" itself is allowed, as that is not one of the words.
    const std::string replaced = Value(current).substring16(from, length).stringValue();
    return seenNicks_.count(XRViewData::lowerCase(replaced)) == 0;
}

std::optional<bool> XRChatPopup::textEntryViewShouldChangeTextInRangeReplacementText(KTTextEntryView& view,
                                                                                    views::TextRange range,
                                                                                    const std::string& replacement) {
    return shouldChange(view.text(), range.location, range.length, replacement);
}

// ---- live lines --------------------------------------------------------------------------------

Value XRChatPopup::checkPlayerData(const Value& entry) const {
    // Fills a live line up to what the rows of a full reply have. The caller passes its own deep
    // copy, so setting and removing keys here leaves the received entry alone.
    Value out = entry;
    // Present only while a private conversation is shown; a tab switch clears data_.
    if (!data_["player1"].isNil()) out.setObjectForKey(Value("player1"), data_["player1"]);
    if (!data_["player2"].isNil()) out.setObjectForKey(Value("player2"), data_["player2"]);
    if (activeAction_ == "submit_war_chat") {
        if (!warEmpireName_.empty()) out.setObjectForKey(Value("empire_name"), Value(warEmpireName_));
        if (!warOpponentName_.empty()) out.setObjectForKey(Value("opponent_name"), Value(warOpponentName_));
    }
    if (!colorMapping_.isNil()) out.setObjectForKey(Value("color_mappings"), colorMapping_);
    // In the two empire chats the line's "empire_txt" is taken out before the row is made.
    if (activeAction_ == "submit_empire_chat" || activeAction_ == "submit_war_empire_chat")
        if (auto d = out["data"].asDictionary()) d->removeObjectForKey(Value("empire_txt"));
    return out;
}

void XRChatPopup::identifierChatConnectionDataReceived(const Value&, const Value& entry) {
    // Lines that still arrive from a channel left earlier are dropped by name. The check for an
    // empty name keeps an entry without a name from matching when no channel is joined.
    if (activeChannel_.empty() || textOf(entry["name"]) != activeChannel_) return;
    if (!entry["data"].isDictionary()) {
        XR_LOG_ERROR("chat popup: a live line on %@ that is not a line; dropped", Value(activeChannel_));
        return;
    }
    // A deep copy is needed because the nested line data is changed below, and a shallow one would
    // share it with the received entry.
    Value copy = entry.deepCopy();
    const Value player = copy["data"]["player_id"];
    // A blocked sender's line is not dropped: its text is replaced by the swap message. The
    // replacement needs the message, the lists and the sender's id; if one is missing the line
    // stays as sent.
    if (!chatBlockedSwapString_.isNil() && !chatBlockLists_.isNil() && !player.isNil()) {
        auto contains = [&](const char* list) {
            const Value ids = chatBlockLists_[list];
            return ids.isArray() && ids.asArray()->contains(player);
        };
        // Blocking counts in both directions, whoever of the two did it.
        if (contains("block_list") || contains("blocked_by_list"))
            copy["data"].setObjectForKey(Value("info_txt"), chatBlockedSwapString_);
    }
    copy = checkPlayerData(copy);
    auto area = headerArea();
    // Appended only when a header is both held and placed in the header area, so a line arriving
    // between two headers is let go.
    if (area && area->getChildByName("current_header") && currentHeader_)
        currentHeader_->appendWithDictionaryAndLoader(copy, shared_from_this());
}

// ---- options, profile, forum, expanding --------------------------------------------------------

void XRChatPopup::pressGearParams(const Value&, const Value& options) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    hideKeyboard();
    callDelegate("chatPopupOptions:withParams:", options);
}

void XRChatPopup::identifierSelectionListData(const Value&, const Value& entry) {
    // Other selection lists report through the same identifier, so only the one for the default
    // chat is taken.
    if (textOf(entry["identifier"]) != "default_chat") return;
    const std::string chosen = textOf(entry["selection"]);
    Value channel;
    // The list shows names, so the chosen name is turned back into its channel. If two channels
    // share a name the later one wins; a name not found leaves the channel unset and nothing is
    // sent.
    for (const auto& c : *availableChannels_.asArray())
        if (textOf(c["name"]) == chosen) channel = c["channel"];
    // Choosing the channel that is already the default sends no request.
    if (!channel.isNil() && textOf(channel) != defaultPreview_) callDelegate("chatPopupSetDefault:withName:", channel);
}

void XRChatPopup::chatUserClickWithParams(const Value&, const Value& line) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    hideKeyboard();
    callDelegate("chatPopupShowProfile:withParams:", line);
}

void XRChatPopup::chatPopupHeaderChatUserClick(const Value&, const Value& params) { chatUserClickWithParams(Value(), params); }
void XRChatPopup::chatPopupHeaderMessageClick(const Value&, const Value& params) {
    // The conversation's row opens the private chat by the same route as a contact in the contact
    // list.
    switchToSelectorParams("privateChatCheckpoint:", params);
}
void XRChatPopup::chatPopupHeaderMoreClick(const Value& header, const Value& row) { pressMoreButtonParams(header, row); }

void XRChatPopup::chatPopupHeaderForumClick(const Value&, const Value&) {
    hideKeyboard();
    // Only asks the question. The address goes along as "close_redirect" for whoever shows the
    // message, and comes from the data settings when XRDefines has none.
    callDelegate("chatPopupGenericMessage:withParams:",
                 Value::dictionary({{"title", text("chat_popup_forums_label", "Forums")},
                                    {"message", text("chat_popup_goto_forums_prompt_text",
                                                     "Leave the game and visit the forums?")},
                                    {"show_buttons", true},
                                    {"moreForums", false},
                                    {"close_redirect", XRDefines::forumUrl().value_or(XRDataSettings::forumUrl())}}));
    heroes::playSound(shared_from_this(), "click");
}

// Keeps at most one row expanded. A first pass collapses the open row and pulls the rows below it
// up; a second pass expands the tapped row and pushes the rows below it down.
void XRChatPopup::pressMoreButtonParams(const Value& header, const Value& tapped) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    auto row = std::dynamic_pointer_cast<KTMovieClip>(tapped.asObject());
    auto owner = std::dynamic_pointer_cast<XRChatPopupHeader>(header.asObject());
    // A tap on the row that is already expanded is ignored, so it stays open until another one is
    // tapped.
    if (!row || row == expandedPlank_ || !owner || !owner->rowArea()) return;
    auto area = owner->rowArea();
    // Rows are found by name, counting up from "plank_0" and stopping at the first gap, so the
    // numbering has to stay unbroken.
    auto rowAt = [&](int i) { return clipOf(area->getChildByName(stringWithFormat("plank_%d", i))); };
    float shift = 0;
    for (int i = 0; auto r = rowAt(i); ++i) {
        // Each row moves before its own change of height is added, so only the rows after it
        // shift. Take rows at 0, -50, -130 and -180 with the second open by 30: tapping the third
        // first moves the last two to -100 and -150.
        r->setPosition({0, r->position().y + shift});
        if (r == expandedPlank_) {
            if (auto plank = std::dynamic_pointer_cast<XRChatPlayerPlank>(r->getChildByName("plank")))
                shift += plank->collapse();
            expandedPlank_.reset();
        }
    }
    // The second pass starts from zero again. In the same example the third row stays at -100 and,
    // if it also grows by 30, the fourth goes to -180.
    shift = 0;
    for (int i = 0; auto r = rowAt(i); ++i) {
        r->setPosition({0, r->position().y + shift});
        if (r == row) {
            if (auto plank = std::dynamic_pointer_cast<XRChatPlayerPlank>(r->getChildByName("plank")))
                shift -= plank->expand();
            expandedPlank_ = r;
        }
    }
}
