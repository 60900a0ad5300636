// The alliance's upgrades: each as its present level and, until complete,
// its next level, on the upgrades screen and after a donation or a build.

#include <algorithm>

#include "framework/ui/util/KTConstants.h"
#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Format.h"

using namespace XRViewData;

namespace {

// Passed to requireValue for the fields of a single upgrade, so a missing one is reported under
// this name whichever screen or action asked for it.
constexpr const char* kParser = "getDictionaryForEmpireUpgrade:withRank:availableDonations:towerFormationID:andTranslations:";

const Value& upgradeTranslations() {
    // Differs from the player row table: it maps image instead of rank_id. Built once and shared
    // by the upgrades screen and the action views.
    static const Value t = Value::dictionary({{Value("rarity"), Value("general_rarity")},
                                              {Value("stars"), Value("general_stars")},
                                              {Value("image"), Value("general")}});
    return t;
}

// A level's fields with the upgrade's own values set over them.
Value levelSource(const Value& level, const Value& upgrade, const Value& rank, const Value& towerFormationId,
                  const Value& levelNumber) {
    // Works on a copy, so the level inside the results stays as it was sent. The same upgrade
    // values can then be laid over both the current and the next level.
    Value source = writableCopy(level);
    setIfPresent(source, "rank", rank);
    setIfPresent(source, "tower_formation_id", towerFormationId);
    // These four belong to the upgrade as a whole, so they are read from it and replace any value
    // of the same name in the level. Each one is required.
    for (const char* key : {"remaining_time", "skill_id", "donation_level", "contributors"}) {
        source.setObjectForKey(Value(key), requireValue(upgrade.objectForKey(key), kParser, key));
    }
    // Set last, so the number given by the caller wins over a level field in the copied data. This
    // is what lets the next level carry its own number.
    source.setObjectForKey(Value("level"), levelNumber);
    return source;
}

}  // namespace

// Gives "current" and "next" while there is a further level, and only "current" once there is
// none. The absence of "next" therefore marks a complete upgrade for whoever reads the result.
Value XRServerDataFactory::getDictionaryForEmpireUpgrade(const Value& upgrade, const Value& rank,
                                                         const Value& availableDonations,
                                                         const Value& towerFormationId, const Value& translations) {
    const Value level = requireValue(upgrade.objectForKey("level"), kParser, "level");
    const Value current = itemRecord(
        "XREmpireUpgradeItem",
        levelSource(upgrade.objectForKey("current_level"), upgrade, rank, towerFormationId, level), translations);
    const Value next = upgrade.objectForKey("next_level");
    // Both an absent next level and an empty dictionary count as complete.
    if (next.isDictionary() && next.count() > 0) {
        // The next level's number is worked out from the present one: an upgrade at level 3 gives
        // 3 for current and 4 for next. The saturating add keeps the largest number from wrapping
        // round to a negative one.
        Value source =
            levelSource(next, upgrade, rank, towerFormationId, Value(static_cast<long long>(saturatingAdd(level.longValue(), 1))));
        // The donation options and the number of available donations go only on the next level,
        // and the number only when there are options to choose from.
        if (const Value options = upgrade.objectForKey("multiselect_options"); !options.isAbsent()) {
            source.setObjectForKey(Value("options"), options);
            setIfPresent(source, "available_donations", availableDonations);
        }
        return Value::dictionary({{Value("current"), current},
                                  {Value("next"), itemRecord("XREmpireUpgradeItem", source, translations)}});
    }
    // A complete upgrade shows as ready.
    Value complete = recordWithDictionary("XRMutableEmpireUpgradeItem", current);
    // The state is changed on the mutable form of the finished record, which is then turned back
    // into the plain item type. Setting it earlier, in the level source, would leave it open to
    // the item conversion.
    complete.setObjectForKey(Value("state"), Value(4));
    return Value::dictionary({{Value("current"), recordWithDictionary("XREmpireUpgradeItem", complete)}});
}

Value XRServerDataFactory::getEmpireUpgradeDictionary(const Value& results) {
    const Value screen = results.objectForKey("XREmpireUpgradeLayer");
    const Value upgrades = screen.objectForKey("upgrades");
    // Upgrade numbers in ascending numeric order, looked up as whole numbers.
    std::vector<double> numbers;
    // The upgrades come as a dictionary keyed by number. The keys are gathered as numbers because
    // sorting them as text would put "10" before "9".
    forEachValue(upgrades, [&](const Value& key, const Value&) {
        numbers.push_back(KTConstants::parseServerNumber(key).doubleValue());
    });
    std::sort(numbers.begin(), numbers.end());
    // Rank, donations and formation belong to the screen, not to one upgrade, so they are read
    // once and passed to each upgrade in the loop.
    const Value rank = screen.objectForKey("player_rank");
    const Value donations = screen.objectForKey("player_donations_available");
    const Value formation = screen.objectForKey("building").objectForKey("formation_id");
    Value pairs = Value::array();
    for (double number : numbers) {
        // Turns the sorted number back into its text key without decimals, so 3.0 looks up "3".
        const std::string key = stringWithFormat("%d", static_cast<int>(number));
        const Value upgrade = requireValue(upgrades.objectForKey(key), "getEmpireUpgradeDictionary:", key);
        pairs.append(getDictionaryForEmpireUpgrade(upgrade, rank, donations, formation, upgradeTranslations()));
    }
    return Value::dictionaryUntilAbsent({{Value("upgrades"), pairs}, {Value("building"), screen.objectForKey("building")}});
}

// Here the entry is itself the upgrade, without the surrounding screen. The donation count is read
// from the same entry, and absent values are passed for the rank and the tower formation.
Value XRServerDataFactory::upgradeActionView(const Value& results, const char* identifier) {
    const Value entry = results.objectForKey(identifier);
    return getDictionaryForEmpireUpgrade(entry, Value(), entry.objectForKey("player_donations_available"), Value(),
                                         upgradeTranslations());
}

XR_VIEW_DATA_PARSERS(EmpireUpgradeViewData, XR_HANDLER("getEmpireUpgradeDictionary:", getEmpireUpgradeDictionary),
                     XR_HANDLER("getEmpireUpgradeDonateDictionary:", getEmpireUpgradeDonateDictionary),
                     XR_HANDLER("getEmpireUpgradeDonateItemDictionary:", getEmpireUpgradeDonateItemDictionary),
                     XR_HANDLER("getEmpireUpgradeBuildDictionary:", getEmpireUpgradeBuildDictionary));
