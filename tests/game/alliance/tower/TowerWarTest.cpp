// The older tower-war screen: the hand-over to the newer tower screen, the
// requests of its buttons and menus, result cards, the player lists and the
// card selection, the countdowns, and the building header.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "game/alliance/tower/XREmpireBattleAttackSelectPopup.h"
#include "game/alliance/tower/XREmpireBattleTowerWarLayer.h"
#include "game/alliance/war/XRWarSupport.h"
#include "game/combat/boss/XRBossResults.h"
#include "platform/foundation/Clock.h"
#include "tests/support/FeatureFixture.h"

namespace TowerWarTest {

namespace {

using Fields = std::initializer_list<std::pair<const char*, Value>>;

// Works on a copy, so a base can be shared by several cases. Fields are set in order and a later
// one wins. A value replaces the old one whole, nested dictionaries included: giving "building"
// means giving all of it, which is why building() and status() take fields of their own.
Value with(Value base, Fields fields) {
    base = base.copy();
    for (const auto& [key, value] : fields) base.setObjectForKey(Value(key), value);
    return base;
}

// A player row as the server lists it in a tower.
Value player(const std::string& id) {
    // Only the id differs from player to player, and the name follows it: "d0" is shown as "P d0".
    return Value::dictionary({{"id", id}, {"name", "P " + id}, {"level", 10}, {"symbol", "s"}, {"bid", 3}, {"slt", 0},
                              {"general", "placeholder/disc_blue.png"}, {"empty", false}, {"health", 80},
                              {"health_max", 100}, {"armor", 0}, {"armor_max", 0}, {"effects", Value::array()},
                              {"has_been_stunned", false}, {"points", 4}, {"class", 1}, {"class_name_text", "Assassin"}});
}

// Ids count up from 0 after the prefix, so a longer list starts with the same players as a shorter
// one: players(4, "d") is players(2, "d") with d2 and d3 added. The refresh tests rely on this to
// bring in new players without changing the old.
Value players(int count, const std::string& prefix) {
    Value list = Value::array();
    for (int i = 0; i < count; ++i) list.append(player(prefix + std::to_string(i)));
    return list;
}

// An enemy keep's figures with the shield down and the health bar shown; the tests change the
// kind, the shield or the hit points through the fields.
Value building(Fields fields = {}) {
    return with(Value::dictionary({{"formation_id", "f9"}, {"type_str", "main"}, {"name", "Keep"}, {"level", 4},
                                   {"hitpoints", 80}, {"max_hitpoints", 100}, {"shield", 0}, {"shield_max", 60},
                                   {"show_health_bar", true}, {"point_value", 120}, {"defender_slots", 6},
                                   {"power_txt", "900"}}),
                fields);
}

// 5 of 5 tokens (no countdown) unless a test says otherwise.
Value status(Fields fields = {}) {
    // The last token came 10100 - 10000 = 100 s ago. At 300 s a token this leaves 200 s to the
    // next one as soon as a test sets fewer than 5 tokens.
    return with(Value::dictionary({{"tokens", 5}, {"max_tokens", 5}, {"token_duration", 300}, {"cur_time", 10100},
                                   {"last_update", 10000}, {"health", 800}, {"health_max", 1000}}),
                fields);
}

// Opens the screen on a made-up tower and gives short ways to its parts. The helpers look their
// clips up anew at each call, so they stay right after a refresh has built the lists again.
struct TowerWarTest : featuretest::FeatureFixture {
    std::shared_ptr<XREmpireBattleTowerWarLayer> screen;

    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/alliance/war/layouts");
        useLibraries("tests/game/missions/training/layouts");
        // Both defender icons get the same sample picture, put where the fixture's root expects
        // them. Overwriting is allowed because copy_file would otherwise fail on a file that
        // already exists.
        const auto placeholder = xrtest::sourceTree() / "tools/xr-fakeserver/sample/graphics/placeholder/disc_blue.png";
        for (const char* name : {"common_graphics/icon_defender.png", "common_graphics/icon_defender_broken.png"}) {
            std::filesystem::create_directories((root / name).parent_path());
            std::filesystem::copy_file(placeholder, root / name, std::filesystem::copy_options::overwrite_existing);
        }
    }

    // The tower as the server sends it: the sample script's tower with the
    // kill switch on, the enemy's keep of 6 slots, two defenders and one attacker.
    Value tower(Fields fields = {}) const {
        // Three layers, each over the one before: the sample's entry, the values the tests here
        // count on, and last the fields of the single test.
        const Value entry = sample("XREmpireBattleTowerWarLayer.json")["results"]["XREmpireBattleTowerWarLayer"];
        return with(with(entry, {{"eve_fps_killswitch", true}, {"own_empire", false}, {"battle_over", false},
                                 {"view_empire_id", "e22"}, {"num_active_defenders", 2}, {"building", building()},
                                 {"player_status", status()}, {"defense", players(2, "d")}, {"offense", players(1, "a")}}),
                    fields);
    }
    // The tower's reply with the attack's result as the server sends it.
    Value attacked(const Value& result, Fields fields = {}) const { return with(tower(fields), {{"attack_results", result}}); }

