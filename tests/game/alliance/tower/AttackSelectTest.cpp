// The attack choice popup: its rows per option group, browsing, disabled
// and finishing options, the attack it sends and the token countdown.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "framework/ui/widgets/KTPaging.h"
#include "game/alliance/tower/XREmpireBattleAttackSelectPopup.h"
#include "game/alliance/tower/XREmpireBattleTowerWarLayer.h"
#include "game/alliance/war/XRWarSupport.h"
#include "tests/support/FeatureFixture.h"

namespace AttackSelectTest {

namespace {

using Fields = std::initializer_list<std::pair<const char*, Value>>;

// An attack option as the server lists it.
Value option(long long skill, const std::string& name, Fields fields = {}) {
    // These defaults make an enabled "Normal" option that costs two tokens, so a test names just
    // the fields in which its option differs.
    Value o = Value::dictionary({{"name", name}, {"token_cost", 2}, {"skill_id", skill}, {"img", "placeholder/disc_red.png"},
                                 {"disabled", false},
                                 {"fps", Value::dictionary({{"xml", "empire_battle/fps_weapons.xml"}, {"linkage", "rifle"}})},
                                 {"type", "Normal"}, {"action", "FIRE"}, {"desc", "A strike"}});
    // Written after the defaults, so a field with the same key replaces the default: {"type",
    // "Execution"} takes the place of "Normal".
    for (const auto& [k, v] : fields) o.setObjectForKey(Value(k), v);
    return o;
}

// The times leave a recharge partly run: 1000 - 990 = 10 seconds of the 60 have passed, so 50
// remain until the next token. With tokens at 5 of 5 there is nothing to recharge.
Value status(long long tokens) {
    return Value::dictionary({{"class", 3}, {"tokens", tokens}, {"max_tokens", 5}, {"token_duration", 60},
                              {"cur_time", 1000}, {"last_update", 990}});
}

// The attack options as the server sends them for a player of alliance
// e22: each group's list, the first shown.
Value options(const Value& groups, Fields fields = {}) {
    Value skills = Value::dictionary();
    if (auto d = groups.asDictionary())
        d->forEach([&](const Value& key, const Value& list) {
            // "current" is an index into the list, so 0 makes the first option the one shown when
            // the popup opens.
            skills.setObjectForKey(key, Value::dictionary({{"current", 0}, {"list", list}}));
            return true;
        });
    // Two of these values come back in what the popup sends: "view_empire_id" as the attack's
    // "empire_building_id", and "original_identifier" in the choice between the player attack and
    // the building attack.
    Value d = Value::dictionary({{"player_status", status(5)}, {"original_identifier", "empireBattleGetPlayerAttackOptionsData"},
                                 {"view_empire_id", "e22"}, {"skills", skills}});
    // Applied last, so a test can replace a whole top-level entry, as the finishing move does with
    // "original_identifier".
    for (const auto& [k, v] : fields) d.setObjectForKey(Value(k), v);
    return d;
}

Value three() { return Value::array({option(1, "Jab"), option(2, "Hook"), option(3, "Cross")}); }

struct AttackSelectTest : featuretest::FeatureFixture {
    std::shared_ptr<XREmpireBattleAttackSelectPopup> popup;

