// Missions ("jobs"): the mission map with its stages and areas, the
// sub-mission screen, a mission attempt's result or the items the player
// still lacks, mastery, purchases through the missing-items popup, the
// reward popup after collecting, and boss summons.

#include <algorithm>

#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"

using namespace XRViewData;

// Also used for the stage list that comes with a mission attempt, so the map and the result share
// one shape. The selected stage is optional, while both lists are always set.
Value XRServerDataFactory::getJobsStageDictionary(const Value& stages) {
    auto records = [&](const char* key) {
        return mapList(stages.objectForKey(key), [&](const Value& stage) { return itemRecord("XRJobStageItem", stage); });
    };
    Value view = Value::dictionary();
    view.setObjectForKey(Value("stages"), records("stages"));
    setIfPresent(view, "selected_stage", stages.objectForKey("selected_stage"));
    view.setObjectForKey(Value("coming_soon"), records("coming_soon"));
    return view;
}

Value XRServerDataFactory::getJobsLayerDictionary(const Value& area) {
    // Built on the first call and shared by all later ones, which only read it.
    static const Value t = Value::dictionary({{Value("needed"), Value("amt")}, {Value("image_large"), Value("img")}});
    return itemRecord("XRJobAreaItem", area, t);
}

Value XRServerDataFactory::getJobsSceneDictionary(const Value& results) {
    return Value::dictionary({{Value("stages"), getJobsStageDictionary(results.objectForKey("stage_list"))},
                              {Value("jobs"), getJobsLayerDictionary(results.objectForKey("XRJobsLayer"))}});
}

// The level leads the pairs, and dictionaryUntilAbsent ends at the first absent value: without a
// level the view is empty, and without a name the image is left out as well.
Value XRServerDataFactory::getJobMasteredDictionary(const Value& results) {
    return Value::dictionaryUntilAbsent({{Value("job_level"), results.objectForKey("level")},
                                         {Value("name_txt"), results.objectForKey("name")},
                                         {Value("job_image"), results.objectForKey("image")}});
}

