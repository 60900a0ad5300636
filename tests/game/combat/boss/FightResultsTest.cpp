// The first-person fight's results: own attacks against refreshes, the
// collect and challenge-start paths, hits and shakes, the challenge and
// stagger bars, the low-health warning and the waiting reward popup.

#include <gtest/gtest.h>

#include <cmath>

#include "framework/ui/screens/KTUserFlow.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/combat/boss/XRBossClipSupport.h"
#include "game/combat/boss/XRBossResults.h"
#include "tests/game/combat/boss/BossFixture.h"

using namespace bosstest;

namespace {

// Follows attack replies, refreshes and notices from the moment they arrive to the clips, bars and
// popups they change. The fixture delivers a reply, frames or seconds moves time on, and the tests
// read the clips, the delegate's calls or the next request. Challenge and charge data both draw on
// the stagger container, one from the target's own data and one from a set-up or a reply's
// challenge state. The user flow and the gore setting outlive a screen, so they are put back
// around each test.
struct FightResultsTest : BossTest {
    void SetUp() override {
        BossTest::SetUp();
        // The user flow is shared by the whole process; focus definitions left by an earlier test
        // would look like a guided flow under way and keep a challenge from setting its own.
        KTUserFlow::userFlow()->reset();
    }
    void TearDown() override {
        // The hit mark test turns gore on, and left on it would change the marks that later tests
        // see.
        KTSettingsFlags::setShowGoreOn(false);
        KTUserFlow::userFlow()->reset();
        BossTest::TearDown();
    }
    static std::shared_ptr<KTMovieClip> results(const std::shared_ptr<XRBossFPSFightLayer>& s) {
        return bossclips::clipOf(s->mV()->getChildByName("results_holder"));
    }
    // A child by name, looked for without counting as a missing one.
    static std::shared_ptr<KTMovieClip> childNamed(const std::shared_ptr<KTMovieClip>& parent, const std::string& name) {
        // A null parent gives null, so attackResult can pass on the results holder without
        // checking it.
        if (parent)
            for (const auto& child : parent->children())
                if (auto clip = bossclips::clipOf(child); clip && clip->instanceName() == name) return clip;
        return nullptr;
    }
    // Several tests expect no popup here, so the lookup goes through childNamed; a plain lookup
    // would put the absent name on the list of misses.
    static std::shared_ptr<KTMovieClip> attackResult(const std::shared_ptr<XRBossFPSFightLayer>& s) {
        return childNamed(results(s), "attack_result");
    }
    // Looks through the calls recorded since the last clear, so a caller has to clear them before
    // the step it wants to judge.
    bool playedStaminaLoss() const {
        for (const auto& call : delegate->callsNamed("baseLayer:setStaminaTab:"))
            if (call.args[0]["play"] == Value("stamina_loss")) return true;
        return false;
    }
    // Paths are relative to the stagger container, where the challenge bar, the charge bar and the
    // countdown live.
    static std::shared_ptr<KTMovieClip> stagger(const std::shared_ptr<XRBossFPSFightLayer>& s, const std::string& path) {
        return at(s->container(), "stagger_container|" + path);
    }
    // The fight's own tier again, with the selected target's challenge data.
    static Value withChallenge(const Value& screenMinion, Value cdata, Fields fields = {}) {
        // The key finds the target among the three minions and the slot keeps it in its place; the
        // others take their slot from the key, 11 to 0, 12 to 1 and 13 to 2.
        const int64_t key = screenMinion["minion_key"].longValue();
        const int64_t slot = screenMinion["minion_num"].longValue();
        std::vector<Value> minions;
        for (int64_t k : {11, 12, 13})
            minions.push_back(k == key ? minion(k, slot, {{"cdata", cdata}}) : minion(k, k - 11));
        Value d = fight(fields);
        // Set last, so this tier wins over any tier_data given in fields.
        d.setObjectForKey(Value("tier_data"), Value::dictionary({{"1", tier(minions)}}));
        return d;
    }
    // The n-th pair of draws of a seed, each in [0, 1).
    static std::pair<double, double> drawPair(uint64_t seed, int n) {
        // Replays the screen's draws from a second source with the same seed. The pairs match only
        // while nothing else draws between seeding and the call under test.
        KTRandom::ScopedSource source(KTRandom::seededSource(seed));
        double a = 0, b = 0;
        // Runs n + 1 times and keeps the last pair, so n = 1 returns the third and fourth draws.
        for (int i = 0; i <= n; ++i) {
            // The divisor is one more than the largest draw, so even 0x7fffffff stays below 1.
            a = KTRandom::randomIntegerWithMinimumMaximum(0, 0x7fffffff) / 2147483648.0;
            b = KTRandom::randomIntegerWithMinimumMaximum(0, 0x7fffffff) / 2147483648.0;
        }
        return {a, b};
    }
};

TEST_F(FightResultsTest, OwnAttacksPlayHitStaminaAndResultWhileRefreshesOnlyUpdate) {
    seedRandom(5);
    auto screen = showFight();
    ASSERT_TRUE(screen);
    // Replies must name the target they hit, so the key is taken from the screen and not assumed.
    const Value key = screen->selectedMinion()["minion_key"];
    struct Case {
        const char* result;
        const char* linkage;
    };
    // An empty result stands for an attack with no challenge outcome; the other two pick the popup
    // for a challenge won or lost.
    for (const Case& c : {Case{"", "popups_boss_2/popup_hit_critical"}, Case{"success", "popups_boss_2/popup_challenge_complete"},
                          Case{"failure", "popups_boss_2/popup_challenge_fail"}}) {
        // Cleared for each case, so the stamina call found below belongs to this attack and not to
        // the one before.
        delegate->calls.clear();
        Value reply = fight({{"minion_key", key}, {"hit_number", 3}, {"damage_dealt", "120"}});
        if (*c.result) reply.setObjectForKey(Value("challenge"), Value::dictionary({{"result", c.result}}));
        // The wrapper attack_boss_result marks the reply as the player's own attack; the refresh
        // further down carries similar fields without it and must stay quiet.
        replyResults("boss_fight_attack", Value::dictionary({{"attack_boss_result", reply}}));
        frames(2);
        auto tabs = delegate->callsNamed("baseLayer:setStaminaTab:");
        ASSERT_FALSE(tabs.empty()) << c.linkage;
        EXPECT_EQ(tabs.back().args[0]["play"], Value("stamina_loss"));
        auto popup = attackResult(screen);
        ASSERT_TRUE(popup) << c.linkage;
        EXPECT_EQ(popup->linkageName(), c.linkage);
        EXPECT_EQ(textAt(popup, "total_wrapper|txt"), "120");
        EXPECT_TRUE(screen->showingPopup());
        // A second is enough for the popup to play out and remove itself, which also leaves the
        // holder empty for the next case.
        seconds(1.0);
        EXPECT_FALSE(attackResult(screen)) << "the result stays past its last frame";
    }
    // A refresh of the fight: no hit, no stamina, no popup; the lists still follow.
    delegate->calls.clear();
    auto target = screen->selectedMinionClip();
    // Hit number 4 is new here, so a mark named hit_4 could only come from this refresh.
    refresh(
            fight({{"minion_key", key}, {"hit_number", 4}, {"attacker_list", Value::array({Value::dictionary({{"leader_rank", 1}})})}}));
    frames(2);
    EXPECT_FALSE(playedStaminaLoss());
    EXPECT_FALSE(attackResult(screen));
    EXPECT_FALSE(childNamed(target, "hit_4"));
    EXPECT_TRUE(at(screen->container(), "menu_logs|holder|leader_0"));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(FightResultsTest, AHitMarkLandsInsideTheTargetOnceAndGoes) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    auto target = screen->selectedMinionClip();
    ASSERT_TRUE(target);
    // The hit number becomes part of the mark's name, hit_7, and that name is what makes a
    // repeated hit replace its mark.
    const Value d = Value::dictionary({{"minion_key", screen->selectedMinion()["minion_key"]}, {"hit_number", 7}});
    // Seeded right before the two hits, so their positions use the first two pairs of draws.
    seedRandom(42);
    screen->playHitAnimWithParams(Value(), d);
    screen->playHitAnimWithParams(Value(), d);
    int hits = 0;
    // Counts the children one by one, since a lookup by name would return a single clip even if
    // two were there.
    for (const auto& child : target->children())
        if (auto clip = bossclips::clipOf(child); clip && clip->instanceName() == "hit_7") ++hits;
    EXPECT_EQ(hits, 1);
    auto hit = bossclips::clipOf(target->getChildByName("hit_7"));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->linkageName(), "popups_boss_2/popup_hit_clean");
    auto contents = target->getChildByName("holderContents");
    const CGBBox box = kt::getBounds(contents.get());
    ASSERT_TRUE(box.valid());
    const float w = box.max.x - box.min.x, h = box.max.y - box.min.y;
    // The second pair of draws: the second hit replaced the first.
    const auto [q1, q2] = drawPair(42, 1);
    // The first draw places the mark between 0.4 and 0.8 of the scaled width. For a target 100
    // wide at scale 1, a draw of 0.5 gives 100 / 2.5 * 1.5 = 60.
    EXPECT_NEAR(hit->position().x, w * contents->scaleX() / 2.5 * (1 + q1), 1e-3);
    // The second draw moves it by up to 0.4 of the scaled height, towards negative y: 100 high and
    // a draw of 0.5 give -20.
    EXPECT_NEAR(hit->position().y, -(h * contents->scaleY() / 2.5) * q2, 1e-3);
    const float width = bossclips::boundsWidth(hit.get());
    // A mark 50 wide at x = 60 would end at 110 in a target 100 wide, so its scale may be at most
    // 0.8.
    EXPECT_LE(hit->position().x + width * hit->scaleX(), w + 1e-3) << "the mark is scaled back inside the target";
    seconds(0.5);
    EXPECT_FALSE(childNamed(target, "hit_7"));

