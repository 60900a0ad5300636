// Bosses: the special event scene, boss lists, boss execution, collected
// rewards, the information and public-boss popups, class choice, an ally's
// failed execution; the fight view, summon list, leader board and the start
// of a player battle.

#include <set>

#include "ViewDataTestSupport.h"
#include "framework/ui/util/KTUtilities.h"

using namespace datatest;

namespace {

// Checks the views built for boss screens, from the event scene and the boss lists to the fight
// and the start of a player battle. Replies are written as JSON text, often joined from fragments
// so that several cases share a base, and are run through view for a single result or through
// answer for the whole set of entries. Many replies carry competing values for the same purpose,
// so the expected view also tells which source was read. The battle start draws its background at
// random, which the tests control by seeding the random source.
class BossViewDataTest : public ViewDataTest {};

// The inside of a dictionary, without braces or a trailing comma, so that callers can add flags.
// It holds the values for running, finished and pending events all at once; what a view leaves out
// is therefore decided by the flags and not by missing data.
constexpr const char* kEventBase = R"("join_info_1":"Join","join_info_2":2,"join_image":"j.png",
    "join_image_width":100,"join_image_height":50.5,"event_duration":3600,"header_image":"h.png",
    "rewards_header_image":"rh.png","player_rank":4,"gold_item_image":"gold.png","gold_item_count":9,
    "rewards":[{"reward_name":"Top","reward_description":"Best","reward_level_name":"L1",
        "items":[{"level":1,"count":2,"item":{"id":5},"is_general":1,"is_currency":0}]}],
    "initial_tab":1,"live_event_status":"live","join_action":"join_boss","join_params":{"id":3},
    "boss_level":12,"boss_points":1500,"pending_event_status":"soon")";

}  // namespace

