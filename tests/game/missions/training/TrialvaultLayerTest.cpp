// The training rooms' map: tabs and the last unlocked level, the details
// of a level (asked for when missing), chances and refills, difficulties,
// rewards and heroes, START; and the path's geometry and motion.

#include <array>
#include <cmath>

#include "framework/ui/text/KTLabel.h"
#include "game/missions/training/XRTrialvaultLayer.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/TouchScript.h"

namespace {

Value parse(const char* json) { return parseJson(json); }

// Simple entries for levels 1 to N of a tab with this many levels in all.
Value simpleTab(int unlocked, int total, int rankOfLast = 0) {
    // With unlocked at 0 the loop adds no level at all and the dictionary holds only
    // "total_level", which is how a tab with nothing open is described.
    Value d = Value::dictionary();
    // Levels before the last get rank 3 for difficulty 1 and the last gets rankOfLast, so
    // simpleTab(4, 10, 2) gives level_1 to level_3 rank 3 and level_4 rank 2. Difficulty 2 has
    // rank 2 throughout, and difficulty 3 is left without a rank.
    for (int i = 1; i <= unlocked; ++i)
        d.setObjectForKey(Value("level_" + std::to_string(i)),
                          Value::dictionary({{"rank", Value::dictionary({{"1", i == unlocked ? rankOfLast : 3},
                                                                         {"2", 2}})},
                                             {"badge", "placeholder/panel.png"}}));
    // The count sits in the same dictionary as the level entries, so it can be larger than the
    // number of entries: the levels in between are the locked ones.
    d.setObjectForKey(Value("total_level"), Value(total));
    return d;
}

Value level(const char* json) { return parse(json); }

// Shared set-up and helpers: showMap puts a server reply together and shows the screen, the static
// helpers read clips by "|" paths, and asked reads back the requests the screen has sent through
// the delegate.
struct TrialvaultTest : featuretest::FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/missions/training/layouts");
        // The tab and the last seen level of each tab are kept in the user defaults, which outlive
        // a screen. They are cleared here so that each test starts as a first visit and sets just
        // the keys it needs.
        for (const char* key : {"TV_TAB", "TV_TRAINING_OPS_LEVEL", "TV_CAMPAIGN_LEVEL"})
            UserDefaults::standard().removeObjectForKey(key);
    }
    // simple1 and simple2 are the short entries of the two tabs, and detailed1 holds the full
    // details for the first tab. The campaign's details are empty unless extra replaces them, so a
    // campaign level shown this way has to be asked for. The result can be null, which the callers
    // assert on.
    std::shared_ptr<XRTrialvaultLayer> showMap(Value simple1, Value simple2, Value detailed1 = Value::dictionary(),
                                               Value extra = Value::dictionary()) {
        Value d = Value::dictionary(
            {{"equipped_heroes",
              parse(R"({"generals":{"2":{"hero":{"name":"Vex","rarity":3,"classes":[2]},"skill":[]}},"leader_seat":"2"})")},
             {"refill_cost", Value::dictionary({{"4", 40}, {"5", 50}})},
             {"mission_data", Value::dictionary({{"campaign_1", detailed1}, {"campaign_2", Value::dictionary()}})},
             {"mission_data_simple", Value::dictionary({{"campaign_1", simple1}, {"campaign_2", simple2}})}});
        // The extra entries join the reply at its top level, beside the mission data; this is how
        // "start_tab" gets in.
        if (auto e = extra.asDictionary()) d.asDictionary()->addEntriesFrom(*e);
        auto screen = showResults<XRTrialvaultLayer>(Value::dictionary({{"XRTrialvaultLayer", d}}));
        // The screen runs two frames before it is handed back, so what the callers check first is
        // the state after those frames.
        if (screen) frames(2);
        return screen;
    }
    // Gives null for a null root, for a missing child and for a child that is not a movie clip, so
    // callers assert on the result before they use it.
    static std::shared_ptr<KTMovieClip> at(const std::shared_ptr<KTMovieClip>& root, const std::string& path) {
        return root ? std::dynamic_pointer_cast<KTMovieClip>(root->getChildByNameSequence(path)) : nullptr;
    }
    // A null root reads as an empty text, so a missing parent shows up as a failed comparison and
    // not as a crash.
    static std::string textAt(const std::shared_ptr<KTMovieClip>& root, const std::string& path) {
        return root ? text(root->getChildByNameSequence(path)) : std::string();
    }
    // A label keeps its text colour apart from its node colour, so labels are asked for the former
    // and other nodes for the latter. A missing child gives the default colour. Unlike the two
    // helpers above, the root itself must not be null.
    static sg::Color3B colorAt(const std::shared_ptr<KTMovieClip>& root, const std::string& path) {
        auto node = root->getChildByNameSequence(path);
        if (auto label = std::dynamic_pointer_cast<KTLabel>(node)) return label->textColor();
        return node ? node->color() : sg::Color3B{};
    }
    // Reads the panel as it is now. The tests call it again after a reply, because what the panel
    // holds may be different by then.
    std::shared_ptr<KTMovieClip> contents(const std::shared_ptr<XRTrialvaultLayer>& s) {
        return s->trialvaultInterface()->contents();
    }
    // Filters the recorded scene requests by their first argument and gives the parameters of each
    // match in call order. The size of the result is what shows that no request was repeated.
    std::vector<Value> asked(const std::string& id) const {
        std::vector<Value> out;
        for (const auto& c : delegate->callsNamed("baseLayer:getSceneInformation:withParams:"))
            if (c.args[0].stringValue() == id) out.push_back(c.args[1]);
        return out;
    }
    // Finds the section of the timeline the clip stands in: each label not past the current frame
    // overwrites the one before. With labels at frames 0, 10 and 20 and the clip on frame 12, the
    // label at 10 is left. A null clip, or one that stands before its first label, gives an empty
    // string.
    static std::string labelOf(const std::shared_ptr<KTMovieClip>& clip) {
        std::string label;
        if (clip)
            for (const auto& [index, frame] : clip->indexedFrameLabels())
                if (index <= clip->currentFrame()) label = frame->label;
        return label;
    }
};

// Details for one level. Difficulty 1 has five repeatable rewards and one marked "one_time",
// difficulty 2 a single reward and difficulty 3 an empty list. The "leader" entry is empty on
// purpose, and no level number is in here: that comes with the reply or from the key the details
// are stored under.
const char* kLevel4 = R"({"name":"Docks","info":"Hold the docks.","hint":"Stay low.","max_tries":3,"tries":2,
  "refills":2,"stamina_cost":5,"enemies":[{"image":"placeholder/panel.png"}],
  "difficulties":{"1":{"rewards":[{"type":"skill_points","amount":3},{"type":"cash","amount":100},
      {"item":{"name":"Vest","image":"placeholder/panel.png"},"amount":1},{"type":"class_coins","amount":2},
      {"type":"favor_points","amount":5},{"type":"cash","amount":900,"one_time":true}],
      "available_heroes":{"leader":{},"1":{"hero":{"name":"Rook","rarity":2,"classes":[1]},
        "skill":[{"img":"placeholder/panel.png","name":"Aim","desc":"Hits harder."}]}}},
    "2":{"rewards":[{"type":"cash","amount":1}]},"3":{"rewards":[]}}})";

}  // namespace

