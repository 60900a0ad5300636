// The boss side of the game outside the fight: the special event scene, the
// public and own boss lists, the boss execution screen, the rewards of a
// won boss fight, the fight information popup, the notice of a boss made
// public, the class choice and an ally's failed execution.

#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"

using namespace XRViewData;

namespace {

constexpr const char* kEventParser = "getBossSpecialEventSceneDictionary:";

// A missing flag stays missing instead of turning into false, so that requiredDictionary can tell
// "not sent" from "no".
Value flagOrAbsent(const Value& v) { return v.isAbsent() ? Value() : Value(v.boolValue()); }

// A list the event must have (an empty one is fine).
Value requiredList(const Value& v, const char* key) {
    // The exception is not caught in these helpers, so one reward tier without its "items" list
    // stops the whole event scene and not just that tier.
    if (!v.isArray()) throw KTParseFailure(std::string(kEventParser) + ": no list under \"" + key + "\"");
    return v;
}

// Builds one line of a reward tier. Level and count become text for display, while "item" is
// passed on as sent and not made into a record.
Value itemLine(const Value& line) {
    return requiredDictionary(kEventParser, {{"level", textFormOrAbsent(line.objectForKey("level"))},
                                             {"count", textFormOrAbsent(line.objectForKey("count"))},
                                             {"item", line.objectForKey("item")},
                                             {"is_general", flagOrAbsent(line.objectForKey("is_general"))},
                                             {"is_currency", flagOrAbsent(line.objectForKey("is_currency"))}});
}

// The middle level of the nesting: the scene maps its "rewards" through this function, which in
// turn maps each tier's "items" through itemLine.
Value rewardTier(const Value& tier) {
    return requiredDictionary(
        kEventParser, {{"reward_name", textFormOrAbsent(tier.objectForKey("reward_name"))},
                       {"reward_description", textFormOrAbsent(tier.objectForKey("reward_description"))},
                       {"reward_level_name", textFormOrAbsent(tier.objectForKey("reward_level_name"))},
                       {"items", mapList(requiredList(tier.objectForKey("items"), "items"), itemLine)}});
}

}  // namespace

Value XRServerDataFactory::getBossSpecialEventSceneDictionary(const Value& results) {
    const Value e = results.objectForKey("XRBossSpecialEventLayer");
    auto text = [&](const char* key) { return textFormOrAbsent(e.objectForKey(key)); };
    auto flag = [&](const char* key) { return flagOrAbsent(e.objectForKey(key)); };
    // These fields are asked for at every stage of the event, before it starts as well as after it
    // ends. The ones that depend on the stage are added further down.
    Value view = requiredDictionary(kEventParser, {
                                                      {"join_info_1", text("join_info_1")},
                                                      {"join_info_2", text("join_info_2")},
                                                      {"join_image", text("join_image")},
                                                      {"join_image_width", text("join_image_width")},
                                                      {"join_image_height", text("join_image_height")},
                                                      {"event_is_over", flag("event_is_over")},
                                                      {"event_has_started", flag("event_has_started")},
                                                      {"event_duration", text("event_duration")},
                                                      {"header_image", text("header_image")},
                                                      {"rewards_header_image", text("rewards_header_image")},
                                                      {"player_rank", text("player_rank")},
                                                      {"gold_item_image", text("gold_item_image")},
                                                      {"gold_item_count", text("gold_item_count")},
                                                      {"rewards", mapList(requiredList(e.objectForKey("rewards"), "rewards"), rewardTier)},
                                                  });
    // Optional, so it is kept out of the required set above.
    setIfPresent(view, "initial_tab", text("initial_tab"));
    // The two flags give three stages: not started shows the pending status; started and running
    // shows the live status, the join data and the player's boss standing; started and over shows
    // the standing only.
    const bool started = e.objectForKey("event_has_started").boolValue();
    const bool over = e.objectForKey("event_is_over").boolValue();
    // Joining is possible only while the event runs, so these three are not expected once it is
    // over.
    if (started && !over) {
        setExpected(view, "live_event_status", text("live_event_status"), kEventParser);
        setExpected(view, "join_action", text("join_action"), kEventParser);
        setExpected(view, "join_params", e.objectForKey("join_params"), kEventParser);
    }
    // Covers the running and the finished event alike, since the player's level and points still
    // matter after the end.
    if (started) {
        setExpected(view, "boss_level", text("boss_level"), kEventParser);
        // The points are turned into text first and then placed in the format: 1200 gives "1200
        // pts".
        view.setObjectForKey(Value("boss_points"), Value(localized("comm_player_points_format", "%1$@ pts",
                                                                   {Value(textForm(e.objectForKey("boss_points")))})));
    } else {
        // Chosen by "event_has_started" alone; "event_is_over" is not looked at for an event that
        // has not begun.
        setExpected(view, "pending_event_status", text("pending_event_status"), kEventParser);
    }
    return view;
}

