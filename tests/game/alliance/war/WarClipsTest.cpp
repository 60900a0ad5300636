// The clips of the battlefield: building slots and their bars, taps,
// destroyed markers and battle effects; the header, bottom bar and mini
// chat, the MVP boards and chat plank, and the older battle header.

#include <gtest/gtest.h>

#include "framework/ui/util/KTUtilities.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/game/alliance/war/WarFixture.h"

// The mini chat panel as the bottom bar drives it: every call recorded.
class XRMiniChatPanel : public XRDelegatedClip {
    XR_OBJECT(XRMiniChatPanel, XRDelegatedClip)
public:
    // Each handler below appends one entry, in order of arrival, so a test can compare the whole
    // sequence: an extra call fails it just as a missing one does.
    std::vector<std::string> calls;
    void pressHandler() { calls.push_back("pressHandler"); }
    void setPositionOpen() { calls.push_back("setPositionOpen"); }
    void setPositionClosed() { calls.push_back("setPositionClosed"); }
    // Both flags go into the recorded text. Primary true without a fade reads
    // "switchSections:YES", and primary false with one reads "switchSections:NO fade".
    void switchSectionsWithCrossfade(bool primary, bool crossfade) {
        calls.push_back(std::string("switchSections:") + (primary ? "YES" : "NO") + (crossfade ? " fade" : ""));
    }
};
// The strings are the names the handlers are registered under, and they need not match the C++
// ones: switchSectionsWithCrossfade is entered as "switchSections:withCrossfade:".
XR_HANDLERS(XRMiniChatPanel, XR_HANDLER("pressHandler", pressHandler), XR_HANDLER("setPositionOpen", setPositionOpen),
            XR_HANDLER("setPositionClosed", setPositionClosed),
            XR_HANDLER("switchSections:withCrossfade:", switchSectionsWithCrossfade));

using namespace wartest;

