// The reputation screen: the leading faction, the buttons going live at the
// root's checkpoint, the reward ladder's layout and unlocked levels, a
// research with its cooldown, and the reward a research unlocks at once.

#include <gtest/gtest.h>

#include <cmath>

#include "game/social/home/XRReputationLayer.h"
#include "tests/game/social/home/HomeFixture.h"

namespace {

// Shows the reputation screen from hand-built server replies and checks its texts, layout,
// recorded delegate calls and submitted requests. The static builders nest: rewards go into
// factions, and factions into one reply. A test then opens that view, which also lets half a
// second pass so that the buttons take clicks. Later replies are delivered to the screen already
// open, so a test runs in order: open, click, deliver, jump the clock, and read again.
struct ReputationTest : hometest::HomeFixture {
    static Value reward(int level, const char* locked) {
        return Value::dictionary({{"prize_level", level}, {"locked", locked}, {"name", "Prize " + std::to_string(level)},
                                  {"info", "+" + std::to_string(level)}, {"image_filename", "placeholder/disc_blue.png"}});
    }
    static Value faction(int points, const char* name, Value rewards = Value::array()) {
        return Value::dictionary({{"points", points}, {"increment", "+2"}, {"name", name}, {"rewards", rewards},
                                  {"faction_icon", std::string("icon_") + name}});
    }
    // Cartel, mafia and syndicate share one ladder and street has none, so a test can move between
    // a faction with rewards and one without. The ladder puts a locked level 3 between unlocked 2
    // and 4. Without a timer the key is left out altogether, which is the case of a reply with no
    // cooldown.
    static Value reply(int cartel, int mafia, int street, int syndicate, Value timer = Value()) {
        Value ladder = Value::array({reward(1, "unlocked"), reward(2, "unlocked"), reward(3, "locked"),
                                     reward(4, "unlocked"), reward(5, "locked")});
        Value d = Value::dictionary({{"cartel", faction(cartel, "cartel", ladder)}, {"mafia", faction(mafia, "mafia", ladder)},
                                     {"street", faction(street, "street")}, {"syndicate", faction(syndicate, "syndicate", ladder)}});
        if (!timer.isAbsent()) d.setObjectForKey(Value("timer"), timer);
        return d;
    }
    // Opened and past the checkpoint.
    std::shared_ptr<XRReputationLayer> open(const Value& view) {
        auto screen = showView<XRReputationLayer>(view);
        if (screen) seconds(0.5);
        return screen;
    }
    static std::string at(const std::shared_ptr<XRReputationLayer>& screen, const std::string& path) {
        return text(screen->reputationInterface()->getChildByNameSequence(path));
    }
};

TEST_F(ReputationTest, TheFactionWithTheMostPointsLeadsTiesGoingToTheEarlierOne) {
    struct Case {
        int cartel, mafia, street, syndicate;
        // The first number is the faction's place in the order cartel, mafia, street, syndicate,
        // counted from 0. The second is the server's id for the same faction, which follows
        // another order: 3, 1, 4, 2.
        int dominant, demi;
    };
    // In {1, 4, 4, 2} mafia and street tie at 4, and mafia at place 1 wins over street at place 2.
    // With all four equal the answer is place 0.
    for (const Case& c : {Case{5, 5, 5, 5, 0, 3}, Case{1, 2, 3, 9, 3, 2}, Case{1, 4, 4, 2, 1, 1}, Case{0, 0, 1, 0, 2, 4}}) {
        SCOPED_TRACE(c.dominant);
        EXPECT_EQ(XRReputationLayer::getDominantFaction(reply(c.cartel, c.mafia, c.street, c.syndicate)), c.dominant);
    }
    auto screen = open(reply(5, 5, 5, 5));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->demiPay(), 3);
    EXPECT_EQ(screen->selectedFactionNum(), 0);
    EXPECT_EQ(screen->selectedFaction(), screen->child("demi_cartel"));
    EXPECT_EQ(screen->child("demi_cartel")->currentFrameLabel(), "on");
    // The button of the faction on show takes no clicks, so it cannot be chosen a second time.
    EXPECT_FALSE(screen->child("demi_cartel")->mouseEnabled());
    EXPECT_EQ(at(screen, "header|info_txt"), "cartel");
    EXPECT_TRUE(screen->child("header|icon_holder")->getChildByName("faction"));
    EXPECT_EQ(at(screen, "holder|panel|description_txt"),
              "Old relics hum with a power nobody understands yet. The lab means to change that.");
    EXPECT_EQ(at(screen, "holder|panel|bonus_txt"), "+1 Stamina");
    EXPECT_EQ(at(screen, "holder|panel|txt"), "2-DAY\nBONUS");
    EXPECT_EQ(at(screen, "holder|panel|info_txt"), "5 POINTS");
    EXPECT_EQ(at(screen, "holder|panel|faction_txt"), "+2");
    EXPECT_EQ(text(screen->respectButton()->getChildByNameSequence("btn|txt")), "RESEARCH");
    EXPECT_EQ(delegate->callsNamed("baseLayer:setTitleString:").at(0).args[0], Value("RESEARCH LAB"));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(ReputationTest, RewardsStackDownwardAndUnlockUpToTheHighestLevel) {
    auto screen = open(reply(9, 1, 1, 1));
    ASSERT_TRUE(screen);
    // Rewards 1 and 2 unlocked, 3 locked: the highest level is 2, and 4 keeps the server's "unlocked".
    EXPECT_EQ(screen->maxPrizeLevels()[2], 2);  // cartel, server id 3
    // The levels are indexed by server id minus one, so street, id 4, is read at index 3.
    EXPECT_EQ(screen->maxPrizeLevels()[3], 0);  // street, no rewards
    auto holder = screen->child("holder");
    // Level n sits at -115 - 70 * (n - 1): level 1 at -115, level 5 at -395.
    const float ys[] = {-115, -185, -255, -325, -395};
    const bool locked[] = {false, false, true, false, true};
    for (int level = 1; level <= 5; ++level) {
        SCOPED_TRACE(level);
        auto row = std::dynamic_pointer_cast<KTMovieClip>(holder->getChildByName("asset_plank_" + std::to_string(level)));
        ASSERT_TRUE(row);
        EXPECT_FLOAT_EQ(row->position().y, ys[level - 1]);
        // The x cancels the holder's own offset, so each row starts at x 0 of the holder's parent.
        EXPECT_FLOAT_EQ(row->position().x, -holder->position().x);
        EXPECT_EQ(row->getChildByNameSequence("plank|locked")->isVisible(), locked[level - 1]);
    }
    const auto heights = delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:");
    ASSERT_FALSE(heights.empty());
    // 465 is the first row's 115 plus five rows of 70. Subtracting the holder's y adds the
    // distance the holder hangs below the origin.
    EXPECT_FLOAT_EQ(heights.back().args[0].doubleValue(), 465 - holder->position().y);
    EXPECT_EQ(heights.back().args[1], Value(false));

    // Calls recorded while the screen opened are dropped, so the single request counted below can
    // only come from the click.
    delegate->calls.clear();
    click(holder->getChildByNameSequence("asset_plank_2|plank"));
    const auto asked = delegate->callsNamed("baseLayer:getSceneInformation:withParams:");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].args[0], Value("XRPurchaseItemExpandedLayer"));
    EXPECT_EQ(asked[0].args[1]["prize_level"], Value(2));

    // Another faction: its own panel and ladder; the shown one's button again changes nothing.
    click(screen->child("demi_street"));
    EXPECT_EQ(screen->demiPay(), 4);
    EXPECT_EQ(screen->child("demi_cartel")->currentFrameLabel(), "off");
    EXPECT_TRUE(screen->child("demi_cartel")->mouseEnabled());
    EXPECT_EQ(at(screen, "holder|panel|bonus_txt"), "+1 Defense");
    // Street brings no rewards, so the cartel's planks must be gone rather than left standing
    // under the new panel.
    EXPECT_FALSE(holder->getChildByName("asset_plank_1"));
    auto panel = holder->getChildByName("panel");
    // Place 2 is street, already on show. A rebuilt panel could carry the same texts, so the test
    // compares the object itself.
    screen->setReputationPanelForInfo(2, screen->factionParams(2));
    EXPECT_EQ(holder->getChildByName("panel"), panel);
}

