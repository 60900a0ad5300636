// Smaller hero views: choosing lieutenants for a merge, the fusion popup,
// skin unlock and selection, newly received lieutenants and the player's
// level-up popup.

#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"

using namespace XRViewData;

// Collects the hero records with their order, tries to seat each at the index its order names, and
// falls back to the reply's sequence if that fails. The result carries the name of the list that
// was read as "type", so the caller can tell the main choice from the other one.
Value XRServerDataFactory::getLieutenantsChooseDictionary(const Value& results) {
    const char* listName = results.hasKey("lieutenantsMergeMain") ? "lieutenantsMergeMain" : "lieutenantsMergeOther";
    const Value source = results.objectForKey(listName).objectForKey("lieutenants");

    // The entries that are lieutenants ("action" and "priority" ride along).
    std::vector<std::pair<uint64_t, Value>> entries;
    forEachValue(source, [&](const Value& key, const Value& hero) {
        if (key == Value("action") || key == Value("priority")) return;
        // A negative order counts as very large.
        const int64_t order = hero.objectForKey("order").longValue();
        // The largest value can never be a valid index, so a single negative order fails the range
        // test below and puts the whole list in the server's sequence.
        entries.emplace_back(order < 0 ? UINT64_MAX : static_cast<uint64_t>(order),
                             itemRecord("XRLieutenantItem", hero));
    });

    // Placed by order when the orders fill every place once; otherwise (an
    // order too large, or two on one place) in the server's order.
    std::vector<Value> placed(entries.size());
    bool byOrder = true;
    for (const auto& [order, record] : entries) {
        // The range test has to come first, as it guards the index into placed. With three
        // entries, orders 2, 0, 1 fill every place; 0, 1, 1 stops at the taken place 1, and 1, 2,
        // 3 stops at 3. Distinct orders within range leave no gap, so no later check for empty
        // places is needed.
        if (order >= entries.size() || !placed[order].isAbsent()) {
            byOrder = false;
            break;
        }
        placed[order] = record;
    }
    if (!byOrder) {
        // Overwrites every place, including those already filled before the loop gave up.
        for (size_t i = 0; i < entries.size(); ++i) placed[i] = entries[i].second;
    }
    return Value::dictionary({{Value("lieutenants"), Value::array(std::move(placed))}, {Value("type"), Value(listName)}});
}

// Builds the two merged heroes, the main one and a preview of the main one after the fusion. The
// star count comes once for the whole merge, not with each hero.
Value XRServerDataFactory::getFusionDictionary(const Value& results) {
    static constexpr const char* kParser = "getFusionDictionary:";
    const Value merge = results.objectForKey("merge_lieutenants");
    const Value stars = merge.objectForKey("stars");
    auto hero = [&](const char* key) {
        const Value source = merge.objectForKey(key);
        // Without a hero dictionary or the shared star count the record stays absent, and
        // requiredDictionary is handed that absent value.
        if (!source.isDictionary() || stars.isAbsent()) return Value();
        Value copy = source.copy();
        // Set on a copy, so the hero inside the reply keeps its own fields.
        copy.setObjectForKey(Value("stars"), stars);
        return itemRecord("XRLieutenantItem", copy);
    };
    const Value main = hero("main_lieutenant");
    Value result;
    if (main.isDictionary()) {
        // The preview passes through the mutable record type to have its star raised, then becomes
        // a plain lieutenant record again. A main hero with star 3 gives a result with star 4,
        // while "main" itself still shows 3. With no main hero, result stays absent.
        Value grown = recordWithDictionary("XRMutableLieutenantItem", main);
        grown.setObjectForKey(Value("star"), Value(saturatingAdd(grown.objectForKey("star").longValue(), 1)));
        result = recordWithDictionary("XRLieutenantItem", grown);
    }
    return requiredDictionary(kParser, {{"main", main},
                                        {"first", hero("first_lieutenant")},
                                        {"second", hero("second_lieutenant")},
                                        {"result", result},
                                        {"popup", merge.isDictionary() ? getGenericDictionary(merge) : Value()}});
}

Value XRServerDataFactory::unlockLieutenantSkinDictionary(const Value& results) {
    const Value unlock = results.objectForKey("unlock_lt_skin");
    return requiredDictionary("unlockLieutenantSkinDictionary:",
                              {{"success", unlock.objectForKey("success")}, {"skin", unlock.objectForKey("skin")}});
}

Value XRServerDataFactory::updateLieutenantSkinDictionary(const Value& results) {
    return requiredDictionary("updateLieutenantSkinDictionary:",
                              {{"success", results.objectForKey("update_lt_skin_selection").objectForKey("success")}});
}

Value XRServerDataFactory::gotNewLieutenantsDictionary(const Value& results) {
    return requiredDictionary(
        "gotNewLieutenantsDictionary:",
        {{"new_lieutenants", results.objectForKey("got_new_lieutenants").objectForKey("new_lieutenants")}});
}

// Takes the level-up entry itself, not the whole results. The order of the pairs matters:
// dictionaryUntilAbsent ends at the first absent value, so an entry without "avail_pts" loses
// "health" too.
Value XRServerDataFactory::getLevelUpDictionary(const Value& entry) {
    // Turned into a number because the text formats it with %1$d; 5 new points give "5 & FULL
    // RECHARGE!" in the English default.
    const Value points(static_cast<long long>(entry.objectForKey("new_pts").longValue()));
    return Value::dictionaryUntilAbsent({
        {Value("name_txt"), upperCaseOrAbsent(entry.objectForKey("lvl_title"))},
        {Value("info_txt"), Value(localized("comm_full_recharge_variable", "%1$d & FULL RECHARGE!", {points}))},
        {Value("skill_pts"), entry.objectForKey("avail_pts")},
        {Value("health"), entry.objectForKey("health_max")},
    });
}

// Ties each parser name, colon included, to its method; a parser added above needs its own entry
// here to be found by name.
XR_VIEW_DATA_PARSERS(LieutenantChooseViewData,
                     XR_HANDLER("getLieutenantsChooseDictionary:", getLieutenantsChooseDictionary),
                     XR_HANDLER("getFusionDictionary:", getFusionDictionary),
                     XR_HANDLER("unlockLieutenantSkinDictionary:", unlockLieutenantSkinDictionary),
                     XR_HANDLER("updateLieutenantSkinDictionary:", updateLieutenantSkinDictionary),
                     XR_HANDLER("gotNewLieutenantsDictionary:", gotNewLieutenantsDictionary),
                     XR_HANDLER("getLevelUpDictionary:", getLevelUpDictionary));
