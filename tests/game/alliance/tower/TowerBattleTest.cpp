// The tower battle screen: the layout of core, floors, slots and shield
// walls; the core's action in each state; selecting a defender; the skills
// row and the attack requests; attack replies and their animations; the
// countdowns; and the player slot's bars and hero picture.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "framework/display/input/KTHolder.h"
#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/render/KTVisit.h"
#include "game/alliance/tower/XREmpireBattleExecutionPopup.h"
#include "game/alliance/tower/XREmpireBattleNewTowerLayer.h"
#include "game/alliance/tower/XREmpireBattleTowerPlayer.h"
#include "game/alliance/tower/XREmpireBattleTowerWarLayer.h"
#include "game/alliance/war/XRWarSupport.h"
#include "platform/foundation/Handlers.h"
#include "platform/scenegraph/Sprite.h"
#include "platform/scenegraph/Texture.h"
#include "tests/support/FeatureFixture.h"

// The first-person attack's results clip lives in a library above this one:
// a recording class stands in under its name.
class XREveFPSAttackResults : public KTCustomType {
    XR_OBJECT(XREveFPSAttackResults, KTCustomType)
public:
    // Both members hold what the last call brought. Tests read result to see which reply reached
    // the clip, and execute to tell a finisher from an ordinary attack.
    Value result;
    bool execute = false;
    void populateWithDictionaryAndExecute(const Value& r, const Value& e) {
        result = r;
        execute = e.boolValue();
    }
};
// Ties the selector string to the recording method, so that a call made by selector arrives there
// with both arguments. The string has to match the caller's letter for letter.
XR_HANDLERS(XREveFPSAttackResults, XR_HANDLER("populateWithDictionary:andExecute:", populateWithDictionaryAndExecute));

namespace {

using featuretest::Fields;
using featuretest::with;

// A player's row in the tower as the server lists it (class 2: a brawler).
Value entry(const std::string& id, Fields fields = {}) {
    // Defaults to half health, 500 of 1000, and no armor, with fields replacing single keys. The
    // id is also the key under which slot() and pick() find the row's clip later.
    return with(Value::dictionary({{"id", id}, {"name", "P" + id}, {"level", 9}, {"symbol", "s"}, {"bid", 3}, {"slt", 0},
                                   {"general", "placeholder/disc_blue.png"}, {"health", 500}, {"health_max", 1000},
                                   {"armor", 0}, {"armor_max", 100}, {"effects", Value::array()}, {"has_been_stunned", false},
                                   {"points", 12}, {"empty", false}, {"general_stars", 1}, {"rank_idx", 2}, {"class", 2},
                                   {"class_name_text", "Brawler"}}),
                fields);
}

Value entries(int count, const std::string& prefix) {
    // Ids are the prefix and a running index from 0: entries(4, "d") gives d0 to d3.
    Value list = Value::array();
    for (int i = 0; i < count; ++i) list.append(entry(prefix + std::to_string(i)));
    return list;
}

Value building(Fields fields = {}) {
    // The defaults leave the shield down and 80 of 100 hit points, so whether the core can be
    // attacked depends on the defenders alone.
    return with(Value::dictionary({{"formation_id", "f9"}, {"type_str", "main"}, {"name", "Keep"}, {"level", 4},
                                   {"hitpoints", 80}, {"max_hitpoints", 100}, {"shield", 0}, {"shield_max", 60}}),
                fields);
}

Value status(Fields fields = {}) {
    // The times are the server's, not the test's clock. The key "77" in skills is the skill_id
    // that an attack on the building sends, as the request tests expect.
    return with(Value::dictionary({{"tokens", 5}, {"max_tokens", 5}, {"token_duration", 300}, {"cur_time", 10100},
                                   {"last_update", 10000}, {"points", 40},
                                   {"skills", Value::dictionary({{"77", Value::dictionary()}})}}),
                fields);
}

// An enemy tower as the server sends it, shield down, its 4 defenders
// standing; 3 attackers.
Value tower(Fields fields = {}) {
    // Fields replace whole top-level keys, so a test that changes the shield passes a complete
    // building({...}) and not the shield alone. num_active_defenders stands apart from the defense
    // list: set to 0, it still leaves four rows drawn.
    return with(Value::dictionary({{"own_empire", false}, {"battle_over", false}, {"view_empire_id", "e22"},
                                   {"num_active_defenders", 4}, {"building", building()}, {"player_status", status()},
                                   {"defense", entries(4, "d")}, {"offense", entries(3, "a")},
                                   {"empire_war_chat", Value::dictionary({{"channel", "war_5"}, {"channel_type", 3}})},
                                   {"battle_winner", 0}, {"eve_fps_killswitch", false},
                                   {"building_backgrounds",
                                    Value::dictionary({{"core", Value::dictionary({{"anim_xml", ""}, {"anim_linkage", ""}})},
                                                       {"off", Value::array()}, {"def", Value::array()},
                                                       {"basement", Value::array()}})}}),
                fields);
}

Value skill(int id) {
    // The name is made from the id, S1 for skill 1, so that a test can read off a plate which
    // skill it shows.
    return Value::dictionary({{"skill_id", id}, {"type", "Normal"}, {"name", "S" + std::to_string(id)},
                              {"desc", "d"}, {"img", "placeholder/disc_red.png"}});
}

struct TowerBattleTest : featuretest::FeatureFixture {
    std::shared_ptr<XREmpireBattleNewTowerLayer> screen;

    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/alliance/tower/layouts");
        useLibraries("tests/game/alliance/war/layouts");  // the older tower screen's
        // Attack animations of 22 and 23 frames, and one without its definition.
        for (int frames : {22, 23})
            library("anims/hit_" + std::to_string(frames) + ".xml",
                    "fps 30\nsymbol main clip\n  child art box\ntimeline main " + std::to_string(frames) +
                        "\n  labels\n    label 0 attack\nsymbol box clip\nsymbol main_link clip export=1\n  child main main\n");
        // This file loads but exports only "other", while the hit files export main_link. The
        // animation's library is therefore found and its clip is not.
        library("anims/hollow.xml", "fps 30\nsymbol other clip export=1\n");
    }

    // The older tower screen, opened by the server's entry, hands this
    // screen the tower it parsed through the shell (no reply names this
    // screen): the shell's own code shows it.
    std::shared_ptr<XREmpireBattleNewTowerLayer> open(const Value& entry = tower()) {
        // Clears screen on failure, so that a test opening several towers in turn can't go on with
        // the one before. Callers wrap the call in ASSERT_TRUE for the same reason.
        if (!show<XREmpireBattleTowerWarLayer>(entry)) return screen = nullptr;
        screen = openAskedScene<XREmpireBattleNewTowerLayer>();
        if (screen) settle();
        return screen;
    }
    std::shared_ptr<KTMovieClip> at(const std::string& path) const { return war::clipAt(screen->mV(), path); }
    std::shared_ptr<KTMovieClip> scroll() const { return at("scroll_building"); }
    std::shared_ptr<KTMovieClip> core() const { return screen->coreInfo(); }
    std::shared_ptr<KTMovieClip> coreButton() const { return war::clipAt(core(), "destroy_btn|button"); }
    std::shared_ptr<XREmpireBattleTowerPlayer> slot(const std::string& id) const { return screen->playerClips().at(id); }
    std::shared_ptr<KTMovieClip> part(const std::string& id, const std::string& path) const { return war::clipAt(slot(id), path); }
    // Some texts lie inside a wrapper clip, such as amount_txt_wrapper. The label within the node
    // is tried first, and the node itself is read only when there is none. A null start gives a
    // null node and not a crash here.
    std::string textIn(const std::shared_ptr<KTMovieClip>& from, const std::string& path) const {
        auto node = from ? from->getChildByNameSequence(path) : nullptr;
        if (auto label = war::textLabelOf(node)) return text(label);
        return text(node);
    }
    // Parts hang from the top of the scrolled clip, so values are negative and grow more so
    // further down the tower.
    float y(const std::string& name) const { return scroll()->getChildByName(name)->position().y; }
    // The tap goes to the hero's picture inside the shaking part, which is where the selection
    // listens, and not to the slot as a whole.
    void pick(const std::string& id) { click(part(id, "shake_animation|lt_holder")); }
    // Answers under the screen's own refresh identifier. The screen stays open, so what the player
    // has done, such as a selection, must survive it; open() in contrast starts a new one.
    void refresh(const Value& entry) { reply(XREmpireBattleNewTowerLayer::kRefresh, entry); }
};

// ---- layout -------------------------------------------------------------------------------------

