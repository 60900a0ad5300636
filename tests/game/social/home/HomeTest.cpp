// The home screen: its opening by variant, the planks filled from the
// reply, their countdowns on the test clock, the taps, the highlight, and
// the boss and alliance planks in each of their forms.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "framework/display/input/KTHolder.h"
#include "game/data/TestDataFactory.h"
#include "game/shell/XRBases.h"
#include "game/social/home/XRHomeLayer.h"
#include "game/store/promotions/XRPromoBanner.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "tests/game/social/home/HomeFixture.h"
#include "tests/support/NotingProvider.h"
#include "tests/support/SourceTree.h"

namespace {

// Adds two recorders to the home fixture: the picture provider notes which files are asked for,
// and the log sink keeps each line written. Both are set up anew for each test.
struct HomeTest : hometest::HomeFixture {
    std::shared_ptr<xrtest::NotingProvider> pictures;
    std::vector<std::string> logLines;
    void SetUp() override {
        HomeFixture::SetUp();
        pictures = std::make_shared<xrtest::NotingProvider>();
        // Pictures are looked up under the fixture's own root directory, which is where the
        // picture test below places its files.
        pictures->setRoot(root.string());
        KTCacheFactory::setCacheProvider(pictures);
        setLogSink([this](LogLevel, const std::string& line) { logLines.push_back(line); });
    }
    void TearDown() override {
        // The sink's lambda holds this fixture's pointer, so it has to be gone before the fixture
        // is destroyed, or a later log line would write into freed memory.
        setLogSink({});
        HomeFixture::TearDown();
    }
    // Clears the recorders before the screen is built, so that what they hold afterwards includes
    // the calls made while opening and nothing from an earlier home in the same test.
    std::shared_ptr<XRHomeLayer> open(const Value& view) {
        delegate->calls.clear();
        dataFactory->clear();
        pictures->urls.clear();
        logLines.clear();
        return show<XRHomeLayer>(view);   // the server sends the home under its own name
    }
    // The log lines that hold the text.
    std::vector<std::string> logged(const std::string& part) const {
        std::vector<std::string> out;
        for (const auto& line : logLines)
            if (line.find(part) != std::string::npos) out.push_back(line);
        return out;
    }
    // Paths start with the plank's name and go down through its children, separated by bars, as in
    // "jobs|info_txt".
    static std::string at(const std::shared_ptr<XRHomeLayer>& home, const std::string& path) {
        return text(home->plankNode(path));
    }
    static std::shared_ptr<KTMovieClip> clipAt(const std::shared_ptr<XRHomeLayer>& home, const std::string& path) {
        return std::dynamic_pointer_cast<KTMovieClip>(home->plankNode(path));
    }
    // The horizontal scale of the bar, read whether or not the bar is visible. A missing bar gives
    // -1, so it can't pass for an empty one.
    static float fill(const std::shared_ptr<XRHomeLayer>& home, const std::string& plank) {
        auto bar = home->plankNode(plank + "|progress_bar");
        return bar ? bar->scaleX() : -1;
    }
    // A missing node counts as not shown, so a false result alone does not prove that the node
    // exists and is hidden.
    static bool shown(const std::shared_ptr<XRHomeLayer>& home, const std::string& path) {
        auto node = home->plankNode(path);
        return node && node->isVisible();
    }
};

TEST_F(HomeTest, TheVariantChoosesTheOpeningAndTheContentHeight) {
    struct Case {
        Value variant;
        const char* label;
        const char* opened;
        float height;
    };
    // No variant at all opens like "openNoTrialvault", while an unknown one such as "zzz" falls to
    // the opening with the vault plank underneath. Both openings with that plank need 620 of
    // height instead of 553.
    for (const Case& c : {Case{Value(), "openNoTrialvault", "openedNoTrialvault", 553},
                          Case{Value("openNoTrialvault"), "openNoTrialvault", "openedNoTrialvault", 553},
                          Case{Value("openTrialvaultTop"), "openTrialvaultTop", "openedTrialvaultTop", 620},
                          Case{Value("zzz"), "openTrialvaultUnder", "openedTrialvaultUnder", 620}}) {
        SCOPED_TRACE(c.label);
        Value reply = Value::dictionary();
        // For the absent case the key is left out of the reply altogether, which is not the same
        // as sending it with a null value.
        if (!c.variant.isAbsent()) reply.setObjectForKey(Value("home_variant"), c.variant);
        auto home = open(reply);
        ASSERT_TRUE(home);
        // Right after the build the clip stands on the opening's label, and half a second later it
        // has run on to the matching "opened" label.
        EXPECT_EQ(home->contents()->currentFrameLabel(), c.label);
        seconds(0.5);
        EXPECT_EQ(home->contents()->currentFrameLabel(), c.opened);
        const auto heights = delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:");
        // The height is set exactly once per opening, and the true beside it sends the scroll back
        // to its origin.
        ASSERT_EQ(heights.size(), 1u);
        EXPECT_FLOAT_EQ(heights[0].args[0].doubleValue(), c.height);
        EXPECT_EQ(heights[0].args[1], Value(true));
        EXPECT_EQ(delegate->callsNamed("baseLayer:setTitleString:").at(0).args[0], Value("HOME"));
        const auto music = delegate->callsNamed("baseLayer:changeMusic:soundEffect:");
        ASSERT_EQ(music.size(), 1u);
        EXPECT_EQ(music[0].args[0], Value("vantor_tense_loop"));
        EXPECT_EQ(music[0].args[1], Value(""));
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(HomeTest, PlanksShowWhatTheReplyGives) {
    // Every plank gets a state with something to show: progress, a countdown or a count. The empty
    // start_txt of the missions counts as none, so the stage line is shown rather than a start
    // text.
    auto home = open(Value::dictionary({
        {"jobs", Value::dictionary({{"current_stage", 3}, {"progress", 30}, {"progress_max", 120}, {"start_txt", ""}})},
        {"fight", Value::dictionary({{"rank", 4}, {"title", "Sergeant"}, {"rank_exp", 50}, {"rank_exp_max", 200}})},
        {"affiliation", Value::dictionary({{"time_to_next", 1800}, {"time_max", 3600}, {"last_favor", 2},
                                           {"last_favor_name", "syndicate"}})},
        {"lieutenants", Value::dictionary({{"number", 12}, {"max_stars", 5}, {"combine_count", 3}})},
        {"properties", Value::dictionary({{"time_left", 60}, {"time_to_complete", 240}, {"current_building", "Casino"}})},
        {"shop", Value::dictionary({{"time_left", 30}, {"time_to_complete", 120}, {"current_order", "Rifle"}})},
    }));
    ASSERT_TRUE(home);
    struct Case {
        const char* path;
        const char* text;
    };
    // Times take their form from their length: 1800 seconds read "30:00", 60 read "1:00", and 30,
    // being under a minute, read "30s". The missions show a percentage instead, 30 of 120 giving
    // "25%", and the battle plank its points.
    for (const Case& c : {Case{"jobs|title_txt", "MISSIONS"}, Case{"jobs|info_txt", "Stage: 3"}, Case{"jobs|time_txt", "25%"},
                          Case{"fight|title_txt", "BATTLE"}, Case{"fight|info_txt", "Rank 4-Sergeant"},
                          Case{"fight|time_txt", "50/200pts"}, Case{"affiliation|title_txt", "RESEARCH LAB"},
                          Case{"affiliation|info_txt", "Last Research: Syndicate"}, Case{"affiliation|time_txt", "30:00"},
                          Case{"lieutenants|title_txt", "HEROES"},
                          Case{"lieutenants|info_txt", "Heroes: 12\nHighest Star: 5 Star"},
                          Case{"lieutenants|combine_notification|info_txt_wrapper|txt", "3"},
                          Case{"properties|title_txt", "OPERATIONS"}, Case{"properties|info_txt", "Building: Casino"},
                          Case{"properties|time_txt", "1:00"}, Case{"shop|title_txt", "SHOP"},
                          Case{"shop|info_txt_one_line", "Building: Rifle"}, Case{"shop|time_txt", "30s"},
                          Case{"trialvault|title_txt", "VR ROOM"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(at(home, c.path), c.text);
    }
    // Missions and battle fill by progress over maximum: 30/120 and 50/200 are both 0.25. The
    // timed planks fill by the part already elapsed: research (3600-1800)/3600 = 0.5, operations
    // (240-60)/240 = 0.75, shop (120-30)/120 = 0.75.
    EXPECT_FLOAT_EQ(fill(home, "jobs"), 0.25f);
    EXPECT_FLOAT_EQ(fill(home, "fight"), 0.25f);
    EXPECT_FLOAT_EQ(fill(home, "affiliation"), 0.5f);
    EXPECT_FLOAT_EQ(fill(home, "properties"), 0.75f);
    EXPECT_FLOAT_EQ(fill(home, "shop"), 0.75f);
    // The rank number goes into the picture's file name, and last_favor 2 picks the syndicate
    // icon. The mafia icon belongs to faction 1 and also stands in for unknown factions, so asking
    // for it here would mean the faction was not recognised.
    EXPECT_TRUE(pictures->asked("battle_rank_2/rank_4.png"));
    EXPECT_TRUE(pictures->asked("common_graphics/icon_syndicate.png"));
    EXPECT_FALSE(pictures->asked("common_graphics/icon_mafia.png"));
    EXPECT_TRUE(shown(home, "lieutenants|combine_notification"));
    // The shop plank has two info labels and shows one of them: the one-line label for an order in
    // progress, the other for the start text, as the next test shows.
    EXPECT_TRUE(shown(home, "shop|info_txt_one_line"));
    EXPECT_FALSE(shown(home, "shop|info_txt"));
    EXPECT_EQ(std::dynamic_pointer_cast<KTLabel>(home->plankNode("fight|info_txt"))->verticalAlignment(), 0);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(HomeTest, PlanksWithoutProgressHideTheirBars) {
    // The missions have both a start text and progress of 5 out of 10: the start text wins and the
    // progress stays hidden. The other planks have no countdown running or no points to show.
    auto home = open(Value::dictionary({
        {"jobs", Value::dictionary({{"start_txt", "Start your first mission"}, {"progress", 5}, {"progress_max", 10}})},
        {"fight", Value::dictionary({{"rank", 1}, {"rank_exp", 0}, {"start_txt", "Fight someone"}})},
        {"affiliation", Value::dictionary({{"time_to_next", 0}, {"time_max", 3600}, {"last_favor", 3}})},
        {"lieutenants", Value::dictionary({{"number", 2}, {"max_stars", 1}, {"combine_count", 0}})},
        {"properties", Value::dictionary({{"time_left", 0}, {"income", "+500"}, {"max_collect", "Max 2000"}})},
        {"shop", Value::dictionary({{"time_left", 0}, {"start_txt", "Order gear"}})},
    }));
    ASSERT_TRUE(home);
    EXPECT_EQ(at(home, "jobs|info_txt"), "Start your first mission");
    EXPECT_EQ(at(home, "fight|info_txt"), "Fight someone");
    EXPECT_EQ(at(home, "affiliation|info_txt"), "Respect Available!");
    // Income and the most that can be collected share one label, on two lines.
    EXPECT_EQ(at(home, "properties|info_txt"), "+500\nMax 2000");
    EXPECT_EQ(at(home, "shop|info_txt"), "Order gear");
    // The bar, its background and its time label disappear together. The hero plank is left out,
    // as its only extra part is the combine notification checked below.
    for (const char* plank : {"jobs", "fight", "affiliation", "properties", "shop"}) {
        SCOPED_TRACE(plank);
        EXPECT_FALSE(shown(home, std::string(plank) + "|progress_bar"));
        EXPECT_FALSE(shown(home, std::string(plank) + "|time_txt"));
        EXPECT_FALSE(shown(home, std::string(plank) + "|bar_bg"));
    }
    // The research bar is hidden but still scaled full, because no time left means the research is
    // ready. The scale can be read here since fill() does not look at visibility.
    EXPECT_FLOAT_EQ(fill(home, "affiliation"), 1);
    EXPECT_FALSE(shown(home, "lieutenants|combine_notification"));
    EXPECT_TRUE(shown(home, "shop|info_txt"));
    EXPECT_FALSE(shown(home, "shop|info_txt_one_line"));
    // With nothing left to count down, no timer is started for the research.
    EXPECT_FALSE(home->affiliationTimer());
}

TEST_F(HomeTest, MissionProgressWithoutAMaximumIsEmptyAndBeyondItFull) {
    struct Case {
        int progress, max;
        const char* text;
        // The bar's scale is checked as a range, since an empty bar may keep a tiny scale instead
        // of exactly 0. Where both bounds are 1 the bar must be exactly full.
        float atMost, atLeast;
    };
    // A maximum of 0 must not lead to a division by zero: 0 of 0 reads "0%", while any progress
    // over 0, such as 30, reads "100%". 150 of 100 is capped, in the text and in the bar.
    for (const Case& c : {Case{0, 0, "0%", 0.001f, 0}, Case{30, 0, "100%", 1, 1}, Case{150, 100, "100%", 1, 1}}) {
        SCOPED_TRACE(c.text);
        auto home = open(Value::dictionary(
            {{"jobs", Value::dictionary({{"current_stage", 1}, {"progress", c.progress}, {"progress_max", c.max}})}}));
        ASSERT_TRUE(home);
        EXPECT_EQ(at(home, "jobs|time_txt"), c.text);
        EXPECT_LE(fill(home, "jobs"), c.atMost);
        EXPECT_GE(fill(home, "jobs"), c.atLeast);
    }
}

TEST_F(HomeTest, CountdownsRunOnTheClockAndEndAsTheirPlanksSay) {
    // Three countdowns start together: research at 20 seconds, shop at 30 and the vault's mission
    // at 90. The waits below add up to 2, 10, 31 and 91 seconds, so each end is passed by a small
    // margin.
    auto home = open(Value::dictionary(
        {{"home_variant", "openTrialvaultTop"},
         {"holodeck", Value::dictionary({{"mission_name", "M"}, {"time_remaining", 90}, {"level_id", 7}, {"campaign_id", 2}})},
         {"shop", Value::dictionary({{"time_left", 30}, {"time_to_complete", 120}, {"current_order", "Rifle"}})},
         {"affiliation", Value::dictionary({{"time_to_next", 20}, {"time_max", 100}, {"last_favor", 9}})}}));
    ASSERT_TRUE(home);
    // A research faction outside 1 to 4 shows the first one's icon, with one log line.
    EXPECT_TRUE(pictures->asked("common_graphics/icon_mafia.png"));
    EXPECT_EQ(logged("research faction 9").size(), 1u);
    EXPECT_EQ(at(home, "trialvault|info_txt"), "Active: M\nTime Remaining: 1:30");
    click(home->plankNode("trialvault"));
    // While a mission is active the vault plank leads to the holo deck. The request goes out
    // before the sound, which is why the sound is the last call recorded.
    ASSERT_EQ(delegate->sceneRequests(), std::vector<std::string>{"XRHoloDeckLayer"});
    EXPECT_EQ(delegate->calls.back().name, "baseLayer:playSound:");
    const auto asked = delegate->callsNamed("baseLayer:getSceneInformation:withParams:");
    // The reply gives the level and campaign as numbers, but the request carries them as strings.
    EXPECT_EQ(asked.at(0).args[1]["level"], Value("7"));
    EXPECT_EQ(asked.at(0).args[1]["campaign"], Value("2"));

    seconds(2);
    EXPECT_EQ(at(home, "shop|time_txt"), "28s");
    // Most of the 8 seconds pass without frames, yet the label is right afterwards: the countdown
    // must follow the clock, not the number of frames drawn.
    jump(8);
    EXPECT_EQ(at(home, "shop|time_txt"), "20s");
    // 20 of 120 seconds are left, so the bar stands at 100/120, about 0.83. The tolerance covers
    // the fraction of a second between two updates.
    EXPECT_NEAR(fill(home, "shop"), 100.0 / 120, 0.01);
    // 31 seconds have now passed, so the shop and the research are both over. Each plank has its
    // own closing words, and both bars are full.
    jump(21);
    EXPECT_EQ(at(home, "shop|time_txt"), "Done!");
    EXPECT_FLOAT_EQ(fill(home, "shop"), 1);
    EXPECT_EQ(at(home, "affiliation|time_txt"), "Respect Available!");
    EXPECT_FLOAT_EQ(fill(home, "affiliation"), 1);
    // At 91 seconds the mission is over too. The plank drops it and returns to its general text,
    // and so the same tap now opens the vault screen in place of the holo deck.
    jump(60);
    EXPECT_EQ(at(home, "trialvault|info_txt"), "Complete training ops and work through campaigns.");
    EXPECT_FALSE(home->trialvaultMission());
    delegate->calls.clear();
    click(home->plankNode("trialvault"));
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"XRTrialvaultLayer"});
}

TEST_F(HomeTest, EachPlankAsksForItsScreenWithAClick) {
    auto home = open(Value::dictionary({{"home_variant", "openTrialvaultTop"}}));
    ASSERT_TRUE(home);
    struct Case {
        const char* plank;
        const char* identifier;
    };
    // The identifiers are not all layer names: operations and shop ask for "propertyData" and
    // "shopWeaponsSubpage". The vault plank leads to its own screen here because the reply holds
    // no active mission.
    for (const Case& c : {Case{"jobs", "XRJobsLayer"}, Case{"fight", "XRBattleListLayer"},
                          Case{"affiliation", "XRResearchLayer"}, Case{"lieutenants", "XRLieutenantsLayer"},
                          Case{"properties", "propertyData"}, Case{"shop", "shopWeaponsSubpage"},
                          Case{"trialvault", "XRTrialvaultLayer"}}) {
        SCOPED_TRACE(c.plank);
        delegate->calls.clear();
        click(home->plankNode(c.plank));
        EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{c.identifier});
        EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
    }
    delegate->calls.clear();
    // An id that belongs to no plank is logged once and otherwise ignored, without a request or
    // even the click sound.
    home->buttonClickParams(Value(), Value::dictionary({{"id", "scan"}}));
    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_EQ(logged("No selector for homeLayerClicked scan").size(), 1u);
    // Coming back to the foreground refreshes the home through the data factory directly. The taps
    // above went to the delegate, so this is the factory's one recorded request.
    home->movedToForegroundAfterInterval();
    EXPECT_EQ(dataFactory->askedIds(), std::vector<std::string>{"XRHomeLayer"});
}

TEST_F(HomeTest, AHighlightedPlankGlowsAndAFarOneIsScrolledTo) {
    // The reply's highlight waits for the end of the opening.
    auto home = open(Value::dictionary({{"home_highlight", "jobs"}}));
    ASSERT_TRUE(home);
    // The highlight is kept as pending while the opening plays, and cleared once it has been
    // carried out.
    EXPECT_EQ(home->pendingHighlight(), std::optional<std::string>("jobs"));
    seconds(0.5);
    EXPECT_FALSE(home->pendingHighlight());
    auto glow = clipAt(home, "jobs|panel_glow");
    EXPECT_TRUE(glow->playing());
    // The glow has a lead-in before its "loop" label. Standing at or after that label while still
    // playing shows that it has entered its loop and did not stop after one run.
    EXPECT_GE(glow->currentFrame(), glow->getFrameIndexFromLabel("loop"));
    EXPECT_FALSE(clipAt(home, "fight|panel_glow")->playing());

    // In a pane, as the shell holds its screens: planks stand at y -154
    // (missions) and -294 (research) in contents.
    auto pane = make<XRSceneHolder>();
    // This screen is built by hand instead of through open(), because it has to sit in a scrolling
    // pane. The delegate and the factory are set before it is added to the pane, as its
    // configuring starts from there.
    shell->addChild(pane, 1);
    auto held = std::dynamic_pointer_cast<XRHomeLayer>(
        KTLayerBase::layerWithDictionary(XRHomeLayer::staticClassInfo(), Value::dictionary({{"home_highlight", "affiliation"}})));
    ASSERT_TRUE(held);
    held->setBaseDelegate(delegate);
    held->setFactory(factory);
    held->addToContainer(pane);
    loop->runUntil([&] { return held->configured(); }, 5.0);
    ASSERT_TRUE(held->configured());
    struct Case {
        const char* plank;
        float scrolledTo;  // 0: no scroll
    };
    // Research stands at -294 and is scrolled to 294 - 76 = 218, while missions, at -154, need no
    // scroll. Research comes up a second time to show that a highlight can be repeated, and
    // "nothing" names no plank, so the pane stays at 0.
    for (const Case& c : {Case{"affiliation", 294 - 76}, Case{"jobs", 0}, Case{"affiliation", 294 - 76}, Case{"nothing", 0}}) {
        SCOPED_TRACE(c.plank);
        // True on the first pass alone, where the highlight came with the reply and the opening
        // still has to finish. Later passes set the highlight by hand and report the opening's end
        // themselves.
        if (held->pendingHighlight()) {
            seconds(0.3);  // the opening, then the highlight
        } else {
            // Puts the pane back at the top, or the offset left by an earlier case would be taken
            // for this one's result.
            pane->setScrollPosition({0, 0});
            held->setPendingHighlight(std::string(c.plank));
            held->openAnimationComplete();
            EXPECT_FALSE(held->pendingHighlight());
            seconds(0.1);
            // The scroll is a movement, not a jump: after 0.1 seconds it is under way, and 0.2
            // seconds later it must have settled on its target.
            if (c.scrolledTo > 0) EXPECT_GT(pane->scrollPosition().y, 0);
        }
        seconds(0.2);
        EXPECT_NEAR(pane->scrollPosition().y, c.scrolledTo, 0.5);
        EXPECT_FLOAT_EQ(pane->scrollPosition().x, 0);
    }
}

TEST_F(HomeTest, TheBossPlankTakesItsFormFromTheFight) {
    // Wraps the fight in a reply. An absent value leaves the "monster" key out, which makes the
    // case of a home without any fight.
    const auto boss = [](Value monster) {
        Value d = Value::dictionary();
        if (!monster.isAbsent()) d.setObjectForKey(Value("monster"), monster);
        return d;
    };
    struct Case {
        const char* name;
        Value reply;
        const char* header;   // header_txt|label_txt, or the static header when the header is hidden
        const char* time;
        float bar;            // < 0: hidden
        std::vector<std::string> opens;
        Value params;
    };
    // No fight at all is shown like a finished one, as a reward to collect. An idle fight with
    // health_max 0 invites the player to join and opens the list on its create tab, while a locked
    // one opens nothing. In a running fight the bar is health over maximum: 50/200 gives 0.25, and
    // 150/100 is held at 1. Time always has its hours here: 3725 seconds read "1:02:05" and 5 read
    // "0:00:05".
    const std::vector<Case> cases = {
        {"collect (no monster)", boss(Value()), "COLLECT REWARD", "VICTORY!", 0, {"XRBossListLayer"}, Value()},
        {"collect", boss(Value::dictionary({{"state", "collect_reward"}, {"health_max", 100}})), "COLLECT REWARD", "VICTORY!", 0,
         {"XRBossListLayer"}, Value()},
        {"join", boss(Value::dictionary({{"state", "idle"}, {"health_max", 0}})), "BOSS FIGHT", "", -1, {"XRBossListLayer"},
         Value::dictionary({{"start_tab", "bossListCreate"}})},
        {"locked", boss(Value::dictionary({{"state", "idle"}, {"locked", true}})), "", "", -1, {}, Value()},
        {"fighting", boss(Value::dictionary({{"state", "fight"}, {"health", 50}, {"health_max", 200}, {"time_left", 3725},
                                             {"boss_name", "Ogre"}})),
         "FIGHTING", "1:02:05", 0.25f, {"XRBossListLayer"}, Value()},
        {"overfull", boss(Value::dictionary({{"state", "fight"}, {"health", 150}, {"health_max", 100}, {"time_left", 5}})),
         "FIGHTING", "0:00:05", 1, {"XRBossListLayer"}, Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto home = open(c.reply);
        ASSERT_TRUE(home);
        auto plank = clipAt(home, "boss_fight_holder|bossClip");
        ASSERT_TRUE(plank);
        const bool headerShown = plank->getChildByName("header_txt")->isVisible();
        // Reads whichever header is visible, the changing one first and then the static one. With
        // both hidden the text is empty, which is what the locked plank must give.
        const std::string header = headerShown ? text(plank->getChildByNameSequence("header_txt|label_txt|info_txt"))
                                   : plank->getChildByName("static_header")->isVisible() ? text(plank->getChildByName("static_header"))
                                                                                       : std::string();
        EXPECT_EQ(header, c.header);
        auto bar = plank->getChildByName("bar");
        // The time is compared only where the bar is visible, so the empty time in the join and
        // locked cases is a placeholder and not an expectation.
        if (c.bar < 0) {
            EXPECT_FALSE(bar->isVisible());
        } else {
            EXPECT_TRUE(bar->isVisible());
            EXPECT_FLOAT_EQ(bar->scaleX(), c.bar);
            EXPECT_EQ(text(plank->getChildByName("time_txt")), c.time);
        }
        // The names are compared as strings, since comparing the plain pointers would not compare
        // their text.
        EXPECT_EQ(plank->getChildByName("lock_text")->isVisible(), std::string(c.name) == "locked");
        if (std::string(c.name) == "locked") EXPECT_EQ(text(plank->getChildByName("lock_text")), "LOCKED: Level 10");
        delegate->calls.clear();
        click(home->plankNode("boss_fight_holder"));
        EXPECT_EQ(delegate->sceneRequests(), c.opens);
        // A locked plank must make no request, which the line above has checked. The sound and the
        // parameters matter only for planks that open something.
        if (!c.opens.empty()) {
            EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"UI_window_slides_down"});
            const auto with = delegate->callsNamed("baseLayer:getSceneInformation:withParams:");
            // A request without parameters goes through another delegate call and leaves this list
            // empty. It is then compared as an absent value, which is what those cases hold in
            // params.
            EXPECT_EQ(with.empty() ? Value() : with[0].args[1], c.params);
        }
    }
    // The boss countdown only reads zero at its end.
    auto home = open(cases[4].reply);
    delegate->calls.clear();
    jump(3726);
    EXPECT_EQ(text(home->plankNode("boss_fight_holder|bossClip|time_txt")), "0:00:00");
    EXPECT_TRUE(delegate->sceneRequests().empty());
}

TEST_F(HomeTest, TheAlliancePlankShowsTheWarStateFirst) {
    // Both parts are always given, so that the tests below show the war taking precedence over an
    // alliance that has a name and an icon of its own.
    const auto reply = [](Value war, Value guild) {
        return Value::dictionary({{"empire_war", war}, {"guild", guild}});
    };
    const Value guild = Value::dictionary({{"name", "Wolves"}, {"icon", 3}});
    {
        // A war that is over and won has its own button, with the player's points and the time
        // left to collect: 60 seconds read "1:00".
        auto home = open(reply(Value::dictionary({{"has_war", true}, {"battle_over", true}, {"victory", true},
                                                  {"pts_yours", 7}, {"pts_other", 2}, {"collect_time_left", 60}}),
                               guild));
        auto button = std::dynamic_pointer_cast<KTMovieClip>(home->plankNode("empire_holder|empireClip"));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->linkageName(), "empire_battle_victory_btn");
        EXPECT_EQ(text(button->getChildByName("name_txt")), "VICTORY");
        EXPECT_EQ(text(button->getChildByName("info_txt")), "COLLECT REWARD!");
        EXPECT_EQ(text(button->getChildByName("points_txt_1")), "7 pt");
        EXPECT_EQ(text(button->getChildByName("time_txt")), "1:00");
        click(home->plankNode("empire_holder"));
        // The reward is offered in a popup, which goes through a different delegate call from a
        // screen request. The checks after it make sure that the tap does not also ask for a
        // screen or for data.
        const auto popups = delegate->callsNamed("dontUseBaseLayer:dontUseThisPopupId:withParams:");
        ASSERT_EQ(popups.size(), 1u);
        EXPECT_EQ(popups[0].args[0], Value("XREmpireBattleSelectPopup"));
        EXPECT_TRUE(delegate->sceneRequests().empty());
        EXPECT_TRUE(dataFactory->askedIds().empty());
    }
    // The two times lie on either side of the hour: 3600 seconds still show hours, "1:00:00",
    // while 3599 read "59:59" without them.
    for (const auto& [left, shownTime] : {std::pair{3600, "1:00:00"}, std::pair{3599, "59:59"}}) {
        auto home = open(reply(Value::dictionary({{"has_war", true}, {"enemy_name", "Foes"}, {"pts_yours", 120},
                                                  {"pts_other", 80}, {"time_left", left}}),
                               guild));
        auto button = clipAt(home, "empire_holder|empireClip");
        ASSERT_TRUE(button);
        EXPECT_EQ(text(button->getChildByName("name_txt")), "EMPIRE WAR");
        EXPECT_EQ(text(button->getChildByName("info_txt")), "VS. Foes");
        EXPECT_EQ(text(button->getChildByName("versus_txt")), "vs");
        EXPECT_EQ(text(button->getChildByName("points_txt_1")), "120 pt");
        EXPECT_EQ(text(button->getChildByName("points_txt_2")), "80 pt");
        EXPECT_EQ(text(button->getChildByName("time_txt")), shownTime);
    }
    // The war countdown's end asks for a fresh home screen, once.
    auto home = open(reply(Value::dictionary({{"has_war", true}, {"time_left", 5}}), guild));
    // Three seconds past the end of a 5 second countdown leave room for further updates, so a
    // request repeated on every tick would show up as more than one entry.
    jump(8);
    EXPECT_EQ(text(home->plankNode("empire_holder|empireClip|time_txt")), "0:00:00");
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"XRHomeLayer"});
}

