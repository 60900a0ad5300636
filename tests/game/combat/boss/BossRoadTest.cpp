// The road to a boss fight: the boss list with its three tabs and the boss
// code, the summon popup, and the special event screen with its sliding
// planks.

#include <gtest/gtest.h>

#include "framework/display/library/KTLibrary.h"
#include "framework/ui/text/KTLabel.h"
#include "game/combat/boss/XRBossClipSupport.h"
#include "game/combat/boss/XRBossListLayer.h"
#include "game/combat/boss/XRBossSpecialEventLayer.h"
#include "game/combat/boss/XRBossSummonPopup.h"
#include "game/heroes/records/XRGameRecords.h"
#include "tests/game/combat/boss/BossFixture.h"

using namespace bosstest;

namespace bossroadtest {

// Sends the fields through XRBossItem and back to a Value, so a popup gets its params in the form
// the record writes, not as the raw dictionary the test typed.
Value boss(Fields fields) { return XRBossItem::dictionaryWithDictionary(dictionaryOf(fields))->asValue(); }

// A boss list as the server sends it: {"monster_list": [boss, ...]}, each
// boss with the server's keys.
Value monsters(std::vector<Value> bosses) { return Value::dictionary({{"monster_list", Value::array(std::move(bosses))}}); }
// A boss with nothing but a name is enough for the tests that count planks and measure where they
// stand.
Value named(const char* name) { return Value::dictionary({{"monster_name", name}}); }

// Adds to the common boss fixture the layout libraries these screens are built from, and a way to
// collect a list's planks by their numbered names.
struct BossRoadTest : BossTest {
    void SetUp() override {
        BossTest::SetUp();
        useLibraries("tests/game/store/shop/layouts");
    }
    // Looks up linkage_0, linkage_1 and so on in the screen's list and stops at the first index
    // that has no clip. Planks must therefore be numbered from 0 without gaps: with 0, 1 and 3
    // present, only two would come back. An empty result means that no plank 0 was found, so
    // callers check the size, or use at(0), which throws, before they touch a row.
    std::vector<std::shared_ptr<KTMovieClip>> planks(const std::shared_ptr<XRBossListLayer>& screen, const std::string& linkage) {
        std::vector<std::shared_ptr<KTMovieClip>> out;
        for (int i = 0;; ++i) {
            auto clip = at(screen->list(), linkage + "_" + std::to_string(i));
            if (!clip) return out;
            out.push_back(clip);
        }
    }
};

// ---- the boss list ------------------------------------------------------------------------------

TEST_F(BossRoadTest, TheFirstTabIsAskedAtOnceAndSlidesInWithItsList) {
    // Each case gives the params the screen opens with and the one request it must send at once.
    struct Case {
        Value params;
        const char* asked;
    };
    // Without params the screen falls back to "bossListYours". "bossListCreate" is honoured as a
    // start tab, but "bossListPublic" is not and ends in the same fallback, so the third case
    // expects the request of the first.
    for (const Case& c : {Case{Value::null(), "bossListYours"}, Case{Value::dictionary({{"start_tab", "bossListCreate"}}), "bossListCreate"},
                          Case{Value::dictionary({{"start_tab", "bossListPublic"}}), "bossListYours"}}) {
        // Every pass opens a new screen on the same delegate, so the log is emptied first and the
        // comparison below sees just this screen's request.
        delegate->calls.clear();
        auto screen = show<XRBossListLayer>(c.params);
        ASSERT_TRUE(screen);
        EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{c.asked});
        // Until the list arrives the screen stays quiet: the request is out, but no slide sound
        // has played and no tab counts as active.
        EXPECT_TRUE(delegate->sounds().empty());
        EXPECT_FALSE(screen->activeButton());
    }
    // The third case has just asked for this list, so the answer belongs to the screen opened
    // last. Even an empty list starts the slide.
    reply("bossListYours", monsters({}));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"UI_slides_in"});
    // The loop's own pointer is gone by now, so the screen is taken back from the shell, where the
    // last one shown still stands.
    auto screen = std::dynamic_pointer_cast<XRBossListLayer>(shell->central);
    // The active tab is drawn by two clips: the "_on" clip becomes the active button while its
    // plain twin is hidden.
    EXPECT_EQ(screen->activeButton(), at(screen->mV(), "boss_list_buttons|yours_btn_on"));
    EXPECT_FALSE(at(screen->mV(), "boss_list_buttons|yours_btn")->isVisible());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// A tab tap starts the slide and its sound right away, but the list is requested later, when the
