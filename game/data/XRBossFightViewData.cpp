// Boss fights and the start of a player battle: the fight view with its
// attacks and attackers, the boss summon list, the leader board and the
// battle start with its duel or invasion view.

#include "framework/ui/util/KTUtilities.h"
#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Format.h"

using namespace XRViewData;

namespace {

// Shared by the helpers below, which work for that parser and use its name in their log messages.
constexpr const char* kFightParser = "getBossFPSFightDictionary:";

// An attack group of "special" or "super": its attacks dictionary with the
// group's description on it.
Value groupAttack(const Value& group) {
    // The group's own fields are written after the copy, so where the attacks dictionary and the
    // group both have a "name" or a "sort_order", the group's stays.
    Value attack = writableCopy(group.objectForKey("attacks"));
    for (const char* key : {"name", "xml", "linkage", "image", "flavor", "desc", "sort_order"}) {
        setExpected(attack, key, group.objectForKey(key), kFightParser);
    }
    // The ammo icon is optional, unlike the seven fields above, so a group without one is not
    // treated as incomplete.
    setIfPresent(attack, "ammo_icon_img", group.objectForKey("ammo_icon_img"));
    return attack;
}

// Files an attack under its sort order; a later one with the same order replaces it.
void fileAttack(const Value& params, const Value& attack, const Value& sortOrder) {
    // The sort order is the key under which an attack is filed, so without one, missing or null,
    // there is no place to put it.
    if (sortOrder.isNil()) {
        XR_LOG("%@: an attack without \"sort_order\" is left out", kFightParser);
        return;
    }
    // The sort order is used as sent, with no conversion. Although params is a const reference,
    // the write reaches the caller's dictionary; that is how getBossFPSFightDictionary collects
    // its attacks.
    params.setObjectForKey(sortOrder, attack);
}

}  // namespace

// Moves an attacker's flat hero fields into a record under "lt". Used for the fight view and for
// the leader board, so both lists have the same layout.
Value XRServerDataFactory::attackerWithHero(const Value& attacker) {
    Value out = writableCopy(attacker);
    // The record is built from the original attacker and not from the copy, so removing the keys
    // from the copy cannot affect it.
    out.setObjectForKey(Value("lt"), itemRecord("XRLieutenantItem", attacker, opponentTranslations()));
    auto d = out.asDictionary();
    // These are the server-side names in opponentTranslations. Their values now live in the hero
    // record, and a key added to that table has to be added here too, or it stays behind on the
    // attacker.
    for (const char* key : {"general_rarity", "general_stars", "general", "general_large"}) d->removeObjectForKey(Value(key));
    return out;
}

Value XRServerDataFactory::getBossFPSFightDictionary(const Value& results) {
    Value fight;
    // The first of these keys that is present wins, in this order.
    for (const char* key : {"XRBossFPSFightLayer", "join_event_boss", "join_community_boss", "XRBossFPSEventFightLayer"}) {
        fight = results.objectForKey(key);
        if (!fight.isAbsent()) break;
    }
    // With none of the keys there, the results are taken to be the fight itself.
    // getBossFightDictionary depends on this, since it passes on an entry it has already
    // unwrapped.
    if (fight.isAbsent()) fight = results;
    if (!fight.isDictionary()) return Value();

    Value params = Value::dictionary();
    // Plain, "special" and "super" attacks all land in one dictionary, so their sort orders must
    // differ across all three kinds: a special group and a plain attack that both have 4 share one
    // place, and the one visited later keeps it.
    forEachValue(fight.objectForKey("available_attacks"), [&](const Value& key, const Value& value) {
        if (value.isNull()) return;
        if (key == Value("special") || key == Value("super")) {
            // These two keys hold lists of groups, each filed under the group's sort order; a
            // value that is not a list adds nothing.
            if (auto groups = value.asArray()) {
                for (const Value& group : *groups) fileAttack(params, groupAttack(group), group.objectForKey("sort_order"));
            }
        } else {
            fileAttack(params, value, value.objectForKey("sort_order"));
        }
    });
    // The view starts as a copy of the whole fight, so fields not handled here reach the screen as
    // sent, "available_attacks" included.
    Value view = fight.copy();
    view.setObjectForKey(Value("attack_params"), params);
    // Replaces the copied list under the same key, reading from the untouched fight.
    view.setObjectForKey(Value("attacker_list"),
                         mapList(fight.objectForKey("attacker_list"), [&](const Value& a) { return attackerWithHero(a); }));
    return view;
}