TEST_F(HomeTest, AMemberSeesTheNextWarWithinADay) {
    struct Case {
        int64_t left;
        const char* time;
        const char* prefix;
    };
    // The next war is announced up to and including 86400 seconds ahead, shown as "24:00:00". One
    // second more, or a negative time, reads as no battle scheduled, and 0 leaves the label empty.
    // Only the first case starts a timer.
    for (const Case& c : {Case{86400, "War Starts: 24:00:00", "War Starts: "}, Case{86401, "NO BATTLES SCHEDULED", ""},
                          Case{-5, "NO BATTLES SCHEDULED", ""}, Case{0, "", ""}}) {
        SCOPED_TRACE(c.left);
        // There is no has_war in this reply, so time_left is the wait until the next war and not
        // the time left in a running one.
        auto home = open(Value::dictionary({{"empire_war", Value::dictionary({{"time_left", c.left}})},
                                            {"guild", Value::dictionary({{"name", "Wolves"}, {"icon", 3}})}}));
        auto button = clipAt(home, "empire_holder|empireClip");
        ASSERT_TRUE(button);
        EXPECT_EQ(std::dynamic_pointer_cast<KTMovieClip>(button)->linkageName(), "empire_btn");
        EXPECT_EQ(text(button->getChildByName("info_txt")), "Wolves");
        EXPECT_EQ(text(button->getChildByName("time_txt")), c.time);
        EXPECT_EQ(home->empirePrefix(), c.prefix);
        EXPECT_EQ(static_cast<bool>(home->empireBattleTimer()), c.left == 86400);
    }
    // Without an icon or a war the two labels change roles: the upper one says "ALLIANCE" and the
    // name moves to the time label, in red.
    auto home = open(Value::dictionary({{"guild", Value::dictionary({{"name", "Wolves"}})}}));
    auto button = clipAt(home, "empire_holder|empireClip");
    ASSERT_TRUE(button);
    EXPECT_EQ(text(button->getChildByName("info_txt")), "ALLIANCE");
    EXPECT_EQ(text(button->getChildByName("time_txt")), "Wolves");
    auto name = std::dynamic_pointer_cast<KTLabel>(button->getChildByName("time_txt"));
    EXPECT_EQ(name->textColor(), (sg::Color3B{235, 0, 0}));
    // The library puts them at (56, -12) and (56, -34).
    EXPECT_EQ(button->getChildByName("info_txt")->position(), (sg::Point{52, -12}));
    // Compared with the library's places, both labels move 4 to the left, and this one's y also
    // goes from -34 to -33.
    EXPECT_EQ(button->getChildByName("time_txt")->position(), (sg::Point{52, -33}));
    delegate->calls.clear();
    click(home->plankNode("empire_holder"));
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"XREmpireLayer"});

    // A null icon, or the first of the icons, keeps the name where it is; icon 0 is none.
    for (const auto& [icon, shownName] : {std::pair{Value::null(), "Wolves"}, std::pair{Value(1), "Wolves"},
                                         std::pair{Value(0), "ALLIANCE"}}) {
        SCOPED_TRACE(icon.description());
        home = open(Value::dictionary({{"guild", Value::dictionary({{"name", "Wolves"}, {"icon", icon}})}}));
        // Where the name stands tells the two forms apart: on the info label when an icon counts
        // as given, replaced by "ALLIANCE" when it does not.
        EXPECT_EQ(text(home->plankNode("empire_holder|empireClip|info_txt")), shownName);
    }
    // Without an alliance: the join plank.
    home = open(Value::dictionary({{"guild", Value::dictionary({{"name", Value::null()}})}}));
    // A guild entry whose name is null counts as no alliance, although the entry itself is there.
    // The tap then leads to the list of alliances instead of the player's own.
    EXPECT_EQ(std::dynamic_pointer_cast<KTMovieClip>(home->plankNode("empire_holder|empireClip"))->linkageName(), "join_empire");
    EXPECT_EQ(text(home->plankNode("empire_holder|empireClip|title_txt")), "JOIN ALLIANCE");
    delegate->calls.clear();
    click(home->plankNode("empire_holder"));
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"XREmpireListLayer"});
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Each picture a plank takes lands in its own holder: only the file the
// reply names is there to load, so a picture in the holder is that file and
// the plank's other holders stay empty. A boss's animation comes from the
// library the reply names; a war that is over shows its explosion grey.
TEST_F(HomeTest, PlanksShowThePicturesTheirFormsName) {
    namespace fs = std::filesystem;
    // One picture serves every case. What is tested is the path it is copied to and the holder it
    // ends up in, not what it shows.
    const fs::path picture = xrtest::sourceTree() / "tools/xr-fakeserver/sample/graphics/placeholder/disc_red.png";
    // A holder counts as filled only when its contents sprite has a texture, so a holder that is
    // missing, empty or still without its picture gives false.
    const auto shows = [](const std::shared_ptr<KTMovieClip>& holder) {
        auto contents = holder ? std::dynamic_pointer_cast<sg::Sprite>(holder->findChildByName(KTHolder::kContentsName)) : nullptr;
        return contents && contents->texture();
    };
    // A running fight at 50 of 100 health, with the fields under test laid over it, so that each
    // case names only what makes it different.
    const auto fight = [](featuretest::Fields fields) {
        return Value::dictionary({{"monster", featuretest::with(Value::dictionary({{"state", "fight"}, {"health", 50}, {"health_max", 100}}), fields)}});
    };
    struct Case {
        const char* name;
        Value reply;
        const char* file;
        const char* plank;
        const char* holder;
    };
    // Numbers become file names, so banner "4" turns into empire_icon_4.png, while an image is
    // given as a whole path. The locked and join forms have fixed pictures of their own and need
    // nothing from the reply.
    const std::vector<Case> cases = {
        {"boss banner", fight({{"banner", "4"}}), "dynamic_images/empire_icon_4.png", "boss_fight_holder|bossClip", "icon_holder"},
        {"boss image", fight({{"image", "dynamic_images/ogre_banner.png"}}), "dynamic_images/ogre_banner.png",
         "boss_fight_holder|bossClip", "image_holder"},
        {"locked", Value::dictionary({{"monster", Value::dictionary({{"state", "idle"}, {"locked", true}})}}),
         "dynamic_images/boss_banner_locked.png", "boss_fight_holder|bossClip", "image_holder"},
        {"join a fight", Value::dictionary({{"monster", Value::dictionary({{"state", "idle"}, {"health_max", 0}})}}),
         "dynamic_images/boss_banner_join.png", "boss_fight_holder|bossClip", "image_holder"},
        {"join an alliance", Value::dictionary({{"guild", Value::dictionary({{"name", Value::null()}})}}),
         "dynamic_images/banner_home_guild.png", "empire_holder|empireClip", "image_holder"},
        {"guild icon", Value::dictionary({{"guild", Value::dictionary({{"name", "Wolves"}, {"icon", 3}})}}),
         "dynamic_images/empire_icon_3.png", "empire_holder|empireClip", "icon_holder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the file of the case before, so that the only picture to be found under
        // dynamic_images is the one this case expects.
        fs::remove_all(root / "dynamic_images");
        fs::create_directories((root / c.file).parent_path());
        fs::copy_file(picture, root / c.file);
        auto home = open(c.reply);
        ASSERT_TRUE(home);
        seconds(0.5);
        EXPECT_TRUE(pictures->asked(c.file));
        auto plank = clipAt(home, c.plank);
        ASSERT_TRUE(plank);
        // Both holders are looked at in every case: the expected one must be filled and the other
        // one empty, which catches a picture put in the wrong place.
        for (const char* holder : {"icon_holder", "image_holder"})
            EXPECT_EQ(shows(std::dynamic_pointer_cast<KTMovieClip>(plank->getChildByName(holder))), std::string(holder) == c.holder)
                << holder;
    }

    // The animation, from its library, in the movie holder.
    auto home = open(fight({{"animation", "boss_anim"}, {"animation_xml", "home/menu_home.xml"}}));
    ASSERT_TRUE(home);
    seconds(0.5);
    auto animation = clipAt(home, "boss_fight_holder|bossClip|movie_holder|boss_anim");
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->linkageName(), "boss_anim");

    // The war's explosion: grey once the war is over, in colour while it runs.
    for (const bool over : {true, false}) {
        SCOPED_TRACE(over ? "over" : "running");
        home = open(Value::dictionary({{"empire_war", Value::dictionary({{"has_war", true}, {"battle_over", over}})},
                                       {"guild", Value::dictionary({{"name", "Wolves"}})}}));
        ASSERT_TRUE(home);
        // The inner explosion is checked as well as the clip around it, because the grey has to
        // reach the nested clip and not just its parent.
        for (const char* part : {"empire_holder|empireClip|movie_anim", "empire_holder|empireClip|movie_anim|main_explosion"}) {
            auto clip = clipAt(home, part);
            ASSERT_TRUE(clip) << part;
            EXPECT_EQ(clip->grayscale(), over) << part;
        }
    }
}