TEST_F(TowerBattleTest, TheCoreTheDividersAndTheFloorsStackDownTheTower) {
    ASSERT_TRUE(open());
    EXPECT_EQ(core()->position().y, -75);
    EXPECT_EQ(scroll()->getChildByName("floor_core").get(), core().get());
    // The core with its button takes 225; a divider 20.9, a floor 240.
    EXPECT_FLOAT_EQ(y("divider_core_defense"), -225);
    // Each part starts where the one above ends: -225 - 20.9 = -245.9, and a floor further -245.9
    // - 240 = -485.9. Another 240 leads to the attackers' divider at -725.9.
    EXPECT_FLOAT_EQ(y("plank_0_defense"), -245.9f);
    EXPECT_FLOAT_EQ(y("plank_1_defense"), -485.9f);
    EXPECT_FLOAT_EQ(y("divider_core_offense"), -725.9f);
    EXPECT_FLOAT_EQ(y("plank_0_offense"), -746.8f);
    EXPECT_FLOAT_EQ(screen->plankHeight(), 240);
    // At three slots a floor, three attackers fill exactly one and must not start a second, while
    // four defenders need two.
    EXPECT_FALSE(scroll()->findChildByName("plank_1_offense"));
    // The second defenders' floor shows one slot of three.
    auto second = war::clipAt(scroll(), "plank_1_defense");
    EXPECT_TRUE(second->getChildByName("slot_0")->isVisible());
    EXPECT_FALSE(second->getChildByName("slot_1")->isVisible());
    EXPECT_FALSE(second->getChildByName("slot_2")->isVisible());
    EXPECT_EQ(textIn(war::clipAt(scroll(), "divider_core_defense"), "info_txt"), "DEFENDERS: 4");
    EXPECT_EQ(textIn(war::clipAt(scroll(), "divider_core_offense"), "info_txt"), "ATTACKERS: 3");
    // Content: the tower's height plus 175; the screen below the shell's bar.
    EXPECT_EQ(screen->position(), (sg::Point{0, 99}));
    // The last floor starts at -746.8 and is 240 high, which makes 986.8. The height is cut to the
    // whole 986 before the 175 is added; rounding would give 987.
    EXPECT_EQ(scroll()->contentSize().height, 986 + 175);
    // The attack options are asked for the building.
    EXPECT_THAT(sceneParams("empireBattleAttackOptionsData"),
                testing::ElementsAre(Value::dictionary({{"guild_id", "e22"}, {"target_id", "f9"}, {"on_building", true},
                                                        {"holodeck", false}})));
    // The preview is asked for the war channel that the tower itself names in empire_war_chat.
    EXPECT_EQ(submittedParams("chatEvePreviewData"), std::vector<Value>{Value::dictionary({{"channel", "war_5"}})});
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(TowerBattleTest, EmptyListsGiveTheDividerOnlyAndAnOwnWarehouseIsShorter) {
    ASSERT_TRUE(open(tower({{"own_empire", true}, {"building", building({{"type_str", "normal"}})},
                            {"defense", Value::array()}, {"offense", Value::array()}})));
    EXPECT_FALSE(screen->destroyBtnOn());
    EXPECT_FALSE(core()->getChildByName("destroy_btn")->isVisible());
    // Without a button the core takes 150 and not 225, so the button accounts for 75. With no
    // defenders' floor the next divider follows directly: -150 - 20.9 = -170.9.
    EXPECT_FLOAT_EQ(y("divider_core_defense"), -150);
    EXPECT_FLOAT_EQ(y("divider_core_offense"), -170.9f);
    EXPECT_TRUE(screen->plankPositions().empty());
}

TEST_F(TowerBattleTest, TrainingSkipsEmptyFloorsAndAttackers) {
    // Six rows make two floors. Rows 3 to 5 are the whole second floor, which is dropped when all
    // of it is empty. Row 1 lies on the first floor beside players, so there only its slot is
    // hidden.
    Value defense = entries(6, "d");
    for (size_t i = 3; i < 6; ++i) defense[i].setObjectForKey(Value("empty"), Value(true));
    defense[1].setObjectForKey(Value("empty"), Value(true));
    ASSERT_TRUE(open(tower({{"holodeck", true}, {"level_id", 4}, {"campaign_id", 2}, {"defense", defense}})));
    // In training the core is shorter still, 125 high, as its button is not drawn either.
    EXPECT_FLOAT_EQ(y("divider_core_defense"), -125);
    EXPECT_TRUE(scroll()->getChildByName("plank_0_defense"));
    EXPECT_FALSE(scroll()->findChildByName("plank_1_defense"));
    // The tower still lists three attackers; training leaves them out together with their divider.
    EXPECT_FALSE(scroll()->findChildByName("divider_core_offense"));
    EXPECT_FALSE(war::clipAt(scroll(), "plank_0_defense|slot_1")->isVisible());
    // -125 - 20.9 - 240 + 20.9: the empty floor takes no height.
    EXPECT_EQ(scroll()->contentSize().height, 365 + 175);
    EXPECT_FALSE(part("d0", "info_btn")->isVisible());
    EXPECT_FALSE(core()->getChildByName("destroy_btn")->isVisible());
}

TEST_F(TowerBattleTest, AShieldedTowerIsWalledOverItsHeight) {
    ASSERT_TRUE(open(tower({{"building", building({{"shield", 30}})}})));
    // Walls 200 points high cover the 986.8 points of the tower.
    for (const char* name : {"shield_wall_0", "shield_wall_200", "shield_wall_400", "shield_wall_600", "shield_wall_800"}) {
        auto wall = war::clipAt(scroll(), name);
        ASSERT_TRUE(wall) << name;
        EXPECT_FLOAT_EQ(wall->position().x, -30);
        EXPECT_FLOAT_EQ(wall->scaleX(), 1.2f);
    }
    EXPECT_FLOAT_EQ(war::clipAt(scroll(), "shield_wall_800")->position().y, -800);
    // The five walls reach 5 * 200 = 1000 points and so cover the 986.8. A sixth would start below
    // the tower's end.
    EXPECT_FALSE(scroll()->findChildByName("shield_wall_1000"));
    // While the shield is up, the core's text and bar speak of the shield, 30 of 60 and so half a
    // bar, and not of the 80 hit points.
    EXPECT_EQ(textIn(core(), "hp_txt"), "Building Shield: 30/60");
    EXPECT_FLOAT_EQ(war::clipAt(core(), "armor_bar")->scaleX(), 0.5f);
}

TEST_F(TowerBattleTest, AWallWithoutHeightEndsTheStacking) {
    // The wall symbol is replaced through a second library description.
    const auto path = xrtest::sourceTree() / "tests/game/alliance/tower/layouts/menu_world_war_tower.txt";
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string wall = "symbol shield_anim clip export=1\n  child art shield_art\n";
    // The search must succeed before the replace: a text that isn't found gives npos, and
    // replace() throws on that position. Whoever changes the wall symbol in the layout file has to
    // change the copy here.
    ASSERT_NE(text.find(wall), std::string::npos);
    text.replace(text.find(wall), wall.size(), "symbol shield_anim clip export=1\n");
    // Registered under the path of the tower's own library, so that the screen takes this
    // description for its walls.
    library("empire_battle_event/menu_world_war_tower.xml", text);
    ASSERT_TRUE(open(tower({{"building", building({{"shield", 30}})}})));
    // Each wall is named after its offset, and the offset grows by the wall's height. Without its
    // art the clip has no height, the offset stays 0, and stacking would go on forever if it
    // didn't stop after the first wall.
    EXPECT_TRUE(scroll()->getChildByName("shield_wall_0"));
    EXPECT_EQ(scroll()->findChildByName("shield_wall_1"), nullptr);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// ---- the core -----------------------------------------------------------------------------------

TEST_F(TowerBattleTest, TheCoreOffersOneActionByState) {
    // A null handler stands for a button without any click listener, which is more than a locked
    // look.
    struct Case {
        const char* what;
        Value view;
        const char* label;
        const char* caption;
        const char* handler;
    };
    const Value own = tower({{"own_empire", true}});
    // The order of the rows matters only at the end: the check after the loop looks at the last
    // one, the destroyed building, on the screen still open.
    const Case cases[] = {
        {"own hospital", with(own, {{"building", building({{"type_str", "hospital"}})}}), "health", "Use Health Pack",
         "pressHealthPack:withParams:"},
        {"own armor building", with(own, {{"building", building({{"type_str", "bunker_upgrade"}})}}), "armor",
         "Use Armor Pack", "pressArmorPack:withParams:"},
        {"enemy, shield up", tower({{"building", building({{"shield", 5}})}}), "shield", "ATTACK SHIELD!",
         "pressCore:withParams:"},
        {"enemy, shield down, defenders up", tower(), "locked", "LOCKED", nullptr},
        {"enemy, no defenders", tower({{"num_active_defenders", 0}}), "explode", "ATTACK", "pressCore:withParams:"},
        {"enemy, no defenders, one hit point left",
         tower({{"num_active_defenders", 0}, {"building", building({{"hitpoints", 1}})}}), "explode", "ATTACK",
         "pressCore:withParams:"},
        {"destroyed", tower({{"num_active_defenders", 0}, {"building", building({{"hitpoints", 0}})}}), "locked", "LOCKED",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(open(c.view));
        EXPECT_EQ(coreButton()->currentFrameLabel(), c.label);
        EXPECT_EQ(textIn(coreButton(), "txt"), c.caption);
        auto destroy = war::clipAt(core(), "destroy_btn");
        // Checks both directions: states with an action must listen, and the locked ones must not,
        // so that a tap there sends nothing.
        EXPECT_EQ(KTClipEvents::hasEventType(*destroy, "ON_CLICK"), c.handler != nullptr);
        if (c.handler) EXPECT_TRUE(KTClipEvents::hasEventSelector(*destroy, "ON_CLICK", c.handler));
        // The button keeps its 75 points in each of these states, so the floors below don't jump
        // when the state changes.
        EXPECT_FLOAT_EQ(y("divider_core_defense"), -225);
    }
    // Destroyed: grey.
    EXPECT_TRUE(core()->grayscale());
}

TEST_F(TowerBattleTest, TheCoreButtonsSendTheirRequests) {
    ASSERT_TRUE(open(tower({{"own_empire", true}, {"building", building({{"type_str", "hospital"}})}})));
    click(war::clipAt(core(), "destroy_btn"));
    // Healing is asked for as a scene, whereas the attack further down is submitted as an action;
    // hence the two different queries.
    EXPECT_EQ(sceneParams("empire_battle_heal_action"),
              std::vector<Value>{Value::dictionary({{"tower_formation_id", "f9"}, {"empire_id", "e22"}})});

    ASSERT_TRUE(open(tower({{"building", building({{"shield", 5}})}})));
    click(war::clipAt(core(), "destroy_btn"));
    // This tower has no level_id or campaign_id, which gives level_0 and campaign_0; a training
    // tower with 4 and 2 gives level_4 and campaign_2. The skill is the key "77" from the player's
    // status, not one of the skills row.
    EXPECT_EQ(submittedParams("empire_battle_attack_building_action"),
              std::vector<Value>{Value::dictionary({{"level", "level_0"}, {"campaign", "campaign_0"}, {"skill_id", "77"},
                                                    {"empire_building_id", "e22"}, {"target_id", "f9"},
                                                    {"next_player_id", "-1"}, {"holodeck", false}})});
}

TEST_F(TowerBattleTest, ARefreshWithoutDefendersUnlocksTheCore) {
    ASSERT_TRUE(open());
    EXPECT_EQ(coreButton()->currentFrameLabel(), "locked");
    // The list of defenders is unchanged; the number of active ones alone unlocks the core.
    refresh(tower({{"num_active_defenders", 0}}));
    EXPECT_EQ(coreButton()->currentFrameLabel(), "explode");
    EXPECT_EQ(textIn(coreButton(), "txt"), "ATTACK");
    // The label alone isn't enough: the refresh must also attach the click that the locked button
    // did not have.
    click(war::clipAt(core(), "destroy_btn"));
    EXPECT_EQ(submittedParams("empire_battle_attack_building_action").size(), 1u);
}

TEST_F(TowerBattleTest, AMaximumThatIsNotPositiveDrawsAnEmptyBar) {
    ASSERT_TRUE(open(tower({{"building", building({{"max_hitpoints", 0}, {"shield", 5}, {"shield_max", 0}})}})));
    // Both ratios would divide by zero, 80 / 0 and 5 / 0. The exact comparison with 0 also rejects
    // a scale that is not a number.
    EXPECT_EQ(war::clipAt(core(), "health_bar")->scaleX(), 0.f);
    EXPECT_EQ(war::clipAt(core(), "armor_bar")->scaleX(), 0.f);
}

// ---- selection ----------------------------------------------------------------------------------

TEST_F(TowerBattleTest, ATapRaisesTheTargetAndASecondLowersIt) {
    ASSERT_TRUE(open());
    auto s = slot("d1");
    // Copied before the tap, because the slot itself moves and the offsets below are measured from
    // its resting place.
    const sg::Point before = s->position();
    pick("d1");
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"ava_enemy_attack"});
    EXPECT_EQ(screen->currentPlank().get(), s.get());
    EXPECT_EQ(screen->currentPlayer(), Value::dictionary({{"target_id", "d1"}}));
    // The raised slot is larger than its place and overlaps its neighbours; the high order draws
    // it above them.
    EXPECT_EQ(s->zOrder(), 1000);
    EXPECT_FLOAT_EQ(s->scaleX(), 1.18f);
    // Raising scales the slot to 1.18 and moves it 9.45 to the left and 21.51 up, always reckoned
    // from the resting position.
    EXPECT_FLOAT_EQ(s->position().x, before.x - 9.45f);
    EXPECT_FLOAT_EQ(s->position().y, before.y + 21.51f);
    EXPECT_TRUE(s->getChildByName("hero_selection_frame")->isVisible());
    EXPECT_EQ(war::clipAt(s, "hero_selection_frame")->currentFrameLabel(), "on");
    EXPECT_EQ(screen->mV()->currentFrameLabel(), "open_fps");
    EXPECT_TRUE(screen->fpsOpen());

    // A refresh keeps the selection.
    refresh(tower());
    // Compared by address: the refresh must reuse the slot's clip, or the selection would point to
    // one that is no longer in the tower.
    EXPECT_EQ(screen->currentPlank().get(), s.get());

    pick("d1");
    EXPECT_FALSE(screen->currentPlank());
    EXPECT_TRUE(screen->currentPlayer().isAbsent() || screen->currentPlayer().isNil());
    EXPECT_FLOAT_EQ(s->scaleX(), 1.0f);
    // Back exactly where it rested, although a refresh came in between. Had the refresh taken the
    // raised position for the resting one, the slot would end 9.45 too far left.
    EXPECT_FLOAT_EQ(s->position().x, before.x);
    EXPECT_FALSE(s->getChildByName("hero_selection_frame")->isVisible());
    EXPECT_EQ(screen->mV()->currentFrameLabel(), "close_fps");
    EXPECT_FALSE(screen->fpsOpen());
}

TEST_F(TowerBattleTest, TheSelectedFloorIsCentredOnceTheBarIsOpen) {
    ASSERT_TRUE(open());
    // The scroll need not start at 0, so the later positions are measured against this one.
    const float origin = scroll()->scrollPosition().y;
    pick("d0");
    // Not yet: the bar opens first.
    EXPECT_FLOAT_EQ(scroll()->scrollPosition().y, origin);
    // Time for the bar to play from "open_fps" to "fps_opened"; the scroll waits for that frame
    // and then runs itself.
    seconds(2);
    EXPECT_EQ(screen->mV()->currentFrameLabel(), "fps_opened");
    // |-245.9 - 240 / 2 + 240 / 2| points below the top: the floor fills the pane.
    EXPECT_NEAR(scroll()->scrollPosition().y - origin, 245.9f, 1.0f);
    // With the bar open a new target is centred at once.
    pick("a0");
    seconds(2);
    // The first attackers' floor starts at -746.8, and as floor and pane are both 240 high, their
    // halves cancel out here as well.
    EXPECT_NEAR(scroll()->scrollPosition().y - origin, 746.8f, 1.0f);
}

TEST_F(TowerBattleTest, TheBackgroundFollowsTheScroll) {
    ASSERT_TRUE(open());
    const float max = screen->maxScroll();
    // Guards the division by max below; a tower that fits its pane could not show the effect at
    // all.
    ASSERT_NE(max, 0);
    auto bg = at("bg_holder_main|bg_holder");
    const float y0 = bg->position().y;
    // Placed 30 points short of the end of the scroll. The background's way is 150 points for the
    // whole range, so it should move by 30 / max * 150.
    scroll()->setScrollPosition({0, max - 30});
    frames(1);
    EXPECT_NEAR(bg->position().y - y0, 30 / max * 150, 0.01);
    // A second frame with the scroll at rest must change nothing: the background's place follows
    // from the scroll position and is not added up frame by frame.
    frames(1);
    EXPECT_NEAR(bg->position().y - y0, 30 / max * 150, 0.01);
}

TEST_F(TowerBattleTest, TheChatButtonOpensTheChatWithTheWarChannelForAWarChat) {
    ASSERT_TRUE(open());
    // The type travels as the notification's third argument. Only "war" brings the tower's channel
    // and channel type along; for "alliance" the chat opens without parameters.
    NotificationCenter::defaultCenter().post(war::kChatClick, Value(), Value::dictionary({{"type", "war"}}));
    NotificationCenter::defaultCenter().post(war::kChatClick, Value(), Value::dictionary({{"type", "alliance"}}));
    settle();
    const auto calls = delegate->callsNamed("dontUseBaseLayer:dontUseThisPopupId:withParams:");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args.at(1),
              Value::dictionary({{"war_chat_channel", "war_5"}, {"war_chat_type", 3}, {"type", "war"}}));
    EXPECT_TRUE(calls[1].args.at(1).isAbsent() || calls[1].args.at(1).isNil());
}