// animation reaches its checkpoint. A second tap before that point replaces the first, so one
// request goes out, for the tab tapped last.
TEST_F(BossRoadTest, ATabAsksAtItsCheckpointAndASecondTabCancelsTheFirst) {
    auto screen = show<XRBossListLayer>(Value::null());
    ASSERT_TRUE(screen);
    reply("bossListYours", monsters({}));
    // Drops the opening request and slide sound, so that what is logged from here on comes from
    // the taps.
    delegate->calls.clear();
    click(at(screen->mV(), "boss_list_buttons|public_btn"));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"UI_slides_in"});
    EXPECT_TRUE(delegate->sceneRequests().empty()) << "asked only at the checkpoint";
    click(at(screen->mV(), "boss_list_buttons|create_btn"));
    // No time passes between the two taps, so the checkpoint can only be reached during this
    // second, with "create" already chosen over "public".
    seconds(1.0);
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"bossListCreate"});
    EXPECT_FALSE(screen->mV()->playing()) << "the slide waits for the list";

    // Three public planks from the header's anchor, 74 apart.
    reply("bossListPublic", monsters({named("A"), named("B"), named("C")}));
    // The planks follow the list that arrives, not the tab last tapped: "create" was asked for,
    // yet a public answer still builds public planks.
    const auto rows = planks(screen, "public_plank");
    ASSERT_EQ(rows.size(), 3u);
    // Offsets grow downwards as negative y. The rows stand at -74, -148 and -222, so the first is
    // already one step below the anchor.
    EXPECT_FLOAT_EQ(rows[0]->position().y, -74);
    EXPECT_FLOAT_EQ(rows[2]->position().y, -222);
    auto height = delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:");
    ASSERT_FALSE(height.empty());
    // The scroll height reaches one step past the last plank's offset: 222 + 74 = 296, added to
    // the constant 49.6, gives 345.6.
    EXPECT_FLOAT_EQ(height.back().args[0].floatValue(), 49.6f + 222 + 74);
    // The clip that stopped at the checkpoint runs on once a list is there to show.
    EXPECT_TRUE(screen->mV()->playing());
}

// The tablet setting shortens the step between planks but leaves the first offset alone. Both the
// plank positions and the scroll height have to follow the shorter step, or the list would scroll
// too far or not far enough.
TEST_F(BossRoadTest, PlanksStandSeventyFourApartOnPhoneAssetsAndSixtyFourOnTabletAssets) {
    struct Case {
        bool tablet;
        float third, height;
    };
    // On phone assets the third plank is at -74 - 2 * 74 = -222 and the height part is 222 + 74 =
    // 296. On tablet assets it is at -74 - 2 * 64 = -202, and the height part is 202 + 64 = 266.
    for (const Case& c : {Case{false, -222, 49.6f + 296}, Case{true, -202, 49.6f + 266}}) {
        SCOPED_TRACE(c.tablet ? "tablet" : "phone");
        auto screen = show<XRBossListLayer>(Value::null());
        ASSERT_TRUE(screen);
        // Clears what opening the screen logged, so the scroll height read below was set while the
        // reply was handled.
        delegate->calls.clear();
        // The setting is static and shared by all screens, so it is on only while the reply lays
        // out the planks. It is switched back before the first ASSERT after it, because a failing
        // ASSERT returns from the test and would leave tablet assets on for the tests that follow.
        KTLibrary::setUseTabletAssets(c.tablet);
        reply("bossListPublic", monsters({named("A"), named("B"), named("C")}));
        KTLibrary::setUseTabletAssets(false);
        const auto rows = planks(screen, "public_plank");
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_FLOAT_EQ(rows[0]->position().y, -74) << "the first offset is the same on both";
        EXPECT_FLOAT_EQ(rows[2]->position().y, c.third);
        auto height = delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:");
        ASSERT_FALSE(height.empty());
        EXPECT_FLOAT_EQ(height.back().args[0].floatValue(), c.height);
    }
}