    // Keeps the screen in the member the other helpers read, so a second open() in one test points
    // them all at the new screen. It settles only a screen that did open and returns null
    // otherwise, which is what the tests assert on.
    std::shared_ptr<XREmpireBattleTowerWarLayer> open(const Value& entry) {
        screen = show<XREmpireBattleTowerWarLayer>(entry);
        if (screen) settle();
        return screen;
    }
    std::shared_ptr<XREmpireBattleTowerWarLayer> open() { return open(tower()); }
    // Valid only once the older view is built, as the building interface is null after a
    // hand-over.
    std::shared_ptr<KTMovieClip> sub() const { return screen->buildingInterface()->header()->getSubheader(); }
    std::shared_ptr<KTMovieClip> button() const { return war::clipAt(sub(), "attack_btn"); }
    std::string textOf(const std::shared_ptr<KTMovieClip>& root, const std::string& path) const {
        auto node = root ? root->getChildByNameSequence(path) : nullptr;
        // The path may end at a clip that wraps the label; the label is tried first and the node
        // itself is read only when there is none.
        if (auto label = war::textLabelOf(node)) return text(label);
        return text(node);
    }
    // Cards are found by the player's id through their name, "plank_" and the id, and not by place
    // in the list. A section or card that is not there gives null, so a test can also ask whether
    // a player is shown.
    std::shared_ptr<KTMovieClip> card(const char* list, const std::string& id) const {
        auto section = std::string(list) == "defense" ? screen->defense() : screen->offense();
        auto holder = section ? section->holder() : nullptr;
        return holder ? war::clipOf(holder->findChildByName("plank_" + id)) : nullptr;
    }
    // The menu the screen shows now, or null.
    std::shared_ptr<KTMovieClip> menu() const {
        const Value& menus = screen->secondaryMenus();
        if (!menus.isArray() || menus.count() == 0) return nullptr;
        return std::dynamic_pointer_cast<KTMovieClip>(menus.at(0).asObject());
    }
    // Gives the parameters of the latest request for that id, or a null Value when there was none.
    Value lastScene(const std::string& id) const {
        auto all = sceneParams(id);
        return all.empty() ? Value() : all.back();
    }
};

// With the switch off this screen only passes the tower on: it still opens, but builds no building
// interface and no menus.
TEST_F(TowerWarTest, WithTheSwitchOffTheNewTowerScreenGetsTheTowerAndNothingIsBuilt) {
    const Value entry = tower({{"eve_fps_killswitch", false}});
    ASSERT_TRUE(open(entry));
    auto calls = delegate->callsNamed("dontUseBaseLayer:dontUseThisSceneId:withParams:");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args.at(0), Value("XREmpireBattleNewTowerLayer"));
    // The newer screen gets the tower as parsed.
    const Value handed = calls[0].args.at(1);
    EXPECT_EQ(handed["empire_id"], Value("e22"));
    EXPECT_EQ(handed["building"]["formation_id"], Value("f9"));
    ASSERT_EQ(handed["defense"].count(), 2u);
    // The row came in with the key "id" and is handed over with "player_id", which shows that the
    // newer screen gets the parsed form and not the server's own.
    EXPECT_EQ(handed["defense"].at(1)["player_id"], Value("d1"));
    EXPECT_FALSE(screen->buildingInterface());
    EXPECT_EQ(screen->secondaryMenus().count(), 0u);

    // A refresh follows the same rule.
    reply("empireBattlTowerWarRefresh", entry);
    // The recorded calls add up over the test, so the second hand-over makes two.
    EXPECT_EQ(delegate->callsNamed("dontUseBaseLayer:dontUseThisSceneId:withParams:").size(), 2u);
    EXPECT_FALSE(screen->buildingInterface());
}