TEST_F(ReputationTest, AResearchSendsTheFactionAndItsCooldownCountsDown) {
    // Syndicate leads with 9 points; its server id is 2, the "demi" that the research sends below.
    auto screen = open(reply(1, 1, 1, 9, Value::dictionary({{"timer_set", true}, {"time_left", 30}, {"time_max", 60}})));
    ASSERT_TRUE(screen);
    // The research button as the shell's bar shows it.
    auto bar = std::dynamic_pointer_cast<KTMovieClip>(screen->secondaryMenus()[0].asObject());
    ASSERT_TRUE(bar);
    screen->mV()->addChildWithName(bar, "subnav");
    auto button = screen->respectButton();
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->grayscale());
    EXPECT_TRUE(screen->child("holder|panel|cooldown")->isVisible());
    EXPECT_EQ(at(screen, "holder|panel|cooldown|limit_txt"), "30s");
    // One second more than the 30 left, so the cooldown is over however the last second is
    // rounded.
    jump(31);
    EXPECT_EQ(at(screen, "holder|panel|cooldown|limit_txt"), "");
    EXPECT_FALSE(button->grayscale());
    EXPECT_EQ(screen->cooldownSecondsLeft(), 0);

    click(button);
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"pay_respect"});
    EXPECT_EQ(dataFactory->submitted[0].second, Value::dictionary({{"demi", "2"}}));
    EXPECT_EQ(delegate->sounds().back(), "click");

    // The result: new points, reward 3 unlocked at once, a new cooldown.
    deliverView("pay_respect", Value::dictionary({{"new_cur_points", 11}, {"prize_awarded", true},
                                              {"award", Value::dictionary({{"prize_level", 3}})}, {"timer_set", true},
                                              {"time_left", 10}, {"time_max", 60}}));
    EXPECT_EQ(at(screen, "holder|panel|info_txt"), "11 POINTS");
    EXPECT_FALSE(screen->reputationInterface()->getChildByNameSequence("holder|asset_plank_3|plank|locked")->isVisible());
    // Index 1 is syndicate, id 2. The award names level 3 and lifts the highest level from 2 to 3.
    EXPECT_EQ(screen->maxPrizeLevels()[1], 3);
    // The new points must also reach the parameters the screen holds, here by place 3 and not by
    // server id.
    EXPECT_EQ(screen->factionParams(3)["points"], Value(11));
    EXPECT_TRUE(button->grayscale());
    EXPECT_EQ(at(screen, "holder|panel|cooldown|limit_txt"), "10s");
    jump(11);
    EXPECT_FALSE(button->grayscale());
    // The button's new listener carries the new points.
    click(screen->child("demi_cartel"));
    // Going to another faction and back builds the panel again from what the button's listener
    // carries; old parameters would bring back 9 points.
    click(screen->child("demi_syndicate"));
    EXPECT_EQ(at(screen, "holder|panel|info_txt"), "11 POINTS");
}

}  // namespace