// Finds the fight data in the replies to the various fight actions, then leaves all building to
// getBossFPSFightDictionary.
Value XRServerDataFactory::getBossFightDictionary(const Value& results) {
    Value entry;
    for (const char* key : {"attack_boss_result", "attack_data", "refresh_data", "cta_success", "cta_failure"}) {
        entry = results.objectForKey(key);
        if (!entry.isAbsent()) break;
    }
    // Last resort: a forced reload carries the fight under "data", anything else is looked for
    // under "got_monster". If that is missing too, the parser below gets no dictionary and returns
    // nothing.
    if (entry.isAbsent()) {
        entry = results.objectForKey("action") == Value("force_reload_boss") ? results.objectForKey("data")
                                                                              : results.objectForKey("got_monster");
    }
    return getBossFPSFightDictionary(entry);
}

Value XRServerDataFactory::getBossListCreateDictionary(const Value& results) {
    Value bosses = Value::array();
    // The monsters come as a list of lists and are flattened: [[A, B], [C]] becomes [A, B, C].
    // With no monsters the view still has its "array", only empty.
    if (auto groups = results.objectForKey("bossListCreate").objectForKey("summon_list").objectForKey("monsters").asArray()) {
        for (const Value& group : *groups) {
            if (auto list = group.asArray()) {
                for (const Value& boss : *list) bosses.append(itemRecord("XRBossItem", boss));
            }
        }
    }
    return Value::dictionary({{Value("array"), bosses}});
}

Value XRServerDataFactory::getBossFPSLeaders(const Value& results) {
    const Value community = results.objectForKey("get_community_boss_leaders");
    // The event's list comes first, then the community's, then one lying directly in the results.
    Value list = results.objectForKey("get_event_boss_leaders").objectForKey("attacker_list");
    if (list.isAbsent()) list = community.objectForKey("attacker_list");
    if (list.isAbsent()) list = results.objectForKey("attacker_list");
    // The view is based on the community entry even when the list was found elsewhere, so the
    // other community fields are kept and only "attacker_list" is overwritten with the chosen
    // list.
    Value view = writableCopy(community);
    view.setObjectForKey(Value("attacker_list"), mapList(list, [&](const Value& a) { return attackerWithHero(a); }));
    return view;
}

Value XRServerDataFactory::getBattleStartDictionary(const Value& results) {
    const Value action = results.objectForKey("battle_list_battle_action");
    const Value result = action.objectForKey("battle_result");
    // Tested before "cannot_battle", so a refusal that comes without a battle result gives nothing
    // at all.
    if (result.isAbsent()) return Value();
    if (action.objectForKey("cannot_battle").boolValue()) {
        // A refused battle gives a view with this flag alone, so the screen must check it before
        // reading either player.
        return Value::dictionary({{Value("cannot_battle"), action.objectForKey("cannot_battle")}});
    }
    const bool duel = result.objectForKey("IS_DUEL").boolValue();
    const bool arena = result.objectForKey("arena").boolValue();
    // The fight data comes beside the action's entry, as in the screens' own
    // replies ({"battle_eq": {"player", "opponent"}}); one nested a second
    // time under "battle_eq" is read too.
    Value eq = results.objectForKey("battle_eq");
    // Brings both forms to one: fight data holding "player" and "opponent" directly gets a
    // "battle_eq" level around it, while data that already has that level is left as it is.
    if (!eq.objectForKey("battle_eq").isDictionary()) eq = Value::dictionary({{Value("battle_eq"), eq}});
    // Adding the layer key makes the data look like the duel or invasion screen's own reply, so
    // those parsers can be reused. The copy gives the keys added below a dictionary of their own.
    Value view = (duel ? getDuelDictionary(Value::dictionary({{Value("XRDuelLayer"), eq}}))
                       : getBattleInvadeDictionary(Value::dictionary({{Value("XRInvadeLayer"), eq}})))
                     .copy();
    // The wrapper supplies the "battle_attack" key that parser reads. If it returns nothing, the
    // view goes without "attack_results".
    setIfPresent(view, "attack_results", getBattleResultsDictionary(Value::dictionary({{Value("battle_attack"), action}})));
    setIfPresent(view, "is_arena", result.objectForKey("arena"));
    // An image named by the server goes before everything else; the arena has one fixed picture,
    // and only other fights draw a random one.
    Value background = action.objectForKey("image");
    if (background.isAbsent()) {
        if (arena) {
            background = Value("arena/arena_battle_bg.jpg");
        } else {
            // The upper bound must match the number of pictures of each kind, three for duels and
            // two for invasions. A drawn 2 gives bg_duel_2.png or bg_invade_2.png. The number is a
            // long because the format uses %li.
            const long number = KTRandom::randomIntegerWithMinimumMaximum(1, duel ? 3 : 2);
            background = Value(stringWithFormat(duel ? "dynamic_images/bg_duel_%li.png" : "dynamic_images/bg_invade_%li.png",
                                                number));
        }
    }
    view.setObjectForKey(Value("bg"), background);
    // The token counts are put at the top level here, besides the ones getBattleResultsDictionary
    // places inside "attack_results".
    if (arena) {
        const Value r = result.objectForKey("results");
        setExpected(view, "tokens", r.objectForKey("TOKENS"), "getBattleStartDictionary:");
        setExpected(view, "tokens_max", r.objectForKey("TOKENS_MAX"), "getBattleStartDictionary:");
    }
    return view;
}