TEST_F(HomeTest, LeavingTheSceneStopsEveryCountdown) {
    // One reply starts three countdowns: the vault's mission, the boss fight and the war. The
    // war's 5 seconds matter most, since its end would ask for a new home screen.
    auto home = open(Value::dictionary(
        {{"holodeck", Value::dictionary({{"mission_name", "M"}, {"time_remaining", 90}})},
         {"monster", Value::dictionary({{"state", "fight"}, {"health", 1}, {"health_max", 2}, {"time_left", 60}})},
         {"empire_war", Value::dictionary({{"has_war", true}, {"time_left", 5}})}}));
    ASSERT_TRUE(home);
    EXPECT_TRUE(home->trialvaultTimer() && home->bossTimer() && home->empireBattleTimer());
    // Calls the exit directly while the test still holds the screen, so the timers must be dropped
    // by the exit itself and not by the object's destruction.
    home->onExit();
    EXPECT_FALSE(home->trialvaultTimer() || home->bossTimer() || home->empireBattleTimer());
    EXPECT_FALSE(home->trialvaultMission());
    delegate->calls.clear();
    // Ten seconds is twice the war's countdown. A timer that had survived the exit would have made
    // its request by now.
    jump(10);
    EXPECT_TRUE(delegate->sceneRequests().empty());
}

}  // namespace