TEST_F(TrialvaultTest, TheCampaignTabOpensOnlyWithItsFirstLevel) {
    // The saved tab is the campaign, so ending up on tab 1 below shows that a saved choice does
    // not open a closed tab.
    UserDefaults::standard().setObjectForKey("TV_TAB", Value(2));
    // The campaign knows its total but has no "level_1" entry, and this is what keeps its tab
    // closed.
    auto screen = showMap(simpleTab(4, 10), Value::dictionary({{"total_level", 10}}));
    ASSERT_TRUE(screen);
    auto tabs = screen->trialvaultInterface()->buttons();
    EXPECT_EQ(screen->mCurrentTab, 1);
    EXPECT_EQ(colorAt(tabs, "tab_2_btn|btn|txt"), (sg::Color3B{44, 44, 44}));
    // Pressing the closed tab must change nothing: the current tab stays 1 and the interface still
    // stands at "intro".
    click(tabs->getChildByName("tab_2_btn"));
    EXPECT_EQ(screen->mCurrentTab, 1);
    EXPECT_EQ(labelOf(screen->trialvaultInterface()), "intro");
    // Each tab has two clips, a plain one and an "_on" one, and only one of the pair is visible at
    // a time. For the current tab it is the "_on" clip.
    EXPECT_FALSE(tabs->getChildByName("tab_1_btn")->isVisible());
    EXPECT_TRUE(tabs->getChildByName("tab_1_btn_on")->isVisible());
    EXPECT_EQ(textAt(tabs, "tab_1_btn|btn|txt"), "TRAINING OPS");

    // With its first level, "start_tab" 2 opens it.
    auto open = showMap(simpleTab(4, 10), simpleTab(1, 6), Value::dictionary(),
                        Value::dictionary({{"start_tab", 2}}));
    EXPECT_EQ(open->mCurrentTab, 2);
    EXPECT_EQ(UserDefaults::standard().objectForKey("TV_TAB"), Value(2));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(TrialvaultTest, TheLastUnlockedLevelIsAnimatedOnTheFirstVisitOnly) {
    // No level has been saved yet, so the fourth of ten levels counts as newly unlocked. Indices
    // start at 0, which makes level_4 index 3.
    auto screen = showMap(simpleTab(4, 10), Value::dictionary());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->mLastUnlockedIndex, 3);
    EXPECT_EQ(screen->mAnimateUnlockedIndex, 3);
    EXPECT_EQ(screen->mSelectedIndex, 3);
    // The index is saved as soon as the screen is up, while the animation is still pending, so
    // leaving early does not bring the animation back on the next visit.
    EXPECT_EQ(UserDefaults::standard().objectForKey("TV_TRAINING_OPS_LEVEL"), Value(3));
    // Column 0 holds one level, column 1 two and the later ones three, so index 3 is the first
    // level of column 2. Columns are 90 apart, hence the scroll target 2 * 90 = 180.
    EXPECT_EQ(screen->mSelectedColumn, 2);
    EXPECT_FLOAT_EQ(screen->mScrollTarget, 180);
    // The unlock animation's end selects the level, which asks for its details.
    frames(40);
    EXPECT_EQ(screen->mAnimateUnlockedIndex, -1);
    ASSERT_EQ(asked("trialvaultLevel").size(), 1u);
    // Requests count levels from 1, so index 3 is asked for as level 4.
    EXPECT_EQ(asked("trialvaultLevel")[0], Value::dictionary({{"campaign", 1}, {"level", 4}}));

    auto again = showMap(simpleTab(4, 10), Value::dictionary());
    // -1 means that nothing is to be animated: the saved index already equals the last unlocked
    // one.
    EXPECT_EQ(again->mAnimateUnlockedIndex, -1);
}

TEST_F(TrialvaultTest, ALevelsDetailsArriveOnRequestWithChancesAndRefill) {
    // Saving index 3 beforehand skips the unlock animation, so the request for the details is
    // already out after the two frames of showMap.
    UserDefaults::standard().setObjectForKey("TV_TRAINING_OPS_LEVEL", Value(3));
    auto screen = showMap(simpleTab(4, 10), Value::dictionary());
    ASSERT_TRUE(screen);
    ASSERT_EQ(asked("trialvaultLevel").size(), 1u);
    EXPECT_EQ(labelOf(screen->trialvaultInterface()), "swap_contents");
    // A reply names the campaign and the level its mission belongs to. The screen goes by these
    // two when it decides whether the details are for the level on show.
    replyResults("trialvaultLevel", Value::dictionary({{"trialvaultLevel", Value::dictionary({{"mission", level(kLevel4)},
                                                                                          {"level", 4},
                                                                                          {"campaign", 1}})}}));
    auto rows = contents(screen);
    // Marked-up texts show their colours, not their tags.
    EXPECT_EQ(textAt(rows, "chancesPlank|txt"), "Chances Left: 2/3");
    EXPECT_EQ(colourOfWord(rows->getChildByNameSequence("chancesPlank|txt"), "2/3"), (std::array<int, 3>{0, 0xFE, 4}));
    // The rest keeps the label's own white.
    EXPECT_EQ(colourOfWord(rows->getChildByNameSequence("chancesPlank|txt"), "Chances"), (std::array<int, 3>{0xFF, 0xFF, 0xFF}));
    // As long as a chance is left, no refill is offered.
    EXPECT_FALSE(rows->getChildByNameSequence("chancesPlank|refill_btn")->isVisible());
    EXPECT_EQ(textAt(rows, "missionTitle|txt"), "LEVEL 4: Docks");
    EXPECT_EQ(colourOfWord(rows->getChildByName("missionTitle"), "Docks"), (std::array<int, 3>{0x77, 0x98, 0xC9}));
    EXPECT_EQ(textAt(rows, "missionInfoPlank|hint1_txt"), "Stay low.");

    // No tries left with two refills: the red 0 and REFILL at the price of the fourth refill.
    Value spent = level(kLevel4);
    spent.setObjectForKey(Value("tries"), Value(0));
    // A second reply for the same level replaces the details stored by the first, and the panel is
    // filled again without a new choice of level.
    replyResults("trialvaultLevel", Value::dictionary({{"trialvaultLevel", Value::dictionary({{"mission", spent},
                                                                                          {"level", 4},
                                                                                          {"campaign", 1}})}}));
    rows = contents(screen);
    EXPECT_EQ(textAt(rows, "chancesPlank|txt"), "Chances Left: 0/3");
    EXPECT_EQ(colourOfWord(rows->getChildByNameSequence("chancesPlank|txt"), "0"), (std::array<int, 3>{0xFE, 0, 4}));
    // The press opens only an offer. The request for the refill travels inside the popup as its
    // close action and parameters.
    click(rows->getChildByNameSequence("chancesPlank|refill_btn"));
    const auto popups = delegate->callsNamed("baseLayer:showGenericPopup:");
    ASSERT_EQ(popups.size(), 1u);
    const Value offer = popups[0].args[0];
    // The reply's price table has 40 under "4" and 50 under "5", so "40" shows which entry was
    // looked up. The price is passed on as text, not as a number.
    EXPECT_EQ(offer["yes_override"], Value("40"));
    EXPECT_EQ(offer["close_action"], Value("trialvaultLevel"));
    // The follow-up is the ordinary request for this level's details with "refill_tries" added, so
    // its answer can refresh the panel the same way as any other.
    EXPECT_EQ(offer["close_params"], Value::dictionary({{"campaign", 1}, {"level", 4}, {"refill_tries", 1}}));
    // The comparison is exact, down to the two spaces before the price.
    EXPECT_EQ(offer["message"], Value("You have 2 refills left today for this level. Refill your chances for  40 power points?"));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// On the CAMPAIGN tab a level's details are asked for and shown from the
// campaign's own levels.
TEST_F(TrialvaultTest, TheCampaignTabAsksForAndShowsItsOwnLevelsDetails) {
    // Each tab has a saved level of its own. Index 0 is the campaign's last unlocked level here,
    // so no unlock animation delays the request.
    UserDefaults::standard().setObjectForKey("TV_CAMPAIGN_LEVEL", Value(0));
    auto screen = showMap(simpleTab(4, 10), simpleTab(1, 6), Value::dictionary(), Value::dictionary({{"start_tab", 2}}));
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->mCurrentTab, 2);
    ASSERT_EQ(asked("trialvaultLevel").size(), 1u);
    EXPECT_EQ(asked("trialvaultLevel")[0], Value::dictionary({{"campaign", 2}, {"level", 1}}));
    replyResults("trialvaultLevel", Value::dictionary({{"trialvaultLevel", Value::dictionary({{"mission", level(kLevel4)},
                                                                                          {"level", 1},
                                                                                          {"campaign", 2}})}}));
    // The mission is the same as in the other tests, but the title says LEVEL 1: the number
    // follows the level on show and not the mission's contents.
    EXPECT_EQ(textAt(contents(screen), "missionTitle|txt"), "LEVEL 1: Docks");
    // Still one request: the details that arrived are used from the screen's own store and not
    // asked for again.
    EXPECT_EQ(asked("trialvaultLevel").size(), 1u);
}