// The switch is read again at each refresh, and a refresh with it off must leave the older view
// untouched. The test goes on, off and on again.
TEST_F(TowerWarTest, WithTheSwitchOnTheOlderViewIsBuiltAndRefreshesInPlace) {
    ASSERT_TRUE(open());
    EXPECT_FALSE(delegate->called("dontUseBaseLayer:dontUseThisSceneId:withParams:"));
    ASSERT_TRUE(screen->buildingInterface());
    EXPECT_EQ(screen->buildingInterface()->parent(), screen->userInterface()->menu_holder().get());
    EXPECT_EQ(menu(), screen->selectSubNav());
    EXPECT_EQ(textOf(screen->selectSubNav(), "select|txt"), "Select Player to ATTACK");
    ASSERT_TRUE(screen->resultsPopup());
    EXPECT_EQ(screen->resultsPopup()->position(), (sg::Point{10, -30}));  // set off to the right and down

    // Switched off in a refresh: handed over, the lists stay as they were.
    const auto old = card("defense", "d0");
    reply("empireBattlTowerWarRefresh", tower({{"eve_fps_killswitch", false}, {"defense", players(4, "d")}}));
    EXPECT_EQ(delegate->callsNamed("dontUseBaseLayer:dontUseThisSceneId:withParams:").size(), 1u);
    // The lists were not touched by the handed-over refresh, so the four players it carried are
    // not shown yet.
    EXPECT_FALSE(card("defense", "d3"));
    // On again: the lists take the new player.
    reply("empireBattlTowerWarRefresh", tower({{"defense", players(4, "d")}}));
    // Still the one hand-over from before: with the switch on, the refresh is handled here.
    EXPECT_EQ(delegate->callsNamed("dontUseBaseLayer:dontUseThisSceneId:withParams:").size(), 1u);
    EXPECT_TRUE(card("defense", "d3"));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The kind of building and its side decide the request, its parameters and its sound.
TEST_F(TowerWarTest, TheBuildingButtonSendsTheActionOfItsKind) {
    struct Case {
        bool own;
        const char* type;
        const char* action;   // empty: no handler
        const char* sound;
    };
    const Case cases[] = {
        {false, "main", "empire_battle_attack_building_action", "gunshot"},
        {true, "hospital", "empire_battle_heal_action", "click"},
        {true, "bunker_upgrade", "empire_battle_armor_action", "click"},
        {true, "nuke", "empire_battle_activate_nuke_action", "click"},
        {true, "research", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Cleared before the opening and once more before the tap, so that requests and sounds
        // made while the screen is built do not mix with those of the button.
        delegate->calls.clear();
        ASSERT_TRUE(open(tower({{"own_empire", c.own},
                                {"building", building({{"type_str", c.type}, {"shield", 30}, {"invisible", false}})}})));
        auto b = button();
        ASSERT_TRUE(b);
        // Some kinds may leave the button off for the state given here. It is turned on by hand,
        // since this test is about what a tap sends and not about when a tap is allowed.
        b->setMouseEnabled(true);
        delegate->calls.clear();
        click(b);
        // A kind without an action must ask for nothing. The case also checks that an own
        // building's menus speak of assisting where an enemy's speak of attacking.
        if (!*c.action) {
            EXPECT_TRUE(delegate->sceneRequests().empty());
            EXPECT_EQ(textOf(screen->selectSubNav(), "select|txt"), "Select Player to ASSIST");
            EXPECT_EQ(textOf(screen->attackViewSubNav(), "attack_btn|button|txt"), "ASSIST");
            continue;
        }
        // Own buildings are named by tower_formation_id and empire_id, an enemy's by target_id and
        // empire_building_id with the skill and option group of the attack.
        const Value expected = c.own ? Value::dictionary({{"tower_formation_id", "f9"}, {"empire_id", "e22"}})
                                     : Value::dictionary({{"target_id", "f9"}, {"empire_building_id", "e22"},
                                                          {"skill_id", 500}, {"from_option_group", 1}});
        // The whole list is compared, so a second request from one tap would fail as well as a
        // wrong parameter.
        EXPECT_EQ(sceneParams(c.action), std::vector<Value>{expected});
        EXPECT_EQ(delegate->sounds(), std::vector<std::string>{c.sound});
    }
}

// Follows one selection through the menus: the tap on d1 sets the player, the menu's requests name
// him, and after the reply REPEAT builds its request from him and the result together.
TEST_F(TowerWarTest, MenusAskForAttackOptionsRepeatTheLastAttackAndViewThePlayer) {
    ASSERT_TRUE(open());
    // REPEAT before any selection sends nothing.
    screen->pressRepeatWithParams(Value(), Value());
    EXPECT_TRUE(dataFactory->submitted.empty());

    click(card("defense", "d1"));
    ASSERT_EQ(menu(), screen->attackViewSubNav());
    clickMenu(screen, war::clipAt(screen->attackViewSubNav(), "attack_btn"));
    EXPECT_EQ(lastScene("empireBattleGetPlayerAttackOptionsData"), Value::dictionary({{"target_id", "d1"}}));
    clickMenu(screen, war::clipAt(screen->attackViewSubNav(), "view_player_btn"));
    EXPECT_EQ(lastScene("XRProfilePopup"), Value::dictionary({{"id", "d1"}}));

    // The result carries the skill, the attack type and the option group but no target; REPEAT has
    // to take that from the selected card.
    reply("empire_battle_attack_player_action",
          attacked(Value::dictionary({{"attack_type", "Normal"}, {"skill_id", 31}, {"from_option_group", 2}, {"victory", true},
                                      {"damage_to_target", 40}, {"player_guild_points", 7}, {"damage_to_player", 3}})));
    ASSERT_EQ(menu(), screen->repeatAttackSubNav());
    // The first line is damage_to_target, 40, and the second player_guild_points, 7;
    // damage_to_player, 3, becomes the separate health text.
    EXPECT_EQ(screen->lastResult()["info"], Value("40 Damage\n+7 PTS"));
    EXPECT_EQ(screen->lastResult()["health"], Value("-3 Health"));
    EXPECT_EQ(screen->lastResultCard()->linkageName(), "popup_victory");
    clickMenu(screen, war::clipAt(screen->repeatAttackSubNav(), "repeat_attack_btn"));
    // Target d1 comes from the selection, while skill 31, type "Normal" and group 2 come from the
    // reply. Just one submission may exist here, because the REPEAT pressed before any selection
    // sent none.
    EXPECT_EQ(submittedParams("empire_battle_attack_player_action"),
              std::vector<Value>{Value::dictionary(
                  {{"target_id", "d1"}, {"skill_id", 31}, {"attack_type", "Normal"}, {"from_option_group", 2}})});

    // A lost player attack shows the defeat card.
    reply("empire_battle_attack_player_action", attacked(Value::dictionary({{"victory", false}})));
    EXPECT_EQ(screen->lastResultCard()->linkageName(), "popup_defeat");
    EXPECT_EQ(screen->lastResult()["success"], Value(false));
}

// The options in this test name no target, so the popup has to get it from the tower screen: the
// selected player for a player attack, the building for a building attack.
TEST_F(TowerWarTest, TheAttackChoiceTakesAMissingTargetFromTheScreen) {
    ASSERT_TRUE(open());
    click(card("defense", "d1"));
    // The attack options as the server sends them, under the request's own name.
    auto choose = [&](const char* original) {
        // The reply has two entries: an empty one under the popup's own name, which opens it, and
        // the data under the name of the request that asked. That name, repeated in
        // original_identifier, decides which kind of attack the popup will send.
        return showResults<XREmpireBattleAttackSelectPopup>(Value::dictionary(
            {{"XREmpireBattleAttackSelectPopup", Value::dictionary()},
             {original, Value::dictionary({{"original_identifier", original}, {"player_status", status()},
                                           {"skills", Value::dictionary()}})}}));
    };
    auto popup = choose("empireBattleGetPlayerAttackOptionsData");
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->actionIdentifier(), "empire_battle_attack_player_action");
    // The card tapped above is d1, and the building's formation id is "f9"; neither value appears
    // in the options.
    EXPECT_EQ(popup->targetID(), Value("d1"));
    popup = choose("empireBattleGetBuildingAttackOptionsData");
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->actionIdentifier(), "empire_battle_attack_building_action");
    EXPECT_EQ(popup->targetID(), Value("f9"));
}