    // Gore changes the artwork of the mark; the same hit number and data are used again, so the
    // setting is what differs.
    KTSettingsFlags::setShowGoreOn(true);
    screen->playHitAnimWithParams(Value(), d);
    ASSERT_TRUE(bossclips::clipOf(target->getChildByName("hit_7")));
    EXPECT_EQ(bossclips::clipOf(target->getChildByName("hit_7"))->linkageName(), "popups_boss_2/popup_hit_1");
}

TEST_F(FightResultsTest, TheShakeSwingsWiderFirstAndEndsAtHome) {
    auto node = std::make_shared<sg::Node>();
    node->setPosition({10, 4});
    auto shake = bossclips::shakeAction({10, 4}, 6);
    shake->startWithTarget(node.get());
    shake->step(0);
    std::vector<float> lefts;
    // Strength 6 means six swings of two steps each, out to the left and across.
    for (int step = 0; step < 12; ++step) {
        shake->step(bossclips::kShakeStepSeconds);
        // After an even step the node stands at the left end of a swing, so its distance from home
        // at x = 10 is positive.
        if (step % 2 == 0) lefts.push_back(10 - node->position().x);
        EXPECT_FLOAT_EQ(node->position().y, 4);
    }
    ASSERT_EQ(lefts.size(), 6u);
    // Each swing is 1.5 times the number of swings still to go: 6 * 1.5 = 9, then 5 * 1.5 = 7.5,
    // down to 1.5.
    const float amplitudes[] = {9, 7.5, 6, 4.5, 3, 1.5};
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(lefts[i], amplitudes[i], 1e-3) << i;
    // The thirteenth step leads home. The extra millisecond covers rounding in the sum of the step
    // times, which could leave the action just short of done.
    shake->step(bossclips::kShakeStepSeconds + 0.001f);
    EXPECT_TRUE(shake->isDone());
    EXPECT_FLOAT_EQ(node->position().x, 10);

    auto none = bossclips::shakeAction({3, 3}, 0);
    // With no swings the one step home is left, which keeps the length at twice the strength plus
    // one steps.
    EXPECT_NEAR(none->duration(), bossclips::kShakeStepSeconds, 1e-6) << "strength 0 only returns home";
}