// ---- skills and attacks -------------------------------------------------------------------------

TEST_F(TowerBattleTest, SkillsPageByThree) {
    ASSERT_TRUE(open());
    // Each arrow clip holds a child of its own name, and that child is what gets dimmed: 50 when
    // there is no page on that side, 255 when there is.
    auto opacity = [&](const char* arrow) { return screen->mV()->getChildByNameSequence(std::string(arrow) + "|" + arrow)->opacity(); };
    // A single skill goes to the middle plate, with those at its sides hidden.
    reply("empireBattleAttackOptionsData", Value::dictionary({{"all_skills", Value::array({skill(1)})}}));
    EXPECT_FALSE(at("power_1")->isVisible());
    EXPECT_TRUE(at("power_2")->isVisible());
    EXPECT_FALSE(at("power_3")->isVisible());
    EXPECT_EQ(textIn(at("power_2"), "skill_name_wrapper|skill_name_txt"), "S1");
    EXPECT_EQ(opacity("arrow_left"), 50);
    EXPECT_EQ(opacity("arrow_right"), 50);

    reply("empireBattleAttackOptionsData",
            Value::dictionary({{"all_skills", Value::array({skill(1), skill(2), skill(3), skill(4)})}}));
    for (const char* p : {"power_1", "power_2", "power_3"}) EXPECT_TRUE(at(p)->isVisible()) << p;
    EXPECT_EQ(textIn(at("power_3"), "skill_name_wrapper|skill_name_txt"), "S3");
    EXPECT_EQ(opacity("arrow_left"), 50);
    EXPECT_EQ(opacity("arrow_right"), 255);
    // A page moves the index by three, from 0 to 3. That leaves one skill, S4, which again takes
    // the middle plate, and the arrows change places.
    click(at("arrow_right"));
    EXPECT_EQ(screen->currentSkillIdx(), 3);
    EXPECT_FALSE(at("power_1")->isVisible());
    EXPECT_EQ(textIn(at("power_2"), "skill_name_wrapper|skill_name_txt"), "S4");
    EXPECT_FALSE(at("power_3")->isVisible());
    EXPECT_EQ(opacity("arrow_left"), 255);
    EXPECT_EQ(opacity("arrow_right"), 50);

    // The empty list arrives while the second page is open, so the plates must be hidden whatever
    // the index was.
    reply("empireBattleAttackOptionsData", Value::dictionary({{"all_skills", Value::array()}}));
    for (const char* p : {"power_1", "power_2", "power_3"}) EXPECT_FALSE(at(p)->isVisible()) << p;
}