// A building attack's result has no victory field and still counts as a success. As no player was
// attacked, the menu stays at the selection prompt.
TEST_F(TowerWarTest, ABuildingAttackShowsItsDamageWithoutARepeatMenu) {
    ASSERT_TRUE(open());
    reply("empire_battle_attack_building_action",
          attacked(Value::dictionary({{"building_damage", 25}, {"player_guild_points", 9}})));
    EXPECT_EQ(screen->lastResult()["success"], Value(true));
    EXPECT_EQ(textOf(screen->lastResultCard(), "info_txt"), "25 Damage\n+9 PTS");
    EXPECT_EQ(screen->lastResult()["health"], Value(""));
    EXPECT_EQ(menu(), screen->selectSubNav());
}

// The card as the player sees it after the server's attack replies: its
// picture, the damage and points, the health lost and the bonus line.
TEST_F(TowerWarTest, AnAttackResultCardShowsItsPictureHealthAndBonus) {
    ASSERT_TRUE(open());
    click(card("defense", "d1"));
    Value reply = sample("empire_battle_attack_player_action.json");
    Value entry = reply["results"]["empire_battle_attack_player_action"];
    // The bonus line is set on a copy of the sample's result, and the copy is then put back into
    // the entry.
    Value result = entry["attack_results"].copy();
    result.setObjectForKey(Value("bonus_msg"), Value("Critical hit!"));
    entry.setObjectForKey(Value("attack_results"), result);
    ASSERT_TRUE(replyEnvelope(envelope("empire_battle_attack_player_action", entry)));
    settle();
    auto shown = screen->lastResultCard();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->linkageName(), "popup_victory");
    EXPECT_EQ(textOf(shown, "info_txt"), "60 Damage\n+12 PTS");
    EXPECT_EQ(textOf(shown, "health_txt"), "-5 Health");
    EXPECT_EQ(textOf(shown, "bonus_txt"), "Critical hit!");
    auto picture = war::clipAt(shown, "icon_holder");
    ASSERT_TRUE(picture);
    // Exactly one picture in the holder; the building card further down is held to the same, so
    // pictures must not pile up.
    EXPECT_EQ(picture->children().size(), 1u);
    EXPECT_FALSE(war::clipAt(shown, "view_results_btn")->isVisible());

    // The building attack's card: its own picture, no health line, no bonus.
    ASSERT_TRUE(replyFromSample("empire_battle_attack_building_action.json"));
    settle();
    shown = screen->lastResultCard();
    ASSERT_TRUE(shown);
    EXPECT_EQ(textOf(shown, "info_txt"), "60 Damage\n+12 PTS");
    EXPECT_EQ(textOf(shown, "health_txt"), "");
    EXPECT_EQ(textOf(shown, "bonus_txt"), "");
    EXPECT_EQ(war::clipAt(shown, "icon_holder")->children().size(), 1u);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Once the battle is over the menus are not even made, so there is nothing a tapped card could
// lead to, and the tap must not select it.
TEST_F(TowerWarTest, AnEndedBattleHasNoRefreshButtonNoMenusAndUntappableCards) {
    ASSERT_TRUE(open(tower({{"battle_over", true}, {"battle_winner", true}})));
    EXPECT_FALSE(screen->userInterface()->header()->getChildByName("refresh_btn")->isVisible());
    EXPECT_FALSE(screen->selectSubNav());
    EXPECT_FALSE(screen->attackViewSubNav());
    EXPECT_EQ(screen->secondaryMenus().count(), 0u);
    click(card("defense", "d0"));
    EXPECT_FALSE(screen->currentPlank());
    EXPECT_FALSE(button()->mouseEnabled());
}

// More defenders than slots are still all shown, seven against six, and the section grows by a row
// for them.
TEST_F(TowerWarTest, SevenDefendersFillThreeRowsAndTheAttackersFollow) {
    ASSERT_TRUE(open(tower({{"defense", players(7, "d")}, {"offense", Value::array()}})));
    const float xs[] = {2, 107, 212};
    for (int i = 0; i < 7; ++i) {
        auto c = card("defense", "d" + std::to_string(i));
        ASSERT_TRUE(c) << i;
        // Three columns 105 apart; the whole-number division i / 3 is the row. The seventh card, i
        // = 6, stands at x 2 and y -478, alone in the third row.
        EXPECT_FLOAT_EQ(c->position().x, xs[i % 3]) << i;
        EXPECT_FLOAT_EQ(c->position().y, -239.f * static_cast<float>(i / 3)) << i;
    }
    // Three rows of 239 are 717, and 35 more gives 752. The content height, 991, is 752 and
    // another 239, although there are no attackers.
    EXPECT_FLOAT_EQ(screen->offense()->position().y, -752);
    EXPECT_FLOAT_EQ(screen->buildingInterface()->getContentSize().height, 991);
    // The count is not held to the number of slots, so it reads 7/6.
    EXPECT_EQ(textOf(screen->defense(), "title|txt"), "Defensive Slots (7/6)");
    EXPECT_EQ(textOf(screen->offense(), "title|txt"), "Offensive Slots (0)");
}

