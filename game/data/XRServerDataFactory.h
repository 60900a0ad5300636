#pragma once
// The game's data factory: the parser table that routes every identifier the
// game exchanges with the server to the parser building its view dictionary,
// the login, logout and loss of focus, the login-sequence, chat and purchase
// hand-offs, the player data the shell draws, and the chat and small-popup
// view data.
//
// The factory links no game library above the data layer: item records are
// made by class name through the class registry, and the later layers reach
// it through seams (XRGameSeams.h, XRAccountEvents.h, KTSocialServices.h).
// Parsers that later features supply are pending (XRPendingParsers.h) until
// they are built.

#include <map>
#include <string>
#include <unordered_set>

#include "game/data/KTServerDataFactory.h"
#include "game/data/XRGameSeams.h"

class XRServerDataFactory : public KTServerDataFactory, public KTInAppPurchaseDelegate {
    XR_OBJECT(XRServerDataFactory, KTServerDataFactory)

public:
    // The launch options' key under which a launch through a push
    // notification keeps its payload.
    static constexpr const char* kLaunchOptionsRemoteNotification = "remoteNotification";

    // Becomes the purchase manager's delegate and builds the parser table.
    bool init();

    // The table as built: one {identifier, spec} pair per row, duplicates kept.
    static std::vector<std::pair<std::string, Value>> parserTableRows();
    // The parser names that a row of the table names (each once).
    static std::vector<std::string> parserNamesOfTable();
    // The factory's shared empty dictionary.
    const Value& emptyDictionary() const { return emptyDictionary_; }

    // ---- the base's abstract operations ----------------------------------------------
    std::string getGenericIdentifier() override { return "XRGenericPopup"; }
    void loginToIos() override;
    void logout() override;
    void losingFocus() override;
    void initialScene() override;
    bool processRemoteNotification(const Value& payload) override;

    // ---- small operations -----------------------------------------------------------------
    void showNoConnectionAlert();
    // "59s ago", "1h ago", ...: the age of a time in seconds since 1970; "" for null.
    std::string getDateFromTimestamp(const Value& timestamp);
    // Brings a file below the graphics URL into the asset cache.
    void preDownloadFile(const std::string& path);
    void preDownloadURLCallbackWithParameters(const Value& data, const Value& params);
    // The item record of the dictionary's "type" (absent for an unknown type).
    Value itemForDictionary(const Value& item);
    // The hero class word of a class id, as the class record answers it
    // ("specops", "brawler", "blaster").
    std::string classNameForClassId(const Value& classId);

    // ---- chat ------------------------------------------------------------------------------
    void chatDataReceivedOnChannel(const Value& message, const Value& channel) override;
    void presenceDataReceivedOnChannel(const Value& presence, const Value& channel) override;
    // A "<d>"-marked text deciphered; any other text unchanged.
    std::string decryptChatMsg(const std::string& text);
    // "Just Now", "3m ago", "1 Day ago", ...
    std::string formatTimestampForChat(const Value& time);
    Value getSingleChatWithTranslations(const Value& message, const Value& translations);
    Value getChatDataForAction(const Value& results, const std::string& action);

    // ---- purchase manager ------------------------------------------------------------------
    void inAppPurchaseProductRequestSent() override;
    void inAppPurchaseProductRequestCompleted() override;
    void inAppPurchaseProductRequestFailedWithError(const Error& error) override;
    void inAppPurchaseTransactionFailedWithErrorForProductIdentifier(const Error& error,
                                                                     const Value& productIdentifier) override;

