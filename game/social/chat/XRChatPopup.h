#pragma once
// The tabbed chat window. The main form has WORLD, EMPIRE, MESSAGE (private
// conversations) and CHATROOM; the war form WAR, EMPIRE and WAR LOG; the boss
// form one fight's chat. Each tab asks the shell (its chat delegate, called by
// handler text: "chatPopupGetMainData:", "chatPopupJoinChannel:withName:",
// ...) for its data, shows the reply's lines in a header, joins the tab's
// live channel and sends typed lines with the tab's game-server action.
//
//   menu_chat / menu_war_chat / menu_boss_chat (XRChatPopupInterface):
//     bg, header (the header area), top (close_btn, title_txt, gear_btn),
//     bottom (input_wrapper); timeline labels startHeader, startPlanks,
//     switch, checkpoint, switchStartPlanks, close.

#include <set>
#include <string>

#include "framework/ui/text/KTTextEntryView.h"
#include "game/shell/XRBases.h"
#include "game/social/chat/XRChatHeaders.h"

class XRChatPopup : public XRPopupBase, public KTTextEntryViewDelegate {
    XR_OBJECT(XRChatPopup, XRPopupBase)
public:
    std::string libraryName() const override { return "social/menu_chat.xml"; }
    bool initWithDictionary(const Value& d) override;
    void setPopupDelegate(std::weak_ptr<Object> delegate) override { chatPopupDelegate_ = std::move(delegate); }
    const Value& dataMap() const override;
    void configureWithDictionary(const Value& d) override;
    void losingFocus() override;
    void onExit() override;

    // ---- start and close ----
    void startChatWithParams(const Value& clip, const Value& params);
    void closeClick(const Value& clip, const Value& params);
    void close();

    // ---- tabs ----
    void pressWorldButtonParams(const Value& clip, const Value& params);
    void pressEmpireButtonParams(const Value& clip, const Value& params);
    void pressMessageButtonParams(const Value& clip, const Value& params);
    void pressChatroomButtonParams(const Value& clip, const Value& params);
    void pressWarButtonParams(const Value& clip, const Value& params);
    void pressWarEmpireButtonParams(const Value& clip, const Value& params);
    void pressWarLogButtonParams(const Value& clip, const Value& params);
    void pressRoomParams(const Value& clip, const Value& room);
    void pressLeaveRoomParams(const Value& clip, const Value& room);
    void pressContactParams(const Value& clip, const Value& contact);
    void pressSortParams(const Value& clip, const Value& params);
    void pressRoomSearchParams(const Value& clip, const Value& params);
    void switchToSelectorParams(const std::string& operation, const Value& params);
    void switchedParams(const Value& clip, const Value& params);
    std::string currentSwitchLabel() const;

    void worldCheckpoint();
    void empireCheckpointWithParams(const Value& params);
    void messageCheckpoint();
    void privateChatCheckpoint(const Value& conversation);
    void chatroomCheckpoint(const Value& params);
    void chatroomContentsCheckpoint(const Value& params);
    void warCheckpoint(const Value& params);
    void warEmpireCheckpointWithParams(const Value& params);
    void warLogCheckpoint(const Value& entry);

    // ---- replies ----
    void identifierHandlePersistentData(const Value& identifier, const Value& entry);
    void identifierHandleDefaultData(const Value& identifier, const Value& entry);
    void identifierMainDataReceived(const Value& identifier, const Value& entry);
    void identifierEmpireDataReceived(const Value& identifier, const Value& entry);
    void identifierMessageDataReceived(const Value& identifier, const Value& entry);
    void identifierChatroomContentsDataReceived(const Value& identifier, const Value& entry);
    void identifierContactListReceived(const Value& identifier, const Value& entry);
    void identifierPrivateChatReceived(const Value& identifier, const Value& entry);
    void identifierBossDataReceived(const Value& identifier, const Value& entry);
    void identifierWarDataReceived(const Value& identifier, const Value& entry);
    void identifierWarEmpireDataReceived(const Value& identifier, const Value& entry);
    void identifierWarLogDataReceived(const Value& identifier, const Value& entry);
    void identifierChatroomListDataReceived(const Value& identifier, const Value& entry);
    void identifierCloseInResponse(const Value& identifier, const Value& entry);
    void identifierHandleSuccess(const Value& identifier, const Value& entry);
    void identifierChatConnectionDataReceived(const Value& identifier, const Value& entry);
    void identifierSelectionListData(const Value& identifier, const Value& entry);

    // ---- typing and sending ----
    void pressInputParams(const Value& clip, const Value& params);
    void finishInput(const Value& text);
    void roomSearchDone(const Value& text);
    void saveLastInput(const std::string& text);
    void resetLastInput();
    void hideKeyboard();
    void getNicks(const Value& chats);
    void setChatBlockData(const Value& blockData);
    Value checkPlayerData(const Value& entry) const;