// ---- boss lists -----------------------------------------------------------------------------------

namespace {

// Gives the two pairs all boss lists share plus one or two of the caller's. In each pair the
// record's key comes first and the server's second, so "img" is read from "list_img".
Value listTranslations(const char* fourthKey, const char* fourthFrom, const char* fifthKey = nullptr,
                       const char* fifthFrom = nullptr) {
    Value t = Value::dictionary({{Value("img"), Value("list_img")},
                                 {Value("name"), Value("monster_name")},
                                 {Value(fourthKey), Value(fourthFrom)}});
    // The second extra pair is optional; a null key leaves it out.
    if (fifthKey) t.setObjectForKey(Value(fifthKey), Value(fifthFrom));
    return t;
}

}  // namespace

// Common to the public and own lists: the caller picks the record class and the translations, and
// the bosses are read from "monster_list". The result has the single key "array", the same shape
// getBossListCreateDictionary returns.
Value XRServerDataFactory::bossListView(const Value& list, const char* recordClass, const Value& translations) {
    return Value::dictionary({{Value("array"), mapList(list.objectForKey("monster_list"), [&](const Value& boss) {
                                   return itemRecord(recordClass, boss, translations);
                               })}});
}

Value XRServerDataFactory::getBossListLayerPublicDictionary(const Value& results) {
    // The table is built the first time this branch runs and reused after that. Here the attacker
    // counts arrive as "curCount" and "maxCount" and have to be mapped to the record's names.
    if (const Value list = results.objectForKey("bossListPublic"); !list.isAbsent()) {
        static const Value t = listTranslations("max_attackers", "maxCount", "num_attackers", "curCount");
        return bossListView(list, "XRBossItem", t);
    }
    // The reply to a submitted boss code shows the same kind of list, but needs the remaining time
    // mapped in place of the attacker counts.
    if (const Value list = results.objectForKey("submit_boss_code"); !list.isAbsent()) {
        static const Value t = listTranslations("time_remaining", "time_left");
        return bossListView(list, "XRBossItem", t);
    }
    // With neither key present, "monster_list" is expected directly in the results. The empty
    // table means that the bosses are read by the record's own key names.
    return bossListView(results, "XRBossItem", Value::dictionary());
}

Value XRServerDataFactory::getBossListLayerYoursDictionary(const Value& results) {
    // The attacker counts come under the record's own keys ("num_attackers",
    // "max_attackers"), not under the public list's names.
    static const Value t = listTranslations("time_remaining", "time_left");
    // Uses the same pairs as the list for a submitted code, but builds XREmpireBossItem records
    // instead of XRBossItem.
    return bossListView(results.objectForKey("bossListYours"), "XREmpireBossItem", t);
}

// ---- execution, rewards and popups ----------------------------------------------------------------

Value XRServerDataFactory::getBossExecutionDictionary(const Value& results) {
    const Value screen = results.objectForKey("XRBossExecutionLayer");
    // Nothing is returned without a proper screen entry, as the view below starts from a copy of
    // it.
    if (!screen.isDictionary()) return Value();
    Value view = screen.copy();
    // The null pointer keeps "arena" off the methods, unlike in getBattleExecutionDictionary; the
    // sorting is the same. The raw "execution_skills" stay in the copied view beside the sorted
    // "methods".
    view.setObjectForKey(Value("methods"), sortedExecutionMethods(screen.objectForKey("execution_skills"), nullptr));
    return view;
}