TEST_F(TrialvaultTest, DetailsOfAnotherLevelAreKeptWithoutAskingAgain) {
    UserDefaults::standard().setObjectForKey("TV_TRAINING_OPS_LEVEL", Value(3));
    auto screen = showMap(simpleTab(4, 10), Value::dictionary());
    ASSERT_TRUE(screen);
    ASSERT_EQ(asked("trialvaultLevel").size(), 1u);
    // The server answers for level 2 while level 4 is shown: no request follows, the panel waits.
    replyResults("trialvaultLevel", Value::dictionary({{"trialvaultLevel", Value::dictionary({{"mission", level(kLevel4)},
                                                                                          {"level", 2},
                                                                                          {"campaign", 1}})}}));
    // The request for level 4 is still unanswered at this point, so asking once more would only
    // double it.
    EXPECT_EQ(asked("trialvaultLevel").size(), 1u);
    // The title is missing because the level on show has no details yet; those of level 2 must not
    // be shown in their place.
    EXPECT_FALSE(contents(screen)->getChildByName("missionTitle"));
    // Its own details then fill it.
    replyResults("trialvaultLevel", Value::dictionary({{"trialvaultLevel", Value::dictionary({{"mission", level(kLevel4)},
                                                                                          {"level", 4},
                                                                                          {"campaign", 1}})}}));
    EXPECT_EQ(textAt(contents(screen), "missionTitle|txt"), "LEVEL 4: Docks");
    EXPECT_EQ(asked("trialvaultLevel").size(), 1u);
}