namespace {

struct WarClipsTest : WarFixture {
    std::shared_ptr<XREmpireBattleWarLayer> screen;
    // Reads the screen member at each call, so after a test opens another screen every path
    // resolves in the new one. It needs a screen that has been opened, which is why the tests
    // assert on it first.
    std::shared_ptr<KTMovieClip> ui() const { return screen->mV(); }
    // Builds the path to a battlefield slot: slot(true, 4) looks up
    // "battlefield_scroll|contents|battlefield|empire_enemy|slot_4". Slots are numbered from 1 to
    // 9.
    std::shared_ptr<KTMovieClip> slot(bool enemy, int n) const {
        return at(ui(), std::string("battlefield_scroll|contents|battlefield|") + (enemy ? "empire_enemy" : "empire_yours") +
                            "|slot_" + std::to_string(n));
    }
    // The name of the building picture a slot holds ("" without one).
    static std::string picture(const std::shared_ptr<KTMovieClip>& slot) {
        // A slot without a holder and one whose holder is empty both give "". Otherwise the first
        // child is taken as the building's picture.
        auto holder = at(slot, "holder");
        if (!holder || holder->children().empty()) return "";
        return std::dynamic_pointer_cast<KTMovieClip>(holder->children().front())->instanceName();
    }
    static bool shown(const std::shared_ptr<KTMovieClip>& slot, const char* bar) { return slot->getChildByName(bar)->isVisible(); }
    void TearDown() override {
        // The chat state is kept in the standard defaults, which outlive the screen. Left there,
        // the open chat of one test would decide how the chat starts in the next.
        UserDefaults::standard().removeObjectForKey("chatIsOpen");
        WarFixture::TearDown();
    }
};

// ---- slots --------------------------------------------------------------------------------------

struct SlotCase {
    const char* what;
    bool enemy;
    Fields fields;
    // Sent as "class" in the player's status. It matters for hidden enemy buildings: class 2 sees
    // building_mystery_red, class 1 sees building_specop_mystery.
    long long playerClass;
    const char* picture;
    // Expected visibility of the three bars; no row has more than one of them true.
    bool health, shield, defense;
    float fill;              // the shown bar's block scale, or -1
    const char* defenders;   // the defender text, or null
};

// Each row lays its fields over the default building: health 30 of 40, shield 0 of 10, two
// defenders. Health 10 therefore fills 10/40 = 0.25, and shield 5 fills 5/10 = 0.5. A standing
// shield wins over the health bar and shows even with show_health_bar false. An enemy building
// that isn't hidden shows the defense bar, razed or not.
TEST_F(WarClipsTest, SlotsDrawTheirBuildingAndOneBar) {
    const SlotCase cases[] = {
        {"hidden own", false, {{"invisible", true}}, 2, "building_mystery", false, false, false, -1, nullptr},
        {"hidden enemy", true, {{"invisible", true}}, 2, "building_mystery_red", false, false, false, -1, nullptr},
        {"hidden enemy, spec op", true, {{"invisible", true}}, 1, "building_specop_mystery", false, false, false, -1, nullptr},
        {"destroyed enemy", true, {{"health", 0}}, 2, "building_rubble_red", false, false, true, -1, nullptr},
        {"health bar", false, {{"health", 10}, {"show_health_bar", true}}, 2, "building_hospital", true, false, false, 0.25f, nullptr},
        {"shield", false, {{"shield", 5}, {"show_health_bar", true}}, 2, "building_hospital", false, true, false, 0.5f, nullptr},
        {"last shield point", false, {{"shield", 1}, {"show_health_bar", true}}, 2, "building_hospital", false, true, false, 0.1f, nullptr},
        {"last shield point, no health bar", false, {{"shield", 1}}, 2, "building_hospital", false, true, false, 0.1f, nullptr},
        {"defenders", true, {{"defenders_alive", 3}}, 2, "building_hospital_red", false, false, true, -1, "3"},
    };
    for (const auto& c : cases) {
        // The side's buildings are the one slot; the player's class as the server sends it.
        const Value buildings =
            sampleBuildings(c.enemy ? "8" : "9", Value::dictionary({{"slot_4", building("hospital", c.fields)}}));
        // Only the class is replaced; the rest of the sample's player status stays as it was.
        const Value status = with(sampleWar()["player_status"], {{"class", c.playerClass}});
        // A fresh screen is opened for each row, so no bar or picture is carried over from the row
        // before.
        screen = warReply(sampleWarBack({{"battle_data", buildings}, {"player_status", status}}));
        ASSERT_TRUE(screen);
        auto s = slot(c.enemy, 4);
        EXPECT_EQ(picture(s), c.picture) << c.what;
        EXPECT_EQ(shown(s, "bar_health"), c.health) << c.what;
        EXPECT_EQ(shown(s, "bar_shield"), c.shield) << c.what;
        EXPECT_EQ(shown(s, "bar_defense"), c.defense) << c.what;
        // The fill is read from the bar expected to be visible, the shield's or the health's. Rows
        // with -1 show neither, so there is nothing to measure.
        if (c.fill >= 0)
            EXPECT_FLOAT_EQ(at(s, std::string(c.shield ? "bar_shield" : "bar_health") + "|block_1")->scaleX(), c.fill) << c.what;
        if (c.defenders) EXPECT_EQ(textAt(s, "bar_defense|defenders_txt"), c.defenders) << c.what;
        // The reply lists slot_4 alone for this side, so its neighbour must hold no picture.
        EXPECT_EQ(picture(slot(c.enemy, 5)), "") << c.what << ": a slot without an entry stays untouched";
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(WarClipsTest, EveryBuildingOfBothSidesIsDrawnInItsSlot) {
    // The sample's nine buildings a side, the enemy's bunker in slot 2 razed.
    screen = warReply(sampleWarBack());
    ASSERT_TRUE(screen);
    const char* kinds[] = {"building_hq",     "building_safe",     "building_clock_tower",
                           "building_hospital", "building_armory", "building_bunker",
                           "building_research", "building_nuke",   "building_warehouse"};
    // Slots count from 1 and the array from 0, so slot 4 is kinds[3], building_hospital, and its
    // enemy twin is building_hospital_red. The razed slot 2 shows rubble in place of its kind.
    for (int n = 1; n <= 9; ++n) {
        EXPECT_EQ(picture(slot(false, n)), kinds[n - 1]) << "own slot " << n;
        EXPECT_EQ(picture(slot(true, n)), n == 2 ? std::string("building_rubble_red") : std::string(kinds[n - 1]) + "_red")
            << "enemy slot " << n;
    }
}

TEST_F(WarClipsTest, ASlotTapPostsExactlyItsDictionary) {
    // The war is opened as one come back to, because the tap below follows without waiting for the
    // intro pan.
    screen = warReply(sampleWarBack());
    ASSERT_TRUE(screen);
    Value posted;
    // The dictionary is the third argument of the notification. With fewer arguments posted
    // becomes nil, and the comparison at the end fails instead of reading past the span.
    const auto id = NotificationCenter::defaultCenter().addObserver(
        war::kBuildingClick, Callback([&](std::span<const Value> a) { posted = a.size() > 2 ? a[2] : Value(); }));
    click(at(slot(true, 8), "hitbox"));
    // The callback holds a reference to the local posted, so the observer has to go before this
    // function returns.
    NotificationCenter::defaultCenter().removeObserver(id);
    // The sample's enemy nuke silo, as the server listed it, and the sample player's class.
    const Value expected = Value::dictionary({{"building", sampleWar()["battle_data"]["8"]["slot_8"]},
                                              {"isEnemyEmpire", true}, {"battleOver", false}, {"player_class", 2}});
    // The whole dictionary is compared, so a missing, changed or additional key fails the test.
    EXPECT_EQ(posted, expected);
}

TEST_F(WarClipsTest, DestroyedBuildingsAreMarkedAndEffectsTopUpToFour) {
    // Seeded before the screen opens, so that every draw made from the opening on comes from a
    // known start. The last part of the test repeats the seed, the reply and the wait in this same
    // order.
    seedRandom(7);
    // The sample's enemy bunker in slot 2 is razed.
    ASSERT_EQ(sampleWar()["battle_data"]["8"]["slot_2"]["building"]["health"], Value(0));
    screen = warReply(sampleWarBack());
    ASSERT_TRUE(screen);
    auto marker = at(slot(true, 2), "effect_holder|destroyed_enemy_slot_2");
    ASSERT_TRUE(marker);
    // A horizontal scale of -1 means the marker is mirrored on the enemy's side.
    EXPECT_FLOAT_EQ(marker->scaleX(), -1);

    // Lists the effects on one side in slot order. The child is named "fire" whichever effect was
    // drawn, so the linkage name is what tells them apart. It goes through slot(), and so follows
    // screen when that is replaced.
    auto fires = [&](bool enemySide) {
        std::vector<std::string> out;
        for (int n = 1; n <= 9; ++n)
            if (auto fire = at(slot(enemySide, n), "effect_holder|fire")) out.push_back(fire->linkageName());
        return out;
    };
    seconds(2.1);
    const auto first = fires(true);
    EXPECT_FALSE(first.empty());
    // Four is the upper limit for a side, not a fixed number, so only an empty list or a longer
    // one is wrong here.
    EXPECT_LE(first.size(), 4u);
    for (const auto& name : first) {
        const auto& list = XRBattlefieldWarEmpire::effectList();
        EXPECT_NE(std::find(list.begin(), list.end(), name), list.end()) << name;
    }
    EXPECT_FALSE(at(slot(true, 2), "effect_holder|fire")) << "a destroyed building gets no effect";

    // Four still playing: a round adds nothing.
    auto field = std::dynamic_pointer_cast<XRBattlefieldWarEmpire>(at(ui(), "battlefield_scroll|contents|battlefield|empire_yours"));
    // Slots 1 to 4 are set up by hand with effects that are playing, which is what makes them
    // count toward the limit of four. Clearing each holder first removes whatever the 2.1 seconds
    // above drew there.
    for (int n = 1; n <= 4; ++n) {
        auto holder = at(slot(false, n), "effect_holder");
        holder->removeAllChildren();
        auto fire = std::dynamic_pointer_cast<KTMovieClip>(screen->getAssetForLinkName("effects/effect_smoke"));
        holder->addChildWithName(fire, "fire");
        fire->gotoAndPlay(Value(0));
        fire->setDelta(0.01f);
    }
    // Empties the remaining holders as well, so the round starts from exactly the four effects
    // placed above.
    for (int n = 5; n <= 9; ++n) at(slot(false, n), "effect_holder")->removeAllChildren();
    // A finished effect is cleared away, in the last slot as in any other.
    auto finished = std::dynamic_pointer_cast<KTMovieClip>(screen->getAssetForLinkName("effects/effect_smoke"));
    at(slot(false, 9), "effect_holder")->addChildWithName(finished, "fire");
    // A stopped clip is what the round takes for a finished effect.
    finished->stop();
    // Called directly rather than waited for, so exactly one round runs between the setup and the
    // checks.
    field->updateFiringAnimations(false);
    // Five clips went in, four playing and one stopped. Four left means the stopped one is gone
    // and no new one was drawn in its place.
    EXPECT_EQ(fires(false).size(), 4u);
    EXPECT_TRUE(std::dynamic_pointer_cast<KTMovieClip>(at(slot(false, 1), "effect_holder|fire")));
    EXPECT_TRUE(at(slot(false, 9), "effect_holder")->children().empty());

    // The same seed draws the same effects.
    seedRandom(7);
    auto again = warReply(sampleWarBack());
    // fires() looks through screen, so it has to point to the new war before the effects are read.
    screen = again;
    seconds(2.1);
    // Compares the names and their order. The wait must match the first one, since a different
    // number of rounds would draw a different set.
    EXPECT_EQ(fires(true), first);
}

TEST_F(WarClipsTest, AfterTheWarNoMarkersAreLaid) {
    // The sample's enemy bunker in slot 2 is razed.
    screen = warReply(sampleWarBack({{"battle_status", phase(0, 50)}}));
    ASSERT_TRUE(screen);
    EXPECT_FALSE(at(slot(true, 2), "effect_holder")->findChildByName("destroyed_enemy_slot_2"));
    // The same wait that brings effects in a running war, so finding none here means none were
    // started.
    seconds(2.1);
    for (int n = 1; n <= 9; ++n) EXPECT_FALSE(at(slot(true, n), "effect_holder")->findChildByName("fire"));
}

// ---- header, bottom bar and chat ----------------------------------------------------------------

TEST_F(WarClipsTest, TheHeaderShowsBothAlliancesAndKeepsLoadedBanners) {
    screen = warReply(sampleWar());
    ASSERT_TRUE(screen);
    EXPECT_EQ(textAt(ui(), "header|name_txt_1"), "Ravens");
    EXPECT_EQ(textAt(ui(), "header|name_txt_2"), "Wolves");
    EXPECT_EQ(textAt(ui(), "header|points_txt_1"), "380 pts");
    EXPECT_EQ(textAt(ui(), "header|points_txt_2"), "420 pts");
    EXPECT_EQ(textAt(ui(), "header|members_2"), "17");
    EXPECT_EQ(textAt(ui(), "header|menu_title"), "EMPIRE BATTLE");
    EXPECT_EQ(textAt(ui(), "bottom|points_wrapper|points_txt_wrapper"), "77 pts");
    // No level-up waits in the shell: the header offers home, not the level-up.
    EXPECT_FALSE(at(ui(), "header|level_btn|level_anim")->isVisible());
    EXPECT_TRUE(at(ui(), "header|home_btn")->isVisible());
    auto banner = at(ui(), "header|banner_holder_1");
    banner->removeAllChildren();
    // No reply could produce this clip. Finding the very same pointer after the refresh shows that
    // a holder already filled was neither emptied nor added to.
    auto mark = std::make_shared<KTMovieClip>();
    banner->addChildWithName(mark, "mine");
    reply("empireBattleWarRefresh", sampleWar());
    // Asserted rather than expected, because front() on an empty list is undefined.
    ASSERT_EQ(banner->children().size(), 1u);
    EXPECT_EQ(banner->children().front(), mark);
}

TEST_F(WarClipsTest, TheMiniChatOpensAsTheUserLeftIt) {
    struct Case {
        Value state;
        // The calls expected during opening, in order. Without a stored state the panel is closed.
        // Stored as open, it is opened, and only when isPrimary is false does a section switch
        // follow, with true for primary and no fade.
        std::vector<std::string> calls;
    } cases[] = {
        {Value(), {"setPositionClosed"}},
        {Value::dictionary({{"isOpen", true}, {"isPrimary", true}}), {"setPositionOpen"}},
        {Value::dictionary({{"isOpen", true}, {"isPrimary", false}}), {"setPositionOpen", "switchSections:YES"}},
    };
    for (const auto& c : cases) {
        // A nil state stands for a user who has never touched the chat, so the key is removed, not
        // stored as nil. Either way it must happen before the screen opens, since the panel's
        // position is set during opening.
        if (c.state.isNil()) UserDefaults::standard().removeObjectForKey("chatIsOpen");
        else UserDefaults::standard().setObjectForKey("chatIsOpen", c.state);
        screen = warReply(sampleWarBack());
        ASSERT_TRUE(screen);
        auto panel = std::dynamic_pointer_cast<XRMiniChatPanel>(at(ui(), "bottom|chat_panel"));
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->calls, c.calls);
        // Drops the calls made during opening, so the next check sees only what the tap caused.
        panel->calls.clear();
        click(panel);
        EXPECT_EQ(panel->calls, std::vector<std::string>{"pressHandler"});
    }
}

TEST_F(WarClipsTest, BoardPlanksShowPlayersFillersAndClassIcons) {
    screen = warReply(sampleWarBack());
    ASSERT_TRUE(screen);
    auto board = at(ui(), "battlefield_scroll|contents|enemy_leaderboard");
    // The title joins the category and the value, with a comma for thousands; slot_2 shows its
    // category alone.
    EXPECT_EQ(textAt(board, "slot_1|title_txt"), "Damage: 12,345");
    EXPECT_EQ(textAt(board, "slot_1|info_txt"), "LV12 Ace");
    EXPECT_EQ(textAt(board, "slot_2|title_txt"), "Heals");
    EXPECT_FALSE(at(board, "slot_1")->grayscale());
    // Both planks are gray for want of a player, but slot_3 keeps its icon visible while slot_4
    // hides both its icon and its class.
    auto kills = at(board, "slot_3"), empty = at(board, "slot_4");
    EXPECT_TRUE(kills->grayscale());
    EXPECT_TRUE(at(kills, "icon_holder")->isVisible());
    EXPECT_FALSE(kills->getChildByName("info_txt")->isVisible());
    EXPECT_TRUE(empty->grayscale());
    EXPECT_FALSE(at(empty, "icon_holder")->isVisible());
    EXPECT_FALSE(at(empty, "class_holder")->isVisible());

    // Class 7 lies outside the four listed ones and gets the sniper's icon, the same as class 4.
    const std::pair<int, const char*> icons[] = {{1, "icon_class_assassin.png"}, {2, "icon_class_enforcer.png"},
                                                 {3, "icon_class_heavy_weapons.png"}, {4, "icon_class_sniper.png"},
                                                 {7, "icon_class_sniper.png"}};
    for (const auto& [cls, icon] : icons)
        EXPECT_EQ(XREmpireBattleMVPPlayerPlank::classIcon(Value(cls)), std::string("common_graphics/") + icon);
}

TEST_F(WarClipsTest, ALongChatPreviewIsCutOnACodePoint) {
    EXPECT_EQ(XREmpireBattleMVPChatPlank::cutToFit("short", 20, 10), "short");
    EXPECT_EQ(XREmpireBattleMVPChatPlank::cutToFit("short", 10, 10), "short");  // exactly the room it has
    // The text is twice as high as its room, so 10/20 of the 10 characters fit, which is 5. Three
    // are given up for the dots, leaving "ab".
    EXPECT_EQ(XREmpireBattleMVPChatPlank::cutToFit("abcdefghij", 10, 20), "ab...");
    // Negative room gives a negative count, which is held at zero, so only the dots remain.
    EXPECT_EQ(XREmpireBattleMVPChatPlank::cutToFit("abcdefghij", -4, 20), "...");
    // Eight two-byte characters: 10/16 of 8 is 5, less three is 2 whole characters. Counting bytes
    // would give 10 - 3 = 7 and split the fourth character.
    EXPECT_EQ(XREmpireBattleMVPChatPlank::cutToFit("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 10, 16),
              "\xC3\xA9\xC3\xA9...");

    // The sample's war with a long last message of the own alliance.
    const Value chat = with(sampleWar()["empire_war_chat"], {{"msg_self", std::string(400, 'w')}});
    const Value entry = sampleWar({{"empire_war_chat", chat}});
    screen = warReply(entry);
    ASSERT_TRUE(screen);
    const std::string shown = textAt(ui(), "battlefield_scroll|contents|empire_leaderboard|slot_chat|chat_bubble|info_txt");
    // Guards the substr below: with fewer than three characters, size() - 3 would wrap around to a
    // huge position.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_LT(shown.size(), 400u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    // The bubble's height less ten over the text's height, times its length, less three.
    EXPECT_EQ(shown, std::string(31, 'w') + "...");
    EXPECT_EQ(textAt(ui(), "battlefield_scroll|contents|enemy_leaderboard|slot_chat|chat_bubble|info_txt"), "Charge!");

    // Refreshes leave the preview where the bubble holds it.
    auto bubbleText = ui()->getChildByNameSequence("battlefield_scroll|contents|empire_leaderboard|slot_chat|chat_bubble|info_txt|txt");
    ASSERT_TRUE(bubbleText);
    // A copy of the point, so it keeps the position from before the refreshes.
    const sg::Point first = bubbleText->position();
    // Two refreshes with the same long message, so that an offset added each time would show up as
    // a drifting label.
    for (int i = 0; i < 2; ++i) reply("empireBattleWarRefresh", entry);
    EXPECT_EQ(textAt(ui(), "battlefield_scroll|contents|empire_leaderboard|slot_chat|chat_bubble|info_txt"), shown);
    EXPECT_FLOAT_EQ(bubbleText->position().x, first.x);
    EXPECT_FLOAT_EQ(bubbleText->position().y, first.y);
}

TEST(BattleHeader, BarsAndTextsFollowTheRecord) {
    EXPECT_FLOAT_EQ(XREmpireBattlePersistentHeader::barScale(Value(37.2), Value(100)), 0.372f);
    // The scale is not capped at 1: a value above its maximum gives a bar longer than full.
    EXPECT_FLOAT_EQ(XREmpireBattlePersistentHeader::barScale(Value(150), Value(100)), 1.5f);
    // A maximum of zero or less gives an empty bar, which avoids dividing by zero and a negative
    // scale.
    EXPECT_FLOAT_EQ(XREmpireBattlePersistentHeader::barScale(Value(20), Value(0)), 0.f);
    EXPECT_FLOAT_EQ(XREmpireBattlePersistentHeader::barScale(Value(20), Value(-5)), 0.f);
}

}  // namespace