    // Null until openTower() runs; open() uses that to tell whether the tower screen still has to
    // be shown.
    std::shared_ptr<XREmpireBattleTowerWarLayer> tower;

    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/alliance/war/layouts");
        useLibraries("tests/game/missions/training/layouts");
        const auto placeholder = xrtest::sourceTree() / "tools/xr-fakeserver/sample/graphics/placeholder/disc_blue.png";
        for (const char* name : {"common_graphics/icon_defender.png", "common_graphics/icon_defender_broken.png"}) {
            // copy_file does not create missing directories, so the parent is made first;
            // overwrite_existing lets the copy succeed when the icon is already there.
            std::filesystem::create_directories((root / name).parent_path());
            std::filesystem::copy_file(placeholder, root / name, std::filesystem::copy_options::overwrite_existing);
        }
    }
    // The options answer the tower screen, which names the target: the
    // sample's tower (the older view kept) with its first defender, 101, selected.
    void openTower() {
        Value entry = sample("XREmpireBattleTowerWarLayer.json")["results"]["XREmpireBattleTowerWarLayer"];
        // Set on the entry before the screen is shown, because the screen is built from it.
        entry.setObjectForKey(Value("eve_fps_killswitch"), Value(true));
        tower = show<XREmpireBattleTowerWarLayer>(entry);
        ASSERT_TRUE(tower && tower->defense());
        settle();
        // The tap is what selects the defender; its id, 101, is the "target_id" the tests expect
        // in a player attack.
        click(war::clipOf(tower->defense()->holder()->findChildByName("plank_101")));
        // ASSERT macros return without a value, so this helper has to be void and leaves its
        // result in `tower`.
        ASSERT_EQ(tower->currentPlayer()["player_id"], Value(101));
    }
    // The popup opened by the options' reply, as the server names it, over the tower screen.
    std::shared_ptr<XREmpireBattleAttackSelectPopup> open(const Value& entry) {
        // The tower screen has to stand first, since the attack takes its target from there. A
        // screen that is already open is kept, with its selection.
        if (!tower) openTower();
        // One reply carries both entries: an empty one that names the popup, and the options under
        // their own identifier.
        popup = showResults<XREmpireBattleAttackSelectPopup>(Value::dictionary(
            {{"XREmpireBattleAttackSelectPopup", Value::dictionary()}, {"empireBattleGetPlayerAttackOptionsData", entry}}));
        // Gives the popup a second to open before a test taps it. A null popup skips the wait and
        // is returned for the caller's ASSERT_TRUE to report.
        if (popup) seconds(1);
        return popup;
    }
    // Rows are named by their group's key, such as "attacks_1". The popup must be open, as it is
    // not checked here.
    std::shared_ptr<KTMovieClip> row(const char* key) const { return war::clipAt(popup->userInterface()->holder(), key); }
    std::string shownName(const char* key) const {
        return text(war::textLabelOf(row(key)->getChildByNameSequence("plank|name_txt")));
    }
    // The second after the tap lets the row finish changing, so the next read sees the new option.
    void browse(const char* key, const char* arrow) {
        click(war::clipAt(row(key), std::string("plank|") + arrow));
        seconds(1);
    }
};

TEST_F(AttackSelectTest, AGroupAloneStandsFirstAndSendsItsGroupNumber) {
    ASSERT_TRUE(open(options(Value::dictionary({{"attacks_2", Value::array({option(41, "Volley")})}}))));
    ASSERT_EQ(popup->userInterface()->holder()->children().size(), 1u);
    auto only = row("attacks_2");
    ASSERT_TRUE(only);
    EXPECT_FLOAT_EQ(only->position().y, 0);
    // One option: no arrows and no swipes.
    EXPECT_FALSE(war::clipAt(only, "plank|arrow_left")->isVisible());
    EXPECT_FALSE(war::clipAt(only, "plank|arrow_right")->isVisible());
    EXPECT_FALSE(std::dynamic_pointer_cast<KTSwipeClip>(war::clipAt(only, "plank|bg"))->hasSwipeListeners());
    EXPECT_EQ(text(war::textLabelOf(only->getChildByNameSequence("plank|cost_txt"))), "Cost: 2 Tokens");

    // Drops the calls made while the screens were opened, so the sounds and the close checked
    // below belong to this tap.
    delegate->calls.clear();
    click(war::clipAt(only, "plank|button_holder"));
    // The group number 2 comes from the key "attacks_2", not from the row's place, which is the
    // first. The skill is the option's own, and the target is the defender selected on the tower
    // screen.
    EXPECT_EQ(submittedParams("empire_battle_attack_player_action"),
              std::vector<Value>{Value::dictionary({{"skill_id", 41}, {"attack_type", "Normal"}, {"target_id", 101},
                                                    {"empire_building_id", "e22"}, {"from_option_group", 2}})});
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"gunshot"});
    EXPECT_TRUE(delegate->called("basePopupClose:"));
    EXPECT_TRUE(misses().empty()) << ::testing::PrintToString(misses());
}

