// The older fight's results and lists: the result popup's slots and texts,
// merging own hits, hit positions, ally banners, the result queue in place
// and sliding, the health and sub-boss bars, the leaderboard table and the
// log, and the battlefield clip.

#include <gtest/gtest.h>

#include "framework/ui/widgets/KTTableView.h"
#include "game/combat/boss/XRBossClipSupport.h"
#include "game/combat/boss/XRBossFightLayer.h"
#include "tests/game/combat/boss/BossFixture.h"

namespace OlderFightTest {

using namespace bosstest;

namespace {

// The ogre at tier 1 with its bosses at x 100 and 400, and at tier 3 with
// the one at 160 added.
Value ogreTier(std::initializer_list<const char*> ids, double health = 50) {
    // Each boss is stored under its own id and repeats that id as bossId inside its entry, the
    // field the recording delegate below reads. Health defaults to 50 of 100, so the bosses are
    // alive unless a test passes 0.
    Value entries = Value::dictionary();
    for (const char* id : ids)
        entries.setObjectForKey(Value(id), Value::dictionary({{"bossId", id}, {"health", health}, {"max_health", 100}}));
    return entries;
}

// The given fields replace the defaults of the same name, so a test names just what it changes:
// ogreFight({{"current_tier", 3}}) is the same fight moved to tier 3. The default time of 3725
// seconds reads as 1:02:05 on the health bar.
Value ogreFight(Fields fields = {}) {
    return dictionaryOf(fields, Value::dictionary({
                                    {"img", "ogre"},
                                    {"boss_key", "o1"},
                                    {"creator_id", "9"},
                                    {"creator_name", "Hunter"},
                                    {"boss_name", "Ogre"},
                                    {"current_tier", 1},
                                    {"state", "active"},
                                    {"time", 3725},
                                    {"tier_data", Value::dictionary({{"1", ogreTier({"ogre_a", "ogre_b"})},
                                                                     {"3", ogreTier({"ogre_a", "ogre_b", "ogre_c"})}})},
                                }));
}

// One entry of a popups list: a dictionary with a single key, the result type, holding that
// result's fields. The type picks the popup, and ally_hit among the fields sends the entry to the
// banner instead.
Value hit(const char* type, Fields fields) { return Value::dictionary({{type, dictionaryOf(fields)}}); }

// Notes the battle's calls in one list, so tests can check their order as well as their presence.
// The battle is given this object's plain address, so the object must live as long as the battle
// may still call it.
struct RecordingBattleDelegate : XRBossBattleDelegate {
    std::vector<std::string> calls;
    Value lastParams;
    void startBattleWithParams(XRBossBattle*, const Value& params) override {
        calls.push_back("startBattle");
        lastParams = params;
    }
    void centerUIWithParams(XRBossBattle*, const Value&) override { calls.push_back("centerUI"); }
    // Answers true, and the tests then expect a centring call for the same boss right after this
    // one.
    bool selectBossWithParams(const std::shared_ptr<KTMovieClip>&, const Value& entry) override {
        calls.push_back("selectBoss " + entry["bossId"].stringValue());
        return true;
    }
    void centerOnBossInBattleDoAttackOnlyIfAtBossForceChangeWithParams(const std::shared_ptr<KTMovieClip>&, XRBossBattle*,
                                                                     bool doAttack, bool, bool, const Value& entry) override {
        // Just the attack flag shows in the text, as a trailing " attack"; the other two flags are
        // dropped, so an expectation on this string says nothing about them.
        calls.push_back(std::string("centerOnBoss ") + entry["bossId"].stringValue() + (doAttack ? " attack" : ""));
    }
};

struct OlderFightTest : BossTest {
    // Opens the fight as a got_monster result and comes back once its clips are ready. The popups
    // list is empty by default, so the result queue starts with nothing to play.
    std::shared_ptr<XRBossFightLayer> showOlder(const Value& boss = ogreFight(), const Value& popups = Value::array()) {
        return settled(showResults<XRBossFightLayer>(
            Value::dictionary({{"got_monster", Value::dictionary({{"boss_data", boss}, {"popups", popups}})}})));
    }
    // The reply to an attack as the server sends it, the fight as it stands after.
    void attacked(const Value& boss) {
        replyResults("boss_fight_attack", Value::dictionary({{"attack_boss_result", Value::dictionary({{"boss_data", boss}})}}));
    }
    // Runs the loop until the result queue and then the battlefield are configured, since their
    // children cannot be relied on earlier. Each wait gives up after 5 seconds without failing the
    // test. A null screen passes through, so the caller's own ASSERT_TRUE reports it.
    std::shared_ptr<XRBossFightLayer> settled(std::shared_ptr<XRBossFightLayer> screen) {
        if (screen) loop->runUntil([&] { return screen->resultsPopup() && screen->resultsPopup()->configured(); }, 5.0);
        if (screen && screen->bossClip()) loop->runUntil([&] { return screen->bossClip()->configured(); }, 5.0);
        return screen;
    }
    // Makes a result popup from the fight's own library and fills it directly, past the queue, so
    // its texts can be read without any animation running. The result is null when the symbol is
    // missing or is of another class.
    std::shared_ptr<XRBossFightAttackResultPopup> resultPopup(const std::shared_ptr<XRBossFightLayer>& screen, const Value& r) {
        auto popup = std::dynamic_pointer_cast<XRBossFightAttackResultPopup>(screen->getAssetForLinkName("popups_boss_2/popup_attack"));
        if (popup) popup->populateWithDictionaryInSizeShowHitEffectAndLoader(r, {}, true, screen);
        return popup;
    }
    std::shared_ptr<XRBossBattle> mountBattle(const std::shared_ptr<XRBossFightLayer>& screen, RecordingBattleDelegate& recorder,
                                              const Value& state) {
        auto battle = std::dynamic_pointer_cast<XRBossBattle>(KTLayerBase::layerWithDictionary(XRBossBattle::staticClassInfo(), state));
        // The delegate is set before the battle joins the screen: the battle reports startBattle
        // while it configures, and a later delegate would miss that first call.
        battle->setBossBattleDelegate(&recorder);
        screen->mV()->addChildWithName(battle, "battle_on_test");
        loop->runUntil([&] { return battle->configured(); }, 5.0);
        return battle;
    }
};

TEST(BossResultSlots, DamageTextsFillSlotsByTheSideTheyHit) {
    using Slots = std::vector<int>;
    // A hit on the left (-1) takes slot 2 and then 1, one on the right (1) takes 4 and then 3, and
    // one in front (0) takes slot 0, the total's place. A full side spills over to the other: the
    // third -1 gets 4. With all four side slots used, the fifth hit gets -1, no slot.
    EXPECT_EQ(XRBossFightAttackResultPopup::damageSlots({-1, 1, 0}), (Slots{2, 4, 0}));
    EXPECT_EQ(XRBossFightAttackResultPopup::damageSlots({-1, -1, -1}), (Slots{2, 1, 4}));
    EXPECT_EQ(XRBossFightAttackResultPopup::damageSlots({1, 1, 1, 1, 1}), (Slots{4, 3, 2, 1, -1}));
}

// Both result sets, the newer popups and the older ones, are in the fight's
// library: a result whose symbol is missing would show nothing.
TEST_F(OlderFightTest, EveryResultTypeHasItsPopupInTheLibrary) {
    auto screen = showOlder();
    ASSERT_TRUE(screen);
    for (bool newer : {true, false}) {
        const Value linkages = XRBossFightLayer::popupLinkages(newer);
        // An empty table would let the loop below pass without checking a single symbol.
        ASSERT_GT(linkages.count(), 0u);
        for (const Value& type : linkages.asDictionary()->allKeys())
            EXPECT_TRUE(screen->getAssetForLinkName(linkages.objectForKey(type).stringValue()))
                << type.stringValue() << ": " << linkages.objectForKey(type).stringValue();
    }
}

TEST_F(OlderFightTest, TheResultPopupWritesItsWrappers) {
    auto screen = showOlder();
    ASSERT_TRUE(screen);
    // Each damage text is paired with the hit position at the same index: "10 DAMAGE" with -1 goes
    // to wrapper 2, "20 DAMAGE" with 1 to wrapper 4, and "30 DAMAGE" with 0 to the total.
    auto popup = resultPopup(screen, Value::dictionary({{"damages_done", Value::array({"10 DAMAGE", "20 DAMAGE", "30 DAMAGE"})},
                                                          {"hit_positions", Value::array({-1, 1, 0})},
                                                          {"bonus", "+5 BONUS PTS"},
                                                          {"stamina", "-5"},
                                                          {"title", "A CRITICAL HIT"}}));
    ASSERT_TRUE(popup);
    EXPECT_EQ(textAt(popup, "damage_wrapper_2|txt"), "10 DAMAGE");
    EXPECT_EQ(textAt(popup, "damage_wrapper_4|txt"), "20 DAMAGE");
    // Wrapper 1 would take a second hit on the left; with one such hit it must be blank, not keep
    // the text its art was drawn with.
    EXPECT_EQ(textAt(popup, "damage_wrapper_1|txt"), "");
    EXPECT_EQ(textAt(popup, "total_wrapper|txt"), "30 DAMAGE") << "without a dealt total the position-0 text stays";
    // The health text comes from damage_taken, which this result lacks, and not from the stamina
    // of "-5"; a missing value is written as "-0".
    EXPECT_EQ(textAt(popup, "health_wrapper|txt"), "-0");
    EXPECT_EQ(textAt(popup, "white_damage_wrapper|txt"), "+5 BONUS PTS");
    EXPECT_EQ(textAt(popup, "crit_wrapper_01|txt_critical"), "CRITICAL HIT! - CRITICAL HIT!");
    EXPECT_TRUE(popup->getChildByName("crit_wrapper_01")->isVisible());

    // With no bonus the white text falls back to the title. A dealt total goes into the total's
    // wrapper as it stands, and a title that tells of no critical hit leaves the crit wrapper
    // hidden.
    auto killed = resultPopup(screen, Value::dictionary({{"title", "You killed it"}, {"info", "OGRE DOWN"}, {"damage_taken", "-7"},
                                                          {"damage_dealt", "999"}}));
    EXPECT_EQ(textAt(killed, "white_damage_wrapper|txt"), "You killed it");
    EXPECT_EQ(textAt(killed, "total_wrapper|txt"), "999");
    EXPECT_EQ(textAt(killed, "health_wrapper|txt"), "-7");
    EXPECT_FALSE(killed->getChildByName("crit_wrapper_02")->isVisible());
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The banner shows ally and boss names outside ASCII in capitals letter by letter.
TEST_F(OlderFightTest, TheBannerShowsNamesOutsideAsciiInCapitals) {
    auto screen = showOlder();
    ASSERT_TRUE(screen);
    screen->appendNewPopupsShowAllyAttack(
        Value::array({hit("boss_fight_attack_execute_success", {{"ally_hit", 1}, {"ally_name", "Émile"}, {"boss_name", "Ёжик-hôpital"},
                                                                 {"raw_damage_string", "77"}})}),
        true);
    // Capitals made byte by byte for ASCII alone would leave the Cyrillic letters and the ô small.
    // The hyphen has no capital and stays as it is.
    EXPECT_EQ(textAt(at(at(screen->mV(), "assist_holder"), "execute"), "txt"), "ÉMILE EXECUTED ЁЖИК-HÔPITAL!");
}

TEST_F(OlderFightTest, OwnHitsMergeIntoOneResultAndAlliesShowOneBanner) {
    auto screen = showOlder();
    ASSERT_TRUE(screen);
    // Numbers are added up and texts are gathered in the order of the hits: the bonus is 1200 + 34
    // = 1234, written with its comma, and the stamina 0 + 5, written with a minus.
    const Value composite = screen->compositeResultsWithLTAndLTDamage(
        Value::array({hit("boss_fight_attack_regular_hit", {{"id", "ogre_a"}, {"raw_damage_string", "10"}, {"raw_bonus", 1200},
                                                             {"raw_stamina", 0}, {"cash", "$5"}}),
                      hit("boss_fight_attack_regular_hit", {{"id", "ogre_b"}, {"raw_damage_string", "20"}, {"raw_bonus", 34},
                                                             {"raw_stamina", 5}, {"cash", "$9"}})}),
        Value(), Value());
    // Two own hits take the multi-attack popup, whatever popup their shared type would have on its
    // own.
    EXPECT_EQ(composite["popup_key"], Value("popups_boss_2/popup_multi_attack"));
    EXPECT_EQ(composite["bonus"], Value("+1,234 BONUS PTS"));
    EXPECT_EQ(composite["stamina"], Value("-5"));
    // Cash is a ready-made text and cannot be added, so the first hit's "$5" stands and the
    // second's "$9" is left out.
    EXPECT_EQ(composite["cash"], Value("$5"));
    EXPECT_EQ(composite["damages_done"], Value::array({"10 DAMAGE", "20 DAMAGE"}));
    EXPECT_EQ(composite["boss_ids"], Value::array({"ogre_a", "ogre_b"}));
    // Neither hit carries damage taken, and the merged result leaves the key out rather than
    // storing a zero; the popup writes "-0" for a missing key.
    EXPECT_FALSE(composite.hasKey("damage_taken"));
    // A single hit goes through the same merge but keeps the popup of its own type. The second
    // argument comes back as bonus_lieutenant, and the missing stamina counts as 0.
    const Value single = screen->compositeResultsWithLTAndLTDamage(
        Value::array({hit("boss_fight_attack_execute_fail", {{"raw_damage_string", "1"}})}), Value("hero"), Value("12"));
    EXPECT_EQ(single["popup_key"], Value("popups_boss_2/popup_execute_failure"));
    EXPECT_EQ(single["stamina"], Value("-0"));
    EXPECT_EQ(single["bonus_lieutenant"], Value("hero"));

    // One own hit and two ally entries: one result, one banner pair.
    screen->appendNewPopupsShowAllyAttack(
        Value::array({hit("boss_fight_attack_execute_success", {{"ally_hit", 1}, {"ally_name", "Bob"}, {"boss_name", "Ogre"},
                                                                 {"raw_damage_string", "77"}}),
                      hit("boss_fight_attack_regular_hit", {{"ally_hit", 1}, {"ally_name", "Cy"}, {"boss_name", "Ogre"}}),
                      hit("boss_fight_attack_regular_hit", {{"id", "ogre_a"}, {"raw_damage_string", "10"}})}),
        true);
    auto results = screen->resultsPopup()->holder();
    // The ally entries come first in the list, yet they take no place in the result queue: they
    // are sorted out by their ally_hit field, not by where they stand.
    ASSERT_EQ(results->children().size(), 1u);
    EXPECT_EQ(bossclips::clipOf(results->children()[0])->linkageName(), "popups_boss_2/popup_attack");
    auto assist = at(screen->mV(), "assist_holder");
    ASSERT_EQ(assist->children().size(), 2u);
    auto execute = at(assist, "execute");
    // The banner pair tells of the first ally entry, Bob's execution. Cy's hit adds no clips of
    // its own, which is why the holder has two children and not more.
    EXPECT_EQ(textAt(execute, "txt"), "BOB EXECUTED OGRE!");
    EXPECT_EQ(execute->position(), (sg::Point{4, 20}));
    auto damage = at(assist, "damage");
    // The damage line adds its own words and full stop around the raw number, "77".
    EXPECT_EQ(textAt(damage, "txt"), "BOB HIT OGRE FOR 77 DAMAGE.");
    EXPECT_FLOAT_EQ(damage->position().y, 34);
    // The banners stay for about five seconds and then fade: after 5.2 seconds the fade has begun,
    // and half a second later both clips have been taken out of the holder, not just made
    // invisible.
    seconds(5.2);
    EXPECT_LT(damage->opacity(), 255);
    seconds(0.5);
    EXPECT_TRUE(assist->children().empty());
}

// An attack's reply whose own hits' bonus points add past the 64-bit range
// (1e300 reads as the largest): the merged result holds the sum at the end.
TEST_F(OlderFightTest, OwnHitsBonusPointsBeyondTheRangeAddUpHeldAtItsEnd) {
    auto screen = showOlder(ogreFight({{"class", 2}}));
    ASSERT_TRUE(screen && screen->resultsPopup());
    const Value popups = Value::array({hit("boss_fight_attack_regular_hit", {{"id", "ogre_a"}, {"raw_damage_string", "10"}, {"raw_bonus", 1e300}}),
                                       hit("boss_fight_attack_regular_hit", {{"id", "ogre_b"}, {"raw_damage_string", "20"}, {"raw_bonus", 34}})});
    // The hits come in through the attack's reply here, so this covers the whole way from the
    // server's data to the drawn text, where the test above calls the merge directly.
    replyResults("boss_fight_attack",
                 Value::dictionary({{"attack_boss_result", Value::dictionary({{"boss_data", ogreFight({{"class", 2}})}, {"popups", popups}})}}));
    auto results = screen->resultsPopup()->holder();
    ASSERT_EQ(results->children().size(), 1u);
    auto result = bossclips::clipOf(results->children()[0]);
    EXPECT_EQ(result->linkageName(), "popups_boss_2/popup_multi_attack");
    // The first bonus is already 9,223,372,036,854,775,807, the largest 64-bit value, so adding 34
    // must leave it there. A sum that wrapped round would show a large negative number to a player
    // who had just scored.
    EXPECT_EQ(textAt(result, "white_damage_wrapper|txt"), "+9,223,372,036,854,775,807 BONUS PTS");
}

TEST_F(OlderFightTest, HitPositionsFollowTheBossesSidesAndShakeThem) {
    auto screen = showOlder(ogreFight({{"current_tier", 3}}));
    ASSERT_TRUE(screen && screen->bossClip());
    // The answer has one position for each id given, in the same order. ogre_c is named twice and
    // gets two different answers, 1 and then 0, so a position belongs to the hit and not to the
    // boss.
    const Value positions = screen->getHitPositionsAndAnimate(Value::array({"ogre_c", "ogre_b", "ogre_c"}));
    EXPECT_EQ(positions, Value::array({1, 1, 0}));
    // The first swing: 1.5 × strength to the left (strength 5 beside, 8 in front).
    auto body = [&](const char* id) { return at(screen->bossClip()->mV(), std::string(id) + "|body"); };
    // Two frames are enough to start the swing but not to end it, so both bodies are caught on
    // their way to the left.
    frames(2);
    const float beside = body("ogre_b")->position().x, front = body("ogre_c")->position().x;
    // The bodies rest at x 0, so a negative x shows that the swing has begun, and it also keeps
    // the division below from dividing by zero.
    ASSERT_LT(beside, 0);
    // Comparing the two bodies cancels out how far the swing has come: full swings would be 1.5 ×
    // 8 = 12 and 1.5 × 5 = 7.5, and their ratio is 1.6 at each point on the way.
    EXPECT_NEAR(front / beside, 8.0 / 5.0, 0.01);
    // The shake must end exactly where it began, or repeated hits would push the bosses out of
    // place little by little.
    seconds(1.0);
    EXPECT_FLOAT_EQ(body("ogre_b")->position().x, 0);
    EXPECT_FLOAT_EQ(body("ogre_c")->position().x, 0);
}

TEST_F(OlderFightTest, TheQueuePlaysInPlaceOrSlidesAStack) {
    auto screen = showOlder();
    ASSERT_TRUE(screen);
    auto queue = screen->resultsPopup();
    // The newer popups play in place, one after another at the same spot; the sliding stack is
    // switched on further down.
    ASSERT_FALSE(queue->animatePopups());
    auto make = [&] { return bossclips::clipOf(screen->getAssetForLinkName("popups_boss_2/popup_attack")); };

    // In place: a new result hurries the playing one to just before "nextPlank".
    auto first = make();
    queue->addResult(first);
    EXPECT_TRUE(queue->playingQueue());
    // The first result must be playing before the second arrives, as it is the playing one that
    // gets hurried.
    frames(2);
    queue->addResult(make());
    // The playhead stops one frame short of the label, so the clip still plays through "nextPlank"
    // itself, the point where the next result may start.
    EXPECT_EQ(first->currentFrame(), first->getFrameIndexFromLabel("nextPlank") - 1);
    seconds(2.0);
    EXPECT_FALSE(queue->playingQueue());
    // The index counts the results shown so far and also numbers their names, so after two results
    // it stands at 2.
    EXPECT_EQ(queue->currentIndex(), 2);
    EXPECT_FALSE(queue->currentResults()) << "results go at their last frame";

    // Results that come before the queue's library wait, in order, for its configure.
    auto early = std::dynamic_pointer_cast<XRBossResultsLayer>(
        KTLayerBase::layerWithDictionary(XRBossResultsLayer::staticClassInfo(), Value::dictionary()));
    auto a = make(), b = make();
    early->addResult(a);
    early->addResult(b);
    // The new queue is not on the screen yet, so it has no library to make its slider clips from.
    // Both results are held back instead of being dropped.
    ASSERT_EQ(early->gotBeforeSet().size(), 2u);
    screen->mV()->addChildWithName(early, "early");
    loop->runUntil([&] { return early->configured(); }, 5.0);
    EXPECT_TRUE(early->gotBeforeSet().empty());
    // Once configured, the queue starts the first result at once and leaves the second waiting, so
    // one is in the queue and the other is in the holder as result_0.
    EXPECT_EQ(early->popupQueue().size(), 1u);
    // The result is not put into the holder itself: a slider clip carries it, in its
    // popup_container under the name "popup".
    EXPECT_EQ(at(early->holder(), "result_0")->linkageName(), "popups_boss/popup_slider");
    EXPECT_EQ(at(early->holder(), "result_0|popup_container|popup"), a);

    // Sliding: every result moves down by 5 + the newcomer's height; past eight the lowest goes.
    early->setAnimatePopups(true);
    // The two early results must finish and leave first, so that the count of eight below is made
    // up of the nine new clips alone.
    seconds(3.0);
    const float h = std::floor(bossclips::measuredHeight(make().get()));
    auto holder = early->holder();
    ASSERT_TRUE(holder->children().empty());
    // Names go on from the index and do not start again at 0. If it is 2 here, the nine clips are
    // result_2 to result_10, and result_2 is the one that has to go.
    const int firstAdded = early->currentIndex();
    // The clips go straight into the holder, past the queue, which would otherwise hold each one
    // back until the one before it had reached "nextPlank".
    for (int i = 0; i < 9; ++i) early->addClipToResultsHolder(make());
    // The moves take time, and the lowest clip is gone only after they end, so positions and count
    // are read after a short run.
    seconds(0.4);
    EXPECT_EQ(holder->children().size(), 8u) << "eight moved: the lowest went";
    EXPECT_FALSE(holder->getChildByName("result_" + std::to_string(firstAdded))) << "the lowest is the oldest";
    EXPECT_TRUE(holder->getChildByName("result_" + std::to_string(firstAdded + 1)));
    // The index is already the number for the next result, so the newest clip is one below it and
    // its neighbour two below.
    auto newest = at(holder, "result_" + std::to_string(early->currentIndex() - 1));
    auto previous = at(holder, "result_" + std::to_string(early->currentIndex() - 2));
    ASSERT_TRUE(newest && previous);
    // Older results stand lower, at a smaller y. With a popup 40 high, for example, the neighbour
    // would be 45 below the newest.
    EXPECT_FLOAT_EQ(previous->position().y - newest->position().y, -(5 + h));
}

// A fight the server opens with the old popups (the sample's second visit)
// slides them in a stack, each plank filled from its popup's data; an attack
// on it plays the hit mark and queues its plank the same way.
TEST_F(OlderFightTest, OldPopupsFillTheirPlanksOnOpeningAndAfterAnAttack) {
    auto screen = settled(showSample<XRBossFightLayer>("XRBossFightLayer.2.json"));
    ASSERT_TRUE(screen);
    // This choice decides the rest of the test: the old set slides its results and fills other
    // text fields than the new one.
    EXPECT_FALSE(screen->useNewPopups());
    auto queue = screen->resultsPopup();
    ASSERT_TRUE(queue->animatePopups());
    auto holder = queue->holder();
    auto own = at(holder, "result_0|popup_container|popup");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->linkageName(), "popups_boss/popup_small_dmg");
    EXPECT_EQ(textAt(own, "damage_txt"), "45 DAMAGE");
    EXPECT_EQ(textAt(own, "title_txt"), "Glancing blow");
    EXPECT_EQ(textAt(own, "info_txt"), "Ogre shrugs it off");
    seconds(0.8);  // past the first one's "nextPlank"
    // In the old set an ally's hit takes its turn in the same queue as the player's own, with the
    // ally's name in the plank's header.
    auto ally = at(holder, "result_1|popup_container|popup");
    ASSERT_TRUE(ally);
    EXPECT_EQ(textAt(ally, "damage_txt"), "55 DAMAGE");
    EXPECT_EQ(textAt(ally, "header|title_txt"), "SCOUT");
    // The opening results must have played out, so that the attack's plank can start without
    // waiting behind them.
    seconds(2.0);

    // The reply repeats the fight's data from the opening, so the new popup is the one thing that
    // changes.
    Value boss = sample("XRBossFightLayer.2.json")["results"]["got_monster"]["boss_data"];
    replyResults("boss_fight_attack",
                 Value::dictionary({{"attack_boss_result",
                                     Value::dictionary({{"boss_data", boss},
                                                        {"popups", Value::array({hit("boss_fight_attack_regular_hit",
                                                                                     {{"title", "Solid hit"},
                                                                                      {"info", "Ogre staggers"},
                                                                                      {"damage", "120 DAMAGE"}})})}})}}));
    EXPECT_TRUE(at(screen->mV(), "effects_holder|attack_hit_animation"));
    // The numbering runs on from the two opening results, so the attack's plank is result_2.
    auto attack = at(holder, "result_2|popup_container|popup");
    ASSERT_TRUE(attack);
    EXPECT_EQ(attack->linkageName(), "popups_boss/popup_reg_hit");
    // The old planks take the ready-made text from the damage field, where the newer ones build
    // theirs from raw_damage_string.
    EXPECT_EQ(textAt(attack, "damage_txt"), "120 DAMAGE");
    EXPECT_EQ(textAt(attack, "title_txt"), "Solid hit");
}

TEST_F(OlderFightTest, BarsShowTheWholeBossAndTheTarget) {
    const Value tiers = Value::dictionary({{"1", Value::dictionary({{"a", Value::dictionary({{"health", 300}, {"max_health", 1000}})}})},
                                           {"2", Value::dictionary({{"b", Value::dictionary({{"health", 200}, {"max_health", 1000}})}})}});
    // The health of both tiers counts, not just the first one's: 300 and 200 left out of 1000 each
    // make 500 of 2000, a quarter.
    EXPECT_FLOAT_EQ(XRBossFightHealthBar::healthFraction(tiers), 0.25f);
    // Without tiers there is no maximum to divide by, and the bar is empty.
    EXPECT_EQ(XRBossFightHealthBar::healthFraction(Value()), 0.f);
    // A name that ends in s takes the apostrophe alone, other names take 's, and an empty name
    // leaves the boss's name by itself, with no stray apostrophe in front.
    EXPECT_EQ(XRBossFightHealthBar::titleFor(Value::dictionary({{"creator_name", "Boss Hunters"}, {"boss_name", "Ogre"}})),
              "Boss Hunters' Ogre");
    EXPECT_EQ(XRBossFightHealthBar::titleFor(Value::dictionary({{"creator_name", "Hunter"}, {"boss_name", "Ogre"}})), "Hunter's Ogre");
    EXPECT_EQ(XRBossFightHealthBar::titleFor(Value::dictionary({{"creator_name", ""}, {"boss_name", "Ogre"}})), "Ogre");
    // Being dead comes before the class: a class is given here as well, and the dead icon still
    // wins.
    EXPECT_STREQ(XRBossFightHealthSubBarContainer::iconFor(Value::dictionary({{"health", 0}, {"class_id", 1}})),
                 "empire_battle/icon_dead.png");
    // The fill is slid to the left by the part that is missing, less a fixed 1.55: (0.4 - 1) × 200
    // - 1.55 = -121.55. An empty bar is moved by its whole width, and a full one rests at -1.55.
    EXPECT_FLOAT_EQ(XRBossSubProgressBar::targetX(0.4f, 200), -121.55f);
    EXPECT_FLOAT_EQ(XRBossSubProgressBar::targetX(0, 200), -201.55f);
    EXPECT_FLOAT_EQ(XRBossSubProgressBar::targetX(1, 200), -1.55f);

    auto screen = showOlder();
    ASSERT_TRUE(screen);
    EXPECT_EQ(textAt(screen->mV(), "boss_health_bar|name_txt"), "Hunter's Ogre");
    EXPECT_EQ(textAt(screen->mV(), "boss_health_bar|time_txt"), "1:02:05");
    seconds(2.0);
    EXPECT_EQ(textAt(screen->mV(), "boss_health_bar|time_txt"), "1:02:03");
    // A reply with no time left ends the countdown and drops its timer. The two seconds run
    // afterwards show that the text stays at zero and does not go below it.
    attacked(ogreFight({{"time", 0}}));
    EXPECT_FALSE(screen->healthTimer());
    seconds(2.0);
    EXPECT_EQ(textAt(screen->mV(), "boss_health_bar|time_txt"), "0:00:00");

    // The sub-boss bar opens from closed only, and slides its fill.
    auto sub = std::dynamic_pointer_cast<XRBossFightHealthSubBarContainer>(screen->mV()->getChildByName("boss_health_sub_bar"));
    ASSERT_TRUE(sub);
    sub->close();  // the screen opened it for its target
    // The bar has to reach its closed state first, since it opens from there only.
    seconds(1.0);
    sub->populateWithDictionaryAndLoader(Value::dictionary({{"health", 40}, {"max_health", 100}, {"name", "Grunt"}}), screen);
    EXPECT_EQ(sub->currentFrameLabel(), "open");
    EXPECT_EQ(textAt(sub, "boss_health|name_txt"), "Grunt");
    frames(3);
    // The bar is now partway through opening. Filling it again must leave the playhead at this
    // frame or later, or each new reply would make the bar jump back.
    const int playing = sub->currentFrame();
    sub->populateWithDictionaryAndLoader(Value::dictionary({{"health", 40}, {"max_health", 100}}), screen);
    EXPECT_GE(sub->currentFrame(), playing) << "an opening bar does not start again";
    seconds(1.0);
    auto fill = at(sub, "boss_health|progress_bar");
    // The target depends on the fill's own measured width, so it is worked out here from the clip:
    // 40 of 100 health is the fraction 0.4.
    EXPECT_NEAR(fill->position().x, XRBossSubProgressBar::targetX(0.4f, bossclips::boundsWidth(fill.get())), 0.01);
    sub->close();
    EXPECT_EQ(sub->currentFrameLabel(), "close");
}

TEST_F(OlderFightTest, TheLeaderboardTableAndTheLogSizeTheirPanel) {
    Value rows = Value::array();
    for (const char* name : {"ANN", "BEA", "CAL"})
        rows.asArray()->append(Value::dictionary({{"name", name}, {"lvl", 14}, {"guild_name", "CLAN"}, {"contribution", 12345}, {"id", 3}}));
    auto screen = showOlder(ogreFight({{"attacker_list", rows}}));
    ASSERT_TRUE(screen);
    auto heights = delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:");
    ASSERT_FALSE(heights.empty());
    // The scroll height is the panel's height plus 319.35: the three rows make the panel 181 high,
    // and 181 + 319.35 = 500.35. The true beside it asks the scroll view to go back to its origin.
    EXPECT_NEAR(heights.back().args[0].floatValue(), 500.35f, 1e-3);
    EXPECT_TRUE(heights.back().args[1].boolValue());
    auto panel = screen->logsPanel();
    // The background is stretched to the panel's height by scale, as a share of 316, so it has to
    // follow when the number of rows changes.
    EXPECT_NEAR(panel->getChildByName("log_bg")->scaleY(), 181.f / 316.f, 1e-5);
    EXPECT_FLOAT_EQ(panel->position().y, -300);
    EXPECT_EQ(textAt(panel, "leader_btn|btn|txt"), "LEADERBOARD");
    auto table = std::dynamic_pointer_cast<KTTableView>(panel->getChildByName("holder"));
    ASSERT_TRUE(table);
    auto tableDelegate = screen->tableDelegate();
    ASSERT_TRUE(tableDelegate);
    ASSERT_EQ(tableDelegate->KTTableViewNumberOfElements(table.get()), 3);
    // The rows are asked for directly from the delegate, as the table would ask. Index 1 is the
    // second row; the three contributions are equal, so its rank of 2 comes from its place in the
    // list.
    auto row = tableDelegate->KTTableViewClipAtIndex(table.get(), 1);
    ASSERT_TRUE(row);
    EXPECT_EQ(textAt(row, "plank|info_txt"), "LV14");
    EXPECT_EQ(textAt(row, "plank|empire_txt"), "[CLAN]");
    EXPECT_EQ(textAt(row, "plank|points_txt"), "12,345 pts");
    EXPECT_EQ(textAt(row, "plank|rank_txt"), "2");

    // The log: rows from -5, the panel at least 90 high.
    auto log = Value::array({Value::dictionary({{"msg", "<b>ONE</b>"}, {"time", 0}}), Value::dictionary({{"msg", "TWO"}, {"time", 0}})});
    // The log arrives with an attack's reply, so this also shows that an open screen takes in new
    // data before the player switches the panel to it.
    attacked(ogreFight({{"battle_log", log}}));
    click(panel->getChildByName("log_btn"));
    EXPECT_EQ(screen->logOrLeader(), "log");
    auto holder = at(panel, "holder");
    auto first = at(holder, "log_0");
    ASSERT_TRUE(first);
    // The message carries markup, and the label shows its text without the tags.
    EXPECT_EQ(textAt(first, "info_txt"), "ONE");
    EXPECT_FLOAT_EQ(first->position().y, -5);
    EXPECT_NEAR(panel->getChildByName("log_bg")->scaleY(), 90.f / 316.f, 1e-5);
    // The same sum as for the leaderboard, with the smallest panel: 90 + 319.35 = 409.35.
    EXPECT_NEAR(delegate->callsNamed("baseLayer:setScrollContentHeight:andGotoOrigin:").back().args[0].floatValue(), 409.35f, 1e-3);
}

// A finger on a leaderboard row asks for that player's profile card.
TEST_F(OlderFightTest, ALeaderboardRowTappedAsksForThatPlayersProfile) {
    // The ids differ from the row numbers, so a row that passed on its index instead of its
    // player's id would be caught: the middle row, index 1, is player 4.
    Value rows = Value::array();
    for (int id : {3, 4, 5})
        rows.asArray()->append(Value::dictionary({{"name", "P" + std::to_string(id)}, {"lvl", 14}, {"contribution", 100 - id}, {"id", id}}));
    auto screen = showOlder(ogreFight({{"attacker_list", rows}}));
    ASSERT_TRUE(screen);
    auto table = std::dynamic_pointer_cast<KTTableView>(screen->logsPanel()->getChildByName("holder"));
    ASSERT_TRUE(table && table->tableViewDelegate());
    // The rows as the table places them when the shell's scroll view shows it.
    std::vector<std::shared_ptr<KTMovieClip>> placed;
    // Each row goes in under the table's own identifier for its index, the name the table knows it
    // by.
    for (int i = 0; i < 3; ++i) {
        auto row = table->tableViewDelegate()->KTTableViewClipAtIndex(table.get(), i);
        ASSERT_TRUE(row);
        table->addChildWithName(row, table->getIdentifierForIndex(i));
        placed.push_back(row);
    }
    settle();
    // The player scrolls the screen until the row stands in the window, as the shell's scroll view lets them.
    auto plank = at(placed[1], "plank");
    ASSERT_TRUE(plank);
    // The whole screen is shifted by the distance between the plank's centre and y 240. A centre
    // at -60, for example, moves everything up by 300.
    screen->setPosition({screen->position().x, screen->position().y + 240 - xrtest::clipCentre(plank).y});
    // Opening the screen may have asked for data and made calls of its own. Clearing both records
    // leaves just what the tap causes.
    dataFactory->clear();
    delegate->calls.clear();
    const auto outcome = xrtest::touchClip(plank);
    // The touch is checked by its outcome first, so that a clip lying over the plank is named here
    // instead of showing up below as a missing request.
    ASSERT_EQ(outcome.kind, xrtest::TouchOutcome::Tapped)
        << "covered by " << (outcome.cover ? outcome.cover->instanceName() : "nothing");
    settle();
    ASSERT_EQ(dataFactory->asked.size(), 1u);
    EXPECT_EQ(dataFactory->asked[0].first, "XRProfilePopup");
    EXPECT_EQ(dataFactory->asked[0].second, Value::dictionary({{"id", 4}}));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
}

TEST_F(OlderFightTest, TheBattlefieldPlaysTiersGreysTheFledAndMeasuresItsBosses) {
    auto screen = showOlder();
    ASSERT_TRUE(screen);
    RecordingBattleDelegate recorder;
    auto battle = mountBattle(screen, recorder, ogreFight({{"current_tier", 3}}));
    auto root = battle->mV();
    ASSERT_TRUE(root);
    ASSERT_EQ(recorder.calls.front(), "startBattle");
    // The battle tells its delegate how long the tier's animation will take: 9 frames at 30 a
    // second, 0.3 seconds. The half second run next is enough to reach its end.
    EXPECT_NEAR(recorder.lastParams["anim_time"].doubleValue(), 9 / 30.0, 1e-5);
    seconds(0.5);
    EXPECT_EQ(root->currentFrame(), root->getFrameIndexFromLabel("tier_3_end"));
    EXPECT_EQ(recorder.calls.back(), "centerUI");

    // A redraw of tier 3 outside configuration starts from the end of tier 2
    // (a resting stop) and plays on to the end of tier 3, where it centres.
    recorder.calls.clear();
    battle->drawWithDictionaryQuickReloadFromConfiguration(ogreFight({{"current_tier", 3}}), Value(false), false);
    // The playhead stands one frame past the label, because starting on the resting stop itself
    // would leave the clip there.
    EXPECT_EQ(root->currentFrame(), root->getFrameIndexFromLabel("tier_2_end") + 1);
    EXPECT_TRUE(root->playing());
    // Nothing is centred yet: the call belongs to the end of the animation, when the bosses stand
    // in their places.
    EXPECT_TRUE(recorder.calls.empty());
    seconds(0.5);
    EXPECT_EQ(root->currentFrame(), root->getFrameIndexFromLabel("tier_3_end"));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"centerUI"}));

    // Tier 1's bosses at 100 and 400; the sides around the centre.
    battle->drawWithDictionaryQuickReloadFromConfiguration(ogreFight(), Value(true), false);
    // The bounds reach 160 beyond the outermost bosses: 100 - 160 = -60 and 400 + 160 = 560.
    const CGBBox bounds = battle->getTierBounds();
    EXPECT_EQ(bounds.min, (sg::Point{-60, 0}));
    EXPECT_EQ(bounds.max, (sg::Point{560, 0}));
    EXPECT_EQ(battle->getBossPositionWithID(0, Value("ogre_a")), -1);
    // The number is the battlefield's offset, added to the boss's x and compared with 160. At 54
    // ogre_a stands at 154, 6 short, and counts as left; at 56 it is 4 short, near enough to be in
    // front; at 66 it is 6 past and counts as right.
    EXPECT_EQ(battle->getBossPositionWithID(54, Value("ogre_a")), -1);
    EXPECT_EQ(battle->getBossPositionWithID(56, Value("ogre_a")), 0);
    EXPECT_EQ(battle->getBossPositionWithID(60, Value("ogre_a")), 0);
    EXPECT_EQ(battle->getBossPositionWithID(66, Value("ogre_a")), 1);
    recorder.calls.clear();
    // At an offset of -250 ogre_b stands at 150, 10 from the centre, and ogre_a at -150, 310 away,
    // so ogre_b is chosen. Selecting comes before centring.
    battle->selectClosestBoss(-250, true, true, false);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"selectBoss ogre_b", "centerOnBoss ogre_b attack"}));
    recorder.calls.clear();
    // A click on a boss takes the same two steps as the closest-boss search, attack included.
    click(root->getChildByName("ogre_a"));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"selectBoss ogre_a", "centerOnBoss ogre_a attack"}));

    // One boss: no bounds, always in front.
    battle->drawWithDictionaryQuickReloadFromConfiguration(
        ogreFight({{"tier_data", Value::dictionary({{"1", ogreTier({"ogre_b"})}})}}), Value(true), false);
    EXPECT_EQ(battle->getTierBounds().max, (sg::Point{0, 0}));
    // At offset 0 this boss stands at 400, far to the right of 160, and would count as 1 if it had
    // company.
    EXPECT_EQ(battle->getBossPositionWithID(0, Value("ogre_b")), 0);

    // A dead boss and a fled fight turn grey and take no touches.
    battle->drawWithDictionaryQuickReloadFromConfiguration(
        ogreFight({{"tier_data", Value::dictionary({{"1", ogreTier({"ogre_a"}, 0)}})}}), Value(true), false);
    EXPECT_TRUE(at(root, "ogre_a")->grayscale());
    EXPECT_FALSE(at(root, "ogre_a")->mouseEnabled());
    // These bosses are alive, so the grey comes from the fight's state. It is set on the whole
    // battlefield, and with its children shut off no single boss has to be changed.
    battle->drawWithDictionaryQuickReloadFromConfiguration(ogreFight({{"state", "fled"}}), Value(true), false);
    EXPECT_TRUE(root->grayscale());
    EXPECT_FALSE(root->mouseChildren());

    // Strength 0 only brings the boss home.
    auto body = at(root, "ogre_b|body");
    // The body is moved off 0 first, so that the place noted as home can be told from a default of
    // zero.
    body->setPosition({7, 0});
    battle->animateBossHitWithIDWithStrength(Value("ogre_b"), 0);
    // The place is noted as an x and y pair under the boss's id; it is where the body must end
    // after a shake. Without a swing the body is still at 7 afterwards.
    EXPECT_EQ(battle->bossReturnPositions()["ogre_b"], Value::array({Value(7.f), Value(0.f)}));
    seconds(0.1);
    EXPECT_FLOAT_EQ(body->position().x, 7);
}

TEST_F(OlderFightTest, TheOfflineSamplesShowTheFightAndAnAttack) {
    // The offline factory answers in view form, with no parser table: its
    // samples reach the data maps as views.
    auto screen = settled(showView<XRBossFightLayer>(offlineSample("XRBossFightLayer")));
    ASSERT_TRUE(screen);
    EXPECT_EQ(textAt(screen->mV(), "boss_health_bar|name_txt"), "Hunter's Ogre");
    ASSERT_TRUE(screen->tableDelegate());
    auto table = std::dynamic_pointer_cast<KTTableView>(screen->logsPanel()->getChildByName("holder"));
    EXPECT_EQ(screen->tableDelegate()->KTTableViewNumberOfElements(table.get()), 3);

    // The sample attack: two own hits merged into one result (allies show
    // only when the fight opens).
    deliverView("boss_fight_attack", offlineSample("bossFightAttackResult"));
    auto results = screen->resultsPopup()->holder();
    ASSERT_EQ(results->children().size(), 1u);
    EXPECT_EQ(bossclips::clipOf(results->children()[0])->linkageName(), "popups_boss_2/popup_multi_attack");
}

}  // namespace

}  // namespace OlderFightTest
