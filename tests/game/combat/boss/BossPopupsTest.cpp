// The boss information popup (reward rows, the owner's switches, the boss
// code) and the reward popup of a defeated boss.

#include <set>

#include <gtest/gtest.h>

#include "game/combat/boss/XRBossClipSupport.h"
#include "game/combat/boss/XRBossPopups.h"
#include "game/data/XRDefines.h"
#include "platform/app/Input.h"
#include "tests/game/combat/boss/BossFixture.h"

using namespace bosstest;

namespace {

// Works on the popups in two ways: showInfo opens the information popup directly, while
// showCollected answers a collect on an open fight and picks up the popup that the shell builds
// from it. Both can return null, so each test asserts the popup before reading it.
struct BossPopupsTest : BossTest {
    void SetUp() override {
        BossTest::SetUp();
        // The boss layouts that BossTest::SetUp loads are a different directory from the shell's,
        // where the popup frames come from, so this library is added by hand.
        library("pop_ups/popups.xml", xrtest::readWholeFile(xrtest::sourceTree() / "tests/game/shell/layouts/popups.txt"));
    }
    static Value publicData(Fields fields = {}) {
        // The base is the player's own private fight, with an alliance and not yet featured.
        // Fields are written over it, so a case names only what differs: {{"has_empire", 0}} still
        // leaves is_own_boss at 1.
        return dictionaryOf(fields, Value::dictionary({{"public", 0}, {"is_own_boss", 1}, {"has_empire", 1},
                                                       {"already_featured", 0}, {"code", "OGRE-42"}}));
    }
    // Attack and defense are Values rather than ints so that a case can also pass text, as "30"
    // below. The picture goes under image_filename here, whereas the server's form in loot has it
    // under image and adds a type.
    static Value weapon(const char* name, Value attack, Value defense) {
        return Value::dictionary({{"name", name}, {"rarity", "epic"}, {"attack", attack}, {"defense", defense},
                                  {"image_filename", "lieutenants/weapon.png"}});
    }
    // A weapon of the fight's loot as the server lists it.
    static Value loot(const char* name, Value attack, Value defense) {
        return Value::dictionary({{"type", "item"}, {"name", name}, {"rarity", "epic"}, {"attack", attack}, {"defense", defense},
                                  {"image", "lieutenants/weapon.png"}});
    }
    std::shared_ptr<XRBossFightInfoPopup> showInfo(const Value& pub, const Value& items = Value::array()) {
        auto popup = show<XRBossFightInfoPopup>(Value::dictionary({{"info", pub}, {"loot", Value::dictionary({{"data", items}})}}));
        // One second is 60 frames, run before any test reads the popup or taps it.
        seconds(1.0);
        return popup;
    }
    // The reward popup on what a collect hands it: the fight gets the
    // collect reply's parsed view and has the game's shell build the popup
    // by class with it.
    std::shared_ptr<XRRewardPopup> showCollected(const Value& collect) {
        // A second collect in the same test goes to the screen already open instead of opening
        // another fight.
        if (!shell->central) showFight();
        // The check below wants exactly one popup request. Without this, a second collect in one
        // test would also count the first one's request, find two and return null.
        delegate->calls.clear();
        // The shell builds screens only while the reply is handled; the flag is put back before
        // the early return below, so neither way out leaves it on.
        delegate->buildsScreens = true;
        replyResults("boss_fight_collect_action", Value::dictionary({{"collect_reward", collect}}));
        delegate->buildsScreens = false;
        const auto asked = delegate->callsNamed("dontUseBaseLayer:dontUseThisPopupId:withParams:");
        if (asked.size() != 1 || asked[0].args[0] != Value("XRRewardPopup")) return nullptr;
        return opened<XRRewardPopup>();
    }
    static bool greyAndUntouchable(const std::shared_ptr<KTMovieClip>& toggle) {
        // The off button is checked along with the toggle because it is the child the tests tap.
        // The answer is false as soon as one of the three conditions fails.
        return toggle->grayscale() && !toggle->mouseEnabled() && !bossclips::clipOf(toggle->getChildByName("off_btn"))->mouseEnabled();
    }
};

TEST(BossRewardTexts, StatsShowOnlyWhenSetAndAsNumbers) {
    EXPECT_EQ(XRBossFightInfoPopupRewardPlank::rewardText(BossPopupsTest::weapon("Laser Rifle", 30, 12)),
              "EPIC\nLASER RIFLE\n30 Attack\n12 Defense");
    EXPECT_EQ(XRBossFightInfoPopupRewardPlank::rewardText(BossPopupsTest::weapon("Laser Rifle", 0, 0)), "EPIC\nLASER RIFLE");
    // Attack given as the text "30" is not converted: its line still appears, but reads 0. A
    // numeric 0, as in the case before, gives no line.
    EXPECT_EQ(XRBossFightInfoPopupRewardPlank::rewardText(BossPopupsTest::weapon("Club", "30", 2)), "EPIC\nCLUB\n0 Attack\n2 Defense");
    Value named = BossPopupsTest::weapon("Club", 0, 0);
    // rarity_text wins over rarity: the weapon is still "epic" but the text says MYTHIC.
    named.setObjectForKey(Value("rarity_text"), Value("Mythic"));
    EXPECT_EQ(XRBossFightInfoPopupRewardPlank::rewardText(named), "MYTHIC\nCLUB");
}

TEST_F(BossPopupsTest, TheInformationPopupListsRewardsAndLocksTheShell) {
    auto popup = showInfo(publicData(), Value::array({loot("Laser Rifle", 30, 12), loot("Club", 0, 0), loot("Axe", 1, 1)}));
    ASSERT_TRUE(popup);
    EXPECT_TRUE(delegate->called("baseLayerLockUI:"));
    EXPECT_EQ(textAt(popup->contents(), "title_txt"), "INFORMATION");
    auto list = at(popup->inner(), "holder");
    ASSERT_EQ(list->children().size(), 3u);
    // The heights are sorted so that the check holds whatever order the children are in and
    // whichever way the rows run; three rows must leave two gaps of 70. The assert on the size
    // keeps ys[2] within range.
    std::vector<float> ys;
    for (const auto& row : list->children()) ys.push_back(row->position().y);
    std::sort(ys.begin(), ys.end());
    EXPECT_FLOAT_EQ(ys[2] - ys[1], 70);
    EXPECT_FLOAT_EQ(ys[1] - ys[0], 70);
    auto first = bossclips::clipOf(list->children()[0]);
    auto info = std::dynamic_pointer_cast<KTLabel>(first->getChildByNameSequence("plank|info_txt"));
    ASSERT_TRUE(info);
    EXPECT_EQ(textAt(first, "plank|info_txt"), "EPIC\nLASER RIFLE\n30 Attack\n12 Defense");
    EXPECT_EQ(info->color(), XRDefines::getColorForRarityString("epic"));
    EXPECT_EQ(textAt(popup->inner(), "boss_code|title_txt"), "BOSS CODE:");

    click(popup->contents()->getChildByName("close_btn"));
    EXPECT_TRUE(delegate->called("baseLayerUnlockUI:"));
    auto closes = delegate->callsNamed("basePopupClose:withAnimation:end:");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].args[0], Value("close"));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Reward rows show rarities and names outside ASCII in capitals letter by letter.