namespace {

// The plank steps answer by name, with their arguments bound.
TEST_F(HomeTest, ThePlankStepsAnswerByName) {
    auto home = open(Value::dictionary());
    ASSERT_TRUE(home);
    // Held as a plain object, so that the steps below are reached by their names and not through
    // the class's own methods.
    ObjectPtr object = home;
    for (const char* step : {"setTrialvaultPlank:", "setBossPlank:", "setEmpirePlank:", "setJobsPlank:", "setFightsPlank:",
                             "setAffiliationPlank:", "setLieutenantsPlank:", "setPropertyPlank:", "setShopPlank:"}) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(object->respondsTo(step));
    }
    // The step takes the whole reply and picks out its own part, "fight", so the argument keeps
    // that outer key. The plank is filled again in place, without reopening the home.
    object->perform("setFightsPlank:", {Value::dictionary(
                                           {{"fight", Value::dictionary({{"rank", 2}, {"title", "Private"}, {"rank_exp", 5},
                                                                         {"rank_exp_max", 20}})}})});
    EXPECT_EQ(at(home, "fight|info_txt"), "Rank 2-Private");
    EXPECT_TRUE(pictures->asked("battle_rank_2/rank_2.png"));
    // A clip attached again under another plank's name asks for that plank's screen.
    object->perform("attachToClip:withName:", {Value(ObjectPtr(home->plankNode("fight"))), Value("shop")});
    delegate->calls.clear();
    click(home->plankNode("fight"));
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"shopWeaponsSubpage"});
}

}  // namespace