// A refresh fills the cards it has as long as it brings nobody new, so a player who left keeps his
// card until the next rebuild. One new player in either list rebuilds both.
TEST_F(TowerWarTest, ARefreshRebuildsForANewPlayerAndKeepsCardsOfOnesWhoLeft) {
    ASSERT_TRUE(open());
    const auto d0 = card("defense", "d0"), a0 = card("offense", "a0");
    // One defender left: refilled in place, the old card stays.
    reply("empire_battle_heal_action", tower({{"defense", players(1, "d")}}));
    EXPECT_EQ(card("defense", "d0"), d0);
    EXPECT_TRUE(card("defense", "d1"));
    // A new attacker: both lists are built again.
    reply("empire_battle_heal_action", tower({{"offense", players(2, "a")}}));
    // The test still holds the old cards, so they stay alive and a new card cannot turn up at the
    // same address: different pointers do mean a rebuild.
    EXPECT_NE(card("defense", "d0"), d0);
    EXPECT_NE(card("offense", "a0"), a0);
    EXPECT_TRUE(card("offense", "a1"));
    // The default tower lists two defenders again, so d1 is back as a player and not as a
    // leftover.
    EXPECT_FALSE(card("defense", "d1") == nullptr);
}

TEST_F(TowerWarTest, ASelectedCardRisesAndASecondTapDropsIt) {
    ASSERT_TRUE(open());
    auto c = card("defense", "d1");
    // Copied before the tap, because both the raised place and the place to drop back to are
    // measured from it.
    const auto at = c->position();
    click(c);
    EXPECT_EQ(screen->currentPlank(), c);
    // The selected card overlaps its neighbours, so it must be drawn after them.
    EXPECT_EQ(c->zOrder(), 1000);
    EXPECT_FLOAT_EQ(c->scale(), 1.18f);
    // The shift makes up for half of the growth, as if the card grew about its middle. With a card
    // step of 105 by 239 and a scale of 1.18, half of 0.18 * 105 is 9.45 to the left and half of
    // 0.18 * 239 is 21.51 upwards.
    EXPECT_NEAR(c->position().x, at.x - 9.45f, 1e-4);
    EXPECT_NEAR(c->position().y, at.y + 21.51f, 1e-4);
    const auto offset = war::clipAt(c, "plank")->colorOffset();
    // Compared as an array of ints so that a failure prints plain numbers. The tint adds 25 to
    // green and 5 to blue.
    EXPECT_EQ((std::array<int, 4>{offset.r, offset.g, offset.b, offset.a}), (std::array<int, 4>{0, 25, 5, 0}));
    EXPECT_EQ(menu(), screen->attackViewSubNav());

    click(c);
    EXPECT_FALSE(screen->currentPlank());
    EXPECT_FLOAT_EQ(c->scale(), 1.0f);
    // The shift has to be undone exactly, or a card would wander a little with each pair of taps.
    EXPECT_NEAR(c->position().x, at.x, 1e-4);
    EXPECT_NEAR(c->position().y, at.y, 1e-4);
    EXPECT_EQ(war::clipAt(c, "plank")->colorOffset().g, 0);
    EXPECT_EQ(menu(), screen->selectSubNav());
}

// At the cap and above it, 5 and 6 of 5, there is nothing to wait for: no timer runs and its line
// is hidden.
TEST_F(TowerWarTest, TokenCountdownsRunOnlyBelowTheCap) {
    for (long long tokens : {5LL, 6LL}) {
        ASSERT_TRUE(open(tower({{"player_status", status({{"tokens", tokens}})}})));
        EXPECT_FALSE(screen->rechargeTimer()) << tokens;
        EXPECT_FALSE(screen->userInterface()->header()->getChildByName("info_txt_2")->isVisible()) << tokens;
    }
    // One below: 300 s a token, the last 100 s ago.
    ASSERT_TRUE(open(tower({{"player_status", status({{"tokens", 4}})}})));
    ASSERT_TRUE(screen->rechargeTimer());
    auto label = screen->userInterface()->header()->getChildByName("info_txt_2");
    seconds(1.5);
    // 200 s are left at the start, 3:20. After 1.5 s the label reads 3:19 or 3:18, depending on
    // where the tick falls.
    EXPECT_THAT(textOf(screen->userInterface()->header(), "info_txt_2"), ::testing::MatchesRegex(R"(\(3:1[89]\))"));
    // Moves the clock past the end in one step; the seconds() after it then run the frames in
    // which the timer notices.
    loop->advance(200);
    seconds(1.5);
    // The fifth token reaches the cap, so no new countdown starts and the line goes away again.
    EXPECT_FALSE(screen->rechargeTimer());
    EXPECT_EQ(screen->currentTokens(), 5);
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(textOf(screen->userInterface()->header(), "info_txt_1"), "TOKENS: 5/5");
}