    // ---- parsers (one dictionary in; a view, an identifier or nothing out) ------------------
    Value getDataPassedWithNoProcessing(const Value& data) { return data; }
    Value handleNUVOResponse(const Value& data);
    Value getBossFightMakePublicData(const Value& data) { return data; }
    // Login sequence and hand-offs.
    Value getLogin(const Value& data) { return data.objectForKey("login"); }
    Value getLogout(const Value&) { return Value::dictionary(); }
    Value getIsRegistered(const Value& data);
    Value getAudioSettings(const Value& data) { return data.objectForKey("get_audio_settings").objectForKey("data"); }
    Value checkForBetaUpdate(const Value& data) { return data.objectForKey("XRCurrentBetaVersion"); }
    Value getGenericServerPopupDictionary(const Value& data) { return data; }
    Value failDebug(const Value& data);
    Value doNotSendUpdateToDatamap(const Value&) { return Value(); }
    Value getMustUpdateDictionary(const Value& data);
    Value getUncacheDictionary(const Value& element);
    Value trackMobileInstall(const Value& element);
    Value getWebAlertView(const Value& data);
    // Player data.
    Value getPersistentData(const Value& data);
    // Chat views.
    Value getChatPopupDictionary(const Value& results);
    Value getChatEmpireData(const Value& r) { return getChatDataForAction(r, "chatEmpireData"); }
    Value getChatMainData(const Value& r) { return getChatDataForAction(r, "chatMainData"); }
    Value getChatMessageData(const Value& r) { return getChatDataForAction(r, "chatMessageData"); }
    Value getChatPrivateData(const Value& r) { return getChatDataForAction(r, "chatPrivateData"); }
    Value getChatBossData(const Value& r) { return getChatDataForAction(r, "chatBossData"); }
    Value getChatWarData(const Value& r) { return getChatDataForAction(r, "chatWarData"); }
    Value getChatEvePreviewData(const Value& r) { return getChatDataForAction(r, "chatEvePreviewData"); }
    Value getChatWarEmpireData(const Value& r) { return getChatDataForAction(r, "chatWarEmpireData"); }
    Value getChatWarLogData(const Value& r) { return getChatDataForAction(r, "chatWarLogData"); }
    Value getChatContactListData(const Value& r) { return getChatDataForAction(r, "chatContactList"); }
    Value getChatRoomContentsData(const Value& r) { return getChatDataForAction(r, "chatRoomContentsData"); }
    Value bossFPSChatData(const Value& r) { return getChatDataForAction(r, "chatBossFPSData"); }
    Value determineChatRoomData(const Value& envelope);
    Value getChatRoomListData(const Value& results);
    Value getBossPreviewData(const Value& data) { return data; }
    Value bossFPSChatPreview(const Value& data) { return data; }
    Value bossFPSChatSend(const Value& data) { return data.objectForKey("send_community_boss_chat"); }
    Value getSubmitChatroomChatDictionary(const Value& r) { return getSubmitChatCommonDictionary(r, "submit_chatroom_chat"); }
    Value getSubmitGlobalChatDictionary(const Value& r) { return getSubmitChatCommonDictionary(r, "submit_world_chat"); }
    Value getSubmitEmpireChatDictionary(const Value& r) { return getSubmitChatCommonDictionary(r, "submit_empire_chat"); }
    Value getSubmitPersonalChatDictionary(const Value& r) { return getSubmitChatCommonDictionary(r, "submit_pm_chat"); }
    Value getSubmitWarChatDictionary(const Value& r) { return getSubmitChatCommonDictionary(r, "submit_war_chat"); }
    Value getSubmitWarEmpireChatDictionary(const Value& r) {
        return getSubmitChatCommonDictionary(r, "submit_war_empire_chat");
    }
    Value getSubmitBossChatDictionary(const Value& r) { return getSubmitChatCommonDictionary(r, "submit_boss_chat"); }
    Value getSubmitChatCommonDictionary(const Value& results, const char* action);
    Value getPreviewChannelDictionary(const Value& results);
    // Small popups.
    Value getGenericDictionary(const Value& results);
    Value getUnlockPopupDictionary(const Value& results);
    Value getAchievementClaimedPopupDictionary(const Value& results);
    Value getSlideInPopupDictionary(const Value& results);
    Value getSettingsHelpPopupDictionary(const Value& results);
    Value getSettingsFAQPopupDictionary(const Value& results);
    Value getSettingsFeedbackDictionary(const Value&) { return emptyDictionary_; }
    Value getEmptyDictionary(const Value&) { return emptyDictionary_; }
    Value passthroughServerDataDictionary(const Value& data) { return data; }
    // Guided flows and the tutorial fight.
    Value getUserFlowData(const Value& data);
    Value getTutorialDictionary(const Value& data);
    Value getRankUpItemRewardDictionary(const Value& data) { return data; }

protected:
    // A built parser runs; a pending one answers as its row needs (its input,
    // or nothing for a chooser) and is logged once; any other name throws.
    Value runParser(const std::string& selector, const Value& data, bool chooser) override;

private:
    // A class operation of a record class known only by name; absent (logged
    // once per class) when the program has no such class.
    Value recordOperation(const char* className, const char* operation, const Value& a, const Value& b = Value());
    // A record of the class from a server dictionary (a plain dictionary
    // holding the same entries when the class is missing).
    Value heroRecord(const Value& source, const Value& translations);
    // Stores key/value in a record that may be write-protected.
    static void setRecordField(const Value& record, const char* key, const Value& value);

    Value emptyDictionary_;
    std::map<std::string, ObjectPtr, std::less<>> recordPrototypes_;
    std::unordered_set<std::string> reportedPending_;
    std::unordered_set<std::string> reportedMissingClasses_;
};