// Follows a plank's tap to the scene it opens. A create plank leads to the summon popup with its
// boss as params; a fight plank leads to one of two fight scenes, chosen by the boss's event flag.
// The last step covers the boss code itself.
TEST_F(BossRoadTest, PlanksOpenTheSummonOrTheFightAndTheCodeIsSent) {
    auto screen = show<XRBossListLayer>(Value::dictionary({{"start_tab", "bossListCreate"}}));
    ASSERT_TRUE(screen);
    // The create list is shaped differently from the other two: "summon_list" holds "monsters", an
    // array of arrays of bosses. One inner array with one boss must give one plank.
    reply("bossListCreate", json(R"({"summon_list": {"monsters": [[{"key": "ogre", "stars": 1, "summonable": 1}]]}})"));
    auto row = planks(screen, "create_plank").at(0);
    // One star of three is earned, so star_1 keeps its colour and the other two turn grey. The
    // lock stays hidden because the boss is summonable.
    EXPECT_FALSE(at(row, "plank|star_1")->grayscale());
    EXPECT_TRUE(at(row, "plank|star_2")->grayscale());
    EXPECT_TRUE(at(row, "plank|star_3")->grayscale());
    EXPECT_FALSE(at(row, "plank|locked")->isVisible());
    delegate->calls.clear();
    click(at(row, "plank"));
    auto asked = delegate->callsNamed("baseLayer:getSceneInformation:withParams:");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].args[0], Value("XRBossSummonPopup"));
    // The params are read back through the record and compared by key, so the check does not
    // depend on which other fields the record adds.
    EXPECT_EQ(XRBossItem::recordFromValue(asked[0].args[1])->key(), Value("ogre"));

    // The answer to a boss code is a monster list as well, and its bosses appear as public planks.
    // The two differ in "is_event", which decides the scene each one opens.
    reply("submit_boss_code", json(R"({"monster_list": [{"boss_key": "b1", "owner_id": "7"},
                                                     {"boss_key": "e1", "owner_id": "8", "is_event": 1}]})"));
    delegate->calls.clear();
    const auto fights = planks(screen, "public_plank");
    ASSERT_EQ(fights.size(), 2u);
    click(at(fights[0], "plank"));
    click(at(fights[1], "plank"));
    EXPECT_EQ(delegate->sceneRequests(), (std::vector<std::string>{"XRBossFPSFightLayer", "XRBossFPSEventFightLayer"}));
    // The fight gets just the two keys that identify it, not the whole boss record.
    EXPECT_EQ(delegate->callsNamed("baseLayer:getSceneInformation:withParams:")[0].args[1],
              Value::dictionary({{"boss_key", "b1"}, {"owner_id", "7"}}));

    // The code header opens the entry; its text is sent, an empty one is not.
    screen->setBossWithCode("");
    screen->setBossWithCode("AB12");
    // Exactly one submission after two calls shows that the empty code was dropped before it
    // reached the server.
    EXPECT_EQ(submittedParams("submit_boss_code"), std::vector<Value>{Value::dictionary({{"boss_code", "AB12"}})});
}

// Compares two fights that differ in owner, player limit, state and time left, so each row checks
// one branch of the plank's texts.
TEST_F(BossRoadTest, YourFightsShowOwnerPlayersStateAndTime) {
    auto screen = show<XRBossListLayer>(Value::null());
    ASSERT_TRUE(screen);
    // The server counts the players under the record's own keys: "num_attackers" of "max_attackers".
    reply("bossListYours", json(R"({"monster_list": [
        {"owner_name": "Boss Hunters", "monster_name": "Ogre", "num_attackers": 3, "max_attackers": 10, "state": "collected", "time_left": 0},
        {"owner_name": "Bob", "monster_name": "Ogre", "num_attackers": 3, "is_event": 1, "state": "engage", "time_left": 65}]})"));
    const auto rows = planks(screen, "your_plank");
    ASSERT_EQ(rows.size(), 2u);
    // The possessive depends on the owner's last letter: a name ending in s takes a bare
    // apostrophe, any other takes 's.
    EXPECT_EQ(textAt(rows[0], "plank|info_txt"), "Boss Hunters' Ogre");
    EXPECT_EQ(textAt(rows[1], "plank|info_txt"), "Bob's Ogre");
    // With "max_attackers" the count reads "3/10". The second boss, an event fight without that
    // key, shows the bare 3.
    EXPECT_EQ(textAt(rows[0], "plank|players_txt"), "3/10");
    EXPECT_EQ(textAt(rows[1], "plank|players_txt"), "3");
    EXPECT_EQ(textAt(rows[0], "plank|finished_txt"), "COLLECTED");
    auto state = std::dynamic_pointer_cast<KTLabel>(rows[0]->getChildByNameSequence("plank|finished_txt"));
    ASSERT_TRUE(state);
    // The red part of the label's colour is enough here to tell that the collected state has its
    // own tint.
    EXPECT_EQ(state->textColor().r, 150);
    // A fight still in the "engage" state has nothing finished to announce, so its label is
    // hidden.
    EXPECT_FALSE(rows[1]->getChildByNameSequence("plank|finished_txt")->isVisible());
    EXPECT_EQ(textAt(rows[0], "plank|time_txt"), "0:00:00");
    // With no time left the plank writes "0:00:00" and starts no timer, so nothing can count below
    // zero.
    EXPECT_FALSE(std::dynamic_pointer_cast<XRBossYoursPlank>(at(rows[0], "plank"))->timer());
    // 65 seconds read as 0:01:05. After two more seconds the plank's own timer has brought it to
    // 0:01:03, with no new reply from the server.
    EXPECT_EQ(textAt(rows[1], "plank|time_txt"), "0:01:05");
    seconds(2.0);
    EXPECT_EQ(textAt(rows[1], "plank|time_txt"), "0:01:03");
}