// Packs have no cap in this data: each end adds one and starts the next countdown with the full
// refresh_time.
TEST_F(TowerWarTest, HealthPacksGrowAtEachCountdownEnd) {
    const Value packs = Value::dictionary({{"num_packs", 2}, {"refresh_time", 600}, {"time_to_next", 30}});
    ASSERT_TRUE(open(tower({{"own_empire", true}, {"building", building({{"type_str", "hospital"}, {"health_pack_info", packs}})}})));
    ASSERT_TRUE(screen->healthPackTimer());
    seconds(1.5);
    EXPECT_THAT(textOf(sub(), "info_txt"), ::testing::MatchesRegex(R"(0:2[89])"));
    loop->advance(30);
    seconds(1.5);
    EXPECT_EQ(screen->currentHealthPacks(), 3);
    EXPECT_EQ(textOf(sub(), "total_txt"), "3");
    ASSERT_TRUE(screen->healthPackTimer());
    // The new countdown runs over refresh_time, 600 s or 10:00, and no longer over the 30 s of
    // time_to_next; a few ticks may already have passed.
    EXPECT_THAT(textOf(sub(), "info_txt"), ::testing::MatchesRegex(R"(10:00|9:5[89])"));
}

// With refresh_time missing or zero there is no length for a next countdown. The running one still
// gives its pack, 2 to 3, and then the timer is gone.
TEST_F(TowerWarTest, WithoutATimePerPackTheLastCountdownEndsTheCount) {
    for (const Value& packs : {Value::dictionary({{"num_packs", 2}, {"time_to_next", 10}}),
                               Value::dictionary({{"num_packs", 2}, {"time_to_next", 10}, {"refresh_time", 0}})}) {
        SCOPED_TRACE(packs.description());
        ASSERT_TRUE(open(tower({{"own_empire", true},
                                {"building", building({{"type_str", "hospital"}, {"health_pack_info", packs}})}})));
        ASSERT_TRUE(screen->healthPackTimer());
        loop->advance(10);
        seconds(1.5);
        EXPECT_EQ(screen->currentHealthPacks(), 3);
        EXPECT_EQ(textOf(sub(), "total_txt"), "3");
        EXPECT_FALSE(screen->healthPackTimer());
        EXPECT_EQ(textOf(sub(), "info_txt"), "0");
        // Two more seconds show that no further pack is added once the timer has ended.
        seconds(2);
        EXPECT_EQ(screen->currentHealthPacks(), 3);
    }
}

// Activated 50 s ago at a rate of 1 a second, so the power stands at 50: above the 40 for arming
// and half of the 100 at most. The times are taken from the clock at the call, so build the value
// just before opening the screen.
Value nuke(Fields fields) {
    const double now = secondsSince1970();
    return with(Value::dictionary({{"current_activation_tokens", 3}, {"required_activation_tokens", 3},
                                   {"current_launch_tokens", 0}, {"required_launch_tokens", 3}, {"cur_power", 50},
                                   {"min_power", 40}, {"max_power", 100}, {"power_rate", 1}, {"time_activated", now - 50},
                                   {"time_launched", 0}, {"time_until_launch", 0}, {"has_launched", false}}),
                fields);
}