// The plates open the skills' descriptions once the root clip has played
// open, and close them again.
TEST_F(TowerBattleTest, ThePlatesOpenAndCloseTheSkillDescriptions) {
    ASSERT_TRUE(open());
    reply("empireBattleAttackOptionsData", Value::dictionary({{"all_skills", Value::array({skill(1), skill(2), skill(3)})}}));
    auto states = [&] {
        std::vector<std::string> out;
        for (const char* p : {"power_1", "power_2", "power_3"}) out.push_back(at(p)->currentFrameLabel());
        return out;
    };
    const std::vector<std::string> closed(3, "state_1"), opened(3, "state_2");
    EXPECT_EQ(states(), closed);
    // Opening the screen has left calls behind; cleared, the sounds list holds the plate's click
    // alone.
    delegate->calls.clear();
    click(at("plate|plate_1"));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
    EXPECT_EQ(screen->mV()->currentFrameLabel(), "opened_sub_text");
    EXPECT_EQ(states(), closed) << "the texts wait for the plate to open";
    // The root clip needs this time to play its opening, and only at its end do the descriptions
    // switch to state_2.
    seconds(1.0);
    EXPECT_EQ(states(), opened);
    // Closing doesn't wait for the clip: the descriptions are back at state_1 right after the
    // click.
    click(at("plate|plate_2"));
    EXPECT_EQ(screen->mV()->currentFrameLabel(), "closed_sub_text");
    EXPECT_EQ(states(), closed);
}

TEST_F(TowerBattleTest, ASkillAttacksTheSelectedDefenderOnly) {
    ASSERT_TRUE(open());
    reply("empireBattleAttackOptionsData", Value::dictionary({{"all_skills", Value::array({skill(1), skill(2)})}}));
    // With nobody selected there is no target, so the tap must send nothing. The same tap after
    // pick() shows that the selection made the difference.
    click(at("power_2"));
    EXPECT_TRUE(submittedParams("empire_battle_attack_player_action").empty());
    pick("d2");
    click(at("power_2"));
    // The target comes from the selection, the attack type from the skill's own type, and the
    // skill's numeric id goes out as a string.
    EXPECT_EQ(submittedParams("empire_battle_attack_player_action"),
              std::vector<Value>{Value::dictionary({{"level", "level_0"}, {"campaign", "campaign_0"}, {"skill_id", "2"},
                                                    {"attack_type", "Normal"}, {"target_id", "d2"}, {"holodeck", false}})});
}

// ---- replies ------------------------------------------------------------------------------------

// An attack's reply: the tower after it, with the attack's results.
struct AttackReply {
    // The result fields are laid over attack_results, while after is the tower around them, so a
    // test can change either. The 3 tokens and 90 points differ on purpose from the 5 and 40 in
    // the tower's own status: they show which of the two a label has taken.
    static Value of(const std::string& animation, Fields result = {}, const Value& after = tower()) {
        return with(after, {{"attack_results",
                             with(Value::dictionary({{"animation", animation}, {"attack_type", "Normal"},
                                                     {"player_stats", Value::dictionary({{"points", 90}, {"tokens", 3},
                                                                                         {"max_tokens", 5}})}}),
                                  result)}});
    }
};

TEST_F(TowerBattleTest, AnAttackAnimationShakesTheTargetAndEndsInTheResults) {
    // Both sides of the limit between the two shakes: 22 frames still take the short one, 23 the
    // long one.
    for (int frames : {22, 23}) {
        SCOPED_TRACE(frames);
        ASSERT_TRUE(open());
        pick("d0");
        reply("empire_battle_attack_player_action", AttackReply::of("anims/hit_" + std::to_string(frames) + ".xml"));
        settle();
        auto animation = war::clipAt(slot("d0"), "effect_holder|animation");
        ASSERT_TRUE(animation);
        EXPECT_EQ(war::clipAt(slot("d0"), "shake_animation")->currentFrameLabel(), frames == 22 ? "shake" : "shake_long");
        // While the animation runs there are no results yet; they wait for its end.
        EXPECT_FALSE(at("results_popup_holder|attack_result"));
        EXPECT_EQ(war::clipAt(at("bottom"), "tokens_wrapper")->currentFrameLabel(), "gain");
        // At 30 frames a second the longer animation lasts 23 / 30, about 0.77 seconds, so both
        // have ended after one.
        seconds(1.0);
        auto results = std::dynamic_pointer_cast<XREveFPSAttackResults>(at("results_popup_holder|attack_result"));
        ASSERT_TRUE(results);
        EXPECT_EQ(results->result["animation"], Value("anims/hit_" + std::to_string(frames) + ".xml"));
        EXPECT_FALSE(results->execute);
    }
}

TEST_F(TowerBattleTest, AnExecutionShowsTheResultsAtOnce) {
    ASSERT_TRUE(open());
    // Any clip serves as the open menu here; the point is that the reply empties the holder.
    at("execute_menu_holder")->addChildWithName(war::clipOf(screen->getAssetForLinkName("armor_anim")), "menu");
    pick("d0");
    reply("empire_battle_attack_player_action", AttackReply::of("anims/hit_22.xml", {{"attack_type", "Execution"}}));
    EXPECT_EQ(at("execute_menu_holder")->children().size(), 0u);
    auto results = std::dynamic_pointer_cast<XREveFPSAttackResults>(at("results_popup_holder|attack_result"));
    // No time has passed since the reply: an execution skips the animation, although its reply
    // names one, and passes true on to the results.
    ASSERT_TRUE(results);
    EXPECT_TRUE(results->execute);
    EXPECT_FALSE(war::clipAt(slot("d0"), "effect_holder|animation"));
    // No countdown ran at the cap: the label shows the tokens the attack left.
    EXPECT_EQ(textIn(at("bottom|tokens_wrapper"), "amount_txt_wrapper"), "<color:#FCD000>3/5</color>");
}

// An attack on the building itself: the results at once, with no animation
// on any defender, the tokens and points of the reply, and the refresh.
TEST_F(TowerBattleTest, ABuildingAttackShowsItsResultsAtOnceAndRefreshes) {
    ASSERT_TRUE(open());
    // A defender is selected on purpose, to show that the building's attack plays nothing on the
    // slot even then.
    pick("d0");
    reply("empire_battle_attack_building_action",
          AttackReply::of("anims/hit_22.xml", {}, tower({{"num_active_defenders", 0}})));
    auto results = std::dynamic_pointer_cast<XREveFPSAttackResults>(at("results_popup_holder|attack_result"));
    ASSERT_TRUE(results);
    EXPECT_EQ(results->result["animation"], Value("anims/hit_22.xml"));
    EXPECT_FALSE(results->execute);
    // The reply's points reach the bottom bar through the "gain" animation, as after an attack on
    // a player.
    EXPECT_EQ(war::clipAt(at("bottom"), "points_wrapper")->currentFrameLabel(), "gain");
    seconds(1.0);
    EXPECT_FALSE(war::clipAt(slot("d0"), "effect_holder|animation"));
    EXPECT_EQ(textIn(at("bottom|tokens_wrapper"), "amount_txt_wrapper"), "<color:#FCD000>3/5</color>");
    EXPECT_EQ(coreButton()->currentFrameLabel(), "explode") << "the refresh found no defender left";
}

TEST_F(TowerBattleTest, AnAnimationWithoutItsDefinitionStillRefreshes) {
    ASSERT_TRUE(open());
    pick("d0");
    reply("empire_battle_attack_player_action",
            AttackReply::of("anims/hollow.xml", {{"battle_active", false}}, tower({{"num_active_defenders", 0}})));
    // Nothing plays, so no end of an animation will come to trigger the refresh; it has to happen
    // all the same, without a results clip. The reply also says that the battle is no longer
    // active, which leads to the request for the next layer.
    seconds(1.0);
    EXPECT_FALSE(war::clipAt(slot("d0"), "effect_holder|animation"));
    EXPECT_FALSE(at("results_popup_holder|attack_result"));
    EXPECT_EQ(coreButton()->currentFrameLabel(), "explode");
    EXPECT_THAT(delegate->sceneRequests(), testing::Contains("XRTrialvaultLayer"));
}

// ---- countdowns ---------------------------------------------------------------------------------

TEST_F(TowerBattleTest, TokensCountUpToTheCap) {
    ASSERT_TRUE(open());
    // At the cap there is nothing to wait for, so no timer is made at all.
    EXPECT_FALSE(screen->tokenTimer());
    EXPECT_EQ(textIn(at("bottom|tokens_wrapper"), "amount_txt_wrapper"), "<color:#FCD000>5/5</color>");

    // 4 of 5, the last token 100 s ago: 200 s to go.
    ASSERT_TRUE(open(tower({{"player_status", status({{"tokens", 4}})}})));
    ASSERT_TRUE(screen->tokenTimer());
    // Lets the timer tick at least once. From 200 seconds, or 3:20, one tick leaves 3:19 or 3:18,
    // and the pattern accepts both.
    seconds(1.5);
    EXPECT_THAT(textIn(at("bottom|tokens_wrapper"), "amount_txt_wrapper"),
                testing::MatchesRegex("<color:#04C1F8>\\(3:1[89]\\)</color> <color:#FCD000>4/5</color>"));
    // Runs past the end of the countdown. The fifth token reaches the cap, so the timer goes
    // instead of starting over, and the label then stands without time or colour markup.
    loop->advance(200);
    seconds(1.5);
    EXPECT_FALSE(screen->tokenTimer());
    EXPECT_EQ(screen->currentTokens(), 5);
    EXPECT_EQ(textIn(at("bottom|tokens_wrapper"), "amount_txt_wrapper"), "5/5");
}