// ---- the summon popup -------------------------------------------------------------------------------

Value requirement(int owned) {
    // The needed amount is fixed at 5, so the argument alone decides whether a requirement is met:
    // 5 meets it, 1 and 2 do not.
    return Value::dictionary({{"img", "req.png"}, {"owned", owned}, {"amt", 5}, {"info", "Found in missions"}});
}

// Two of the three requirements fall short, yet the summon goes ahead: the popup follows the
// server's "summonable" flag and does not work out the answer from the amounts.
TEST_F(BossRoadTest, TheSummonListsRequirementsInTwoColumnsAndCreates) {
    auto popup = show<XRBossSummonPopup>(boss({{"name", "Ogre"}, {"key", "ogre"}, {"lvl_range", "1-10"}, {"summonable", 1},
                                                            {"requirements", Value::array({requirement(2), requirement(5), requirement(1)})}}));
    ASSERT_TRUE(popup);
    auto contents = popup->contents();
    EXPECT_EQ(textAt(contents, "name_txt"), "Create Ogre");
    std::vector<sg::Point> places;
    std::shared_ptr<KTMovieClip> first;
    // The holder may have other children, so only clips with the requirement's linkage are
    // collected, in child order, which is also the order of the requirements.
    for (const auto& child : at(contents, "holder")->children())
        if (auto clip = std::dynamic_pointer_cast<KTMovieClip>(child); clip && clip->linkageName() == "icon_holder_required_lg") {
            places.push_back(clip->position());
            if (!first) first = clip;
        }
    // Columns are 145 apart and rows 80. The third requirement has index 2, so it goes to column 2
    // % 2 = 0 and row 2 / 2 = 1, at (0, -80).
    EXPECT_EQ(places, (std::vector<sg::Point>{{0, 0}, {145, 0}, {0, -80}}));
    // The first requirement was built with 2 owned, so its text also shows that the first place
    // belongs to the first entry.
    EXPECT_EQ(textAt(first, "info_txt"), "2 / 5");
    // The boss is summonable and has no gift id, so neither asking friends nor the lock has a
    // place here.
    EXPECT_FALSE(at(contents, "ask_btn")->isVisible());
    EXPECT_FALSE(at(contents, "create_locked")->isVisible());
    click(first);
    EXPECT_TRUE(delegate->called("baseLayer:showGenericPopup:"));

    click(at(contents, "create_btn"));
    // The request repeats the boss's key and level range, and "fightIfExists" goes along as an
    // explicit false.
    EXPECT_EQ(submittedParams("boss_summon_action"),
              std::vector<Value>{Value::dictionary({{"key", "ogre"}, {"lvl_range", "1-10"}, {"fightIfExists", false}})});
    reply("boss_summon_action", Value::dictionary({{"success", false}}));
    // A refused summon opens no fight. The popup has still asked to close, and just once over both
    // the tap and the answer.
    EXPECT_TRUE(delegate->sceneRequests().empty());
    EXPECT_EQ(delegate->callsNamed("basePopupClose:withAnimation:end:").size(), 1u);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The blocked side of the same popup: the lock takes the place of the create button, and the gift
// id lets the player ask friends for the parts. A second popup then covers a summon without a key
// and the way from a success into the fight.
TEST_F(BossRoadTest, ABlockedSummonShowsTheLockAndAsksFriends) {
    auto popup = show<XRBossSummonPopup>(boss({{"name", "Ogre"}, {"summonable", 0}, {"summon_gift_id", "g7"},
                                                            {"requirements", Value::array({requirement(1)})}}));
    ASSERT_TRUE(popup);
    auto contents = popup->contents();
    EXPECT_FALSE(popup->summonAllowed());
    EXPECT_FALSE(at(contents, "create_btn")->isVisible());
    EXPECT_TRUE(at(contents, "create_locked")->isVisible());
    ASSERT_TRUE(at(contents, "ask_btn")->isVisible());
    click(at(contents, "ask_btn"));
    // Friends are asked with the gift id alone; the boss itself is not named in the request.
    EXPECT_EQ(submittedParams("boss_summon_component_request_action"), std::vector<Value>{Value::dictionary({{"gift_id", "g7"}})});
    EXPECT_EQ(delegate->callsNamed("basePopupClose:withAnimation:end:").size(), 1u);

    // Closing takes time, so the clock runs on until the shell's list is empty. Otherwise the next
    // popup would be shown while this one was still leaving.
    seconds(1.0);
    EXPECT_TRUE(shell->popups.empty()) << "the asking popup closed";

    // Without "key" the summon sends an empty list; a success opens the fight.
    auto keyless = show<XRBossSummonPopup>(boss({{"name", "Ogre"}, {"summonable", 1}}));
    ASSERT_TRUE(keyless);
    // Removes the first popup's calls, so the single scene request counted below can only come
    // from the success reply.
    delegate->calls.clear();
    click(at(keyless->contents(), "create_btn"));
    EXPECT_EQ(submittedParams("boss_summon_action"), std::vector<Value>{Value::dictionary()});
    // The fight is opened with the answer's "info" dictionary as its params, unchanged.
    reply("boss_summon_action", Value::dictionary({{"success", true}, {"info", Value::dictionary({{"boss_key", "b9"}, {"owner_id", "3"}})}}));
    auto asked = delegate->callsNamed("baseLayer:getSceneInformation:withParams:");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].args[0], Value("XRBossFPSFightLayer"));
    EXPECT_EQ(asked[0].args[1], Value::dictionary({{"boss_key", "b9"}, {"owner_id", "3"}}));
}