// Holds three kinds of entry: parsers that build a view, results handed on unchanged, and
// identifiers that get an empty dictionary. To give one of the latter two a view of its own, write
// a parser and change the function on its line.
XR_VIEW_DATA_PARSERS(BossFightViewData,
                     XR_HANDLER("getBossFPSFightDictionary:", getBossFPSFightDictionary),
                     XR_HANDLER("getBossFightDictionary:", getBossFightDictionary),
                     XR_HANDLER("getBossListCreateDictionary:", getBossListCreateDictionary),
                     XR_HANDLER("getBossFPSLeaders:", getBossFPSLeaders),
                     XR_HANDLER("getCommunityBossBasicData:", getCommunityBossBasicData),
                     XR_HANDLER("getBattleStartDictionary:", getBattleStartDictionary),
                     // Results the screens read as the server sends them.
                     XR_HANDLER("bossFPSOutOfAmmo:", getDataPassedWithNoProcessing),
                     XR_HANDLER("bossFPSPopupMessage:", getDataPassedWithNoProcessing),
                     XR_HANDLER("getBossFPSCollectMessage:", getDataPassedWithNoProcessing),
                     XR_HANDLER("getBossFPSCollectResults:", getDataPassedWithNoProcessing),
                     XR_HANDLER("getBossFPSAttackResults:", getDataPassedWithNoProcessing),
                     XR_HANDLER("getBossFPSExecuteResults:", getDataPassedWithNoProcessing),
                     XR_HANDLER("getBossFPSLog:", getDataPassedWithNoProcessing),
                     // Identifiers whose screens act on the identifier alone.
                     XR_HANDLER("getCTADictionary:", getEmptyDictionary),
                     XR_HANDLER("getAllyHit:", getEmptyDictionary),
                     XR_HANDLER("getBonusCTA:", getEmptyDictionary),
                     XR_HANDLER("getBonusCTARequired:", getEmptyDictionary),
                     XR_HANDLER("getBonusLieutenant:", getEmptyDictionary),
                     XR_HANDLER("getBossFightAttackCTAHelp:", getEmptyDictionary),
                     XR_HANDLER("getBossFightAttackDead:", getEmptyDictionary),
                     XR_HANDLER("getBossFightAttackExecuteFail:", getEmptyDictionary),
                     XR_HANDLER("getBossFightAttackExecuteSuccess:", getEmptyDictionary),
                     XR_HANDLER("getBossFightAttackFailure:", getEmptyDictionary),
                     XR_HANDLER("getBossFightAttackRegularHit:", getEmptyDictionary),
                     XR_HANDLER("getBossFightAttackSmallCrit:", getEmptyDictionary),
                     XR_HANDLER("getBossFightAttackSmallDamage:", getEmptyDictionary),
                     XR_HANDLER("getBossFightAttackSuccess:", getEmptyDictionary));