// Handles three outcomes of an attempt. A success puts a job record into the view, a failure with
// missing items sends a popup of its own, and a failure without them adds nothing. The stage list
// and "quests_done" are passed on in each case when the reply has them.
Value XRServerDataFactory::getJobsResultsDictionary(const Value& results) {
    static constexpr const char* kParser = "getJobsResultsDictionary:";
    const char* attemptKey = nullptr;
    Value attempt;
    // The first key present wins, in this order. If none is there, attempt is absent and
    // attemptKey stays null; the success branch, which uses attemptKey as a view key, relies on an
    // absent attempt not reading as a success.
    for (const char* key : {"do_job", "do_sub_job", "do_job_animated"}) {
        attempt = results.objectForKey(key);
        if (!attempt.isAbsent()) {
            attemptKey = key;
            break;
        }
    }

    Value view = Value::dictionary();
    if (const Value stageList = results.objectForKey("stage_list"); !stageList.isAbsent()) {
        // Only the stages and the selected one: the coming areas stay as the map has them.
        view.setObjectForKey(Value("stage_list"),
                             getJobsStageDictionary(Value::dictionaryUntilAbsent(
                                 {{Value("stages"), stageList.objectForKey("stages")},
                                  {Value("selected_stage"), stageList.objectForKey("selected_stage")}})));
    }

    const Value missingItems = attempt.objectForKey("missing_items");
    // Success is tested first, so a "missing_items" list in a successful reply is ignored.
    if (attempt.objectForKey("success").boolValue()) {
        Value job = Value::dictionary();
        // Each pair holds the job's key first and the reply's key second: the reply's "goldGain"
        // becomes "money_reward". These go through setExpected with the parser's name, unlike the
        // optional fields further down, which are simply left out when absent.
        static constexpr std::pair<const char*, const char*> kFixed[] = {
            {"id", "questId"},        {"progress_level", "progress_level"}, {"money_reward", "goldGain"},
            {"exp_reward", "expGain"}, {"energy", "energySpent"},           {"progress", "progress"},
            {"progress_req", "progress_req"}, {"story", "story"}};
        for (const auto& [key, from] : kFixed) setExpected(job, key, attempt.objectForKey(from), kParser);
        // The two bonus fields appear together or not at all, and "points_rewarded" is renamed to
        // "faction_reward" on the way.
        if (const Value bonus = attempt.objectForKey("affiliation_bonus"); !bonus.isAbsent()) {
            job.setObjectForKey(Value("map_icon"), bonus.objectForKey("map_icon"));
            job.setObjectForKey(Value("faction_reward"), bonus.objectForKey("points_rewarded"));
        }
        setIfPresent(job, "zerite_results", attempt.objectForKey("zerite_results"));
        setIfPresent(job, "compl_evt", attempt.objectForKey("compl_evt"));
        setIfPresent(job, "rival_name", attempt.objectForKey("rival_name"));
        setIfPresent(job, "unlocks", attempt.objectForKey("unlocked"));
        if (const Value boss = attempt.objectForKey("boss"); !boss.isAbsent()) {
            const Value rewards = attempt.objectForKey("quest_rewards");
            // Only a dictionary can be copied and given a new "locked" value, hence the last test.
            // In every other case, such as an empty reward list, the boss goes on with the lock
            // state the server sent.
            if (rewards.isArray() && rewards.count() > 0 && boss.isDictionary()) {
                // A boss with rewards still to win is open: on a copy, the reply keeps its own.
                Value open = boss.copy();
                open.setObjectForKey(Value("locked"), Value(false));
                job.setObjectForKey(Value("boss"), open);
            } else {
                job.setObjectForKey(Value("boss"), boss);
            }
        }
        // The record goes under the key the attempt came under, so a "do_sub_job" reply is
        // answered with "do_sub_job" and the caller can tell the kinds apart.
        view.setObjectForKey(Value(attemptKey), itemRecord("XRJobItem", job));
    } else if (missingItems.isArray() && missingItems.count() > 0) {
        static const Value heroTranslations = Value::dictionary({{Value("image_large"), Value("img")}});
        // Heroes and equipment are kept in separate lists for the popup, but both add to the one
        // cost.
        Value assets = Value::array(), heroes = Value::array();
        int64_t cost = 0;
        for (const Value& entry : *missingItems.asArray()) {
            const bool hero = entry.objectForKey("is_general").boolValue();
            const Value record = hero ? itemRecord("XRLieutenantItem", entry, heroTranslations)
                                      : itemRecord("XREquipItem", entry);
            // An owned count above the need misses nothing (and lowers no cost).
            const int64_t missing = std::max<int64_t>(
                0, saturatingSubtract(record.objectForKey("needed").longValue(), record.objectForKey("owned").longValue()));
            // Needing 5, owning 2 at a cost of 100 each misses 3 and adds 300; needing 2 and
            // owning 5 misses 0 and adds nothing. The counts and the cost are read from the built
            // record, not from the raw entry. Saturating arithmetic keeps huge server values at
            // the limit instead of letting the sum wrap round to a wrong sign.
            cost = saturatingAdd(cost, saturatingMultiply(missing, record.objectForKey("cost").longValue()));
            (hero ? heroes : assets).append(Value::dictionary({{Value("item"), record}, {Value("missing"), Value(missing)}}));
        }
        Value popup = Value::dictionary({{Value("assets"), assets}, {Value("lieutenants"), heroes}, {Value("cost"), Value(cost)}});
        setExpected(popup, "job_id", attempt.objectForKey("questId"), kParser);
        // The popup is handed over separately and does not appear in the returned view, so a
        // caller looking only at the view sees no attempt key.
        deliver(Value::dictionary({{Value("XRMissingPopup"), popup}}));
    }

    setIfPresent(view, "quests_done", results.objectForKey("quests_done"));
    return view;
}

