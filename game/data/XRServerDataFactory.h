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

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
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
    // The chat view of the contact list with its rows: "contacts", the
    // server's contacts that are dictionaries, in order.
    Value getChatContactListData(const Value& results);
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
    // Settings rows and the quick-tip and FAQ stores (XRSettingsViewData.cpp).
    Value getSettings(const Value& results);
    Value getQuickTipsData(const Value& results);
    Value getFAQData(const Value& results);
    Value buildSettingsTitlePlankWithText(const std::string& text);
    Value buildSettingsToggleWithIdTextValue(const std::string& settingId, const Value& text, const Value& value);
    Value buildSettingsSliderWithIdTextValue(const std::string& settingId, const Value& text, const Value& value);
    Value buildSettingsControlWithAssetIdTextValue(const std::string& asset, const std::string& settingId,
                                                   const Value& text, const Value& value);
    Value getEmptyDictionary(const Value&) { return emptyDictionary_; }
    Value passthroughServerDataDictionary(const Value& data) { return data; }
    // Guided flows and the tutorial fight.
    Value getUserFlowData(const Value& data);
    Value getTutorialDictionary(const Value& data);
    Value getRankUpItemRewardDictionary(const Value& data) { return data; }

    // ---- records by class name --------------------------------------------------------------
    // A read-only record of the class from a server dictionary (a plain copy
    // of the dictionary when the program has no such class).
    Value itemRecord(const char* className, const Value& source, const Value& translations = Value());
    // The record of the class an item type code selects; absent for a code no class reads.
    Value itemForTypeForServer(const Value& type, const Value& source, const Value& translations);
    // A record of the class holding the entries of contents (a plain copy
    // when the program has no such class).
    Value recordWithDictionary(const char* className, const Value& contents);

    // ---- battle rank and player battles (XRBattleViewData.cpp) ------------------------------
    // The shared text conventions by name (XRViewData holds them): the text
    // form of dictionary[key], "" when the key is missing or null.
    std::string getOptionalStringForKey(const Value& dictionary, const std::string& key);
    std::string getRequiredStringForKey(const Value& dictionary, const std::string& key);

    // "rarity", "stars", "image" and "image_large" read from the "general" keys.
    static const Value& opponentTranslations();
    Value getBattleRankDictionary(const Value& results);
    Value buildTierWithCurrentRank(const Value& tier, const Value& currentRank);
    Value buildRewardPlankWithCurrentRank(const Value& rank, const Value& currentRank);
    // Hands the rank item reward popup to the delegate first when there is one.
    Value getRankUpDictionary(const Value& entry);
    Value getBattleDictionary(const Value& results);
    Value buildOpponentWithTranslations(const Value& opponent, const Value& translations);
    Value buildSelf(const Value& screen);
    Value getDuelDictionary(const Value& results);
    Value getBattleInvadeDictionary(const Value& results);
    Value getBattleExecutionDictionary(const Value& results);
    Value getBattleResultsDictionary(const Value& results);
    Value determineExecutionResult(const Value& envelope);
    Value getExecutionResultDictionaryForSuccess(const Value& results, bool success);
    Value getExecutionFailureDictionary(const Value& results) { return getExecutionResultDictionaryForSuccess(results, false); }
    Value getExecutionSuccessDictionary(const Value& results) { return getExecutionResultDictionaryForSuccess(results, true); }
    // The first entry whose "action" is action (absent when none is).
    static Value grabReturnArgumentWithAction(const Value& entries, std::string_view action);
    Value grabReturnArgumentWithActionNamed(const Value& entries, const std::string& action) {
        return grabReturnArgumentWithAction(entries, action);
    }

    // ---- arena (XRArenaViewData.cpp) ----------------------------------------------------------
    Value getArenaBattleListDictionary(const Value& results);

    // ---- boss lists, events and popups (XRBossListViewData.cpp) ---------------------------------
    Value getBossSpecialEventSceneDictionary(const Value& results);
    Value getBossListLayerPublicDictionary(const Value& results);
    Value getBossListLayerYoursDictionary(const Value& results);
    Value getBossExecutionDictionary(const Value& results);
    Value getBossCollectData(const Value& entry);
    Value getBossFightInfoPopupDictionary(const Value& results);
    Value getMakeBossPublicDictionary(const Value& results);
    Value getChooseClassDictionary(const Value& data);
    Value getAllyExecuteFailDictionary(const Value& data);

    // ---- lieutenant assign and combine (XRLieutenantAssignViewData.cpp) --------------------------
    Value processAssignLieutenantDictionaryWithTranslations(const Value& lieutenant, const Value& translations);
    Value getLieutenantsAssignDictionary(const Value& results);
    Value getMakeLeaderResultMessage(const Value& results) { return results.objectForKey("make_leader"); }
    Value getLieutenantsCombineDictionary(const Value& results);
    Value determineCombine(const Value& envelope);
    Value getLieutenantsCombineResultMessage(const Value& results);

    // ---- lieutenant choose, fusion, skins, level-up (XRLieutenantChooseViewData.cpp) -------------
    Value getLieutenantsChooseDictionary(const Value& results);
    Value getFusionDictionary(const Value& results);
    Value unlockLieutenantSkinDictionary(const Value& results);
    Value updateLieutenantSkinDictionary(const Value& results);
    Value gotNewLieutenantsDictionary(const Value& results);
    Value getLevelUpDictionary(const Value& entry);

    // ---- shop, properties and purchases (XRShopViewData.cpp) -------------------------------------
    Value getPropertiesDictionary(const Value& results);
    Value buildPropertiesHeader(const Value& saleList);
    Value getPropertiesCollectResultMessage(const Value& results);
    Value getShopSubpageDictionary(const Value& results);
    Value getShopWeaponsSubpageDictionary(const Value& r) { return shopSubpage(r, "weapons", "XRWeaponItem"); }
    Value getShopGearSubpageDictionary(const Value& r) { return shopSubpage(r, "gear", "XRGearItem"); }
    Value getShopTechSubpageDictionary(const Value& r) { return shopSubpage(r, "tech", "XRGearItem"); }
    // Hands the property purchase popup to the delegate first when there is a message.
    Value getPurchaseItemDictionary(const Value& results);

    // ---- achievements, scratchers, promotions, sharing (XRAchievementViewData.cpp) ---------------
    Value getScratcherDictionary(const Value& data) { return data.isDictionary() ? data.copy() : Value::dictionary(); }
    Value getScratchDictionary(const Value& r) { return copyOfEntry(r, "scratch_again"); }
    Value getClaimScratcherDictionary(const Value& r) { return copyOfEntry(r, "claim_scratcher"); }
    Value getAchievementDictionary(const Value& r) { return copyOfEntry(r, "XRAchievementLayer"); }
    Value getAchievementData(const Value& r) { return copyOfEntry(r, "get_achievement_data"); }
    Value getAchievementUnlockedDictionary(const Value& r) { return copyOfEntry(r, "achievement_unlocked"); }
    Value getAchievementClaimDictionary(const Value& r) { return copyOfEntry(r, "claim_achievement"); }
    Value getStarterAchievementDictionary(const Value& r) { return copyOfEntry(r, "XRStarterAchievementLayer"); }
    Value getStarterAchievementData(const Value& r) { return copyOfEntry(r, "get_starter_achievement_data"); }
    Value getStarterAchievementClaimedDictionary(const Value& r) { return copyOfEntry(r, "claim_starter_achievement"); }
    Value getStarterGoalCompletedDictionary(const Value& results);
    Value getPromoPopupDictionary(const Value& r) { return r.objectForKey("XRPromoPopup"); }
    Value checkFacebookPromo(const Value& results);
    Value getSocialSharePopupDictionary(const Value& data);
    Value getScratchOddsPopup(const Value& results);
    Value determineCratePopup(const Value& envelope);

    // ---- missions (XRMissionViewData.cpp) ----------------------------------------------------------
    Value getJobsStageDictionary(const Value& stages);
    Value getJobsLayerDictionary(const Value& area);
    Value getJobsSceneDictionary(const Value& results);
    Value getSubJobsSceneDictionary(const Value& r) { return getJobsLayerDictionary(r.objectForKey("XRSubJobsLayer")); }
    Value getJobsDataDictionary(const Value& r) { return getJobsLayerDictionary(r.objectForKey("set_stage")); }
    Value getJobMasteredDictionary(const Value& results);
    // Hands the missing-items popup to the delegate first when items are missing.
    Value getJobsResultsDictionary(const Value& results);
    Value getMissingPurchaseDictionary(const Value& results);
    Value determineCollectData(const Value& envelope);
    Value getBossSummonActionResultDictionary(const Value& results);

    // ---- premium store, crates and market (XRStoreViewData.cpp) ------------------------------------
    Value getOracleDictionary(const Value& results);
    Value getOracleMarketDictionary(const Value& results);
    Value getOracleCrateDictionary(const Value& results);
    Value getOracleItems(const Value& saleItems);
    Value getCrateLayerDataDictionary(const Value& results);
    Value buildCrateItemsWithRarity(const Value& drops, const std::string& rarity);
    // Reports a purchase without its purchase entry as error 1004 and gives nothing.
    Value getSingleCratePurchaseResultDictionary(const Value& results);
    Value getTripleCratePurchaseResultDictionary(const Value& results);
    Value getOraclePurchaseChoice(const Value& envelope);
    Value getOraclePurchaseItemDictionary(const Value& results);
    Value getOraclePurchaseGenericDictionary(const Value& results);
    Value getPropertyPurchasePopupDictionary(const Value& results);

    // ---- boss fights and battle starts (XRBossFightViewData.cpp) ------------------------------------
    Value getBossFPSFightDictionary(const Value& results);
    Value getBossFightDictionary(const Value& results);
    Value getBossListCreateDictionary(const Value& results);
    Value getBossFPSLeaders(const Value& results);
    Value getCommunityBossBasicData(const Value& r) { return r.objectForKey("get_community_boss_basic_data"); }
    Value getBattleStartDictionary(const Value& results);

    // ---- tech lab (XRTechLabViewData.cpp) ------------------------------------------------------------
    Value getTechLabDictionary(const Value& results);
    // Hands the generic popup of the success message to the delegate first when there is one.
    Value getTechLabCreatedDictionary(const Value& results);
    Value getTechLabCommonMessageDictionary(const Value& results);

    // ---- resources, rewards and speed-ups (XRResourceViewData.cpp) ---------------------------------
    Value getOutOfResourcesPopup(const Value& results);
    Value getOutOfMoneyDictionary(const Value& results);
    Value getOutOfFavorDictionary(const Value& results);
    Value getRechargeTokensDictionary(const Value& results);
    Value getBankDepositDictionary(const Value& results);
    Value getBankWithdrawDictionary(const Value& results);
    Value getRewardDictionary(const Value& results);
    // Reports a reply without its job collection as error 1004 and gives nothing.
    Value getEmptyRewardDictionary(const Value& results);
    Value getSpeedUpDictionary(const Value& results);
    Value getSpedUpDictionary(const Value& results);

    // ---- research, reputation, allies, intro and bank (XRResearchViewData.cpp) ------------------
    // One faction group with its reward ladder (the icon and the list are not read).
    static Value buildGroupDictionaryAndIconAndMain(const Value& group, const Value& icon, const Value& list);
    Value getResearchDictionary(const Value& results);
    Value getReputationDictionary(const Value& results);
    // Hands the blessing's generic popup, and the reward's with its item, to the delegate first.
    Value getResearchResultDictionary(const Value& results);
    Value getAlliesDictionary(const Value& results);
    Value getIntroDictionary(const Value& data) { return data; }
    Value getIntroAction(const Value& results) { return results.objectForKey("intro_choose_class"); }
    Value getIntroChooseName(const Value& results);
    Value getBankDictionary(const Value&) { return emptyDictionary_; }
    Value getBankUpdateMoneyDictionary(const Value& results);
    Value getBankDataDictionary(const Value& results);

    // ---- account transfer, name change, chat block, training room, home, heal (XRAccountViewData.cpp)
    Value getNameChangeDictionary(const Value& r) { return r.objectForKey("change_name"); }
    Value getAccountTransferPopup(const Value& r) { return r.objectForKey("XRAccountTransfer"); }
    // Both values are required: a reply without one fails.
    Value getAccountTransferCharacterSelectPopup(const Value& results);
    Value getAccountTransferBind(const Value& r) { return r.objectForKey("account_bind"); }
    Value getAccountTransferUnbind(const Value& r) { return r.objectForKey("account_unbind"); }
    Value getAccountTransferRetrieve(const Value&) { return Value::dictionary(); }
    Value getMaxAccountsPopupDictionary(const Value& results);
    Value getCanChatWithPlayer(const Value& r) { return r.objectForKey("can_chat_with_player"); }
    Value getBlockedChatWithPlayer(const Value& r) { return r.objectForKey("chat_block_player"); }
    Value getUnblockedChatWithPlayer(const Value& r) { return r.objectForKey("chat_unblock_player"); }
    Value getHoloDeckDictionary(const Value& r) { return r.objectForKey("XRHoloDeckLayer"); }
    Value getHomeDictionary(const Value& r) { return r.objectForKey("XRHomeLayer"); }
    Value getHealDictionary(const Value& results);
    Value getHealResultDictionary(const Value& results);

    // "rarity", "stars" and "rank_id" of a player row, read from "general_rarity",
    // "general_stars" and "rank_idx".
    static const Value& playerRowTranslations();
    // A field a player row's record is given (see playerRowRecord).
    struct RowField {
        const char* key;
        Value value;
        bool required = true;
    };

    // ---- profile, wall and inventory (XRProfileViewData.cpp) ------------------------------------------
    Value getProfilePopupDictionary(const Value& results);
    Value getProfileStatsDictionary(const Value& results);
    Value getWallDictionary(const Value& results);
    Value getNewMessageDictionary(const Value& results);
    // The rank section of a player's stats.
    Value getProfileRankDictionary(const Value& stats);
    // Items grouped by kind ("heroes", "weapons", ..., "ingredients"), only non-empty groups.
    Value getInventory(const Value& items);
    // Stores a copy of list under key when it has at least one element.
    static void addArrayToDictionaryWithKey(const Value& list, const Value& dictionary, std::string_view key);
    // dictionary[key], absent when it is missing or null.
    Value getProfilePopupOptionalObjectForKey(const Value& dictionary, const Value& key) const;

    // ---- allies and stats (XRAlliesViewData.cpp) -------------------------------------------------------
    Value getAlliesYoursDictionary(const Value& results);
    Value getAlliesHireDictionary(const Value& results);
    Value getHireResultDictionary(const Value& results) { return results; }
    // Hands the generic popup of the added ally's message to the delegate first.
    Value getAddAllyDictionary(const Value& results);
    Value getStatsPopupDictionary(const Value& results);
    Value getUpgradeStatsDictionary(const Value&) { return emptyDictionary_; }
    Value getAllyDictionaryWithCostAndTranslations(const Value& ally, const Value& cost, const Value& translations);
    // The five stats and the skill points; absent when the stats have no "energy_bonus".
    Value getStatsDictionaryForIdentifier(const Value& stats, const Value& identifier);

    // ---- alliance membership and settings (XREmpireMembersViewData.cpp) ---------------------------------
    Value getEmpireCreatePopupDictionary(const Value& results);
    Value getEmpireCreateActionResult(const Value& results) { return results; }
    Value getEmpireChangeBannerPopupDictionary(const Value& results);
    Value getEmpireListDictionary(const Value& results);
    Value getEmpireSettingsPopupDictionary(const Value& results);
    Value getEmpirePendingRequestPopupDictionary(const Value& results);
    Value getEmpireManagePopupDictionary(const Value& results);
    Value getEmpireDecidePopupDictionary(const Value& results);
    Value getEmpirePostNewsResult(const Value& results);
    Value getEmpireSetDescriptionDictionary(const Value& results);
    // News lines {"date", "text"}; null elements and those without "time" or "msg" left out.
    Value empireNewsAsArray(const Value& news);

    // ---- alliance decide-action results (XREmpireDecideViewData.cpp) ------------------------------------
    Value getEmpireDecideActionResultDictionary(const Value& results);

    // ---- alliance home, other alliance, trophies, boss voting (XREmpireHomeViewData.cpp) ----------------
    Value getEmpireLayerData(const Value& results);
    Value getEmpireHomeData(const Value& results) { return getEmpireData(results.objectForKey("empireHomeData")); }
    Value getEmpireOtherDictionary(const Value& results);
    Value getEmpireBossData(const Value& results);
    // The home view of an alliance entry.
    Value getEmpireData(const Value& entry);
    Value processTrophies(const Value& trophies);

    // ---- alliance seasonal leaderboards (XREmpireLeadersViewData.cpp) -----------------------------------
    Value getEmpireLeaderData(const Value& results);
    Value getEmpireLeadersBossData(const Value& results);
    Value getEmpireLeadersBattleData(const Value& results);
    Value getEmpireLeadersBossDataWithListType(const Value& board, const Value& listType);
    Value getEmpireLeadersBattleDataWithListType(const Value& board, const Value& listType);

    // ---- alliance battle home and peacetime towers (XREmpireBattleHomeViewData.cpp) ---------------------
    Value getEmpirePeacetimeBattleData(const Value& results);
    Value getEmpirePeacetimeBuilding(const Value& results);
    Value getEmpireBattleChangeTimesDictionary(const Value& results) {
        return results.objectForKey("empire_battle_change_times_action");
    }
    // Every member's roster record grouped by building id, and the buildings.
    Value getAllTowersDictionary(const Value& results);

    // ---- alliance war battlefield (XREmpireWarViewData.cpp) ---------------------------------------------
    Value getEmpireWarBattleData(const Value& results);
    // The most-valuable-player board: at least seven entries.
    Value processMVPInfo(const Value& entries);

    // ---- alliance war buildings and tower actions (XREmpireWarBuildingViewData.cpp) ---------------------
    Value getEmpireWarBuilding(const Value& results);
    Value getEmpireBattleAttackPlayerDictionary(const Value& results);
    Value getEmpireBattleAttackBuildingDictionary(const Value& results);
    Value getEmpireBattleHealDictionary(const Value& results);
    Value getEmpireBattleArmorDictionary(const Value& results);
    Value getEmpireBattleNukeDictionary(const Value& results);
    Value getEmpireBattleNukeLaunchDictionary(const Value& results) {
        return results.objectForKey("empire_battle_launch_nuke_action");
    }
    Value getEmpireBattleSelectPopupDictionary(const Value& results) {
        return results.objectForKey("XREmpireBattleSelectPopup");
    }
    Value processEmpireWarBuilding(const Value& entry);

    // ---- alliance war attack options and rewards (XREmpireWarAttackViewData.cpp) ------------------------
    Value getEmpireBattleAttacksDictionary(const Value& results);
    Value getEmpireBattleRewardsDictionary(const Value& results);

    // ---- alliance upgrades and donations (XREmpireUpgradeViewData.cpp) ----------------------------------
    Value getEmpireUpgradeDictionary(const Value& results);
    Value getEmpireUpgradeDonateDictionary(const Value& r) { return upgradeActionView(r, "empire_upgrade_donate"); }
    Value getEmpireUpgradeDonateItemDictionary(const Value& r) {
        return upgradeActionView(r, "empire_upgrade_donate_item");
    }
    Value getEmpireUpgradeBuildDictionary(const Value& r) { return upgradeActionView(r, "empire_upgrade_build"); }
    // {"current", "next"}: one upgrade's records; rank, donations and formation id may be absent.
    Value getDictionaryForEmpireUpgrade(const Value& upgrade, const Value& rank, const Value& availableDonations,
                                        const Value& towerFormationId, const Value& translations);

    // ---- news feed, favor packs, alliance activity (XRNewsViewData.cpp) ---------------------------------
    Value getNewsDictionary(const Value& results);
    Value getFavorPackPopupDictionary(const Value& results);
    Value getEmpireActivityDictionary(const Value& results);
    // One ranked list of the activity popup.
    Value empireActivityDictionaryFromData(const Value& list);