// The research's name is capitalised word by word in any script.
TEST_F(HomeTest, TheLastResearchNameIsCapitalisedOutsideAsciiToo) {
    struct Case {
        const char* name;
        const char* shown;
    };
    // The first letter of a word is raised and the rest lowered, with accented and Cyrillic
    // letters treated like any other. A hyphen does not begin a new word: "öl-hÄndler" becomes
    // "Öl-händler", not "Öl-Händler".
    for (const Case& c : {Case{"épique SYNDICAT", "Last Research: Épique Syndicat"},
                          Case{"öl-hÄndler", "Last Research: Öl-händler"}, Case{"СИНДИКАТ", "Last Research: Синдикат"}}) {
        SCOPED_TRACE(c.name);
        auto home = open(Value::dictionary({{"affiliation", Value::dictionary({{"time_to_next", 1800}, {"time_max", 3600},
                                                                               {"last_favor", 2}, {"last_favor_name", c.name}})}}));
        ASSERT_TRUE(home);
        EXPECT_EQ(at(home, "affiliation|info_txt"), c.shown);
    }
}

// The sample home's bottom row holds the small corner banner: a live
// promotion with its dates, its status and a countdown on the clock; a tap
// asks for the promotion popup.
// Played offline, the home is the offline factory's sample: its fight
// plank shows the player's rank and the rank's picture.
TEST_F(HomeTest, TheOfflineSampleShowsTheRankOnTheFightPlank) {
    // The bundle root is shared by the whole process, so it points at the source tree just long
    // enough to read the sample and is then put back for the tests that follow.
    const std::string bundle = Paths::bundle();
    Paths::setBundleRoot((xrtest::sourceTree() / "bundle").string());
    const Value sample = make<TestDataFactory>()->getDictionaryForString("XRHomeLayer");
    Paths::setBundleRoot(bundle);
    auto home = open(sample);
    ASSERT_TRUE(home);
    EXPECT_EQ(at(home, "fight|info_txt"), "Rank 4-Sergeant");
    EXPECT_TRUE(pictures->asked("battle_rank_2/rank_4.png"));
    // This name would come from a reply without a rank, where nothing stands between the
    // underscore and the ending.
    EXPECT_FALSE(pictures->asked("battle_rank_2/rank_.png"));
}