// Gathers the values of all entries whose key contains "purchase_success" anywhere, so a key with
// a prefix or suffix counts too. Only the key decides; the value is passed on unread.
Value XRServerDataFactory::getMissingPurchaseDictionary(const Value& results) {
    Value items = Value::array();
    forEachValue(results, [&](const Value& key, const Value& value) {
        // The text test comes before asText because keys may be of other kinds.
        if (key.isText() && key.asText().find("purchase_success") != std::string::npos) items.append(value);
    });
    return Value::dictionary({{Value("items"), items}});
}

// Expects the whole envelope, one level above the results the other parsers here take, and answers
// with the name of a popup rather than a dictionary of data.
Value XRServerDataFactory::determineCollectData(const Value& envelope) {
    const Value rewards =
        envelope.objectForKey("results").objectForKey("collect_job").objectForKey("rewards").objectForKey("results");
    bool monsters = false;
    forEachValue(rewards, [&](const Value&, const Value& reward) {
        const Value list = reward.objectForKey("monster_reward");
        // One reward with a non-empty monster list is enough; the "or" keeps a later reward
        // without monsters from undoing it.
        monsters = monsters || (list.isArray() && list.count() > 0);
    });
    return Value(monsters ? "XRRewardPopup" : "emptyRewardData");
}

// The success mark lies on the action itself, the boss's details one level deeper in "info".
Value XRServerDataFactory::getBossSummonActionResultDictionary(const Value& results) {
    static constexpr const char* kParser = "getBossSummonActionResultDictionary:";
    const Value summon = results.objectForKey("boss_summon_action");
    const Value info = summon.objectForKey("info");
    Value view = Value::dictionary();
    setExpected(view, "success", summon.objectForKey("success"), kParser);
    setExpected(view, "boss_key", info.objectForKey("boss_key"), kParser);
    setExpected(view, "owner_id", info.objectForKey("owner_id"), kParser);
    const Value fps = info.objectForKey("fps_enabled");
    // Always set, with 0 for an absent flag, so the screen need not tell absent from off.
    // "is_event" below is left out instead.
    view.setObjectForKey(Value("fps_enabled"), fps.isAbsent() ? Value(0) : fps);
    // The map screen opens an event boss's own fight by this flag.
    setIfPresent(view, "is_event", info.objectForKey("is_event"));
    return view;
}

// Several names share a general handler: the area popup gets its data unprocessed, and the
// highlight and ask-for-items replies get an empty dictionary.
XR_VIEW_DATA_PARSERS(MissionViewData,
                     XR_HANDLER("getJobsStageDictionary:", getJobsStageDictionary),
                     XR_HANDLER("getJobsLayerDictionary:", getJobsLayerDictionary),
                     XR_HANDLER("getJobsSceneDictionary:", getJobsSceneDictionary),
                     XR_HANDLER("getSubJobsSceneDictionary:", getSubJobsSceneDictionary),
                     XR_HANDLER("getJobsDataDictionary:", getJobsDataDictionary),
                     XR_HANDLER("getJobAreaPopupDictionary:", getDataPassedWithNoProcessing),
                     XR_HANDLER("getJobMasteredDictionary:", getJobMasteredDictionary),
                     XR_HANDLER("getJobsResultsDictionary:", getJobsResultsDictionary),
                     XR_HANDLER("getMissingPurchaseDictionary:", getMissingPurchaseDictionary),
                     XR_HANDLER("determineCollectData:", determineCollectData),
                     XR_HANDLER("getJobHightlightDictionary:", getEmptyDictionary),
                     XR_HANDLER("getBossSummonAskForItemsResultDictionary:", getEmptyDictionary),
                     XR_HANDLER("getBossSummonActionResultDictionary:", getBossSummonActionResultDictionary));