TEST_F(TowerBattleTest, OnlyAnOwnHospitalCountsHealthPacks) {
    // Ten seconds to the next pack, then 60 for each one after it. The first two screens show what
    // stops the count: a foreign hospital, and no time left to the next pack.
    const Value packs = Value::dictionary({{"time_to_next", 10}, {"refresh_time", 60}, {"num_packs", 2}});
    ASSERT_TRUE(open(tower({{"building", building({{"type_str", "hospital"}, {"health_pack_info", packs}})}})));
    EXPECT_FALSE(screen->healthPackTimer());
    ASSERT_TRUE(open(tower({{"own_empire", true},
                            {"building", building({{"type_str", "hospital"},
                                                   {"health_pack_info", with(packs, {{"time_to_next", 0}})}})}})));
    EXPECT_FALSE(screen->healthPackTimer());
    ASSERT_TRUE(open(tower({{"own_empire", true}, {"building", building({{"type_str", "hospital"}, {"health_pack_info", packs}})}})));
    ASSERT_TRUE(screen->healthPackTimer());
    seconds(1.5);
    EXPECT_THAT(textIn(screen->buildingInfoHeader(), "special_txt"), testing::StartsWith("Health Pack: 2 "));
    // The third pack arrives and the count goes on, now from the full refresh_time: 60 seconds,
    // read as 1:00 or, a tick later, 0:59.
    loop->advance(10);
    seconds(1.5);
    EXPECT_EQ(screen->currentHealthPacks(), 3);
    ASSERT_TRUE(screen->healthPackTimer());
    EXPECT_THAT(textIn(screen->buildingInfoHeader(), "special_txt"), testing::MatchesRegex("Health Pack: 3 .*\\((1:00|0:59)\\).*"));
}

TEST_F(TowerBattleTest, WithoutATimePerPackTheLastCountdownEndsTheCount) {
    // A missing refresh_time and one of 0 are treated alike: the countdown already running still
    // gives its pack, and none follows.
    for (const Value& packs : {Value::dictionary({{"num_packs", 2}, {"time_to_next", 10}}),
                               Value::dictionary({{"num_packs", 2}, {"time_to_next", 10}, {"refresh_time", 0}})}) {
        SCOPED_TRACE(packs.description());
        ASSERT_TRUE(open(tower({{"own_empire", true},
                                {"building", building({{"type_str", "hospital"}, {"health_pack_info", packs}})}})));
        ASSERT_TRUE(screen->healthPackTimer());
        loop->advance(10);
        seconds(1.5);
        EXPECT_EQ(screen->currentHealthPacks(), 3);
        EXPECT_FALSE(screen->healthPackTimer());
        EXPECT_EQ(textIn(screen->buildingInfoHeader(), "special_txt"), "Health Pack: 3");
        // Two more seconds show that the count really stands still. A timer restarted with no
        // interval would add packs on every tick.
        seconds(2);
        EXPECT_EQ(screen->currentHealthPacks(), 3);
    }
}

// ---- the player slot ----------------------------------------------------------------------------

TEST_F(TowerBattleTest, LowerValuesSlideTheBars) {
    // With armor left, the armor is what the slot speaks of: its loss bar is visible and the text
    // reads 50/100, not the health.
    ASSERT_TRUE(open(tower({{"defense", Value::array({entry("d0", {{"armor", 50}, {"health", 1000}})})}})));
    // The first populate animates too; let it finish.
    seconds(3);
    EXPECT_FLOAT_EQ(part("d0", "armor_bar")->scaleX(), 0.5f);
    EXPECT_TRUE(part("d0", "armor_loss_bar")->isVisible());
    EXPECT_FALSE(part("d0", "health_loss_bar")->isVisible());
    EXPECT_EQ(textIn(slot("d0"), "health_txt"), "50/100");

    // The armor drops from 50 to 0 while the health stays full. Text and visible loss bar change
    // over to the health at once, but the armor bars still have to slide down.
    refresh(tower({{"defense", Value::array({entry("d0", {{"armor", 0}, {"health", 1000}})})}}));
    EXPECT_FALSE(part("d0", "armor_loss_bar")->isVisible());
    EXPECT_TRUE(part("d0", "health_loss_bar")->isVisible());
    EXPECT_EQ(textIn(slot("d0"), "health_txt"), "1000/1000");
    // The slide has stages. After 0.2 seconds nothing has moved; after 0.4 the armor bar is on its
    // way while the loss bar still marks the old value; after 2.4 both are at 0 and the slot is at
    // rest.
    seconds(0.2);
    EXPECT_FLOAT_EQ(part("d0", "armor_bar")->scaleX(), 0.5f);
    seconds(0.2);
    EXPECT_LT(part("d0", "armor_bar")->scaleX(), 0.5f);
    EXPECT_FLOAT_EQ(part("d0", "armor_loss_bar")->scaleX(), 0.5f);
    seconds(2.0);
    EXPECT_EQ(part("d0", "armor_bar")->scaleX(), 0.f);
    EXPECT_EQ(part("d0", "armor_loss_bar")->scaleX(), 0.f);
    EXPECT_FALSE(slot("d0")->animating());

    // The last point of armor still takes the loss on the armor bar.
    refresh(tower({{"defense", Value::array({entry("d0", {{"armor", 1}, {"health", 1000}})})}}));
    EXPECT_TRUE(part("d0", "armor_loss_bar")->isVisible());
    EXPECT_FALSE(part("d0", "health_loss_bar")->isVisible());
}

TEST_F(TowerBattleTest, BothLossBarsShownSetTheBarsAtOnce) {
    ASSERT_TRUE(open());
    auto s = slot("d0");
    // Made visible by hand, since a refresh shows one loss bar at a time in the test above. With
    // both visible the slot skips the slide.
    s->getChildByName("armor_loss_bar")->setVisible(true);
    s->getChildByName("health_loss_bar")->setVisible(true);
    const Value row = entry("d0", {{"health", 250}, {"armor", 25}});
    // The slot takes rows as the parser leaves them, so the tower goes through the parser first
    // and its one defender is picked out.
    s->populateWithDictionaryAndLoader(parser->processEmpireWarBuilding(tower({{"defense", Value::array({row})}}))["defense"][0],
                                       screen);
    // Checked with no time passed: 250 of 1000 and 25 of 100 both give a quarter, on the bars and
    // on their loss bars alike.
    for (const char* bar : {"health_bar", "health_loss_bar"}) EXPECT_FLOAT_EQ(part("d0", bar)->scaleX(), 0.25f) << bar;
    for (const char* bar : {"armor_bar", "armor_loss_bar"}) EXPECT_FLOAT_EQ(part("d0", bar)->scaleX(), 0.25f) << bar;
}

TEST_F(TowerBattleTest, BeatenAndInvisiblePlayers) {
    // The line between beaten and standing runs between 199 and 200 of 1000 health, so d0 gets the
    // broken shield and the grey picture and d1 does not.
    ASSERT_TRUE(open(tower({{"defense", Value::array({entry("d0", {{"health", 199}}), entry("d1", {{"health", 200}}),
                                                      entry("d2", {{"invisible", true}, {"player_id", "d2"}, {"general_image_large", "placeholder/disc_blue.png"}})})}})));
    EXPECT_FALSE(slot("d0")->getChildByNameSequence("defense_holder|icon_defender")->isVisible());
    EXPECT_EQ(slot("d0")->getChildByNameSequence("defense_holder|icon_defender_broken")->opacity(), 255);
    EXPECT_TRUE(slot("d1")->getChildByNameSequence("defense_holder|icon_defender")->isVisible());
    EXPECT_TRUE(part("d0", "shake_animation|lt_holder|image_holder")->grayscale());
    EXPECT_FALSE(part("d1", "shake_animation|lt_holder|image_holder")->grayscale());
    EXPECT_EQ(textIn(slot("d2"), "health_txt"), "????" "/????");
    EXPECT_EQ(textIn(slot("d2"), "battle_points_txt"), "???");
    EXPECT_EQ(textIn(slot("d1"), "battle_points_txt"), "12 pts");
    // The name, level and points lines in their colour, not the colour markup as text.
    EXPECT_EQ(textIn(slot("d2"), "info_txt"), "???\n???\n???pts");
    EXPECT_THAT(textIn(slot("d1"), "info_txt"), ::testing::EndsWith("\n12pts"));
    EXPECT_THAT(textIn(slot("d1"), "info_txt"), ::testing::Not(::testing::HasSubstr("color")));
    // Reads the colour from the drawn word, as proof that the markup was applied and not merely
    // removed from the text.
    EXPECT_EQ(colourOfWord(slot("d1")->getChildByName("info_txt"), "12pts"), (std::array<int, 3>{0xEC, 0xEC, 0xEC}));
}

TEST_F(TowerBattleTest, EachClassShowsItsPicture) {
    // Only the pictures the hero screens name exist.
    const auto disc = xrtest::sourceTree() / "tools/xr-fakeserver/sample/graphics/placeholder/disc_blue.png";
    // The first class is sent as "specops" but its file says "specop", so the name can't simply be
    // built from the class text. A wrong name finds no file here and leaves the holder without a
    // texture.
    std::filesystem::create_directories(root / "dynamic_images");
    for (const char* name : {"specop_lg", "brawler_lg", "blaster_lg"})
        std::filesystem::copy_file(disc, root / ("dynamic_images/icon_class_" + std::string(name) + ".png"),
                                   std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(open(tower({{"defense", Value::array({entry("d0", {{"class", "specops"}}), entry("d1", {{"class", "brawler"}}),
                                                      entry("d2", {{"class", "blaster"}})})}})));
    settle();
    for (const char* id : {"d0", "d1", "d2"}) {
        // The holder keeps its loaded picture in a child of a fixed name. That child may exist
        // before its image does, so the texture is checked separately.
        auto picture = std::dynamic_pointer_cast<sg::Sprite>(part(id, "icon_class")->findChildByName(KTHolder::kContentsName));
        ASSERT_TRUE(picture) << id;
        EXPECT_TRUE(picture->texture()) << id << " shows no picture";
    }
}

TEST_F(TowerBattleTest, RepopulatesKeepOneArmorAnimation) {
    const Value armoured = tower({{"defense", Value::array({entry("d0", {{"armor", 30}})})}});
    ASSERT_TRUE(open(armoured));
    // Together with the populate on opening, the slot is filled at least eleven times; an
    // animation added on each would pile up in the holder.
    for (int i = 0; i < 10; ++i) refresh(armoured);
    auto holder = part("d0", "shake_animation|lt_holder");
    int count = 0;
    for (const auto& c : holder->children())
        if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(c); clip && clip->instanceName() == "armor_anim") ++count;
    EXPECT_EQ(count, 1);
    // Each populate starts the animation over from its second frame.
    EXPECT_EQ(war::clipAt(holder, "armor_anim")->currentFrame(), 1);
}

}  // namespace