protected:
    // A built parser runs; a pending one answers as its row needs (its input,
    // or nothing for a chooser) and is logged once; any other name throws.
    Value runParser(const std::string& selector, const Value& data, bool chooser) override;

private:
    // A class operation of a record class known only by name; absent (logged
    // once per class) when the program has no such class.
    Value recordOperation(const char* className, const char* operation, const Value& a, const Value& b = Value(),
                          const Value& c = Value());
    // A record of the class from a server dictionary (a plain dictionary
    // holding the same entries when the class is missing).
    Value heroRecord(const Value& source, const Value& translations);
    // Stores key/value in a record that may be write-protected.
    static void setRecordField(const Value& record, const char* key, const Value& value);

    // Helpers the view-data files share.
    // Execution methods as records in ascending "sort_order", each with
    // "arena" set to *arena when arena is given.
    Value sortedExecutionMethods(const Value& skills, const Value* arena);
    Value bossListView(const Value& list, const char* recordClass, const Value& translations);
    // A boss reward: a hero record for item category 150, else a weapon.
    Value bossRewardRecord(const Value& reward);
    // The build slots: "player_build_slots"."slots", else "player_build_slots".
    static Value buildSlotsOf(const Value& results);
    Value shopSubpage(const Value& results, const char* key, const char* recordClass);
    // A copy of results[key] (an empty dictionary when it is missing).
    static Value copyOfEntry(const Value& results, std::string_view key);
    Value crateRollResult(const Value& results, const Value& purchase, const char* parser);
    // An attacker with its hero record under "lt" and the "general" keys gone.
    Value attackerWithHero(const Value& attacker);
    // A player row as a hero record: read with the translations, given the
    // fields (RowField; a required field the row lacks fails the reply, an optional one
    // is left out), with "class" the class word of the row's "class" (of
    // classFallback when it has none; no "class" when classFallback is absent).
    Value playerRowRecord(const Value& row, const Value& translations, std::initializer_list<RowField> fields,
                          const Value& classFallback, std::string_view parser);
    // The player's hero from "general", "general_rarity" and "general_stars"
    // of a status (an empty record unless all three are there).
    Value statusHeroRecord(const Value& status);
    // The upgrade of a donation or build reply, without rank or formation id.
    Value upgradeActionView(const Value& results, const char* identifier);
    // The pending-request or member list (with the hero images a decision
    // sends, when withImages), sorted by level, then name.
    Value empirePlayerRows(const Value& rows, bool members, bool withImages, const Value& allianceName,
                           std::string_view parser);

    Value emptyDictionary_;
    std::map<std::string, ObjectPtr, std::less<>> recordPrototypes_;
    std::unordered_set<std::string> reportedPending_;
    std::unordered_set<std::string> reportedMissingClasses_;
};