TEST_F(BossViewDataTest, SpecialEventByItsState) {
    // The part of the view that is the same in each state. Numbers turn into text, so 50.5 becomes
    // "50.5", while the item-line flags turn into booleans: is_general 1 gives true and
    // is_currency 0 gives false. The item dictionary is passed on as it is.
    const std::string fixed = R"("join_info_1":"Join","join_info_2":"2","join_image":"j.png","join_image_width":"100",
        "join_image_height":"50.5","event_duration":"3600","header_image":"h.png","rewards_header_image":"rh.png",
        "player_rank":"4","gold_item_image":"gold.png","gold_item_count":"9","initial_tab":"1",
        "rewards":[{"reward_name":"Top","reward_description":"Best","reward_level_name":"L1",
            "items":[{"level":"1","count":"2","item":{"id":5},"is_general":true,"is_currency":false}]}])";
    struct Case {
        const char* name;
        const char* flags;
        // What the state adds. A running event shows the live status, the join action, the level
        // and the points; one that is over keeps just the level and points; one that has not
        // started has only the pending status. Points gain a unit, 1500 becoming "1500 pts".
        const char* extra;
    } cases[] = {
        {"running", R"("event_has_started":true,"event_is_over":false)",
         R"("event_has_started":true,"event_is_over":false,"live_event_status":"live","join_action":"join_boss",
            "join_params":{"id":3},"boss_level":"12","boss_points":"1500 pts")"},
        {"started and over", R"("event_has_started":1,"event_is_over":1)",
         R"("event_has_started":true,"event_is_over":true,"boss_level":"12","boss_points":"1500 pts")"},
        {"not started", R"("event_has_started":false,"event_is_over":false)",
         R"("event_has_started":false,"event_is_over":false,"pending_event_status":"soon")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Value got = view("XRBossSpecialEventLayer", std::string(R"({"XRBossSpecialEventLayer":{)") + kEventBase +
                                                              "," + c.flags + "}}");
        EXPECT_TRUE(viewMatches(got, "{" + fixed + "," + c.extra + "}"));
    }

    // Each of the base values, tier values and item-line values is required.
    for (const char* missing : {"\"join_image\"", "\"reward_level_name\"", "\"is_currency\"", "\"gold_item_count\""}) {
        SCOPED_TRACE(missing);
        std::string event = std::string(kEventBase) + R"(,"event_has_started":true,"event_is_over":false)";
        // The quotes are part of the search text, so "join_image" cannot match the start of
        // "join_image_width".
        const size_t at = event.find(missing);
        // Renaming the key keeps the JSON valid and the value in place, so the only thing wrong
        // with the reply is that the required key is gone.
        event.replace(at, std::string(missing).size(), "\"renamed\"");
        // Emptied for each key, so that the count below refers to this reply alone.
        delegate->errors.clear();
        const Value got = answer("XRBossSpecialEventLayer",
                                 R"({"action":"XRBossSpecialEventLayer","results":{"XRBossSpecialEventLayer":{)" + event + "}}}");
        // One missing value is enough to lose the whole answer, even when it sits deep inside a
        // single item line of a reward tier.
        EXPECT_TRUE(got.isAbsent());
        // An ASSERT, since the next line reads the first error and needs it to exist.
        ASSERT_EQ(delegate->errors.size(), 1u);
        EXPECT_EQ(delegate->errors[0].reason(), KTServerDataFactory::kReasonMain);
    }
}

TEST_F(BossViewDataTest, BossListsBySource) {
    // Each property is given under two names with different values: l.png and i.png, Mole and n, 6
    // and 1, 2 and 4. The record that comes out thus shows which of the two names a source reads.
    const char* boss = R"({"boss_key":"k1","list_img":"l.png","img":"i.png","monster_name":"Mole","name":"n",
        "maxCount":6,"max_attackers":1,"curCount":2,"num_attackers":4,"likes":5})";
    struct Case {
        const char* name;
        const char* identifier;
        std::string results;
        // The public list reads maxCount and curCount, 6 and 2, while own bosses read
        // max_attackers and num_attackers, 1 and 4, and show likes as votes. A submitted code
        // gives neither a key nor an attacker count. When the list sits directly in the results,
        // only the image and the name are taken, from img and name, although the identifier is the
        // same as in the first row.
        const char* record;
    } cases[] = {
        {"public list", "bossListPublic", std::string(R"({"bossListPublic":{"monster_list":[)") + boss + "]}}",
         R"({"@record":"XRBossItem","bossKey":"k1","image":"l.png","name":"Mole","maxAttackers":6,"numberOfAttackers":2})"},
        {"a submitted code", "submit_boss_code", std::string(R"({"submit_boss_code":{"monster_list":[)") + boss + "]}}",
         R"({"@record":"XRBossItem","image":"l.png","name":"Mole","maxAttackers":1})"},
        {"the results themselves", "bossListPublic", std::string(R"({"monster_list":[)") + boss + "]}",
         R"({"@record":"XRBossItem","image":"i.png","name":"n"})"},
        {"own bosses", "bossListYours", std::string(R"({"bossListYours":{"monster_list":[)") + boss + "]}}",
         R"({"@record":"XREmpireBossItem","image":"l.png","name":"Mole","votes":5,"maxAttackers":1,"numberOfAttackers":4})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(viewMatches(view(c.identifier, c.results), std::string(R"({"array":[)") + c.record + "]}"));
    }
}