TEST_F(BossPopupsTest, RewardRowsShowNamesOutsideAsciiInCapitals) {
    Value epee = loot("Épée émoussée", 0, 0);
    epee.setObjectForKey(Value("rarity_text"), Value("épique"));
    Value street = loot("straße", 0, 0);
    street.setObjectForKey(Value("rarity_text"), Value("редкий"));
    auto popup = showInfo(publicData(), Value::array({epee, street}));
    ASSERT_TRUE(popup);
    // A set, so the order of the rows does not matter. Both weapons have zero stats, which leaves
    // just the rarity and name lines, and "straße" grows from six letters to seven as ß becomes
    // SS.
    std::set<std::string> shown;
    for (const auto& row : at(popup->inner(), "holder")->children())
        shown.insert(textAt(bossclips::clipOf(row), "plank|info_txt"));
    EXPECT_EQ(shown, (std::set<std::string>{"ÉPIQUE\nÉPÉE ÉMOUSSÉE", "РЕДКИЙ\nSTRASSE"}));
}

TEST_F(BossPopupsTest, OnlyTheOwnerSwitchesAndOnlyWithAnAlliance) {
    // The fight has an alliance here, so being someone else's is enough to lock both switches. In
    // the second case the fight is the player's own and only the missing alliance counts, which
    // locks featuring alone.
    auto other = showInfo(publicData({{"is_own_boss", 0}, {"public", 1}}));
    ASSERT_TRUE(other);
    EXPECT_TRUE(greyAndUntouchable(other->publicToggle()));
    EXPECT_TRUE(greyAndUntouchable(other->featureToggle()));
    // The first popup is closed and settled before the second opens, so the two are never up
    // together.
    other->closeButtonClickWithParams(Value(), Value());
    settle();

    auto lonely = showInfo(publicData({{"has_empire", 0}}));
    ASSERT_TRUE(lonely);
    EXPECT_FALSE(greyAndUntouchable(lonely->publicToggle()));
    EXPECT_TRUE(greyAndUntouchable(lonely->featureToggle()));
}