namespace {

// The screen's steps answer by name, with their arguments bound.
TEST_F(ReputationTest, ItsStepsAnswerByName) {
    auto screen = open(reply(9, 1, 1, 1));
    ASSERT_TRUE(screen);
    // Through the base pointer a step can be reached only by its name, not by a direct call.
    ObjectPtr object = screen;
    object->perform("setReputationPanel:forInfo:", {Value(1), faction(1, "mafia")});
    EXPECT_EQ(screen->selectedFactionNum(), 1);
    EXPECT_EQ(screen->selectedFaction(), screen->child("demi_mafia"));
    object->perform("showRewards:", {Value::array({reward(7, "locked")})});
    auto row = screen->child("holder|asset_plank_7");
    ASSERT_TRUE(row);
    // A row's height follows its place in the list, not its level: level 7 alone stands at -115,
    // where level 1 stood before.
    EXPECT_FLOAT_EQ(row->position().y, -115);
    EXPECT_TRUE(row->getChildByNameSequence("plank|locked")->isVisible());
    for (const char* step : {"setHighestPrizeLevels", "updateCooldownText", "setSelectionZOrder"}) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(object->respondsTo(step));
    }
    // This step takes no argument and works on the current selection, so it relies on mafia having
    // been selected above.
    object->perform("setSelectionZOrder", {});
    EXPECT_EQ(screen->child("demi_mafia")->zOrder(), 4);
}

}  // namespace