TEST_F(TrialvaultTest, ThePanelShowsRankRewardsHeroesAndStarts) {
    UserDefaults::standard().setObjectForKey("TV_TRAINING_OPS_LEVEL", Value(3));
    // The rank for difficulty 1 of level 4 is 2, which the panel shows as SILVER. The details come
    // with the first reply, so the panel is full without a request.
    auto screen = showMap(simpleTab(4, 10, 2), Value::dictionary(),
                          Value::dictionary({{"level_4", level(kLevel4)}}));
    ASSERT_TRUE(screen);
    auto info = at(contents(screen), "missionInfoPlank");
    ASSERT_TRUE(info);
    EXPECT_TRUE(contents(screen)->getChildByName("difficultyTabs"));
    // Kept for the end of the test, where the same panel is shown without difficulty tabs and has
    // to sit 30 higher.
    const float withTabs = info->position().y;
    EXPECT_EQ(textAt(info, "rank_txt"), "RANK: SILVER");
    EXPECT_EQ(colorAt(info, "rank_txt"), (sg::Color3B{159, 188, 202}));

    // Five chance rewards in rows of three; the one-time reward in its own list.
    auto chance = at(info, "content_holder|rewards_plank");
    ASSERT_TRUE(chance);
    auto list = std::dynamic_pointer_cast<KTExpandableList>(chance);
    EXPECT_FLOAT_EQ(list->contentHeight, 145);
    // Three places per row, 104 apart, and the next row 65 lower. Reward 3 wraps round to the
    // first place of the second row, at 4 and -65.
    const float xs[] = {4, 108, 212, 4, 108};
    const float ys[] = {0, 0, 0, -65, -65};
    for (int k = 0; k < 5; ++k) {
        auto row = at(chance, "content|reward_" + std::to_string(k));
        ASSERT_TRUE(row) << k;
        EXPECT_FLOAT_EQ(row->position().x, xs[k]);
        EXPECT_FLOAT_EQ(row->position().y, ys[k]);
    }
    // A plain reward is named by its type, with "skill_points" shown as "Stat Points", while an
    // item reward such as reward 2 takes the name of its item. The amount follows in brackets.
    EXPECT_EQ(textAt(chance, "content|reward_0|name_txt"), "Stat Points (x3)");
    EXPECT_EQ(textAt(chance, "content|reward_2|name_txt"), "Vest (x1)");
    auto gold = at(info, "content_holder|gold_rewards_plank");
    ASSERT_TRUE(gold);
    // Rows keep their index from the server's full reward list even though it is split over two
    // lists. The one-time cash is sixth there, so it is "reward_5" in the gold list and not
    // "reward_0".
    EXPECT_EQ(textAt(gold, "content|reward_5|name_txt"), "CASH (x900)");
    EXPECT_EQ(colorAt(gold, "top|title_wrapper|txt"), (sg::Color3B{255, 192, 0}));

    // Heroes: the empty leader entry is the player's leader seat hero.
    auto heroes = at(info, "content_holder|heroes_plank|content");
    ASSERT_TRUE(heroes);
    // The leader comes from "equipped_heroes": "leader_seat" is "2", and the hero under "2" in
    // "generals" is Vex. The hero in seat 1 comes from the level's own details.
    auto leader = at(heroes, "hero_leader");
    auto seat = at(heroes, "hero_1");
    ASSERT_TRUE(leader && seat);
    EXPECT_EQ(textAt(leader, "name_txt"), "Vex - LEADER");
    EXPECT_EQ(colourOfWord(leader->getChildByName("name_txt"), "LEADER"), (std::array<int, 3>{0xFC, 0x82, 0x1F}));
    // Only the distance between the two rows is checked, not which of them is on top.
    EXPECT_FLOAT_EQ(std::fabs(leader->position().y - seat->position().y), 125);
    // Rook has the class list [1], so of the class frames the first is visible and the second is
    // not.
    EXPECT_TRUE(seat->getChildByName("class_frame_1")->isVisible());
    EXPECT_FALSE(seat->getChildByName("class_frame_2")->isVisible());
    // The first icon holder belongs to the hero's first skill, and pressing it opens a popup with
    // the skill's name as its title.
    click(seat->getChildByName("icon_holder_1"));
    EXPECT_EQ(delegate->callsNamed("baseLayer:showGenericPopup:").back().args[0]["title"], Value("Aim"));

    // MEDIUM at gold rank would drop the gold list; START asks for the level screen.
    click(contents(screen)->getChildByNameSequence("difficultyTabs|tab_2_btn"));
    EXPECT_EQ(screen->mCurrentDifficulty, 2u);
    EXPECT_FALSE(contents(screen)->getChildByNameSequence("difficultyTabs|tab_2_btn")->isVisible());
    // The bar depends on what the level costs: with a cost of 5 it is the variant that has a cost
    // text.
    auto bar = screen->mCurrentSubnav;
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->linkageName(), "subnav_trialvault_2");
    EXPECT_EQ(textAt(bar, "button|cost_txt"), "5 stamina");
    EXPECT_EQ(textAt(bar, "button|btn|txt"), "START");
    // The screen only holds the bar at this point, so the test adds it to the layer's own clip
    // before it presses the button.
    screen->mV()->addChildWithName(bar, "bar");
    click(bar->getChildByName("button"));
    ASSERT_EQ(asked("XRHoloDeckLayer").size(), 1u);
    // Unlike the request for details, this one names the campaign and the level by their keys,
    // "campaign_1" and "level_4", and sends the difficulty as text.
    EXPECT_EQ(asked("XRHoloDeckLayer")[0],
              Value::dictionary({{"campaign", "campaign_1"}, {"level", "level_4"}, {"difficulty", "2"},
                                 {"auto_complete", 0}, {"restart", 1}}));
    EXPECT_EQ(delegate->sounds().back(), "select_hero");

    // Two difficulties, gold rank, no stamina: no tabs (30 higher), no gold list, ACCEPT MISSION.
    Value easy = level(kLevel4);
    easy.setObjectForKey(Value("stamina_cost"), Value(0));
    Value two = easy["difficulties"];
    // Taking out "3" leaves two difficulties, and the tabs are shown for three. The changed
    // dictionary is then set again under its key.
    two.asDictionary()->removeObjectForKey(Value("3"));
    easy.setObjectForKey(Value("difficulties"), two);
    replyResults("trialvaultLevel", Value::dictionary({{"trialvaultLevel", Value::dictionary({{"mission", easy},
                                                                                          {"level", 4},
                                                                                          {"campaign", 1}})}}));
    EXPECT_FALSE(contents(screen)->findChildByName("difficultyTabs"));
    EXPECT_FLOAT_EQ(at(contents(screen), "missionInfoPlank")->position().y, withTabs + 30);
    EXPECT_EQ(textAt(screen->mCurrentSubnav, "button|btn|txt"), "ACCEPT MISSION");
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// The panel shows up to three enemies, each a picture or, with a library of
// its own, an animation stretched to fill its holder; an animation whose
// library cannot be loaded leaves its holder empty.
TEST_F(TrialvaultTest, TheEnemiesShowAsPicturesOrAnimationsFillingTheirHolders) {
    // An enemy twice as wide as high: stretched on each axis to its square holder.
    library("enemies/ogre.xml", "fps 30\nsymbol panel bitmap src=placeholder/panel.png width=32 height=32\n"
                                "symbol ogre clip export=1\n  child art panel\ntimeline ogre 1\n  layer art\n"
                                "    key 0 scaleX=2\n");
    const Value picture = Value::dictionary({{"image", "placeholder/panel.png"}});
    Value details = level(kLevel4);
    // One entry per case: a picture, an animation whose library exists, one whose library does
    // not, and a fourth entry beyond the three places. An entry's position in the list decides the
    // number of its holders.
    details.setObjectForKey(Value("enemies"),
                            Value::array({picture, Value::dictionary({{"animation_xml", "enemies/ogre.xml"}, {"linkage", "ogre"}}),
                                          Value::dictionary({{"animation_xml", "enemies/gone.xml"}, {"linkage", "ogre"}}),
                                          picture}));
    UserDefaults::standard().setObjectForKey("TV_TRAINING_OPS_LEVEL", Value(3));
    auto screen = showMap(simpleTab(4, 10), Value::dictionary(), Value::dictionary({{"level_4", details}}));
    ASSERT_TRUE(screen);
    auto enemies = at(contents(screen), "missionInfoPlank|mission_heroes_holder|enemy_heroes");
    ASSERT_TRUE(enemies);
    // The symbol is chosen by the number of enemies shown, so four entries still give the symbol
    // for three.
    EXPECT_EQ(enemies->linkageName(), "mission_heroes_3");
    // The portrait is not there at once, so the loop runs until it appears, with a limit in case
    // it never does.
    loop->runUntil([&] { return at(enemies, "anim_holder_2|animated_portrait") != nullptr; }, 5.0);
    settle();
    // Each place has an image holder and an animation holder, and an enemy fills just the one for
    // its kind. The other must stay empty, or both would show on top of each other.
    EXPECT_FALSE(at(enemies, "image_holder_1")->children().empty());
    EXPECT_TRUE(at(enemies, "anim_holder_1")->children().empty());
    auto animated = at(enemies, "anim_holder_2|animated_portrait");
    ASSERT_TRUE(animated);
    EXPECT_EQ(animated->linkageName(), "ogre");
    // The bounds are those of the art before the portrait's own scale. The 32 by 32 picture is
    // doubled in width inside the clip, giving 64 by 32, so filling a holder of 24 by 24 takes a
    // scale of 0.375 across and 0.75 down.
    const sg::Rect art = kt::getBounds(animated.get()).rect();
    EXPECT_NEAR(art.size.width * animated->scaleX(), 24, 1e-3);
    EXPECT_NEAR(art.size.height * animated->scaleY(), 24, 1e-3);
    EXPECT_TRUE(at(enemies, "image_holder_2")->children().empty());
    // The failed animation leaves both holders of the third place empty: no picture takes its
    // place, and the fourth enemy does not move up into it.
    EXPECT_TRUE(at(enemies, "anim_holder_3")->children().empty());
    EXPECT_TRUE(at(enemies, "image_holder_3")->children().empty());

    // One enemy: the symbol for one; none: no portraits.
    for (const auto& [list, symbol] : {std::pair{Value::array({picture}), "mission_heroes_1"}, {Value::array(), ""}}) {
        details.setObjectForKey(Value("enemies"), list);
        // The reply gets a copy, so setting another enemy list in the next round does not change
        // details that have already been handed over.
        replyResults("trialvaultLevel", Value::dictionary({{"trialvaultLevel", Value::dictionary({{"mission", details.copy()},
                                                                                              {"level", 4},
                                                                                              {"campaign", 1}})}}));
        auto holder = at(contents(screen), "missionInfoPlank|mission_heroes_holder");
        ASSERT_TRUE(holder);
        auto shown = std::dynamic_pointer_cast<KTMovieClip>(holder->findChildByName("enemy_heroes"));
        // With no enemies there is no clip, which is compared as an empty symbol name.
        EXPECT_EQ(shown ? shown->linkageName() : std::string(), symbol);
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// ---- the path ----------------------------------------------------------------------------------

TEST(TrialvaultPath, ColumnsBasesAndJitter) {
    using namespace trialvault;
    // Columns hold one, two and then three levels each, so ten levels are 1 + 2 + 3 + 3 + 1, five
    // columns. The scroll range is 90 for each column after the first plus 16: 4 * 90 + 16 = 376.
    struct Case {
        int levels, columns;
        float range;
    } counts[] = {{1, 1, 16}, {3, 2, 106}, {4, 3, 196}, {10, 5, 376}};
    for (const auto& c : counts) {
        EXPECT_EQ(columnCount(c.levels), c.columns) << c.levels;
        EXPECT_FLOAT_EQ(scrollMax(columnCount(c.levels)), c.range) << c.levels;
    }
    // Indices 6, 7 and 8 make up column 3. Index 7 is the middle one, which is why its base height
    // is 0.
    EXPECT_EQ(columnOfIndex(7), 3);
    EXPECT_FLOAT_EQ(baseY(7, 3), 0);
    // The jitter follows from the index and the column alone, so a button gets the same offset
    // each time the path is laid out.
    EXPECT_EQ(jitterX(7, 3), -1);
    EXPECT_EQ(jitterY(7, 3), -1);
    EXPECT_EQ(columnOfIndex(3), 2);
    // Column 2 starts at the bottom, at -80, while column 1 runs down from 40 to -40. A column
    // thus begins on the side where the one before it ended.
    EXPECT_FLOAT_EQ(baseY(3, 2), -80);
    EXPECT_FLOAT_EQ(baseY(1, 1), 40);
    EXPECT_FLOAT_EQ(baseY(2, 1), -40);
    // Even columns run upwards and odd ones downwards, which makes the path wind and keeps the
    // line from one column to the next short.
    EXPECT_TRUE(travelsUp(0));
    EXPECT_TRUE(travelsUp(2));
    EXPECT_FALSE(travelsUp(1));
    EXPECT_FALSE(travelsUp(3));
}

// Each level's button wears a medal per difficulty: none where the server
// names no rank, and not cleared, bronze, silver or gold by the rank. The
// slide indicator under the path follows the view from end to end.
TEST_F(TrialvaultTest, ButtonsWearTheirMedalsAndTheSlideFollowsThePath) {
    Value simple = Value::dictionary({{"total_level", 7}});
    auto ranks = [](Value r) { return Value::dictionary({{"rank", r}, {"badge", "placeholder/panel.png"}}); };
    simple.setObjectForKey(Value("level_1"), ranks(Value::dictionary({{"1", 3}, {"2", 2}, {"3", 1}})));
    // A rank of 0 means not cleared, which is different from having no rank: difficulty 3 is
    // missing here and its medal stays empty. The rank of difficulty 2 is given as text and must
    // count like the number 3.
    simple.setObjectForKey(Value("level_2"), ranks(Value::dictionary({{"1", 0}, {"2", "3"}})));
    // An entry with an empty rank dictionary still counts as an unlocked level, so the last
    // unlocked index is 6.
    for (int i = 3; i <= 7; ++i) simple.setObjectForKey(Value("level_" + std::to_string(i)), ranks(Value::dictionary()));
    UserDefaults::standard().setObjectForKey("TV_TRAINING_OPS_LEVEL", Value(6));
    auto screen = showMap(simple, Value::dictionary());
    ASSERT_TRUE(screen);
    // The expected medals for the ranks above: 1 is bronze, 2 silver, 3 gold.
    struct Medals {
        int index;
        const char* easy;
        const char* medium;
        const char* hard;
    } medals[] = {{0, "gold", "silver", "bronze"}, {1, "not_clear", "gold", "empty"}, {6, "empty", "empty", "empty"}};
    for (const auto& m : medals) {
        auto button = screen->button(m.index);
        ASSERT_TRUE(button) << m.index;
        EXPECT_EQ(labelOf(at(button, "clear_easy")), m.easy) << m.index;
        EXPECT_EQ(labelOf(at(button, "clear_medium")), m.medium) << m.index;
        EXPECT_EQ(labelOf(at(button, "clear_hard")), m.hard) << m.index;
    }

    // The last level selected: the view at its end, the indicator at its end
    // (the whole 280 of its track); the first level tapped: both at the start.
    auto slide = at(screen->trialvaultInterface(), "grid_clip|slide_clip");
    ASSERT_TRUE(slide);
    // A tapped value of -1 means no tap, leaving the last level selected. Seven levels make four
    // columns with a range of 3 * 90 + 16 = 286, and index 6 is in column 3 at 270. The indicator
    // therefore stops at 270/286 of its 280 track, about -264.3, short of the very end.
    struct Stop {
        int tapped;
        float x;
    } stops[] = {{-1, 270.0f / 286.0f * -280.0f}, {0, 0.0f}};
    for (const Stop& s : stops) {
        if (s.tapped >= 0) click(screen->button(s.tapped));
        // Looked at after a tenth of a second, the indicator must still be under way; one that
        // jumped would already be at its stop.
        seconds(0.1);
        EXPECT_NE(slide->position().x, s.x) << "it eases there";
        seconds(5);
        EXPECT_NEAR(slide->position().x, s.x, 0.5) << s.tapped;
        EXPECT_EQ(slide->opacity(), 100);
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(TrialvaultTest, ThePathStepsInFixedStepsAndRubberBandsAtTheEnds) {
    UserDefaults::standard().setObjectForKey("TV_TRAINING_OPS_LEVEL", Value(1));
    auto screen = showMap(simpleTab(2, 10), Value::dictionary());
    ASSERT_TRUE(screen);
    // From here on only the test's own calls move the path. With the scheduled update still
    // running, the step counts below could not be foretold.
    screen->unschedule("updateVisuals");
    // Two steps in 0.05 s, 0.01 carried.
    screen->mUpdateTime = 0;
    screen->mScrollPosition = 0;
    screen->mScrollTarget = 180;
    screen->updateVisuals(0.05f);
    // A step lasts 0.02 s: 0.05 holds two of them and leaves 0.01 for the next call, so the speed
    // of the path does not depend on the frame rate.
    EXPECT_NEAR(screen->mUpdateTime, 0.01f, 1e-5);
    screen->mScrollPosition = 0;
    screen->mUpdateTime = 0;
    screen->updateVisuals(0.021f);
    // 0.021 s is just enough for one step, and a step covers a seventh of the distance: 180 / 7 =
    // 25.714.
    EXPECT_NEAR(screen->mScrollPosition, 25.714f, 1e-3);
    // Not panning, a target below 0 creeps back a seventh; the view follows half of it.
    screen->mUpdateTime = 0;
    screen->mScrollTarget = -70;
    screen->mScrollPosition = 0;
    screen->updateVisuals(0.021f);
    EXPECT_FLOAT_EQ(screen->mScrollTarget, -60);
    // The target moves first, from -70 to -60, and the view then goes a seventh of the way to half
    // of that, -30 / 7. The other order would give -35 / 7 = -5.
    EXPECT_NEAR(screen->mScrollPosition, -30.0f / 7, 1e-4);
    // Panning, the target stays and the view follows half the overshoot.
    screen->panSwipeStart();
    screen->mUpdateTime = 0;
    screen->mScrollTarget = -70;
    screen->mScrollPosition = 0;
    screen->updateVisuals(0.021f);
    EXPECT_FLOAT_EQ(screen->mScrollTarget, -70);
    EXPECT_NEAR(screen->mScrollPosition, -5, 1e-4);
    // The change of 20 is added to the target, -70 + 20 = -50. The last argument says that the
    // touch has ended, which also ends the panning, so the target may creep back again.
    screen->panSwipeUpdatePositionChangeTotalPositionChangeTouchEnded(0.1f, 20, 20, true);
    EXPECT_FLOAT_EQ(screen->mScrollTarget, -50);
    EXPECT_FALSE(screen->mPanningActive);

    // Only the columns within three of the centre have clips.
    screen->mScrollPosition = screen->mScrollTarget = 0;
    screen->mUpdateTime = 0;
    // A time of 0 takes no step, but the call still builds and takes down clips for the current
    // position.
    screen->updateVisuals(0.0f);
    // With column 0 at the centre, the window reaches column 3, which ends at index 8. Index 9 is
    // in column 4 and has no clip.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(screen->button(i) != nullptr, trialvault::columnOfIndex(i) <= 3) << i;
    // A locked level: no listener, stopped at "locked", its incoming line grey.
    auto locked = screen->button(2);
    ASSERT_TRUE(locked);
    EXPECT_EQ(labelOf(locked), "locked");
    EXPECT_TRUE(screen->line(1)->grayscale());
    EXPECT_FALSE(screen->line(0)->grayscale());
    // A press that is taken would play a sound, so an unchanged count shows that the locked button
    // does not react.
    const size_t before = delegate->sounds().size();
    click(locked);
    EXPECT_EQ(delegate->sounds().size(), before);
    // 360 is column 4, so the window begins at column 1 and only the single level of column 0
    // loses its clip.
    screen->mScrollPosition = screen->mScrollTarget = 360;
    screen->updateVisuals(0.0f);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(screen->button(i) != nullptr, trialvault::columnOfIndex(i) >= 1) << i;
}

TEST_F(TrialvaultTest, SelectingALevelSpreadsItsColumnAndGrowsItsRing) {
    UserDefaults::standard().setObjectForKey("TV_TRAINING_OPS_LEVEL", Value(9));
    auto screen = showMap(simpleTab(10, 10), Value::dictionary());
    ASSERT_TRUE(screen);
    screen->unschedule("updateVisuals");
    // Calls the press handler directly with the index a button would pass. The level selected
    // until now, 9, has to be remembered, because its ring still has to shrink.
    screen->missionIconPressedButtonData(Value(1), Value::dictionary({{"buttonIndex", 4}}));
    EXPECT_EQ(screen->mSelectedColumn, 2);
    EXPECT_FLOAT_EQ(screen->mScrollTarget, 180);
    EXPECT_EQ(screen->mSelectedIndex, 4);
    EXPECT_EQ(screen->mLastSelectedIndex, 9);
    // The ring of the new one grows 25, 31, 37 over 0.4 s and stays; the old one's shrinks back.
    const float expected[][2] = {{25, 37}, {31, 31}, {37, 25}, {37, 25}};
    for (int k = 0; k < 4; ++k) {
        // The times are 0, 0.2, 0.4 and 0.6 s. Half way both rings measure 31, and past 0.4 s they
        // hold their final size instead of growing or shrinking on.
        screen->mNewSelectItemTime = 0.2f * static_cast<float>(k);
        EXPECT_FLOAT_EQ(screen->ringRadius(4, 1), expected[k][0]);
        EXPECT_FLOAT_EQ(screen->ringRadius(9, 1), expected[k][1]);
    }
    // Index 4 is the second of column 2 (6 away): the others of the column move 6 from their bow.
    screen->mScrollPosition = screen->mScrollTarget = 180;
    screen->mScrollScale = 1;
    screen->mUpdateTime = 0;
    screen->updateVisuals(0.0f);
    for (int i : {3, 5}) {
        auto b = screen->button(i);
        ASSERT_TRUE(b);
        // A button moves only a fifth of the way to its goal in one pass. Starting from 0, its
        // height afterwards is exactly a fifth of the goal, which is what the check below divides
        // by.
        b->setPosition({0, 0});
        screen->updateButtonColumnPosXPosYTravelsUpLoopTimes(i, 2, 180, trialvault::baseY(i, 2), true, 1);
        const float xt = 180 - 180 + static_cast<float>(trialvault::jitterX(i, 2));
        // The bow flattens the path away from the middle of the view: heights are kept in full at
        // a distance of 0, to three quarters at 130, and are gone at 260.
        const float bow = 1 - (xt / 260) * (xt / 260);
        const float plain = (trialvault::baseY(i, 2) + static_cast<float>(trialvault::jitterY(i, 2))) * bow;
        // The selected index 4 lies between these two, so index 3 below it is pushed 6 further
        // down and index 5 above it 6 further up.
        EXPECT_NEAR(b->position().y, (plain + (i < 4 ? -6.0f : 6.0f)) / 5, 1e-4) << i;
    }
}

TEST_F(TrialvaultTest, ATapOnTheGlowRingBesideAButtonSelectsNothing) {
    UserDefaults::standard().setObjectForKey("TV_TRAINING_OPS_LEVEL", Value(2));
    auto screen = showMap(simpleTab(3, 3), Value::dictionary());
    ASSERT_TRUE(screen);
    // Lets the path come to rest before its update is stopped, so that the buttons are measured in
    // their final places.
    seconds(2);
    // The path stands still while the test measures and taps.
    screen->unschedule("updateVisuals");
    ASSERT_EQ(screen->mSelectedIndex, 2);
    auto button = screen->button(0);
    ASSERT_TRUE(button);
    // The glow ring of an unlocked level reaches 25 points round the button's
    // middle, 5 beyond its 40-point picture: a point between the two edges is
    // on the glow and on no other part of the button.
    const sg::Point onGlow = button->convertToWorldSpace({-22.5f, 0});
    // Makes sure the chosen point is covered by none of the button's other parts. Otherwise a tap
    // there could select the level for a reason that has nothing to do with the ring.
    for (const char* part : {"icon_holder", "clear_easy", "clear_medium", "clear_hard", "level_txt_wrapper"})
        ASSERT_FALSE(worldBounds(button->getChildByName(part)).containsPoint(onGlow)) << "the glow there is under " << part;
    const sg::Rect art = worldBounds(button->getChildByName("icon_holder"));
    const sg::Point middle{art.origin.x + art.size.width / 2, art.origin.y + art.size.height / 2};

    // On the glow beside the button: no button takes the tap.
    TouchScript finger;
    // Goes in as a real touch at a place on the screen and not as a press on a named clip, so the
    // hit test itself decides who takes it.
    finger.down({{1, onGlow.x, onGlow.y}});
    finger.up({1});
    settle();
    EXPECT_EQ(screen->mSelectedIndex, 2) << "the ring took the tap";
    // On the button: it is chosen.
    finger.down({{2, middle.x, middle.y}});
    finger.up({2});
    settle();
    EXPECT_EQ(screen->mSelectedIndex, 0);
}

TEST_F(TrialvaultTest, ALineBetweenButtonsOnOnePointWaitsAtTheFirst) {
    UserDefaults::standard().setObjectForKey("TV_TRAINING_OPS_LEVEL", Value(2));
    auto screen = showMap(simpleTab(3, 3), Value::dictionary());
    ASSERT_TRUE(screen);
    screen->unschedule("updateVisuals");
    screen->mScrollPosition = 0;
    screen->updateVisuals(0.0f);
    auto a = screen->button(1), b = screen->button(2), segment = screen->line(1);
    ASSERT_TRUE(a && b && segment);
    // With both buttons on one point the distance is 0, and a direction worked out from it would
    // not be a number. The line must then lie at the first button with no length.
    a->setPosition({90, 0});
    b->setPosition({90, 0});
    screen->updateLine(1);
    EXPECT_FLOAT_EQ(segment->position().x, 90);
    EXPECT_FLOAT_EQ(segment->scaleX(), 0);
    EXPECT_FALSE(std::isnan(segment->position().y));
    b->setPosition({90, -100});
    // Far beyond the 0.4 s of the ring animation, so the rings count as having their final size.
    screen->mNewSelectItemTime = 999;
    screen->updateLine(1);
    // The line starts at the edge of the first button's ring and not at its middle: 25 for a level
    // that is not selected, times the button's scale, towards the second button.
    EXPECT_NEAR(segment->position().y, -25 * a->scaleX(), 1e-3);
    // The second button is straight below the first, and rotation counts clockwise, so down is 90
    // and not -90.
    EXPECT_NEAR(segment->rotation(), 90, 1e-3);
}

// Each difficulty tab shows itself pressed and the other two plain, and the
// rewards below follow the difficulty pressed.
TEST_F(TrialvaultTest, EachDifficultyTabShowsItselfPressedAndItsRewards) {
    UserDefaults::standard().setObjectForKey("TV_TRAINING_OPS_LEVEL", Value(3));
    auto screen = showMap(simpleTab(4, 10), Value::dictionary(), Value::dictionary({{"level_4", level(kLevel4)}}));
    ASSERT_TRUE(screen);
    // No press repeats the one before it. Difficulty 3 comes again at the end so that a reward
    // list which has been shown must also be taken away.
    struct Press {
        unsigned difficulty;
        const char* firstReward;  // empty: no chance rewards at all
    } presses[] = {{3, ""}, {1, "Stat Points (x3)"}, {2, "CASH (x1)"}, {3, ""}};
    for (const Press& p : presses) {
        SCOPED_TRACE(p.difficulty);
        auto tabs = at(contents(screen), "difficultyTabs");
        ASSERT_TRUE(tabs);
        // The same tab strip is read again after the press, so the press has to update these clips
        // in place.
        click(tabs->getChildByName("tab_" + std::to_string(p.difficulty) + "_btn"));
        EXPECT_EQ(screen->mCurrentDifficulty, p.difficulty);
        for (unsigned k = 1; k <= 3; ++k) {
            const std::string plain = "tab_" + std::to_string(k) + "_btn";
            EXPECT_EQ(tabs->getChildByName(plain + "_on")->isVisible(), k == p.difficulty) << k;
            EXPECT_EQ(tabs->getChildByName(plain)->isVisible(), k != p.difficulty) << k;
        }
        auto holder = at(contents(screen), "missionInfoPlank|content_holder");
        ASSERT_TRUE(holder);
        // Difficulty 3 has no rewards, so the list may be missing altogether; this reads as the
        // empty text the table expects.
        auto chance = std::dynamic_pointer_cast<KTMovieClip>(holder->findChildByName("rewards_plank"));
        EXPECT_EQ(chance ? textAt(chance, "content|reward_0|name_txt") : std::string(), p.firstReward);
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// A tab with no level unlocked yet shows every level locked and asks the
// server for no level, on the first visit and on the next.
TEST_F(TrialvaultTest, ATabWithNoLevelUnlockedAsksForNoLevel) {
    // The first visit saves what it has seen, so a second one starts from different defaults and
    // could go wrong where the first did not.
    for (int visit = 1; visit <= 2; ++visit) {
        SCOPED_TRACE(visit);
        auto screen = showMap(simpleTab(0, 5), Value::dictionary());
        ASSERT_TRUE(screen);
        // Long enough for an unlock animation to end and ask for its level, as it does in the test
        // of the first visit.
        frames(40);
        EXPECT_TRUE(asked("trialvaultLevel").empty());
        for (int i = 0; i < 5; ++i) EXPECT_EQ(labelOf(screen->button(i)), "locked") << i;
        const size_t before = delegate->sounds().size();
        click(screen->button(0));
        EXPECT_EQ(delegate->sounds().size(), before);
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Panned along a long path, only the columns within three of the centre
// have buttons: those further away are taken down, and a button that stays
// in view keeps its clip from frame to frame.
TEST_F(TrialvaultTest, PanningKeepsButtonsOnlyNearTheCentre) {
    UserDefaults::standard().setObjectForKey("TV_TRAINING_OPS_LEVEL", Value(0));
    auto screen = showMap(simpleTab(1, 20), Value::dictionary());
    ASSERT_TRUE(screen);
    // 20 levels are 1 + 2 + 5 * 3 + 2, so there are eight columns, 0 to 7, more than the window
    // can hold.
    ASSERT_EQ(screen->mColumnMax, 8);
    auto pan = screen->trialvaultInterface()->pan_clip();
    ASSERT_TRUE(pan);
    const sg::Rect area = kt::getBounds(pan.get()).rect();
    const sg::Point centre = pan->convertToWorldSpace({area.origin.x + area.size.width / 2, area.origin.y + area.size.height / 2});
    TouchScript finger;
    intptr_t id = 1;
    // A drag of the finger by dx: the path moves the other way.
    auto drag = [&](float dx) {
        // The drag is centred on the pan area: for a dx of -270 the finger starts 135 to the right
        // of the middle and ends 135 to the left.
        finger.down({{id, centre.x - dx / 2, centre.y}});
        for (int k = 1; k <= 10; ++k) {
            finger.move({{id, centre.x - dx / 2 + dx * static_cast<float>(k) / 10, centre.y}});
            frames(1);
        }
        finger.up({id});
        ++id;
        // After the finger is lifted the view still eases towards its target, and the column can
        // only be read once it rests.
        seconds(5);
    };
    auto expectWindow = [&](int centreColumn) {
        // Columns are 90 apart, so the scroll position divided by 90 and rounded is the column at
        // the centre.
        ASSERT_EQ(std::lround(screen->mScrollPosition / 90), centreColumn);
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(screen->button(i) != nullptr, std::abs(trialvault::columnOfIndex(i) - centreColumn) <= 3)
                << "level index " << i << " with column " << centreColumn << " at the centre";
    };
    seconds(5);
    expectWindow(0);
    // 270 is three columns and 180 two more, so the path goes from column 0 to column 5.
    drag(-270);
    drag(-180);
    expectWindow(5);
    // Column 2 is the first in view: its buttons stay the same clips.
    const auto first = screen->button(3);
    ASSERT_TRUE(first);
    frames(5);
    EXPECT_EQ(screen->button(3).get(), first.get()) << "made again while in view";
    // One more column to the right takes column 2 out of the window, so the clip just compared
    // must now be gone.
    drag(-90);
    expectWindow(6);
    // Going back three columns needs buttons that were taken down earlier, so they have to be
    // built anew.
    drag(270);
    expectWindow(3);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// From one stamina up a level starts with START and its cost; only a level
// that costs none is accepted as a mission.
TEST_F(TrialvaultTest, StartShowsTheStaminaCostFromOne) {
    UserDefaults::standard().setObjectForKey("TV_TRAINING_OPS_LEVEL", Value(3));
    auto screen = showMap(simpleTab(4, 10), Value::dictionary(), Value::dictionary({{"level_4", level(kLevel4)}}));
    ASSERT_TRUE(screen);
    // The costs lie on both sides of the limit: 0 gives the bar without a cost, and 1 is the first
    // value that gives START.
    struct Cost {
        int stamina;
        const char* symbol;
        const char* label;
    } costs[] = {{0, "subnav_trialvault", "ACCEPT MISSION"}, {1, "subnav_trialvault_2", "START"},
                 {2, "subnav_trialvault_2", "START"}};
    for (const Cost& c : costs) {
        SCOPED_TRACE(c.stamina);
        Value details = level(kLevel4);
        details.setObjectForKey(Value("stamina_cost"), Value(c.stamina));
        replyResults("trialvaultLevel", Value::dictionary({{"trialvaultLevel", Value::dictionary({{"mission", details},
                                                                                              {"level", 4},
                                                                                              {"campaign", 1}})}}));
        auto bar = screen->mCurrentSubnav;
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->linkageName(), c.symbol);
        EXPECT_EQ(textAt(bar, "button|btn|txt"), c.label);
        if (c.stamina > 0) EXPECT_EQ(textAt(bar, "button|cost_txt"), std::to_string(c.stamina) + " stamina");
    }
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// In the two-level column a selected level moves both its buttons 15% further
// from the middle line, the selected one and the other.
TEST_F(TrialvaultTest, SelectingALevelOfTheSecondColumnSpreadsBothItsButtons) {
    UserDefaults::standard().setObjectForKey("TV_TRAINING_OPS_LEVEL", Value(2));
    auto screen = showMap(simpleTab(3, 10), Value::dictionary());
    ASSERT_TRUE(screen);
    // Each of the two levels is selected once, so each button is checked both as the selected one
    // and as the other.
    for (int selected : {2, 1}) {
        SCOPED_TRACE(selected);
        if (selected != screen->mSelectedIndex) click(screen->button(selected));
        // Buttons cover only part of the remaining way in each pass, so they need time to get
        // within the tolerance of 0.05.
        seconds(10);
        ASSERT_EQ(screen->mSelectedIndex, selected);
        ASSERT_NEAR(screen->mScrollPosition, 90, 0.01);
        for (int i : {1, 2}) {
            auto b = screen->button(i);
            ASSERT_TRUE(b) << i;
            // Its plain place on the bowed path with the view centred on the column.
            const float xt = static_cast<float>(trialvault::jitterX(i, 1));
            const float bow = 1 - (xt / 260) * (xt / 260);
            const float plain = (trialvault::baseY(i, 1) + static_cast<float>(trialvault::jitterY(i, 1))) * bow;
            // Leaving jitter and bow aside, the bases 40 and -40 become 46 and -46.
            EXPECT_NEAR(b->position().y, plain * 1.15f, 0.05) << i;
        }
    }
}

// Changing tabs fades the path out and the new tab's path back in, grown to
// full size and fully opaque.
TEST_F(TrialvaultTest, TheNewTabsPathFadesBackIn) {
    UserDefaults::standard().setObjectForKey("TV_TRAINING_OPS_LEVEL", Value(3));
    // Both saved indices match the last unlocked level of their tab, so no unlock animation gets
    // mixed up with the fade.
    UserDefaults::standard().setObjectForKey("TV_CAMPAIGN_LEVEL", Value(1));
    auto screen = showMap(simpleTab(4, 10), simpleTab(2, 6));
    ASSERT_TRUE(screen);
    seconds(5);
    ASSERT_EQ(static_cast<int>(screen->button(0)->opacity()), 255);
    click(screen->trialvaultInterface()->buttons()->getChildByName("tab_2_btn"));
    seconds(5);
    ASSERT_EQ(screen->mCurrentTab, 2);
    // Six levels make three columns, which all lie within the window, so the locked levels have
    // buttons here as well.
    for (int i = 0; i < 6; ++i) {
        auto b = screen->button(i);
        ASSERT_TRUE(b) << i;
        EXPECT_EQ(static_cast<int>(b->opacity()), 255) << i;
        // The new buttons must have grown again too: a button left small would pass the check of
        // its opacity alone.
        EXPECT_GT(b->scaleX(), 0.5f) << i;
    }
    EXPECT_EQ(static_cast<int>(screen->line(0)->opacity()), 255);
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

// Entries of a tab that name no level from 1 on (other keys beside the
// count) still open the first level.
TEST_F(TrialvaultTest, ATabWithOtherEntriesButNoLevelsOpensTheFirst) {
    UserDefaults::standard().setObjectForKey("TV_TRAINING_OPS_LEVEL", Value(0));
    // The dictionary has two entries besides the count, but neither is a level. Counting entries
    // alone would take two levels as unlocked.
    Value simple = Value::dictionary({{"total_level", 5}, {"season", "spring"}, {"event", "none"}});
    auto screen = showMap(simple, Value::dictionary());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->mLastUnlockedIndex, 0);
    ASSERT_EQ(asked("trialvaultLevel").size(), 1u);
    EXPECT_EQ(asked("trialvaultLevel")[0], Value::dictionary({{"campaign", 1}, {"level", 1}}));
    // The first level is open and selected, shown by "enlarged", and the one after it stays
    // locked.
    EXPECT_EQ(labelOf(screen->button(0)), "enlarged");
    EXPECT_EQ(labelOf(screen->button(1)), "locked");
}