TEST_F(FightResultsTest, ACriticalHitShakesTheWholeFightBackToItsFirstHome) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    auto root = screen->mV();
    // Read before the first hit, while the fight is still at rest.
    const sg::Point home = root->position();
    const Value d = Value::dictionary({{"critical", 1}, {"minion_key", screen->selectedMinion()["minion_key"]}});
    screen->animateBossHitWithParams(Value(), d);
    frames(5);
    // The second hit tests something only if the fight is away from home when it lands.
    EXPECT_NE(root->position().x, home.x);
    screen->animateBossHitWithParams(Value(), d);  // mid-shake: the first home holds
    seconds(1.0);
    // Had the second hit taken the shifted position as its home, the fight would come to rest off
    // its place.
    EXPECT_FLOAT_EQ(root->position().x, home.x);
    // The home is stored by name as an x, y pair at the first hit, and later shakes return to it.
    EXPECT_EQ(screen->bossReturnPositions()["boss_fight_interface"],
              Value::array({Value(home.x), Value(home.y)}));
}

TEST_F(FightResultsTest, CollectingStopsTheFightAndBuildsTheCollectPanel) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    // The fight turns collectable while it is on screen, so the panel has to be replaced by an
    // update and not chosen at the start.
    refresh(fight({{"can_collect", 1}, {"state", "collect"}}));
    ASSERT_TRUE(lastPanel());
    EXPECT_EQ(lastPanel()->linkageName(), "subnav_collect");
    // The tier's animation stops, yet the target stays chosen.
    EXPECT_FALSE(screen->tierClip()->playing());
    EXPECT_FALSE(screen->selectedMinion().isNil());
}