TEST_F(BossViewDataTest, CollectedRewardsInformationAndPopups) {
    // The collect entry comes as a common entry.
    const Value collected = answer("x", R"({"action":"x","results_common":[{"action":"boss_fight_collect_action",
        "collect_reward":{"data":[{"type":"favor","amount":5},{"type":"item","item_category":150,"name":"Hero"},
            {"type":"item","item_category":151,"name":"Gun"},{"type":"demi","n":1},{"type":"class_coins"}]}}]})");
    EXPECT_TRUE(viewMatches(collected["boss_fight_collect_action:0"], R"({"rewards":[
        {"type":"favor","amount":5},{"@record":"XRLieutenantItem","info":"Hero"},{"@record":"XRWeaponItem","name":"Gun"},
        {"type":"demi","n":1},{"type":"class_coins"}],"points":0})"));
    // An empty reward list is kept as an empty list, and points that are sent replace the default
    // of 0.
    const Value withPoints = answer("x", R"({"action":"x","results_common":[{"action":"boss_fight_collect_action",
        "collect_reward":{"data":[],"points":350}}]})");
    EXPECT_TRUE(viewMatches(withPoints["boss_fight_collect_action:0"], R"({"rewards":[],"points":350})"));

    // Here the loot is filtered as well as converted: the favor row, which the collect action
    // above would keep, is dropped. The category may be the text "150", and an item without a
    // category is taken for a weapon. The info dictionary moves to the key public.
    EXPECT_TRUE(viewMatches(view("XRBossFightInfoPopup", R"({"XRBossFightInfoPopup":{"info":{"public":true},
        "loot":{"data":[{"type":"item","item_category":"150","name":"H"},{"type":"favor"},{"type":"item","name":"W"}]}}})"),
                            R"({"rewards":[{"@record":"XRLieutenantItem","info":"H"},{"@record":"XRWeaponItem","name":"W"}],
        "public":{"public":true}})"));

    // A generic-popup row: the notice shows in the generic popup.
    EXPECT_TRUE(viewMatches(answer("boss_public", R"({"action":"boss_public","results":{"boss_public":{"msg":"Shared","title":"Done"}}})"),
                            R"({"XRGenericPopup:0":{"message":"Shared","title":"Done"}})"));
    // With no boss_public dictionary inside, the results themselves serve as the popup's content,
    // and msg is then not renamed to message.
    EXPECT_TRUE(viewMatches(answer("boss_public", R"({"action":"boss_public","results":{"msg":"as is"}})"),
                            R"({"XRGenericPopup:0":{"msg":"as is"}})"));

    EXPECT_TRUE(viewMatches(view("XRChooseClassPopup", R"({"classes":[1,2]})"), R"({"classes":[1,2]})"));

    // The ally execution failure ignores the reply.
    EXPECT_TRUE(viewMatches(view("boss_fight_ally_execute_fail", R"({"info":"real"})"),
                            R"({"info":"This is the info","title":"This is the title",
        "lieutenant":{"@record":"XRLieutenantItem","name":"Hero 0"}})"));

    // The sorted list is added under methods. The execution_skills that were sent stay beside it
    // in their original order, so sorting must not touch the reply's own list.
    const Value execution = view("XRBossExecutionLayer", R"({"XRBossExecutionLayer":{"boss":"b","execution_skills":[
        {"name":"late","execution_sort":5},{"name":"early","execution_sort":1}]}})");
    EXPECT_TRUE(viewMatches(execution, R"({"boss":"b","execution_skills":[{"name":"late","execution_sort":5},
        {"name":"early","execution_sort":1}],"methods":[{"@record":"XRExecutionPlankItem","name":"early"},
        {"@record":"XRExecutionPlankItem","name":"late"}]})"));
    EXPECT_TRUE(delegate->errors.empty());
}

// ---- the fight ------------------------------------------------------------------------------------------