// ---- hero pictures and cards --------------------------------------------------------------------

namespace {

// A hero row that keeps what it was filled with.
class RecordingHeroRow : public KTCustomType {
    XR_OBJECT(RecordingHeroRow, KTCustomType)
public:
    // Holds the dictionary as the card handed it over, so a test can see which keys the card added
    // for the row, such as darkenLtFrame.
    Value filled;
    void populateWithDictionaryAndLoader(const Value& entry, const ObjectPtr&) override { filled = entry; }
};

Value effects(std::initializer_list<const char*> ids) {
    // Keyed by effect id, where entry() has an empty array by default. The slot has to take both
    // forms.
    Value out = Value::dictionary();
    for (const char* id : ids) out.setObjectForKey(Value(id), Value::dictionary({{"img", "placeholder/disc_red.png"}}));
    return out;
}

TEST_F(TowerBattleTest, AHeroPictureShowsItsEffects) {
    ASSERT_TRUE(open(tower({{"defense", Value::array({entry("d0", {{"effects", effects({"1001", "1000", "2000", "2001", "2002", "2003", "2004"})}}),
                                                      entry("d1", {{"effects", effects({"1002"})}})})}})));
    seconds(0.5);
    auto holder = part("d0", "shake_animation|lt_holder");
    // "1001" and "1000" grey the picture; "1000" plays nothing of its own.
    EXPECT_EQ(war::clipAt(holder, "image_holder")->color(), (sg::Color3B{85, 85, 85}));
    // Seven effects less "1000" leave six clips: the wound, and one for each id from 2000 to 2004.
    // The fifth of these still plays, although there are only four icons to show the small
    // effects.
    EXPECT_EQ(war::clipAt(holder, "effect_holder")->children().size(), 6u);
    EXPECT_TRUE(war::clipAt(holder, "effect_holder")->findChildByName("effect_wound"));
    // The small effects fill the four icons there are, in the dictionary's order.
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(war::clipAt(holder, "icon_status_" + std::to_string(i))->children().size(), 1u) << i;
    for (const char* symbol : {"effect_explosives", "effect_booby_trap", "effect_burn", "effect_poison", "effect_suppress"})
        EXPECT_TRUE(war::clipAt(holder, "effect_holder")->findChildByName(symbol)) << symbol;
    // A stun plays its animation and leaves the picture in colour.
    auto stunned = part("d1", "shake_animation|lt_holder");
    EXPECT_TRUE(war::clipAt(stunned, "effect_holder")->findChildByName("effect_stun"));
    EXPECT_EQ(war::clipAt(stunned, "image_holder")->color(), (sg::Color3B{255, 255, 255}));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

struct HeroCardTest : TowerBattleTest {
    // Describes a card with eight status places and the recording row in place of the hero's. The
    // result is null when the library hasn't arrived within 5 seconds.
    std::shared_ptr<XREmpireBattleLieutenant> card() {
        library("cards.xml", R"(fps 30
symbol box clip
symbol holder clip holderWidth=24 holderHeight=24
symbol caption text value= width=140 height=16 font=Verdana-Bold size=10 color=FFFFFF
symbol row - class=RecordingHeroRow
symbol status clip
  child icon_holder holder
symbol statuses clip
  child status_1 status
  child status_2 status
  child status_3 status
  child status_4 status
  child status_5 status
  child status_6 status
  child status_7 status
  child status_8 status
symbol card - export=1 class=XREmpireBattleLieutenant
  child ltHolder row
  child progress_bar_holder box
  child points caption
  child health_txt caption
  child status_holder statuses
  child big_status holder
  child defense_holder box
)");
        std::shared_ptr<XREmpireBattleLieutenant> out;
        KTLibraryCache::libraryCache()->loadGraphicsLibraryWithCompletion("cards.xml", [&](const KTLibraryPtr& lib) {
            out = KTMovieClip::movieWithLibraryAndLinkName<XREmpireBattleLieutenant>(lib, "card");
        });
        loop->runUntil([&] { return out != nullptr; }, 5.0);
        return out;
    }
    Value filled(const std::shared_ptr<XREmpireBattleLieutenant>& c) {
        return std::dynamic_pointer_cast<RecordingHeroRow>(c->getChildByName("ltHolder"))->filled;
    }
};

TEST_F(HeroCardTest, EffectsFillTheCard) {
    ASSERT_TRUE(open());
    auto c = card();
    ASSERT_TRUE(c);
    // Nine effects for eight places: all eight are filled, and the ninth is left out without
    // disturbing the rest.
    const Value hero = Value::dictionary({{"health", 50}, {"health_max", 100}, {"armor", 0}, {"armor_max", 0}, {"points", 7},
                                          {"effects", effects({"2000", "2001", "2002", "2003", "2004", "2005", "2006", "2007", "2008"})}});
    c->populateWithDictionaryAndLoader(hero, screen);
    for (int i = 1; i <= 8; ++i) EXPECT_TRUE(c->getChildByNameSequence("status_holder|status_" + std::to_string(i))->isVisible()) << i;
    EXPECT_FALSE(c->getChildByName("big_status")->isVisible());
    EXPECT_EQ(textIn(c, "health_txt"), "50/100");
    EXPECT_FLOAT_EQ(war::clipAt(c, "progress_bar_holder|healthBar|bar")->scaleX(), 0.5f);
    // Armor is 0 of 0 here; the second bar must come out as 0 and not as the result of a division
    // by zero.
    EXPECT_EQ(war::clipAt(c, "progress_bar_holder|healthBar|bar2")->scaleX(), 0.f);
    EXPECT_FALSE(filled(c).hasKey("darkenLtFrame"));

    // The same card is filled again, so this populate must also undo the last: "1002" is a big
    // effect, which shows big_status, darkens the row's frame and hides the small places.
    c->populateWithDictionaryAndLoader(with(hero, {{"effects", effects({"1002"})}}), screen);
    EXPECT_TRUE(filled(c)["darkenLtFrame"].boolValue());
    EXPECT_TRUE(c->getChildByName("big_status")->isVisible());
    EXPECT_FALSE(c->getChildByNameSequence("status_holder|status_1")->isVisible());
    EXPECT_EQ(c->getChildByName("points")->color(), (sg::Color3B{255, 255, 255}));

    // "1001" outweighs "1002" when both are present: the frame is no longer asked to be dark, and
    // the points turn grey instead.
    c->populateWithDictionaryAndLoader(with(hero, {{"effects", effects({"1002", "1001"})}}), screen);
    EXPECT_FALSE(filled(c).hasKey("darkenLtFrame"));
    EXPECT_EQ(c->getChildByName("points")->color(), (sg::Color3B{85, 85, 85}));
}

}  // namespace

// ---- the finisher -------------------------------------------------------------------------------

namespace {

TEST_F(TowerBattleTest, TheFinisherOffersItsUnlockedMoves) {
    // Four moves for three places, so the last finds no plank. Skill 6 is the one row that carries
    // a locked key.
    const Value moves = Value::array({Value::dictionary({{"type", "Execution"}, {"skill_id", 5}}),
                                      Value::dictionary({{"type", "Execution"}, {"skill_id", 6}, {"locked", false}}),
                                      Value::dictionary({{"type", "Execution"}, {"skill_id", 7}}),
                                      Value::dictionary({{"type", "Execution"}, {"skill_id", 8}})});
    auto popup = show<XREmpireBattleExecutionPopup>(Value::dictionary({{"target_id", "d3"}, {"executions", moves}}));
    ASSERT_TRUE(popup);
    auto holder = [&](int i) { return war::clipAt(popup->mV(), "centered_contents|popup|plank_holder_0" + std::to_string(i)); };
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(holder(i)->getChildByName("plank")) << i;
    EXPECT_EQ(textIn(war::clipAt(popup->mV(), "centered_contents|popup"), "title"), "ALLIANCE FINISHER");
    // The second plank neither sends an attack nor closes the popup. The third must do both, which
    // shows that the popup was still open and working.
    click(holder(2)->getChildByName("plank"));
    EXPECT_TRUE(submittedParams("empire_battle_attack_player_action").empty());
    EXPECT_FALSE(delegate->called("basePopupClose:"));
    click(holder(3)->getChildByName("plank"));
    EXPECT_EQ(submittedParams("empire_battle_attack_player_action"),
              std::vector<Value>{Value::dictionary({{"skill_id", "7"}, {"attack_type", "Execution"}, {"target_id", "d3"},
                                                    {"holodeck", false}})});
    EXPECT_TRUE(delegate->called("basePopupClose:"));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(TowerBattleTest, FinishSendsTheDefenderAndTheMovesToThePopup) {
    // The finish button goes by the row's own can_execute, so d0 has one and d1, without the key,
    // has none.
    ASSERT_TRUE(open(tower({{"defense", Value::array({entry("d0", {{"can_execute", true}}), entry("d1")})}})));
    const Value moves = Value::array({Value::dictionary({{"type", "Execution"}, {"skill_id", 5}})});
    // The moves come with the attack options and not with the tower. The screen has to keep them
    // until the button is clicked and then add the id of the defender it belongs to.
    reply("empireBattleAttackOptionsData", Value::dictionary({{"all_skills", Value::array()}, {"all_executions", moves}}));
    EXPECT_FALSE(part("d1", "execute_btn")->isVisible());
    ASSERT_TRUE(part("d0", "execute_btn")->isVisible());
    EXPECT_EQ(textIn(slot("d0"), "execute_btn|btn|txt"), "FINISH");
    click(part("d0", "execute_btn"));
    EXPECT_EQ(sceneParams("XREmpireBattleExecutionPopup"),
              std::vector<Value>{Value::dictionary({{"target_id", "d0"}, {"executions", moves}})});
}

}  // namespace

// ---- training mode ------------------------------------------------------------------------------

namespace {

// The id is given twice, in general_info and in player_info, so that the same row can serve in the
// list of heroes and as the current hero.
Value hero(int id, int health, Fields fields = {}) {
    return with(Value::dictionary({{"general_small_img", "placeholder/disc_blue.png"}, {"general_rarity", "rare"},
                                   {"health", health}, {"health_max", 100}, {"class", 2},
                                   {"general_info", Value::array({Value::dictionary({{"id", id}})})},
                                   {"player_info", Value::dictionary({{"general_id", id}})}}),
                fields);
}

// Ids run from 1 in the order of the healths: heroes({100, 0, 50}) gives hero 1 in full health,
// hero 2 fallen and hero 3 at half.
Value heroes(std::initializer_list<int> healths) {
    Value out = Value::array();
    int id = 1;
    for (int h : healths) out.append(hero(id++, h));
    return out;
}

// A training fight: the building attackable (no defenders, shield down).
Value training(Fields fields = {}) {
    // The fields are laid over the finished tower, so a test can replace any of these. Note that a
    // building with no defenders is attacked by itself in training; tests that don't want that set
    // num_active_defenders above 0.
    return with(tower({{"holodeck", true}, {"level_id", 4}, {"campaign_id", 2}, {"num_active_defenders", 0},
                       {"defense", Value::array()}, {"offense", Value::array()}, {"available_heroes", heroes({100, 0, 50})},
                       {"current_hero", hero(3, 50)}}),
                fields);
}

struct TrainingTest : TowerBattleTest {
    // Positions count from 1, as in the names of the clips.
    std::shared_ptr<KTMovieClip> heroAt(int i, const std::string& rest) const {
        return at("bottom|hero_container|hero_" + std::to_string(i) + "|" + rest);
    }
    // The result fields go inside attack_results, the data fields onto the tower around it. Hero 3
    // has fallen from 50 to 20, in the list as well as in current_hero, so a redraw can be told
    // from the old state.
    static Value attackReply(Fields result = {}, Fields data = {}) {
        return with(training(data),
                    {{"attack_results",
                      with(Value::dictionary({{"animation", "anims/hit_22.xml"}, {"attack_type", "Normal"},
                                              {"all_skills", Value::array({skill(1)})},
                                              {"all_heroes", heroes({100, 0, 20})}, {"current_hero", hero(3, 20)},
                                              {"player_stats", Value::dictionary({{"tokens", 3}, {"max_tokens", 5}, {"class", 1},
                                                                                  {"health", 20}, {"health_max", 100}})}}),
                           result)}});
    }
};

TEST_F(TrainingTest, TheSliderShowsTheHeroesAndSlidesInTheCurrentOne) {
    ASSERT_TRUE(open(training()));
    EXPECT_TRUE(at("bottom|hero_container")->isVisible());
    EXPECT_FALSE(at("bottom|points_wrapper")->isVisible());
    EXPECT_FALSE(at("refresh_btn")->isVisible());
    // Found by the current hero's id, which is 3, and counted from 1.
    EXPECT_EQ(screen->currentHeroPos(), 3);
    EXPECT_EQ(at("bottom|hero_container")->currentFrameLabel(), "hero_3_in");
    // Standing heroes can be chosen, the fallen one is grey and cannot.
    EXPECT_TRUE(KTClipEvents::hasEventSelector(*heroAt(1, "hero_icon_holder|lt_holder"), "ON_CLICK", "heroClicked:withParams:",
                                               Value::dictionary({{"level", "level_4"}, {"campaign", "campaign_2"}, {"hero_id", 1}})));
    // The fallen hero has no listener at all, so a tap on it can't send a switch.
    EXPECT_FALSE(KTClipEvents::hasEventType(*heroAt(2, "hero_icon_holder|lt_holder"), "ON_CLICK"));
    EXPECT_TRUE(heroAt(2, "hero_icon_holder|lt_holder")->grayscale());
    EXPECT_TRUE(heroAt(2, "frame_holder")->grayscale());
    EXPECT_FALSE(heroAt(1, "frame_holder")->grayscale());
    EXPECT_FLOAT_EQ(heroAt(3, "health_bar")->scaleX(), 0.5f);
    // The fourth position has no hero: it stays locked, not drawn as a fallen one.
    EXPECT_TRUE(heroAt(4, "hero_locked")->isVisible());
    EXPECT_FALSE(heroAt(4, "hero_icon_holder|lt_holder")->grayscale());

    // The bars are refreshed when the slide reaches the hero.
    heroAt(3, "health_bar")->setScaleX(1);
    seconds(1);
    EXPECT_EQ(at("bottom|hero_container")->currentFrameLabel(), "hero_3_selected");
    EXPECT_FLOAT_EQ(heroAt(3, "health_bar")->scaleX(), 0.5f);
    // The back button keeps below the slider as the bottom bar follows the chat.
    EXPECT_FLOAT_EQ(at("bottom|back_btn")->position().y, at("bottom|hero_container")->position().y - 32);

    click(heroAt(1, "hero_icon_holder|lt_holder"));
    EXPECT_EQ(submittedParams("holodeck_switch_hero"),
              std::vector<Value>{Value::dictionary({{"level", "level_4"}, {"campaign", "campaign_2"}, {"hero_id", 1}})});
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Each hero in the slider wears its class's badge; a class without one
// borrows none.
TEST_F(TrainingTest, EachHeroInTheSliderShowsItsClassBadge) {
    const auto disc = xrtest::sourceTree() / "tools/xr-fakeserver/sample/graphics/placeholder/disc_blue.png";
    std::filesystem::create_directories(root / "dynamic_images");
    // The empty name creates icon_class_.png, the file that class 4 leads to. With it the fourth
    // badge has a name that can be checked, and a badge borrowed from another class would show.
    for (const char* name : {"specop_lg", "brawler_lg", "blaster_lg", ""})
        std::filesystem::copy_file(disc, root / ("dynamic_images/icon_class_" + std::string(name) + ".png"),
                                   std::filesystem::copy_options::overwrite_existing);
    Value list = Value::array();
    for (int cls = 1; cls <= 4; ++cls) list.append(hero(cls, 100, {{"class", cls}}));
    ASSERT_TRUE(open(training({{"available_heroes", list}, {"current_hero", hero(1, 100)}})));
    // Gives "none" until the sprite has its texture. After that it cuts the texture's key down to
    // the part from "icon_class_" on, as the folders before it depend on the machine.
    auto badge = [&](int i) {
        auto sprite = std::dynamic_pointer_cast<sg::Sprite>(heroAt(i, "challenge_icon_holder")->findChildByName(KTHolder::kContentsName));
        if (!sprite || !sprite->texture()) return std::string("none");
        const std::string key = sg::TextureCache::shared().keyForTexture(sprite->texture().get());
        const auto from = key.rfind("icon_class_");
        return from == std::string::npos ? key : key.substr(from);
    };
    // The pictures load in the background, so the loop runs until the last badge is there, for at
    // most 5 seconds.
    ASSERT_TRUE(loop->runUntil([&] { return badge(4) != "none"; }, 5.0));
    EXPECT_EQ(badge(1), "icon_class_specop_lg.png");
    EXPECT_EQ(badge(2), "icon_class_brawler_lg.png");
    EXPECT_EQ(badge(3), "icon_class_blaster_lg.png");
    EXPECT_EQ(badge(4), "icon_class_.png");
}

TEST_F(TrainingTest, OneHeroCannotBeSwitchedAndASixthIsNotDrawn) {
    // The only hero is also the fallen one: grey, and with nobody to switch to, not clickable.
    ASSERT_TRUE(open(training({{"available_heroes", heroes({0})}, {"current_hero", hero(1, 0)}})));
    EXPECT_FALSE(KTClipEvents::hasEventType(*heroAt(1, "hero_icon_holder|lt_holder"), "ON_CLICK"));
    EXPECT_TRUE(heroAt(1, "hero_icon_holder|lt_holder")->grayscale());

    // The slider has five places. The sixth hero is even the current one, and drawing must still
    // stop after the fifth, whose bar shows 50 of 100.
    ASSERT_TRUE(open(training({{"available_heroes", heroes({10, 20, 30, 40, 50, 60})}, {"current_hero", hero(6, 60)}})));
    EXPECT_FLOAT_EQ(heroAt(5, "health_bar")->scaleX(), 0.5f);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(TrainingTest, AnAttackableBuildingIsAttackedOnEveryRefresh) {
    ASSERT_TRUE(open(training()));
    // Opening alone sends this attack, with no tap, since the shield is down and no defender
    // stands. The level and campaign come from the tower's ids 4 and 2.
    const Value attack = Value::dictionary({{"level", "level_4"}, {"campaign", "campaign_2"}, {"skill_id", "77"},
                                            {"empire_building_id", "e22"}, {"target_id", "f9"}, {"next_player_id", "-1"},
                                            {"holodeck", true}});
    EXPECT_EQ(submittedParams("empire_battle_attack_building_action"), std::vector<Value>{attack});
    EXPECT_TRUE(submittedParams("chatEvePreviewData").empty());
    // The log keeps adding up: the second refresh attacks again and makes two, while the one with
    // two defenders leaves it at two.
    refresh(training());
    EXPECT_EQ(submittedParams("empire_battle_attack_building_action").size(), 2u);
    refresh(training({{"num_active_defenders", 2}}));
    EXPECT_EQ(submittedParams("empire_battle_attack_building_action").size(), 2u);
}

TEST_F(TrainingTest, AnInvisibleBuildingSendsAHeroOfTheWrongClassBack) {
    // One defender keeps the building from being attacked by itself, so the requests checked below
    // come from the hero's switch.
    ASSERT_TRUE(open(training({{"num_active_defenders", 1}, {"building", building({{"invisible", true}})}})));
    // A hero of class 3 can't fight an invisible building: the player is sent back to the level's
    // choice, and the rest of the reply is not used.
    reply("holodeck_switch_hero", Value::dictionary({{"all_heroes", heroes({100, 100})}, {"current_hero", hero(2, 100)},
                                                     {"player_stats", Value::dictionary({{"class", 3}})},
                                                     {"all_skills", Value::array({skill(1)})}}));
    EXPECT_EQ(sceneParams("XRHoloDeckLayer"),
              std::vector<Value>{Value::dictionary({{"level", "level_4"}, {"campaign", "campaign_2"}})});
    // Not redrawn: the skills row stays empty.
    EXPECT_EQ(textIn(at("power_2"), "skill_name_wrapper|skill_name_txt"), "");

    // The same reply with class 1 is accepted. The count of scene requests stays at the one from
    // before, and this time skills and hero position are taken over.
    reply("holodeck_switch_hero", Value::dictionary({{"all_heroes", heroes({100, 100})}, {"current_hero", hero(2, 100)},
                                                     {"player_stats", Value::dictionary({{"class", 1}})},
                                                     {"all_skills", Value::array({skill(1)})}}));
    EXPECT_EQ(sceneParams("XRHoloDeckLayer").size(), 1u);
    EXPECT_EQ(textIn(at("power_2"), "skill_name_wrapper|skill_name_txt"), "S1");
    EXPECT_EQ(screen->currentHeroPos(), 2);
}

TEST_F(TrainingTest, AMilestoneHoldsTheRefreshUntilTheObjectiveAnimationEnds) {
    // The animation can end in two ways, by running out or by a tap on its dark background. Both
    // must lead to the same single popup.
    for (bool tapped : {false, true}) {
        SCOPED_TRACE(tapped);
        ASSERT_TRUE(open(training({{"num_active_defenders", 1}})));
        // The reply speaks of three defenders, while the tower was opened with one. As long as the
        // divider says 1, the refresh is being held back.
        reply("empire_battle_attack_player_action",
                attackReply({}, {{"num_active_defenders", 3}, {"milestone_complete", true}, {"objective_complete", true},
                                 {"reward_data", Value::dictionary({{"objectives_complete", 2}, {"total_objectives", 5}})}}));
        auto anim = at("effect_holder|milestone_anim");
        ASSERT_TRUE(anim);
        EXPECT_EQ(textIn(anim, "popup|info_txt_wrapper|txt"), "2/5");
        EXPECT_EQ(textIn(screen->buildingInfoHeader(), "special_txt"), "");
        EXPECT_EQ(textIn(war::clipAt(scroll(), "divider_core_defense"), "info_txt"), "DEFENDERS: 1");
        EXPECT_TRUE(sceneParams("XRHoloDeckObjectivePopup").empty());
        // The tap ends the animation at once; otherwise a second is enough for it to run out.
        if (tapped) click(anim->getChildByNameSequence("popup|black_pixel"));
        else seconds(1);
        EXPECT_FALSE(at("effect_holder")->findChildByName("milestone_anim"));
        EXPECT_EQ(sceneParams("XRHoloDeckObjectivePopup"),
                  std::vector<Value>{Value::dictionary({{"objectives_complete", 2}, {"total_objectives", 5}})});
        // After a tap the animation's own end would still be due within this time. It must not ask
        // for the popup again.
        seconds(1);
        EXPECT_EQ(sceneParams("XRHoloDeckObjectivePopup").size(), 1u);
        // The log is shared by both passes; without this the second would already find the first
        // one's popup.
        delegate->calls.clear();
    }
}

TEST_F(TrainingTest, AnAttackReplyRedrawsTheSliderAndTheCurrentHerosBar) {
    ASSERT_TRUE(open(training({{"num_active_defenders", 1}})));
    reply("empire_battle_attack_player_action", attackReply());
    // The reply's health for hero 3 is 20 of 100. The tokens below also come from the results, 3
    // of 5, and the skill from their all_skills.
    EXPECT_FLOAT_EQ(heroAt(3, "health_bar")->scaleX(), 0.2f);
    EXPECT_EQ(textIn(at("bottom|tokens_wrapper"), "amount_txt_wrapper"), "<color:#FCD000>3/5</color>");
    EXPECT_EQ(textIn(at("power_2"), "skill_name_wrapper|skill_name_txt"), "S1");
}

}  // namespace

// ---- the training mode drawn ----------------------------------------------------------------------

namespace {

struct TrainingDrawingTest : TrainingTest {
    // Done in the constructor, because GoogleTest runs it before SetUp(), which is where the
    // fixture builds its surroundings.
    TrainingDrawingTest() { drawRealPixels(); }
};

// The slider's timeline stands hero i in the middle of the view at
// "hero_<i>_selected": the current hero, third of three, is drawn there
// with the fallen second, grey, and the first to its left.
TEST_F(TrainingDrawingTest, TheSliderStandsTheCurrentHeroInTheMiddle) {
    ASSERT_TRUE(open(training()));
    hangFromTop();
    seconds(1);
    ASSERT_EQ(at("bottom|hero_container")->currentFrameLabel(), "hero_3_selected");
    const sg::Rect icon = worldBounds(heroAt(3, "hero_icon_holder|lt_holder"));
    // An icon without a real height would make the pixel row below meaningless.
    ASSERT_GT(icon.size.height, 8);
    const float y = icon.origin.y + icon.size.height / 2;
    const gfx::Image image = drawn();
    const sg::Color3B blue{70, 140, 240};
    // Heroes stand 50 points apart: the current one at 160, the fallen second at 110, the first at
    // 60. A fourth would be at 210.
    EXPECT_TRUE(colourIs(pixelAt(image, {160, y}), blue));
    EXPECT_TRUE(colourIs(pixelAt(image, {60, y}), blue));
    const sg::Color4B fallen = pixelAt(image, {110, y});
    // A pixel is grey when its channels agree, so it is compared with its own red value. Black
    // would pass that too, hence the lower limit that follows.
    EXPECT_TRUE(colourIs(fallen, {fallen.r, fallen.r, fallen.r})) << "grey";
    EXPECT_GT(fallen.r, 60);
    EXPECT_TRUE(colourIs(pixelAt(image, {210, y}), {0, 0, 0}));   // no fourth hero
}

}  // namespace

// ---- against the sample script ---------------------------------------------------------------------

namespace {

// Every text shown at and below a node, depth first.
void textsBelow(const sg::NodePtr& node, std::vector<std::string>& out) {
    // A hidden node ends its whole branch, so texts below it are not collected even when they are
    // visible themselves. The results are added to out, which is not cleared.
    if (!node || !node->isVisible()) return;
    if (const std::string t = featuretest::FeatureFixture::text(node); !t.empty()) out.push_back(t);
    for (const auto& child : node->children()) textsBelow(child, out);
}

}  // namespace

// The older tower screen takes the sample's tower and hands it to this one, as
// in xr-client: no text shows a missing value.
TEST_F(TowerBattleTest, TheSampleTowerShowsNoMissingValues) {
    ASSERT_TRUE(showSample<XREmpireBattleTowerWarLayer>());
    const auto handed = delegate->callsNamed("dontUseBaseLayer:dontUseThisSceneId:withParams:");
    // The older screen must hand the tower over exactly once; a second call would open the new
    // screen twice.
    ASSERT_EQ(handed.size(), 1u);
    ASSERT_EQ(handed[0].args.at(0), Value("XREmpireBattleNewTowerLayer"));
    // The parsed tower, as the older screen hands it over.
    screen = openAskedScene<XREmpireBattleNewTowerLayer>();
    ASSERT_TRUE(screen);
    seconds(1);
    std::vector<std::string> texts;
    textsBelow(screen->mV(), texts);
    // Without any text the loop below would pass while checking nothing.
    EXPECT_FALSE(texts.empty());
    for (const std::string& t : texts) {
        EXPECT_EQ(t.find("(null)"), std::string::npos) << t;
        // This form is a 0/0 inside colour markup, as the token label uses it; the comparison
        // after it catches the bare text.
        EXPECT_EQ(t.find(">0/0<"), std::string::npos) << t;
        EXPECT_NE(t, "0/0");
    }
}

namespace {

// The war hero rows (and their blue variant) draw the portrait of the
// served portrait library: the tall war portrait each names.
TEST_F(TowerBattleTest, TheWarHeroRowsShowTheServedPortrait) {
    useLibraries("tests/game/heroes/layouts");
    // The rows come from the screen's own assets, so a screen is needed although its tower plays
    // no part here.
    ASSERT_TRUE(open());
    // holder_filename leads to the portrait library. Both rows get the same hero, so a different
    // portrait can only come from the row.
    const Value hero = Value::dictionary(
        {{"name", "Vantor"}, {"rarity", "rare"}, {"star", 1}, {"image_filename", "placeholder/disc_blue.png"},
         {"holder_filename", std::string(kGraphicsUrl) + "lieutenant_portraits/lieutenant.xml"}});
    for (const char* linkage : {"lieutenant_empire_battle", "lieutenant_empire_battle_blue"}) {
        SCOPED_TRACE(linkage);
        auto row = std::dynamic_pointer_cast<XRLieutenantEmpireWarPlank>(screen->getAssetForLinkName(linkage));
        ASSERT_TRUE(row);
        row->populateWithDictionaryAndLoader(hero, screen);
        settle();
        auto holder = row->icon_holder();
        ASSERT_TRUE(holder);
        // The portrait has a fixed name inside the holder, whichever symbol it was made from.
        auto portrait = std::dynamic_pointer_cast<KTMovieClip>(holder->findChildByName("lieutenant_holder"));
        ASSERT_TRUE(portrait);
        // The symbol taken from the portrait library bears the same linkage name as the row, so
        // the blue row gets the blue portrait.
        EXPECT_EQ(portrait->linkageName(), linkage);
    }
}

}  // namespace