TEST_F(FightResultsTest, AChallengeStartGreysThePanelUntilTheTransitionEnds) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    // Gives the screen a previous attack to lose; without one, the check for none after the
    // refresh would pass for the wrong reason.
    handOver("bossFightAttackData", Value::dictionary({{"params", Value::dictionary({{"attack_id", "jab"}})}, {"cost", 5}}));
    ASSERT_FALSE(screen->previousAttack().isNil());
    auto before = lastPanel();
    ASSERT_TRUE(before);
    refresh(fight({{"challenge", Value::dictionary({{"result", "start"}})}}));
    EXPECT_TRUE(screen->previousAttack().isNil());
    auto brawler = bossclips::clipOf(before->getChildByName("brawler_btn"));
    ASSERT_TRUE(brawler);
    // The old panel stays in place but grey while the transition plays, so there is a panel on
    // screen the whole time.
    EXPECT_TRUE(brawler->grayscale());
    EXPECT_EQ(lastPanel(), before);
    auto transition = at(screen->container(), "transition_holder");
    EXPECT_EQ(transition->currentFrameLabel(), "transition");
    // Lets the transition run to its last frame, where the new panel is built.
    seconds(1.0);
    ASSERT_TRUE(lastPanel());
    EXPECT_NE(lastPanel(), before) << "the panel comes at the last frame";
}

