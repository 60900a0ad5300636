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
    // Settings, quick tips and FAQ view data
    "getFAQData:", "getQuickTipsData:", "getSettings:",
    // Profile, wall and inventory view data
    "getNewMessageDictionary:", "getProfilePopupDictionary:", "getProfileStatsDictionary:",
    "getWallDictionary:",
    // Allies and stats view data
    "getAddAllyDictionary:", "getAlliesHireDictionary:", "getAlliesYoursDictionary:",
    "getHireResultDictionary:", "getStatsPopupDictionary:", "getUpgradeStatsDictionary:",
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