// ---- the special event ---------------------------------------------------------------------------------

// The event as the server sends it: one reward tier of a hero, a currency and an item.
Value event(Fields fields = {}) {
    // Fields given by a test are laid over this default event, so each test names only what
    // differs. The three reward items stand for the three kinds of plank: a general, a currency
    // and a plain item.
    return dictionaryOf(fields, featuretest::FeatureFixture::json(R"({
        "event_has_started": 1, "event_is_over": 0, "live_event_status": "LIVE", "event_duration": "May 1 - May 3",
        "join_action": "XRBossFPSEventFightLayer", "join_params": {"event": 1},
        "join_info_1": "Fight the ogre with everyone.", "join_info_2": "Points make your rank.",
        "join_image": "placeholder/panel.png", "join_image_width": 200, "join_image_height": 60,
        "header_image": "placeholder/panel.png", "rewards_header_image": "placeholder/panel.png",
        "gold_item_image": "placeholder/disc_red.png", "gold_item_count": 3,
        "player_rank": 12, "boss_level": "LV 3", "boss_points": 40,
        "rewards": [{"reward_name": "Top 10", "reward_description": "The best", "reward_level_name": "Level", "items": [
            {"item": {"name": "Hero", "id": 4}, "level": 1, "count": 1, "is_general": 1, "is_currency": 0},
            {"item": {"name": "Gold"}, "level": 1, "count": 500, "is_general": 0, "is_currency": 1},
            {"item": {"name": "Rifle"}, "level": 1, "count": 2, "is_general": 0, "is_currency": 0}]}]
    })"));
}