TEST_F(FightResultsTest, TheChallengeBarFollowsTheTargetsChallenge) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    // The expected frames fit 100 times the fraction plus one, held between 2 and 100: 0.5 gives
    // 51, 0 would give 1 and shows 2, 1 would give 101 and shows 100.
    struct Case {
        double damage;
        int frame;
    };
    // Fractions outside 0..1 and non-numbers are clamped before they become frames.
    for (const Case& c : {Case{0.5, 51}, Case{0, 2}, Case{1, 100}, Case{1.7, 100}, Case{-0.3, 2}, Case{NAN, 2}}) {
        // The stamina share of 0.01 lies below the floor on purpose, for the check of the green
        // bar further down.
        const Value cdata = Value::dictionary({{"inprogress", 1}, {"type", 2}, {"damage_bar", c.damage}, {"stamina_bar", 0.01},
                                               {"stamina_text", "5 STAMINA"}, {"isInDanger", 1}});
        // The target is read from the screen on each round, so the challenge data lands on
        // whichever minion is chosen.
        refresh(withChallenge(screen->selectedMinion(), cdata));
        EXPECT_EQ(stagger(screen, "progress_bar_masked_bg|stagger_bar_back_mask")->currentFrame(), c.frame) << c.damage;
    }
    EXPECT_TRUE(screen->challengeActive());
    EXPECT_TRUE(at(screen->container(), "stagger_container")->isVisible());
    // The challenge bar has the container without the critical chance shown.
    EXPECT_FALSE(stagger(screen, "crit_chance")->isVisible());
    EXPECT_EQ(textAt(screen->container(), "stagger_container|txt"), "CHALLENGE!");
    EXPECT_EQ(textAt(screen->container(), "stagger_container|txt_stamina"), "5 STAMINA");
    EXPECT_EQ(stagger(screen, "progress_bar_masked_bg")->currentFrameLabel(), "loop");
    // The stamina bar never shows less than its floor.
    seconds(1.0);
    auto sub = stagger(screen, "sub_progress_bar");
    auto green = sub->getChildByName("bar_green");
    // The green bar slides left by the part that is missing. At the floor of 0.025 a bar 200 wide
    // stands at -195; the raw share of 0.01 would put it at -198.
    EXPECT_NEAR(green->position().x, -(1 - 0.025f) * bossclips::boundsWidth(green.get()), 0.05);

    auto& flow = KTUserFlow::userFlow();
    // Six refreshes with an active challenge leave one definition, so the focus is not stacked up.
    ASSERT_EQ(flow->mFocusDefinitions().size(), 1u);
    const Value focus = flow->mFocusDefinitions()[0];
    EXPECT_EQ(focus["selector"], Value("brawlerClick:withParams:"));
    EXPECT_EQ(focus["instance"], Value("brawler_btn"));
    EXPECT_EQ(focus["params"], Value::dictionary({{"hideVertical", 1}, {"adjustPointY", 1.0}, {"adjustWidth", -34.0}, {"adjustHeight", -4.0}}));

    // A fight whose target has no challenge data ends the challenge and hides the container.
    refresh(fight());
    EXPECT_FALSE(screen->challengeActive());
    EXPECT_FALSE(at(screen->container(), "stagger_container")->isVisible());
    EXPECT_TRUE(flow->mRemoveDefinitionsOnNonFocusTap());

    // A guided flow under way is left alone.
    flow->applyFlow(Value::dictionary({{"focusDefinitions", Value::array({Value::dictionary({{"instance", "attack_btn"}})})}}));
    // A new challenge would normally put the focus on brawler_btn; the definition for attack_btn
    // has to survive it.
    refresh(
            withChallenge(screen->selectedMinion(), Value::dictionary({{"inprogress", 1}, {"type", 3}, {"damage_bar", 0.2}})));
    ASSERT_EQ(flow->mFocusDefinitions().size(), 1u);
    EXPECT_EQ(flow->mFocusDefinitions()[0]["instance"], Value("attack_btn"));
}

TEST_F(FightResultsTest, TheChargeBarDecaysEachTickAndItsCountdownRefreshesTheFight) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    // The numbers are picked for easy fractions: 1 of 10 on the bar and 2 of 4 seconds on the
    // countdown.
    const Value setup = Value::dictionary({{"challenge_active", 1}, {"charge_bar_max", 10}, {"charge_bar_progress", 1.0},
                                           {"charge_bar_decay_rate", 60}, {"charge_bar_max_time", 4}, {"charge_bar_max_time_left", 2},
                                           {"charge_bar_text", "CHARGE"}, {"challenge_name", "BRUTE"}, {"player_crit", 0}});
    screen->setupChargeBarWithParams(setup);
    EXPECT_TRUE(at(screen->container(), "stagger_container")->isVisible());
    EXPECT_EQ(textAt(screen->container(), "stagger_container|txt"), "CHARGE");
    // A tenth of the maximum lands on frame 11, by the same rule as the challenge bar.
    EXPECT_EQ(stagger(screen, "progress_bar_masked_bg|stagger_bar_back_mask")->currentFrame(), 11);
    EXPECT_NEAR(screen->getStaggerTimerProgress(), 0.5, 1e-6);
    // Ticks are called by hand, so the decay can be checked step by step without time passing.
    screen->tickChargeBar();
    EXPECT_DOUBLE_EQ(screen->chargeBarProgress(), 1.0 - 0.33);
    // Six ticks of 0.33 would take off 1.98, more than the 1.0 there was, so the value has to stop
    // at exactly zero.
    for (int i = 0; i < 5; ++i) screen->tickChargeBar();
    EXPECT_EQ(screen->chargeBarProgress(), 0.0) << "never below empty";

    // The countdown's end asks for the fight again.
    dataFactory->asked.clear();
    // Longer than the 2 seconds left, so the countdown ends, lets go of its timer and hides its
    // clip.
    seconds(3.0);
    EXPECT_FALSE(screen->staggerTimer());
    EXPECT_FALSE(stagger(screen, "stagger_timer")->isVisible());
    ASSERT_FALSE(dataFactory->asked.empty());
    EXPECT_EQ(dataFactory->asked.back().first, "get_fps_boss_basic_data");
    EXPECT_EQ(dataFactory->asked.back().second, Value::dictionary({{"boss_id", "b1"}}));

    // A maxed bar empties at the next tick without being drawn again.
    Value maxed = setup.copy();
    // The flag, and not only a progress equal to the maximum, marks the bar as maxed.
    maxed.setObjectForKey(Value("charge_bar_maxed"), Value(1));
    maxed.setObjectForKey(Value("charge_bar_progress"), Value(10));
    maxed.setObjectForKey(Value("charge_bar_max_time_left"), Value(0));
    screen->setupChargeBarWithParams(maxed);
    auto mask = stagger(screen, "progress_bar_masked_bg|stagger_bar_back_mask");
    EXPECT_EQ(mask->currentFrame(), 100);
    screen->tickChargeBar();
    // The value is already empty while the mask still shows frame 100; the drawn bar and the
    // stored progress may differ until the next set-up.
    EXPECT_EQ(screen->chargeBarProgress(), 0.0);
    EXPECT_EQ(mask->currentFrame(), 100);

    // No maximum: an empty bar and circle, not a division by zero.
    Value broken = setup.copy();
    broken.setObjectForKey(Value("charge_bar_max"), Value(0));
    broken.setObjectForKey(Value("charge_bar_max_time"), Value(0));
    screen->setupChargeBarWithParams(broken);
    // Frame 2 is the empty bar, the same as for a fraction of 0.
    EXPECT_EQ(mask->currentFrame(), 2);
    EXPECT_EQ(screen->getStaggerTimerProgress(), 0.f);
    auto bar = stagger(screen, "progress_bar");
    // With no fraction to place it by, the marker rests at the bar's own x.
    EXPECT_FLOAT_EQ(stagger(screen, "stagger_marker")->position().x, bar->position().x);
}