TEST_F(BossViewDataTest, FightViewAttacksAndAttackers) {
    // An attack group may be a single dictionary, a list or null, and null adds nothing. Punch and
    // Ice both have sort_order 1; the expected result holds Ice there, the one that comes later in
    // the reply. The contents of attacks move up into the entry, so damage stands next to the
    // name.
    const char* fight = R"({"boss":"Mole","available_attacks":{
        "basic":{"name":"Punch","sort_order":1},
        "special":[{"name":"Fire","xml":"f.xml","linkage":"fire","image":"f.png","flavor":"hot","desc":"burns",
                    "sort_order":2,"ammo_icon_img":"ammo.png","attacks":{"damage":10}},
                   {"name":"Ice","xml":"i.xml","linkage":"ice","image":"i.png","flavor":"cold","desc":"freezes",
                    "sort_order":1,"attacks":{"damage":3}}],
        "super":null,
        "heavy":{"name":"Slam","sort_order":3}},
        "attacker_list":[{"name":"Ann","damage":50,"general":"a.png","general_large":"al.png",
                          "general_rarity":"rare","general_stars":2}]})";
    // Sort orders are keys as sent (numbers here): compared by their text.
    const char* expected = R"({"1":{"damage":3,"name":"Ice","xml":"i.xml","linkage":"ice","image":"i.png","flavor":"cold",
                                    "desc":"freezes","sort_order":1},
                               "2":{"damage":10,"name":"Fire","xml":"f.xml","linkage":"fire","image":"f.png","flavor":"hot",
                                    "desc":"burns","sort_order":2,"ammo_icon_img":"ammo.png"},
                               "3":{"name":"Slam","sort_order":3}})";
    const char* attackers = R"([{"name":"Ann","damage":50,"lt":{"@record":"XRLieutenantItem",
        "image_small_filename":"a.png","image_filename":"al.png","rarity":"rare","star":2}}])";
    // The fight is looked up under several keys while the identifier stays the same. The empty
    // string stands for a reply whose results are the fight itself, without a wrapping key.
    for (const char* key : {"XRBossFPSFightLayer", "join_event_boss", "join_community_boss", "XRBossFPSEventFightLayer", ""}) {
        SCOPED_TRACE(key);
        const std::string results = *key ? std::string(R"({")") + key + R"(":)" + fight + "}" : std::string(fight);
        const Value got = view("XRBossFPSFightLayer", results);
        // The fight's own keys stay beside the two the view replaces.
        EXPECT_EQ(got["boss"], Value("Mole"));
        EXPECT_TRUE(got["available_attacks"].isDictionary());
        // Three keys come from the fight (boss, available_attacks and attacker_list) and
        // attack_params is added, which makes four.
        EXPECT_EQ(got.count(), 4u);
        // JSON text can only have string keys, while attack_params is keyed by integers. The
        // entries are therefore copied under the text of their keys, so that they can be compared
        // with the expected JSON.
        Value byText = Value::dictionary();
        // If attack_params is no dictionary, the copy stays empty and the comparison after the
        // loop fails, so the case does not slip through.
        if (auto params = got["attack_params"].asDictionary()) {
            for (size_t i = 0; i < params->count(); ++i) {
                EXPECT_TRUE(params->keyAt(i).isInteger());
                byText.setObjectForKey(Value(params->keyAt(i).description()), params->valueAt(i));
            }
        }
        EXPECT_TRUE(viewMatches(byText, expected));
        EXPECT_TRUE(viewMatches(got["attacker_list"], parseJson(attackers), "attacker_list"));
    }
}

TEST_F(BossViewDataTest, FightEntryChosenFromTheReply) {
    struct Case {
        const char* name;
        // The name under which the entry is expected. It differs from the envelope's action in the
        // reload row, where the envelope says "x" and the entry comes from results_common.
        const char* action;
        // The source that should win holds boss "a", and its rivals hold "g" or "d". The order is
        // not the same for each action: a reload prefers data over got_monster, while choose_class
        // prefers got_monster over data.
        const char* envelope;
    } cases[] = {
        {"attack result first", "boss_fight_attack", R"({"action":"boss_fight_attack","results":{
            "got_monster":{"boss":"g"},"attack_boss_result":{"boss":"a"},"attack_data":{"boss":"d"}}})"},
        {"refresh data", "bossFightAttackResult", R"({"action":"bossFightAttackResult","results":{
            "got_monster":{"boss":"g"},"refresh_data":{"boss":"a"}}})"},
        {"a reload reads its data", "force_reload_boss", R"({"action":"x","results_common":[{"action":"force_reload_boss",
            "data":{"boss":"a"},"got_monster":{"boss":"g"}}]})"},
        {"otherwise the monster", "choose_class", R"({"action":"choose_class","results":{"got_monster":{"boss":"a"},
            "data":{"boss":"d"}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The action handed to answer is read from the envelope, so the two cannot disagree; the
        // lookup uses the row's own name with index 0.
        const Value entry = answer(parseJson(c.envelope)["action"].asText(), c.envelope)[std::string(c.action) + ":0"];
        // A fight without attacks or attackers still gets both keys, as an empty dictionary and an
        // empty list, so a screen can read them without checking.
        EXPECT_TRUE(viewMatches(entry, R"({"boss":"a","attack_params":{},"attacker_list":[]})"));
    }
}