TEST_F(BossPopupsTest, MakingTheFightPublicTurnsBackWhenRefused) {
    const Value pub = publicData();
    auto popup = showInfo(pub);
    ASSERT_TRUE(popup);
    auto toggle = popup->publicToggle();
    auto off = toggle->getChildByName("off_btn");
    click(off);
    // The switch shows on at the tap, before any reply; only a refusal (result 0) turns it back.
    EXPECT_EQ(toggle->currentFrameLabel(), "toggle_on");
    ASSERT_EQ(dataFactory->submittedIds(), std::vector<std::string>{"boss_public"});
    // The request carries the popup's whole info entry unchanged, not just the boss key or the new
    // state.
    EXPECT_EQ(dataFactory->submitted[0].second, pub);
    replyResults("bossFightMakePublic", Value::dictionary({{"result", 0}}));
    EXPECT_EQ(toggle->currentFrameLabel(), "toggle_off");
    click(off);
    EXPECT_EQ(dataFactory->submittedIds().size(), 2u) << "a refused switch keeps its listener";
    replyResults("bossFightMakePublic", Value::dictionary({{"result", 1}}));
    // The count stays at two after this third tap: one request was refused, one accepted, and an
    // accepted switch sends no more.
    click(off);
    EXPECT_EQ(dataFactory->submittedIds().size(), 2u) << "a public fight stays public";

    click(popup->featureToggle()->getChildByName("off_btn"));
    EXPECT_EQ(dataFactory->submittedIds().back(), "boss_featured");
    EXPECT_EQ(popup->featureToggle()->currentFrameLabel(), "toggle_on");
}

TEST_F(BossPopupsTest, TheBossCodeTapCopiesTheExactText) {
    // The spaces at both ends and the é would show any trimming, change of case or loss of
    // encoding on the way to the clipboard.
    auto popup = showInfo(publicData({{"code", "  Ogre 42\u00e9 "}}));
    ASSERT_TRUE(popup);
    click(popup->inner()->getChildByName("boss_code"));
    EXPECT_EQ(app::clipboardText(), "  Ogre 42\u00e9 ");
    auto shown = delegate->callsNamed("baseLayer:showGenericPopup:");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].args[0]["title"], Value("Boss Code Copied"));
}

