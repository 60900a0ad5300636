#include "game/data/XRPendingParsers.h"

#include <algorithm>
#include <array>

namespace XRPendingParsers {

namespace {

// Sorted within each feature; looked up through a sorted copy.
constexpr std::string_view kPending[] = {
    // Alliance membership and settings view data
    "getEmpireChangeBannerPopupDictionary:", "getEmpireCreateActionResult:",
    "getEmpireCreatePopupDictionary:", "getEmpireDecidePopupDictionary:", "getEmpireListDictionary:",
    "getEmpireManagePopupDictionary:", "getEmpirePendingRequestPopupDictionary:", "getEmpirePostNewsResult:",
    "getEmpireSetDescriptionDictionary:", "getEmpireSettingsPopupDictionary:",
    // Alliance decide-action results
    "getEmpireDecideActionResultDictionary:",
    // Alliance home, other alliance, trophies and boss voting view data
    "getEmpireBossData:", "getEmpireHomeData:", "getEmpireLayerData:", "getEmpireOtherDictionary:",
    // Alliance seasonal leaderboards view data
    "getEmpireLeaderData:", "getEmpireLeadersBattleData:", "getEmpireLeadersBossData:",
    // Alliance battle home and peacetime towers view data
    "getEmpireBattleChangeTimesDictionary:", "getEmpirePeacetimeBattleData:", "getEmpirePeacetimeBuilding:",
    // Alliance war battlefield view data
    "getEmpireWarBattleData:",
    // Alliance war buildings and tower actions view data
    "getEmpireBattleArmorDictionary:", "getEmpireBattleAttackBuildingDictionary:",
    "getEmpireBattleAttackPlayerDictionary:", "getEmpireBattleHealDictionary:",
    "getEmpireBattleNukeDictionary:", "getEmpireBattleNukeLaunchDictionary:",
    "getEmpireBattleSelectPopupDictionary:", "getEmpireWarBuilding:",
    // Alliance war attack options and rewards view data
    "getEmpireBattleAttacksDictionary:", "getEmpireBattleRewardsDictionary:",
    // Alliance upgrades and donations view data
    "getEmpireUpgradeBuildDictionary:", "getEmpireUpgradeDictionary:", "getEmpireUpgradeDonateDictionary:",
    "getEmpireUpgradeDonateItemDictionary:",
    // News feed, favor pack and alliance activity view data
    "getEmpireActivityDictionary:", "getFavorPackPopupDictionary:", "getNewsDictionary:",
    // Battle rank and player-battle view data
    "determineExecutionResult:", "getBattleDictionary:", "getBattleExecutionDictionary:",
    "getBattleInvadeDictionary:", "getBattleRankDictionary:", "getBattleResultsDictionary:",
    "getDuelDictionary:", "getExecutionFailureDictionary:", "getExecutionSuccessDictionary:",
    "getRankUpDictionary:",
    // Arena battle list view data
    "getArenaBattleListDictionary:",
    // Boss lists, boss events and boss popups view data
    "getAllyExecuteFailDictionary:", "getBossCollectData:", "getBossExecutionDictionary:",
    "getBossFightInfoPopupDictionary:", "getBossListLayerPublicDictionary:",
    "getBossListLayerYoursDictionary:", "getBossSpecialEventSceneDictionary:", "getChooseClassDictionary:",
    "getMakeBossPublicDictionary:",
    // Lieutenant assign and combine view data
    "determineCombine:", "getLieutenantsAssignDictionary:", "getLieutenantsAssignResultMessage:",
    "getLieutenantsCombineDictionary:", "getLieutenantsCombineResultMessage:", "getMakeLeaderResultMessage:",
    // Lieutenant choose, fusion, skins and level-up view data
    "getFusionDictionary:", "getLevelUpDictionary:", "getLieutenantsChooseDictionary:",
    "gotNewLieutenantsDictionary:", "unlockLieutenantSkinDictionary:", "updateLieutenantSkinDictionary:",
    // Shop, properties and purchase view data
    "getPropertiesCollectResultMessage:", "getPropertiesDictionary:", "getPurchaseItemDictionary:",
    "getShopGearSubpageDictionary:", "getShopSubpageDictionary:", "getShopTechSubpageDictionary:",
    "getShopWeaponsSubpageDictionary:",
    // Research, reputation, allies, intro and bank view data
    "getAlliesDictionary:", "getBankDataDictionary:", "getBankDictionary:", "getBankUpdateMoneyDictionary:",
    "getIntroAction:", "getIntroChooseName:", "getIntroDictionary:", "getPayRespectResultDictionary:",
    "getReputationDictionary:", "getResearchDictionary:", "getResearchResultDictionary:",
    // Achievements, scratchers, promotions and social popups view data
    "checkFacebookPromo:", "determineCratePopup:", "getAchievementClaimDictionary:", "getAchievementData:",
    "getAchievementDictionary:", "getAchievementUnlockedDictionary:", "getClaimScratcherDictionary:",
    "getDailyPromoDictionary:", "getFacebookAskFriendsPopupDictionary:", "getFacebookSuccessPopupDictionary:",
    "getOpenRecruitmentDictionary:", "getPackDictionary:", "getPromoPopupDictionary:",
    "getScratchDictionary:", "getScratchOddsPopup:", "getScratcherDictionary:",
    "getSocialSharePopupDictionary:", "getStarterAchievementClaimedDictionary:", "getStarterAchievementData:",
    "getStarterAchievementDictionary:", "getStarterGoalCompletedDictionary:", "getStoryPopupDictionary:",
    // Settings, quick tips and FAQ view data
    "getFAQData:", "getQuickTipsData:", "getSettings:",
    // Account, chat-block, training-room and pass-through view data
    "getAccountTransferBind:", "getAccountTransferCharacterSelectPopup:", "getAccountTransferPopup:",
    "getAccountTransferRetrieve:", "getAccountTransferUnbind:", "getBlockedChatWithPlayer:",
    "getCanChatWithPlayer:", "getHealDictionary:", "getHealResultDictionary:",
    "getHoloDeckCollectDictionary:", "getHoloDeckDictionary:", "getHoloDeckHealthRefillDictionary:",
    "getHoloDeckQuitLevelDictionary:", "getHoloDeckTokenRefillDictionary:", "getHomeDictionary:",
    "getMaxAccountsPopupDictionary:", "getNameChangeDictionary:", "getNameChangePopupDictionary:",
    "getUnblockedChatWithPlayer:",
    // Mission view data
    "determineCollectData:", "getBossSummonActionResultDictionary:",
    "getBossSummonAskForItemsResultDictionary:", "getJobAreaPopupDictionary:", "getJobHightlightDictionary:",
    "getJobMasteredDictionary:", "getJobsDataDictionary:", "getJobsResultsDictionary:",
    "getJobsSceneDictionary:", "getMissingPurchaseDictionary:", "getSubJobsSceneDictionary:",
    // Premium store, crate and market view data
    "getCrateLayerDictionary:", "getCratePopup:", "getOracleCrateDictionary:", "getOracleDictionary:",
    "getOracleMarketDictionary:", "getOraclePurchaseChoice:", "getOraclePurchaseGenericDictionary:",
    "getOraclePurchaseItemDictionary:", "getPropertyPurchasePopupDictionary:",
    "getSingleCratePurchaseResultDictionary:", "getTripleCratePurchaseResultDictionary:",
    // Profile, wall and inventory view data
    "getNewMessageDictionary:", "getProfilePopupDictionary:", "getProfileStatsDictionary:",
    "getWallDictionary:",
    // Allies and stats view data
    "getAddAllyDictionary:", "getAlliesHireDictionary:", "getAlliesYoursDictionary:",
    "getHireResultDictionary:", "getStatsPopupDictionary:", "getUpgradeStatsDictionary:",
    // Boss fight view data
    "bossFPSOutOfAmmo:", "bossFPSPopupMessage:", "getAllyHit:", "getBattleStartDictionary:", "getBonusCTA:",
    "getBonusCTARequired:", "getBonusLieutenant:", "getBossFPSAttackResults:", "getBossFPSCollectMessage:",
    "getBossFPSCollectResults:", "getBossFPSExecuteResults:", "getBossFPSFightDictionary:",
    "getBossFPSLeaders:", "getBossFPSLog:", "getBossFightAttackCTAHelp:", "getBossFightAttackDead:",
    "getBossFightAttackExecuteFail:", "getBossFightAttackExecuteSuccess:", "getBossFightAttackFailure:",
    "getBossFightAttackRegularHit:", "getBossFightAttackSmallCrit:", "getBossFightAttackSmallDamage:",
    "getBossFightAttackSuccess:", "getBossFightDictionary:", "getBossListCreateDictionary:",
    "getCTADictionary:", "getCommunityBossBasicData:",
    // Tech lab view data
    "getTechLabCommonMessageDictionary:", "getTechLabCreatedDictionary:", "getTechLabDictionary:",
    // Resources, rewards and speed-up view data
    "getBankDepositDictionary:", "getBankWithdrawDictionary:", "getEmptyRewardDictionary:",
    "getOutOfFavorDictionary:", "getOutOfMoneyDictionary:", "getOutOfResourcesPopup:",
    "getRechargeTokensDictionary:", "getRewardDictionary:", "getSpedUpDictionary:", "getSpeedUpDictionary:",
};

const std::array<std::string_view, std::size(kPending)>& sorted() {
    static const auto table = [] {
        std::array<std::string_view, std::size(kPending)> t;
        std::copy(std::begin(kPending), std::end(kPending), t.begin());
        std::sort(t.begin(), t.end());
        return t;
    }();
    return table;
}

}  // namespace

std::span<const std::string_view> names() { return kPending; }

bool isPending(std::string_view parser) {
    const auto& t = sorted();
    return std::binary_search(t.begin(), t.end(), parser);
}

}  // namespace XRPendingParsers