// Shared by the reward screen and the fight information popup, so both show the same kind of
// record for a given reward.
Value XRServerDataFactory::bossRewardRecord(const Value& reward) {
    // Category 150 alone selects the hero record; a reward with 149 or 151 becomes an
    // XRWeaponItem.
    const bool hero = reward.objectForKey("item_category").longValue() == 150;
    return itemRecord(hero ? "XRLieutenantItem" : "XRWeaponItem", reward);
}

Value XRServerDataFactory::getBossCollectData(const Value& entry) {
    const Value collect = entry.objectForKey("collect_reward");
    const Value rewards = mapList(collect.objectForKey("data"), [&](const Value& reward) {
        const Value type = reward.objectForKey("type");
        // Rewards of these three types are passed on as sent, so the list mixes plain dictionaries
        // with item records, and its reader has to check the type before treating an entry as an
        // item.
        if (type == Value("demi") || type == Value("favor") || type == Value("class_coins")) return reward;
        return bossRewardRecord(reward);
    });
    const Value points = collect.objectForKey("points");
    // Missing points become 0, so a reader need not handle a reply without them.
    return Value::dictionaryUntilAbsent(
        {{Value("rewards"), rewards}, {Value("points"), points.isAbsent() ? Value(0) : points}});
}

Value XRServerDataFactory::getBossFightInfoPopupDictionary(const Value& results) {
    const Value info = results.objectForKey("XRBossFightInfoPopup");
    const Value rewards = mapList(info.objectForKey("loot").objectForKey("data"), [&](const Value& reward) {
        // Stricter than getBossCollectData: only the type "item" gives a record here, and every
        // other type yields an empty value instead of being passed on.
        return reward.objectForKey("type") == Value("item") ? bossRewardRecord(reward) : Value();
    });
    // The names cross here: what the screen reads as "public" arrives under "info".
    return Value::dictionaryUntilAbsent({{Value("rewards"), rewards}, {Value("public"), info.objectForKey("info")}});
}

Value XRServerDataFactory::getMakeBossPublicDictionary(const Value& results) {
    const Value notice = results.objectForKey("boss_public");
    // Without a notice the results go back unchanged, so the caller can get either the server's
    // own dictionary or the short one with "message" and "title".
    if (notice.isAbsent()) return results;
    return Value::dictionaryUntilAbsent(
        {{Value("message"), notice.objectForKey("msg")}, {Value("title"), notice.objectForKey("title")}});
}

// Adds nothing to the data; it only hands the screen a copy it can write to instead of the reply.
Value XRServerDataFactory::getChooseClassDictionary(const Value& data) { return writableCopy(data); }

Value XRServerDataFactory::getAllyExecuteFailDictionary(const Value&) {
    // The popup shows placeholder texts and the first sample hero whatever the server sends.
    Value hero = recordOperation("XRLieutenantItem", "populateItemFromTestFactory:", Value(0));
    // If no sample hero can be made, an empty dictionary takes its place, so "lieutenant" is a
    // dictionary in either case.
    return Value::dictionaryUntilAbsent({{Value("info"), Value("This is the info")},
                                         {Value("title"), Value("This is the title")},
                                         {Value("lieutenant"), hero.isDictionary() ? hero : Value::dictionary()}});
}

// Covers the boss screens outside the fight together with the class choice and the ally popup. A
// parser added above needs its selector entered here.
XR_VIEW_DATA_PARSERS(BossListViewData,
                     XR_HANDLER("getBossSpecialEventSceneDictionary:", getBossSpecialEventSceneDictionary),
                     XR_HANDLER("getBossListLayerPublicDictionary:", getBossListLayerPublicDictionary),
                     XR_HANDLER("getBossListLayerYoursDictionary:", getBossListLayerYoursDictionary),
                     XR_HANDLER("getBossExecutionDictionary:", getBossExecutionDictionary),
                     XR_HANDLER("getBossCollectData:", getBossCollectData),
                     XR_HANDLER("getBossFightInfoPopupDictionary:", getBossFightInfoPopupDictionary),
                     XR_HANDLER("getMakeBossPublicDictionary:", getMakeBossPublicDictionary),
                     XR_HANDLER("getChooseClassDictionary:", getChooseClassDictionary),
                     XR_HANDLER("getAllyExecuteFailDictionary:", getAllyExecuteFailDictionary));