TEST_F(BossPopupsTest, RewardRowsStackUnderThePoints) {
    auto popup = showCollected(Value::dictionary(
        {{"points", 150},
         {"data", Value::array({Value::dictionary({{"type", "item"}, {"name", "Club"}, {"rarity", "rare"}, {"image", "a.png"}}),
                                Value::dictionary({{"type", "item"}, {"item_category", 150}, {"name", "Hero"}, {"image", "b.png"}})})}}));
    ASSERT_TRUE(popup);
    auto holder = at(popup->contents(), "holder");
    EXPECT_EQ(textAt(popup->contents(), "name_txt"), "REWARDS");
    EXPECT_EQ(textAt(holder, "points|txt"), "150 pts for your Alliance!");
    // Rows run downwards, so y falls by 60 from one to the next: -53.35, then -113.35. The content
    // height of 205.35 reaches 92 past the last row's position.
    EXPECT_FLOAT_EQ(at(holder, "reward_0")->position().y, -53.35f);
    EXPECT_FLOAT_EQ(at(holder, "reward_1")->position().y, -113.35f);
    EXPECT_EQ(at(holder, "reward_1")->linkageName(), "plank_reward_lt");
    EXPECT_NEAR(holder->getContentSize().height, 12 + 193.35f, 1e-3);
    const auto sounds = delegate->sounds();
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "rewards_window"), 2);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(BossPopupsTest, TheRewardPopupNotesNothingAndCountsCurrencies) {
    // Zero points and no data leave a single child, the note, at the top where the points line
    // would otherwise start the stack.
    auto empty = showCollected(Value::dictionary({{"points", 0}}));
    ASSERT_TRUE(empty);
    auto holder = at(empty->contents(), "holder");
    ASSERT_EQ(holder->children().size(), 1u);
    EXPECT_FLOAT_EQ(at(holder, "empty")->position().y, 0);
    EXPECT_EQ(textAt(holder, "empty|txt"), "You did not contribute enough to receive a reward.");
    // The pane is never shorter than its view.
    EXPECT_NEAR(holder->getContentSize().height, std::max(12 + 41.35f, holder->scrollRect().size.height), 1e-3);
    click(empty->contents()->getChildByName("close_btn"));
    // Counted before the next showCollected, which clears the recorded calls.
    EXPECT_EQ(delegate->callsNamed("basePopupClose:withAnimation:end:").size(), 1u);
    settle();

    // With no points entry the rewards still number from reward_0. The type picks the currency's
    // label, while the name stays as the first line: "favor" with 5 pts reads "5 Power Credit(s)".
    auto favor = showCollected(Value::dictionary({{"data", Value::array({Value::dictionary({{"type", "favor"}, {"name", "Oracle"}, {"pts", 5}})})}}));
    ASSERT_TRUE(favor);
    EXPECT_EQ(textAt(at(favor->contents(), "holder"), "reward_0|info_txt"), "Oracle\n5 Power Credit(s)");
    EXPECT_EQ(XRRewardPopup::currencyLabel("class_coins"), "Class Coin(s)");
    EXPECT_EQ(XRRewardPopup::currencyLabel("demi"), "Research Point(s)");
}

// The offline factory answers in view form, with no parser table: its
// samples reach the data maps as views.
TEST_F(BossPopupsTest, TheOfflineSamplesFillBothPopups) {
    // The sample is read from the source tree's bundle, so the texts and counts expected below
    // change with that data.
    auto reward = showView<XRRewardPopup>(offlineSample("XRRewardPopup"));
    ASSERT_TRUE(reward);
    auto holder = at(reward->contents(), "holder");
    EXPECT_EQ(textAt(holder, "points|txt"), "150 pts for your Alliance!");
    EXPECT_EQ(at(holder, "reward_0")->linkageName(), "plank_reward_asset");
    EXPECT_EQ(at(holder, "reward_1")->linkageName(), "plank_reward_lt");
    EXPECT_EQ(textAt(holder, "reward_2|info_txt"), "Power Credits\n5 Power Credit(s)");

    auto info = showView<XRBossFightInfoPopup>(offlineSample("XRBossFightInfoPopup"));
    ASSERT_TRUE(info);
    // showView does not go through showInfo, so the second of frames is run here.
    seconds(1.0);
    EXPECT_EQ(at(info->inner(), "holder")->children().size(), 3u);
    EXPECT_EQ(textAt(info->inner(), "boss_code|txt"), "OGRE-4217");
    EXPECT_FALSE(info->publicToggle()->grayscale()) << "the sample fight is the player's own";
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

}  // namespace