// Three countdowns hang on the nuke's data: the power, the arming and the launch. The screen is
// opened anew for each state to see which of them run and what the button offers at their end.
TEST_F(TowerWarTest, NukeCountdowns) {
    auto openNuke = [&](const Value& n) {
        return open(tower({{"own_empire", true}, {"building", building({{"type_str", "nuke"}, {"nuke_info", n}})}}));
    };
    // Already above the arming power: the power countdown alone, the button on.
    ASSERT_TRUE(openNuke(nuke({})));
    EXPECT_TRUE(screen->nukePowerTimer());
    EXPECT_FALSE(screen->nukeArmTimer());
    EXPECT_FALSE(screen->nukeLaunchTimer());
    EXPECT_TRUE(button()->mouseEnabled());
    seconds(5.5);
    // 50 power and 5.5 s at 1 a second make about 55 of 100; the pattern leaves room for late
    // ticks.
    EXPECT_THAT(textOf(screen->buildingInterface()->header()->icon_holder_building(), "building_nuke|nuke|text_wrapper|status_txt"),
                ::testing::MatchesRegex(R"(5[0-9]%)"));
    // A nuke without a power to reach shows none; one past its power shows it full.
    const auto power = [&] {
        return textOf(screen->buildingInterface()->header()->icon_holder_building(), "building_nuke|nuke|text_wrapper|status_txt");
    };
    Value without = nuke({});
    // with() can only set keys, so a missing one needs this removal. Missing, null and zero are
    // three separate cases here.
    without.asDictionary()->removeObjectForKey(Value("max_power"));
    for (const Value& n : {nuke({{"max_power", 0}}), without, nuke({{"max_power", Value::null()}}), nuke({{"max_power", 30}})}) {
        ASSERT_TRUE(openNuke(n));
        seconds(0.5);
        // Only the case with 30 has a power to reach; 50 is past it, and the display stops at
        // 100%. The other three read as zero and show 0%.
        EXPECT_EQ(power(), n["max_power"].doubleValue() > 0 ? "100%" : "0%") << n["max_power"].description();
    }

    // Below it: PREPARING keeps the button off; its end offers ARM (0/3), or LAUNCH for one launch token.
    for (long long launchTokens : {3LL, 1LL}) {
        // The activation 50 s ago at 1 a second leaves 10 of the 60 power needed, so 10 s remain.
        // The countdown follows the time of activation: reckoned from a cur_power of 10 it would
        // be 50 s.
        ASSERT_TRUE(openNuke(nuke({{"cur_power", 10}, {"min_power", 60}, {"required_launch_tokens", launchTokens}})));
        ASSERT_TRUE(screen->nukeArmTimer());
        EXPECT_FALSE(button()->mouseEnabled());
        seconds(1.5);
        EXPECT_THAT(textOf(sub(), "attack_grey|status_txt"), ::testing::MatchesRegex(R"(PREPARING \(0:00:0[89]\))"));
        // The remaining time has its own colour inside the line, looked up by the beginning of its
        // word.
        EXPECT_EQ(colourOfWord(war::clipAt(sub(), "attack_grey")->getChildByName("status_txt"), "(0:"),
                  (std::array<int, 3>{0xDD, 0, 0}));
        loop->advance(10);
        seconds(1.5);
        EXPECT_TRUE(button()->mouseEnabled());
        // With three launch tokens needed, the first tap only arms, 0/3. With one needed, the next
        // tap is already the last, so the button says LAUNCH.
        EXPECT_EQ(textOf(button(), "button|status_txt"), launchTokens == 3 ? "ARM (0/3)" : "LAUNCH");
    }

    // The launch countdown's end posts the launch once.
    int launches = 0;
    // Counts the posts instead of noting that one came, so that a launch posted twice would be
    // seen.
    NotificationCenter::defaultCenter().addObserver("xrEmpireBattleYourNukeLaunch", Callback([&] { ++launches; }));
    // Launched 5 s ago with 8 s to wait, so 3 s remain, and after 1.5 s the label shows 2 or 1.
    ASSERT_TRUE(openNuke(nuke({{"time_launched", secondsSince1970() - 5}, {"time_until_launch", 8}})));
    ASSERT_TRUE(screen->nukeLaunchTimer());
    seconds(1.5);
    EXPECT_THAT(textOf(sub(), "attack_grey|status_txt"), ::testing::MatchesRegex(R"(LOADING \(0:00:0[12]\))"));
    EXPECT_TRUE(war::clipAt(sub(), "attack_grey")->isVisible());
    loop->advance(4);
    // Runs well past the end, so a timer that kept firing would post again before the count is
    // checked.
    seconds(2);
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(textOf(sub(), "attack_grey|status_txt"), "LAUNCH");

    // A rate of zero starts none of them.
    ASSERT_TRUE(openNuke(nuke({{"power_rate", 0}, {"cur_power", 10}, {"min_power", 60}})));
    EXPECT_FALSE(screen->nukePowerTimer());
    EXPECT_FALSE(screen->nukeArmTimer());
}

TEST_F(TowerWarTest, TheBuildingHeaderShowsShieldHealthDefendersAndTheNukeButton) {
    // An enemy with half its shield: segments 1 to 3 of the shield bar, attack on.
    ASSERT_TRUE(open(tower({{"building", building({{"shield", 30}})}})));
    // A shield of 30 out of 60 fills half of the six segments.
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(war::clipAt(sub(), "bar_shield|block_" + std::to_string(i))->isVisible(), i <= 3) << i;
    EXPECT_FALSE(war::clipAt(sub(), "bar")->isVisible());
    EXPECT_FALSE(war::clipAt(sub(), "locked")->isVisible());
    EXPECT_TRUE(button()->isVisible());
    EXPECT_TRUE(button()->mouseEnabled());

    // Own without shield: off and locked.
    ASSERT_TRUE(open(tower({{"own_empire", true}})));
    EXPECT_FALSE(button()->isVisible());
    EXPECT_TRUE(war::clipAt(sub(), "attack_grey")->isVisible());
    EXPECT_TRUE(war::clipAt(sub(), "locked")->isVisible());

    // An enemy without shield or health bar and one defender.
    ASSERT_TRUE(open(tower({{"num_active_defenders", 1}, {"building", building({{"show_health_bar", false}})}})));
    EXPECT_EQ(textOf(sub(), "info_txt"), "1 DEFENDER LEFT!");
    EXPECT_FALSE(button()->isVisible());
    // Gives the defender icon time to arrive before its holder is checked for content.
    settle();
    EXPECT_FALSE(war::clipAt(sub(), "icon_holder")->children().empty());

    // The nuke's button text.
    struct NukeCase {
        long long activation, launch;
        const char* label;
    };
    // The label follows the missing tokens: with 1 of 3 activation tokens it still asks to
    // initiate and shows the count; with all three and 2 of 3 launch tokens only the last is
    // missing, so it says LAUNCH.
    for (const auto& c : {NukeCase{3, 2, "LAUNCH"}, NukeCase{3, 3, ""}, NukeCase{1, 0, "INITIATE (1/3)"}}) {
        const Value n = nuke({{"current_activation_tokens", c.activation}, {"current_launch_tokens", c.launch}});
        ASSERT_TRUE(open(tower({{"own_empire", true}, {"building", building({{"type_str", "nuke"}, {"nuke_info", n}})}})));
        EXPECT_EQ(textOf(button(), "button|status_txt"), c.label) << c.activation << "/" << c.launch;
    }

    // The level stands the name's width to its right; the sub-header is kept.
    auto header = screen->buildingInterface()->header();
    const auto nameNode = header->name_txt_wrapper();
    // The level is placed by the width of the name, so it must stand clear of the name's start,
    // here by more than 10.
    EXPECT_GT(header->level_txt_wrapper()->position().x, nameNode->position().x + 10);
    const auto kept = sub();
    // The reply turns the nuke into a plain keep, and still the same sub-header clip is kept and
    // filled again.
    reply("empire_battle_activate_nuke_action", tower({{"own_empire", true}}));
    EXPECT_EQ(sub(), kept);
}