    void textEntryViewDoneContext(KTTextEntryView& view, const Value& context) override;
    void textEntryViewCancelContext(KTTextEntryView& view, const Value& context) override;
    std::optional<bool> textEntryViewExpands(KTTextEntryView&) override { return true; }
    std::optional<uint32_t> textEntryViewMaxChars(KTTextEntryView&) override { return maxChars_; }
    std::optional<int> textEntryViewAutoCorrect(KTTextEntryView&) override { return 2; }
    std::optional<bool> textEntryViewShouldChangeTextInRangeReplacementText(KTTextEntryView& view, views::TextRange range,
                                                                           const std::string& text) override;
    // The nickname guard on the text as it stands.
    bool shouldChange(const std::string& current, size_t from, size_t length, const std::string& replacement) const;

    // ---- options, profile, forum, expanding ----
    void pressGearParams(const Value& clip, const Value& options);
    void chatUserClickWithParams(const Value& clip, const Value& line);
    void chatPopupHeaderChatUserClick(const Value& header, const Value& params);
    void chatPopupHeaderMessageClick(const Value& header, const Value& params);
    void chatPopupHeaderForumClick(const Value& header, const Value& params);
    void chatPopupHeaderMoreClick(const Value& header, const Value& params);
    void pressMoreButtonParams(const Value& header, const Value& row);

    // ---- state ----
    const std::shared_ptr<XRChatPopupHeader>& currentHeader() const { return currentHeader_; }
    const std::string& activeChannel() const { return activeChannel_; }
    void setActiveChannel(const std::string& channel);
    const std::string& activeAction() const { return activeAction_; }
    const std::string& activePlayerChat() const { return activePlayerChat_; }
    const std::string& activeChatroomChat() const { return activeChatroomChat_; }
    const std::string& activeChannelType() const { return activeChannelType_; }
    const std::string& lastInput() const { return lastInput_; }
    const std::string& chatDefault() const { return chatDefault_; }
    const std::string& defaultPreview() const { return defaultPreview_; }
    const Value& options() const { return options_; }
    bool allowEmpire() const { return allowEmpire_; }
    bool allowChatrooms() const { return allowChatrooms_; }
    uint32_t maxChars() const { return maxChars_; }
    uint32_t pmNotificationCount() const { return pmNotificationCount_; }
    const std::set<std::string>& seenNicks() const { return seenNicks_; }
    const std::shared_ptr<KTMovieClip>& expandedPlank() const { return expandedPlank_; }
    const std::shared_ptr<KTTextEntryView>& textEntryView() const { return textEntryView_; }
    std::shared_ptr<KTMovieClip> headerArea() const;
    std::shared_ptr<KTMovieClip> bottomBar() const;

private:
    enum class Form { Main, War, Boss };
    enum class Channel { None, Plain, Keyed };
    struct Tab {
        const char* linkage;
        const char* button;      // marked on the tab buttons; none for the boss form
        Channel channel;
        bool checksError;
        bool readsUnread;
        bool inputBar;
    };
    void callDelegate(const char* handler, const Value& argument = Value());
    // The common start of a tab's setter: the header from the entry, then
    // (unless the entry reports an error) the live channel and the action.
    void showTab(const Value& entry, const Tab& tab, const std::string& action);
    void setHeader(const std::shared_ptr<XRChatPopupHeader>& header);
    void markTab(const std::string& current);
    void bindTabButtons(const std::shared_ptr<XRChatPopupHeader>& header);
    std::shared_ptr<XRChatPopupHeader> makeHeader(const std::string& linkage, const Value& entry);
    void handleUnreadMessages(const Value& entry);
    void resetTabState();
    void openInputBarAtSwitchLabel();
    void showRowsAtSwitchLabel();
    // After a reply has built the tab: the timeline plays on to the switch
    // label, where the rows come in; a reply that comes with no switch
    // under way shows them at once.
    void playOnToTheRows();
    void setRoomList(const Value& entry);
    void setContactList(const Value& entry);
    void showGenericMessage(const std::string& title, const std::string& message);
    void openKeyboard(const std::string& text, const char* context);

public:
    void switchLabelReached(const Value& clip, const Value& params);

private:
    std::weak_ptr<Object> chatPopupDelegate_;
    std::shared_ptr<XRChatPopupHeader> currentHeader_;
    std::shared_ptr<KTTextEntryView> textEntryView_;
    Form form_ = Form::Main;
    Value params_;
    Value data_;   // the private conversation's entry
    std::string activeChannel_, activeAction_, activePlayerChat_, activeChatroomChat_, activeChannelType_;
    Value availableChannels_ = Value::array();
    std::string defaultPreview_;
    Value options_;
    bool allowEmpire_ = true, allowChatrooms_ = true;
    uint32_t maxChars_ = 0, pmNotificationCount_ = 0;
    std::string warChannel_, bossChannel_, bossRoomName_, warEmpireName_, warOpponentName_;
    Value colorMapping_;
    Value chatBlockLists_;
    Value chatBlockedSwapString_;
    std::set<std::string> seenNicks_;
    std::string lastInput_, chatDefault_, roomDefault_;
    std::shared_ptr<KTMovieClip> expandedPlank_;
    bool wantsInputBar_ = false;
    bool started_ = false;
};