TEST_F(BossViewDataTest, SummonListLeadersAndPassThroughs) {
    // The monsters come as a list of lists. The view flattens them in order, so [[a,b],[c]]
    // becomes a, b, c.
    EXPECT_TRUE(viewMatches(view("bossListCreate", R"({"bossListCreate":{"summon_list":{"monsters":[
        [{"boss_key":"a"},{"boss_key":"b"}],[{"boss_key":"c"}]]}}})"),
                            R"({"array":[{"@record":"XRBossItem","bossKey":"a"},{"@record":"XRBossItem","bossKey":"b"},
        {"@record":"XRBossItem","bossKey":"c"}]})"));

    const char* attacker = R"({"name":"Ann","general":"a.png","general_rarity":"epic","general_stars":1,"general_large":"l"})";
    // Leaders show a reduced lieutenant: only the small image is expected, although rarity, stars
    // and the large image are sent. The fight view uses all four.
    const char* shown = R"({"name":"Ann","lt":{"@record":"XRLieutenantItem","image_small_filename":"a.png"}})";
    EXPECT_TRUE(viewMatches(view("get_community_boss_leaders",
                                 std::string(R"({"get_community_boss_leaders":{"rank":3,"attacker_list":[)") + attacker + "]}}"),
                            std::string(R"({"rank":3,"attacker_list":[)") + shown + "]}"));
    // The rank is sent here too, but the event view consists of the attacker list alone, whereas
    // the community view above keeps rank beside it.
    EXPECT_TRUE(viewMatches(view("get_event_boss_leaders",
                                 std::string(R"({"get_event_boss_leaders":{"rank":3,"attacker_list":[)") + attacker + "]}}"),
                            std::string(R"({"attacker_list":[)") + shown + "]}"));
    // The event leaders may also stand directly in the results, without the wrapping key.
    EXPECT_TRUE(viewMatches(view("get_event_boss_leaders", std::string(R"({"attacker_list":[)") + attacker + "]}"),
                            std::string(R"({"attacker_list":[)") + shown + "]}"));

    // The identifier and the key in the reply differ: the data is found under the community name.
    EXPECT_TRUE(viewMatches(view("get_fps_boss_basic_data", R"({"get_community_boss_basic_data":{"hp":5}})"), R"({"hp":5})"));
    for (const char* identifier : {"out_of_ammo", "boss_popup_message", "boss_event_collect_popup", "collect_event_boss",
                                   "attack_community_boss", "execute_event_boss", "get_community_boss_log"}) {
        SCOPED_TRACE(identifier);
        // The results come back unchanged, nested list and dictionary included.
        EXPECT_TRUE(viewMatches(view(identifier, R"({"a":[1],"b":{"c":2}})"), R"({"a":[1],"b":{"c":2}})"));
    }
    for (const char* identifier : {"boss_fight_call_to_action", "boss_fight_ally_hit", "boss_fight_bonus_cta",
                                   "boss_fight_bonus_cta_required", "boss_fight_bonus_lieutenant",
                                   "boss_fight_attack_cta_help", "boss_fight_attack_dead", "boss_fight_attack_execute_fail",
                                   "boss_fight_attack_execute_success", "boss_fight_attack_failure",
                                   "boss_fight_attack_regular_hit", "boss_fight_attack_small_crit",
                                   "boss_fight_attack_small_damage", "boss_fight_attack_success"}) {
        SCOPED_TRACE(identifier);
        const Value got = view(identifier, R"({"a":1})");
        // Compares identity and not just content: these identifiers hand out the factory's one
        // empty dictionary whatever the reply holds.
        EXPECT_TRUE(got.sameReference(factory->emptyDictionary()));
    }
}