TEST_F(AttackSelectTest, BrowsingWrapsAroundAndADisabledOptionStaysDisabled) {
    Value list = three();
    list.at(1).setObjectForKey(Value("disabled"), Value(true));
    // Two options are enough to browse.
    const Value two = Value::array({option(1, "Jab"), option(2, "Hook")});
    ASSERT_TRUE(open(options(Value::dictionary({{"attacks_1", list}, {"attacks_3", two}}))));
    // There is no "attacks_2" here, so "attacks_3" is the second row and stands at -74.
    EXPECT_FLOAT_EQ(row("attacks_3")->position().y, -74);
    EXPECT_EQ(shownName("attacks_1"), "Jab");
    // The right arrow steps back through the list: from index 0 it wraps to 2, "Cross". The left
    // arrow steps forward, so the next tap wraps from 2 to 0, "Jab".
    browse("attacks_1", "arrow_right");
    EXPECT_EQ(shownName("attacks_1"), "Cross");
    EXPECT_EQ(popup->currentIndex(0), 2);
    browse("attacks_1", "arrow_left");
    EXPECT_EQ(shownName("attacks_1"), "Jab");
    // To the disabled one, away and back.
    browse("attacks_1", "arrow_left");
    auto holder = war::clipAt(row("attacks_1"), "plank|button_holder");
    EXPECT_TRUE(holder->grayscale());
    EXPECT_FALSE(holder->mouseEnabled());
    // A disabled option leaves its row's button without parameters, besides being grey and deaf to
    // taps.
    EXPECT_EQ(popup->buttonParams()["attacks_1"], Value::dictionary());
    // Left goes from index 1 to 2 and right returns to 1, so "Hook" is drawn a second time and
    // must come out disabled again.
    browse("attacks_1", "arrow_left");
    browse("attacks_1", "arrow_right");
    // Looked up again so that the checks read the clip now in the row, not the one held from
    // before browsing.
    holder = war::clipAt(row("attacks_1"), "plank|button_holder");
    EXPECT_EQ(shownName("attacks_1"), "Hook");
    EXPECT_TRUE(holder->grayscale());
    EXPECT_FALSE(holder->mouseEnabled());
    // The other row did not move; it browses on its own.
    EXPECT_EQ(shownName("attacks_3"), "Jab");
    EXPECT_TRUE(war::clipAt(row("attacks_3"), "plank|arrow_right")->isVisible());
    // With two options, right from index 0 wraps to 1, the same place left would reach.
    browse("attacks_3", "arrow_right");
    EXPECT_EQ(shownName("attacks_3"), "Hook");
    EXPECT_EQ(shownName("attacks_1"), "Hook");
}

TEST_F(AttackSelectTest, AFinishingMoveHasTheRedButtonAndTheGenericClick) {
    ASSERT_TRUE(open(options(Value::dictionary({{"attacks_1", Value::array({option(9, "Finish", {{"type", "Execution"}})})}}),
                             {{"original_identifier", "empireBattleTowerData"}})));
    // The changed "original_identifier" alone turns the attack into one on the building.
    EXPECT_EQ(popup->actionIdentifier(), "empire_battle_attack_building_action");
    auto button = war::clipAt(row("attacks_1"), "plank|button_holder|attack_btn");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->linkageName(), "red_button");
    // The option's "action" is still "FIRE", so the label follows from the type "Execution".
    EXPECT_EQ(text(war::textLabelOf(button->getChildByName("button"))), "Execute");
    delegate->calls.clear();
    click(war::clipAt(row("attacks_1"), "plank|button_holder"));
    EXPECT_EQ(delegate->sounds(), std::vector<std::string>{"click"});
    // The count is asserted first because the next line indexes the first entry.
    ASSERT_EQ(submittedParams("empire_battle_attack_building_action").size(), 1u);
    EXPECT_EQ(submittedParams("empire_battle_attack_building_action")[0]["attack_type"], Value("Execution"));
}