TEST_F(FightResultsTest, TheChallengeStateOfAReplySetsUpTheChargeBar) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    auto container = at(screen->container(), "stagger_container");
    ASSERT_TRUE(container);
    // Hidden before the reply, so the container's appearance below is the reply's doing.
    EXPECT_FALSE(container->isVisible());

    // The sample script's attack reply: its challenge state carries the bar's
    // set-up, 40 of 100 with 5 of 30 seconds left on the countdown.
    ASSERT_TRUE(replyFromSample("boss_fight_attack.json"));
    EXPECT_TRUE(container->isVisible());
    EXPECT_EQ(textAt(screen->container(), "stagger_container|txt"), "STAGGER");
    EXPECT_EQ(textAt(screen->container(), "stagger_container|txt_stamina"), "Brute Force");
    // 40 of 100 gives frame 41.
    EXPECT_EQ(stagger(screen, "progress_bar_masked_bg|stagger_bar_back_mask")->currentFrame(), 41);
    EXPECT_TRUE(stagger(screen, "stagger_timer")->isVisible());
    // The progress is the share of time left, 5 of 30 seconds; the share gone by would be 5/6.
    EXPECT_NEAR(screen->getStaggerTimerProgress(), 1.0 / 6, 1e-6);
    // Its countdown runs out and asks for the fight again (each redraw of the
    // decaying bar restarts it from the time last shown, so it runs a little long).
    dataFactory->asked.clear();
    seconds(12.0);
    ASSERT_FALSE(dataFactory->asked.empty());
    EXPECT_EQ(dataFactory->asked.back().first, "get_fps_boss_basic_data");

    // A set-up whose numbers are no amounts counts nothing down and asks for nothing.
    dataFactory->asked.clear();
    // Covers not-a-number and negative amounts together, since neither is caught by a plain test
    // for zero.
    refresh(fight({{"challenge", Value::dictionary({{"challenge_active", 1},
                                                   {"charge_bar_max", std::nan("")},
                                                   {"charge_bar_progress", -3},
                                                   {"charge_bar_max_time", -30},
                                                   {"charge_bar_max_time_left", std::nan("")}})}}));
    // Gives a countdown wrongly started from these numbers time to end and ask for the fight,
    // which the empty list of requests below rules out.
    seconds(1.0);
    EXPECT_FALSE(stagger(screen, "stagger_timer")->isVisible());
    // Bad amounts draw the same as an empty bar.
    EXPECT_EQ(stagger(screen, "progress_bar_masked_bg|stagger_bar_back_mask")->currentFrame(), 2);
    EXPECT_EQ(screen->getStaggerTimerProgress(), 0.f);
    EXPECT_TRUE(dataFactory->asked.empty());
}