// The older view's texts with colour markup show their colours, not their tags.
TEST_F(TowerWarTest, WithTheSwitchOnMarkedTextsShowTheirColoursNotTheirTags) {
    ASSERT_TRUE(open(tower({{"building", building({{"shield", 30}})}})));
    const auto info = screen->buildingInterface()->header()->info_txt();
    // The text is compared whole, so a tag left in it would fail. The numbers are point_value,
    // shield and defender_slots.
    EXPECT_EQ(textOf(screen->buildingInterface()->header(), "info_txt"), "Value: 120 PTS\nShield Integrity: 30\nDefender Slots: 6");
    EXPECT_EQ(colourOfWord(info, "Shield"), (std::array<int, 3>{0xFC, 0xD0, 0}));
}

// A fallen building's rubble depends on the side: an enemy's uses the red clip, an own one the
// plain clip, with the flames taken out once the battle is over.
TEST_F(TowerWarTest, AnEndedBattleGreysThePictureAndPutsOutOwnRubble) {
    ASSERT_TRUE(open(tower({{"battle_over", true}, {"building", building({{"hitpoints", 0}})}})));
    auto holder = screen->buildingInterface()->header()->icon_holder_building();
    EXPECT_TRUE(holder->grayscale());
    EXPECT_TRUE(holder->findChildByName("building_rubble_red"));

    ASSERT_TRUE(open(tower({{"battle_over", true}, {"own_empire", true}, {"building", building({{"hitpoints", 0}})}})));
    // Read again because the second open() made a new screen; the holder from before belongs to
    // the old one.
    holder = screen->buildingInterface()->header()->icon_holder_building();
    auto rubble = war::clipOf(holder->findChildByName("building_rubble"));
    ASSERT_TRUE(rubble);
    EXPECT_TRUE(holder->grayscale());
    EXPECT_FALSE(rubble->findChildByName("eve_flames"));
}

// A building's name outside ASCII heads it in capitals letter by letter.
TEST_F(TowerWarTest, ABuildingNameOutsideAsciiShowsInCapitals) {
    // The accented letters take more than one byte in UTF-8, so capitals made byte by byte for
    // ASCII alone would leave them small.
    ASSERT_TRUE(open(tower({{"building", building({{"name", "Château d'épée"}})}})));
    EXPECT_EQ(textOf(screen->buildingInterface()->header(), "name_txt_wrapper"), "CHÂTEAU D'ÉPÉE");
}

}  // namespace

// ---- the older view drawn -----------------------------------------------------------------------

namespace {

// Takes over the helpers and SetUp of the tests above. Real drawing is switched on in the
// constructor, which gtest runs before SetUp.
struct TowerWarDrawingTest : TowerWarTest {
    TowerWarDrawingTest() { drawRealPixels(); }
};

// An own nuke arming, the view on: the card tapped is drawn tinted, raised
// off the place where it stood, and drops back with a second tap.
TEST_F(TowerWarDrawingTest, TheSelectedCardIsDrawnRaisedAndTinted) {
    // The same arming state as in the countdown test, so a timer is running while the card is
    // tapped and drawn.
    const Value arming = nuke({{"cur_power", 10}, {"min_power", 60}});
    ASSERT_TRUE(open(tower({{"own_empire", true}, {"building", building({{"type_str", "nuke"}, {"nuke_info", arming}})}})));
    ASSERT_TRUE(screen->nukeArmTimer());
    hangFromTop();
    // The first defender's card, in the list's scroll rectangle.
    auto c = card("defense", "d0");
    ASSERT_TRUE(c);
    const sg::Rect art = worldBounds(c->getChildByNameSequence("plank|art"));
    ASSERT_GT(art.size.width, 8);
    const float middle = art.origin.x + art.size.width / 2;
    // Two probes on the card's middle line: one 4 inside the lower edge of the art, covered only
    // while the card is down, and one 8 over its upper edge, covered only while it is raised.
    const sg::Point low{middle, art.origin.y + 4}, above{middle, art.origin.y + art.size.height + 8};
    // The tinted colour is the panel's with the selection's offset added: 40 + 0, 50 + 25 and 80 +
    // 5.
    const sg::Color3B panel{40, 50, 80}, tinted{40, 75, 85}, nothing{0, 0, 0};

    gfx::Image image = drawn();
    EXPECT_TRUE(colourIs(pixelAt(image, low), panel));
    EXPECT_TRUE(colourIs(pixelAt(image, above), nothing));

    click(c);
    ASSERT_EQ(screen->currentPlank(), c);
    // An image shows only the moment it was drawn, so a new one is needed after each tap.
    image = drawn();
    EXPECT_TRUE(colourIs(pixelAt(image, low), nothing));
    EXPECT_TRUE(colourIs(pixelAt(image, above), tinted));

    click(c);
    image = drawn();
    EXPECT_TRUE(colourIs(pixelAt(image, low), panel));
    EXPECT_TRUE(colourIs(pixelAt(image, above), nothing));
}

}  // namespace

}  // namespace TowerWarTest