TEST_F(BossViewDataTest, BattleStarts) {
    // The sides sit two levels down, under battle_eq inside battle_eq.
    const std::string eq = R"("battle_eq":{"battle_eq":{"player":{"name":"Me","battle_units":[1]},
                                                        "opponent":{"name":"You","battle_units":[2]}}})";
    // Carries tokens even for battles outside the arena, where the view has to leave them out.
    // There is no DEMI_POINT_TYPE, so the faction image falls back to the mafia icon.
    const std::string results = R"("results":{"HEALTH":5,"ZERITE":1,"BATTLE_RANK_POINTS":2,"TOKENS":3,"TOKENS_MAX":4})";
    auto start = [&](const std::string& action) {
        return view("battle_list_battle_action",
                    "{" + eq + R"(,"battle_list_battle_action":)" + action + "}");
    };

    // With cannot_battle set, an empty battle_result is enough to get a view, and that view holds
    // nothing but the flag. Without any battle_result, as in the next check, there is no entry at
    // all.
    EXPECT_TRUE(viewMatches(start(R"({"cannot_battle":true,"battle_result":{}})"), R"({"cannot_battle":true})"));
    EXPECT_FALSE(answer("battle_list_battle_action", "{\"action\":\"battle_list_battle_action\",\"results\":{" + eq +
                                                         R"(,"battle_list_battle_action":{"cannot_battle":true}}})")
                     .hasKey("battle_list_battle_action:0"));

    // A duel outside the arena: one of three backgrounds, no tokens.
    std::set<std::string> duelBackgrounds, invasionBackgrounds;
    // Forty fixed seeds keep the test repeatable while giving each background ample chance to turn
    // up. With an even pick among three, one of them would stay out of forty draws with a chance
    // of (2/3)^40, about one in ten million.
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        // Created inside the loop, so each pass draws from its own seed and the duel and the
        // invasion share that source in this order.
        KTRandom::ScopedSource source(KTRandom::seededSource(seed));
        const Value duel = start(R"({"battle_result":{"IS_DUEL":true,)" + results + "}}");
        duelBackgrounds.insert(duel["bg"].asText());
        const Value invasion = start(R"({"battle_result":{"IS_DUEL":false,)" + results + "}}");
        invasionBackgrounds.insert(invasion["bg"].asText());
        // The full views are compared once; for the other seeds only the background matters.
        if (seed == 1) {
            // The background is random, so the expected text borrows it from the view itself.
            // Whether it is a permitted one is settled by the sets after the loop.
            EXPECT_TRUE(viewMatches(duel, R"({"player_1":{"self":{"@record":"XRPlayerItem","name":"Me"},"units":[1]},
                "player_2":{"self":{"@record":"XRPlayerItem","name":"You"},"units":[2]},
                "attack_results":{"player_health":5,"rank_image":"common_graphics/icon_battle.png",
                    "faction_image":"common_graphics/icon_mafia.png","zerite_results":"1","rank_results":2},
                "bg":")" + duel["bg"].asText() + R"("})"));
            EXPECT_TRUE(viewMatches(invasion, R"({"player_1":{"self":{"name":"Me","battle_units":[1]},"units":[1]},
                "player_2":{"self":{"name":"You","battle_units":[2]},"units":[2]},
                "attack_results":{"player_health":5,"rank_image":"common_graphics/icon_battle.png",
                    "faction_image":"common_graphics/icon_mafia.png","zerite_results":"1","rank_results":2},
                "bg":")" + invasion["bg"].asText() + R"("})"));
        }
    }
    // Comparing whole sets checks both directions: each listed background has to appear, and no
    // other may.
    EXPECT_EQ(duelBackgrounds, (std::set<std::string>{"dynamic_images/bg_duel_1.png", "dynamic_images/bg_duel_2.png",
                                                      "dynamic_images/bg_duel_3.png"}));
    EXPECT_EQ(invasionBackgrounds,
              (std::set<std::string>{"dynamic_images/bg_invade_1.png", "dynamic_images/bg_invade_2.png"}));

    // The arena: its background and tokens; a background the server names wins.
    const Value arena = start(R"({"battle_result":{"IS_DUEL":true,"arena":true,)" + results + "}}");
    EXPECT_EQ(arena["bg"], Value("arena/arena_battle_bg.jpg"));
    EXPECT_EQ(arena["is_arena"], Value(true));
    EXPECT_EQ(arena["tokens"], Value(3));
    EXPECT_EQ(arena["tokens_max"], Value(4));
    // In the arena the token count appears twice, at the top of the view and inside the attack
    // results.
    EXPECT_EQ(arena["attack_results"]["tokens"], Value(3));
    const Value named = start(R"({"image":"mine.png","battle_result":{"arena":true,)" + results + "}}");
    EXPECT_EQ(named["bg"], Value("mine.png"));
}