TEST_F(HomeTest, TheSampleHomeShowsTheCornerPromotionInItsBottomRow) {
    // This home does not come through open(), so the delegate's calls are cleared here by hand.
    delegate->calls.clear();
    auto home = showSample<XRHomeLayer>();
    ASSERT_TRUE(home);
    auto row = home->bottomPromoHolder();
    // Of the two promotion rows only the bottom one may show, as the sample places its banner
    // there.
    ASSERT_TRUE(row && row->isVisible());
    EXPECT_FALSE(home->topPromoHolder()->isVisible());
    auto banner = std::dynamic_pointer_cast<XRLowerRightPromoBanner>(row->getChildByNameSequence("display|promo_0"));
    ASSERT_TRUE(banner);
    EXPECT_EQ(text(banner->getChildByNameSequence("status_txt_wrapper|txt")), "Live Now");
    // The hours run on past a day: 25 hours read "25:00:00" and are not turned into one day and an
    // hour.
    EXPECT_EQ(text(banner->getChildByNameSequence("time_txt_wrapper|txt")), "25:00:00");
    // Only the dash between the two dates is looked for, not the dates themselves.
    EXPECT_NE(text(banner->getChildByNameSequence("date_txt_wrapper|txt")).find(" - "), std::string::npos);
    EXPECT_TRUE(banner->getChildByName("indicator")->isVisible());
    EXPECT_TRUE(pictures->asked("placeholder/disc_blue.png"));
    // The row adds its height to the planks'.
    const auto heights = delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:");
    ASSERT_FALSE(heights.empty());
    // 553 is the content height of a home without the vault plank or a promotion row, so anything
    // above it shows that the row was counted. The last call is taken, as the height may be set
    // more than once.
    EXPECT_GT(heights.back().args[0].doubleValue(), 553);

    ASSERT_EQ(home->promoTimers().size(), 1u);
    seconds(2);
    // About 24:59:58 is left after two seconds. Leaving out the last digit accepts anything from
    // 24:59:50 to 24:59:59, so a frame more or less does not matter.
    EXPECT_EQ(text(banner->getChildByNameSequence("time_txt_wrapper|txt")).substr(0, 7), "24:59:5");

    delegate->calls.clear();
    click(banner);
    EXPECT_EQ(delegate->sceneRequests(), std::vector<std::string>{"XRPromoPopup"});
    const auto asked = delegate->callsNamed("baseLayer:getSceneInformation:withParams:");
    ASSERT_EQ(asked.size(), 1u);
    // The popup is told which promotion was tapped, with the id as a string, and that the tap came
    // from the home screen.
    EXPECT_EQ(asked[0].args[1]["promo_id"], Value("3"));
    EXPECT_EQ(asked[0].args[1]["source"], Value("home"));
}