TEST_F(AttackSelectTest, TheLastTokenRechargedHidesTheCountdown) {
    Value d = options(Value::dictionary({{"attacks_1", three()}}));
    // Four tokens of five leave one to recharge, which is what starts the timer.
    d.setObjectForKey(Value("player_status"), status(4));
    ASSERT_TRUE(open(d));
    auto header = popup->userInterface()->header();
    EXPECT_EQ(header->className("heavy_weapons"), "Heavy Weapons");
    // The player's class 3 reads as "blaster": its own icon, drawn.
    auto icon = war::clipAt(header, "icon_holder|icon");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->linkageName(), "icon_blaster");
    EXPECT_TRUE(icon->getChildByName("art"));
    ASSERT_TRUE(popup->rechargeTimer());
    // 60 - (1000 - 990) = 50 seconds at the start; 49 is accepted too, because open() has already
    // let a second run.
    EXPECT_THAT(text(war::textLabelOf(header->info_txt_2())), ::testing::MatchesRegex(R"(\(0:(49|50)\))"));
    // Moves the clock past the remaining 50 seconds; the frames after it let the timer notice. No
    // new reply arrives, so the popup itself counts 4 + 1 = 5 and, being full, drops the timer.
    loop->advance(50);
    seconds(1.5);
    EXPECT_FALSE(popup->rechargeTimer());
    EXPECT_FALSE(header->info_txt_2()->isVisible());
    EXPECT_EQ(text(war::textLabelOf(header->info_txt_1())), "TOKENS: 5/5");
}

// The sample script's options: each row's button as its type and state
// say (the finisher red, the disabled mortar grey) and the attack it sends.
TEST_F(AttackSelectTest, TheSamplesOptionsShowTheirButtons) {
    // showSample() does not go through open(), so the tower screen and its selected defender have
    // to be set up here.
    openTower();
    popup = showSample<XREmpireBattleAttackSelectPopup>();
    ASSERT_TRUE(popup);
    seconds(1);
    struct Row {
        const char* key;
        const char* name;
        const char* symbol;
        const char* label;
        bool disabled;
    };
    // The mortar keeps the blue button and its "FIRE" label: being disabled shows in the grayscale
    // of the holder around the button.
    const Row rows[] = {{"attacks_1", "Rifle", "blue_button", "FIRE", false},
                        {"attacks_2", "Mortar", "blue_button", "FIRE", true},
                        {"attacks_3", "Finisher", "red_button", "Execute", false}};
    for (const auto& r : rows) {
        // Adds the row's key to a failure message, which would otherwise not tell which pass of
        // the loop failed.
        SCOPED_TRACE(r.key);
        EXPECT_EQ(shownName(r.key), r.name);
        auto button = war::clipAt(row(r.key), "plank|button_holder|attack_btn");
        ASSERT_TRUE(button);
        EXPECT_EQ(button->linkageName(), r.symbol);
        EXPECT_EQ(text(war::textLabelOf(button->getChildByName("button"))), r.label);
        EXPECT_EQ(war::clipAt(row(r.key), "plank|button_holder")->grayscale(), r.disabled);
    }
    click(war::clipAt(row("attacks_1"), "plank|button_holder"));
    // Here "empire_building_id" is the sample's own "22", not the "e22" that options() supplies.
    EXPECT_EQ(submittedParams("empire_battle_attack_player_action"),
              std::vector<Value>{Value::dictionary({{"skill_id", 11}, {"attack_type", "Normal"}, {"target_id", 101},
                                                    {"empire_building_id", "22"}, {"from_option_group", 1}})});
}

// The class shown is capitalised word by word, letters outside ASCII too
// (the reply's class ids map to ASCII names; the name is what is checked here).
TEST_F(AttackSelectTest, AClassNameIsCapitalisedWordByWordInAnyScript) {
    ASSERT_TRUE(open(options(Value::dictionary({{"attacks_1", three()}}))));
    auto header = popup->userInterface()->header();
    struct Case {
        const char* cls;
        const char* shown;
    };
    // "LOURD" becomes "Lourd", so the letters after the first are lowered as well as the first
    // raised.
    for (const Case& c : {Case{"blaster", "Blaster"}, Case{"épéiste LOURD", "Épéiste Lourd"}, Case{"снайпер", "Снайпер"}})
        EXPECT_EQ(header->className(c.cls), c.shown) << c.cls;
}

}  // namespace

}  // namespace AttackSelectTest