// Planks move through three lists: those on screen, those still to leave and those waiting to come
// in. A tab tap fills the last two, and the new planks enter only after the old ones have left.
// The test reads the lists between these steps, so the order of taps and waits matters.
TEST_F(BossRoadTest, TheEventSlidesItsPlanksInAndOutByTab) {
    auto screen = show<XRBossSpecialEventLayer>(event());
    ASSERT_TRUE(screen);
    auto holder = screen->menuHolder();
    EXPECT_TRUE(screen->waitToCycle()) << "the header slides in first";
    EXPECT_TRUE(screen->currentContentPlanks().empty());
    // Half a second covers the header's slide and the arrival of the single join plank.
    seconds(0.5);
    ASSERT_EQ(screen->currentContentPlanks().size(), 1u);
    EXPECT_EQ(screen->currentContentPlanks()[0], screen->joinInfoPlanks()[0]);
    EXPECT_EQ(textAt(holder, "header1|menu|boss_points_txt"), "40 pts");
    // The second status text is for an event that has not begun, so a live one hides it.
    EXPECT_FALSE(holder->getChildByNameSequence("header1|menu|status_txt_2")->isVisible());

    screen->setPosition({0, 480});  // the screen's top edge at the top of the window
    // Rewards: the join plank leaves, then six planks come in order.
    click(at(screen->mV(), "rewards_tab_off"));
    EXPECT_EQ(screen->pendingRemoveContentPlanks().size(), 1u);
    click(at(screen->mV(), "join_tab_off"));  // ignored while planks leave
    // The waiting list still has the size of the rewards list, so the second tap did not swap it
    // for the join plank.
    EXPECT_EQ(screen->pendingAddContentPlanks().size(), screen->rewardsPlanks().size());
    // Long enough for the join plank to leave and for six planks to follow it in.
    seconds(3.0);
    ASSERT_EQ(screen->currentContentPlanks().size(), 6u);
    EXPECT_EQ(screen->currentContentPlanks(), screen->rewardsPlanks());
    EXPECT_TRUE(at(screen->mV(), "rewards_tab_on")->isVisible());
    const auto& rows = screen->rewardsPlanks();
    // Rows 0 to 2 are title, description and level header, so the items begin at row 3: hero,
    // currency, then plain item. The background shows whether a row is drawn as a hero or as an
    // item.
    EXPECT_FALSE(rows[3]->getChildByNameSequence("menu|bg")->isVisible());
    EXPECT_TRUE(rows[4]->getChildByNameSequence("menu|bg")->isVisible());
    EXPECT_FALSE(rows[4]->getChildByNameSequence("menu|info_btn")->isVisible()) << "a currency takes no tap";

    delegate->calls.clear();
    // Three taps must give two requests, since the currency row in the middle ignores its tap. The
    // second request then belongs to row 5.
    click(rows[3]);
    click(rows[4]);
    click(rows[5]);
    auto asked = delegate->callsNamed("baseLayer:getSceneInformation:withParams:");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].args[0], Value("XRLieutenantAssignPopup"));
    // The hero opens for viewing only: assigning and choosing skins are both switched off.
    EXPECT_EQ(asked[0].args[1]["canAssign"], Value(false));
    EXPECT_EQ(asked[0].args[1]["canSelectSkins"], Value(false));
    EXPECT_FALSE(asked[0].args[1]["lieutenant"].isNil());
    EXPECT_EQ(asked[1].args[0], Value("XRAssetPopup"));
    // The asset popup expects a list and an index, so the tapped item is wrapped in a list of one.
    // Only the inner "item" dictionary goes in; level and count stay behind.
    EXPECT_EQ(asked[1].args[1], Value::dictionary({{"index", 0}, {"items", Value::array({Value::dictionary({{"name", "Rifle"}})})}}));

    // JOIN asks for the server's scene with its parameters unchanged.
    auto bar = bossclips::clipIn(screen->secondaryMenus().at(0));
    ASSERT_TRUE(bar);
    // The bar is handed out through secondaryMenus(), so the test hangs it in the screen's own
    // tree under a name of its own before tapping its button.
    screen->mV()->addChildWithName(bar, "bar_on_test");
    click(at(bar, "join_btn"));
    EXPECT_EQ(delegate->sceneRequests().back(), "XRBossFPSEventFightLayer");
    // The two item requests are still in the log, so the last entry is the one that JOIN added.
    EXPECT_EQ(delegate->callsNamed("baseLayer:getSceneInformation:withParams:").back().args[1], Value::dictionary({{"event", 1}}));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Only "event_has_started" is turned to 0; the live status text and the "not over" flag keep their