TEST_F(FightResultsTest, TheLowHealthWarningIsMadeOnceAndAsksForHealing) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    screen->showLowHealth();
    auto holder = bossclips::clipOf(screen->mV()->getChildByName("low_health_holder"));
    auto popup = bossclips::clipOf(holder->getChildByName("low_health_popup"));
    ASSERT_TRUE(popup);
    // Long enough to pass the popup's delay; until then it waits on its "hide" frames.
    seconds(0.4);
    EXPECT_GE(popup->currentFrame(), popup->getFrameIndexFromLabel("play_in")) << "past its delay it plays in";
    // A second warning reuses the popup and sends it back to "hide", so its delay starts over
    // instead of a second popup being stacked on the first.
    screen->showLowHealth();
    EXPECT_EQ(holder->children().size(), 1u);
    EXPECT_EQ(bossclips::clipOf(holder->getChildByName("low_health_popup")), popup);
    EXPECT_EQ(popup->currentFrameLabel(), "hide");
    // The heal button answers even while the popup is back at its hidden start.
    click(popup->getChildByName("heal_btn"));
    EXPECT_EQ(dataFactory->askedIds().back(), "XRHealPopup");
    screen->clearLowHealth();
    // Clearing removes the popup itself and does not merely hide it.
    EXPECT_TRUE(holder->children().empty());
}

TEST_F(FightResultsTest, ADelayedRewardPopupWaitsForTheNextPopupChange) {
    auto screen = showFight();
    ASSERT_TRUE(screen);
    const Value reward = Value::dictionary({{"title", "REWARD"}});
    replyResults("boss_fps_delayed_reward_popup", Value::dictionary({{"popup", reward}}));
    // The reward is only stored on arrival.
    EXPECT_FALSE(delegate->called("baseLayer:showGenericPopup:"));
    // An ordinary message is the popup change that lets the reward out; the message is shown as
    // well and does not take the reward's place.
    replyResults("boss_popup_message", Value::dictionary({{"msg", "Too late"}}));
    auto shown = delegate->callsNamed("baseLayer:showGenericPopup:");
    ASSERT_EQ(shown.size(), 1u);
    // The delegate gets the inner popup data, without the wrapper it arrived in.
    EXPECT_EQ(shown[0].args[0], reward);
    EXPECT_EQ(textAt(attackResult(screen), "total_wrapper|txt"), "Too late");
    // The message's own end is a further popup change. The count stays at one, so the reward is
    // dropped once it has been handed over.
    seconds(1.0);
    EXPECT_EQ(delegate->callsNamed("baseLayer:showGenericPopup:").size(), 1u);
}

// A notice may come as a request's own reply, its keys under its identifier,
// or among another reply's common results, its keys beside "action".
TEST_F(FightResultsTest, ANoticeShowsItsMessageAsItsOwnReplyAndAsACommonResult) {
    for (const char* identifier : {"boss_popup_message", "out_of_ammo", "boss_event_collect_popup"}) {
        SCOPED_TRACE(identifier);
        auto screen = showFight();
        ASSERT_TRUE(screen);
        reply(identifier, Value::dictionary({{"msg", "Own reply"}}));
        EXPECT_EQ(textAt(attackResult(screen), "total_wrapper|txt"), "Own reply");
        // A healing reply serves as the carrier: its common results are replaced by the one
        // notice, so the message can only come from there.
        Value heal = sample("heal_player.json");
        heal.setObjectForKey(Value("results_common"),
                             Value::array({Value::dictionary({{"action", identifier}, {"msg", "Common"}})}));
        replyEnvelope(heal);
        // The text differs from the first one, so a popup left over from the own reply could not
        // pass this check.
        EXPECT_EQ(textAt(attackResult(screen), "total_wrapper|txt"), "Common");
    }
}

}  // namespace