// defaults. The start flag alone is thus enough to grey JOIN and bring up the pending text.
TEST_F(BossRoadTest, AnEventNotLiveGreysJoinAndShowsItsPendingStatus) {
    auto screen = show<XRBossSpecialEventLayer>(event({{"event_has_started", 0}, {"pending_event_status", "SOON"}, {"initial_tab", "rewards"}}));
    ASSERT_TRUE(screen);
    EXPECT_FALSE(at(screen->mV(), "status_wrapper")->isVisible());
    auto bar = lastPanel();
    ASSERT_TRUE(bar);
    screen->mV()->addChildWithName(bar, "bar_on_test");
    auto join = at(bar, "join_btn");
    EXPECT_TRUE(join->grayscale());
    // Grey is more than a look: the tap must open no scene either.
    click(join);
    EXPECT_TRUE(delegate->sceneRequests().empty());
    EXPECT_EQ(textAt(screen->menuHolder(), "header1|menu|status_txt_2"), "SOON");
    // The rewards planks wait for the header as well, so the time covers its slide and then all
    // six of them.
    seconds(3.0);
    EXPECT_EQ(screen->currentContentPlanks(), screen->rewardsPlanks()) << "opened on the rewards tab";
}

// The event's columns as a player reads them: the join plank and the first
// reward plank start 20 below the header; the join text, its picture and
// the second text follow one another without overlapping; every reward
// plank starts where the one above it ends.
TEST_F(BossRoadTest, TheEventStacksItsPlanksUnderTheHeaderWithoutGapsOrOverlaps) {
    auto screen = show<XRBossSpecialEventLayer>(event());
    ASSERT_TRUE(screen);
    auto header = at(screen->menuHolder(), "header1");
    ASSERT_TRUE(header);
    // Going down means smaller y, so the first plank starts at minus the gap minus the header's
    // height: a header 100 tall would put it at -120.
    const float top = -20 - bossclips::boundsHeight(header.get());
    ASSERT_EQ(screen->joinInfoPlanks().size(), 1u);
    auto join = screen->joinInfoPlanks()[0];
    EXPECT_FLOAT_EQ(join->position().y, top);

    // The plank is attached by hand so that it can be measured at its resting place, without
    // running the slide.
    screen->menuHolder()->addChildWithName(join, "join_on_test");
    auto holder = at(join, "menu|holder");
    ASSERT_TRUE(holder);
    auto image = holder->getChildByName("info_img");
    ASSERT_TRUE(image);
    // The texts and the picture sit under different parents, so their own positions cannot be
    // compared. World bounds bring them into one space, where the origin is the lower edge and
    // origin plus height the upper.
    const sg::Rect first = worldBounds(at(join, "menu|text_1")), picture = worldBounds(image),
                   second = worldBounds(at(join, "menu|text_2"));
    // The size comes from "join_image_width" and "join_image_height" in the event, not from the
    // picture file; half a unit is left for rounding.
    EXPECT_NEAR(picture.size.width, 200, 0.5);
    EXPECT_NEAR(picture.size.height, 60, 0.5);
    EXPECT_LE(picture.origin.y + picture.size.height, first.origin.y + 0.5) << "the picture below the first text";
    EXPECT_LE(second.origin.y + second.size.height, picture.origin.y + 0.5) << "the second text below the picture";
    // Takes the plank out again, so the tree is as it was before the measuring.
    join->removeFromParentAndCleanup(true);

    // Title, description, level header, then the three items.
    const auto& planks = screen->rewardsPlanks();
    ASSERT_EQ(planks.size(), 6u);
    EXPECT_FLOAT_EQ(planks[0]->position().y, top);
    // Compares each plank with the next, five pairs for six planks. Writing i + 1 on the left
    // keeps the unsigned index from wrapping if the list were empty.
    for (size_t i = 0; i + 1 < planks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(planks[i]->position().x, 0);
        // Row 1 is the description, whose height depends on how its text wraps, so the next plank
        // follows the measured text. The others are as tall as their clip's bounds.
        const float step = i == 1 ? bossclips::measuredHeight(at(planks[i], "menu|info_txt").get())
                                  : bossclips::boundsHeight(planks[i].get());
        // With a step of zero, planks lying on top of one another would pass the next check.
        EXPECT_GT(step, 0);
        EXPECT_FLOAT_EQ(planks[i + 1]->position().y, planks[i]->position().y - step);
    }
}

}  // namespace bossroadtest
